#include "client/config/startup_tls.h"

#include <gtest/gtest.h>

#include <sstream>

#include "client/config/profile.h"
#include "client/config/test_home.h"

namespace morvelin::config {
namespace {

using testing::TempHome;

class StartupTls : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    SetTlsWarningStream(&warnings);
    SetTlsTrustHooks(
        TlsTrustHooks{[this](const std::string& p) { trusted.push_back(p); }, [this] { ++refreshed; },
                      // The file is usable when it holds a certificate.
                      [this] {
                        return !trusted.empty() &&
                               ReadFile(trusted.back()).value_or("").find("BEGIN CERT") != std::string::npos;
                      }});
  }
  void TearDown() override {
    ApplyTrustedTLSCertificateFile("");
    SetTlsTrustHooks(DefaultTlsTrustHooks());
    SetTlsWarningStream(nullptr);
    TempHome::TearDown();
  }
  std::ostringstream warnings;
  std::vector<std::string> trusted;
  int refreshed = 0;
};

TEST_F(StartupTls, ProfileNameFromTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
  } cases[] = {
      {{"morvelin", "get-secret-value", "--name", "x", "--profile", "prod"}, "prod"},
      {{"morvelin", "--profile=prod"}, "prod"},
      {{"morvelin", "x", "--token=t-1"}, ""},
      {{"morvelin", "x", "--token", "t-abc"}, ""},
      {{"morvelin", "x", "--profile", "curl_t-abc"}, ""},
      {{"morvelin", "x", "--profile"}, "default"},
      {{"morvelin", "x", "-p", "prod"}, "default"},
      {{"morvelin", "x", "--profile", "prod", "--no-creds-cleanup"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(profileNameForStartupTLS(c.args), c.name) << c.args.back();
}

TEST_F(StartupTls, ProfileCertificateIsAppliedAndWarnedOncePerPath) {
  ClientProfile rec;
  rec.TrustedTLSCertificate = home_ + "/missing.pem";
  ASSERT_TRUE(UpdateClientProfileWithSAML(&rec, "", "prod", "p-1"));
  ApplyStartupProfileTLS({"morvelin", "list-items", "--profile", "prod"});
  ASSERT_EQ(trusted, std::vector<std::string>{home_ + "/missing.pem"});
  EXPECT_EQ(refreshed, 1);
  std::string line = "warning: trusted TLS certificate file \"" + home_ +
                     "/missing.pem\" could not be loaded; using system roots\n";
  EXPECT_EQ(warnings.str(), line);
  ApplyTrustedTLSCertificateFile(home_ + "/missing.pem");
  EXPECT_EQ(warnings.str(), line);
  ApplyTrustedTLSCertificateFile("");
  ApplyTrustedTLSCertificateFile(home_ + "/missing.pem");
  EXPECT_EQ(warnings.str(), line + line);

  Write(home_ + "/ca.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
  ApplyTrustedTLSCertificateFile(home_ + "/ca.pem");
  EXPECT_EQ(warnings.str(), line + line);
}

TEST_F(StartupTls, EnvironmentTrustSilencesTheWarning) {
  setenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", "x", 1);
  ApplyTrustedTLSCertificateFile(home_ + "/missing.pem");
  EXPECT_EQ(warnings.str(), "");
}

TEST_F(StartupTls, UnknownProfileIsSkippedQuietly) {
  ApplyStartupProfileTLS({"morvelin", "x", "--profile", "nobody"});
  EXPECT_TRUE(trusted.empty());
  EXPECT_EQ(warnings.str(), "");
}

TEST_F(StartupTls, RelayAddress) {
  Write(Dir() + "settings", "force_gateway_routing = true\ngateway_url = \"https://gw\"\n");
  EXPECT_EQ(effectiveCurlGatewayURL({"morvelin", "x"}), "https://gw/api/v1");
  EXPECT_EQ(effectiveCurlGatewayURL({"morvelin", "x", "--no-creds-cleanup"}), "");
  setenv("MORVELIN_GATEWAY_URL", "https://env-gw", 1);
  EXPECT_EQ(effectiveCurlGatewayURL({"morvelin", "x", "--no-creds-cleanup"}), "https://env-gw");
}

}  // namespace
}  // namespace morvelin::config
