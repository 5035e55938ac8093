// Rotated-secret values against the fake platform: a "target-rotator"
// secret's value is built from the details of the target it rotates on,
// which the platform hands out encrypted; SSH key provisioning names both.
#include <gtest/gtest.h>

#include "core/json.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::sdk::internal {
namespace {

constexpr const char* kSeed = R"([
  {"kind": "target", "name": "/targets/box", "target_details": {
     "aws_target_details": {"aws_access_key_id": "AK", "aws_secret_access_key": "SK"},
     "ssh_target_details": {"username": "root-Mw6Tc3Kp9X", "password": "pw"}}},
  {"kind": "target", "name": "/targets/splunk", "target_details": {
     "splunk_target_details": {"username": "su", "password": "sp", "token": "   ", "audience": "a"}}},
  {"kind": "target", "name": "/targets/web", "target_details": {"web_target_details": {}}},
  {"kind": "item", "name": "/rs/box", "item_type": "ROTATED_SECRET", "target_name": "/targets/box",
   "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator"}}},
  {"kind": "item", "name": "/rs/splunk", "item_type": "ROTATED_SECRET", "target_name": "/targets/splunk",
   "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator"}}},
  {"kind": "item", "name": "/rs/web", "item_type": "ROTATED_SECRET", "target_name": "/targets/web",
   "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator"}}},
  {"kind": "item", "name": "/rs/password", "item_type": "ROTATED_SECRET",
   "item_general_info": {"rotated_secret_details": {"rotator_type": "password"}},
   "value": {"username": "app", "password": "s3cret"}}
])";

class RotatedOnPlatform : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(p_.client); }
  platformtest::PlatformClient p_{kSeed};
};

TEST_F(RotatedOnPlatform, TargetRotatorValuesFollowTheTargetKinds) {
  struct Case {
    std::string name, want;  // the value's JSON, or the error
  };
  const std::vector<Case> cases = {
      {"/rs/box", R"({"username":"root-Mw6Tc3Kp9X","password":"pw"})"},
      {"/rs/splunk", R"({"username":"su","password":"sp"})"},
      {"/rs/web", "invalid value"},
      {"/rs/password", R"({"username":"app","password":"s3cret"})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto out = p_.client->GetRotatedSecretValue({.Name = tc.name});
    EXPECT_EQ(out ? json::Marshal(out->Value).value() : out.error().Message(), tc.want);
    if (out) { EXPECT_EQ(out->Version, 1); }
  }
  // The details left the platform encrypted only.
  for (const auto& r : p_.Received("GET", "/rotated-secret-access-creds"))
    EXPECT_EQ(r.target.find("root-Mw6Tc3Kp9X"), std::string::npos);
}

TEST_F(RotatedOnPlatform, SSHKeyProvisioningNamesTheSecretAndTheTarget) {
  auto done = p_.client->TriggerSSHKeyProvisioning("/rs/box", "/targets/box", "p-1234");
  ASSERT_TRUE(done) << done.error().Message();
  auto sent = p_.Received("POST", "/trigger-ssh-key-provisioning");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"item_name":"/rs/box","target_name":"/targets/box","access_id":"p-1234"})");

  auto noTarget = p_.client->TriggerSSHKeyProvisioning("/rs/box", "/targets/none", "");
  ASSERT_FALSE(noTarget);
  EXPECT_NE(noTarget.error().Message().find("target /targets/none not found"), std::string::npos)
      << noTarget.error().Message();
  EXPECT_FALSE(p_.client->TriggerSSHKeyProvisioning("/rs/none", "/targets/box", ""));
}

}  // namespace
}  // namespace morvelin::sdk::internal
