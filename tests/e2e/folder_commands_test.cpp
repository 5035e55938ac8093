// The folder group through the real binary against the fake platform
// (folders with sync configurations, secrets with sync associations over
// several pages) and a fake gateway for the per-secret sync removals.
#include <gtest/gtest.h>

#include <set>

#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

// Runs folder commands through the binary against seeded folders, then judges them by exit code,
// printed text and the requests the two fakes recorded. Requests sent to the platform are read
// back with Platform(), those sent to the gateway with gw_->Requests(), and Q() picks a query
// value out of either. The request logs grow over a whole test, so a count taken after a second
// command still includes the first one's requests unless the log was cleared in between.
// FailSyncRemovalOf has to be called before the command whose removals should fail.
class FolderCommands : public GatewayConfig {
 protected:
  void SetUp() override {
    // The counts in the tests rest on this layout. Directly in /f, three secrets are synced to /q
    // (s1, s2 and the rotated rs), so a full removal there reports "deleted: 3". The others must
    // stay untouched: /f/plain has no sync, the second sync of s2 belongs to /other, and
    // /f/sub/deep lies in a sub-folder. The connector of /a is stored as "c" without a slash, yet
    // requests are expected to carry "/c".
    const std::string seed = home_.path() + "/seed.json";
    std::ofstream(seed) << R"([
      {"kind": "folder", "name": "/a", "qjn_sync_configs": [
        {"qjn_item_name": "c", "delete_remote": true, "namespace": "ns1", "engine_name": "e1/"}]},
      {"kind": "folder", "name": "/empty"},
      {"kind": "folder", "name": "/f"},
      {"kind": "item", "name": "/f/s1", "item_type": "STATIC_SECRET",
       "qjn_sync_associated_items": [{"item_name": "/q", "attributes": {"secret_name": "r1"}}]},
      {"kind": "item", "name": "/f/s2", "item_type": "STATIC_SECRET",
       "qjn_sync_associated_items": [{"item_name": "/q", "attributes": {"secret_name": "r2"}},
                                     {"item_name": "/other", "attributes": {"secret_name": "x"}}]},
      {"kind": "item", "name": "/f/rs", "item_type": "ROTATED_SECRET",
       "qjn_sync_associated_items": [{"item_name": "/q", "attributes": {"secret_name": "r3"}}]},
      {"kind": "item", "name": "/f/plain", "item_type": "STATIC_SECRET"},
      {"kind": "item", "name": "/f/sub/deep", "item_type": "STATIC_SECRET",
       "qjn_sync_associated_items": [{"item_name": "/q", "attributes": {"secret_name": "r4"}}]}
    ])";
    // Two items a page: the folder's secrets come over several pages.
    Start({.kfmCount = 2, .seedFile = seed, .itemsPageSize = 2});
    gw_ = fake::FakeGateway::Start();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use a
    // null gw_.
    ASSERT_NE(gw_, nullptr);
  }
  // Keeps the recorded order, which lets a test use back() for the latest request. The path is
  // compared whole, so "/folder" does not also count "/folder-qjn-sync".
  std::vector<fake::RecordedRequest> Platform(const std::string& method, const std::string& path) {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : platform_->Account().Server().Requests())
      if (r.method == method && r.path == path) out.push_back(std::move(r));
    return out;
  }
  // A missing key and a key without values both give "<absent>", while a key sent with an empty
  // value gives "". Tests that accept either form have to compare with both.
  static std::string Q(const fake::RecordedRequest& r, const std::string& key) {
    auto it = r.query.find(key);
    return it == r.query.end() || it->second.empty() ? "<absent>" : it->second.front();
  }
  // The gateway refuses the sync removals of these secrets.
  void FailSyncRemovalOf(std::set<std::string> secrets) {
    // Static and rotated secrets are removed over different routes, so both are replaced; with
    // only one, a rotated or a static name in the set would not be refused.
    for (const char* path : {"/config/sync-qjn", "/config/rotated_secret/sync-qjn"}) {
      // The set is captured by value because the handler runs after this function has returned.
      gw_->Server().Route("DELETE", path, [secrets](const fake::RecordedRequest& r) {
        auto it = r.query.find("item_name");
        if (it != r.query.end() && !it->second.empty() && secrets.contains(it->second.front()))
          return fake::Reply::Json(500, R"({"error":"remote store refused"})");
        // Secrets outside the set still succeed, which is what gives a run with both deleted and
        // failed syncs.
        return fake::Reply::Json(200, "{}");
      });
    }
  }
};

TEST_F(FolderCommands, CreateUpdateGetAndDeleteAFolder) {
  auto created = Run({"folder", "create", "-n", "/new", "--delete-protection", "true", "--description", "d",
                      "-t", "x"});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  EXPECT_TRUE(created.out.starts_with("Folder created successfully. Folder ID: ")) << created.out;
  auto posts = Platform("POST", "/folder");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(Q(posts[0], "folder_name"), "/new");
  EXPECT_EQ(Str(Obj(posts[0].body), "delete_protection"), "true");
  EXPECT_EQ(Str(Obj(posts[0].body), "metadata"), "d");

  // The flag is accepted in capitals, but the request must carry it in lower case: "FALSE" is sent
  // as "false".
  auto updated = Run({"folder", "update", "-n", "/new", "--add-tag", "y", "--delete-protection", "FALSE"});
  ASSERT_EQ(updated.exitCode, 0) << updated.err;
  EXPECT_EQ(updated.out, "Folder updated successfully.\n");
  auto puts = Platform("PUT", "/folder");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(Str(Obj(puts[0].body), "delete_protection"), "false");

  auto got = Run({"folder", "get", "-n", "/new"});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  // Str gives the nested folder as JSON text, so it is parsed a second time before its fields can
  // be read.
  auto folder = Obj(Str(Obj(got.out), "folder"));
  EXPECT_EQ(Str(folder, "folder_name"), "/new") << got.out;

  auto deleted = Run({"folder", "delete", "-n", "/new"});
  ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "Folder deleted successfully.\n");
  // Deleting a folder goes out as a DELETE on /items-in-path, not on /folder.
  auto removed = Platform("DELETE", "/items-in-path");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_NE(removed[0].body.find("/new"), std::string::npos) << removed[0].body;
}

TEST_F(FolderCommands, BadInputFailsBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A blank name and "/" are both refused, but with a message that depends on the subcommand:
  // delete names the bad value, while sync and sync-all say the folder name is required, even for
  // " / " with spaces around the slash.
  for (const Case& c : std::vector<Case>{
           {{"folder", "create", "-n", "/x", "--type", "x"}, "only 'items' folder type is supported"},
           {{"folder", "get", "-n", "/x", "--type", "keys"}, "only 'items' folder type is supported"},
           {{"folder", "create", "-n", "/x", "--delete-protection", "yes"},
            "invalid delete-protection. Valid options [true, false]"},
           {{"folder", "update", "-n", "/x", "--delete-protection", "on"},
            "invalid delete-protection. Valid options [true, false]"},
           {{"folder", "delete", "-n", "/"}, "invalid folder name '/'"},
           {{"folder", "delete", "-n", "  "}, "--name is empty or blank: it names nothing; nothing was done"},
           {{"folder", "sync", "-n", "a", "--engine-name", "kv"}, "engine-name must end with /"},
           {{"folder", "sync", "-n", " / "}, "folder name is required"},
           {{"folder", "sync-all", "-n", "/"}, "folder name is required"},
           {{"folder", "delete-sync", "-n", "/f", "--qjn-name", "/"}, "qjn-name is required"},
       }) {
    // Without this, the check below would also see requests of the earlier cases.
    platform_->Account().Server().ClearRequests();
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[1] << " " << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[1] << ": " << r.err;
    // Only folder and item-listing paths are forbidden here; a request to another path does not
    // fail the case.
    for (const auto& sent : platform_->Account().Server().Requests())
      EXPECT_TRUE(sent.path.find("folder") == std::string::npos &&
                  sent.path.find("items-in-path") == std::string::npos)
          << c.message << ": sent " << sent.method << " " << sent.path;
  }
  // The gateway's log is not cleared in the loop, so this one check covers all the cases.
  EXPECT_EQ(gw_->Requests("DELETE").size(), 0u);
}

TEST_F(FolderCommands, SyncUpsertsEachNamedConnectorOnce) {
  // The list "a, b, ,a" is trimmed, its blank entry dropped and its repeat merged, which leaves /a
  // and /b and so two upserts.
  auto r = Run({"folder", "sync", "-n", "a", "--qjn-name", "a, b, ,a", "--namespace", "n2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Folder /a sync request submitted\n");
  // The folder is looked up once by name, and the upserts then address it by folder_id, with
  // folder_name empty or left out.
  auto gets = Platform("GET", "/folder");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(Q(gets[0], "folder_name"), "/a");
  auto upserts = Platform("POST", "/folder-qjn-sync");
  ASSERT_EQ(upserts.size(), 2u);
  std::vector<std::string> names;
  for (const auto& u : upserts) {
    names.push_back(Str(Obj(u.body), "qjn_item_name"));
    EXPECT_TRUE(Q(u, "folder_name") == "" || Q(u, "folder_name") == "<absent>") << Q(u, "folder_name");
    EXPECT_NE(Q(u, "folder_id"), "<absent>");
    EXPECT_EQ(Str(Obj(u.body), "namespace"), "n2");
    // A flag that was not given is left out of the body instead of being sent as "false".
    EXPECT_EQ(Str(Obj(u.body), "delete_remote"), "<absent>");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"/a", "/b"}));

  // A named connector the folder already syncs to keeps its own engine and
  // namespace where the flags are empty.
  auto kept = Run({"folder", "sync", "-n", "/a", "--qjn-name", "c", "--delete-remote", "false"});
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  // The two upserts of the first command are still in the log, so the last entry is the one to
  // read. Its delete_remote is "false" although the folder stores true: a flag that is given wins
  // over the stored value.
  auto body = Obj(Platform("POST", "/folder-qjn-sync").back().body);
  EXPECT_EQ(Str(body, "qjn_item_name"), "/c");
  EXPECT_EQ(Str(body, "namespace"), "ns1");
  EXPECT_EQ(Str(body, "engine_name"), "e1/");
  EXPECT_EQ(Str(body, "delete_remote"), "false");
}

// With no --qjn-name the stored values are sent again as they are, and the namespace and engine
// flags have no effect.
TEST_F(FolderCommands, SyncWithoutNamesReupsertsTheStoredConfigurations) {
  auto r = Run({"folder", "sync", "-n", "/a", "--namespace", "ignored", "--engine-name", "ignored/"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto upserts = Platform("POST", "/folder-qjn-sync");
  ASSERT_EQ(upserts.size(), 1u);
  auto body = Obj(upserts[0].body);
  EXPECT_EQ(Str(body, "qjn_item_name"), "/c");
  EXPECT_EQ(Str(body, "namespace"), "ns1");
  EXPECT_EQ(Str(body, "engine_name"), "e1/");
  EXPECT_EQ(Str(body, "delete_remote"), "true");

  auto none = Run({"folder", "sync", "-n", "/empty"});
  ASSERT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.out, "Folder /empty sync request submitted\n");
  // Still one, the upsert for /a: a folder without configurations succeeds and sends nothing.
  EXPECT_EQ(Platform("POST", "/folder-qjn-sync").size(), 1u);

  auto all = Run({"folder", "sync-all", "-n", "a", "--json"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out, "{\n  \"folder_name\": \"/a\"\n}\n");
  auto syncAll = Platform("PUT", "/sync-qjn-all");
  ASSERT_EQ(syncAll.size(), 1u);
  EXPECT_EQ(Q(syncAll[0], "folder_name"), "/a");
}

TEST_F(FolderCommands, DeleteSyncWithAFailingSecretKeepsTheConfigurationAndFails) {
  FailSyncRemovalOf({"/f/s2"});
  auto r = Gw({"folder", "delete-sync", "-n", "f", "--qjn-name", "q"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  // The gateway's error text is cut out of the output itself, from behind "delete sync failed: "
  // (20 characters) to the end of the "  Failed" line. Everything around that text is therefore
  // compared exactly, while its own wording is left open. The counts are 2 for s1 and rs, and 1
  // for s2.
  EXPECT_EQ(r.out,
            "Folder /f sync for QJN /q deleted (deleted: 2, failed: 1)\n"
            "  Failed /f/s2 -> /q: delete sync failed: " +
                r.out.substr(r.out.find("delete sync failed: ") + 20, r.out.find('\n', r.out.find("  Failed")) -
                                                                         r.out.find("delete sync failed: ") - 20) +
                "\n  Warning: folder sync config not removed due to failed deletions.\n");
  EXPECT_NE(r.err.find("failed to delete 1 of the folder's secret syncs"), std::string::npos) << r.err;
  // One failed removal is enough to keep the folder's configuration on the platform.
  EXPECT_EQ(Platform("DELETE", "/folder-qjn-sync").size(), 0u);

  auto statics = gw_->Requests("DELETE", "/config/sync-qjn");
  auto rotated = gw_->Requests("DELETE", "/config/rotated_secret/sync-qjn");
  ASSERT_EQ(statics.size(), 2u);
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_EQ(Q(rotated[0], "item_name"), "/f/rs");
  EXPECT_EQ(Q(rotated[0], "secret_name"), "r3");
  // Compared as a set, so the order of the removals is left open.
  std::set<std::string> sent{Q(statics[0], "item_name"), Q(statics[1], "item_name")};
  EXPECT_EQ(sent, (std::set<std::string>{"/f/s1", "/f/s2"}));
  auto body = Obj(statics[0].body);
  EXPECT_EQ(Str(body, "qjn_item_name"), "/q");
  EXPECT_EQ(Str(body, "delete_remote"), "<absent>");
  // Every page of the folder was read, the sub-folder's secret left alone.
  EXPECT_GE(Platform("GET", "/items-in-path").size(), 2u);
  for (const auto& g : gw_->Requests("DELETE")) EXPECT_NE(Q(g, "item_name"), "/f/sub/deep");
}

TEST_F(FolderCommands, DeleteSyncRemovesTheConfigurationOnceEverySyncIsGone) {
  auto r = Gw({"folder", "delete-sync", "-n", "/f", "--qjn-name", "/q", "--delete-from-qjn", "true", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto out = Obj(r.out);
  EXPECT_EQ(Str(out, "failed_items"), "<absent>") << r.out;
  EXPECT_EQ(Str(out, "deleted_syncs"), R"(["/f/rs -\u003e /q","/f/s1 -\u003e /q","/f/s2 -\u003e /q"])") << r.out;
  EXPECT_EQ(Str(Obj(gw_->Requests("DELETE", "/config/sync-qjn")[0].body), "delete_remote"), "true");
  auto removed = Platform("DELETE", "/folder-qjn-sync");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(Str(Obj(removed[0].body), "qjn_item_name"), "/q");
  EXPECT_NE(Q(removed[0], "folder_id"), "<absent>");

  // A folder without a configuration for the connector: the 404 is ignored.
  ASSERT_TRUE(platform_->FailOperation("DeleteFolderQJNSync", 404));
  auto missing = Gw({"folder", "delete-sync", "-n", "/f", "--qjn-name", "/q"});
  ASSERT_EQ(missing.exitCode, 0) << missing.err;
  // Again three: the first run's removals went to the fake gateway and did not change the
  // associations the platform lists.
  EXPECT_EQ(missing.out, "Folder /f sync for QJN /q deleted (deleted: 3, failed: 0)\n");
  // Only the 404 is tolerated; a 500 from the same operation fails the command.
  ASSERT_TRUE(platform_->FailOperation("DeleteFolderQJNSync", 500));
  auto broken = Gw({"folder", "delete-sync", "-n", "/f", "--qjn-name", "/q"});
  EXPECT_EQ(broken.exitCode, 1);
}

// The remote name r1 narrows the removal to /f/s1. The other syncs to /q remain, so the
// configuration stays even though nothing failed.
TEST_F(FolderCommands, DeleteSyncOfOneRemoteNameNeverRemovesTheConfiguration) {
  auto r = Gw({"folder", "delete-sync", "-n", "/f", "--qjn-name", "/q", "--remote-secret-name", "r1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Folder /f sync for QJN /q deleted (deleted: 1, failed: 0)\n");
  auto sent = gw_->Requests("DELETE");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Q(sent[0], "item_name"), "/f/s1");
  EXPECT_EQ(Platform("DELETE", "/folder-qjn-sync").size(), 0u);

  FailSyncRemovalOf({"/f/s1"});
  auto failed = Gw({"folder", "delete-sync", "-n", "/f", "--qjn-name", "/q", "--remote-secret-name", "r1"});
  EXPECT_EQ(failed.exitCode, 1);
  // The warning about a kept configuration belongs to a full removal; here the configuration was
  // not going to be removed, so a failure is reported without it.
  EXPECT_EQ(failed.out.find("Warning"), std::string::npos) << failed.out;
}

}  // namespace
}  // namespace morvelin::e2e
