#include "client/config/profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "client/config/paths.h"
#include "client/config/test_home.h"
#include "core/urlx.h"

namespace morvelin::config {
namespace {

using testing::TempHome;
using ProfileFiles = TempHome;

ClientProfile Settings(std::string prefix, std::string gateway) {
  ClientProfile p;
  p.Prefix = std::move(prefix);
  p.GatewayURL = std::move(gateway);
  return p;
}

TEST_F(ProfileFiles, ApiKeyProfileIsWrittenByteForByte) {
  ClientProfile rec = Settings("/team", "http://localhost:8000");
  ASSERT_TRUE(UpdateClientProfileWithApiKey(&rec, "", "ci", "p-1a2b3c", "s3cr3t+key=="));
  std::string path = Dir() + "profiles/ci.toml";
  EXPECT_EQ(Read(path),
            "[\"ci\"]\n"
            "  access_id = 'p-1a2b3c'\n"
            "  access_key = 's3cr3t+key=='\n"
            "  access_type = 'access_key'\n"
            "  cert_issuer_name = ''\n"
            "  cert_username = ''\n"
            "  default_location_prefix = '/team'\n"
            "  gateway_url = 'http://localhost:8000'\n"
            "  public_key_file_path = ''\n"
            "  trusted_tls_certificate = ''\n");
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Mode(Dir() + "profiles"), 0700u);
  EXPECT_EQ(Mode(Dir()), 0700u);
}

TEST(TomlString, QuotesOnlyWhatALiteralStringCannotHold) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/team", "'/team'"},
      {"", "''"},
      {"a\tb", "'a\tb'"},
      {"O'Brien", "\"O'Brien\""},
      {"line1\nline2", "\"line1\\nline2\""},
      {"cr\r\"q\" back\\slash", "\"cr\\r\\\"q\\\" back\\\\slash\""},
      {std::string("bell\x07", 5), "\"bell\\u0007\""},
      {"del\x7f", "\"del\\u007F\""},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(tomlString(c.in), c.out) << c.in;
}

// Every writer's file reads back into the same profile.
TEST_F(ProfileFiles, EveryAccessTypeRoundTrips) {
  std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  std::string keyPem = "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n";
  Write(home_ + "/c.pem", pem);
  Write(home_ + "/k.pem", keyPem);
  Write(home_ + "/krb5.conf", "[libdefaults]\n");
  Write(home_ + "/x.keytab", std::string("\x05\x02\x00", 3));
  ClientProfile rec = Settings("team", "https://gw:8000");
  rec.IsLegacySigningAlg = true;
  rec.AuthViaGateway = true;
  rec.Connect.SSHCommand = "ssh -v";

  ASSERT_TRUE(UpdateClientProfileWithApiKey(&rec, "", "ak", "p-ak", "key"));
  ASSERT_TRUE(UpdateClientProfileWithEmailPassword(&rec, "", "pw", "me@x.io", "acc-1"));
  ASSERT_TRUE(UpdateClientProfileWithAccessType(&rec, "", "aws", "p-aws", "aws_iam"));
  ASSERT_TRUE(UpdateClientProfileWithUIDAccessType(&rec, "", "uid", "p-uid", "universal_identity", "u-tok"));
  ASSERT_TRUE(UpdateClientProfileWithAzureAD(&rec, "", "az", "p-az", "obj", "AzureCloud"));
  ASSERT_TRUE(UpdateClientProfileWithGCP(&rec, "", "gcp", "p-gcp", "aud"));
  ASSERT_TRUE(UpdateClientProfileWithSAML(&rec, "", "saml", "p-saml"));
  ASSERT_TRUE(UpdateClientProfileWithOIDC(&rec, "", "oidc", "", "github"));
  ASSERT_TRUE(UpdateClientProfileWithLdap(&rec, "", "ldap", "p-ldap", "https://ldap-proxy"));
  ASSERT_TRUE(UpdateClientProfileWithK8SAuth(&rec, "", "k8s", "p-k8s", "ignored", "cfg", ""));
  ASSERT_TRUE(UpdateClientProfileWithCert(&rec, "", "cert", "p-cert", home_ + "/c.pem", "", "",
                                          urlx::Base64StdEncode(keyPem)));
  ASSERT_TRUE(UpdateClientProfileWithCert(&rec, "", "browser", "p-br", "", "", "", ""));
  ASSERT_TRUE(UpdateClientProfileWithOCI(&rec, "", "oci", "p-oci", "instance", {"ocid1", " ocid2"}));
  ASSERT_TRUE(UpdateClientProfileWithKerberos(
      &rec, "", "krb", "p-krb", home_ + "/krb5.conf",
      KerberosProfileParams{"", home_ + "/x.keytab", "", "HTTP/gw", "alice", "true"}));
  ASSERT_TRUE(UpdateClientProfileWithStaticCreds(&rec, "", "t-tok", "p-st", "st@x.io", "/c/f", 1700000000));

  auto load = [](const std::string& name) {
    auto p = GetClientProfile(name);
    EXPECT_TRUE(p) << name << ": " << (p ? "" : p.error().Message());
    return p ? *p : ClientProfile{};
  };
  ClientProfile ak = load("ak");
  EXPECT_EQ(ak.AccessType, "access_key");
  EXPECT_EQ(ak.AccessId, "p-ak");
  EXPECT_EQ(ak.AccessKey, "key");
  EXPECT_EQ(ak.Prefix, "team");
  EXPECT_EQ(ak.GatewayURL, "https://gw:8000");
  EXPECT_EQ(ak.GatewayURLs.ConfigureURL, "https://gw:8000");
  EXPECT_EQ(ak.IsLegacySigningAlg, std::optional<bool>(true));
  EXPECT_TRUE(ak.AuthViaGateway);
  EXPECT_EQ(ak.Connect.SSHCommand, "ssh -v");

  ClientProfile pw = load("pw");
  EXPECT_EQ(pw.AccessType, "password");
  EXPECT_EQ(pw.AccessEmail, "me@x.io");
  EXPECT_EQ(pw.AccountId, "acc-1");
  EXPECT_EQ(pw.AccessPass, "");

  EXPECT_EQ(load("aws").AccessType, "aws_iam");
  ClientProfile uid = load("uid");
  EXPECT_EQ(uid.AccessType, "universal_identity");
  EXPECT_EQ(uid.UniversalIdentityParams.UIDInitToken, "u-tok");
  ClientProfile az = load("az");
  EXPECT_EQ(az.AzureADParams.AzureADObjectId, "obj");
  EXPECT_EQ(az.AzureADParams.AzureCloud, "AzureCloud");
  EXPECT_EQ(load("gcp").GCPParams.GCPAudience, "aud");
  EXPECT_EQ(load("saml").AccessType, "saml");
  ClientProfile oidc = load("oidc");
  EXPECT_EQ(oidc.OIDCSPInternalProvider, "github");
  EXPECT_EQ(oidc.AccessId, "");
  EXPECT_EQ(load("ldap").LdapParams.LdapProxyUrl, "https://ldap-proxy");
  ClientProfile k8s = load("k8s");
  EXPECT_EQ(k8s.K8SAuthParams.K8SAuthConfigName, "cfg");
  EXPECT_EQ(k8s.K8SAuthParams.K8SAuthTokenPath, kDefaultK8STokenPath);
  ClientProfile cert = load("cert");
  EXPECT_EQ(cert.CertAuthParams.Cert, pem);
  EXPECT_EQ(cert.CertAuthParams.Key, keyPem);
  ClientProfile browser = load("browser");
  EXPECT_TRUE(browser.CertAuthParams.Mode.IsBrowser());
  EXPECT_EQ(browser.CertAuthParams.Cert, "");
  ClientProfile oci = load("oci");
  EXPECT_EQ(oci.OCIAuthParams.OCIAuthType, "instance");
  EXPECT_EQ(oci.OCIAuthParams.OCIGroupOCIDS, (std::vector<std::string>{"ocid1", " ocid2"}));
  ClientProfile krb = load("krb");
  EXPECT_EQ(krb.KerberosAuthParams.Krb5ConfData, "[libdefaults]\n");
  EXPECT_EQ(krb.KerberosAuthParams.KeytabData, urlx::Base64StdEncode(std::string("\x05\x02\x00", 3)));
  EXPECT_EQ(krb.KerberosAuthParams.GatewaySPN, "HTTP/gw");
  EXPECT_EQ(krb.KerberosAuthParams.KrbUsername, "alice");
  EXPECT_TRUE(krb.KerberosAuthParams.DisablePAFXFAST);
  EXPECT_TRUE(PathExists(Dir() + "profiles/t-tok.toml"));
  EXPECT_NE(Read(Dir() + "profiles/t-tok.toml").find("  expiry = '1700000000'\n"), std::string::npos);
}

TEST_F(ProfileFiles, ReadingErrorsAreValuesWithTheirMessages) {
  std::string dir = Dir() + "profiles/";
  struct Case {
    std::string name, file, error;
  } cases[] = {
      {"nf", "[\"nf\"]\n  access_type = 'saml'\n", "nf: profile not found"},
      {"partial", "[\"partial\"]\n  access_id = 'p-1'\n",
       "Partial config profile found in morvelin_profiles, missing: access_key"},
      {"api", "[\"api\"]\n  access_id = 'p-1'\n  access_type = 'api_key'\n  access_key = ' '\n",
       "Partial config profile found in morvelin_profiles, missing: access_key"},
      {"badtype", "[\"badtype\"]\n  access_id = 'p-1'\n  access_type = 'Saml'\n",
       "invalid profile params. Error: invalid access type Saml"},
      {"sp", "[\"sp\"]\n  sp_oidc = 'gitlab'\n  access_type = 'oidc'\n", "invalid value gitlab"},
      {"nopem", "[\"nopem\"]\n  access_id = 'p'\n  access_type = 'cert'\n  cert_data = 'aGVsbG8='\n",
       "certificate data is not a valid pem"},
      {"legacy", "[\"legacy\"]\n  access_id = 'p'\n  access_type = 'saml'\n  legacy_signing_alg = 'maybe'\n",
       "strconv.ParseBool: parsing \"maybe\": invalid syntax"},
  };
  for (const auto& c : cases) {
    Write(dir + c.name + ".toml", c.file);
    auto p = GetClientProfile(c.name);
    ASSERT_FALSE(p) << c.name;
    EXPECT_EQ(p.error().Message(), c.error) << c.name;
  }
  EXPECT_TRUE(Is(GetClientProfile("nf").error(), ErrProfileNotFound()));
}

TEST_F(ProfileFiles, CorruptOrMissingFileGivesTheReaderError) {
  Write(Dir() + "profiles/bad.toml", "[\"bad\"\n  access_id = = 'x'\n\x01\xff");
  auto bad = GetClientProfile("bad");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("Error reading config profile. Error: toml: line "))
      << bad.error().Message();
  auto missing = GetClientProfile("nobody");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "Error reading config profile. Error: open " + Dir() +
                                           "profiles/nobody.toml: no such file or directory");
}

TEST_F(ProfileFiles, HandWrittenFilesReadLikeWrittenOnes) {
  Write(Dir() + "profiles/hand.toml",
        "[hand]\nACCESS_ID = \"p-9\"\nAccess_Type = 'okta_saml'\nlegacy_signing_alg = true\n"
        "auth_via_gateway = 1\n[other]\naccess_id = 'x'\n");
  auto p = GetClientProfile("hand");
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->AccessId, "p-9");
  EXPECT_EQ(p->AccessType, "saml");
  EXPECT_EQ(p->IsLegacySigningAlg, std::optional<bool>(true));
  EXPECT_TRUE(p->AuthViaGateway);
}

TEST_F(ProfileFiles, AdminPasswordIsKeptAsStoredUnlessMarkedEncoded) {
  Write(Dir() + "profiles/plain.toml",
        "[\"plain\"]\n  admin_email = 'a@b'\n  access_type = 'password'\n  admin_password = 'abcd1234'\n");
  Write(Dir() + "profiles/enc.toml",
        "[\"enc\"]\n  admin_email = 'a@b'\n  access_type = 'password'\n  admin_password = 'cGFzcw=='\n"
        "  admin_password_encoding = 'base64'\n");
  EXPECT_EQ(GetClientProfile("plain")->AccessPass, "abcd1234");
  EXPECT_EQ(GetClientProfile("enc")->AccessPass, "pass");
}

TEST_F(ProfileFiles, DefaultNameFallsBackToTheOnlyProfile) {
  ASSERT_TRUE(UpdateClientProfileWithSAML(nullptr, "", "solo", "p-solo"));
  auto p = GetClientProfile("");
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->ProfileName, "solo");
  ASSERT_TRUE(UpdateClientProfileWithSAML(nullptr, "", "second", "p-2"));
  auto none = GetClientProfile("");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Message().starts_with("Error reading config profile. Error: open "));
}

// The profiles folder a process has listed is listed again once another
// program adds or removes a profile: the only profile, then one of two, is
// the default profile's stand-in only while it is alone.
TEST_F(ProfileFiles, AProfileAnotherProgramAddsOrRemovesIsSeen) {
  ASSERT_TRUE(UpdateClientProfileWithSAML(nullptr, "", "solo", "p-solo"));
  // Past the second within which a listing is not kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto first = GetClientProfile("");
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->ProfileName, "solo");
  const std::string second = GetProfileFilesPath() + "second.toml";
  Write(second, "[second]\n  access_id = 'p-2'\n  access_type = 'saml'\n");
  EXPECT_FALSE(GetClientProfile(""));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_FALSE(GetClientProfile(""));
  ASSERT_EQ(::unlink(second.c_str()), 0);
  auto alone = GetClientProfile("");
  ASSERT_TRUE(alone) << alone.error().Message();
  EXPECT_EQ(alone->ProfileName, "solo");
}

TEST_F(ProfileFiles, RelayModeAcceptsOnlyTokens) {
  EXPECT_EQ(GetClientProfile("ci", "", true).error().Message(), "invalid token");
  EXPECT_EQ(GetClientProfile("", "", true).error().Message(), "invalid token");
  EXPECT_TRUE(IsValidCurlProfileToken("curl_t-abc"));
  EXPECT_TRUE(IsValidCurlProfileToken("u-abc"));
  EXPECT_FALSE(IsValidCurlProfileToken("ci"));
}

TEST_F(ProfileFiles, TokenWithSavedCredentialsBecomesAStaticCredsProfile) {
  Write(Dir() + ".tmp_creds/t-abc", "{}");
  auto p = GetClientProfile("t-abc");
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->AccessType, "static_creds");
  EXPECT_EQ(p->AccessId, "t-abc");
  EXPECT_EQ(p->StaticCredsParams.StaticCredsFilePath, Dir() + ".tmp_creds/t-abc");
}

TEST_F(ProfileFiles, UnsafeNamesAreRefused) {
  for (std::string name :
       std::vector<std::string>{"../evil", "a/b", "q\"uote", "it's", "nl\n", "back\\slash", ".."}) {
    auto w = UpdateClientProfileWithSAML(nullptr, "", name, "p-1");
    ASSERT_FALSE(w) << name;
    EXPECT_TRUE(w.error().Message().starts_with("invalid profile name ")) << w.error().Message();
    EXPECT_FALSE(GetClientProfile(name));
    EXPECT_FALSE(RemoveClientProfile(name));
  }
  EXPECT_FALSE(PathExists(Dir() + "evil.toml"));
}

TEST_F(ProfileFiles, WriterChecks) {
  EXPECT_EQ(UpdateClientProfileWithApiKey(nullptr, "", "x", "", "k").error().Message(),
            "invalid profile params");
  EXPECT_FALSE(PathExists(Dir() + "profiles/x.toml"));
  EXPECT_EQ(UpdateClientProfileWithSAML(nullptr, "", "", "p").error().Message(), "empty profile");
  ClientProfile bad;
  bad.ProfileName = "k";
  bad.AccessType = AccessType("kerberos");
  EXPECT_EQ(UpdateClientProfile(bad).error().Message(), "invalid AccessType");
  ClientProfile noId;
  noId.ProfileName = "n";
  noId.AccessType = kSAML;
  EXPECT_EQ(UpdateClientProfile(noId).error().Message(),
            "Configuration failed. profile: n  Error: invalid profile params");
}

TEST_F(ProfileFiles, RemoveDeletesProfileAndSession) {
  ASSERT_TRUE(UpdateClientProfileWithEmailPassword(nullptr, "", "me", "me@x.io", ""));
  Write(GetEmailPasswordSessionPath("me"), "{}");
  ASSERT_TRUE(UpdateConfigFile("", "me", std::nullopt));
  EXPECT_FALSE(PathExists(Dir() + "profiles/me.toml"));
  EXPECT_FALSE(PathExists(GetEmailPasswordSessionPath("me")));
  auto again = RemoveClientProfile("me");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "remove " + Dir() + "profiles/me.toml: no such file or directory");
}

TEST_F(ProfileFiles, UidProfileTakesTheAccessIdFromTheToken) {
  std::string v1 = std::string("\x01\x00", 2) + "xyz.abc.def";
  auto p = GetClientUidProfile("u-" + urlx::Base64StdEncode(v1));
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->AccessId, "p-def");
  EXPECT_EQ(p->AccessType, "universal_identity");
  EXPECT_EQ(GetClientUidProfile("").error().Message(), "Empty UID token");
  EXPECT_EQ(GetClientUidProfile("x-1").error().Message(), "invalid UID token");
}

// A process killed while it rewrites a profile leaves the previous file whole.
TEST_F(ProfileFiles, KillDuringWriteLeavesAWholeFile) {
  ProfileKeys small{{"access_id", "p-small"}};
  ProfileKeys big{{"access_id", "p-big"}, {"access_key", std::string(4 << 20, 'k')}};
  ASSERT_TRUE(UpdateConfigFile("", "crash", small));
  std::string path = Dir() + "profiles/crash.toml";
  std::string smallText = Read(path);
  std::string bigText = ProfileFileText("crash", big);
  for (int round = 0; round < 5; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) {
        (void)writeToConfigFile(path, "crash", big);
        (void)writeToConfigFile(path, "crash", small);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 15 * round));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string now = Read(path);
    EXPECT_TRUE(now == smallText || now == bigText) << "partial file of " << now.size() << " bytes";
  }
}

}  // namespace
}  // namespace morvelin::config
