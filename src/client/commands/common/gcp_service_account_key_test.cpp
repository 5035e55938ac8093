// The two extractions of the GCP service-account key flags: the base64 text
// the platform keeps, and the key text itself that a rotator sends.
#include "client/commands/common/gcp_service_account_key.h"

#include <gtest/gtest.h>

#include "core/urlx.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::commands {
namespace {

class GcpKeyExtraction : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& content) { return dir_.Write(name, content); }
  pki_testing::TempDir dir_;
  const std::string json_ = R"({"type":"service_account","private_key_id":"k1"})";
};

TEST_F(GcpKeyExtraction, RotatorDecodesTheFlagOrTakesTheFileText) {
  GcpServiceAccountKey k;
  k.ServiceAccountKey = urlx::Base64StdEncode(json_);
  ASSERT_TRUE(k.ExtractRotatorGcpServiceAccountKey(false));
  EXPECT_EQ(k.serviceAccountKeyDecoded, json_);

  GcpServiceAccountKey bad;
  bad.ServiceAccountKey = "not base64!";
  auto r = bad.ExtractRotatorGcpServiceAccountKey(false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("failed to decode service account key, ")) << r.error().Message();

  GcpServiceAccountKey file;
  file.ServiceAccountKeyFilePath = File("key.json", json_);
  ASSERT_TRUE(file.ExtractRotatorGcpServiceAccountKey(false));
  EXPECT_EQ(file.serviceAccountKeyDecoded, json_);

  const std::string b64 = urlx::Base64StdEncode(json_);
  GcpServiceAccountKey wrapped;
  wrapped.ServiceAccountKeyFilePath = File("key.b64", b64.substr(0, 20) + "\r\n" + b64.substr(20) + "\n");
  ASSERT_TRUE(wrapped.ExtractRotatorGcpServiceAccountKey(false));
  EXPECT_EQ(wrapped.serviceAccountKeyDecoded, json_);

  GcpServiceAccountKey relay;
  relay.ServiceAccountKeyFilePath = File("relay.json", json_);
  EXPECT_EQ(relay.ExtractRotatorGcpServiceAccountKey(true).error().Message(), "Missing service account key");
  GcpServiceAccountKey none;
  EXPECT_EQ(none.ExtractRotatorGcpServiceAccountKey(false).error().Message(), "Missing service account key");
}

TEST_F(GcpKeyExtraction, NonRotatorKeepsBase64) {
  GcpServiceAccountKey file;
  file.ServiceAccountKeyFilePath = File("key.json", json_);
  ASSERT_TRUE(file.ExtractNonRotatorGcpServiceAccountKey(false));
  EXPECT_EQ(file.ServiceAccountKey, urlx::Base64StdEncode(json_));
  GcpServiceAccountKey given;
  given.ServiceAccountKey = "unchecked";
  given.ServiceAccountKeyFilePath = "/nosuch";
  ASSERT_TRUE(given.ExtractNonRotatorGcpServiceAccountKey(false));
  EXPECT_EQ(given.ServiceAccountKey, "unchecked");
}

}  // namespace
}  // namespace morvelin::commands
