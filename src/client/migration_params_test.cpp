#include "client/migration_params.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "client/cmd.h"
#include "client/profile.h"
#include "client/runner.h"
#include "client/test_support.h"
#include "core/json.h"
#include "core/json.h"
#include "core/testing/scratch_dir.h"
#include "fake/fake_server.h"

namespace morvelin::client {
namespace {

using testing::RunLine;

std::string ErrText(const Result<void>& r) { return r ? "" : r.error().Message(); }

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A small file in a fresh temporary folder, removed with the object.
struct TempFile {
  std::string dir, path;
  explicit TempFile(const std::string& content) {
    dir = test_env::NewScratchFolder("mv-migration");
    path = dir + "/key";
    std::ofstream(path) << content;
  }
  ~TempFile() {
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
  }
};

TEST(Migrations, SupportedKindsText) {
  EXPECT_EQ(SupportedMigrationTypes(),
            "hashi/aws/gcp/k8s/azure_kv/conjur/active_directory/server_inventory/certificate");
  GatewayMigrations m;
  EXPECT_EQ(ErrText(m.ValidateGatewayMigrationInput("AWS", false)),
            "Invalid migration type AWS, supported types: "
            "hashi/aws/gcp/k8s/azure_kv/conjur/active_directory/server_inventory/certificate");
}

using Setter = std::function<void(GatewayMigrations&)>;

struct KindCase {
  std::string name;
  std::string kind;
  Setter set;
  std::string err;
};

void setK8sURL(GatewayMigrations& m) { m.K8s.K8SServer = "https://k8s:6443"; }
void setSiBase(GatewayMigrations& m) {
  m.ServerInventory.SiTargetName = "t";
  m.ServerInventory.SiUsersPathTemplate = "/u/{{COMPUTER_NAME}}/{{USERNAME}}";
}
Setter both(Setter a, Setter b) {
  return [a, b](GatewayMigrations& m) {
    a(m);
    b(m);
  };
}

TEST(Migrations, CreateValidationPerKind) {
  std::vector<KindCase> cases = {
      {"vault target with url", "hashi",
       [](auto& m) {
         m.Hasi.HashiTargetName = "t";
         m.Hasi.HashiUrl = "u";
       },
       "--target-name cannot be set together with --hashi-url or --hashi-token"},
      {"vault no token", "hashi", [](auto& m) { m.Hasi.HashiUrl = "u"; },
       "Missing required parameter - hashi token"},
      {"vault no url", "hashi", [](auto& m) { m.Hasi.HashiToken = "t"; },
       "Missing required parameter - hashi url"},
      {"vault bad mode", "hashi",
       [](auto& m) {
         m.Hasi.HashiTargetName = "t";
         m.Hasi.HashiMetadataMode = "partial";
       },
       R"(invalid hashi metadata mode "partial", supported values: full, minimal, none)"},
      {"vault delete-remote false without qjn", "hashi",
       [](auto& m) {
         m.Hasi.HashiTargetName = "t";
         m.Hasi.HashiDeleteRemote.value = false;
         m.Hasi.HashiQjnName = "  ";
       },
       "--delete-remote requires --qjn-name to be set"},
      {"vault delete-remote with qjn", "hashi",
       [](auto& m) {
         m.Hasi.HashiTargetName = "t";
         m.Hasi.HashiDeleteRemote.value = true;
         m.Hasi.HashiQjnName = "q";
       },
       ""},
      {"aws no key id", "aws", [](auto& m) { m.Aws.AwsSecret = "s"; },
       "Missing required parameter - aws-key-id"},
      {"aws no key", "aws", [](auto& m) { m.Aws.AwsKey = "k"; }, "Missing required parameter - aws-key"},
      {"aws", "aws",
       [](auto& m) {
         m.Aws.AwsKey = "k";
         m.Aws.AwsSecret = "s";
       },
       ""},
      {"gcp project without identity", "gcp", [](auto& m) { m.GCP.GcpProjectId = "p"; },
       "gcp-project-id is only supported with use-gw-cloud-identity"},
      {"gcp identity", "gcp",
       [](auto& m) {
         m.GCP.GCPUseDefaultIdentity = true;
         m.GCP.GcpProjectId = "p";
       },
       ""},
      {"gcp nothing", "gcp", [](auto&) {}, "Missing GCP Service Account key"},
      {"gcp bad data", "gcp", [](auto& m) { m.GCP.ServiceAccountKey = "not base64!"; },
       "failed to decode GCP Service Account key, illegal base64 data at input byte 3"},
      {"gcp missing file", "gcp", [](auto& m) { m.GCP.ServiceAccountKeyFilePath = "/nonexistent/key.json"; },
       "error reading GCP Service Account key file /nonexistent/key.json, open /nonexistent/key.json: no "
       "such file "
       "or directory"},
      {"k8s no url", "k8s", [](auto& m) { m.K8s.K8SToken = "t"; }, "Missing required parameter - k8s-url"},
      {"k8s token", "k8s", both(setK8sURL, [](auto& m) { m.K8s.K8SToken = "t"; }), ""},
      {"k8s nothing", "k8s", setK8sURL,
       "Missing K8s Authentication Credentials - Certificate/Token/Password"},
      {"k8s cert and key without ca", "k8s",
       both(setK8sURL,
            [](auto& m) {
              m.K8s.K8SClientCert = Bytes("c");
              m.K8s.K8SClientKey = Bytes("k");
            }),
       "Missing required parameter - k8s-ca-certificate"},
      {"k8s ca only", "k8s", both(setK8sURL, [](auto& m) { m.K8s.K8SCA = Bytes("ca"); }),
       "Missing required parameter - k8s-client-cert"},
      {"k8s ca and cert", "k8s",
       both(setK8sURL,
            [](auto& m) {
              m.K8s.K8SCA = Bytes("ca");
              m.K8s.K8SClientCert = Bytes("c");
            }),
       "Missing required parameter - k8s-client-key"},
      {"k8s certificates", "k8s",
       both(setK8sURL,
            [](auto& m) {
              m.K8s.K8SCA = Bytes("ca");
              m.K8s.K8SClientCert = Bytes("c");
              m.K8s.K8SClientKey = Bytes("k");
            }),
       ""},
      {"k8s password alone", "k8s", both(setK8sURL, [](auto& m) { m.K8s.K8SPassword = "p"; }),
       "Missing required parameter - k8s-username"},
      {"k8s user alone", "k8s", both(setK8sURL, [](auto& m) { m.K8s.K8SUsername = "u"; }),
       "Missing required parameter - k8s-password"},
      {"k8s user and password", "k8s",
       both(setK8sURL,
            [](auto& m) {
              m.K8s.K8SUsername = "u";
              m.K8s.K8SPassword = "p";
            }),
       ""},
      {"azure nothing", "azure_kv", [](auto&) {}, "Missing required parameter - azure-client-id"},
      {"azure client", "azure_kv", [](auto& m) { m.Azure.AzureClient = "c"; },
       "Missing required parameter - azure-secret"},
      {"azure client secret", "azure_kv",
       [](auto& m) {
         m.Azure.AzureClient = "c";
         m.Azure.AzureSecret = "s";
       },
       "Missing required parameter - azure-tenant-id"},
      {"azure no name", "azure_kv",
       [](auto& m) {
         m.Azure.AzureClient = "c";
         m.Azure.AzureSecret = "s";
         m.Azure.AzureTenant = "t";
       },
       "Missing required parameter - azure-kv-name"},
      {"conjur blank url", "conjur", [](auto& m) { m.Conjur.ConjurURL = "  "; },
       "Missing required parameter - conjur-url"},
      {"conjur no account", "conjur", [](auto& m) { m.Conjur.ConjurURL = "u"; },
       "Missing required parameter - conjur-account"},
      {"conjur no user", "conjur",
       [](auto& m) {
         m.Conjur.ConjurURL = "u";
         m.Conjur.ConjurAccount = "a";
       },
       "Missing required parameter - conjur-username"},
      {"conjur blank key", "conjur",
       [](auto& m) {
         m.Conjur.ConjurURL = "u";
         m.Conjur.ConjurAccount = "a";
         m.Conjur.ConjurUsername = "n";
         m.Conjur.ConjurApiKey = "\t";
       },
       "Missing required parameter - conjur-api-key"},
      {"certificate no hosts", "certificate", [](auto&) {}, "Missing required parameter - hosts"},
      {"certificate", "certificate", [](auto& m) { m.Certificate.Hosts = "10.0.0.0/24"; }, ""},
      {"si no target", "server_inventory", [](auto&) {}, "Missing required parameter - si-target-name"},
      {"si no template", "server_inventory", [](auto& m) { m.ServerInventory.SiTargetName = "t"; },
       "Missing required parameter - si-users-path-template"},
      {"si template without username", "server_inventory",
       [](auto& m) {
         m.ServerInventory.SiTargetName = "t";
         m.ServerInventory.SiUsersPathTemplate = "/u/{{COMPUTER_NAME}}";
       },
       "Invalid parameter value - si-users-path-template, path template should contain '{{COMPUTER_NAME}}' "
       "and "
       "'{{USERNAME}}'"},
      {"si single braces", "server_inventory",
       [](auto& m) {
         m.ServerInventory.SiTargetName = "t";
         m.ServerInventory.SiUsersPathTemplate = "/u/{COMPUTER_NAME}/{USERNAME}";
       },
       "Invalid parameter value - si-users-path-template, path template should contain '{{COMPUTER_NAME}}' "
       "and "
       "'{{USERNAME}}'"},
      {"si bad auto-rotate", "server_inventory",
       both(setSiBase, [](auto& m) { m.ServerInventory.SiAutoRotate = "yes"; }),
       "Invalid parameter value - si-auto-rotate should be true or false"},
      {"si auto-rotate without interval", "server_inventory",
       both(setSiBase, [](auto& m) { m.ServerInventory.SiAutoRotate = "true"; }),
       "Missing required parameter - si-rotation-interval"},
      {"si auto-rotate at hour 0", "server_inventory",
       both(setSiBase,
            [](auto& m) {
              m.ServerInventory.SiAutoRotate = "true";
              m.ServerInventory.SiRotationInterval = 7;
            }),
       "Missing required parameter - si-rotation-hour"},
      {"si bad rdp switch", "server_inventory",
       both(setSiBase, [](auto& m) { m.ServerInventory.SiTVXEnableRDP = "on"; }),
       "Invalid parameter value - si-tvx-enable-rdp should be true or false"},
  };
  for (const auto& c : cases) {
    GatewayMigrations m;
    c.set(m);
    EXPECT_EQ(ErrText(m.ValidateGatewayMigrationInput(c.kind, false)), c.err) << c.name;
  }
}

TEST(Migrations, VaultMetadataModeByMode) {
  struct Case {
    std::string given;
    bool update;
    std::string stored;
  };
  for (const auto& c : std::vector<Case>{
           {"", false, "full"}, {"", true, ""}, {" Minimal ", false, "minimal"}, {"NONE", true, "none"}}) {
    GatewayHasiMigration h;
    h.HashiTargetName = "t";
    h.HashiMetadataMode = c.given;
    h.HashiImportAsJson = "";
    ASSERT_TRUE(h.validateHasiInputs(c.update).has_value());
    EXPECT_EQ(h.HashiMetadataMode, c.stored) << c.given;
    EXPECT_EQ(h.HashiImportAsJson, "true");
  }
}

TEST(Migrations, GCPKeyFromFileFillsKeyData) {
  TempFile file("a2V5\ndGV4dA==\n");  // base64 of "keytext", with line breaks
  GatewayMigrations m;
  m.GCP.ServiceAccountKeyFilePath = file.path;
  ASSERT_EQ(ErrText(m.ValidateGatewayMigrationInput("gcp", false)), "");
  EXPECT_EQ(m.GCP.ServiceAccountKey, "a2V5\ndGV4dA==\n");
  EXPECT_EQ(m.GCP.ServiceAccountKeyDecoded, "keytext");
  EXPECT_EQ(ErrText(m.ValidateGatewayMigrationInput("gcp", false)), "");

  // On the gateway the caller's file is out of reach.
  GatewayMigrations relayed;
  relayed.GCP.ServiceAccountKeyFilePath = file.path;
  EXPECT_EQ(ErrText(relayed.ValidateGatewayMigrationInput("gcp", true)), "Missing GCP Service Account key");

  TempFile bad("%%%");
  GatewayMigrations b;
  b.GCP.ServiceAccountKeyFilePath = bad.path;
  EXPECT_EQ(ErrText(b.ValidateGatewayMigrationInput("gcp", false)),
            "failed to decode GCP Service Account key, illegal base64 data at input byte 0");
  EXPECT_EQ(b.GCP.ServiceAccountKey, "");
}

TEST(Migrations, UpdateKindDetection) {
  struct Case {
    std::string name;
    Setter set;
    std::string kind, err;
  };
  for (const auto& c : std::vector<Case>{
           {"nothing", [](auto&) {}, "", "not enugth argument to perform migration update validation"},
           {"only hashi-json", [](auto& m) { m.Hasi.HashiImportAsJson = "false"; }, "",
            "not enugth argument to perform migration update validation"},
           {"only k8s-skip-system", [](auto& m) { m.K8s.K8SSkipSystem = true; }, "k8s",
            "Missing required parameter - k8s-url"},
           {"k8s before hashi",
            [](auto& m) {
              m.K8s.K8SNamespace = "ns";
              m.Hasi.HashiUrl = "u";
            },
            "k8s", "Missing required parameter - k8s-url"},
           {"vault before aws",
            [](auto& m) {
              m.Hasi.HashiTargetName = "t";
              m.Aws.AwsKey = "k";
            },
            "hashi", ""},
           {"aws", [](auto& m) { m.Aws.AwsSecret = "s"; }, "aws", "Missing required parameter - aws-key-id"},
           {"gcp identity", [](auto& m) { m.GCP.GCPUseDefaultIdentity = true; }, "gcp", ""},
           {"azure", [](auto& m) { m.Azure.AzureTenant = "t"; }, "azure_kv",
            "Missing required parameter - azure-client-id"},
           {"conjur", [](auto& m) { m.Conjur.ConjurApiKey = "k"; }, "conjur",
            "Missing required parameter - conjur-url"},
           {"server inventory", [](auto& m) { m.ServerInventory.SiUsersPathTemplate = "x"; },
            "server_inventory", "Missing required parameter - si-target-name"},
           {"certificate", [](auto& m) { m.Certificate.Hosts = "h"; }, "certificate", ""},
           {"active directory by skip-dry-run", [](auto& m) { m.ActiveDirectory.SkipDryRun = "true"; },
            "active_directory", "Missing required parameter - ad-target-name"},
       }) {
    GatewayMigrations m;
    c.set(m);
    auto [kind, r] = m.ValidateGatewayMigrationUpdateInput(false);
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(ErrText(r), c.err) << c.name;
    if (c.kind == "hashi") { EXPECT_EQ(m.Hasi.HashiMetadataMode, ""); }  // update: no "full"
  }
}

TEST(Migrations, DaysToExpirationEvents) {
  struct Case {
    std::vector<std::string> days;
    std::vector<int64_t> seconds;
    std::string err;
  };
  for (const auto& c : std::vector<Case>{
           {{"1", "5"}, {86400, 432000}, ""},
           {{}, {}, ""},
           {{"0"}, {}, R"("0" is not a valid amount of days)"},
           {{"x"}, {}, R"("x" is not a valid amount of days)"},
           {{" 1"}, {}, R"(" 1" is not a valid amount of days)"},
           {{"-3"}, {}, R"("-3" is not a valid amount of days)"},
           {{"1", "x\t"}, {}, R"("x\t" is not a valid amount of days)"},
           {{"100000000000000000000"}, {}, R"("100000000000000000000" is not a valid amount of days)"},
           // The largest count whose seconds fit a signed 64-bit number, and the next.
           {{"106751991167300"}, {int64_t{106751991167300} * 86400}, ""},
           {{"106751991167301"}, {}, R"("106751991167301" is not a valid amount of days)"},
       }) {
    auto r = parseDaysToExpirationEvents(c.days);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    std::vector<int64_t> got;
    for (const auto& e : *r) got.push_back(e.SecondsBefore);
    EXPECT_EQ(got, c.seconds);
  }
}

TEST(Migrations, ServerInventoryPayloadFromTheDerivedFields) {
  GatewayMigrations m;
  auto& s = m.ServerInventory;
  setSiBase(m);
  s.SiLocalUsersIgnore = "admin,guest";
  s.SiUserGroups = "g1,g2";
  s.SiAutoRotate = "true";
  s.SiRotationInterval = 30;
  s.SiRotationHour = 4;
  s.SiTVXEnableRDP = "";
  ASSERT_EQ(ErrText(m.ValidateGatewayMigrationInput("server_inventory", false)), "");
  EXPECT_EQ(s.SiTVXEnableRDP, "false");
  auto p = m.GetServerInventoryPayload(42);
  EXPECT_EQ(p.MigrationTargetID, 42);
  EXPECT_EQ(p.UsersRotatedSecretsPathTemplate, "/u/{{COMPUTER_NAME}}/{{USERNAME}}");
  EXPECT_EQ(p.ServerTargetsPathTemplate, "");
  EXPECT_EQ(p.UsersIgnoreList, (std::map<std::string, bool>{{"admin", true}, {"guest", true}}));
  m.ServerInventory.SiLocalUsersIgnoreList.clear();
  EXPECT_EQ(json::Marshal(m.GetServerInventoryPayload(42).UsersIgnoreList).value_or(""), "{}");
  EXPECT_EQ(p.UserGroups, (std::vector<std::string>{"g1", "g2"}));
  EXPECT_TRUE(p.AutoRotate);
  EXPECT_FALSE(p.EnableRdpTVX);
  EXPECT_EQ(p.AutoRotateIntervalInDays, 30);
  EXPECT_EQ(p.AutoRotateRotationHour, 4);

  GatewayServerInventoryMigration lone = s;
  lone.SiUserGroupList.reset();
  lone.SiUserGroups = ",";
  ASSERT_EQ(ErrText(lone.validateServerInventoryInputs()), "");
  EXPECT_EQ(lone.SiUserGroupList, (std::vector<std::string>{"", ""}));
}

// GatewayMigrations as a command embeds it: parsed from an argument list by
// the framework, validated in the pre-run step, shown in help and relayed.

// The kind the pre-run step validates ("update": detected; "": none).
struct migrationProbe {
  std::string kind;
  std::optional<GatewayMigrations> seen;
  int runs = 0;
};

// The pre-run and run steps of a migration command, over the embedded block.
struct migrationSteps : RunnerCommand, PreRunner, Cmd, GatewayMigrations {
  migrationProbe* probe = nullptr;
  std::string Desc() const override { return "A command with the migration flags"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const RunContext&, cli::Context&, bool curl) override {
    UpdateBCParams();
    if (probe->kind.empty()) return {};
    if (probe->kind == "update") return ValidateGatewayMigrationUpdateInput(curl).second;
    MORVELIN_TRY_VOID(ValidateGatewayMigrationInput(probe->kind, curl));
    if (probe->kind == "certificate") MORVELIN_TRY_VOID(ParseExpirationEvents());
    return {};
  }
  RunResult record() {
    probe->runs++;
    probe->seen = static_cast<GatewayMigrations&>(*this);
    return RunResult();
  }
};

struct migrationCmd : Command<migrationCmd>, migrationSteps {
  void Reflect(reflect::Fields& f) {
    f.Embed("Cmd", static_cast<Cmd&>(*this));
    f.Embed("GatewayMigrations", static_cast<GatewayMigrations&>(*this));
  }
  std::string Name() const override { return "mig-test"; }
  RunResult Run(const RunContext&, sdk::Client*, bool) override { return record(); }
};

// The same with a profile, so that it can be relayed.
struct relayedMigrationCmd : Command<relayedMigrationCmd>, migrationSteps, Profile {
  void Reflect(reflect::Fields& f) {
    f.Embed("Cmd", static_cast<Cmd&>(*this));
    f.Embed("GatewayMigrations", static_cast<GatewayMigrations&>(*this));
    f.Embed("Profile", static_cast<Profile&>(*this));
  }
  std::string Name() const override { return "mig-relay"; }
  RunResult Run(const RunContext&, sdk::Client*, bool) override { return record(); }
};

class MigrationCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = fake::FakeServer::Start();
    ASSERT_NE(server_, nullptr);
    RunnerHooks h;
    h.gatewayURL = [this] { return relay_ ? server_->BaseUrl() + "/api/v1" : std::string(); };
    h.isCurlContext = [] { return false; };
    h.applyTrustedTLSCertificateFile = [](const std::string&) {};
    SetRunnerHooks(h);
    reg_.Register("mig-test", [this] {
      auto c = std::make_unique<migrationCmd>();
      c->probe = &probe_;
      return c;
    });
    reg_.Register("mig-relay", [this] {
      auto c = std::make_unique<relayedMigrationCmd>();
      c->probe = &probe_;
      return c;
    });
  }
  void TearDown() override { ResetRunnerHooks(); }

  std::string Fails(const std::vector<std::string>& args) {
    auto r = RunLine(reg_, args);
    EXPECT_TRUE(r.err.has_value());
    EXPECT_EQ(probe_.runs, 0);
    EXPECT_TRUE(server_->Requests().empty());
    return r.err ? r.err->Message() : "";
  }

  std::unique_ptr<fake::FakeServer> server_;
  bool relay_ = false;
  migrationProbe probe_;
  Registry reg_;
};

TEST_F(MigrationCommand, FlagsParseIntoTheBlocks) {
  auto r = RunLine(reg_, {"mig-test",
                          "--hashi-ns",
                          "a",
                          "--hashi-ns",
                          "b",
                          "--ad-target-name",
                          "x",
                          "--ad-target-name-bc",
                          "old",
                          "--ad-domain-name=",
                          "--ad-domain-name-bc",
                          "kept",
                          "--ad-cert-expiration-event-in",
                          "1",
                          "--ad-cert-expiration-event-in",
                          "5",
                          "--ad-rotation-hour",
                          "3",
                          "-o",
                          "10.0.0.1",
                          "--k8s-ca-certificate",
                          "65"});
  ASSERT_FALSE(r.err) << r.err->Message();
  ASSERT_TRUE(probe_.seen.has_value());
  const auto& m = *probe_.seen;
  EXPECT_EQ(m.Hasi.HashiNamespaces, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m.ActiveDirectory.AdTargetName, "x");     // the current flag wins
  EXPECT_EQ(m.ActiveDirectory.AdDomainName, "kept");  // an empty current value leaves the legacy one
  EXPECT_FALSE(m.ActiveDirectory.AdDomainNameV2.has_value());
  EXPECT_EQ(m.ActiveDirectory.AdRotationHour, 3);
  EXPECT_EQ(m.ActiveDirectory.AdCertificatesExpirationEventsInDays, (std::vector<std::string>{"1", "5"}));
  EXPECT_EQ(m.Certificate.Hosts, "10.0.0.1");
  EXPECT_EQ(m.Certificate.PortRanges, "443");
  EXPECT_EQ(m.Hasi.HashiImportAsJson, "true");
  EXPECT_EQ(m.Aws.AwsRegion, "us-east-2");
  EXPECT_EQ(m.ActiveDirectory.TargetsType, "windows");
  EXPECT_EQ(m.K8s.K8SCA, std::vector<uint8_t>{65});
}

TEST_F(MigrationCommand, HelpListsTheCurrentFlagsAndHidesTheLegacyOnes) {
  auto r = RunLine(reg_, {"mig-test", "-h"});
  ASSERT_FALSE(r.err) << r.err->Message();
  for (const char* flag :
       {"--ad-target-name", "--ad-rotation-hour", "--gcp-key-data", "--gcp-key-file-path",
        "--hashi-metadata-mode", "--si-target-name", "--port-ranges", "--expiration-event-in",
        "--skip-dry-run", "--conjur-api-key", "--k8s-client-cert"}) {
    EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
  }
  EXPECT_EQ(r.out.find("-bc"), std::string::npos) << r.out;
  EXPECT_EQ(probe_.runs, 0);
}

TEST_F(MigrationCommand, RelayCarriesTheKeyDataAndNoFilePathOrDerivedValue) {
  relay_ = true;
  probe_.kind = "gcp";
  server_->Route("POST", "/api/v1", fake::Reply::Json(200, R"({"status":"success","response":{"ok":true}})"));
  TempFile key("a2V5dGV4dA==");
  auto r = RunLine(reg_, {"mig-relay", "-g", key.path, "--si-users-ignore", "a,b", "--profile", "t-abc"});
  ASSERT_FALSE(r.err) << r.err->Message();
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  auto any = json::ParseAny(reqs[0].body);
  ASSERT_TRUE(any.has_value());
  const auto* body = any->As<AnyMap>();
  ASSERT_NE(body, nullptr);
  ASSERT_TRUE(body->count("gcp-key-data"));
  EXPECT_EQ(*body->at("gcp-key-data").As<std::string>(), "a2V5dGV4dA==");
  EXPECT_EQ(*body->at("si-users-ignore").As<std::string>(), "a,b");
  EXPECT_EQ(*body->at("cmd").As<std::string>(), "mig-relay");
  for (const auto& [k, v] : *body) {
    EXPECT_EQ(k.find("file-path"), std::string::npos) << k;
    EXPECT_EQ(k.find("Decoded"), std::string::npos) << k;
    EXPECT_EQ(k.find("List"), std::string::npos) << k;
    EXPECT_EQ(k.find("Boolean"), std::string::npos) << k;
    EXPECT_NE(k, "gcp-key");
  }
  EXPECT_EQ(probe_.runs, 0);  // ran on the gateway
}

TEST_F(MigrationCommand, BadInputFailsBeforeAnythingIsSent) {
  relay_ = true;
  TempFile notBase64("this is not base64");
  struct Case {
    std::string kind;
    std::vector<std::string> args;
    std::string err;
  };
  for (const auto& c : std::vector<Case>{
           {"gcp",
            {"mig-relay", "-g", "/nonexistent/key", "--profile", "t-abc"},
            "error reading GCP Service Account key file /nonexistent/key, open /nonexistent/key: no such "
            "file or "
            "directory"},
           {"gcp",
            {"mig-relay", "-g", notBase64.path, "--profile", "t-abc"},
            "failed to decode GCP Service Account key, illegal base64 data at input byte 4"},
           {"certificate",
            {"mig-relay", "-o", "h", "--expiration-event-in", "100000000000000000000", "--profile", "t-abc"},
            R"("100000000000000000000" is not a valid amount of days)"},
           {"update",
            {"mig-relay", "--profile", "t-abc"},
            "not enugth argument to perform migration update validation"},
       }) {
    probe_.kind = c.kind;
    EXPECT_EQ(Fails(c.args), c.err);
  }
  // A number flag that does not read fails in the framework.
  probe_.kind = "";
  EXPECT_EQ(Fails({"mig-relay", "--si-rotation-interval", "x", "--profile", "t-abc"}),
            "ERR! `x' couldn't converted to an int");
}

}  // namespace
}  // namespace morvelin::client
