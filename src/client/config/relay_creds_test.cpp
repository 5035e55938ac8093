/*
 * Runs the credential cache on real files in a temporary home, with a clock that stands still and
 * a scripted login. A test stores credentials with a chosen expiry, makes the call, and then
 * checks the token or error and, through the recorded logins, whether the cache went to the
 * gateway at all.
 */
#include "client/config/relay_creds.h"

#include <gtest/gtest.h>

#include "client/config/paths.h"
#include "client/config/test_home.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::config {
namespace {

using testing::TempHome;

// Global because the clock is installed as a plain function pointer, which cannot carry fixture
// state.
int64_t g_now = 1700000000;
int64_t FixedClock() { return g_now; }

class RelayCache : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    SetClockForTesting(&FixedClock);
    // Reset for each test, since the variable outlives the fixture.
    g_now = 1700000000;
    SetCleanExpiredCreds(false);
  }
  Credentials Saved(int64_t expiry, std::string token) {
    Credentials c;
    // Shaped as three dot-separated parts, of which only the middle one is encoded JSON; its
    // "attaches" value is itself JSON held in a string.
    c.DUZAccessCredentials =
        "h." + urlx::Base64RawURLEncode(R"({"attaches":"{\"status\":\"Enabled\"}"})") + ".s";
    c.Expiry = expiry;
    c.Token = std::move(token);
    return c;
  }
  void Store(const std::string& path, const Credentials& c) { Write(path, *json::Marshal(c)); }
  // The call is recorded before the answer is returned, so failing logins count too. The function
  // keeps a pointer to the fixture and must not outlive it.
  RelayLogin Login(Result<Credentials> answer) {
    return [this, answer](const std::string& gw, ClientProfile& p, bool debug) -> Result<Credentials> {
      logins.push_back(gw + "|" + p.ProfileName + "|" + (debug ? "debug" : ""));
      return answer;
    };
  }
  std::vector<std::string> logins;
};

TEST_F(RelayCache, FreshCredentialsAreReusedStaleOnesRenewed) {
  ASSERT_TRUE(UpdateClientProfileWithSAML(nullptr, "", "ci", "p-ci"));
  std::string file = Dir() + ".tmp_creds/ci-p-ci";
  EXPECT_EQ(RelayCredsFilePath(*GetClientProfile("ci")), file);

  // One second inside the limit: the expiry less 300 is 1700000001, and the clock at 1700000000 is
  // still before it.
  Store(file, Saved(g_now + 5 * 60 + 1, "t-cached"));
  auto r = GetCredsfromCURLWithTmpCache("https://gw/api/v1", "ci", true, Login(Saved(g_now + 3600, "t-new")));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->token, "t-cached");
  EXPECT_TRUE(logins.empty());

  // Exactly on the limit: the expiry less 300 equals the clock, and the strict comparison makes it
  // stale.
  Store(file, Saved(g_now + 5 * 60, "t-cached"));
  r = GetCredsfromCURLWithTmpCache("https://gw/api/v1", "ci", true, Login(Saved(g_now + 3600, "t-new")));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->token, "t-new");
  // A single entry for both calls, which shows that the first one made no login.
  EXPECT_EQ(logins, std::vector<std::string>{"https://gw/api/v1|ci|debug"});
  EXPECT_EQ(LoadStaticCredsFromFile(file)->Token, "t-new");
}

TEST_F(RelayCache, LostConnectivityFallsBackToStaleCredentials) {
  ASSERT_TRUE(UpdateClientProfileWithSAML(nullptr, "", "ci", "p-ci"));
  auto down = Login(Fail("gateway lost connectivity to the platform"));
  // No file is stored yet, so there is nothing to fall back to and the login's own error comes
  // out.
  auto none = GetCredsfromCURLWithTmpCache("gw", "ci", true, down);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "gateway lost connectivity to the platform");
  Store(Dir() + ".tmp_creds/ci-p-ci", Saved(g_now - 10, "t-stale"));
  auto stale = GetCredsfromCURLWithTmpCache("gw", "ci", true, down);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->token, "t-stale");
  // The stale file is still there, but another error does not bring it into use.
  EXPECT_EQ(GetCredsfromCURLWithTmpCache("gw", "ci", true, Login(Fail("denied"))).error().Message(),
            "denied");
}

TEST_F(RelayCache, StaleSessionIsDeletedWithoutALogin) {
  // The empty password is what makes this a session profile.
  ASSERT_TRUE(UpdateClientProfileWithEmailPassword(nullptr, "", "me", "me@x.io", ""));
  std::string session = GetEmailPasswordSessionPath("me");
  // Not yet expired, but 60 seconds is less than the five-minute margin.
  Store(session, Saved(g_now + 60, "t-s"));
  // This login would succeed, so the error and the empty record show that it was not called.
  auto r = GetCredsfromCURLWithTmpCache("gw", "me", true, Login(Saved(g_now + 3600, "t-new")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "me: session expired, please run 'morvelin configure' again");
  EXPECT_TRUE(Is(r.error(), ErrSessionExpired()));
  EXPECT_FALSE(PathExists(session));
  EXPECT_TRUE(logins.empty());
  // The temporary file of a password profile is named after the e-mail.
  EXPECT_EQ(RelayCredsFilePath(*GetClientProfile("me")), Dir() + ".tmp_creds/me-me@x.io");
}

// No profile is set up and the login fails, so these names can only succeed if they are returned
// before any lookup.
TEST_F(RelayCache, TokensPassThrough) {
  auto never = Login(Fail("no"));
  EXPECT_EQ(*GetTokenfromCURL("gw", "t-abc", never), "t-abc");
  EXPECT_EQ(*GetTokenfromCURL("gw", "u-abc", never), "u-abc");
  EXPECT_TRUE(logins.empty());
}

TEST_F(RelayCache, SessionSave) {
  ClientProfile p;
  p.ProfileName = "me";
  EXPECT_EQ(SaveEmailPasswordSession(p, nullptr).error().Message(), "failed to log in with profile \"me\"");
  Credentials c = Saved(g_now + 3600, "t-1");
  ASSERT_TRUE(SaveEmailPasswordSession(p, &c));
  // The session file holds a token, so only its owner may read or write it.
  EXPECT_EQ(Mode(GetEmailPasswordSessionPath("me")), 0600u);
}

}  // namespace
}  // namespace morvelin::config
