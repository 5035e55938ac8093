#include "infra/morvelin_api/voduv/gwconf/migration_validate.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/json.h"

namespace morvelin::voduv {
namespace {

std::string Msg(const Result<void>& r) { return r ? "ok" : r.error().Message(); }

TEST(ValidateHashi, CredentialsChoiceAndSyncOptions) {
  struct Case {
    const char* why;
    std::function<void(HashiPayload&)> setup;
    const char* want;
  };
  const Case cases[] = {
      {"blank url", [](auto& p) { p.Url = "   ", p.Token = "t"; }, "missing required param - url"},
      {"blank token", [](auto& p) { p.Url = "https://v", p.Token = " \t"; }, "missing required param - token"},
      {"both kinds of credentials",
       [](auto& p) { p.Url = "https://v", p.Token = "t", p.HashiTargetID = 3; },
       "hashi_target_id cannot be set together with explicit url/token credentials"},
      {"target only", [](auto& p) { p.HashiTargetID = 3; }, "ok"},
      {"nothing", [](auto&) {}, "missing required param - url and token, or hashi_target_id"},
      {"negative target", [](auto& p) { p.HashiTargetID = -1; },
       "missing required param - url and token, or hashi_target_id"},
      {"delete sync false without qjn",
       [](auto& p) { p.HashiTargetID = 3, p.DeleteSyncOnDeletion = false, p.QjnName = "  "; },
       "delete_sync_on_deletion requires qjn_name to be set"},
      {"delete sync with qjn", [](auto& p) { p.HashiTargetID = 3, p.DeleteSyncOnDeletion = true, p.QjnName = "q"; },
       "ok"},
      {"no delete sync, blank qjn", [](auto& p) { p.HashiTargetID = 3, p.QjnName = " "; }, "ok"},
      {"bad metadata mode", [](auto& p) { p.Url = "u", p.Token = "t", p.MetadataMode = " Most "; },
       R"(invalid hashi metadata mode " Most ", supported values: full, minimal, none)"},
  };
  for (const auto& c : cases) {
    HashiPayload p;
    c.setup(p);
    EXPECT_EQ(Msg(ValidateHashiMigrationPayloadParams(&p)), c.want) << c.why;
  }
  EXPECT_TRUE(ValidateHashiMigrationPayloadParams(nullptr));
  EXPECT_TRUE(ValidateHashiPayloadSyncParams(nullptr));

  HashiPayload p;
  p.HashiTargetID = 1;
  p.MetadataMode = " Full ";
  ASSERT_TRUE(ValidateHashiMigrationPayloadParams(&p));
  EXPECT_EQ(p.MetadataMode, "full");
  p.MetadataMode = "odd";
  ASSERT_FALSE(ValidateHashiPayloadSyncParams(&p));
  EXPECT_EQ(p.MetadataMode, "odd");
}

TEST(ValidateConjur, FieldOrderAndNoTrimming) {
  ConjurPayload p;
  EXPECT_EQ(Msg(ValidateConjurMigrationPayloadParams(p)), "missing required param - conjur_url");
  p.ConjurURL = "https://conjur";
  EXPECT_EQ(Msg(ValidateConjurMigrationPayloadParams(p)), "missing required param - conjur_account");
  p.ConjurAccount = "acct";
  EXPECT_EQ(Msg(ValidateConjurMigrationPayloadParams(p)), "missing required param - conjur_username");
  p.ConjurUsername = "host/app";
  EXPECT_EQ(Msg(ValidateConjurMigrationPayloadParams(p)), "missing required param - conjur_api_key");
  p.ConjurApiKey = "   ";
  EXPECT_TRUE(ValidateConjurMigrationPayloadParams(p));
}

// A payload that passes, discovering domain users only.
ActiveDirectoryPayload GoodAd() {
  ActiveDirectoryPayload p;
  p.ActiveDirectoryTargetID = 5;
  p.DomainName = "corp.local";
  p.UserBaseDN = "OU=Users,DC=corp";
  p.DomainUsersRotatedSecretsPathTemplate = "/ad/{{USERNAME}}";
  return p;
}

// Computers and local users on top.
ActiveDirectoryPayload GoodAdWithComputers() {
  auto p = GoodAd();
  p.DiscoveryTypes = {"domain_users", "computers", "local_users"};
  p.ComputerBaseDN = "OU=Servers,DC=corp";
  p.DomainServerTargetsPathTemplate = "/servers/{{COMPUTER_NAME}}";
  p.LocalUsersRotatedSecretsPathTemplate = "/local/{{COMPUTER_NAME}}/{{USERNAME}}";
  return p;
}

TEST(ValidateAD, Messages) {
  using P = ActiveDirectoryPayload;
  struct Case {
    const char* why;
    std::function<P()> make;
    const char* want;
  };
  auto with = [](std::function<void(P&)> f, std::function<P()> base = GoodAd) {
    return [f, base] {
      P p = base();
      f(p);
      return p;
    };
  };
  const Case cases[] = {
      {"no target", with([](P& p) { p.ActiveDirectoryTargetID = 0; }),
       "missing required param - active_directory_target_id"},
      {"no domain", with([](P& p) { p.DomainName = ""; }), "missing required param - domain_name"},
      {"defaults to domain users", [] { return P{.ActiveDirectoryTargetID = 1, .DomainName = "d"}; },
       "missing required param - user_base_dn"},
      {"unknown type", with([](P& p) { p.DiscoveryTypes = {"computers", "printers"}; }),
       "invalid value for param discovery_types, error: invalid Discovery Type"},
      {"certificates without computers", with([](P& p) { p.DiscoveryTypes = {"certificates"}; }),
       "certificates discovery type requires computers discovery type to be enabled"},
      {"certificates without template", with([](P& p) { p.DiscoveryTypes = {"certificates", "computers"}; }),
       "missing required param - certificates_path_template"},
      {"four expiration events",
       with(
           [](P& p) {
             p.DiscoveryTypes.push_back("certificates");
             p.CertificatesPathTemplate = "/certs";
             p.CertificatesExpirationEvents = {{1}, {2}, {3}, {4}};
           },
           GoodAdWithComputers),
       "invalid value for param certificates_expiration_events, error: maximum of 3 expiration notifications "
       "allowed per certificate"},
      {"no domain users template", with([](P& p) { p.DomainUsersRotatedSecretsPathTemplate = ""; }),
       "missing required param - domain_users_rotated_secrets_path_template"},
      {"marker is case-sensitive", with([](P& p) { p.DomainUsersRotatedSecretsPathTemplate = "/ad/{{username}}"; }),
       "invalid value for param domain_users_rotated_secrets_path_template, path template should contain "
       "'{{USERNAME}}'"},
      {"computers without base dn", with([](P& p) { p.ComputerBaseDN = ""; }, GoodAdWithComputers),
       "missing required param - computer_base_dn"},
      {"computers without template", with([](P& p) { p.DomainServerTargetsPathTemplate = ""; }, GoodAdWithComputers),
       "missing required param - domain_server_targets_path_template"},
      {"computers template without marker",
       with([](P& p) { p.DomainServerTargetsPathTemplate = "/servers"; }, GoodAdWithComputers),
       "invalid value for param domain_server_targets_path_template, path template should contain "
       "'{{COMPUTER_NAME}}'"},
      {"local users without template",
       with([](P& p) { p.LocalUsersRotatedSecretsPathTemplate = ""; }, GoodAdWithComputers),
       "missing required param - local_users_rotated_secrets_path_template"},
      {"services need the computer base dn", with([](P& p) { p.DiscoverIISApps = true; }),
       "missing required param - computer_base_dn"},
      {"ssh port with a letter", with([](P& p) { p.SshPort = "22a"; }), "invalid ssh port, must be integer"},
      {"winrm port out of 64 bits", with([](P& p) { p.WinrmPort = "99999999999999999999"; }),
       "invalid winrm port, must be integer"},
      {"winrm port minus one", with([](P& p) { p.WinrmPort = "-1"; }), "ok"},
      {"rotation hour missing", with([](P& p) { p.AutoRotate = true, p.AutoRotateIntervalInDays = 7; }),
       "missing required param - auto_rotate_rotation_hour"},
      {"rotation interval missing", with([](P& p) { p.AutoRotate = true, p.AutoRotateRotationHour = 3; }),
       "missing required param - auto_rotate_interval_in_days"},
      {"policy with computers only",
       with([](P& p) {
         p.DiscoveryTypes = {"computers"};
         p.ComputerBaseDN = "c";
         p.DomainServerTargetsPathTemplate = "{{COMPUTER_NAME}}";
         p.EnablePasswordPolicy = true;
       }),
       "enable_password_policy requires domain_users or local_users discovery type"},
      {"policy missing", with([](P& p) { p.EnablePasswordPolicy = true; }),
       "missing required param - password_policy when enable_password_policy is true"},
      {"policy length 6",
       with([](P& p) { p.EnablePasswordPolicy = true, p.PasswordPolicy = types::PasswordPolicyInfo{6}; }),
       "invalid value for param password_policy, error: password length must be at least 8"},
      {"policy length 51",
       with([](P& p) { p.EnablePasswordPolicy = true, p.PasswordPolicy = types::PasswordPolicyInfo{51}; }),
       "invalid value for param password_policy, error: password_length was set to=51, but must be between 5 and "
       "50"},
      {"policy length 8",
       with([](P& p) { p.EnablePasswordPolicy = true, p.PasswordPolicy = types::PasswordPolicyInfo{8}; }), "ok"},
      {"policy switched off", with([](P& p) { p.EnablePasswordPolicy = false; }), "ok"},
      {"skip dry run with computers only",
       with([](P& p) {
         p.DiscoveryTypes = {"computers"};
         p.ComputerBaseDN = "c";
         p.DomainServerTargetsPathTemplate = "{{COMPUTER_NAME}}";
         p.SkipDryRun = true;
       }),
       "skip_dry_run requires domain_users or local_users discovery type"},
  };
  for (const auto& c : cases) {
    P p = c.make();
    EXPECT_EQ(Msg(ValidateADMigrationPayloadParams(p)), c.want) << c.why;
  }
}

TEST(ValidateAD, FillsDefaultsAndNormalises) {
  auto p = GoodAd();
  p.UserGroups = {"", "admins", ""};
  ASSERT_TRUE(ValidateADMigrationPayloadParams(p));
  EXPECT_EQ(p.DiscoveryTypes, (types::DiscoveryTypes{"domain_users"}));
  EXPECT_EQ(p.TargetsType, "ssh");
  EXPECT_EQ(p.SshPort, "22");
  EXPECT_EQ(p.WinrmPort, "5986");
  EXPECT_EQ(p.UserGroups, std::vector<std::string>{"admins"});

  auto q = GoodAdWithComputers();
  q.DiscoveryTypes = {"local_users", "computers", "computers"};
  q.TargetsType = "windows";
  ASSERT_TRUE(ValidateADMigrationPayloadParams(q));
  EXPECT_EQ(q.DiscoveryTypes, (types::DiscoveryTypes{"computers", "local_users"}));
  EXPECT_EQ(q.TargetsType, "windows");

  auto r = GoodAdWithComputers();
  r.DiscoveryTypes.clear();
  r.DiscoverLocalUsers = true;
  ASSERT_TRUE(ValidateADMigrationPayloadParams(r));
  EXPECT_EQ(r.DiscoveryTypes, (types::DiscoveryTypes{"domain_users", "computers", "local_users"}));
}

template <class E>
E General(std::string id, std::string name, std::string prefix = "/p") {
  E e;
  e.General.Id = std::move(id);
  e.General.Name = std::move(name);
  e.General.Prefix = std::move(prefix);
  return e;
}

MigrationsConfigPart Stored() {
  MigrationsConfigPart s;
  auto ad = General<ActiveDirectoryMigration>("ad1", "directory");
  ad.Payload = GoodAdWithComputers();
  ad.Payload.DiscoveryTypes = {"computers"};
  s.ActiveDirectoryMigrations = {ad};
  auto ad2 = General<ActiveDirectoryMigration>("ad2", "directory two");
  ad2.Payload = GoodAd();
  s.ActiveDirectoryMigrations.push_back(ad2);
  s.HashiMigrations = {General<HashiMigration>("v1", "vault one")};
  s.ServerInventoryMigrations = {General<ServerInventoryMigration>("si1", "servers")};
  return s;
}

TEST(ValidateUpdate, GeneralRecordAndKindChecks) {
  using Part = MigrationsConfigPart;
  struct Case {
    const char* why;
    std::function<void(Part&)> setup;
    const char* want;
  };
  auto adUpdate = [](const char* id, std::function<void(ActiveDirectoryMigration&)> f) {
    return [=](Part& u) {
      auto e = Stored().ActiveDirectoryMigrations[std::string(id) == "ad1" ? 0 : 1];
      f(e);
      u.ActiveDirectoryMigrations = {e};
    };
  };
  const Case cases[] = {
      {"keeping its own name", [](Part& u) { u.HashiMigrations = {General<HashiMigration>("v1", "vault one")}; },
       "missing required param - url and token, or hashi_target_id"},
      {"taking another's name", [](Part& u) { u.HashiMigrations = {General<HashiMigration>("v1", "directory")}; },
       "migration name already exists: directory"},
      {"a new id taking a stored name", [](Part& u) { u.MockMigrations = {General<MockMigration>("new", "servers")}; },
       "migration name already exists: servers"},
      {"no name", [](Part& u) { u.MockMigrations = {General<MockMigration>("m", "")}; }, "missing migration name"},
      {"no id", [](Part& u) { u.MockMigrations = {General<MockMigration>("", "m")}; }, "missing migration id"},
      {"no prefix", [](Part& u) { u.MockMigrations = {General<MockMigration>("m", "mine", "")}; },
       "missing required param - prefix location, migration_name: mine"},
      {"server inventory gets the general checks",
       [](Part& u) { u.ServerInventoryMigrations = {General<ServerInventoryMigration>("si1", "servers", "")}; },
       "missing required param - prefix location, migration_name: servers"},
      {"certificate gets the general checks",
       [](Part& u) { u.CertificateMigrations = {General<CertificateMigration>("c1", "")}; }, "missing migration name"},
      {"certificate payload is not checked",
       [](Part& u) { u.CertificateMigrations = {General<CertificateMigration>("c1", "certs")}; }, "ok"},
      {"conjur payload", [](Part& u) { u.ConjurMigrations = {General<ConjurMigration>("c", "cj")}; },
       "missing required param - conjur_url"},
      {"AWS before AD",
       [](Part& u) {
         u.ActiveDirectoryMigrations = {General<ActiveDirectoryMigration>("ad9", "")};
         u.AWSSecretsMigrations = {General<AWSSecretsMigration>("", "aws")};
       },
       "missing migration id"},
      {"AD before Vault",
       [](Part& u) {
         u.HashiMigrations = {General<HashiMigration>("v9", "")};
         u.ActiveDirectoryMigrations = {General<ActiveDirectoryMigration>("ad9", "x")};
       },
       "missing required param - active_directory_target_id"},
      {"AD target change", adUpdate("ad1", [](auto& e) { e.Payload.ActiveDirectoryTargetID = 6; }),
       "invalid request, changing active_directory_target_id is not allowed"},
      {"AD target 0", adUpdate("ad1", [](auto& e) { e.Payload.ActiveDirectoryTargetID = 0; }),
       "missing required param - active_directory_target_id"},
      {"policy against stored computers-only types",
       adUpdate("ad1",
                [](auto& e) {
                  e.Payload.DiscoveryTypes.clear();
                  e.Payload.EnablePasswordPolicy = true;
                  e.Payload.PasswordPolicy = types::PasswordPolicyInfo{12};
                }),
       "enable_password_policy requires domain_users or local_users discovery type"},
      {"skip dry run against stored computers-only types",
       adUpdate("ad1",
                [](auto& e) {
                  e.Payload.DiscoveryTypes.clear();
                  e.Payload.SkipDryRun = true;
                }),
       "skip_dry_run requires domain_users or local_users discovery type"},
      {"policy against stored default types",
       adUpdate("ad2",
                [](auto& e) {
                  e.Payload.EnablePasswordPolicy = true;
                  e.Payload.PasswordPolicy = types::PasswordPolicyInfo{12};
                }),
       "ok"},
  };
  for (const auto& c : cases) {
    Part update;
    c.setup(update);
    const std::string before = *json::Marshal(update);
    EXPECT_EQ(Msg(update.ValidateUpdate(Stored())), c.want) << c.why;
    EXPECT_EQ(*json::Marshal(update), before) << c.why << ": the update part is not changed";
  }
}

}  // namespace
}  // namespace morvelin::voduv
