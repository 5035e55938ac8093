#include "client/commands/items/get_secret_value.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "client/commands/common/items_read_test_support.h"

namespace morvelin::commands {
namespace {

// A platform with a fixed set of secrets and their versions.
class SecretsClient : public client::testing::FakeClient {
 public:
  std::map<std::string, std::string> values;
  std::map<std::string, std::map<int32_t, std::string>> versions;
  std::vector<types::GetSecretValueInput> singleCalls;
  std::vector<types::GetSecretsValueInput> batchCalls;
  std::vector<types::GetSecretVersionsValueInput> versionCalls;

  std::set<std::string> lockedOnRead;
  std::mutex mu;  // a background refresh may ask beside the test

  Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput& in) override {
    std::lock_guard lock(mu);
    singleCalls.push_back(in);
    auto it = values.find(in.Name);
    if (it == values.end()) return Fail("item not found");
    types::GetSecretValueOutput out;
    out.Value = it->second;
    out.LockOnRead = lockedOnRead.contains(in.Name);
    return out;
  }
  sdk::GetSecretsValueResult GetSecretsValue(const types::GetSecretsValueInput& in) override {
    batchCalls.push_back(in);
    sdk::GetSecretsValueResult r;
    for (const auto& n : in.Names) {
      auto it = values.find(n);
      if (it == values.end()) {
        r.Errors[n] = "item not found";
        r.Err = Errorf("item not found");
      } else {
        r.Output.Values[n] = it->second;
      }
    }
    if (!r.Errors.empty() && !r.Output.Values.empty()) {
      r.Partial = true;
      r.Err = Errorf("Partial success: {} successfully retrieved and {} errors", r.Output.Values.size(),
                     r.Errors.size());
    }
    return r;
  }
  std::pair<types::GetSecretVersionsValueOutput, std::optional<Error>> GetSecretVersionsValue(
      const types::GetSecretVersionsValueInput& in) override {
    versionCalls.push_back(in);
    types::GetSecretVersionsValueOutput out;
    auto it = versions.find(in.Name);
    if (it == versions.end()) return {out, Errorf("item not found")};
    out.Values = it->second;
    return {out, std::nullopt};
  }
};

class GetSecretValueTest : public testing::ItemCommandTest<SecretsClient, RegisterGetSecretValue> {
 protected:
  void SetUp() override {
    ItemCommandTest::SetUp();
    platform->values = {
        {"/a/b", "s3cret"}, {"db", "db-value"}, {"/json", R"({"user":"u","n":1})"}, {"html", "<a&b>"}};
    platform->versions = {{"/multi", {{1, "v1"}, {2, "v2"}, {3, "v3"}}}, {"/one", {{4, "only"}}}};
  }

  client::testing::RunOutcome Run(std::vector<std::string> args) {
    args.insert(args.begin(), "get-secret-value");
    return ItemCommandTest::Run(args);
  }
};

TEST_F(GetSecretValueTest, OneNamePrintsThePlainValue) {
  auto r = Run({"--name", "/a/b"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "s3cret\n");
  ASSERT_EQ(platform->singleCalls.size(), 1u);
  EXPECT_EQ(platform->singleCalls[0].Name, "/a/b");
  EXPECT_EQ(platform->singleCalls[0].Version, 0);
  EXPECT_EQ(platform->singleCalls[0].ItemAccessibility, types::ItemAccessibility(0));
}

TEST_F(GetSecretValueTest, VersionAndPersonalAccessibilityReachThePlatform) {
  auto r = Run({"-n", "/a/b", "--version", "2", "--accessibility", "personal"});
  ASSERT_FALSE(r.err) << r.err->Message();
  ASSERT_EQ(platform->singleCalls.size(), 1u);
  EXPECT_EQ(platform->singleCalls[0].Version, 2);
  EXPECT_EQ(platform->singleCalls[0].ItemAccessibility, types::ItemAccessibility(1));
}

TEST_F(GetSecretValueTest, JsonFlagPrintsTheNameAndAnObjectValueNested) {
  auto r = Run({"--name", "/json", "--json"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "{\n  \"/json\": {\n    \"n\": 1,\n    \"user\": \"u\"\n  }\n}\n");
}

TEST_F(GetSecretValueTest, SeveralNamesPrintOneMemberPerLineWithHtmlEscaped) {
  auto r = Run({"--name", "html", "--name", "db"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "{\n\"db\": \"db-value\",\n\"html\": \"\\u003ca\\u0026b\\u003e\"\n}\n");
  ASSERT_EQ(platform->batchCalls.size(), 1u);
  EXPECT_EQ(platform->batchCalls[0].Names, (std::vector<std::string>{"html", "db"}));
}

// A name that is a prefix of a failed name is still printed, in the shape
// of several names; the failure is reported as an error after the values,
// so the run exits non-zero.
TEST_F(GetSecretValueTest, PartialFailureKeepsExactNamesAndFails) {
  auto r = Run({"--name", "db", "--name", "db-prod"});
  EXPECT_EQ(r.out, "{\n\"db\": \"db-value\"\n}\n");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(),
            "Partial success: 1 successfully retrieved and 1 errors\ndb-prod: item not found");
  EXPECT_EQ(r.out.find("errors"), std::string::npos);
}

TEST_F(GetSecretValueTest, SeveralNamesAllFailedReturnThePlatformErrorAndPrintNothing) {
  auto r = Run({"--name", "x", "--name", "y"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "item not found");
  EXPECT_EQ(r.out, "");
}

TEST_F(GetSecretValueTest, OneUnknownNameFailsWithoutOutput) {
  auto r = Run({"--name", "/nope"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to get the value of the requested secrets: item not found");
  EXPECT_EQ(r.out, "");
}

TEST_F(GetSecretValueTest, NegativeVersionOfOneName) {
  struct Case {
    std::string name;
    std::string out;
  };
  for (const auto& c :
       {Case{"/multi", "{\n\"1\": \"v1\",\n\"2\": \"v2\",\n\"3\": \"v3\"\n}\n"}, Case{"/one", "only\n"}}) {
    platform->versionCalls.clear();
    auto r = Run({"--name", c.name, "--version=-3"});
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_EQ(r.out, c.out) << c.name;
    ASSERT_EQ(platform->versionCalls.size(), 1u);
    EXPECT_EQ(platform->versionCalls[0].LastVersions, -3);
  }
  auto r = Run({"--name", "/gone", "--version=-3"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to get values of versions of the requested secret: item not found");
}

TEST_F(GetSecretValueTest, NegativeVersionWithSeveralNamesAsksForTheLatest) {
  auto r = Run({"--name", "db", "--name", "/a/b", "--version=-3"});
  ASSERT_FALSE(r.err) << r.err->Message();
  ASSERT_EQ(platform->batchCalls.size(), 1u);
  EXPECT_EQ(platform->batchCalls[0].Version, 0);
  EXPECT_EQ(r.out, "{\n\"/a/b\": \"s3cret\",\n\"db\": \"db-value\"\n}\n");
}

TEST_F(GetSecretValueTest, BadIgnoreCacheFailsBeforeAnyRequest) {
  auto r = Run({"--name", "/a/b", "--ignore-cache", "maybe"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "Invalid parameter value - ignore-cache should be true or false");
  EXPECT_EQ(clientsBuilt, 0);
  EXPECT_TRUE(platform->singleCalls.empty());
}

TEST_F(GetSecretValueTest, JqExpressionAppliesToObjectValuesOnly) {
  // A plain value is no object: the filter fails and nothing is printed.
  auto plain = Run({"--name", "/a/b", "--jq-expression", ".user"});
  ASSERT_TRUE(plain.err);
  EXPECT_EQ(plain.err->Message(), "invalid character 's' looking for beginning of value");
  EXPECT_EQ(plain.out, "");

  auto object = Run({"--name", "/json", "--jq-expression", ".user"});
  ASSERT_FALSE(object.err) << object.err->Message();
  EXPECT_EQ(object.out, "u\n");
}

class GetSecretValueCacheTest : public GetSecretValueTest {
 protected:
  void SetUp() override {
    GetSecretValueTest::SetUp();
    testing::GiveCallerKey(*platform);
  }
  // The caller key is the access id and the MD5 of the token's sub_params
  // ("s"); names are kept without their leading "/".
  static std::string Key(const std::string& names) {
    return "get-secret-value:p-1_03c7c0ace395d80182db07ae2c30f034:" + names;
  }
  size_t SingleCalls() {
    client::cache::ResetCacheSyncForTesting();  // lets a started refresh finish
    std::lock_guard lock(platform->mu);
    return platform->singleCalls.size();
  }

  testing::ActiveMemoryCache active;
  std::shared_ptr<testing::MemoryCache> cache = active.cache;
};

TEST_F(GetSecretValueCacheTest, LatestValueIsAnsweredFromTheCacheAndRefreshed) {
  auto first = Run({"--name", "/a/b"});
  ASSERT_FALSE(first.err) << first.err->Message();
  EXPECT_EQ(cache->Values(Key("a/b")), (std::map<std::string, std::string>{{"/a/b", "s3cret"}}));
  EXPECT_EQ(SingleCalls(), 1u);

  platform->values["/a/b"] = "rotated";
  auto second = Run({"--name", "/a/b"});
  ASSERT_FALSE(second.err) << second.err->Message();
  EXPECT_EQ(second.out, "s3cret\n");
  // The answer did not wait; the refresh behind it fetched and stored anew.
  EXPECT_EQ(SingleCalls(), 2u);
  EXPECT_EQ(cache->Values(Key("a/b")), (std::map<std::string, std::string>{{"/a/b", "rotated"}}));
}

TEST_F(GetSecretValueCacheTest, WhenTheCacheIsPassedBy) {
  ASSERT_FALSE(Run({"--name", "/a/b"}).err);
  platform->values["/a/b"] = "new";
  struct Case {
    std::vector<std::string> args;
    bool online;
    std::string out;
    size_t calls;  // platform reads after the first run
  };
  for (const auto& c : std::vector<Case>{
           {{"--version", "2"}, true, "new\n", 2},                // an older version is never cached
           {{"--ignore-cache", "true"}, true, "new\n", 3},        // obeyed while the platform answers
           {{"--ignore-cache", "true"}, false, "new\n", 3},       // offline: the cache answers anyway
       }) {
    cache->online = c.online;
    std::vector<std::string> args{"--name", "/a/b"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.online;
    EXPECT_EQ(SingleCalls(), c.calls) << c.args[0] << " " << c.online;
  }
}

TEST_F(GetSecretValueCacheTest, OfflineWithoutACachedValueFails) {
  cache->online = false;
  auto r = Run({"--name", "/a/b", "--name", "db"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(),
            "secret(s) /a/b, db at version 0 are not available offline: no matching cached version and SaaS "
            "connectivity check failed");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(platform->batchCalls.empty());
}

TEST_F(GetSecretValueCacheTest, GoneAndLockedSecretsLeaveTheCache) {
  ASSERT_TRUE(cache->Set(Key("gone"), Any::Of(std::map<std::string, std::string>{{"/gone", "old"}})));
  auto r = Run({"--name", "/gone", "--ignore-cache", "true"});
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(cache->Keys("").value().empty());

  ASSERT_FALSE(Run({"--name", "/a/b"}).err);
  ASSERT_FALSE(cache->Values(Key("a/b")).empty());
  platform->lockedOnRead = {"/a/b"};
  r = Run({"--name", "/a/b", "--ignore-cache", "true"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "s3cret\n");
  EXPECT_TRUE(cache->Keys("").value().empty());
}

TEST_F(GetSecretValueCacheTest, OnlyACompleteAnswerOfSeveralNamesIsKept) {
  auto partial = Run({"--name", "db", "--name", "db-prod"});
  ASSERT_TRUE(partial.err);
  EXPECT_TRUE(cache->Keys("").value().empty());

  ASSERT_FALSE(Run({"--name", "db", "--name", "html"}).err);
  EXPECT_EQ(cache->Values(Key("db,html")),
            (std::map<std::string, std::string>{{"db", "db-value"}, {"html", "<a&b>"}}));
  auto cached = Run({"--name", "db", "--name", "html"});
  ASSERT_FALSE(cached.err) << cached.err->Message();
  EXPECT_EQ(cached.out, "{\n\"db\": \"db-value\",\n\"html\": \"\\u003ca\\u0026b\\u003e\"\n}\n");
}

TEST(GetSecretValueAnswerFromCache, NamesAreMatchedWholeAndEveryMemberIsAValue) {
  const std::map<std::string, std::string> cached{
      {"db", "db-value"}, {"a/b", "ab"}, {"/c", "c"}, {"errors", R"({"db-prod":"item not found"})"}};
  EXPECT_EQ(answerFromCache(cached, {"db", "db-prod", "/a/b", "c", "none"}),
            (std::map<std::string, std::string>{
                {"db", "db-value"}, {"db-prod", ""}, {"/a/b", "ab"}, {"c", "c"}, {"none", ""}}));
  // A secret named "errors" is answered like any other.
  EXPECT_EQ(answerFromCache(cached, {"errors", "db"}),
            (std::map<std::string, std::string>{{"errors", R"({"db-prod":"item not found"})"}, {"db", "db-value"}}));
}

TEST(GetSecretValueFormat, FormatStringKeepsOnlyObjects) {
  EXPECT_NE(formatString(R"({"a":1})").As<AnyMap>(), nullptr);
  for (const std::string text : {"[1,2]", "3", "\"s\"", "plain", ""}) {
    const Any formatted = formatString(text);
    const auto* s = formatted.As<std::string>();
    ASSERT_NE(s, nullptr) << text;
    EXPECT_EQ(*s, text);
  }
}

}  // namespace
}  // namespace morvelin::commands
