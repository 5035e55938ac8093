#include "client/commands/common/configure_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/prompt.h"
#include "client/registry.h"
#include "client/runner.h"
#include "client/test_support.h"
#include "client/config/credentials.h"
#include "client/config/paths.h"
#include "client/config/settings.h"
#include "client/config/tomlread.h"
#include "core/testing/scratch_dir.h"

namespace morvelin::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDocsLine = "\nFor more details: https://docs.morvelin.io/cli/email-authentication";

// Every test gets a fresh per-user folder, so profiles and settings written
// by one never reach another.
class ConfigureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setHooks(false);
    RegisterConfigure(reg);
    if (const char* h = std::getenv("HOME")) oldHome_ = h;
    home_ = test_env::NewScratchFolder("mv-configure-test");
    ASSERT_NE(home_, "");
    ::setenv("HOME", home_.c_str(), 1);
    config::DisableCache();
  }
  void TearDown() override {
    cli::SetLineReader(nullptr);
    sdk::SetNewClient(nullptr);
    ::setenv("HOME", oldHome_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(home_, ec);
    client::ResetRunnerHooks();
  }

  // Relay context or not; no gateway relay address in effect.
  static void setHooks(bool relay) {
    client::RunnerHooks h;
    h.gatewayURL = [] { return std::string(); };
    h.isCurlContext = [relay] { return relay; };
    h.applyTrustedTLSCertificateFile = [](const std::string&) {};
    client::SetRunnerHooks(h);
  }

  client::testing::RunOutcome Run(const std::vector<std::string>& args) { return client::testing::RunLine(reg, args); }

  client::Registry reg;

  fs::path profilePath(const std::string& name) { return fs::path(home_) / ".morvelin/profiles" / (name + ".toml"); }

  // The keys of a profile file as they were written.
  config::TomlKeys keysOf(const std::string& name) {
    std::ifstream in(profilePath(name));
    std::stringstream text;
    text << in.rdbuf();
    auto doc = config::ParseToml(text.str(), name);
    EXPECT_TRUE(doc.has_value()) << profilePath(name);
    if (!doc) return {};
    return doc->tables[name];
  }

  // Answers prompts from `answers`; the questions asked land in `asked`.
  void answer(const std::string& answers) {
    in_.str(answers);
    in_.clear();
    cli::SetLineReader(cli::NewStreamLineReader(in_, asked));
  }

  std::string home_, oldHome_;
  std::istringstream in_;
  std::ostringstream asked;
};

TEST_F(ConfigureTest, AccessKeyProfileIsWrittenOwnerOnlyAndWarnsAboutTheKeyOnTheCommandLine) {
  auto r = Run({"configure", "--access-id", "p-abc", "--access-key", "k3y"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out,
            "[Warning] Using an api-key on the command line interface can be insecure\n"
            "Profile default successfully configured\n");

  struct stat st {};
  ASSERT_EQ(::stat(profilePath("default").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(profilePath("default").parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto k = keysOf("default");
  EXPECT_EQ(k["access_id"], "p-abc");
  EXPECT_EQ(k["access_type"], "access_key");
  EXPECT_EQ(k["access_key"], "k3y");
  EXPECT_EQ(k["legacy_signing_alg"], "false");
  EXPECT_EQ(k["gateway_url"], "");
  EXPECT_EQ(k.count("auth_via_gateway"), 0u);
  // --gateway-url alone (not even given here) never touches the settings.
  EXPECT_FALSE(fs::exists(fs::path(home_) / ".morvelin/settings"));
}

TEST_F(ConfigureTest, JsonOutputCarriesProfileAndToken) {
  auto r = Run({"configure", "--profile", "ci", "--access-id", "p-1", "--access-key", "k", "--json"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "{\n  \"profile\": \"ci\",\n  \"token\": \"ci\"\n}\n");
}

TEST_F(ConfigureTest, MissingValuesArePromptedForAndNoWarningIsShown) {
  answer("p-typed\nkey-typed\n");
  auto r = Run({"configure", "--profile", "asked"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Profile asked successfully configured\n");
  EXPECT_NE(asked.str().find("Access Id:"), std::string::npos) << asked.str();
  EXPECT_NE(asked.str().find("Access Key:"), std::string::npos) << asked.str();
  auto k = keysOf("asked");
  EXPECT_EQ(k["access_id"], "p-typed");
  EXPECT_EQ(k["access_key"], "key-typed");
}

TEST_F(ConfigureTest, EachAccessTypeWritesItsOwnKeys) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> want;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {{"--access-type", "api_key", "--access-id", "p-1", "--access-key", "k"},
       {{"access_type", "access_key"}, {"access_key", "k"}}},
      {{"--access-type", "ldap", "--access-id", "p-1", "--access-key", "k"},
       {{"access_type", "access_key"}, {"access_id", "p-1"}, {"access_key", "k"}}},
      {{"--access-type", "okta_saml", "--access-id", "p-1"}, {{"access_type", "saml"}, {"access_id", "p-1"}}},
      {{"--access-type", "aws_iam", "--access-id", "p-1"}, {{"access_type", "aws_iam"}}, {"access_key"}},
      {{"--access-type", "azure_ad", "--access-id", "p-1", "--azure-ad-object-id", "obj",
        "--azure-cloud", "  AzureUSGovernment "},
       {{"access_type", "azure_ad"}, {"azure_ad_object_id", "obj"}, {"azure_cloud", "AzureUSGovernment"}}},
      {{"--access-type", "azure_ad", "--access-id", "p-1", "--azure_ad_object_id", "old"},
       {{"azure_ad_object_id", "old"}, {"azure_cloud", "AzureCloud"}}},
      {{"--access-type", "gcp", "--access-id", "p-1"}, {{"access_type", "gcp"}, {"gcp_audience", "morvelin.io"}}},
      {{"--access-type", "k8s", "--access-id", "p-1", "--gateway-url", "https://gw:8000", "--k8s-auth-config-name",
        "conf"},
       {{"access_type", "k8s"},
        {"k8s_auth_config_name", "conf"},
        {"k8s_token_path", "/var/run/secrets/kubernetes.io/serviceaccount/token"},
        {"gateway_url", "https://gw:8000"}}},
      {{"--access-type", "cert", "--access-id", "p-1", "--cert-file-name", "/c.pem", "--key-data", "S0VZ"},
       {{"access_type", "cert"}, {"cert_file_name", "/c.pem"}, {"key_file_name", ""}, {"key_data", "S0VZ"}},
       {"cert_data", "cert_mode"}},
      {{"--access-type", "cert", "--access-id", "p-1"}, {{"cert_mode", "Browser"}, {"cert_data", ""}}},
      {{"--access-type", "oci", "--access-id", "p-1", "--oci-group-ocid", "g1", "--oci-group-ocid", "g2"},
       {{"access_type", "oci"}, {"oci_auth_type", "apikey"}, {"oci_group_ocids", "g1,g2"}}},
      {{"--access-type", "kerberos", "--access-id", "p-1", "--keytab-file-path", "/k.tab", "--krb5conf-file-path",
        "/krb5.conf", "--gateway-url", "https://gw", "--gateway-spn", "HTTP/gw"},
       {{"access_type", "kerberos"},
        {"keytab_file_name", "/k.tab"},
        {"krb5conf_file_name", "/krb5.conf"},
        {"gateway_spn", "HTTP/gw"},
        {"disable_pafx_fast", "true"}},
       {"keytab_data", "krb5conf_data"}},
      {{"--oidc-sp", "github"}, {{"access_type", "oidc"}, {"sp_oidc", "github"}}, {"access_id"}},
      {{"--access-id", "p-1", "--access-key", "k", "--default-location-prefix", "/team", "--legacy-signing-alg-name",
        "--auth-via-gateway", "--cert-issuer-name", "iss", "--cert-username", "ubuntu", "--tvx-ctrl-port", "9900",
        "--session-caching", "yes"},
       {{"default_location_prefix", "/team"},
        {"legacy_signing_alg", "true"},
        {"auth_via_gateway", "true"},
        {"cert_issuer_name", "iss"},
        {"cert_username", "ubuntu"},
        {"tvx_ctrl_port", "9900"},
        {"session_caching", "yes"}},
       {"tvx_ctrl_proto", "display_stages"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"configure", "--profile", "p"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    ASSERT_FALSE(r.err) << c.args[1] << ": " << r.err->Message();
    auto k = keysOf("p");
    for (const auto& [key, value] : c.want) EXPECT_EQ(k[key], value) << c.args[1] << " " << key;
    for (const auto& key : c.absent) EXPECT_EQ(k.count(key), 0u) << c.args[1] << " " << key;
  }
}

TEST_F(ConfigureTest, BadInputFailsWithItsMessageAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--access-id", "p-1", "--admin-email", "a@b.c", "--admin-password", "pw"},
       std::string("auth using either admin-email or access-id.") + kDocsLine},
      {{"--access-id", "p-1", "--access-key", "k", "--admin-password", "pw"},
       std::string("auth using either admin-password or access-key.") + kDocsLine},
      {{"--admin-email", "a@b.c", "--access-key", "k", "--admin-password", "pw"},
       std::string("auth using either admin-password or access-key.") + kDocsLine},
      {{"--admin-password", "pw", "--oidc-sp", "google"}, std::string("admin-auth is required.") + kDocsLine},
      {{"--oidc-sp", "Google"}, "invalid value for oidc-sp: Google"},
      {{"--access-id", "p-1", "--access-type", "magic"}, "invalid access type magic"},
      {{"--access-id", "p-1", "--tvx-ctrl-proto", "ftp"}, "invalid value \"ftp\" for --tvx-ctrl-proto, expected http or https"},
      {{"--access-id", "p-1", "--tvx-ctrl-port", "0"}, "invalid value \"0\" for --tvx-ctrl-port, expected a port between 1 and 65535"},
      {{"--access-id", "p-1", "--tvx-ctrl-port", "08080"},
       "invalid value \"08080\" for --tvx-ctrl-port, expected a port between 1 and 65535"},
      {{"--access-id", "p-1", "--tvx-ssh-port", "65536"},
       "invalid value \"65536\" for --tvx-ssh-port, expected a port between 1 and 65535"},
      {{"--access-id", "p-1", "--display-stages", "maybe"}, "invalid value \"maybe\" for --display-stages, expected true or false"},
      {{"--access-id", "p-1", "--session-caching", "maybe"},
       "invalid value \"maybe\" for --session-caching, expected true or false"},
      {{"--access-id", "p-1", "--access-type", "azure_ad", "--azure-cloud", "azurecloud"},
       "invalid value for --azure-cloud: azurecloud. Supported values: AzureCloud, AzureUSGovernment, AzureChinaCloud"},
      {{"--access-id", "p-1", "--access-type", "kerberos", "--krb5conf-file-path", "/k"}, "must provide --keytab-file-path"},
      {{"--access-id", "p-1", "--access-type", "kerberos", "--keytab-file-path", "/k"}, "must provide --krb5conf-file-path"},
      {{"--access-id", "p-1", "--access-type", "oci", "--oci-auth-type", "key"}, "key is not a valid OCI auth type"},
      {{"--access-id", "p-1", "--access-key", "k", "--trusted-tls-certificate", "/no/such/cert.pem"},
       "trusted TLS certificate file \"/no/such/cert.pem\": No such file or directory"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"configure", "--profile", "bad"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    ASSERT_TRUE(r.err) << c.message;
    EXPECT_EQ(r.err->Message(), c.message);
    EXPECT_FALSE(fs::exists(profilePath("bad"))) << c.message;
  }
}

TEST_F(ConfigureTest, TrustedCertificatePathIsKeptReplacedOrRemoved) {
  fs::path cert = fs::path(home_) / "ca.pem";
  std::ofstream(cert) << "-----BEGIN CERTIFICATE-----\n";
  auto r = Run({"configure", "--access-id", "p-1", "--access-key", "k", "--trusted-tls-certificate", cert.string()});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(keysOf("default")["trusted_tls_certificate"], cert.string());

  r = Run({"configure", "--access-id", "p-2", "--access-key", "k"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(keysOf("default")["trusted_tls_certificate"], cert.string());
  EXPECT_EQ(keysOf("default")["access_id"], "p-2");

  r = Run({"configure", "--access-id", "p-2", "--access-key", "k", "--trusted-tls-certificate", home_});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "trusted TLS certificate \"" + home_ + "\" is not a regular file");

  r = Run({"configure", "--access-id", "p-2", "--access-key", "k", "--trusted-tls-certificate="});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(keysOf("default")["trusted_tls_certificate"], "");
}

TEST_F(ConfigureTest, GatewayRoutingGoesToTheSettingsOnlyWhenAskedFor) {
  const fs::path settings = fs::path(home_) / ".morvelin/settings";
  auto r = Run({"configure", "--access-id", "p-1", "--access-key", "k", "--gateway-url", "https://gw:8000"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_FALSE(fs::exists(settings));

  // Routing without any gateway address fails after the profile is written.
  r = Run({"configure", "--profile", "routed", "--access-id", "p-1", "--access-key", "k", "--force-gateway-routing"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "--force-gateway-routing requires --gateway-url");
  EXPECT_TRUE(fs::exists(profilePath("routed")));

  r = Run({"configure", "--access-id", "p-1", "--access-key", "k", "--force-gateway-routing", "--gateway-url",
           "not a url"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "invalid gateway url: not a url");

  r = Run({"configure", "--access-id", "p-1", "--access-key", "k", "--force-gateway-routing", "--gateway-url",
           "https://gw:8000"});
  ASSERT_FALSE(r.err) << r.err->Message();
  auto [force, url] = config::GetGatewayRoutingFromSettings();
  EXPECT_TRUE(force);
  EXPECT_EQ(url, "https://gw:8000");

  // Routing turned off explicitly keeps the stored address.
  r = Run({"configure", "--access-id", "p-1", "--access-key", "k", "--force-gateway-routing=false"});
  ASSERT_FALSE(r.err) << r.err->Message();
  std::tie(force, url) = config::GetGatewayRoutingFromSettings();
  EXPECT_FALSE(force);
  EXPECT_EQ(url, "https://gw:8000");

  // With an address already stored, routing alone is enough.
  r = Run({"configure", "--access-id", "p-1", "--access-key", "k", "--force-gateway-routing"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_TRUE(config::GetGatewayRoutingFromSettings().first);
}

TEST_F(ConfigureTest, EmailProfileLogsInOnceAndKeepsTheSessionNotThePassword) {
  auto session = std::make_shared<client::testing::FakeClient>();
  session->creds.creds.Token = "t-session";
  session->creds.creds.Expiry = 4102444800;
  sdk::SetNewClient([session](std::shared_ptr<sdk::Config>) -> Result<std::shared_ptr<sdk::AdminClient>> {
    return std::shared_ptr<sdk::AdminClient>(session);
  });
  auto r = Run({"configure", "--profile", "me", "--access-type", "saml", "--admin-email", "a@b.c",
                "--admin-password", "pw-secret-Hb5Kz2Ws9L", "--account-id", "acc-1"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Profile me successfully configured\n");
  auto k = keysOf("me");
  EXPECT_EQ(k["access_type"], "password");
  EXPECT_EQ(k["admin_email"], "a@b.c");
  EXPECT_EQ(k["account_id"], "acc-1");
  std::ifstream in(profilePath("me"));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find("pw-secret-Hb5Kz2Ws9L"), std::string::npos);

  auto saved = config::LoadStaticCredsFromFile(config::GetEmailPasswordSessionPath("me"));
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(saved->Token, "t-session");

  // A login that still wants a second factor ends the command before any write.
  session->creds.creds.RequiredMFA = types::MFAType("email");
  r = Run({"configure", "--profile", "mfa", "--admin-email", "a@b.c", "--admin-password", "pw"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "configuration failed: failed to log in with profile \"mfa\"");
  EXPECT_FALSE(fs::exists(profilePath("mfa")));
}

TEST_F(ConfigureTest, RelayedRunReturnsTheProfileWithoutWritingIt) {
  setHooks(true);
  auto r = Run({"configure", "--profile", "relayed", "--access-id", "p-1", "--access-key", "k", "--json"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "{\n  \"profile\": \"relayed\",\n  \"token\": \"relayed\"\n}\n");
  EXPECT_FALSE(fs::exists(profilePath("relayed")));

  r = Run({"configure", "--access-type", "cert", "--access-id", "p-1", "--key-data", "S0VZ"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "must provide --cert-data");
}

}  // namespace
}  // namespace morvelin::commands
