// The browser logins with a real browser: the real binary opens the login
// link through `xdg-open`, which here starts headless chromium; the fake
// platform's login page posts the code back to the program's loopback
// listener as the platform's page does, and the program exchanges it,
// saves the credentials and runs the command with them.
#include <iostream>

#include "core/urlx.h"
#include "fake/auth/fake_auth.h"
#include "headless_browser.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

struct LoginKind {
  std::string accessType;  // for configure
  std::string loginPath;   // the platform's login page
  std::string shortToken;  // is_short_token of the link
};

void PrintTo(const LoginKind& k, std::ostream* os) { *os << k.accessType; }

class BrowserLoginRoad : public MainRoad, public ::testing::WithParamInterface<LoginKind> {
 protected:
  void SetUp() override {
    // Installed by scripts/install-deps; a machine without it fails here
    // rather than skipping the test.
    ASSERT_NE(FindOnPath("chromium"), "") << "chromium is not installed: run scripts/install-deps";
    MainRoad::SetUp();
  }

  void TearDown() override {
    browser_.Stop();
    EXPECT_FALSE(browser_.Left()) << "a chromium process outlived the test";
    if (HasFailure()) std::cerr << "chromium's output:\n" << browser_.Log();
    MainRoad::TearDown();
  }

  ProcessResult RunWithBrowser(const std::vector<std::string>& args) {
    ProcessOptions o = Options();
    o.env["PATH"] = browser_.Path();
    // Longer than the login's own 120-second wait.
    o.timeoutSeconds = 150;
    return RunMorvelin(args, o);
  }

  std::vector<fake::RecordedRequest> AuthRequests(const std::string& method, const std::string& path) {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : platform_->Auth().Server().Requests()) {
      if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
  }

  HeadlessBrowser browser_;
};

TEST_P(BrowserLoginRoad, TheBrowserCompletesTheLoginAndTheCredentialsAreSaved) {
  const LoginKind& kind = GetParam();
  const std::string id = platform_->Access().accessId;
  const std::string profile = "browser-" + kind.accessType;
  Put("/browser/db", "opened by a browser");
  auto configured =
      Run({"configure", "--profile", profile, "--access-type", kind.accessType, "--access-id", id});
  ASSERT_EQ(configured.exitCode, 0) << configured.err;

  auto r = RunWithBrowser({"get-secret-value", "--name", "/browser/db", "--profile", profile});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "opened by a browser\n");

  // The link the program printed is the one the browser opened.
  const std::string opened = browser_.Opened();
  ASSERT_TRUE(opened.ends_with("\n")) << opened;
  const std::string link = opened.substr(0, opened.size() - 1);
  EXPECT_EQ(opened.find('\n'), opened.size() - 1) << "the browser was opened more than once: " << opened;
  EXPECT_NE(r.err.find("Your default web browser has been opened to visit:\n\n" + link + "\n\n"),
            std::string::npos)
      << r.err;
  ASSERT_TRUE(link.starts_with(platform_->AuthUrl() + kind.loginPath + "?")) << link;
  auto query = urlx::ParseQuery(link.substr(link.find('?') + 1));
  ASSERT_TRUE(query);
  EXPECT_EQ((*query)["access_id"], std::vector<std::string>{id});
  EXPECT_EQ((*query)["is_short_token"], std::vector<std::string>{kind.shortToken});
  EXPECT_EQ((*query)["response_mode"], std::vector<std::string>{"form_post"});
  EXPECT_EQ((*query)["auth_context"], std::vector<std::string>{"cli"});

  // The page came from the browser, and its form came back to the listener
  // that the pushed request named: the exchange carries that address.
  auto pages = AuthRequests("GET", kind.loginPath);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(platform_->AuthUrl() + pages[0].target, link);
  EXPECT_NE(pages[0].Header("User-Agent").find("Chrome"), std::string::npos) << pages[0].Header("User-Agent");
  auto pushed = AuthRequests("POST", "/auth/par");
  auto exchanged = AuthRequests("POST", "/exchange-auth-code");
  ASSERT_EQ(pushed.size(), 1u);
  ASSERT_EQ(exchanged.size(), 1u);
  const auto redirect = JsonTexts(pushed[0].body)["redirect_uri"];
  EXPECT_TRUE(redirect.starts_with("http://127.0.0.1:")) << redirect;
  EXPECT_EQ(JsonTexts(exchanged[0].body)["redirect_uri"], redirect);

  // The saved credentials: owner-only, in an owner-only folder, naming the
  // access that signed in.
  const std::string folder = home_.path() + "/.morvelin/.tmp_creds";
  const std::string saved = folder + "/" + profile + "-" + id;
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(Mode(saved), 0600);
  EXPECT_EQ(Mode(folder), 0700);
  const std::string duz = JsonTexts(ReadAll(saved))["duz_creds"];
  EXPECT_NE(
      fake::VerifiedJwtPayload(platform_->Auth().SigningKey(), duz).find("\"access_id\":\"" + id + "\""),
      std::string::npos)
      << duz;

  // The next run uses them: no browser, no login.
  browser_.Stop();
  const int logins = Logins();
  auto again = RunWithBrowser({"get-secret-value", "--name", "/browser/db", "--profile", profile});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "opened by a browser\n");
  EXPECT_EQ(again.err.find("web browser"), std::string::npos) << again.err;
  EXPECT_EQ(browser_.Opened(), opened);
  EXPECT_EQ(Logins(), logins);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrowserLoginRoad,
                         ::testing::Values(LoginKind{"saml", "/saml-login", "true"},
                                           LoginKind{"oidc", "/oidc-login", "true"},
                                           LoginKind{"cert", "/auth-cert", "false"}),
                         [](const auto& info) { return info.param.accessType; });

}  // namespace
}  // namespace morvelin::e2e
