// Malformed and hostile documents decode to an error, never a crash.
#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/types/auth_methods.h"
#include "infra/types/items.h"
#include "infra/types/targets.h"

namespace morvelin::types {
namespace {

template <class T>
void ExpectRejected(std::string_view doc) {
  // Only the presence of an error is checked; whatever decoding left in v before it failed is
  // ignored. The failure message is cut to 80 bytes so that the documents of 100000 characters do
  // not flood the log.
  T v{};
  auto r = json::Unmarshal(doc, v);
  EXPECT_FALSE(r.has_value()) << doc.substr(0, 80);
}

TEST(HostileJSON, WrongTypes) {
  ExpectRejected<Item>(R"({"item_id":"42"})");
  ExpectRejected<Item>(R"({"item_type":5})");
  ExpectRejected<Item>(R"({"item_accessibility":"personal"})");
  ExpectRejected<Item>(R"({"item_tags":"a"})");
  ExpectRejected<Item>(R"({"item_general_info":[]})");
  ExpectRejected<Item>(R"({"creation_date":"yesterday"})");
  ExpectRejected<Item>(R"({"item_targets_assoc":[{"attributes":[1]}]})");
  ExpectRejected<Target>(R"({"target_items_assoc":{}})");
  ExpectRejected<AuthMethod>(R"({"access_info":{"jwt_ttl":true}})");
  ExpectRejected<TargetTypeDetailsInput>(R"({"linked_target_details":{"hosts":[]}})");
  ExpectRejected<ClassicKeyActionsInput>(R"({"input_data":"not base64!"})");
}

TEST(HostileJSON, HugeNumbers) {
  // The value is far beyond the 64-bit limit of about 1.8e19, so it must be refused rather than
  // wrapped or clamped.
  ExpectRejected<Item>(R"({"item_id":99999999999999999999999})");
  ExpectRejected<Item>(R"({"last_version":-99999999999999999999})");
  // 1e400 exceeds even a double, whose maximum is about 1.8e308, while 1.5 below is small but has
  // a fraction.
  ExpectRejected<Item>(R"({"item_id":1e400})");
  ExpectRejected<Item>(R"({"item_id":1.5})");
}

TEST(HostileJSON, Syntax) {
  ExpectRejected<Item>("");
  ExpectRejected<Item>("{");
  ExpectRejected<Item>(R"({"item_name":"x",})");
  ExpectRejected<Item>(R"({"item_name":"\ud800)");
  // Not a raw literal: \x01 becomes a real control byte, which JSON forbids unescaped inside a
  // string.
  ExpectRejected<Item>("{\"item_name\":\"a\x01\"}");
  ExpectRejected<Item>(R"({"item_name":"x"} trailing)");
  ExpectRejected<ItemTargetAssociation>(R"({"attributes":{"x":)");
}

TEST(HostileJSON, InvalidUTF8IsReplacedNotFatal) {
  Item item;
  std::string doc = "{\"item_name\":\"a\xff\xfe\"}";
  auto r = json::Unmarshal(doc, item);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // Each of the two bad bytes becomes its own U+FFFD (EF BF BD), so two replacements follow the a.
  EXPECT_EQ(item.ItemName, "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

// These documents are left unclosed, so an error is due anyway. The depth is the point: a decoder
// recursing per level without a limit would exhaust the stack and end the test run.
TEST(HostileJSON, DeepNesting) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "[";
  ExpectRejected<Item>(R"({"item_general_info":)" + deep);
  std::string attrs = R"({"attributes":{"x":)";
  for (int i = 0; i < 20000; ++i) attrs += R"({"a":)";
  ExpectRejected<ItemTargetAssociation>(attrs);
  ExpectRejected<Target>(R"({"attributes":)" + deep);
}

}  // namespace
}  // namespace morvelin::types
