#include "infra/morvelin_api/voduv/gwconf/migrations_part.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/test_util.h"

namespace morvelin::voduv {
namespace {

using testing::Recorder;
using Calls = std::vector<std::string>;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

MigrationsConfigPart EveryKind() {
  MigrationsConfigPart p;
  p.HashiMigrations.resize(1);
  p.HashiMigrations[0].Payload.Token = "vault-token";
  p.AWSSecretsMigrations.resize(2);
  p.AWSSecretsMigrations[0].Payload = {"aws-key-1", "aws-secret-1", "us-east-1"};
  p.AWSSecretsMigrations[1].Payload = {"aws-key-2", "aws-secret-2", ""};
  p.GCPSecretsMigrations.resize(1);
  p.GCPSecretsMigrations[0].Payload.Key = "{gcp}";
  p.GCPSecretsMigrations[0].Payload.ProjectId = "proj";
  p.K8SMigrations.resize(1);
  auto& k = p.K8SMigrations[0].Payload;
  k.ClientCert = B("cc");
  k.ClientKey = B("ck");
  k.Password = "kpw";
  k.Token = "ktok";
  k.CA = B("ca");
  p.AzureKVMigrations.resize(1);
  p.AzureKVMigrations[0].Payload.Secret = "az";
  p.OnePasswordMigrations.resize(1);
  p.OnePasswordMigrations[0].Payload = {"url", "mail", "pw", "sk", {"v"}};
  p.ActiveDirectoryMigrations.resize(1);
  p.ActiveDirectoryMigrations[0].Payload.DomainName = "corp";
  p.ServerInventoryMigrations.resize(1);
  p.CertificateMigrations.resize(1);
  p.ConjurMigrations.resize(1);
  p.ConjurMigrations[0].Payload.ConjurApiKey = "conjur";
  p.MockMigrations.resize(1);
  return p;
}

TEST(MigrationsConfigPart, WalkVisitsSecretFieldsInTableOrder) {
  Recorder rec;
  auto p = EveryKind();
  ASSERT_TRUE(p.Encrypt(rec.Func()));
  EXPECT_EQ(*rec.calls,
            (Calls{"vault-token", "aws-key-1", "aws-secret-1", "aws-key-2", "aws-secret-2", "{gcp}", "proj",
                   "cc", "ck", "kpw", "ktok", "ca", "az", "url", "mail", "pw", "sk", "conjur"}));
  EXPECT_EQ(p.K8SMigrations[0].Payload.CA, B("enc:ca"));
  EXPECT_EQ(p.ActiveDirectoryMigrations[0].Payload.DomainName, "corp");

  auto again = EveryKind();
  ASSERT_TRUE(again.Encrypt(testing::AesGcmEncrypt()));
  ASSERT_TRUE(again.Decrypt(testing::AesGcmDecrypt()));
  EXPECT_EQ(*json::Marshal(again), *json::Marshal(EveryKind()));
}

TEST(MigrationsConfigPart, FailureOnSecondAwsEntry) {
  auto p = EveryKind();
  auto r = p.Encrypt(testing::FailOnCall(4));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "boom");
  EXPECT_EQ(p.HashiMigrations[0].Payload.Token, "enc:vault-token");
  EXPECT_EQ(p.AWSSecretsMigrations[0].Payload.Secret, "enc:aws-secret-1");
  EXPECT_EQ(p.AWSSecretsMigrations[1].Payload.Key, "failed");
  EXPECT_EQ(p.AWSSecretsMigrations[1].Payload.Secret, "aws-secret-2");
  EXPECT_EQ(p.ConjurMigrations[0].Payload.ConjurApiKey, "conjur");
}

TEST(MigrationsConfigPart, JsonShapes) {
  EXPECT_EQ(*json::Marshal(MigrationsConfigPart{}), "{}");
  MigrationsConfigPart empty;
  ASSERT_TRUE(empty.Scan(testing::StoredBytes("{}")));

  MigrationsConfigPart p;
  p.ServerInventoryMigrations.resize(1);
  p.CertificateMigrations.resize(1);
  p.ActiveDirectoryMigrations.resize(1);
  p.K8SMigrations.resize(1);
  p.K8SMigrations[0].Payload.CA = B("ca");
  auto out = json::Marshal(p);
  ASSERT_TRUE(out);
  const std::string general = R"("general":{"last_modified":"0001-01-01T00:00:00Z"})";
  EXPECT_EQ(
      *out,
      R"({"k8s_migrations":[{)" + general + R"(,"payload":{"ca":"Y2E="}}],)" +
          R"("active_directory_migrations":[{)" + general +
          R"(,"payload":{"winrm_over_http":false,"target_format":""}}],)" +
          R"("server_inventory_migrations":[{)" + general +
          R"(,"payload":{"migration_target_id":0,"server_targets_path_template":"",)" +
          R"("users_rotated_secrets_path_template":"","users_ignore_list":null,"enable_rdp_tvx":false,)" +
          R"("auto_rotate":false,"auto_rotate_interval_in_days":0,"auto_rotate_rotation_hour":0}}],)" +
          R"("certificate_migrations":[{)" + general + R"(,"payload":{"targets":null,"folder":""}}]})");
  MigrationsConfigPart back;
  ASSERT_TRUE(back.Scan(testing::StoredBytes(*out)));
  EXPECT_EQ(*json::Marshal(back), *out);
}

TEST(MigrationSchedule, KeptAsRawJson) {
  struct Case {
    std::string in, want;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"general":{"schedule":{"every":"1h","at":[1,2]}}})",
            R"({"schedule":{"every":"1h","at":[1,2]},"last_modified":"0001-01-01T00:00:00Z"})"},
           {R"({"general":{"schedule":"daily"}})",
            R"({"schedule":"daily","last_modified":"0001-01-01T00:00:00Z"})"},
           {R"({"general":{"schedule":12}})", R"({"schedule":12,"last_modified":"0001-01-01T00:00:00Z"})"},
           {R"({"general":{}})", R"({"last_modified":"0001-01-01T00:00:00Z"})"},
       }) {
    Migration m;
    ASSERT_TRUE(json::Unmarshal(c.in, m)) << c.in;
    EXPECT_EQ(*json::Marshal(m.General), c.want);
  }
  EXPECT_EQ(*json::Marshal(MigrationSchedule{}), "null");
}

TEST(Migration, DecryptPresentPayloadsOnly) {
  Recorder rec;
  Migration none;
  ASSERT_TRUE(none.Decrypt(rec.Func()));
  EXPECT_TRUE(rec.calls->empty());

  GatewayMigrationConfigRequestParams req;
  ASSERT_TRUE(json::Unmarshal(
      R"({"migration":{"general":{"type":"conjur"},"conjur_payload":{"conjur_api_key":"ck","conjur_url":"u"}}})",
      req));
  ASSERT_TRUE(req.Decrypt(rec.Func()));
  EXPECT_EQ(*rec.calls, Calls{"ck"});
  auto out = json::Marshal(req);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, R"({"migration":{"general":{"type":"conjur","last_modified":"0001-01-01T00:00:00Z"},)"
                  R"("conjur_payload":{"conjur_url":"u","conjur_api_key":"enc:ck"}}})");

  Migration two;
  two.HPayload.emplace().Token = "t";
  two.GcpPayload.emplace();
  rec.calls->clear();
  ASSERT_TRUE(two.Decrypt(rec.Func()));
  EXPECT_EQ(*rec.calls, (Calls{"t", "", ""}));
}

TEST(MigrationsConfigPart, ScanRules) {
  MigrationsConfigPart p;
  for (const auto& [value, want] : std::vector<std::pair<Any, std::string>>{
           {Any(), "value field must be a []byte, got <nil> instead"},
           {Any::Of(std::string("{}")), "value field must be a []byte, got string instead"},
           {testing::StoredBytes(""), "unexpected end of JSON input"},
       }) {
    auto r = p.Scan(value);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), want);
  }
}

}  // namespace
}  // namespace morvelin::voduv
