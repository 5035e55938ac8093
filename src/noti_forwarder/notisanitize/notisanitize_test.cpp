#include "noti_forwarder/notisanitize/notisanitize.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvelin::noti_forwarder::notisanitize {
namespace {

TEST(MrkdwnEscape, Table) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain text", "plain text"},
      {"<!channel> & `rm -rf`", "&lt;!channel&gt; &amp; rm -rf"},
      {"line one\r\nline two", "line one\nline two"},
      {"tab\there", "tab\there"},
      {std::string("bell\x07 del\x7f nul\0!", 16), "bell del nul!"},
      {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"cut \xe2\x9c", "cut \xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(MrkdwnEscape(c.in), c.want) << c.in;
}

TEST(SanitizeCommentForMrkdwn, MapPayloadIsCopiedAndInputKept) {
  const std::string input =
      R"({"comment":"hi <!here> & `x`","userName":"<@U1>","other":"<b>","client_sub_claims":{"<g>":["a&b",3]}})";
  Any payload = json::ParseAny(input).value();
  Any out = SanitizeCommentForMrkdwn(payload);
  EXPECT_EQ(json::Marshal(payload, {.escapeHTML = false}).value(),
            json::Marshal(json::ParseAny(input).value(), {.escapeHTML = false}).value());
  EXPECT_EQ(json::Marshal(out, {.escapeHTML = false}).value(),
            R"({"client_sub_claims":{"&lt;g&gt;":["a&amp;b",3]},"comment":"hi &lt;!here&gt; &amp; x",)"
            R"("other":"<b>","userName":"&lt;@U1&gt;"})");
}

TEST(SanitizeCommentForMrkdwn, CleanMapComesBackAsItIs) {
  Any payload = json::ParseAny(R"({"comment":"fine","client_sub_claims":{"g":["a"]}})").value();
  Any out = SanitizeCommentForMrkdwn(payload);
  EXPECT_EQ(out.Ptr(), payload.Ptr());
}

TEST(SanitizeCommentForMrkdwn, RequestAccessRecord) {
  RequestAccessPayload in;
  in.UserId = "p-1";
  in.UserName = "<b>";
  in.Comment = "`go`";
  in.Capabilities = {"read"};
  in.TtlInMin = 5;
  in.ClientSubClaims.emplace();
  (*in.ClientSubClaims)["<k>"] = std::nullopt;
  (*in.ClientSubClaims)["g"] = std::vector<std::string>{"a&b"};
  Any out = SanitizeCommentForMrkdwn(Any::Of(in));
  const auto* r = out.As<RequestAccessPayload>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(json::Marshal(*r, {.escapeHTML = false}).value(),
            R"({"user_id":"p-1","userName":"&lt;b&gt;","comment":"go","capabilities":["read"],)"
            R"("client_sub_claims":{"&lt;k&gt;":[],"g":["a&amp;b"]},"ttl_in_min":5})");
  EXPECT_EQ(in.UserName, "<b>");
  EXPECT_FALSE((*in.ClientSubClaims)["<k>"].has_value());

  RequestAccessPayload noClaims;
  const Any keptAny = SanitizeCommentForMrkdwn(Any::Of(noClaims));
  const auto* kept = keptAny.As<RequestAccessPayload>();
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(kept->ClientSubClaims.has_value());
}

TEST(SanitizeCommentForMrkdwn, OtherShapesUnchanged) {
  for (const char* text : {R"("<b>")", "[1,\"<a>\"]", "3", "null"}) {
    Any payload = json::ParseAny(text).value();
    EXPECT_EQ(json::Marshal(SanitizeCommentForMrkdwn(payload)).value(), json::Marshal(payload).value()) << text;
  }
}

}  // namespace
}  // namespace morvelin::noti_forwarder::notisanitize
