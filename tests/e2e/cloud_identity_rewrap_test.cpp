// get-cloud-identity and rewrap-customer-fragment through the real binary:
// both run on the caller's machine only, never through a relay gateway. The
// GCP proof comes from the fake metadata server on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>

#include "core/urlx.h"
#include "fake/cloud/cloud_metadata.h"
#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

class LocalOnlyE2E : public GatewayConfig {
 protected:
  ProcessOptions Relayed() {
    auto o = Options();
    std::erase(o.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
    o.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
    return o;
  }
};

TEST_F(LocalOnlyE2E, CloudIdentityIsNeverRelayed) {
  auto md = fake::FakeCloudMetadata::Start();
  ASSERT_NE(md, nullptr);
  const std::string jwt = "eyJhbGciOiJSUzI1NiJ9." + urlx::Base64RawURLEncode(R"({"exp":4102444800})") + ".c2ln";
  md->GcpIdentity(jwt);
  auto o = Relayed();
  o.env["GCE_METADATA_HOST"] = md->Server().HostPort();
  o.env["CLOUDSDK_CONFIG"] = "/nonexistent";
  o.unsetEnv.push_back("GOOGLE_APPLICATION_CREDENTIALS");
  auto r = RunMorvelin({"get-cloud-identity", "--cloud-provider", "gcp", "--gcp-audience", "aud-1"}, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, urlx::Base64StdEncode(jwt) + "\n");
  EXPECT_EQ(md->Server().Requests().back().query["audience"], std::vector<std::string>{"aud-1"});

  auto bad = RunMorvelin({"get-cloud-identity", "--cloud-provider", "azure"}, o);
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("invalid provider ''"), std::string::npos) << bad.err;
  EXPECT_TRUE(gw_->Requests().empty()) << "nothing went to the gateway";
}

TEST_F(LocalOnlyE2E, RewrapWithoutAnHsm) {
  const std::string file = home_.path() + "/customer_fragments.json";
  const std::string text =
      R"({"customer_fragments":[{"id":"cf-1","value":"AAAA","fragment_type":"hsm_wrap_encrypt","key_label":"a"}]})";
  std::ofstream(file) << text;
  const std::vector<std::string> args{"rewrap-customer-fragment", "--input-file", file, "--new-kek-ref", "b",
                                      "--cf-id", "cf-1"};
  auto o = Relayed();
  o.unsetEnv.push_back("PKCS11_LIB_PATH");
  auto none = RunMorvelin(args, o);
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("failed to re-wrap customer fragment: cannot re-wrap customer fragment: HSM not "
                          "initialized"),
            std::string::npos)
      << none.err;

  o.env["PKCS11_LIB_PATH"] = "/usr/lib/softhsm/libsofthsm2.so";
  auto unsupported = RunMorvelin(args, o);
  EXPECT_EQ(unsupported.exitCode, 1);
  EXPECT_NE(unsupported.err.find("failed to initialize hsm for re-wrap customer fragment: HSM not supported on "
                                 "windows/FIPS"),
            std::string::npos)
      << unsupported.err;

  auto mode = RunMorvelin({"rewrap-customer-fragment", "--input-file", file, "--new-kek-ref", "b", "--cf-id",
                           "cf-1", "--hsm-wrap-mode", "hmac"},
                          o);
  EXPECT_EQ(mode.exitCode, 1);
  EXPECT_NE(mode.err.find(R"(unsupported hsm wrap mode "hmac", only "encrypt" is supported for re-wrap)"),
            std::string::npos)
      << mode.err;
  std::ifstream in(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text);
  EXPECT_TRUE(gw_->Requests().empty()) << "nothing went to the gateway";
}

}  // namespace
}  // namespace morvelin::e2e
