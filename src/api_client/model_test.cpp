// The record writer and reader: golden bytes of the item bodies, presence,
// and the reader's rules.
#include <gtest/gtest.h>

#include "api_client/models.h"
#include "core/json.h"

namespace morvelin::api_client {
namespace {

// Uses EXPECT rather than ASSERT because the function returns a value; a failed write yields "",
// which then fails the caller's comparison as well.
template <class T>
std::string Write(const T& m) {
  auto r = m.MarshalJSON();
  EXPECT_TRUE(r) << r.error().Message();
  return r ? *r : "";
}

TEST(ApiModel, CreateSecretGolden) {
  CreateSecret s;
  // Both required fields appear before anything is set, while untouched optional ones such as
  // description stay out.
  EXPECT_EQ(Write(s), R"({"name":"","value":""})");
  s.SetName("/a");
  s.SetDescription("d");
  EXPECT_EQ(Write(s), R"({"description":"d","name":"/a","value":""})");
  s.SetTags({"t"});
  // This field is text, so the value comes out quoted, unlike the bare false of the bool json
  // field in the next test.
  s.SetDeleteProtection("true");
  EXPECT_EQ(Write(s), R"({"delete_protection":"true","description":"d","name":"/a","tags":["t"],"value":""})");
}

TEST(ApiModel, OptionalPresence) {
  CreateSecret s;
  // An absent field reads as the shared zero value, here false, so the plain getter cannot tell
  // absent from a stored false; GetJsonOk and HasJson can.
  EXPECT_FALSE(s.GetJson());
  EXPECT_EQ(s.GetJsonOk(), (std::pair<const bool*, bool>{nullptr, false}));
  EXPECT_FALSE(s.HasJson());
  s.SetJson(false);
  EXPECT_TRUE(s.HasJson());
  auto [p, ok] = s.GetJsonOk();
  // Must stop the test on failure, since p is null for an absent field and is dereferenced next.
  ASSERT_TRUE(ok);
  EXPECT_FALSE(*p);
  s.SetFormat("");
  // The setter takes a plain list, so {} stores a present empty one, written as [] instead of
  // being left out.
  s.SetTags({});
  EXPECT_EQ(Write(s), R"({"format":"","json":false,"name":"","tags":[],"value":""})");
}

TEST(ApiModel, SetOrderDoesNotMatter) {
  CreateSecret a, b;
  a.SetUsername("u");
  a.SetPassword("p");
  b.SetPassword("p");
  b.SetUsername("u");
  EXPECT_EQ(Write(a), Write(b));
}

TEST(ApiModel, ItemBodiesGolden) {
  DeleteItem d;
  d.SetName("x");
  EXPECT_EQ(Write(d), R"({"name":"x"})");
  // Zero counts as present: the writer tests whether the optional is filled, not its value.
  d.SetDeleteInDays(0);
  EXPECT_EQ(Write(d), R"({"delete-in-days":0,"name":"x"})");

  DescribeItem di;
  di.SetItemId(42);
  EXPECT_EQ(Write(di), R"({"item-id":42,"name":""})");

  MoveObjects m;
  EXPECT_EQ(Write(m), R"({"source":"","target":""})");
}

TEST(ApiModel, EncoderEscapes) {
  CreateSecret s;
  s.SetName("<a&b>\u2028");
  s.SetValue(std::string("\xff", 1));
  s.SetCustomField({{"z", "1"}, {"a", "2"}});
  EXPECT_EQ(Write(s), R"({"custom-field":{"a":"2","z":"1"},"name":"\u003ca\u0026b\u003e\u2028","value":"\ufffd"})");
}

TEST(ApiModel, DeleteItemOutputReply) {
  DeleteItemOutput o;
  ASSERT_TRUE(DecodeJSON(R"({"deletion_date":"2024-05-01T14:00:00.5Z","item_name":"n"})", o));
  ASSERT_TRUE(o.HasDeletionDate());
  EXPECT_EQ(o.GetDeletionDate().FormatRFC3339Nano(), "2024-05-01T14:00:00.5Z");
  EXPECT_EQ(o.GetItemName(), "n");
  EXPECT_FALSE(o.HasItemId());
  EXPECT_FALSE(o.HasVersionDeleted());
  EXPECT_EQ(Write(o), R"({"deletion_date":"2024-05-01T14:00:00.5Z","item_name":"n"})");

  DeleteItemOutput off;
  // The offset must survive the round trip: 14:00 at +02:00 is not rewritten as 12:00Z, and all
  // nine fraction digits stay.
  ASSERT_TRUE(DecodeJSON(R"({"deletion_date":"2024-05-01T14:00:00.123456789+02:00"})", off));
  EXPECT_EQ(Write(off), R"({"deletion_date":"2024-05-01T14:00:00.123456789+02:00"})");
}

// The reader's rules, case by case.
struct ReadCase {
  const char* name;
  const char* body;
  const char* error;  // "" when none
  // The record encoded again after the read, checked even when an error is expected. A rejected
  // number still leaves its field present as 0: item_id "7" is written back as "item_id":0.
  const char* written;
};

TEST(ApiModel, ReaderRules) {
  const ReadCase cases[] = {
      {"case-insensitive key", R"({"Name":"a"})", "", R"({"name":"a"})"},
      {"exact key wins", R"({"NAME":"b","name":"a"})", "", R"({"name":"a"})"},
      {"unknown member dropped", R"({"name":"a","alicloud_access_rules":{}})", "", R"({"name":"a"})"},
      {"later member wins", R"({"name":"a","name":"b"})", "", R"({"name":"b"})"},
      {"null leaves absent", R"({"name":null})", "", R"({})"},
      {"wrong kind reported, rest read", R"({"deletion_date":"2024-01-01T00:00:00Z","item_id":"7","item_name":"n"})",
       "json: cannot unmarshal string into Go struct field DeleteItemOutput.item_id of type int64",
       R"({"deletion_date":"2024-01-01T00:00:00Z","item_id":0,"item_name":"n"})"},
      {"fraction reported", R"({"version_deleted":1.5,"item_name":"n"})",
       "json: cannot unmarshal number 1.5 into Go struct field DeleteItemOutput.version_deleted of type int",
       R"({"item_name":"n","version_deleted":0})"},
      {"out of range reported", R"({"version_deleted":4294967296,"item_name":"n"})",
       "json: cannot unmarshal number 4294967296 into Go struct field DeleteItemOutput.version_deleted of type int",
       R"({"item_name":"n","version_deleted":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The body text picks the record: one containing "item_" or "version_" is read as
    // DeleteItemOutput, any other as CreateSecretOutput. A new case needs one of these substrings
    // to reach DeleteItemOutput.
    if (std::string_view(c.body).find("item_") == std::string_view::npos &&
        std::string_view(c.body).find("version_") == std::string_view::npos) {
      CreateSecretOutput o;
      auto r = DecodeJSON(c.body, o);
      EXPECT_EQ(r ? "" : r.error().Message(), c.error);
      EXPECT_EQ(Write(o), c.written);
    } else {
      DeleteItemOutput o;
      auto r = DecodeJSON(c.body, o);
      EXPECT_EQ(r ? "" : r.error().Message(), c.error);
      EXPECT_EQ(Write(o), c.written);
    }
  }
}

// The quoted word passes the quote check in DateTime::UnmarshalJSON and fails in ParseRFC3339, so
// it is reported as a string that does not fit, and item_name after it is still filled.
TEST(ApiModel, BadDateTimeReportedRestRead) {
  DeleteItemOutput o;
  auto r = DecodeJSON(R"({"deletion_date":"yesterday","item_name":"n"})", o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "json: cannot unmarshal string into Go struct field DeleteItemOutput.deletion_date of type DateTime");
  EXPECT_EQ(o.GetItemName(), "n");
}

// The body ends right after the colon, so this is a syntax error and the message names no field.
TEST(ApiModel, MalformedJSON) {
  CreateSecretOutput o;
  auto r = DecodeJSON(R"({"name":)", o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "unexpected end of JSON input");
}

}  // namespace
}  // namespace morvelin::api_client
