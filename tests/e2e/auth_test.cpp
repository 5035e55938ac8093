// `auth` as a user runs it: the console questions, the printed token and
// the static-credentials profile that later commands accept, the refusals
// (nothing sent), the second factor by e-mail, the login relayed to a
// gateway (with and without its debug credentials), the stored e-mail
// session of a profile, the browser logins, and the relay-context behaviour
// a gateway sees.
#include <filesystem>
#include <map>

#include "core/json.h"
#include "fake/gateway/fake_gateway.h"
#include "headless_browser.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

constexpr const char* kDocsLine = "\nFor more details: https://docs.morvelin.io/cli/email-authentication\n";
constexpr const char* kEmail = "me@example.com";
constexpr const char* kPassword = "s3cret-pw-Gt8Vk3Ns5Q";
constexpr const char* kOtp = "424242";

class AuthRoad : public MainRoad {
 protected:
  // The token of an "Authentication succeeded." text ("" without one).
  static std::string TokenIn(const std::string& text) {
    const std::string mark = "Token: ";
    auto at = text.find(mark);
    if (at == std::string::npos) return "";
    auto end = text.find_first_of("\r\n", at);
    return text.substr(at + mark.size(), end - at - mark.size());
  }

  size_t AuthRequests() { return platform_->Auth().Server().Requests().size(); }

  void AddMfaUser(const std::string& kind) {
    platform_->Auth().AddEmailPass(kEmail, kPassword, kOtp);
    platform_->Auth().SetEmailMfaKind(kEmail, kind);
  }
};

TEST_F(AuthRoad, ConsoleQuestionsThenTheTokenWorksAsAProfile) {
  Put("/road/db", "hello from the token");
  const std::string key = platform_->Access().accessKey;
  auto [screen, code] =
      RunOnTerminal({"auth"}, Options(),
                    {{"Access Id:", platform_->Access().accessId + "\n"}, {"Access Key:", key + "\n"}});
  ASSERT_EQ(code, 0) << screen;
  EXPECT_NE(screen.find("Authentication succeeded.\r\nToken: "), std::string::npos) << screen;
  EXPECT_EQ(screen.find(key), std::string::npos) << "the access key was echoed";
  const std::string token = TokenIn(screen);
  ASSERT_FALSE(token.empty()) << screen;

  // The static-credentials profile left for the token.
  EXPECT_EQ(Mode(ProfileFile(token)), 0600);
  const int logins = Logins();
  auto read = Run({"get-secret-value", "--name", "/road/db", "--profile", token});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out, "hello from the token\n");
  EXPECT_EQ(Logins(), logins) << "the token's credentials were not reused";
}

TEST_F(AuthRoad, OutputForms) {
  const std::vector<std::string> login{"auth", "--access-id", platform_->Access().accessId, "--access-key",
                                       platform_->Access().accessKey};
  auto plain = Run(login);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const std::string token = TokenIn(plain.out);
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(plain.out, "Authentication succeeded.\nToken: " + token + "\n");
  EXPECT_EQ(plain.err, "");

  auto args = login;
  args.push_back("--json");
  auto json = Run(args);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  auto fields = JsonTexts(json.out);
  EXPECT_EQ(fields.size(), 2u) << json.out;
  EXPECT_FALSE(fields["token"].empty());
  EXPECT_FALSE(fields["expiration"].empty());

  args = login;
  args.push_back("--debug");
  auto debug = Run(args);
  ASSERT_EQ(debug.exitCode, 0) << debug.err;
  EXPECT_TRUE(debug.out.starts_with("Authentication succeeded.\nToken: ")) << debug.out;
  EXPECT_NE(debug.out.find("\nCreds: {\"auth_creds\":"), std::string::npos) << debug.out;
  // The credentials end the output: no line end follows them.
  EXPECT_TRUE(debug.out.ends_with("}")) << debug.out;
}

// --debug prints the credentials behind the token only where each that came
// is one, judged as validate-token --debug judges them: a login whose
// credentials are a status word or blank fails with the check's words,
// prints no token and no credentials, and stores no profile for the token.
TEST_F(AuthRoad, DebugPrintsOnlyCredentialsItWasHanded) {
  struct Case {
    std::vector<std::string> members;
    std::string value, noun;
  };
  const std::vector<Case> cases = {
      {{"auth_creds"}, "ok", "authentication credentials"},
      {{"duz_creds"}, "Success", "account credentials"},
      {{"kfm_creds"}, "null", "key-fragment credentials"},
      {{"kfm_creds"}, " ", "key-fragment credentials"},
  };
  const std::vector<std::string> login{"auth", "--access-id", platform_->Access().accessId, "--access-key",
                                       platform_->Access().accessKey, "--debug"};
  const std::string profiles = home_.path() + "/.morvelin/profiles";
  auto profileCount = [&] {
    size_t n = 0;
    if (std::filesystem::is_directory(profiles))
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(profiles)) n++;
    return n;
  };
  const size_t before = profileCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members.front() + "=\"" + c.value + "\"");
    // The platform's login answer for the access, its members named replaced.
    auto answer = [this, c](const fake::RecordedRequest&) {
      fake::Reply reply = platform_->Auth().IssueSystemCredentials(platform_->Access().accessId);
      for (const std::string& member : c.members) {
        const std::string key = "\"" + member + "\":\"";
        const size_t at = reply.body.find(key);
        if (at != std::string::npos) {
          const size_t from = at + key.size();
          reply.body.replace(from, reply.body.find('"', from) - from, c.value);
        }
      }
      return reply;
    };
    for (const char* path : {"/auth", "/auth-duz"}) platform_->Auth().Server().Route("GET", path, answer);
    auto r = Run(login);
    EXPECT_GE(r.exitCode, 1) << r.out;
    EXPECT_LE(r.exitCode, 123);
    EXPECT_NE(r.err.find("the reply holds no " + c.noun), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Creds:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Token:"), std::string::npos) << r.out;
    EXPECT_EQ(profileCount(), before);
  }
}

TEST_F(AuthRoad, RefusalsSayWhyAndSendNothing) {
  const std::string id = platform_->Access().accessId;
  const std::string gw = "http://127.0.0.1:1";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--access-id", id, "--admin-email", kEmail, "--admin-password", "pw"},
       std::string("auth using either admin-email or access-id.") + kDocsLine},
      {{"--access-type", "aws_iam", "--cloud-id", "e30=", "--admin-password", "pw"},
       std::string("admin-auth is required.") + kDocsLine},
      {{"--access-type", "no-such-type"}, "invalid access type no-such-type\n"},
      {{"--access-id", id}, "access key should not be empty\n"},
      {{"--admin-email", kEmail}, "admin password should not be empty\n"},
      {{"--access-type", "api_key", "--access-key", "k"}, "access id should not be empty\n"},
      {{"--access-type", "ldap", "--access-id", id}, "ldap user name should not be empty\n"},
      {{"--access-type", "ldap", "--access-id", id, "--username", "u"},
       "ldap password name should not be empty\n"},
      {{"--access-type", "azure_ad", "--access-id", id, "--azure-cloud", "Mars"},
       "invalid value for --azure-cloud: Mars. Supported values: AzureCloud, AzureUSGovernment, "
       "AzureChinaCloud\n"},
      {{"--access-type", "cert", "--access-id", id, "--signed-cert-challenge", "c2ln"},
       "must provide both --signed-cert-challenge and --cert-challenge or none of them\n"},
      {{"--access-type", "cert", "--access-id", id, "--key-data", "a2V5", "--key-file-name", "/k.pem"},
       "only one of key-data or key-file-name must be provided\n"},
      {{"--access-type", "cert", "--access-id", id, "--key-data", "a2V5", "--signed-cert-challenge", "c2ln",
        "--cert-challenge", "Y2g="},
       "must not provide both key details and signed cert challenge\n"},
      {{"--access-type", "cert", "--access-id", id, "--cert-file-name", "/no/such.pem"},
       "failed to read certificate: open /no/such.pem: no such file or directory\n"},
      {{"--access-type", "oci", "--access-id", id, "--oci-auth-type", ""}, "must provide --oci-auth-type\n"},
      {{"--access-type", "universal_identity", "--uid-token", "garbage"}, "invalid UID token\n"},
      {{"--access-type", "kerberos", "--access-id", id, "--gateway-url", gw, "--keytab-file-data", "!!",
        "--krb5conf-file-path", "/no/krb5.conf"},
       "failed to read keytab base64 data illegal base64 data at input byte 0\n"},
      {{"--access-type", "kerberos", "--access-id", id, "--gateway-url", gw, "--keytab-file-path",
        "/no/keytab"},
       "failed to open keytab file: open /no/keytab: no such file or directory\n"},
      {{"--access-type", "kerberos", "--access-id", id, "--gateway-url", gw, "--keytab-file-data", "a3Q="},
       "must provide --krb5conf-file-path or --krb5conf-file-data\n"},
      {{"--access-type", "kerberos", "--access-id", id, "--gateway-url", gw, "--kerberos-token", "!!"},
       "kerberos token is not in base64 format: illegal base64 data at input byte 0\n"},
      {{"--access-type", "kerberos", "--access-id", id, "--gateway-url", "http://[::1"},
       "invalid gateway url [http://[::1], error: parse \"http://[::1\": missing ']' in host\n"},
      {{"--access-type", "aws_iam", "--access-id", id, "--cloud-id", "***"},
       "failed to decode cloud identity: illegal base64 data at input byte 0\n"},
      {{"--access-type", "k8s", "--access-id", id, "--gateway-url", gw, "--k8s-service-account-token", "***"},
       "failed to decode k8s service account token: illegal base64 data at input byte 0\n"},
      {{"--access-type", "ldap", "--access-id", id, "--username", "u", "--password", "p",
        "--use-remote-browser"},
       "use-remote-browser is relevant only with saml/oidc access types\n"},
      {{"--profile", "no-such-profile"},
       "failed to load profile \"no-such-profile\": Error reading config profile. Error: open " +
           home_.path() + "/.morvelin/profiles/no-such-profile.toml: no such file or directory\n"},
  };
  for (const auto& c : cases) {
    const size_t before = AuthRequests();
    std::vector<std::string> args{"auth"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(AuthRequests(), before) << "a request was sent for: " << c.err;
  }
}

// What the login keeps for the account: the profiles and the saved
// credentials, by name and content.
std::map<std::string, std::string> KeptLogins(const std::string& home) {
  std::map<std::string, std::string> kept;
  for (const std::string sub : {"/.morvelin/profiles", "/.morvelin/.tmp_creds"}) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home + sub, ec))
      if (e.is_regular_file()) kept[e.path().string()] = ReadAll(e.path().string());
  }
  return kept;
}

// A token of the platform's form: "t-" and the hex of 16 bytes.
const std::string kShortToken = "t-5b0e9c4d2a7f41c8b3e6d9a0f2c4b7e1";

// The platform's token is what `auth` prints and names the profile it
// stores: a reply without one, or with one not of its form, fails the
// login with the check's words before anything is printed or stored.
TEST_F(AuthRoad, AReplyWithoutThePlatformsTokenFailsAndStoresNothing) {
  const std::string id = platform_->Access().accessId;
  // The login hands back no token: the program asks for a temporary one.
  platform_->Auth().Server().Route("GET", "/auth-duz", [this, id](const fake::RecordedRequest&) {
    return platform_->Auth().IssueSystemCredentials(id);
  });
  struct Case {
    std::string reply, error;
  };
  const std::vector<Case> cases = {
      {"{}", "the reply holds no token"},
      {"null", "Failed to get temporary token: "},
      {R"(["ok"])", "Failed to get temporary token: "},
      {R"({"status":"success","code":200})", "the reply holds no token"},
      {R"({"token":"ok"})", "the reply holds no token"},
      {R"({"token":"t-"})", "the reply holds no token"},
      {R"({"token":"t-two words"})", "the reply holds no token"},
      {R"({"token":")" + kShortToken + R"(\n"})", "the reply holds no token"},
      {R"({"token":"p-abcdef123456"})", "the reply holds no token"},
      {R"({"token":5})", "Failed to get temporary token: "},
  };
  const std::vector<std::string> login{"auth", "--access-id", id, "--access-key", platform_->Access().accessKey};
  const auto before = KeptLogins(home_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    platform_->Auth().Server().Route("POST", "/get-tmp-token", fake::Reply::Json(200, c.reply));
    for (const bool json : {false, true}) {
      auto args = login;
      if (json) args.push_back("--json");
      auto r = Run(args);
      EXPECT_TRUE(r.exitCode >= 1 && r.exitCode <= 123) << r.exitCode;
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(KeptLogins(home_.path()), before);
    }
  }
  platform_->Auth().Server().Route("POST", "/get-tmp-token",
                                   fake::Reply::Json(200, R"({"token":")" + kShortToken + R"("})"));
  auto ok = Run(login);
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, "Authentication succeeded.\nToken: " + kShortToken + "\n");
  EXPECT_TRUE(std::filesystem::exists(ProfileFile(kShortToken)));
}

TEST_F(AuthRoad, AProfileWinsOverTheAccessIdFlag) {
  auto r = Run({"auth", "--profile", "default", "--access-id", "p-someone-else"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(TokenIn(r.out).empty());
}

TEST_F(AuthRoad, EmailSecondFactorInAConsole) {
  AddMfaUser("email");
  auto [screen, code] =
      RunOnTerminal({"auth", "--admin-email", kEmail}, Options(),
                    {{"Password:", std::string(kPassword) + "\n"}, {"OTP Code:", std::string(kOtp) + "\n"}});
  ASSERT_EQ(code, 0) << screen;
  EXPECT_NE(screen.find("Authentication succeeded.\r\nToken: "), std::string::npos) << screen;
  EXPECT_EQ(screen.find(kPassword), std::string::npos) << "the password was echoed";
  // The platform was asked to mail the code before the question.
  EXPECT_EQ(platform_->Auth().Server().Requests().size() > 0, true);
  bool mailed = false;
  for (const auto& req : platform_->Auth().Server().Requests())
    mailed = mailed || req.path == "/auth-email-otp";
  EXPECT_TRUE(mailed);
}

TEST_F(AuthRoad, RelayContextBehaviour) {
  // A gateway runs relayed commands with the clean-up switch off: that is
  // what puts `auth` in relay context.
  AddMfaUser("email");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--access-type", "aws_iam", "--access-id", "p-aws"}, 1, "", "Cloud identity isn't specified\n"},
      {{"--access-type", "k8s", "--access-id", "p-k8s"},
       1,
       "",
       "K8S service account token isn't specified\n"},
      {{"--admin-email", kEmail, "--admin-password", kPassword},
       0,
       "needs to complete the multi-factor authentication email",
       ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"auth", "--no-creds-cleanup"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }

  // A SAML login is only a link there, even without --use-remote-browser.
  auto saml = Run({"auth", "--no-creds-cleanup", "--access-type", "saml", "--access-id", "p-saml"});
  ASSERT_EQ(saml.exitCode, 0) << saml.err;
  EXPECT_TRUE(saml.out.starts_with(
      "Open the link below in your browser in order to complete the authentication:\nLink: "))
      << saml.out;
  EXPECT_NE(saml.out.find("access_id=p-saml"), std::string::npos) << saml.out;
  EXPECT_NE(saml.out.find("auth_context=curl_proxy"), std::string::npos) << saml.out;

  // The same MFA answer with --json carries the credentials record.
  auto json =
      Run({"auth", "--no-creds-cleanup", "--admin-email", kEmail, "--admin-password", kPassword, "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("\"required_mfa\": \"email\""), std::string::npos) << json.out;
}

TEST_F(AuthRoad, PublicGatewayRefusesKerberos) {
  ProcessOptions o = Options();
  o.env["MORVELIN_PUBLIC"] = "";
  auto r = RunMorvelin(
      {"auth", "--access-type", "kerberos", "--access-id", "p-krb", "--gateway-url", "http://127.0.0.1:1"},
      o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "kerberos not supported on public gateway\n");
}

class AuthRelayRoad : public AuthRoad {
 protected:
  void SetUp() override {
    AuthRoad::SetUp();
    gw_ = fake::FakeGateway::Start();
  }
  ProcessOptions GatewayOptions() {
    ProcessOptions o = Options();
    o.unsetEnv.erase(std::remove(o.unsetEnv.begin(), o.unsetEnv.end(), "MORVELIN_GATEWAY_URL"),
                     o.unsetEnv.end());
    o.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
    return o;
  }
  std::vector<std::string> Login() const {
    return {"auth", "--access-id", platform_->Access().accessId, "--access-key",
            platform_->Access().accessKey};
  }
  static std::string Text(const AnyMap& body, const std::string& key) {
    auto it = body.find(key);
    const std::string* s = it == body.end() ? nullptr : it->second.As<std::string>();
    return s == nullptr ? "" : *s;
  }
  std::unique_ptr<fake::FakeGateway> gw_;
};

TEST_F(AuthRelayRoad, AnAccessKeyLoginGoesThroughTheGateway) {
  std::vector<AnyMap> bodies;
  gw_->SetRelay([&](const AnyMap& body) {
    bodies.push_back(body);
    return fake::Reply::Json(200, R"({"status":"success","command":"auth","token":"t-from-gateway"})");
  });
  const int logins = Logins();
  auto r = RunMorvelin(Login(), GatewayOptions());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Authentication succeeded.\nToken: t-from-gateway\n");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(Text(bodies[0], "cmd"), "auth");
  EXPECT_EQ(Text(bodies[0], "proxy"), "1");
  EXPECT_EQ(Text(bodies[0], "access-id"), platform_->Access().accessId);
  EXPECT_EQ(Logins(), logins) << "the platform was asked directly";

  // With --no-creds-cleanup and no MORVELIN_GATEWAY_URL: the platform.
  auto direct = Run([&] {
    auto a = Login();
    a.push_back("--no-creds-cleanup");
    return a;
  }());
  ASSERT_EQ(direct.exitCode, 0) << direct.err;
  EXPECT_EQ(bodies.size(), 1u);
  EXPECT_GT(Logins(), logins);
}

TEST_F(AuthRelayRoad, TheGatewaysSecondFactorIsAskedHere) {
  std::vector<AnyMap> bodies;
  gw_->SetRelay([&](const AnyMap& body) {
    bodies.push_back(body);
    if (Text(body, "otp").empty())
      return fake::Reply::Json(200, R"({"status":"success","required_mfa":"app"})");
    return fake::Reply::Json(200, R"({"status":"success","command":"auth","token":"t-after-otp"})");
  });
  auto [screen, code] = RunOnTerminal(Login(), GatewayOptions(), {{"OTP Code:", std::string(kOtp) + "\n"}});
  ASSERT_EQ(code, 0) << screen;
  EXPECT_NE(screen.find("Token: t-after-otp"), std::string::npos) << screen;
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(Text(bodies[1], "otp"), kOtp);
}

TEST_F(AuthRelayRoad, AGatewayRefusalFails) {
  gw_->SetRelay([](const AnyMap&) { return fake::FakeGateway::Failure("failure", "access denied"); });
  auto r = RunMorvelin(Login(), GatewayOptions());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unauthorized via gateway: " + gw_->BaseUrl() + ",  Error: access denied\n");
  EXPECT_EQ(r.err.find(platform_->Access().accessKey), std::string::npos);
}

// A relayed login succeeds on the status "success" with a token alone:
// another status, or a token empty or null, fails it, naming what came.
TEST_F(AuthRelayRoad, ALoginReplyWithoutSuccessAndATokenFails) {
  struct Case {
    std::string body, error;
  };
  const std::vector<Case> cases = {
      {R"({"status":"error","command":"auth","response":"no such access","token":"t-stray"})",
       R"(the relayed login failed: the gateway answered the status "error": no such access)"},
      {R"({"status":"failure","command":"auth","response":"access denied","token":"t-stray"})", "access denied"},
      {R"({"status":"success","command":"auth","token":""})", "the relayed login's reply holds no token"},
      {R"({"status":"success","command":"auth","token":null})", "the relayed login's reply holds no token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    gw_->SetRelay([body = c.body](const AnyMap&) { return fake::Reply::Json(200, body); });
    auto r = RunMorvelin(Login(), GatewayOptions());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Unauthorized via gateway: " + gw_->BaseUrl() + ",  Error: " + c.error + "\n");
  }
}

// The gateway's reply hands over the token `auth` prints: a reply without
// it, or with one not of the platform's form, fails with the check's words
// and prints nothing.
TEST_F(AuthRelayRoad, ARelayedReplyWithoutThePlatformsTokenFails) {
  struct Case {
    std::string body, error;
  };
  const std::vector<Case> cases = {
      {"{}", "the gateway answered the status"},
      {"null", "the gateway answered the status"},
      {R"(["ok"])", "failed to parse curl response"},
      {R"({"status":"success","code":200})", "the relayed login's reply holds no token"},
      {R"({"status":"success","command":"auth","token":"ok"})", "the reply holds no token"},
      {R"({"status":"success","command":"auth","token":"t-two words"})", "the reply holds no token"},
      {R"({"status":"success","command":"auth","token":"u-abc"})", "the reply holds no token"},
      {R"({"status":"success","command":"auth","token":5})", "failed to parse curl response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    gw_->SetRelay([body = c.body](const AnyMap&) { return fake::Reply::Json(200, body); });
    auto r = RunMorvelin(Login(), GatewayOptions());
    EXPECT_TRUE(r.exitCode >= 1 && r.exitCode <= 123) << r.exitCode;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  gw_->SetRelay([](const AnyMap&) {
    return fake::Reply::Json(200, R"({"status":"success","command":"auth","token":")" + kShortToken + R"("})");
  });
  auto ok = RunMorvelin(Login(), GatewayOptions());
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, "Authentication succeeded.\nToken: " + kShortToken + "\n");
}

// With --debug the gateway is asked for its credentials and they are
// printed after the token; the relayed result has no expiration.
TEST_F(AuthRelayRoad, ADebugLoginPrintsTheCredentialsTheGatewayReturned) {
  const std::string creds =
      R"({"token":"t-from-gateway","expiry":1893456000,"duz_creds":"duz-c","auth_creds":"auth-c"})";
  std::vector<AnyMap> bodies;
  gw_->SetRelay([&](const AnyMap& body) {
    bodies.push_back(body);
    AnyMap reply{{"status", Any::Of(std::string("success"))},
                 {"command", Any::Of(std::string("auth"))},
                 {"token", Any::Of(std::string("t-from-gateway"))},
                 {"response",
                  Any::Of(AnyList{Any::Of(std::string("Token t-from-gateway")), Any::Of("Creds " + creds)})}};
    return fake::Reply::Json(200, json::Marshal(Any::Of(reply)).value_or("{}"));
  });
  const int logins = Logins();
  auto args = Login();
  args.push_back("--debug");
  auto r = RunMorvelin(args, GatewayOptions());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(Text(bodies[0], "debug"), "true");
  EXPECT_EQ(Text(bodies[0], "otp"), "");
  const std::string head = "Authentication succeeded.\nToken: t-from-gateway\nCreds: ";
  ASSERT_TRUE(r.out.starts_with(head)) << r.out;
  // The credentials are one line of JSON and end the output.
  const std::string printed = r.out.substr(head.size());
  EXPECT_EQ(printed.find('\n'), std::string::npos) << printed;
  auto fields = JsonTexts(printed);
  EXPECT_EQ(fields["token"], "t-from-gateway");
  EXPECT_EQ(fields["duz_creds"], "duz-c");
  EXPECT_EQ(fields["auth_creds"], "auth-c");
  EXPECT_NE(printed.find("\"expiry\":1893456000"), std::string::npos) << printed;
  EXPECT_EQ(Logins(), logins) << "the platform was asked directly";

  // --json: the token and the credentials, no expiration.
  args.push_back("--json");
  auto j = RunMorvelin(args, GatewayOptions());
  ASSERT_EQ(j.exitCode, 0) << j.err;
  auto parsed = json::ParseAny(j.out);
  ASSERT_TRUE(parsed && parsed->As<AnyMap>()) << j.out;
  const AnyMap& top = *parsed->As<AnyMap>();
  EXPECT_EQ(top.size(), 2u) << j.out;
  EXPECT_EQ(Text(top, "token"), "t-from-gateway");
  ASSERT_TRUE(top.contains("creds")) << j.out;
  EXPECT_FALSE(top.contains("expiration")) << j.out;

  // Without --debug the same reply gives the token alone, and the gateway
  // is not asked for its credentials.
  auto plain = RunMorvelin(Login(), GatewayOptions());
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.out, "Authentication succeeded.\nToken: t-from-gateway\n");
  EXPECT_FALSE(bodies.back().contains("debug"));
}

TEST_F(AuthRelayRoad, ADebugReplyWithoutCredentialsFails) {
  gw_->SetRelay([](const AnyMap&) { return fake::FakeGateway::Success({"Token t-from-gateway"}); });
  auto args = Login();
  args.push_back("--debug");
  auto r = RunMorvelin(args, GatewayOptions());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unauthorized via gateway: " + gw_->BaseUrl() +
                       ",  Error: failed to decode creds: Creds not found\n");
}

// A profile of e-mail and password keeps no password: `configure` leaves an
// e-mail session beside it, and `auth --profile` answers from that session
// without asking anything and without a login, here and with a gateway in
// effect alike; an expired session sends the user back to `configure`.
class AuthSessionRoad : public AuthRelayRoad {
 protected:
  void SetUp() override {
    AuthRelayRoad::SetUp();
    platform_->Auth().AddEmailPass(kEmail, kPassword);
    auto r = Run({"configure", "--profile", "mail", "--access-type", "password", "--admin-email", kEmail,
                  "--admin-password", kPassword});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(ReadAll(ProfileFile("mail")).find(kPassword), std::string::npos) << "the password was stored";
  }
  std::string SessionFile() const {
    const std::string dir = home_.path() + "/.morvelin/.email_password_sessions";
    auto names = NamesWith(dir, "");
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? "" : dir + "/" + names[0];
  }
  // Moves the session's expiry to `expiry` (seconds since 1970).
  void SetSessionExpiry(int64_t expiry) {
    auto any = json::ParseAny(ReadAll(SessionFile()));
    ASSERT_TRUE(any && any->As<AnyMap>());
    AnyMap m = *any->As<AnyMap>();
    m["expiry"] = Any::Of(static_cast<double>(expiry));
    std::ofstream(SessionFile(), std::ios::trunc) << json::Marshal(Any::Of(m)).value();
  }
  std::vector<AnyMap> relayed_;
};

TEST_F(AuthSessionRoad, TheStoredSessionAnswersWithoutALogin) {
  gw_->SetRelay([this](const AnyMap& body) {
    relayed_.push_back(body);
    return fake::Reply::Json(200, R"({"status":"success","command":"auth","token":"t-from-gateway"})");
  });
  const auto session = JsonTexts(ReadAll(SessionFile()));
  const std::string token = session.at("token");
  ASSERT_FALSE(token.empty());
  const int logins = Logins();

  auto [screen, code] = RunOnTerminal({"auth", "--profile", "mail"}, Options(), {});
  ASSERT_EQ(code, 0) << screen;
  EXPECT_EQ(screen.find("Password"), std::string::npos) << "a question was asked: " << screen;
  auto plain = Run({"auth", "--profile", "mail"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.out, "Authentication succeeded.\nToken: " + token + "\n");

  auto j = Run({"auth", "--profile", "mail", "--json"});
  ASSERT_EQ(j.exitCode, 0) << j.err;
  auto fields = JsonTexts(j.out);
  EXPECT_EQ(fields.size(), 2u) << j.out;
  EXPECT_EQ(fields["token"], token);
  EXPECT_FALSE(fields["expiration"].empty()) << j.out;

  auto debug = Run({"auth", "--profile", "mail", "--debug"});
  ASSERT_EQ(debug.exitCode, 0) << debug.err;
  const std::string head = "Authentication succeeded.\nToken: " + token + "\nCreds: ";
  ASSERT_TRUE(debug.out.starts_with(head)) << debug.out;
  auto creds = JsonTexts(debug.out.substr(head.size()));
  EXPECT_EQ(creds["token"], token);
  EXPECT_EQ(creds["duz_creds"], session.at("duz_creds"));

  // The same with a gateway in effect: the session, not the gateway.
  auto viaGateway = RunMorvelin({"auth", "--profile", "mail"}, GatewayOptions());
  ASSERT_EQ(viaGateway.exitCode, 0) << viaGateway.err;
  EXPECT_EQ(viaGateway.out, "Authentication succeeded.\nToken: " + token + "\n");
  EXPECT_TRUE(relayed_.empty()) << "the login was relayed";
  EXPECT_EQ(Logins(), logins) << "the platform was asked for a login";
}

TEST_F(AuthSessionRoad, AnExpiredSessionSendsTheUserBackToConfigure) {
  gw_->SetRelay([this](const AnyMap& body) {
    relayed_.push_back(body);
    return fake::Reply::Json(200, R"({"status":"success","command":"auth","token":"t-from-gateway"})");
  });
  const std::string expired = "mail: session expired, please run 'morvelin configure' again\n";
  // Within five minutes of its end a session counts as expired.
  SetSessionExpiry(std::time(nullptr) + 120);
  auto viaGateway = RunMorvelin({"auth", "--profile", "mail"}, GatewayOptions());
  EXPECT_EQ(viaGateway.exitCode, 1);
  EXPECT_EQ(viaGateway.out, "");
  EXPECT_EQ(viaGateway.err, expired);
  EXPECT_TRUE(relayed_.empty()) << "the login was relayed";
  // The stale session is gone.
  EXPECT_TRUE(NamesWith(home_.path() + "/.morvelin/.email_password_sessions", "").empty());

  // Here, without a gateway: the same answer, and nothing is asked.
  auto again = Run({"configure", "--profile", "mail", "--access-type", "password", "--admin-email", kEmail,
                    "--admin-password", kPassword});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  SetSessionExpiry(std::time(nullptr) - 60);
  const int before = Logins();
  auto here = Run({"auth", "--profile", "mail"});
  EXPECT_EQ(here.exitCode, 1);
  EXPECT_EQ(here.out, "");
  EXPECT_EQ(here.err, expired);
  EXPECT_EQ(Logins(), before);
}

// The browser logins of `auth`: the browser (headless chromium) completes
// the login against the fake platform's page, and the token the platform
// gave for the code is printed; the expiration and the credentials come
// only with --debug.
class AuthBrowserRoad : public AuthRoad, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ASSERT_NE(FindOnPath("chromium"), "") << "chromium is not installed: run scripts/install-deps";
    AuthRoad::SetUp();
  }
  void TearDown() override {
    browser_.Stop();
    EXPECT_FALSE(browser_.Left()) << "a chromium process outlived the test";
    if (HasFailure()) std::cerr << "chromium's output:\n" << browser_.Log();
    AuthRoad::TearDown();
  }
  ProcessResult Login(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"auth", "--access-type", GetParam(), "--access-id",
                                  platform_->Access().accessId};
    args.insert(args.end(), more.begin(), more.end());
    ProcessOptions o = Options();
    o.env["PATH"] = browser_.Path();
    // Longer than the login's own 120-second wait.
    o.timeoutSeconds = 150;
    auto r = RunMorvelin(args, o);
    browser_.Stop();
    return r;
  }
  size_t Exchanges() {
    size_t n = 0;
    for (const auto& r : platform_->Auth().Server().Requests()) n += r.path == "/exchange-auth-code";
    return n;
  }
  HeadlessBrowser browser_;
};

TEST_P(AuthBrowserRoad, TheBrowsersTokenIsPrinted) {
  Put("/browser/db", "read with the browser's token");
  auto r = Login();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Exchanges(), 1u);
  EXPECT_NE(r.err.find("Your default web browser has been opened to visit:\n\n" + platform_->AuthUrl()),
            std::string::npos)
      << r.err;
  const std::string token = TokenIn(r.out);
  ASSERT_TRUE(token.starts_with("t-")) << r.out;
  EXPECT_EQ(r.out, "Authentication succeeded.\nToken: " + token + "\n");
  // The token is the platform's: a later command reads with it.
  auto read = Run({"get-secret-value", "--name", "/browser/db", "--token", token});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out, "read with the browser's token\n");

  // --json: the token alone.
  auto j = Login({"--json"});
  ASSERT_EQ(j.exitCode, 0) << j.err;
  auto fields = JsonTexts(j.out);
  EXPECT_EQ(fields.size(), 1u) << j.out;
  EXPECT_TRUE(fields["token"].starts_with("t-")) << j.out;

  // --debug: the expiration and the credentials, which carry the token.
  auto d = Login({"--debug", "--json"});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  auto parsed = json::ParseAny(d.out);
  ASSERT_TRUE(parsed && parsed->As<AnyMap>()) << d.out;
  const AnyMap& top = *parsed->As<AnyMap>();
  const std::string debugToken =
      top.contains("token") && top.at("token").As<std::string>() ? *top.at("token").As<std::string>() : "";
  ASSERT_TRUE(debugToken.starts_with("t-")) << d.out;
  EXPECT_TRUE(top.contains("expiration")) << d.out;
  ASSERT_TRUE(top.contains("creds") && top.at("creds").As<AnyMap>()) << d.out;
  const AnyMap& creds = *top.at("creds").As<AnyMap>();
  ASSERT_TRUE(creds.contains("token")) << d.out;
  EXPECT_EQ(*creds.at("token").As<std::string>(), debugToken);
  EXPECT_EQ(Exchanges(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AuthBrowserRoad, ::testing::Values("oidc", "saml"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace morvelin::e2e
