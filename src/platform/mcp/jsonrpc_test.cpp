/*
 * Checks how ids pass through ParseMessage, IdText and EncodeResult: which are kept, which are
 * refused, and what text comes out. The cases work on strings alone, with no descriptors.
 */
#include "platform/mcp/jsonrpc.h"

#include <gtest/gtest.h>

namespace morvelin::mcp {
namespace {

// An answer carries the id as the request sent it: integers of 64 bits as
// integers (never through a double), larger numbers as written, strings as
// strings.
TEST(JsonRpcIds, AreKeptExactly) {
  // 9007199254740993 is 2^53 + 1, which a double rounds to 9007199254740992; 18446744073709551616
  // is 2^64, past int64_t, so it takes the path that keeps the text.
  struct Case {
    const char* id;
    const char* kept;
  } cases[] = {
      {"1", "1"},
      {"9007199254740993", "9007199254740993"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "18446744073709551616"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"1.5", "1.5"},
      {" 7 ", "7"},
      {R"("abc")", R"("abc")"},
      {R"("9007199254740993")", R"("9007199254740993")"},
      {R"("a\u0041")", R"("aA")"},
      {R"("")", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The id is pasted in as raw JSON, so the spaces of " 7 " and the escape reach the parser as
    // written.
    auto m = ParseMessage(std::string(R"({"jsonrpc":"2.0","id":)") + c.id + R"(,"method":"ping"})");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->id, c.kept);
    EXPECT_EQ(m->kind, Message::Kind::Request);
    EXPECT_EQ(EncodeResult(m->id, "{}"), std::string(R"({"jsonrpc":"2.0","id":)") + c.kept + R"(,"result":{}})");
  }
}

TEST(JsonRpcIds, OtherKindsAreRefused) {
  for (const char* id : {"true", "[1]", R"({"a":1})"}) {
    SCOPED_TRACE(id);
    auto m = ParseMessage(std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"method":"ping"})");
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().error.code, kInvalidRequest);
    // A refused id is not echoed; the error is addressed to null.
    EXPECT_EQ(m.error().id, "null");
  }
  // A null id is not refused like the others but read as absent.
  auto note = ParseMessage(R"({"jsonrpc":"2.0","id":null,"method":"notifications/initialized"})");
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->kind, Message::Kind::Notification);
  EXPECT_EQ(note->id, "null");
}

TEST(JsonRpcIds, AResponseIsMatchedByItsExactId) {
  auto r = ParseMessage(R"({"jsonrpc":"2.0","id":9007199254740993,"result":{"ok":true}})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->kind, Message::Kind::Response);
  EXPECT_EQ(r->id, "9007199254740993");
  // This neighbour is what the id would become if it went through a double.
  EXPECT_NE(r->id, "9007199254740992");
}

TEST(JsonRpcIds, IdTextOfARawValue) {
  EXPECT_EQ(IdText("42"), "42");
  EXPECT_EQ(IdText(R"("x")"), R"("x")");
  EXPECT_EQ(IdText("null"), std::nullopt);
  EXPECT_EQ(IdText(""), std::nullopt);
}

}  // namespace
}  // namespace morvelin::mcp
