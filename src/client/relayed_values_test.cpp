#include "client/relayed_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/handed_over.h"
#include "core/json.h"

namespace morvelin::client {
namespace {

Any parsed(const std::string& text) {
  auto v = json::ParseAny(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Any();
}

struct asked : ValueReader {
  std::vector<std::string> names;
  int32_t version = 0;
  std::vector<std::string> NamesAsked() const override { return names; }
  int32_t VersionAsked() const override { return version; }
};

// Every honest reply of a read of values passes, whatever was asked; one
// without a value of what was asked fails with the hand-over check's words.
TEST(RelayedValues, AReplyPassesWhereItHoldsAValueOfWhatWasAsked) {
  struct Case {
    std::string reply;
    std::vector<std::string> names;
    int32_t version;
    bool held;
  };
  const std::vector<Case> cases = {
      // One name, its version, the name with or without its leading "/".
      {R"({"/s":"v1"})", {"/s"}, 0, true},
      {R"({"s":"v1"})", {"/s"}, 0, true},
      {R"({"/s":"v1"})", {"s"}, 0, true},
      {R"({"/s":""})", {"/s"}, 0, true},
      {R"({"/s":"v3"})", {"/s"}, 3, true},
      // --json: a value that is JSON stays JSON.
      {R"({"/s":{"k":"v","n":[1,2]}})", {"/s"}, 0, true},
      {R"({"/s":{}})", {"/s"}, 0, true},
      // Several names.
      {R"({"/a":"x","/b":"y"})", {"/a", "/b"}, 0, true},
      {R"({"/a":"x","b":{"k":1}})", {"/a", "/b"}, 0, true},
      // The last versions of one name, keyed by the version in decimal.
      {R"({"1":"a","2":"b"})", {"/s"}, -2, true},
      {R"({"7":""})", {"/s"}, -3, true},
      {R"({"1":{"k":"v"},"2":"b"})", {"/s"}, -2, true},
      {R"({"/s":"v1"})", {"/s"}, -2, true},
      // The last versions of two names are their latest values.
      {R"({"/a":"x","/b":"y"})", {"/a", "/b"}, -2, true},
      // A name the reply reports failed travels beside the others.
      {R"({"/a":"x","errors":"{\"/b\":\"item not found\"}"})", {"/a", "/b"}, 0, true},
      {R"({"/a":"x","errors":{"b":"item not found"}})", {"/a", "/b"}, 0, true},
      // A secret named "errors" is read as any other.
      {R"({"errors":"v"})", {"errors"}, 0, true},
      // Printed lines: one name's value is any line.
      {R"(["v1"])", {"/s"}, 0, true},
      {R"(["a","b"])", {"/s"}, -2, true},
      {R"(["{\"/a\": \"1\", \"/b\": \"2\"}"])", {"/a", "/b"}, 0, true},

      // No value of what was asked.
      {"null", {"/s"}, 0, false},
      {"{}", {"/s"}, 0, false},
      {R"("v1")", {"/s"}, 0, false},
      {"[]", {"/s"}, 0, false},
      {"[1]", {"/s"}, 0, false},
      {"7", {"/s"}, 0, false},
      {R"({"/other":"v"})", {"/s"}, 0, false},
      {R"({"/s":null})", {"/s"}, 0, false},
      {R"({"/a":"x"})", {"/a", "/b"}, 0, false},
      {R"({"/a":"x","/b":null})", {"/a", "/b"}, 0, false},
      // Versions are no values of a name unless versions were asked.
      {R"({"1":"a","2":"b"})", {"/s"}, 0, false},
      {R"({"1":"a","2":"b"})", {"/s"}, 2, false},
      {R"({"1":"a","2":"b"})", {"/a", "/b"}, -2, false},
      // A record of versions holds versions only, each a value.
      {"{}", {"/s"}, -2, false},
      {"null", {"/s"}, -2, false},
      {"[]", {"/s"}, -2, false},
      {R"({"1":"a","2":null})", {"/s"}, -2, false},
      {R"({"1":"a","latest":"b"})", {"/s"}, -2, false},
      {R"({"01":"a"})", {"/s"}, -2, false},
      {R"({"-1":"a"})", {"/s"}, -2, false},
      {R"({"0":"a"})", {"/s"}, -2, false},
      {R"({"2147483648":"a"})", {"/s"}, -2, false},
      // Every name failed, or one lost without a word.
      {R"({"errors":"{\"/a\":\"x\",\"/b\":\"y\"}"})", {"/a", "/b"}, 0, false},
      {R"({"/a":"x","errors":"{\"/c\":\"item not found\"}"})", {"/a", "/b"}, 0, false},
      {R"({"/a":"x","errors":"/b item not found"})", {"/a", "/b"}, 0, false},
      {R"({"/a":"x","/b":null,"errors":"{\"/b\":\"gone\"}"})", {"/a", "/b"}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply + " for " + ::testing::PrintToString(c.names) + " at " + std::to_string(c.version));
    asked reader;
    reader.names = c.names;
    reader.version = c.version;
    auto held = CheckRelayedValues("get-secret-value", reader, parsed(c.reply));
    EXPECT_EQ(held.has_value(), c.held);
    if (!held) {
      EXPECT_EQ(held.error().Message(), "the reply holds no value");
      EXPECT_NE(held.error().As<MalformedHandOver>(), nullptr);
    }
  }
}

TEST(RelayedValues, VersionKeysAreDecimalVersionNumbers) {
  for (const std::string key : {"1", "9", "10", "20", "2147483647"}) {
    const Any record = parsed("{\"" + key + "\":\"v\"}");
    EXPECT_TRUE(HoldsValuesOfVersions(json::View::Of(record))) << key;
  }
  for (const std::string key :
       {"", "0", "00", "01", "+1", "1.0", "1e2", " 1", "1 ", "a", "2147483648", "99999999999"}) {
    const Any record = parsed("{\"" + key + "\":\"v\"}");
    EXPECT_FALSE(HoldsValuesOfVersions(json::View::Of(record))) << key;
  }
  EXPECT_FALSE(HoldsValuesOfVersions(std::nullopt));
}

TEST(RelayedValues, NoNamesAskedTakesAnyRecordOfValues) {
  const Any values = parsed(R"({"/x":"v"})"), empty = parsed("{}");
  EXPECT_TRUE(HoldsValuesOfNames(json::View::Of(values), {}));
  EXPECT_FALSE(HoldsValuesOfNames(json::View::Of(empty), {}));
  EXPECT_FALSE(HoldsValuesOfNames(std::nullopt, {}));
}

}  // namespace
}  // namespace morvelin::client
