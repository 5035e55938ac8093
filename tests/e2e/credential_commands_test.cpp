// The credential and token commands through the real binary against the
// fake platform: get-temp-creds outside relay context, validate-token,
// revoke-creds, request-access and vault-address; raw-creds and
// static-creds-auth have no place on the command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

// Runs each command against the fake platform and judges it from two sides, its output and the
// requests the account server recorded. That record grows through a test, so a test clears it just
// before the run it wants to measure.
class CredentialCommands : public MainRoad {
 protected:
  fake::FakeServer& Account() { return platform_->Account().Server(); }
  // Both method and path must match exactly, so a request to a longer path or with another method
  // is not counted.
  size_t Count(const std::string& method, const std::string& path) {
    size_t n = 0;
    for (const auto& r : Account().Requests())
      if (r.method == method && r.path == path) ++n;
    return n;
  }
  // A temporary token of fresh credentials of the platform's access.
  std::string TempToken() {
    // Two steps on the fake itself: credentials are issued for the platform's access id, and their
    // reply body is then exchanged for a token. The binary is not involved, so validate-token
    // meets a token it did not make.
    const std::string creds = platform_->Auth().IssueSystemCredentials(platform_->Access().accessId).body;
    return platform_->Auth().IssueTempToken(creds);
  }
};

TEST_F(CredentialCommands, TheGatewayOnlyCommandsAreNotOnTheCommandLine) {
  auto help = Run({"--help"});
  EXPECT_EQ(help.out.find("raw-creds"), std::string::npos);
  EXPECT_EQ(help.out.find("static-creds-auth"), std::string::npos);
  for (const std::string word : {"raw-creds", "static-creds-auth"}) {
    // A flag is passed along so that the error has to be about the unknown command and not about
    // missing arguments.
    auto r = Run({word, "--access-id", "x"});
    EXPECT_EQ(r.exitCode, 1) << word;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("command " + word + " not found"), std::string::npos) << r.err;
  }
}

TEST_F(CredentialCommands, GetTempCredsRunsOnlyInRelayContext) {
  auto r = Run({"get-temp-creds"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("get-temp-creds is relevant only in curl context\n"), std::string::npos) << r.err;
}

TEST_F(CredentialCommands, ValidateTokenReportsItsResultAsJson) {
  struct Case {
    std::string token;
    std::string reasonPrefix;
  };
  for (const Case& c : std::vector<Case>{
           {"not-a-token", "failed to load token: "},
           // A profile name loads its profile; the text is then no token.
           {"default", "Token not valid: invalid token"},
       }) {
    auto r = Run({"validate-token", "-t", c.token});
    // An invalid token is a result, not a failure: the command exits with 0 and the verdict is in
    // the JSON. Only the empty token at the end of the test makes it exit with 1.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto out = Obj(r.out);
    EXPECT_EQ(Str(out, "is_valid"), "false") << r.out;
    EXPECT_EQ(Str(out, "expiration"), "N/A");
    EXPECT_TRUE(Str(out, "reason").starts_with(c.reasonPrefix)) << r.out;
  }

  const std::string token = TempToken();
  auto r = Run({"validate-token", "-t", token});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto out = Obj(r.out);
  EXPECT_EQ(Str(out, "is_valid"), "true") << r.out;
  // Str returns "<absent>" for a key that is not there, so these lines require the fields to be
  // left out, not printed empty.
  EXPECT_EQ(Str(out, "ttl"), "<absent>");
  EXPECT_EQ(Str(out, "last_rotate"), "<absent>");
  EXPECT_EQ(Str(out, "reason"), "<absent>");
  // The expiry in the machine's zone (UTC here), Go's default form.
  const std::string expiration = Str(out, "expiration");
  EXPECT_TRUE(expiration.ends_with(" +0000 UTC")) << expiration;
  // The token lives for an hour, and the clock is read after the run. If it was issued at second
  // 1000 and the clock now shows 1001, the expiry 4600 matches inAnHour - 1. Up to two seconds of
  // delay are allowed for.
  const int64_t inAnHour = std::time(nullptr) + 3600;
  EXPECT_TRUE(expiration == Time::Unix(inAnHour).GoString() || expiration == Time::Unix(inAnHour - 1).GoString() ||
              expiration == Time::Unix(inAnHour - 2).GoString())
      << expiration;

  // --debug prints the credentials behind the token on one line first.
  r = Run({"validate-token", "-t", token, "--debug"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Auth: auth-creds-")) << r.out;
  EXPECT_NE(r.out.find(" \n\nDUZ: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" \n\nKFM: kfm-creds-"), std::string::npos) << r.out;
  // The JSON follows the debug lines, so it is cut out from the first brace. This relies on the
  // printed credentials containing none.
  EXPECT_EQ(Str(Obj(r.out.substr(r.out.find('{'))), "is_valid"), "true") << r.out;

  auto missing = Run({"validate-token", "-t", ""});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
}

// --debug prints the credentials behind the token only where each is one:
// a reply whose credentials are empty or a status word fails with the
// check's words and prints no line of them.
TEST_F(CredentialCommands, ValidateTokenDebugPrintsOnlyCredentialsItWasHanded) {
  const std::string token = TempToken();
  struct Case {
    std::string member, value, noun;
  };
  const std::vector<Case> cases = {
      {"auth_creds", "", "authentication credentials"},
      {"auth_creds", "ok", "authentication credentials"},
      {"kfm_creds", "null", "key-fragment credentials"},
      {"kfm_creds", " ", "key-fragment credentials"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member + "=" + c.value);
    // The fake's own reply, one member replaced.
    platform_->Auth().Server().Route("GET", "/get-tmp-creds", [this, c](const fake::RecordedRequest& req) {
      fake::Reply reply = platform_->Auth().TempCreds(req);
      const std::string key = "\"" + c.member + "\":\"";
      // Overwrites just the value between the quotes. In "auth_creds":"abc" the key text is 14
      // characters long, so from is 14, the closing quote is found at 17, and the three characters
      // between give way to c.value. A reply without the member is passed on unchanged.
      const size_t at = reply.body.find(key);
      if (at != std::string::npos) {
        const size_t from = at + key.size();
        reply.body.replace(from, reply.body.find('"', from) - from, c.value);
      }
      return reply;
    });
    auto r = Run({"validate-token", "-t", token, "--debug"});
    EXPECT_GE(r.exitCode, 1) << r.out;
    // Codes from 124 up are what shells and timeout use for timeouts, failed launches and signals.
    // Those do not count as the check refusing the reply.
    EXPECT_LE(r.exitCode, 123);
    EXPECT_NE(r.err.find("the reply holds no " + c.noun), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Auth:"), std::string::npos) << r.out;
  }
}

TEST_F(CredentialCommands, RevokeCredsLogsOutEvenWhenTheCacheFileIsGone) {
  // A first command leaves the profile's cached credentials behind.
  ASSERT_EQ(Run({"list-items"}).exitCode, 0);
  ASSERT_TRUE(std::filesystem::exists(CredsFile()));
  // The first command's own traffic is dropped, so the count below covers revoke-creds alone.
  Account().ClearRequests();
  auto r = Run({"revoke-creds"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "The credentials have been successfully revoked.\n");
  EXPECT_FALSE(std::filesystem::exists(CredsFile()));
  EXPECT_EQ(Count("POST", "/logout"), 1u);

  // Nothing cached any more: the credentials are still revoked.
  Account().ClearRequests();
  // The run before has removed the cache file, so this one starts without it. One logout must
  // still be sent, and --json turns the sentence into an empty object.
  r = Run({"revoke-creds", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{}\n");
  EXPECT_EQ(Count("POST", "/logout"), 1u);
}

TEST_F(CredentialCommands, RevokeCredsRefusesAUniversalIdentityProfileFirst) {
  // Leaves a cache file in place. The refusal has to come first: afterwards the file is still
  // there and no logout was sent.
  ASSERT_EQ(Run({"list-items"}).exitCode, 0);
  Account().ClearRequests();
  const std::string uid = platform_->Uid().NewRoot(60, "2099-01-01 00:00:00 UTC").token;
  auto r = Run({"revoke-creds", "--uid-token", uid});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("universal identity revokeCreds is not supported"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::exists(CredsFile()));
  EXPECT_EQ(Count("POST", "/logout"), 0u);
}

TEST_F(CredentialCommands, RequestAccessChecksAndSendsTheEvent) {
  // Arguments added to a valid request, and the message each must cause. 1441 is one past the
  // upper end, and -1 is joined with "=" so that it cannot be read as a flag of its own.
  struct Refused {
    std::vector<std::string> more;
    std::string message;
  };
  for (const Refused& c : std::vector<Refused>{
           {{"-c", "read", "-c", "write"}, "Capability write not supported"},
           {{"-c", "read", "--requested-ttl", "1441"}, "requested-ttl must be between 1 and 1440 minutes"},
           {{"-c", "read", "--requested-ttl=-1"}, "requested-ttl must be between 1 and 1440 minutes"},
       }) {
    std::vector<std::string> args{"request-access", "-n", "/s1", "--type", "StaticSecret"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message + "\n"), std::string::npos) << r.err;
  }
  // What the event must contain for the given arguments. StaticSecret is sent as STATIC_SECRET
  // while Target stays as typed, and --description wins when --comment is given too. A duration of
  // 0 is let through and sent as 0, and 1 and 1440 are the ends of the range.
  struct Sent {
    std::vector<std::string> more;
    std::string type, comment, ttl;
  };
  for (const Sent& c : std::vector<Sent>{
           {{"--type", "StaticSecret", "--requested-ttl", "0", "--comment", "c"}, "STATIC_SECRET", "c", "0"},
           {{"--type", "Target", "--requested-ttl", "1", "--description", "d", "--comment", "c"}, "Target", "d",
            "1"},
           {{"--type", "Target", "--requested-ttl", "1440"}, "Target", "", "1440"},
       }) {
    Account().ClearRequests();
    std::vector<std::string> args{"request-access", "-n", "/s1", "-c", "read", "-c", "delete"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Request for access has been sent\n");
    std::optional<AnyMap> body;
    for (const auto& q : Account().Requests())
      if (q.method == "POST" && q.body.find("request-access") != std::string::npos) body = Obj(q.body);
    ASSERT_TRUE(body) << c.type;
    // Writing the body out again gives one compact form to search, whatever spacing was sent. If
    // that fails the text is empty, and the searches below fail with it.
    const std::string all = json::Marshal(Any::Of(*body)).value_or("");
    EXPECT_NE(all.find(R"("item_type":")" + c.type + "\""), std::string::npos) << all;
    EXPECT_NE(all.find(R"("event_item_names":["/s1"])"), std::string::npos) << all;
    EXPECT_NE(all.find(R"("capabilities":["read","delete"])"), std::string::npos) << all;
    EXPECT_NE(all.find(R"("comment":")" + c.comment + "\""), std::string::npos) << all;
    EXPECT_NE(all.find(R"("request_access_ttl_min":)" + c.ttl), std::string::npos) << all;
  }
}

TEST_F(CredentialCommands, VaultAddressPrintsTheEnvironmentsUrls) {
  auto r = Run({"vault-address"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"api_gw_url\": \"https://api.morvelin.io\",\n  \"vault_url\": \"https://vault.morvelin.io\"\n}\n");
  // The access id decides the addresses. p-abcde gives the eu ones, while p-abcdz, which differs
  // only in its last character, gives the vault address printed without an id.
  r = Run({"vault-address", "-a", "p-abcde"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto out = Obj(r.out);
  EXPECT_EQ(Str(out, "vault_url"), "https://vault.eu.morvelin.io");
  EXPECT_EQ(Str(out, "api_gw_url"), "https://api.eu.morvelin.io");
  r = Run({"vault-address", "-a", "p-abcdz"});
  EXPECT_EQ(Str(Obj(r.out), "vault_url"), "https://vault.morvelin.io");
}

}  // namespace
}  // namespace morvelin::e2e
