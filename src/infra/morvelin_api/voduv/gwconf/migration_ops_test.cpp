#include <gtest/gtest.h>

#include <regex>

#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/migrations_part.h"
#include "infra/morvelin_api/voduv/gwconf/test_util.h"

namespace morvelin::voduv {
namespace {

using Ids = std::vector<std::string>;

template <class E>
E Entry(std::string id, std::string name = "", std::string status = "") {
  E e;
  e.General.Id = std::move(id);
  e.General.Name = std::move(name);
  e.General.Status = std::move(status);
  return e;
}

// One entry of every kind, ids named after the kind, names "n-<id>".
MigrationsConfigPart OneOfEach() {
  MigrationsConfigPart p;
  p.CertificateMigrations = {Entry<CertificateMigration>("cert", "n-cert")};
  p.ServerInventoryMigrations = {Entry<ServerInventoryMigration>("si", "n-si")};
  p.MockMigrations = {Entry<MockMigration>("mock", "n-mock")};
  p.ConjurMigrations = {Entry<ConjurMigration>("conjur", "n-conjur")};
  p.ActiveDirectoryMigrations = {Entry<ActiveDirectoryMigration>("ad", "n-ad")};
  p.OnePasswordMigrations = {Entry<OnePasswordMigration>("1p", "n-1p")};
  p.AzureKVMigrations = {Entry<AzureKeyVaultMigration>("azure", "n-azure")};
  p.K8SMigrations = {Entry<K8SMigration>("k8s", "n-k8s")};
  p.GCPSecretsMigrations = {Entry<GCPSecretsMigration>("gcp", "n-gcp")};
  p.AWSSecretsMigrations = {Entry<AWSSecretsMigration>("aws", "n-aws")};
  p.HashiMigrations = {Entry<HashiMigration>("vault", "n-vault")};
  return p;
}

TEST(MigrationIds, GenerateGivesMissingIdsInItsOwnOrderAndKeepsGivenOnes) {
  MigrationsConfigPart p;
  p.AWSSecretsMigrations = {Entry<AWSSecretsMigration>("")};
  p.HashiMigrations = {Entry<HashiMigration>("kept")};
  ASSERT_TRUE(p.GenerateIdIfNeeded());
  EXPECT_TRUE(std::regex_match(p.AWSSecretsMigrations[0].General.Id, std::regex("[0-9A-Za-z]{32}")));
  EXPECT_EQ(p.HashiMigrations[0].General.Id, "kept");

  // Every kind without an id, the added kinds included; the random source is
  // asked in the order AWS, AD, GCP, Azure, K8s, Vault, 1Password, Conjur,
  // Mock, server inventory, certificate.
  MigrationsConfigPart all;
  all.HashiMigrations.push_back({});
  all.AWSSecretsMigrations.push_back({});
  all.GCPSecretsMigrations.push_back({});
  all.K8SMigrations.push_back({});
  all.AzureKVMigrations.push_back({});
  all.OnePasswordMigrations.push_back({});
  all.ActiveDirectoryMigrations.push_back({});
  all.ServerInventoryMigrations.push_back({});
  all.CertificateMigrations.push_back({});
  all.ConjurMigrations.push_back({});
  all.MockMigrations.push_back({});
  int n = 0;
  ASSERT_TRUE(all.GenerateIdIfNeeded([&](int len) -> Result<std::string> {
    EXPECT_EQ(len, 32);
    return std::to_string(++n);
  }));
  EXPECT_EQ(all.GetAllMigrationsIDs(), (Ids{"6", "1", "3", "5", "4", "7", "2", "8", "9", "10", "11"}));

  // A failing source stops at once; ids given before stay.
  MigrationsConfigPart q;
  q.AWSSecretsMigrations = {{}, {}};
  int calls = 0;
  auto r = q.GenerateIdIfNeeded([&](int) -> Result<std::string> {
    if (++calls == 2) return Fail(Errorf("no entropy"));
    return std::string("first");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "no entropy");
  EXPECT_EQ(q.AWSSecretsMigrations[0].General.Id, "first");
  EXPECT_EQ(q.AWSSecretsMigrations[1].General.Id, "");
}

TEST(MigrationIds, ListsInTheirOrder) {
  auto p = OneOfEach();
  p.ConjurMigrations.push_back(Entry<ConjurMigration>(""));
  EXPECT_EQ(p.GetAllMigrationsIDs(),
            (Ids{"vault", "aws", "gcp", "k8s", "azure", "1p", "ad", "conjur", "", "mock", "si", "cert"}));
  EXPECT_EQ(p.GetConjurMigrationsIDs(), (Ids{"conjur", ""}));
  EXPECT_EQ(p.GetCertificateMigrationsIDs(), (Ids{"cert"}));
  EXPECT_EQ(MigrationsConfigPart{}.GetAllMigrationsIDs(), Ids{});
}

TEST(MigrationIds, GettersReturnTheStoredEntry) {
  auto p = OneOfEach();
  p.HashiMigrations.push_back(Entry<HashiMigration>("vault", "second"));
  HashiMigration* m = p.GetHashiMigration("vault");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->General.Name, "n-vault");
  m->General.Message = "changed";
  EXPECT_EQ(p.HashiMigrations[0].General.Message, "changed");
  EXPECT_EQ(p.GetHashiMigration("VAULT"), nullptr);
  EXPECT_NE(p.GetServerInventoryMigration("si"), nullptr);
}

TEST(MigrationIds, IdByNameFollowsTheSearchOrderAndCase) {
  struct Case {
    const char* why;
    std::function<void(MigrationsConfigPart&)> setup;
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"vault before AD",
       [](auto& p) { p.ActiveDirectoryMigrations[0].General.Name = p.HashiMigrations[0].General.Name = "dup"; },
       "dup", "vault"},
      {"AD before 1Password",
       [](auto& p) { p.OnePasswordMigrations[0].General.Name = p.ActiveDirectoryMigrations[0].General.Name = "dup"; },
       "dup", "ad"},
      {"case counts", [](auto&) {}, "N-VAULT", ""},
      {"certificate entries are found", [](auto&) {}, "n-cert", "cert"},
      {"no such name", [](auto&) {}, "nothing", ""},
      {"an entry without id answers its empty id", [](auto& p) { p.MockMigrations[0].General.Id = ""; }, "n-mock",
       ""},
  };
  for (const auto& c : cases) {
    auto p = OneOfEach();
    c.setup(p);
    EXPECT_EQ(p.GetMigrationIDByMigrationName(c.name), c.want) << c.why;
  }
}

TEST(MigrationIds, DetailsById) {
  auto p = OneOfEach();
  p.CertificateMigrations[0].Payload.Folder = "/certs";
  auto d = p.GetMigrationDetailsByMigrationID("cert");
  ASSERT_TRUE(d.General);
  EXPECT_EQ(d.General->Name, "n-cert");
  EXPECT_EQ(d.Type, "certificate");
  ASSERT_NE(d.Payload.As<CertificatePayload>(), nullptr);
  EXPECT_EQ(d.Payload.As<CertificatePayload>()->Folder, "/certs");
  // Detached from the part.
  p.CertificateMigrations[0].Payload.Folder = "/other";
  EXPECT_EQ(d.Payload.As<CertificatePayload>()->Folder, "/certs");

  auto none = p.GetMigrationDetailsByMigrationID("missing");
  EXPECT_FALSE(none.General);
  EXPECT_TRUE(none.Payload.IsNil());
  EXPECT_EQ(none.Type, "");
}

TEST(MigrationReply, AdjustStatusForResponse) {
  MigrationsConfigPart p;
  for (const char* status : {"running", "Running", "RUNNING", "failed", ""}) {
    auto e = Entry<HashiMigration>(std::string("id-") + status, "name", status);
    e.General.Message = "msg";
    e.General.Schedule.raw = R"({"every":"1h"})";
    e.Payload.Token = "vault-token";
    e.Payload.Url = "https://vault";
    e.Payload.HashiTargetID = 4;
    p.HashiMigrations.push_back(e);
  }
  auto gcp = Entry<GCPSecretsMigration>("gcp", "g", "running");
  gcp.Payload = {"{creds}", "my-project", true};
  p.GCPSecretsMigrations = {gcp};
  auto cert = Entry<CertificateMigration>("cert", "c", "running");
  cert.Payload.Folder = "/certs";
  p.CertificateMigrations = {cert};

  p.AdjustStatusForResponse();
  std::vector<std::string> statuses;
  for (const auto& e : p.HashiMigrations) {
    statuses.push_back(e.General.Status);
    EXPECT_EQ(*json::Marshal(e.Payload), "{}");
    EXPECT_EQ(e.General.Name, "name");
    EXPECT_EQ(e.General.Message, "msg");
    EXPECT_EQ(e.General.Schedule.raw, R"({"every":"1h"})");
  }
  EXPECT_EQ(statuses, (Ids{"Running", "Not running", "Not running", "Not running", "Not running"}));
  EXPECT_EQ(p.HashiMigrations[1].General.Id, "id-Running");
  EXPECT_EQ(*json::Marshal(p.GCPSecretsMigrations[0].Payload),
            R"({"project_id":"my-project","use_gw_cloud_identity":true})");
  EXPECT_EQ(p.CertificateMigrations[0].General.Status, "Running");
  EXPECT_EQ(p.CertificateMigrations[0].Payload.Folder, "");
}

TEST(MigrationStatusMerge, CreatesMapsAndReplacesValues) {
  MigrationStatus s;
  MigrationStatus other;
  other.LastStatuses.emplace()["a"] = "running";
  EXPECT_EQ(*json::Marshal(s), R"({"last_statuses":null,"last_reports":null,"last_messages":null})");
  s.Update(other);
  EXPECT_EQ(*json::Marshal(s), R"({"last_statuses":{"a":"running"},"last_reports":{},"last_messages":{}})");

  (*s.LastMessages)["mine"] = "kept";
  (*other.LastStatuses)["a"] = "done";
  other.LastReports.emplace()["a"] = "r";
  s.Update(other);
  EXPECT_EQ(*json::Marshal(s),
            R"({"last_statuses":{"a":"done"},"last_reports":{"a":"r"},"last_messages":{"mine":"kept"}})");
}

TEST(MigrationPayload, ByType) {
  Migration m;
  m.General.Type = "vault";
  Any p = m.GetPayload();
  ASSERT_FALSE(p.IsNil());
  ASSERT_NE(p.As<std::optional<HashiPayload>>(), nullptr);
  EXPECT_FALSE(p.As<std::optional<HashiPayload>>()->has_value());

  m.General.Type = "Vault";
  EXPECT_TRUE(m.GetPayload().IsNil());

  m.General.Type = "conjur";
  m.ConjurPayload = voduv::ConjurPayload{"acct", "https://c", "u", "k"};
  Any conjur = m.GetPayload();
  auto c = conjur.As<std::optional<ConjurPayload>>();
  ASSERT_TRUE(c && c->has_value());
  EXPECT_EQ((*c)->ConjurAccount, "acct");

  m.General.Type = "certificate";
  m.CertificatePayload.emplace().Folder = "/f";
  GatewayMigrationConfigRequestParams req{m};
  Any cert = req.GetPayload();
  ASSERT_NE(cert.As<std::optional<CertificatePayload>>(), nullptr);
  EXPECT_EQ((*cert.As<std::optional<CertificatePayload>>())->Folder, "/f");
}

TEST(MigrationPayload, UsesHashiTargetRef) {
  struct Case {
    const char* type;
    std::optional<int64_t> target;
    bool want;
  };
  const Case cases[] = {
      {"vault", 3, true}, {"vault", 0, false}, {"vault", -1, false}, {"vault", std::nullopt, false},
      {"conjur", 3, false},
  };
  for (const auto& c : cases) {
    Migration m;
    m.General.Type = c.type;
    if (c.target) m.HPayload.emplace().HashiTargetID = *c.target;
    EXPECT_EQ(m.UsesHashiTargetRef(), c.want) << c.type << " " << c.target.value_or(-99);
    EXPECT_EQ(GatewayMigrationConfigRequestParams{m}.UsesHashiTargetRef(), c.want);
  }
}

ActiveDirectoryMigration StoredAd() {
  auto e = Entry<ActiveDirectoryMigration>("ad1", "stored-name", "running");
  e.General.Prefix = "/stored";
  e.General.Message = "last run ok";
  e.General.Type = "active_directory";
  e.Payload.ActiveDirectoryTargetID = 5;
  e.Payload.DomainName = "corp.local";
  e.Payload.WinrmPort = "5986";
  e.Payload.DiscoveryTypes = {"domain_users", "computers"};
  e.Payload.PasswordPolicy = types::PasswordPolicyInfo{12, true, true, true, false};
  e.Payload.UserGroups = {"admins"};
  return e;
}

TEST(MigrationUpdate, WholeReplacementTakesStatusScheduleAndTimes) {
  MigrationsConfigPart stored;
  auto old = Entry<HashiMigration>("v1", "old", "running");
  old.General.Schedule.raw = R"({"cron":"* * * * *"})";
  ASSERT_TRUE(old.General.LastModified.UnmarshalJSON(R"("2024-05-01T14:00:00Z")"));
  old.Payload.Token = "t";
  stored.HashiMigrations = {old, Entry<HashiMigration>("v1", "second stored")};

  auto fresh = Entry<HashiMigration>("v1", "new");
  fresh.Payload.Url = "https://vault";
  EXPECT_TRUE(stored.UpdateHashiMigration(fresh));
  EXPECT_EQ(*json::Marshal(stored.HashiMigrations[0]), *json::Marshal(fresh));
  EXPECT_EQ(stored.HashiMigrations[1].General.Name, "second stored");  // only the first with the id
  EXPECT_FALSE(stored.UpdateHashiMigration(Entry<HashiMigration>("unknown")));
  EXPECT_EQ(stored.HashiMigrations.size(), 2u);
}

TEST(MigrationUpdate, BatchAppliesInOrderAndListsEachApplication) {
  auto stored = OneOfEach();
  MigrationsConfigPart update;
  update.MockMigrations = {Entry<MockMigration>("mock", "m2")};
  update.ConjurMigrations = {Entry<ConjurMigration>("conjur", "first"), Entry<ConjurMigration>("conjur", "later"),
                             Entry<ConjurMigration>("not-stored")};
  update.AWSSecretsMigrations = {Entry<AWSSecretsMigration>("aws", "a2")};
  update.HashiMigrations = {Entry<HashiMigration>("vault", "v2")};
  update.ActiveDirectoryMigrations = {Entry<ActiveDirectoryMigration>("ad", "ad2")};
  update.ServerInventoryMigrations = {Entry<ServerInventoryMigration>("si", "si2")};
  update.CertificateMigrations = {Entry<CertificateMigration>("cert", "c2")};
  update.CertificateMigrations[0].Payload.Folder = "/new";

  EXPECT_EQ(stored.UpdateMigrations(update), (Ids{"vault", "ad", "aws", "conjur", "conjur", "mock", "si", "cert"}));
  EXPECT_EQ(stored.ConjurMigrations.size(), 1u);
  EXPECT_EQ(stored.ConjurMigrations[0].General.Name, "later");
  EXPECT_EQ(stored.ActiveDirectoryMigrations[0].General.Name, "ad2");
  EXPECT_EQ(stored.ServerInventoryMigrations[0].General.Name, "si2");
  EXPECT_EQ(stored.CertificateMigrations[0].Payload.Folder, "/new");
}

TEST(MigrationUpdate, ActiveDirectoryAllFields) {
  MigrationsConfigPart stored;
  stored.ActiveDirectoryMigrations = {StoredAd()};
  ActiveDirectoryMigration u;
  u.General.Id = "ad1";
  u.General.Status = "failed";
  u.General.Prefix = "/new";
  u.Payload.WinrmPort = "5985";
  ASSERT_TRUE(stored.UpdateActiveDirectoryMigration(u));
  const auto& got = stored.ActiveDirectoryMigrations[0];
  EXPECT_EQ(got.General.Name, "stored-name");  // an empty name keeps the stored one
  EXPECT_EQ(got.General.Prefix, "/new");
  EXPECT_EQ(got.General.Status, "running");  // never from the update
  EXPECT_EQ(got.General.Message, "last run ok");
  EXPECT_EQ(got.Payload.ActiveDirectoryTargetID, 5);  // 0 never taken
  EXPECT_EQ(got.Payload.WinrmPort, "5985");
  EXPECT_EQ(got.Payload.DomainName, "");  // every other field taken, empty or not
  EXPECT_TRUE(got.Payload.DiscoveryTypes.empty());
  EXPECT_FALSE(got.Payload.PasswordPolicy);

  u.Payload.ActiveDirectoryTargetID = 7;
  ASSERT_TRUE(stored.UpdateActiveDirectoryMigration(u));
  EXPECT_EQ(stored.ActiveDirectoryMigrations[0].Payload.ActiveDirectoryTargetID, 7);
  EXPECT_EQ(FullMigrationFieldSet().size(), 33u);
}

TEST(MigrationUpdate, ActiveDirectoryFieldSets) {
  struct Case {
    const char* why;
    MigrationFieldSet fields;
    std::function<void(ActiveDirectoryMigration&)> expect;
  };
  const Case cases[] = {
      {"only winrm_port, given empty",
       {{"winrm_port", true}},
       [](auto& want) { want.Payload.WinrmPort = ""; }},
      {"present but empty set", {}, [](auto&) {}},
      {"name mapped to false", {{"name", false}, {"domain_name", false}}, [](auto&) {}},
      {"name and groups",
       {{"name", true}, {"user_groups", true}, {"password_policy", true}},
       [](auto& want) {
         want.General.Name = "renamed";
         want.Payload.UserGroups.clear();
         want.Payload.PasswordPolicy.reset();
       }},
  };
  for (const auto& c : cases) {
    MigrationsConfigPart stored;
    stored.ActiveDirectoryMigrations = {StoredAd()};
    MigrationsConfigPart update;
    auto u = Entry<ActiveDirectoryMigration>("ad1", "renamed", "failed");
    update.ActiveDirectoryMigrations = {u};
    MigrationFieldSetsById sets{{"ad1", c.fields}, {"other", {{"domain_name", true}}}};
    EXPECT_EQ(stored.UpdateMigrationsWithFields(&sets, update), Ids{"ad1"}) << c.why;
    auto want = StoredAd();
    c.expect(want);
    EXPECT_EQ(*json::Marshal(stored.ActiveDirectoryMigrations[0]), *json::Marshal(want)) << c.why;
  }
}

TEST(MigrationDelete, RemovesEveryEntryWithTheIdsKeepingOrder) {
  auto p = OneOfEach();
  p.HashiMigrations = {Entry<HashiMigration>("a"), Entry<HashiMigration>("b"), Entry<HashiMigration>("c"),
                       Entry<HashiMigration>("b"), Entry<HashiMigration>("")};
  auto before = p.GetAllMigrationsIDs();
  p.DeleteMigrations({});
  EXPECT_EQ(p.GetAllMigrationsIDs(), before);

  p.DeleteMigrations({"b", "si", "cert", "unknown", "b"});
  EXPECT_EQ(p.GetHashiMigrationsIDs(), (Ids{"a", "c", ""}));
  EXPECT_TRUE(p.ServerInventoryMigrations.empty());
  EXPECT_TRUE(p.CertificateMigrations.empty());
  EXPECT_EQ(p.GetMockMigrationsIDs(), Ids{"mock"});

  p.DeleteMigrations({""});
  EXPECT_EQ(p.GetHashiMigrationsIDs(), (Ids{"a", "c"}));
}

}  // namespace
}  // namespace morvelin::voduv
