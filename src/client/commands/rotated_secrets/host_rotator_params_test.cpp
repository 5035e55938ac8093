// The key material of the SSH and GCP rotator flags on each side of a relay:
// outside relay context a key file is read and its text put where the
// relayed command carries it; in relay context (a gateway running the
// command for a caller) no file is read.
#include "client/commands/rotated_secrets/host_rotator_params.h"

#include <gtest/gtest.h>

#include "core/urlx.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::commands {
namespace {

constexpr const char* kPem = "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n";

TEST(SshRotatorKey, AFileIsReadOnlyOutsideRelayContext) {
  pki_testing::TempDir dir;
  const std::string file = dir.Write("id", kPem);

  SshRotatorParams caller;
  caller.KeyFilePath = file;
  ASSERT_TRUE(caller.prepareKeyParams(kKeyRotator, false));
  EXPECT_EQ(caller.keyDataPem, kPem);
  EXPECT_EQ(caller.KeyDataBase64, urlx::Base64StdEncode(kPem));

  // The gateway's run reads no file: the key comes only from the relayed text.
  SshRotatorParams gateway;
  gateway.KeyFilePath = file;
  ASSERT_TRUE(gateway.prepareKeyParams(kKeyRotator, true));
  EXPECT_EQ(gateway.keyDataPem, "");
  EXPECT_EQ(gateway.KeyDataBase64, "");
  gateway.KeyDataBase64 = caller.KeyDataBase64;
  ASSERT_TRUE(gateway.prepareKeyParams(kKeyRotator, true));
  EXPECT_EQ(gateway.keyDataPem, kPem);

  // Another rotator type takes no key material.
  SshRotatorParams password;
  password.KeyFilePath = file;
  ASSERT_TRUE(password.prepareKeyParams(kUserPassRotator, false));
  EXPECT_EQ(password.keyDataPem, "");
  EXPECT_EQ(password.KeyDataBase64, "");
}

TEST(GcpRotatorKey, AFileIsReadOnlyOutsideRelayContext) {
  pki_testing::TempDir dir;
  const std::string key = R"({"type":"service_account"})";
  const std::string file = dir.Write("key.json", key);

  GcpServiceAccountParams caller;
  caller.Key.ServiceAccountKeyFilePath = file;
  caller.ServiceAccountEmail = "sa@p";
  caller.extractKey(false);
  EXPECT_FALSE(caller.keyError.has_value());
  EXPECT_EQ(caller.Key.serviceAccountKeyDecoded, key);
  EXPECT_EQ(caller.Key.ServiceAccountKey, urlx::Base64StdEncode(key));

  GcpServiceAccountParams gateway;
  gateway.Key.ServiceAccountKeyFilePath = file;
  gateway.ServiceAccountEmail = "sa@p";
  gateway.extractKey(true);
  ASSERT_TRUE(gateway.keyError.has_value());
  EXPECT_EQ(gateway.keyError->Message(), "Missing service account key");
  // The target's credentials with an email go on without a key; the
  // rotator's own credentials do not.
  EXPECT_TRUE(gateway.applyKeyRule(kUseTargetCreds));
  EXPECT_FALSE(gateway.applyKeyRule(kUseSelfCreds));
  EXPECT_FALSE(gateway.applyKeyRule(kUseUserCreds));
  gateway.ServiceAccountEmail.clear();
  EXPECT_FALSE(gateway.applyKeyRule(kUseTargetCreds));
}

}  // namespace
}  // namespace morvelin::commands
