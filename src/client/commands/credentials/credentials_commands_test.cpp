/*
 * Checks the credential commands mostly the way a gateway uses them: an object is taken from the
 * global registry by name, filled from JSON and run with a null client. Offline token validation
 * and the URL helpers are called directly as plain functions. Some tests change process-wide
 * state, namely the cache mode and the authentication service address, so the order of changing
 * it, running the command and putting it back matters. One test also writes a profile under the
 * home directory.
 */
#include "client/commands/credentials/credentials_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "client/config/credentials.h"
#include "client/config/settings.h"
#include "client/run_context.h"
#include "client/registry.h"
#include "fake/auth/fake_auth.h"
#include "client/test_support.h"
#include "core/json.h"
#include "gateway/requests/cache_access.h"
#include "gateway/requests/test_support.h"

namespace morvelin::commands {
namespace {

// What a gateway does with a relayed command: the registry's object for the
// name, filled from the relayed JSON.
template <class T>
std::unique_ptr<client::Runner> byName(const std::string& name, const std::string& body) {
  auto runner = client::GlobalRegistry().Get(name);
  EXPECT_NE(runner, nullptr) << name;
  // EXPECT only records a failure, and ASSERT cannot be used in a function that returns a value.
  // The explicit null return lets the calling test stop with its own ASSERT.
  if (runner == nullptr) return nullptr;
  // Unmarshal needs the concrete type to find the command's fields. The cast pointer is only
  // borrowed; runner keeps ownership and is what the caller gets.
  auto* cmd = dynamic_cast<T*>(runner.get());
  EXPECT_NE(cmd, nullptr) << name;
  if (cmd == nullptr) return nullptr;
  // A body that does not parse marks the test as failed, but the runner is still returned.
  EXPECT_TRUE(json::Unmarshal(body, *cmd)) << body;
  return runner;
}

TEST(RawCreds, ReachedByNameOnlyAndNeedsBothFlags) {
  // Each body leaves out one of the two flags, so a check of only one of them would let a case
  // through.
  for (const std::string body : {R"({"access-id":"p-1"})", R"({"access-key":"k"})"}) {
    auto runner = byName<rawCreds>("raw-creds", body);
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->AsRunnerCommand(), nullptr);
    // Refused before any client exists: no platform runs in this test.
    auto r = runner->Run(client::RunContext{}, nullptr, true);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->Message(), "access-key and access-id are required");
  }
}

TEST(StaticCredsAuth, NeedsExactlyOneIdentity) {
  const std::string more = "\nFor more details: https://docs.morvelin.io/docs/cli-email-authentication";
  struct Case {
    std::string body, message;
  };
  for (const Case& c : std::vector<Case>{
           {R"({})", "either admin-email or access-id should be specified." + more},
           {R"({"access-id":"p-1","admin-email":"a@b.example"})",
            "static-creds-auth using either admin-email or access-id." + more},
       }) {
    auto runner = byName<staticCredsAuth>("static-creds-auth", c.body);
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->AsRunnerCommand(), nullptr);
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    // PreRun is not reached through Runner, so the cast goes sideways to the command's other base,
    // client::PreRunner.
    auto r = dynamic_cast<client::PreRunner*>(runner.get())->PreRun(client::RunContext{}, fctx, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.message);
  }
}

TEST(StaticCredsAuth, CredentialsWithATokenNeedNoRequest) {
  const std::string token = "t-0123456789abcdef0123456789abcdef";
  // One hour ahead, so that the credentials have not expired when the command runs.
  const int64_t expiry = std::time(nullptr) + 3600;
  SystemCreds creds;
  creds.AuthAccessCredentials = "a";
  // The attaches claim is JSON text inside a JSON string, hence the escaped quotes. The exp claim
  // is a bare number and equals creds.Expiry below.
  creds.DUZAccessCredentials = fake::MakeUnsignedJwt(R"({"access_id":"p-1","attaches":"{\"status\":\"Enabled\"}","exp":)" +
                                                     std::to_string(expiry) + "}");
  creds.KFMsAccessCredentials = "k";
  creds.Expiry = expiry;
  creds.Token = token;
  // The credentials are marshalled twice: first to text, then as the string value of "creds" in
  // the outer body.
  AnyMap body{{"access-id", Any::Of(std::string("p-1"))},
              {"creds", Any::Of(json::Marshal(creds).value_or(""))}};
  auto runner = byName<staticCredsAuth>("static-creds-auth", json::Marshal(Any::Of(body)).value_or(""));
  ASSERT_NE(runner, nullptr);
  // The command line's mode: profiles go to files.
  config::DisableCache();
  // No platform address is set: any request would fail the command.
  auto r = runner->Run(client::RunContext{}, nullptr, true);
  // Put back before the assertions, because a failing ASSERT leaves the test at once and later
  // tests would run in the wrong mode.
  config::EnableCacheForTesting();
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(json::Marshal(r.value).value_or(""), R"({"token":")" + token + R"("})");
  // The profile file is named after the token and sits under the home directory, so HOME must be
  // set for this test.
  const std::string home = std::getenv("HOME");
  EXPECT_TRUE(std::filesystem::exists(home + "/.morvelin/profiles/" + token + ".toml"));

  // The outer body is valid JSON whose "creds" string is a lone brace. It therefore passes byName,
  // and the error comes from Run.
  auto bad = byName<staticCredsAuth>("static-creds-auth", R"({"access-id":"p-1","creds":"{"})");
  ASSERT_NE(bad, nullptr);
  auto failed = bad->Run(client::RunContext{}, nullptr, true);
  ASSERT_TRUE(failed.error);
  EXPECT_TRUE(failed.error->Message().starts_with("invalid creds param: ")) << failed.error->Message();
}

// A gateway runs get-temp-creds for a caller's temporary token: the
// authentication service gives the token's credentials back.
TEST(GetTempCreds, InRelayContextTheTokensCredentialsComeFromTheAuthService) {
  auto svc = fake::FakeAuthService::Start();
  ASSERT_NE(svc, nullptr);
  const int64_t expiry = std::time(nullptr) + 3600;
  SystemCreds creds;
  creds.AuthAccessCredentials = "auth-creds";
  creds.DUZAccessCredentials = fake::MakeUnsignedJwt(R"({"access_id":"p-1","exp":)" + std::to_string(expiry) + "}");
  creds.KFMsAccessCredentials = "kfm-creds";
  creds.Expiry = expiry;
  const std::string token = svc->IssueTempToken(json::Marshal(creds).value_or(""));
  ASSERT_FALSE(token.empty());
  const std::string before = config::GetAuthDns();
  config::SetAuthDns(svc->BaseUrl());
  // Unlike the bare RunContext{} in the tests above, this one carries an extra-info value.
  const auto ctx = client::RunContext{}.WithValue(client::kExtraInfoKey, Any::Of(std::string("10.1.1.1")));

  auto runner = byName<getTempCreds>("get-temp-creds", R"({"token":")" + token + R"("})");
  ASSERT_NE(runner, nullptr);
  auto r = runner->Run(ctx, nullptr, true);
  ASSERT_FALSE(r.error) << r.error->Message();
  SystemCreds got;
  // The result is type-erased, so it is marshalled and read back to compare it field by field.
  ASSERT_TRUE(json::Unmarshal(json::Marshal(r.value).value_or(""), got));
  EXPECT_EQ(got.AuthAccessCredentials, "auth-creds");
  EXPECT_EQ(got.DUZAccessCredentials, creds.DUZAccessCredentials);
  EXPECT_EQ(got.KFMsAccessCredentials, "kfm-creds");
  EXPECT_EQ(got.Expiry, expiry);
  // creds.Token was not set before the credentials were issued, so the token in the answer was
  // added on the way back.
  EXPECT_EQ(got.Token, token);
  auto asked = svc->Server().Requests();
  ASSERT_FALSE(asked.empty());
  // The service path spells it "tmp", while the command name says "temp". The token travels in a
  // request header.
  EXPECT_EQ(asked.back().path, "/get-tmp-creds");
  EXPECT_EQ(asked.back().Header("morvelinaccesstoken"), token);

  // Has the form of a temporary token, but the service did not issue it.
  auto unknown = byName<getTempCreds>("get-temp-creds", R"({"token":"t-00000000000000000000000000000000"})");
  ASSERT_NE(unknown, nullptr);
  auto refused = unknown->Run(ctx, nullptr, true);
  // Restored ahead of the checks on refused, since a failing ASSERT would skip whatever follows
  // it.
  config::SetAuthDns(before);
  ASSERT_TRUE(refused.error);
  EXPECT_TRUE(refused.error->Message().starts_with("failed to get temp creds: ")) << refused.error->Message();
  // The prefix tells which step failed, and the service's own reason must still be in the message
  // after it.
  EXPECT_NE(refused.error->Message().find("invalid token"), std::string::npos) << refused.error->Message();
}

TEST(ValidateToken, AnOfflineGatewayVouchesOnlyForTokensItHolds) {
  gateway::requests::testing::InstalledCache installed;
  const int64_t expiry = std::time(nullptr) + 600;
  gateway::requests::Credentials live;
  live.DUZAccessCredentials = "d";
  live.Expiry = expiry;
  // The five minutes are how long the cache keeps the entry; the credentials' own Expiry, ten
  // minutes ahead, is separate.
  ASSERT_TRUE(gateway::requests::SaveTempToken("t-live", &live, Minutes(5)));
  gateway::requests::Credentials ending = live;
  ending.Expiry = std::time(nullptr) + 30;  // within the last minute
  // The cache would keep this entry for five minutes, so the refusal below comes from the 30
  // seconds left on the credentials and not from a missing entry.
  ASSERT_TRUE(gateway::requests::SaveTempToken("t-ending", &ending, Minutes(5)));
  installed.SetOnline(false);

  auto ok = validateTokenOffline("t-live");
  EXPECT_TRUE(ok.IsValid);
  EXPECT_EQ(ok.ExpirationTime, Time::Unix(expiry).GoString());
  // Three ways to be refused: a token not in the cache, one about to expire, and one with another
  // prefix that is not cached either.
  for (const std::string token : {"t-unknown", "t-ending", "u-x"}) {
    auto no = validateTokenOffline(token);
    EXPECT_FALSE(no.IsValid) << token;
    EXPECT_EQ(no.ExpirationTime, "N/A");
    EXPECT_NE(no.Reason.find("the gateway is offline"), std::string::npos) << no.Reason;
  }
}

TEST(VaultAddress, TheApiUrlSitsBesideTheVaultUrl) {
  // Covers the form with a hyphen after "vault"; the next line covers the form with a dot. The
  // rest of the host stays as it was.
  EXPECT_EQ(apiUrlOfVaultUrl("https://vault-morvelin.eu.example"), "https://api-morvelin.eu.example");
  EXPECT_EQ(apiUrlOfVaultUrl("https://vault.us.morvelin.io"), "https://api.us.morvelin.io");
  // Only the first occurrence, and the "vault-" form first.
  EXPECT_EQ(apiUrlOfVaultUrl("https://vault.vault-morvelin.x/vault.y"), "https://vault.api-morvelin.x/vault.y");
  EXPECT_EQ(resolveVaultAddress("").VaultUrl, "https://vault.morvelin.io");
  EXPECT_EQ(resolveVaultAddress("p-1e").ApiGwUrl, "https://api.eu.morvelin.io");
}

}  // namespace
}  // namespace morvelin::commands
