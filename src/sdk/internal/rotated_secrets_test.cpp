// Rotated secrets written through the client: the create with its target
// associations, value updates (with SSH public keys copied into the
// settings) and settings-only updates.
#include <fstream>
#include <sstream>

#include "infra/pki_utils/test_certs_testing.h"
#include "sdk/internal/rotated_secret_values.h"
#include "sdk/internal/secret_write_testing.h"

namespace morvelin::sdk::internal {
namespace {

class RotatedSecrets : public SecretWrite {
 protected:
  void SetUp() override {
    SecretWrite::SetUp();
    duz_->Route("GET", "/item",
                Reply::Json(200, R"({"item_id":31,"item_name":"/rs","item_sub_type":"ssh"})"));
    duz_->Route("POST", "/target-item-assoc", Reply::Json(201, R"({"assoc_id":"a1"})"));
    duz_->Route("DELETE", "/item", Reply::Json(202, "{}"));
    duz_->Route("GET", "/target/", Reply::Json(200, R"({"target_name":"tgt","target_type":"mysql"})"));
    duz_->Route("GET", "/rotated-secret-access-creds", [this](const RecordedRequest& r) { return access(r); });
  }

  // A private key made by ssh-keygen now, and the public line that ssh-keygen
  // prints for it (without its comment).
  std::pair<std::string, std::string> sshKey(const std::string& args) {
    const std::string file = dir_.path() + "/k" + std::to_string(keys_++);
    auto [out, status] = pki_testing::RunCommand("ssh-keygen -q -N '' -C c@h " + args + " -f " + file);
    EXPECT_EQ(status, 0) << out;
    std::ifstream in(file, std::ios::binary);
    std::stringstream pem;
    pem << in.rdbuf();
    auto [pub, st] = pki_testing::RunCommand("ssh-keygen -y -f " + file);
    EXPECT_EQ(st, 0) << pub;
    return {pem.str(), pub.substr(0, pub.find_first_of(" \n", pub.find(' ') + 1))};
  }

  // Stores the plain text encrypted under the name, as a write would.
  void storePlain(ClientImpl& c, const std::string& name, const std::string& plain) {
    auto enc = c.encryptSecret(creds(), plain, name);
    ASSERT_TRUE(enc.has_value()) << enc.error().Message();
    std::lock_guard lock(mu_);
    values_[name] = *enc;
  }

  pki_testing::TempDir dir_;
  int keys_ = 0;

  std::vector<RecordedRequest> all(const std::string& method, const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : duz_->Requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }

  // The value stored under the name, decrypted.
  types::RotatedSecretValue stored(ClientImpl& c, const std::string& name) {
    types::RotatedSecretValue v;
    std::string enc;
    {
      std::lock_guard lock(mu_);
      enc = values_[name];
    }
    auto plain = c.decryptSecret(creds(), enc, name);
    EXPECT_TRUE(plain.has_value()) << plain.error().Message();
    EXPECT_TRUE(json::Unmarshal(plain.value_or("{}"), v).has_value());
    return v;
  }
};

TEST_F(RotatedSecrets, CreateEncryptsValueAndAssociatesTargets) {
  auto c = newClient();
  types::CreateRotatedSecretInput in;
  in.Name = "/rs";
  in.Value = types::RotatedSecretValue{};
  in.Value->Username = "u";
  in.Value->Password = "p4ss-Bq8Rd5Wn2Y";
  in.ProtectionKey = "__account-def-secrets-key__";
  in.Tags = {"x", "y"};
  in.TargetName = "tgt";
  in.TrellantInfo = types::Trellant{};
  in.TrellantInfo->Enable = true;
  in.TrellantInfo->Targets = {"r1", "r2"};
  in.LockOnRead = true;
  in.OnBehalfIdentity.OnBehalfAccessID = "p-behalf";

  auto out = c->CreateRotatedSecret(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->ItemID, 31);

  const auto* target = last("GET", "/target/");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(query(*target, "target_name"), "tgt");
  const auto* up = last("GET", "/upload-secret-creds");
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(query(*up, "secret_name"), "/rs");
  EXPECT_EQ(query(*up, "protection_key_name"), "");

  const AnyMap m = bodyOf(last("POST", "/item"));
  EXPECT_EQ(text(m, "item_type"), "ROTATED_SECRET");
  EXPECT_EQ(text(m, "tags"), "x,y");
  EXPECT_EQ(text(*m.at("rotated_secret_details").As<AnyMap>(), "rotator_target_type"), "mysql");
  EXPECT_EQ(*m.at("lock_on_read").As<bool>(), true);
  EXPECT_EQ(last("POST", "/item")->body.find("p4ss-Bq8Rd5Wn2Y"), std::string::npos);
  const auto value = stored(*c, "/rs");
  EXPECT_EQ(value.Username, "u");
  EXPECT_EQ(value.Password, "p4ss-Bq8Rd5Wn2Y");

  auto assocs = all("POST", "/target-item-assoc");
  ASSERT_EQ(assocs.size(), 3u);
  const std::vector<std::string> targets = {"tgt", "r1", "r2"};
  for (size_t i = 0; i < assocs.size(); i++) {
    EXPECT_EQ(query(assocs[i], "target_name"), targets[i]);
    EXPECT_EQ(query(assocs[i], "associated_name"), "/rs");
  }
  EXPECT_EQ(assocs[0].body.find("tvx"), std::string::npos);
  EXPECT_EQ(text(*bodyOf(&assocs[1]).at("attributes").As<AnyMap>(), "tvx"), "true");
  EXPECT_TRUE(all("DELETE", "/item").empty());
}

TEST_F(RotatedSecrets, SSHPublicKeyGoesIntoTheSettings) {
  auto c = newClient();
  const std::string pub =
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl u@h";
  struct Case {
    std::string name, publicKey, wantSettingsKey;
  };
  for (const auto& tc : std::vector<Case>{
           {"public key copied", "  " + pub + "\n", pub},
           {"private key material refused", "-----BEGIN OPENSSH PRIVATE KEY-----\nabc", "<absent>"},
       }) {
    SCOPED_TRACE(tc.name);
    types::CreateRotatedSecretInput in;
    in.Name = "/rs";
    in.Value = types::RotatedSecretValue{};
    in.Value->Username = "root";
    in.Value->PublicKey = tc.publicKey;
    in.RotatedSecretDetails.RotatorTargetType = "ssh";
    auto out = c->CreateRotatedSecret(in);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    const auto settings = *bodyOf(last("POST", "/item")).at("rotated_secret_details").As<AnyMap>();
    EXPECT_EQ(text(settings, "public_key"), tc.wantSettingsKey);
    EXPECT_EQ(settings.count("persist_public_key_only"), 0u);  // given settings keep theirs
    // The stored value is the whole value, keys included.
    EXPECT_EQ(stored(*c, "/rs").PublicKey, tc.publicKey);
  }
  EXPECT_EQ(last("GET", "/target/"), nullptr);
}

TEST_F(RotatedSecrets, CreateWithOnlyAPrivateKeyDerivesThePublicKey) {
  auto c = newClient();
  for (const char* args : {"-t ed25519", "-t rsa -b 2048 -m PEM", "-t ecdsa -b 384"}) {
    SCOPED_TRACE(args);
    auto [pem, pub] = sshKey(args);
    types::CreateRotatedSecretInput in;
    in.Name = "/rs";
    in.Value = types::RotatedSecretValue{};
    in.Value->Username = "root";
    in.Value->PrivateKey = pem;
    in.RotatedSecretDetails.RotatorTargetType = "ssh";
    auto out = c->CreateRotatedSecret(in);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    const auto settings = *bodyOf(last("POST", "/item")).at("rotated_secret_details").As<AnyMap>();
    EXPECT_EQ(text(settings, "public_key"), pub);
    // The stored value keeps the private key and gains nothing.
    const auto value = stored(*c, "/rs");
    EXPECT_EQ(value.PrivateKey, pem);
    EXPECT_EQ(value.PublicKey, "");
    EXPECT_EQ(last("POST", "/item")->body.find("PRIVATE KEY"), std::string::npos);
  }
}

TEST_F(RotatedSecrets, ReadCompletesTheKeyFields) {
  auto c = newClient();
  auto [pem, pub] = sshKey("-t rsa -b 3072");
  types::RotatedSecretValue v;
  v.Username = "root";
  v.PrivateKey = pem;
  storePlain(*c, "/rs", json::Marshal(v).value());
  auto out = c->GetRotatedSecretValue({.Name = "/rs"});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->Value.PublicKey, pub);
  EXPECT_EQ(std::string(out->Value.KeyAlgorithm), "RSA3072");
  EXPECT_EQ(out->Version, 4);

  // Fields that are set stay; an unreadable key leaves the empty ones empty.
  v.PublicKey = "ssh-ed25519 AAAA given";
  v.KeyAlgorithm = "ED25519";
  EXPECT_EQ(withDerivedKeyFields(v).PublicKey, "ssh-ed25519 AAAA given");
  EXPECT_EQ(std::string(withDerivedKeyFields(v).KeyAlgorithm), "ED25519");
  types::RotatedSecretValue broken;
  broken.PrivateKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n";
  const auto completed = withDerivedKeyFields(broken);
  EXPECT_EQ(completed.PublicKey, "");
  EXPECT_EQ(std::string(completed.KeyAlgorithm), "");
}

TEST_F(RotatedSecrets, ReadOfATargetRotatorBuildsTheValueFromTheTarget) {
  auto c = newClient();
  duz_->Route("GET", "/item",
              Reply::Json(200, R"({"item_id":31,"item_name":"/rs","item_general_info":)"
                               R"({"rotated_secret_details":{"rotator_type":"target-rotator"}}})"));
  auto [pem, pub] = sshKey("-t ed25519");
  types::TargetTypeDetailsInput details;
  details.SSHTargetDetails = types::SSHTargetDetails{};
  details.SSHTargetDetails->AdminName = "admin";
  details.SSHTargetDetails->AdminPwd = "pw";
  details.SSHTargetDetails->SshPrivateKey = pem;
  storePlain(*c, "/rs", json::Marshal(details).value());
  auto out = c->GetRotatedSecretValue({.Name = "/rs"});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->Value.Username, "admin");
  EXPECT_EQ(out->Value.Password, "pw");
  EXPECT_EQ(out->Value.PublicKey, pub);
  EXPECT_EQ(std::string(out->Value.KeyAlgorithm), "ED25519");

  storePlain(*c, "/rs", R"({"web_target_details":{}})");
  out = c->GetRotatedSecretValue({.Name = "/rs"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message(), "invalid value");
}

TEST(TargetRotatedSecretValue, FirstKindInTableOrder) {
  struct Case {
    std::string name, details;
    std::string want;  // the value's JSON, or the error
  };
  const std::vector<Case> cases = {
      {"nothing", R"({})", "invalid value"},
      {"ssh before aws",
       R"({"aws_target_details":{"aws_access_key_id":"AK","aws_secret_access_key":"SK"},)"
       R"("ssh_target_details":{"username":"root","password":"pw"}})",
       R"({"username":"root","password":"pw"})"},
      {"aws", R"({"aws_target_details":{"aws_access_key_id":"AK","aws_secret_access_key":"SK"}})",
       R"({"username":"AK","password":"SK"})"},
      {"splunk token of spaces",
       R"({"splunk_target_details":{"username":"su","password":"sp","token":"   ","audience":"a"}})",
       R"({"username":"su","password":"sp"})"},
      {"splunk token",
       R"({"splunk_target_details":{"username":"su","password":"sp","token":"tk","audience":"a","token_owner":"o"}})",
       R"({"username":"su","password":"sp","splunk_payload":{"token":"tk","audience":"a","token_owner":"su"}})"},
      {"aerospike cloud",
       R"({"aerospike_target_details":{"aerospike_cloud":true,"aerospike_client_id":"id","aerospike_client_secret":"s","aerospike_admin_username":"adm"}})",
       R"({"username":"id","password":"s","api_key_id":"id"})"},
      {"ldap without user name", R"({"ldap_target_details":{"ldap_bind_dn":"cn=a","ldap_bind_password":"bp"}})",
       R"({"username":"cn=a","password":"bp"})"},
      {"openai", R"({"openai_target_details":{"api_key":"k","api_key_id":"kid"}})",
       R"({"api_key":"k","api_key_id":"kid"})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    types::TargetTypeDetailsInput d;
    ASSERT_TRUE(json::Unmarshal(tc.details, d).has_value());
    auto v = GetTargetRotatedSecretValue(&d);
    EXPECT_EQ(v ? json::Marshal(*v).value() : v.error().Message(), tc.want);
  }
  auto none = GetTargetRotatedSecretValue(nullptr);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "invalid value");

  // Azure: the expiration date keeps its zone offset.
  types::TargetTypeDetailsInput azure;
  azure.AzureTargetDetails = types::AzureTargetDetails{};
  azure.AzureTargetDetails->AzureClientID = "cid";
  azure.AzureTargetDetails->AzureClientSecret = "cs";
  azure.AzureTargetDetails->ExpirationDate = ParseRFC3339("2030-01-02T03:04:05+02:00").value();
  auto v = GetTargetRotatedSecretValue(&azure);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->Username, "cid");
  EXPECT_EQ(v->ApplicationId, "cid");
  EXPECT_EQ(v->ExpirationDate, "2030-01-02T03:04:05+02:00");
}

TEST_F(RotatedSecrets, TriggerSSHKeyProvisioning) {
  auto c = newClient();
  duz_->Route("POST", "/trigger-ssh-key-provisioning", Reply::Json(202, "{}"));
  ASSERT_TRUE(c->TriggerSSHKeyProvisioning("/rs", "tgt", "p-1").has_value());
  const auto* r = last("POST", "/trigger-ssh-key-provisioning");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(query(*r, "item_name"), "/rs");
  const AnyMap m = bodyOf(r);
  EXPECT_EQ(text(m, "target_name"), "tgt");
  EXPECT_EQ(text(m, "access_id"), "p-1");
  duz_->Route("POST", "/trigger-ssh-key-provisioning",
              Reply::Json(400, R"({"error":"BadRequest","message":"no such target"})"));
  auto failed = c->TriggerSSHKeyProvisioning("/rs", "tgt", "");
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().Message().find("no such target"), std::string::npos) << failed.error().Message();
}

TEST_F(RotatedSecrets, CreateFailures) {
  auto c = newClient();
  auto r = c->CreateRotatedSecret({.Name = "/rs"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "missing target name");

  duz_->Route("GET", "/target/", Reply::Json(404, R"({"error":"TargetNotFound","message":"no"})"));
  r = c->CreateRotatedSecret({.Name = "/rs", .TargetName = "tgt"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "failed to get associated target tgt");
  EXPECT_EQ(last("POST", "/item"), nullptr);

  types::CreateRotatedSecretInput in;
  in.Name = "/rs";
  in.RotatedSecretDetails.RotatorTargetType = "mysql";
  uploadRefused_ = true;
  r = c->CreateRotatedSecret(in);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("Desc: failed to obtain upload secret credentials, Error: "))
      << r.error().Message();
  uploadRefused_ = false;

  // A remote-access target that cannot be associated takes the new secret
  // with it; the main target's failure leaves it.
  in.TrellantInfo = types::Trellant{};
  in.TrellantInfo->Enable = true;
  in.TrellantInfo->Targets = {"r1"};
  duz_->Route("POST", "/target-item-assoc",
              Reply::Json(400, R"({"error":"BadRequest","message":"assoc refused"})"));
  r = c->CreateRotatedSecret(in);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("assoc refused"), std::string::npos) << r.error().Message();
  // The failure names the item it created (and then deleted).
  ASSERT_NE(r.error().As<types::CreateRotatedSecretOutput>(), nullptr);
  EXPECT_EQ(r.error().As<types::CreateRotatedSecretOutput>()->ItemID, 31);
  const auto* del = last("DELETE", "/item");
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(query(*del, "item_name"), "/rs");

  duz_->ClearRequests();
  in.TrellantInfo.reset();
  in.TargetName = "tgt";
  r = c->CreateRotatedSecret(in);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("assoc refused"), std::string::npos) << r.error().Message();
  // The secret stays, and the failure gives its id.
  ASSERT_NE(r.error().As<types::CreateRotatedSecretOutput>(), nullptr);
  EXPECT_EQ(r.error().As<types::CreateRotatedSecretOutput>()->ItemID, 31);
  EXPECT_EQ(last("DELETE", "/item"), nullptr);
}

TEST_F(RotatedSecrets, UpdateValueRenamesAndCopiesTheSSHKey) {
  auto c = newClient();
  types::UpdateRotatedSecretValueInput in;
  in.ItemID = 31;
  in.SecretName = "/rs";
  in.NewSecretName = "/rs2";
  in.NewSecretValue = types::RotatedSecretValue{};
  in.NewSecretValue->Username = "root";
  in.NewSecretValue->PublicKey = "ssh-rsa AAAAB3 k";
  in.CreateNewVersion = true;
  in.AddTags = {"a", "b"};
  in.RemoveTags = {"c"};
  in.SkipDryRun = true;
  auto r = c->UpdateRotatedSecretValue(in);
  ASSERT_TRUE(r.has_value()) << r.error().Message();

  // Upload credentials are asked for under the new name.
  EXPECT_EQ(query(*last("GET", "/upload-secret-creds"), "secret_name"), "/rs2");
  // The item is an SSH one: new settings carry the public key only.
  EXPECT_EQ(query(*last("GET", "/item"), "item_name"), "/rs");
  const AnyMap m = bodyOf(last("PUT", "/item"));
  EXPECT_EQ(text(m, "item_name"), "/rs");
  EXPECT_EQ(text(m, "new_item_name"), "/rs2");
  EXPECT_EQ(text(m, "create_new_version"), "true");
  EXPECT_EQ(text(m, "add_tags"), "a,b");
  EXPECT_EQ(text(m, "remove_tags"), "c");
  EXPECT_EQ(m.count("skip_dry_run"), 0u);
  const auto settings = *m.at("rotated_secret_details").As<AnyMap>();
  EXPECT_EQ(text(settings, "rotator_target_type"), "ssh");
  EXPECT_EQ(text(settings, "public_key"), "ssh-rsa AAAAB3 k");
  EXPECT_EQ(*settings.at("persist_public_key_only").As<bool>(), true);
  EXPECT_EQ(text(*m.at("secret_value").As<AnyMap>(), "upload_secret_creds"), "upload-op-creds");
  EXPECT_EQ(stored(*c, "/rs").PublicKey, "ssh-rsa AAAAB3 k");

  uploadRefused_ = true;
  r = c->UpdateRotatedSecretValue(in);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("Desc: failed to obtain upload secret credentials, Error: "))
      << r.error().Message();
}

TEST_F(RotatedSecrets, UpdateDetailsSendsOnlySettings) {
  auto c = newClient();
  types::UpdateRotatedSecretValueInput in;
  in.ItemID = 31;
  in.SecretName = "/rs";
  in.NewSecretValue = types::RotatedSecretValue{};
  in.NewSecretValue->Password = "never-sent-Ks3Vh7Pz4C";
  in.Body = types::SetRotatedSecretDetailsInfo{};
  in.Body->RotationHour = 4;
  in.SkipDryRun = true;
  in.CreateNewVersion = true;
  in.ItemProtected = true;
  in.Metadata = "md";
  auto r = c->UpdateRotatedSecretDetails(in);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(last("GET", "/upload-secret-creds"), nullptr);
  const auto* put = last("PUT", "/item");
  ASSERT_NE(put, nullptr);
  EXPECT_EQ(put->body.find("never-sent-Ks3Vh7Pz4C"), std::string::npos);
  const AnyMap m = bodyOf(put);
  EXPECT_EQ(*m.at("UpdateOnlyDetails").As<bool>(), true);
  EXPECT_EQ(*m.at("skip_dry_run").As<bool>(), true);
  EXPECT_EQ(text(m, "new_item_name"), "/rs");
  EXPECT_EQ(text(m, "item_metadata"), "md");
  EXPECT_EQ(text(m, "create_new_version"), "");
  EXPECT_EQ(m.at("delete_protection").As<bool>(), nullptr);
  EXPECT_EQ(m.count("secret_value"), 0u);
  EXPECT_EQ(*m.at("rotated_secret_details").As<AnyMap>()->at("rotation_hour").As<double>(), 4);
}

}  // namespace
}  // namespace morvelin::sdk::internal
