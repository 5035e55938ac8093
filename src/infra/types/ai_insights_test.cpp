// Stored AI-insights conversations: both forms, written and read.
#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/types/ai_insights.h"

namespace morvelin::types {
namespace {

std::string ToJSON(const StorageAIInsights& v) {
  auto r = json::Marshal(v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : "";
}

StorageAIInsights FromJSON(std::string_view text) {
  StorageAIInsights v;
  auto r = json::Unmarshal(text, v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return v;
}

using Messages = std::vector<StorageMessage>;

TEST(StorageAIInsights, WritesBothForms) {
  StorageAIInsights s;
  s.Messages = {{"user", "why <slow>?"}, {"assistant", ""}, {"assistant", "disk"}};
  EXPECT_EQ(ToJSON(s),
            R"({"ai_insights":[{"content":"why \u003cslow\u003e?","role":"user","type":"message"},)"
            R"({"content":"disk","role":"assistant","type":"message"}],"messages":[{"role":"user",)"
            R"("content":"why \u003cslow\u003e?"},{"role":"assistant","content":""},{"role":"assistant",)"
            R"("content":"disk"}]})");
  EXPECT_EQ(ToJSON(StorageAIInsights{}), "{}");
  // Written and read back: both forms give the same messages.
  auto back = FromJSON(ToJSON(s));
  EXPECT_EQ(back.Messages, s.Messages);
  EXPECT_EQ(ConvertLegacyItems(back.AIInsights), (Messages{{"user", "why <slow>?"}, {"assistant", "disk"}}));
  EXPECT_FALSE(HasLegacyOnly(&back));
}

TEST(StorageAIInsights, ReadsTheEarlierForm) {
  const std::string legacy =
      R"({"ai_insights":[{"role":"user","content":"hello","type":"message"},)"
      R"({"id":"msg_1","type":"message","role":"assistant","status":"completed",)"
      R"("content":[{"type":"output_text","text":"hi there","annotations":[]}]},)"
      R"({"type":"function_call","call_id":"c1","name":"f","arguments":"{}"},)"
      R"({"role":"user","type":"message","content":[{"type":"input_text","text":"part"}]},)"
      R"({},null]})";
  StorageAIInsights s = FromJSON(legacy);
  ASSERT_EQ(s.AIInsights.size(), 6u);
  EXPECT_EQ(s.AIInsights[1].kind, ResponseInputItem::Kind::OutputMessage);
  EXPECT_EQ(s.AIInsights[2].kind, ResponseInputItem::Kind::Other);
  EXPECT_EQ(s.AIInsights[4].kind, ResponseInputItem::Kind::Empty);
  EXPECT_EQ(s.AIInsights[5].kind, ResponseInputItem::Kind::Empty);
  EXPECT_TRUE(HasLegacyOnly(&s));
  EXPECT_EQ(GetMessages(&s), (Messages{{"user", "hello"},
                                       {"assistant", "hi there"},
                                       {"user", R"([{"text":"part","type":"input_text"}])"}}));
  // Items read are written back as they came (compacted); empty ones as null.
  const std::string written = ToJSON(s);
  EXPECT_NE(written.find(R"({"type":"function_call","call_id":"c1","name":"f","arguments":"{}"})"),
            std::string::npos);
  EXPECT_NE(written.find(R"(null,null])"), std::string::npos);
  EXPECT_EQ(written.find("messages"), std::string::npos);

  const StorageAIInsights* absent = nullptr;
  EXPECT_TRUE(GetMessages(absent).empty());
  EXPECT_FALSE(HasLegacyOnly(absent));
  EXPECT_TRUE(GetMessages(std::make_unique<StorageAIInsights>().get()).empty());
}

TEST(StorageAIInsights, ReadingRules) {
  // "messages" wins over the earlier form; a missing key leaves Messages.
  StorageAIInsights s;
  s.Messages = {{"user", "kept"}};
  ASSERT_TRUE(json::Unmarshal(R"({"ai_insights":[{"role":"user","content":"old","type":"message"}]})", s));
  EXPECT_EQ(s.Messages, (Messages{{"user", "kept"}}));
  EXPECT_EQ(GetMessages(&s), (Messages{{"user", "kept"}}));
  ASSERT_TRUE(json::Unmarshal(R"({"messages":[{"role":"assistant","content":"new"}]})", s));
  EXPECT_EQ(s.Messages, (Messages{{"assistant", "new"}}));
  EXPECT_TRUE(s.AIInsights.empty());

  auto err = json::Unmarshal(R"({"messages":{"role":"user"}})", s);
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().Message().rfind("unmarshal messages: json: cannot unmarshal object", 0), 0u)
      << err.error().Message();

  // The first element that is no input item stops reading; the ones before stay.
  StorageAIInsights partial;
  auto bad = json::Unmarshal(
      R"({"ai_insights":[{"role":"user","content":"a"},"text",{"role":"user","content":"b"}]})", partial);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "apijson: was not able to coerce type as union");
  ASSERT_EQ(partial.AIInsights.size(), 1u);
  // An item without a type is not a "message" and converts to nothing.
  EXPECT_TRUE(ConvertLegacyItems(partial.AIInsights).empty());

  for (const char* doc : {R"([])", R"("x")", R"({"ai_insights":{}})", R"({"ai_insights":[{"role":)",
                          R"({"ai_insights":[{"foo":1}]})"}) {
    StorageAIInsights v;
    EXPECT_FALSE(json::Unmarshal(doc, v).has_value()) << doc;
  }
}

TEST(ResponseInputItem, ReadAndConvert) {
  struct Case {
    const char* json;
    ResponseInputItem::Kind kind;
    const char* text;  // the converted message text, "" when skipped
  };
  using K = ResponseInputItem::Kind;
  const Case cases[] = {
      {R"({"type":"message","role":"user","content":"plain"})", K::EasyInputMessage, "plain"},
      {R"({"type":"message","role":"user","content":"line\nbreak \"q\""})", K::EasyInputMessage,
       "line\nbreak \"q\""},
      {R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":""}]})",
       K::EasyInputMessage, ""},
      {R"({"type":"message","role":"assistant","content":[{"type":"refusal","refusal":"no"}]})",
       K::EasyInputMessage, ""},
      {R"({"type":"message","role":"user"})", K::EasyInputMessage, ""},
      {R"({"type":"reasoning","summary":[]})", K::Other, ""},
      {"  {}  ", K::Empty, ""},
      {"null", K::Empty, ""},
      {"", K::Empty, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto item = ResponseInputItem::Read(c.json);
    ASSERT_TRUE(item.has_value()) << item.error().Message();
    EXPECT_EQ(item->kind, c.kind);
    Messages converted = ConvertLegacyItems({*item});
    if (*c.text == '\0') {
      EXPECT_TRUE(converted.empty());
    } else {
      ASSERT_EQ(converted.size(), 1u);
      EXPECT_EQ(converted[0].Content, c.text);
    }
  }
  auto built = ResponseInputItem::EasyMessage("user", "a\"b");
  EXPECT_EQ(*built.MarshalJSON(), R"({"content":"a\"b","role":"user","type":"message"})");
  EXPECT_EQ(*ResponseInputItem{}.MarshalJSON(), "null");
  EXPECT_FALSE(ResponseInputItem::Read("[1]").has_value());
  EXPECT_FALSE(ResponseInputItem::Read("{broken").has_value());
}

}  // namespace
}  // namespace morvelin::types
