#include "client/commands/auth_methods/auth_method_commands.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

client::CurlOutput linesReply(std::vector<std::string> lines) {
  client::CurlOutput r;
  AnyList l;
  for (auto& s : lines) l.push_back(Any::Of(std::move(s)));
  r.Response = Any::Of(std::move(l));
  return r;
}

TEST(ParseAuthMethodCreateCurlOut, ReadsTheLabelledAccessIdAndThePrivateKey) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string accessId;
    std::string privateKey;
  } cases[] = {
      {"labelled line and key",
       {"Auth method /a successfully created", "- Access ID: p-abcdefghijkl", "- PrivateKey:  KEYDATA "},
       "p-abcdefghijkl",
       "KEYDATA"},
      // The name on the success line holds the pattern; the label wins.
      {"name with p- before the label",
       {"Auth method /backup-production01 successfully created", "- Access ID: p-0123456789ab"},
       "p-0123456789ab",
       ""},
      {"fourteen characters", {"- Access ID: p-0123456789abcd"}, "p-0123456789abcd", ""},
      {"no label: the pattern anywhere", {"created p-zyxwvutsrqpo"}, "p-zyxwvutsrqpo", ""},
      {"a key value holding a colon is not read",
       {"- Access ID: p-abcdefghijkl", "PrivateKey: a:b"},
       "p-abcdefghijkl",
       ""},
  };
  for (const auto& c : cases) {
    auto out = parseAuthMethodCreateCurlOut(linesReply(c.lines));
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->AccessID, c.accessId) << c.name;
    EXPECT_EQ(out->PrivateKey, c.privateKey) << c.name;
  }
}

TEST(ParseAuthMethodCreateCurlOut, ReadsAnObjectByItsKeysAndRefusesOtherReplies) {
  client::CurlOutput r;
  r.Response = Any::Of(AnyMap{{"name", Any::Of(std::string("/a"))},
                              {"access_id", Any::Of(std::string("p-x"))},
                              {"prv_key", Any::Of(std::string("k"))}});
  auto out = parseAuthMethodCreateCurlOut(r);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Name, "/a");
  EXPECT_EQ(out->AccessID, "p-x");
  EXPECT_EQ(out->PrivateKey, "k");

  r.Response = Any::Of(AnyMap{{"access_id", Any::Of(int64_t{5})}});
  auto bad = parseAuthMethodCreateCurlOut(r);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("failed to extract curl response: "))
      << bad.error().Message();

  r.Response = Any::Of(std::string("plain text"));
  auto text = parseAuthMethodCreateCurlOut(r);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().Message(), "plain text");
  EXPECT_FALSE(parseAuthMethodCreateCurlOut(linesReply({})));
}

TEST(ParseAuthMethodUpdateCurlOut, LinesGiveTheNameAndTheFirstPrivateKey) {
  auto out = parseAuthMethodUpdateCurlOut(
      linesReply({"Auth method /a successfully updated", "- PrivateKey: K1", "PrivateKey: K2"}), "/a");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Name, "/a");
  EXPECT_EQ(out->PrivateKey, "K1");
}

}  // namespace
}  // namespace morvelin::commands
