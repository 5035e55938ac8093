// The gateway migration commands through the real binary against the fake
// gateway and the fake platform (which keeps the targets a migration names):
// the bodies of create and update for every kind (compared with the golden
// files of testdata/migrations), the schedule, the update inference, the
// update path, the flat and per-kind words, and delete, sync, status, get
// and list.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/urlx.h"
#include "fake/fake_server.h"
#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

const std::filesystem::path kGoldenDir = MORVELIN_MIGRATION_GOLDEN_DIR;

// The golden bodies of one kind: lines "case: {json}".
std::map<std::string, std::string> Golden(const std::string& kind) {
  std::map<std::string, std::string> out;
  std::ifstream in(kGoldenDir / (kind + ".golden"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    auto colon = line.find(": ");
    if (colon != std::string::npos) out[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return out;
}

class GatewayMigration : public GatewayConfig {
 protected:
  GatewayMigration() {
    seed_ = R"([{"kind":"target","name":"/vault","target_type":"hashi_vault"},)"
            R"({"kind":"target","name":"/ldap","target_type":"ldap"},)"
            R"({"kind":"target","name":"/ssh","target_type":"ssh"}])";
  }
  // The id the platform gave a seeded target.
  std::string TargetId(const std::string& name) {
    auto r = Run({"target", "get", "--name", name, "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Str(Obj(r.out), "target_id");
  }
  std::string LastBody(const std::string& method, const std::string& path) {
    auto sent = gw_->Requests(method, path);
    return sent.empty() ? "<none>" : sent.back().body;
  }
  std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }
};

// ---- create and update bodies, kind by kind -------------------------------------------

struct BodyCase {
  std::string kind;    // golden file
  std::string name;    // its line
  std::vector<std::string> args;
  std::string method;  // POST: create, PUT: update
  std::string path;
  std::string printed;
};

TEST_F(GatewayMigration, CreateAndUpdateSendTheGoldenBodyOfEachKind) {
  const std::string vaultId = TargetId("/vault"), ldapId = TargetId("/ldap"), sshId = TargetId("/ssh");
  ASSERT_NE(vaultId, "<absent>");
  // The existing migration the updates name.
  gw_->SetPart("/config/migrations", R"({"aws_secrets_migrations":[{"general":{"name":"m1","id":"mig-0"}}]})");
  const std::string gcpKey = urlx::Base64StdEncode(R"({"type":"service_account"})");
  const std::string keyFile = home_.path() + "/gcp.key";
  std::ofstream(keyFile) << gcpKey;
  const std::vector<std::string> create{"gateway", "create", "migration"};
  const std::vector<std::string> update{"gateway", "update", "migration"};
  const std::vector<std::string> common{"-n", "m1", "-l", "/imported"};
  const std::string created = "Migration m1 was successfully created\n";
  const std::string updated = "Migration m1 was successfully updated\n";
  const std::string post = "/config/migrations", put = "/config/migrations/m1";
  const std::vector<std::string> adMinimal{"--ad-target-name", "/ldap", "--ad-domain-name", "corp.example",
                                           "--ad-user-base-dn", "CN=Users,DC=corp", "--ad-domain-users-path-template",
                                           "/ad/{{USERNAME}}"};
  const std::vector<std::string> siFlags{"--si-target-name", "/ssh", "--si-users-path-template",
                                         "/si/{{COMPUTER_NAME}}/{{USERNAME}}"};
  auto cat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<BodyCase> cases{
      {"aws", "create", cat(cat(cat(create, {"aws"}), common), {"--aws-key-id", "K", "--aws-key", "S", "--aws-region", "us-east-1"}),
       "POST", post, created},
      {"aws", "update", cat(cat(cat(update, {"aws"}), common), {"--aws-key-id", "K", "--aws-key", "S"}), "PUT", put,
       updated},
      {"hashi", "create-target", cat(cat(cat(create, {"hashi"}), common), {"--target-name", "/vault"}), "POST", post,
       created},
      {"hashi", "create-token",
       cat(cat(cat(create, {"hashi"}), common),
           {"--hashi-url", "https://vault:8200", "-T", "tok", "--hashi-ns", "a", "--hashi-ns", "b/c", "--hashi-json",
            "True", "--qjn-name", "q", "--delete-remote", "false"}),
       "POST", post, created},
      {"hashi", "update-token",
       cat(cat(cat(update, {"hashi"}), common), {"--hashi-url", "https://vault:8200", "-T", "tok"}), "PUT", put,
       updated},
      {"hashi", "update-target",
       cat(cat(cat(update, {"hashi"}), common), {"--target-name", "/vault", "--hashi-metadata-mode", " Minimal "}),
       "PUT", put, updated},
      {"gcp", "create-key", cat(cat(cat(create, {"gcp"}), common), {"--gcp-key-data", gcpKey}), "POST", post, created},
      {"gcp", "create-identity",
       cat(cat(cat(create, {"gcp"}), common),
           {"--use-gw-cloud-identity", "--gcp-project-id", "proj-2", "--gcp-key-data", gcpKey}),
       "POST", post, created},
      {"gcp", "update-file", cat(cat(cat(update, {"gcp"}), common), {"-g", keyFile}), "PUT", put, updated},
      {"k8s", "create-cert",
       cat(cat(cat(create, {"k8s"}), common),
           {"--k8s-url", "https://k8s:6443", "--k8s-ca-certificate", "65", "--k8s-ca-certificate", "66",
            "--k8s-client-cert", "67", "--k8s-client-key", "68", "--k8s-namespace", "ns", "--k8s-skip-system"}),
       "POST", post, created},
      {"k8s", "update-token", cat(cat(cat(update, {"k8s"}), common), {"--k8s-url", "https://k8s:6443", "--k8s-token", "t"}),
       "PUT", put, updated},
      {"azure_kv", "create",
       cat(cat(cat(create, {"azure_kv"}), common),
           {"-v", "kv", "-a", "tenant", "-c", "client", "-s", "secret"}),
       "POST", post, created},
      {"azure_kv", "update",
       cat(cat(cat(update, {"azure_kv"}), common), {"-v", "kv", "-a", "tenant", "-c", "client", "-s", "secret"}),
       "PUT", put, updated},
      {"conjur", "create",
       cat(cat(std::vector<std::string>{"gateway-create-migration", "-t", "conjur"}, common),
           {"--conjur-url", "https://conjur", "--conjur-account", "acc", "--conjur-username", "u",
            "--conjur-api-key", "k"}),
       "POST", post, created},
      {"conjur", "update",
       cat(cat(std::vector<std::string>{"gateway-update-migration"}, common),
           {"--conjur-url", "https://conjur", "--conjur-account", "acc", "--conjur-username", "u",
            "--conjur-api-key", "k"}),
       "PUT", put, updated},
      {"certificate", "create",
       cat(cat(create, {"certificate", "-n", "m1", "-l", "certs"}),
           {"--hosts", " a.example, ,b.example ", "-x", " x.example, , y.example", "-p", "443,8443",
            "--expiration-event-in", "30", "--expiration-event-in", "7"}),
       "POST", post, created},
      {"certificate", "update",
       cat(cat(update, {"certificate", "-n", "m1", "-l", "certs"}),
           {"--hosts", " a.example, ,b.example ", "-x", " x.example, , y.example", "--expiration-event-in", "30",
            "--expiration-event-in", "7"}),
       "PUT", put, updated},
      {"active_directory", "create", cat(cat(cat(create, {"active_directory"}), common), adMinimal), "POST", post,
       created},
      {"active_directory", "update", cat(cat(cat(update, {"active_directory"}), common), adMinimal), "PUT", put,
       updated},
      {"active_directory", "update-explicit",
       cat(cat(cat(cat(update, {"active_directory"}), common), adMinimal), {"--password-length", "8", "--skip-dry-run", "true"}),
       "PUT", put, updated},
      {"server_inventory", "create", cat(cat(cat(create, {"server_inventory"}), common), siFlags), "POST", post,
       created},
      {"server_inventory", "update",
       cat(cat(cat(update, {"server_inventory"}), common), cat(siFlags, {"--si-users-ignore", "root,admin"})), "PUT",
       put, updated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.name);
    const size_t before = gw_->Requests(c.method, c.path).size();
    auto r = Gw(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
    ASSERT_EQ(gw_->Requests(c.method, c.path).size(), before + 1);
    std::string golden = Golden(c.kind)[c.name];
    // The target ids the platform chose.
    for (const auto& [marker, id] : std::map<std::string, std::string>{
             {"$VAULT_ID", vaultId}, {"$LDAP_ID", ldapId}, {"$SSH_ID", sshId}}) {
      for (auto at = golden.find(marker); at != std::string::npos; at = golden.find(marker)) {
        golden.replace(at, marker.size(), id);
      }
    }
    EXPECT_EQ(LastBody(c.method, c.path), golden);
  }
}

// ---- create -----------------------------------------------------------------------

TEST_F(GatewayMigration, CreatePrintsTheNewIdUnderJsonAndAnEmptyOneWhenTheReplyNamesNone) {
  auto r = Gw({"gateway", "create", "migration", "aws", "-n", "m1", "-l", "/imported", "--aws-key-id", "K",
               "--aws-key", "S", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"migration_name\": \"m1\",\n  \"migration_id\": \"mig-1\"\n}\n");
  // The key and the secret appear in nothing the command prints.
  EXPECT_EQ(r.err.find("S\""), std::string::npos);

  gw_->Server().Route("POST", "/config/migrations", fake::Reply::Json(202, "not json"));
  r = Gw({"gateway-create-migration", "-t", "aws", "-n", "m2", "-l", "/imported", "--aws-key-id", "K",
          "--aws-key", "S", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"migration_name\": \"m2\",\n  \"migration_id\": \"\"\n}\n");
  r = Gw({"gateway-create-migration", "-t", "aws", "-n", "m3", "-l", "/imported", "--aws-key-id", "K",
          "--aws-key", "S"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Migration m3 was successfully created\n");
}

TEST_F(GatewayMigration, ScheduleIsAbsentNullOrTheCronText) {
  struct Case {
    std::vector<std::string> flags;
    std::string schedule;  // the "schedule" member of "general", "<absent>" when left out
  };
  const std::vector<std::string> base{"gateway", "create", "migration", "aws", "-n", "m1", "-l", "/imported",
                                      "--aws-key-id", "K", "--aws-key", "S"};
  for (const Case& c : {Case{{}, "<absent>"}, Case{{"--schedule-sync="}, "null"},
                        Case{{"--schedule-sync", "0 3 * * *"}, "0 3 * * *"}}) {
    auto r = Gw(With(base, c.flags));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto body = Obj(LastBody("POST", "/config/migrations"));
    auto list = body["migrations_configuration"].As<AnyMap>()->at("aws_secrets_migrations").As<AnyList>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Str(*(*list)[0].As<AnyMap>()->at("general").As<AnyMap>(), "schedule"), c.schedule);
  }
}

TEST_F(GatewayMigration, FlatCreateTakesTheKindFromTypeExactly) {
  auto r = Gw({"gateway-create-migration", "-t", "AWS", "-n", "m1", "-l", "/x", "--aws-key-id", "K", "--aws-key",
               "S"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Invalid migration type AWS, supported types: "
                       "hashi/aws/gcp/k8s/azure_kv/conjur/active_directory/server_inventory/certificate"),
            std::string::npos)
      << r.err;
  // Conjur is reached through the flat commands only.
  r = Gw({"gateway", "create", "migration", "conjur", "-n", "m1", "-l", "/x", "--conjur-url", "https://c"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(GatewayMigration, BadInputFailsBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<std::string> cert{"gateway", "create", "migration", "certificate", "-n", "m", "-l", "/c",
                                      "--hosts", "a"};
  const std::vector<Case> cases{
      {{"gateway", "create", "migration", "gcp", "-n", "m", "-l", "/x", "--gcp-key-data", "not*base64"},
       "failed to decode GCP Service Account key"},
      {With(cert, {"--expiration-event-in", "0"}),
       "failed to parse expiration events. error: \"0\" is not a valid amount of days"},
      {With(cert, {"--expiration-event-in", "1.5"}),
       "failed to parse expiration events. error: \"1.5\" is not a valid amount of days"},
      {{"gateway", "create", "migration", "hashi", "-n", "m", "-l", "/x", "--target-name", "/nowhere"},
       "failed to get target: /nowhere, Error: "},
      {{"gateway", "create", "migration", "hashi", "-n", "m", "-l", "/x", "--target-name", "/vault", "--hashi-url",
        "https://v"},
       "--target-name cannot be set together with --hashi-url or --hashi-token"},
      {{"gateway", "create", "migration", "azure_kv", "-n", "m", "-l", "/x"},
       "Missing required parameter - azure-client-id"},
      {{"gateway", "update", "migration", "aws", "-n", "m", "-l", "/x", "--aws-region", "eu-west-1"},
       "not enugth argument to perform migration update validation"},
      {{"gateway", "update", "migration", "aws", "-n", "m", "-l", "/x", "--aws-region", "eu-west-1",
        "--aws-key-id", "K"},
       "Missing required parameter - aws-key"},
      {{"gateway", "update", "migration", "aws", "-l", "/x", "--aws-key-id", "K", "--aws-key", "S"},
       "Missing required parameter - migration id Or migration name"},
      {{"gateway-update-migration", "-n", "m", "-l", "/x", "--aws-key-id", "K", "--aws-key", "S",
        "--schedule-sync", "0 3 * * *", "--disable-schedule-sync"},
       "--disable-schedule-sync cannot be combined with a --schedule-sync value"},
      {{"gateway-update-migration", "-n", "m", "-l", "/x"},
       "not enugth argument to perform migration update validation"},
  };
  for (const auto& c : cases) {
    auto r = Gw(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // No secret value reaches the message.
    EXPECT_EQ(r.err.find("not*base64"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(GatewayMigration, WinrmOverHttpWarnsBeforeTheSuccessLineOfActiveDirectoryOnly) {
  const std::vector<std::string> ad{"-n", "m1", "-l", "/x", "--ad-target-name", "/ldap", "--ad-domain-name",
                                    "corp", "--ad-user-base-dn", "CN=Users", "--ad-domain-users-path-template",
                                    "/ad/{{USERNAME}}", "--ad-winrm-over-http", "true"};
  const std::string warning =
      "[Warning] Running WinRM over HTTP is insecure and should not be used in production\n";
  auto r = Gw(With({"gateway", "create", "migration", "active_directory"}, ad));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, warning + "Migration m1 was successfully created\n");
  r = Gw(With({"gateway-update-migration"}, ad));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, warning + "Migration m1 was successfully updated\n");
  // The flat create of another kind parses no Active Directory switch.
  r = Gw(With({"gateway-create-migration", "-t", "aws", "--aws-key-id", "K", "--aws-key", "S"}, ad));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Migration m1 was successfully created\n");
}

// ---- update path and names ----------------------------------------------------------------

TEST_F(GatewayMigration, UpdatePathCarriesTheNameAsOneEscapedSegment) {
  gw_->SetPart("/config/migrations",
               R"({"aws_secrets_migrations":[{"general":{"name":"a/../b?c","id":"mig-7"}},)"
               R"({"general":{"name":"..","id":"mig-8"}}]})");
  const std::vector<std::string> keys{"-l", "/x", "--aws-key-id", "K", "--aws-key", "S"};
  auto r = Gw(With({"gateway", "update", "migration", "aws", "-n", "a/../b?c"}, keys));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(gw_->Requests("PUT", "/config/migrations/a%2F..%2Fb%3Fc").size(), 1u);
  r = Gw(With({"gateway", "update", "migration", "aws", "-n", ".."}, keys));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(gw_->Requests("PUT", "/config/migrations/%2E%2E").size(), 1u);

  // Below the path of a gateway URL, the segment stays escaped.
  auto prefixed = fake::FakeGateway::Start({.prefix = "/gw"});
  ASSERT_NE(prefixed, nullptr);
  prefixed->SetPart("/config/migrations", R"({"aws_secrets_migrations":[{"general":{"name":"a/b","id":"mig-9"}}]})");
  r = Run(With({"gateway", "update", "migration", "aws", "-n", "a/b", "--gateway-url", prefixed->BaseUrl() + "/gw"},
               keys));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(prefixed->Requests("PUT", "/gw/config/migrations/a%2Fb").size(), 1u);
  prefixed->Server().Stop();

  // Only an id: the bare path, the id in "general", no name printed.
  r = Gw(With({"gateway", "update", "migration", "aws", "-i", "mig-7"}, keys));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Migration  was successfully updated\n");
  auto general = Obj(LastBody("PUT", "/config/migrations/"))["migrations_configuration"].As<AnyMap>()->at("general");
  EXPECT_EQ(Str(*general.As<AnyMap>(), "id"), "mig-7");

  // A new name is sent and printed trimmed; the current name as given.
  r = Gw(With({"gateway", "update", "migration", "aws", "-i", "mig-7", "--new-name", " dir / new "}, keys));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Migration dir/new was successfully updated\n");
  general = Obj(LastBody("PUT", "/config/migrations/"))["migrations_configuration"].As<AnyMap>()->at("general");
  EXPECT_EQ(Str(*general.As<AnyMap>(), "new_name"), "dir/new");
}

TEST_F(GatewayMigration, FlatWordsReachTheFlatCommandsAndStatusSendsBothQueryKeys) {
  // gateway-create-migration is the flat command: it asks for --type.
  auto r = Gw({"gateway-create-migration", "-n", "m1", "-l", "/x", "--aws-key-id", "K", "--aws-key", "S"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("type"), std::string::npos) << r.err;
  gw_->SetPart("/config/migrations", R"({"aws_secrets_migrations":[{"general":{"name":"m1","id":"mig-1"}}]})");
  r = Gw({"gateway-migration-status", "-n", "m1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Str(Obj(r.out), "migration_id"), "mig-1");
  auto sent = gw_->Requests("GET", "/config/migration/status");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rawQuery, "migration_id=&migration_name=m1");
}

// ---- delete, sync, status, get, list ----------------------------------------------------

TEST_F(GatewayMigration, DeleteSendsTheOneIdAndSyncStopsWithoutTheSwitch) {
  auto r = Gw({"gateway-delete-migration", "-i", "mig-3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Migration mig-3 was successfully deleted\n");
  EXPECT_EQ(LastBody("DELETE", "/config/migrations"), R"({"migration_ids":["mig-3"]})");
  r = Gw({"gateway-delete-migration", "-i", "mig-3", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"migration_id\": \"mig-3\"\n}\n");

  r = Gw({"gateway-sync-migration", "-n", "m1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Migration m1 was successfully synced\n");
  EXPECT_EQ(LastBody("POST", "/config/migrations/sync"), R"({"migration_ids":null,"Name":"m1","activity":false})");
  r = Gw({"gateway-sync-migration", "-n", "m1", "--sync"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LastBody("POST", "/config/migrations/sync"), R"({"migration_ids":null,"Name":"m1","activity":true})");
}

TEST_F(GatewayMigration, StatusPrintsTheReplyThroughItsCounters) {
  gw_->Server().Route(
      "GET", "/config/migration/status",
      fake::Reply::Json(200, R"({"migration_name":"m1","migration_id":"mig-1","migration_state":"Running",)"
                             R"("migration_items":{"total":5,"migrated":3,"skipped":1,"failed":1,"extra":9},)"
                             R"("sync":{"created":2},"unknown":"dropped"})"));
  auto r = Gw({"gateway-migration-status", "-i", "mig-1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n"
            "  \"migration_name\": \"m1\",\n"
            "  \"migration_id\": \"mig-1\",\n"
            "  \"migration_type\": \"\",\n"
            "  \"migration_type_name\": \"\",\n"
            "  \"migration_state\": \"Running\",\n"
            "  \"last_status_message\": \"\",\n"
            "  \"migration_items\": {\n    \"total\": 5,\n    \"migrated\": 3,\n    \"skipped\": 1,\n"
            "    \"failed\": 1\n  },\n"
            "  \"rotated_secrets\": {\n    \"total\": 0,\n    \"migrated\": 0,\n    \"skipped\": 0,\n"
            "    \"failed\": 0\n  },\n"
            "  \"targets\": {\n    \"total\": 0,\n    \"migrated\": 0,\n    \"skipped\": 0,\n    \"failed\": 0\n  },\n"
            "  \"certificates\": {\n    \"total\": 0,\n    \"migrated\": 0,\n    \"skipped\": 0,\n"
            "    \"failed\": 0\n  },\n"
            "  \"start_time\": \"\",\n"
            "  \"duration_time\": \"\",\n"
            "  \"error\": \"\",\n"
            "  \"sync\": {\n    \"created\": 2\n  }\n"
            "}\n");
  EXPECT_EQ(gw_->Requests("GET", "/config/migration/status").back().rawQuery, "migration_id=mig-1&migration_name=");

  gw_->Server().Route("GET", "/config/migration/status", fake::Reply::Json(200, "[1]"));
  r = Gw({"gateway-migration-status", "-n", "m1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to unmarshal migration status details: "), std::string::npos) << r.err;

  const size_t before = Sent();
  r = Gw({"gateway-migration-status"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Missing required parameter migration id or migration name"), std::string::npos) << r.err;
  EXPECT_EQ(Sent(), before);
}

TEST_F(GatewayMigration, StatusCarriesTheDownloadReport) {
  gw_->Server().Route(
      "GET", "/config/migration/status",
      fake::Reply::Json(200, R"({"download_report":{"migration_job":{"Started at":"t0","Type":"aws",)"
                             R"("Total Items":2,"Summary":{"Created":1,"Updated":0,"Skipped":0,"Failed":1}},)"
                             R"("secrets":[{"secret_name":"/a","status":"failed","error_message":"e"}]}})"));
  auto r = Gw({"gateway-migration-status", "-n", "m1", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto report = Obj(r.out)["download_report"];
  EXPECT_EQ(json::Marshal(report).value_or(""),
            Canon(R"({"migration_job":{"Started at":"t0","Type":"aws","Total Items":2,)"
            R"("Summary":{"Created":1,"Updated":0,"Skipped":0,"Failed":1}},)"
            R"("secrets":[{"secret_name":"/a","status":"failed","error_message":"e"}]})"));
}

TEST_F(GatewayMigration, GetAndListPrintTheKeptMigrations) {
  auto r = Gw({"gateway-list-migration"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{}\n");
  EXPECT_EQ(gw_->Requests("GET", "/config/migrations").back().rawQuery, "list=true");

  r = Gw({"gateway", "create", "migration", "aws", "-n", "m1", "-l", "/imported", "--aws-key-id", "K", "--aws-key",
          "S"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Gw({"gateway-list-migration"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Str(*Obj(r.out)["aws_secrets_migrations"].As<AnyList>()->at(0).As<AnyMap>()->at("general").As<AnyMap>(),
                "id"),
            "mig-1");
  r = Gw({"gateway-get-migration", "-n", "m1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto conf = Obj(r.out)["migrations_configuration"];
  ASSERT_NE(conf.As<AnyMap>(), nullptr) << r.out;
  EXPECT_EQ(Str(*conf.As<AnyMap>()->at("aws_payload").As<AnyMap>(), "region"), "us-east-2");

  gw_->Server().Route("GET", "/config/migrations/*", fake::Reply::Json(200, "not json"));
  r = Gw({"gateway-get-migration", "-n", "m1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to unmarshal producer details: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace morvelin::e2e
