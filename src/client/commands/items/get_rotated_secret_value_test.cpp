/*
 * Runs the command end to end against a fake platform and checks the printed text, the error
 * message and the requests sent. Each test sets reply or err on the fake, calls Run with
 * command-line words, then looks at calls. The cache fixture adds a caller key and an in-memory
 * cache, so a run there can be answered without the platform and start a background refresh. That
 * refresh uses the fake from beside the test, which is why the count of calls is read through
 * Calls.
 */
#include "client/commands/items/get_rotated_secret_value.h"

#include <gtest/gtest.h>

#include <mutex>

#include "client/commands/common/items_read_test_support.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::commands {
namespace {

// Stands in for the platform: it records each request, then answers with err when one is set and
// with reply otherwise.
class RotatedPlatform : public client::testing::FakeClient {
 public:
  std::vector<types::GetRotatedSecretValueInput> calls;
  types::GetRotatedSecretValueOutput reply;
  std::optional<Error> err;
  std::mutex mu;  // a background refresh may ask beside the test
  Result<types::GetRotatedSecretValueOutput> GetRotatedSecretValue(
      const types::GetRotatedSecretValueInput& in) override {
    std::lock_guard lock(mu);
    // Recorded before the error check, so a request that fails is counted too.
    calls.push_back(in);
    if (err) return Fail(*err);
    return reply;
  }
};

using GetRotatedSecretValueTest = testing::ItemCommandTest<RotatedPlatform>;

// An empty password is left out of the printed JSON, so creds("one", "") shows only the username.
types::RotatedSecretValue creds(const std::string& user, const std::string& password) {
  types::RotatedSecretValue v;
  v.Username = user;
  v.Password = password;
  return v;
}

// The version asked (3) and the version in the reply (4) differ on purpose: the request must carry
// 3, and neither the reply's version nor its lock mark may show in the output.
TEST_F(GetRotatedSecretValueTest, PrintsTheValueAsIndentedJsonAndSendsNameAndVersion) {
  platform->reply.Value = creds("u", "p");
  platform->reply.Version = 4;
  platform->reply.LockOnRead = true;
  auto r = Run({"get-rotated-secret-value", "--name", "/rs/db", "--version", "3"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "{\n  \"value\": {\n    \"username\": \"u\",\n    \"password\": \"p\"\n  }\n}\n");
  ASSERT_EQ(platform->calls.size(), 1u);
  EXPECT_EQ(platform->calls[0].Name, "/rs/db");
  EXPECT_EQ(platform->calls[0].Version, 3);
  EXPECT_EQ(platform->calls[0].InternalUse, "");
  EXPECT_EQ(platform->calls[0].RequestedHttpMethod, "");
}

// The caller key has to be given after the base SetUp and before the first Run, since the cache
// key below contains a part that stands for the caller.
class GetRotatedSecretValueCacheTest : public GetRotatedSecretValueTest {
 protected:
  void SetUp() override {
    GetRotatedSecretValueTest::SetUp();
    testing::GiveCallerKey(*platform);
  }
  // The refresh is waited for before mu is taken. Holding mu while waiting would block a refresh
  // that still needs it to record its call.
  size_t Calls() {
    client::cache::ResetCacheSyncForTesting();  // lets a started refresh finish
    std::lock_guard lock(platform->mu);
    return platform->calls.size();
  }
  // The name is kept without its leading slash: the runs ask for "/rs/db" and the entry ends in
  // "rs/db".
  const std::string key = "get-rotated-secret-value:p-1_03c7c0ace395d80182db07ae2c30f034:rs/db";
  testing::ActiveMemoryCache active;
  // Members are initialised in the order they are declared, so active must stay above cache, which
  // copies its pointer.
  std::shared_ptr<testing::MemoryCache> cache = active.cache;
};

// Follows one entry through its life: stored by the first run, served and refreshed by the second,
// bypassed by a request for version 2, and removed once the reply is marked as locked on read.
TEST_F(GetRotatedSecretValueCacheTest, LatestValueIsAnsweredFromTheCacheAndRefreshed) {
  platform->reply.Value = creds("u", "old");
  ASSERT_FALSE(Run({"get-rotated-secret-value", "-n", "/rs/db"}).err);
  ASSERT_TRUE(cache->Get(key));

  // Changing the reply now tells the two sources apart: "old" can only come from the cache and
  // "new" only from the platform.
  platform->reply.Value = creds("u", "new");
  auto cached = Run({"get-rotated-secret-value", "-n", "/rs/db"});
  ASSERT_FALSE(cached.err) << cached.err->Message();
  EXPECT_EQ(cached.out, "{\n  \"value\": {\n    \"username\": \"u\",\n    \"password\": \"old\"\n  }\n}\n");
  // Besides counting, this call makes sure the refresh has ended before the stored value is read
  // below. The first run made one call and the refresh the second.
  EXPECT_EQ(Calls(), 2u);  // the refresh behind the answer
  const auto* stored = cache->Get(key)->As<types::GetRotatedSecretValueOutput>();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Value.Password, "new");

  // An older version is always asked for and never kept.
  auto older = Run({"get-rotated-secret-value", "-n", "/rs/db", "--version", "2"});
  ASSERT_FALSE(older.err) << older.err->Message();
  EXPECT_EQ(Calls(), 3u);

  // A secret locked on read leaves the cache.
  platform->reply.LockOnRead = true;
  // With the cache ignored the run asks the platform itself, so it sees the new mark and drops the
  // entry within the run.
  ASSERT_FALSE(Run({"get-rotated-secret-value", "-n", "/rs/db", "--ignore-cache", "true"}).err);
  EXPECT_FALSE(cache->Get(key));
}

// Only an exact host name narrows the value. "db" is a prefix of both hosts and "b10" a suffix of
// one, yet each gives the warning followed by the whole value.
TEST_F(GetRotatedSecretValueTest, HostSelection) {
  struct Case {
    std::string host;
    std::string wantOut;
  };
  const std::string whole =
      "{\n  \"value\": {\n    \"linked_hosts\": {\n      \"db1\": {\n        \"username\": \"one\"\n      },\n"
      "      \"db10\": {\n        \"username\": \"ten\"\n      }\n    }\n  }\n}\n";
  const std::string notFound =
      "[Warning] requested host not found in Rotated Secret Value Linked Hosts, Returning all Secret value.\n";
  for (const auto& c : {
           Case{"db1", "{\n  \"value\": {\n    \"username\": \"one\"\n  }\n}\n"},
           Case{"db10", "{\n  \"value\": {\n    \"username\": \"ten\"\n  }\n}\n"},
           // A part of a host name never selects that host.
           Case{"db", notFound + whole},
           Case{"b10", notFound + whole},
       }) {
    platform->reply = {};
    platform->reply.Value.LinkedHosts["db1"] = creds("one", "");
    platform->reply.Value.LinkedHosts["db10"] = creds("ten", "");
    auto r = Run({"get-rotated-secret-value", "-n", "rs", "--host", c.host});
    ASSERT_FALSE(r.err) << c.host << ": " << r.err->Message();
    EXPECT_EQ(r.out, c.wantOut) << c.host;
  }
}

TEST_F(GetRotatedSecretValueTest, HostOnASecretWithoutLinkedHostsWarnsAndPrintsAll) {
  platform->reply.Value = creds("u", "");
  auto r = Run({"get-rotated-secret-value", "-n", "rs", "--host", "h"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out,
            "[Warning] this Rotated Secret has no Linked Hosts.\n{\n  \"value\": {\n    \"username\": \"u\"\n  }\n}\n");
}

// Same secret and host as in the test above, but with --json the output is the JSON alone, so a
// program can parse it.
TEST_F(GetRotatedSecretValueTest, JsonFlagSkipsTheWarning) {
  platform->reply.Value = creds("u", "");
  auto r = Run({"get-rotated-secret-value", "-n", "rs", "--host", "h", "--json"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "{\n  \"value\": {\n    \"username\": \"u\"\n  }\n}\n");
}

// Whichever form the platform sends, the output carries both: the key as raw text and the same key
// in base64.
TEST_F(GetRotatedSecretValueTest, ServiceAccountKeyShownRawAndInBase64AndHiddenMembersDropped) {
  const std::string raw = R"({"type":"service_account"})";
  for (const auto& sent : {raw, urlx::Base64StdEncode(raw)}) {
    platform->reply = {};
    platform->reply.Value.ServiceAccountKey = sent;
    platform->reply.Value.GraceSecretKey = "grace";
    platform->reply.Value.LdapPayload = types::RotatedSecretLdapPayload{};
    // The payload is given content so that its absence from the output shows it was dropped and
    // not merely empty.
    platform->reply.Value.LdapPayload->UserDn = "cn=x";
    auto r = Run({"get-rotated-secret-value", "-n", "rs"});
    ASSERT_FALSE(r.err) << r.err->Message();
    auto v = json::ParseAny(r.out);
    ASSERT_TRUE(v) << r.out;
    const auto& value = *(*v->As<AnyMap>()).at("value").As<AnyMap>();
    EXPECT_EQ(*value.at("service_account_key").As<std::string>(), raw);
    EXPECT_EQ(*value.at("service_account_key_base64").As<std::string>(), urlx::Base64StdEncode(raw));
    EXPECT_EQ(value.count("grace_secret_key"), 0u);
    EXPECT_EQ(value.count("ldap_payload"), 0u);
  }
}

// The platform's own message is kept at the end, after the command's prefix.
TEST_F(GetRotatedSecretValueTest, PlatformErrorIsWrappedAndExitsWithError) {
  platform->err = Error("item not found");
  auto r = Run({"get-rotated-secret-value", "-n", "rs"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to get the value of the requested secrets: item not found");
}

// The empty list of calls shows that the flag is checked before the platform is contacted.
TEST_F(GetRotatedSecretValueTest, BadIgnoreCacheFailsBeforeAnyRequest) {
  auto r = Run({"get-rotated-secret-value", "-n", "rs", "--ignore-cache", "maybe"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "Invalid parameter value - ignore-cache should be true or false");
  EXPECT_TRUE(platform->calls.empty());
}

TEST_F(GetRotatedSecretValueTest, NameIsRequired) {
  auto r = Run({"get-rotated-secret-value"});
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(platform->calls.empty());
}

}  // namespace
}  // namespace morvelin::commands
