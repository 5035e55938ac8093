// Folders, external-secrets items and file items on the client.
#include <gtest/gtest.h>

#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;

class Folders : public forwardtest::ForwardTest {
 protected:
  std::vector<fake::RecordedRequest> sent(const std::string& method, const std::string& path) {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : duz_->Server().Requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }
};

TEST_F(Folders, EachOperationSendsOneRequest) {
  Run({
      {"create trims the name and joins the tags",
       "CreateFolder",
       [](AdminClient& c) {
         return AsJson(c.CreateFolder({.FolderName = " team / apps ", .Tags = {"a", "b"}}));
       },
       "POST",
       "/folder",
       "folder_name=team%2Fapps&item_accessibility=0",
       std::nullopt,
       R"({"folder_id":12})",
       {R"("folder_id":12)"}},
      {"update by name sends the name as written",
       "UpdateFolder",
       [](AdminClient& c) {
         return AsJson(
             c.UpdateFolder({.FolderName = "team/apps", .AddTags = {"x", "y"}, .RemoveTags = {"z"}}));
       },
       "PUT",
       "/folder",
       "folder_id=0&folder_name=team%2Fapps&item_accessibility=0",
       std::nullopt,
       "",
       {"{}"}},
      {"get with neither id nor name still asks",
       "GetFolder",
       [](AdminClient& c) { return AsJson(c.GetFolder({})); },
       "GET",
       "/folder",
       "folder_id=0&folder_name=&item_accessibility=0",
       std::nullopt,
       R"({"folder_id":3})",
       {R"("folder_id":3)"}},
      {"link a folder",
       "UpsertFolderQJNSync",
       [](AdminClient& c) {
         return AsJson(c.UpsertFolderQJNSync({.FolderID = 4, .QJNItemName = "/sync", .EngineName = "kv"}));
       },
       "POST",
       "/folder-qjn-sync",
       "folder_id=4&folder_name=&item_accessibility=0",
       std::nullopt,
       R"({"folder_id":4})",
       {R"("folder_id":4)"}},
  });

  // Tag lists go out comma-joined; the upsert names its engine.
  duz_->Server().ClearRequests();
  ASSERT_TRUE(client_->UpdateFolder({.FolderID = 9, .AddTags = {"x", "y"}}).has_value());
  ASSERT_TRUE(
      client_->UpsertFolderQJNSync({.FolderID = 4, .QJNItemName = "/sync", .EngineName = "kv"}).has_value());
  auto updates = sent("PUT", "/folder");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_NE(updates[0].body.find(R"("x,y")"), std::string::npos) << updates[0].body;
  auto links = sent("POST", "/folder-qjn-sync");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_NE(links[0].body.find(R"("kv")"), std::string::npos) << links[0].body;
}

TEST_F(Folders, RemovingALinkNeverNamesTheEngine) {
  duz_->Server().Enqueue(fake::Reply::Json(200, "{}"));
  auto r = client_->DeleteFolderQJNSync({.FolderName = "/team", .QJNItemName = "/sync", .EngineName = "kv"});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  auto reqs = sent("DELETE", "/folder-qjn-sync");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body.find("kv"), std::string::npos) << reqs[0].body;
}

TEST_F(Folders, ChecksFailBeforeAnyRequest) {
  struct Case {
    std::string name;
    std::function<Result<std::string>(AdminClient&)> call;
    std::string message;
  };
  std::vector<Case> cases = {
      {"a name of blanks and slashes",
       [](AdminClient& c) { return AsJson(c.CreateFolder({.FolderName = " / "})); },
       "invalid folder name '/'"},
      {"update with id and name",
       [](AdminClient& c) { return AsJson(c.UpdateFolder({.FolderID = 1, .FolderName = "/a"})); },
       "both folder-id and folder-name cannot be specified"},
      {"get with id and name",
       [](AdminClient& c) { return AsJson(c.GetFolder({.FolderID = 1, .FolderName = "/a"})); },
       "both folder-id and folder-name cannot be specified"},
      {"get with an empty name", [](AdminClient& c) { return AsJson(c.GetFolder({.FolderName = "//"})); },
       "invalid folder name '//'"},
      {"negative id, whatever the name",
       [](AdminClient& c) {
         return AsJson(c.UpsertFolderQJNSync({.FolderID = -1, .FolderName = "/a", .QJNItemName = "q"}));
       },
       "folder-id must be a positive value"},
      {"id and name",
       [](AdminClient& c) { return AsJson(c.DeleteFolderQJNSync({.FolderID = 2, .FolderName = "/a"})); },
       "both folder-id and folder-name cannot be specified"},
      {"neither id nor name comes before the connector",
       [](AdminClient& c) { return AsJson(c.UpsertFolderQJNSync({})); },
       "folder-id or folder-name is required"},
      {"bad name",
       [](AdminClient& c) { return AsJson(c.UpsertFolderQJNSync({.FolderName = " /", .QJNItemName = "q"})); },
       "invalid folder name ' /'"},
      {"no connector", [](AdminClient& c) { return AsJson(c.UpsertFolderQJNSync({.FolderID = 3})); },
       "qjn-item-name is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    duz_->Server().ClearRequests();
    auto r = c.call(*client_);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.message);
    EXPECT_TRUE(duz_->Server().Requests().empty());
  }
}

TEST_F(Folders, IdAndNameCheckComesBeforeTheCredentials) {
  auto bare = forwardtest::ClientWithoutCredentials(duz_->BaseUrl());
  ASSERT_NE(bare, nullptr);
  auto r = bare->UpdateFolder({.FolderID = 1, .FolderName = "/a"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "both folder-id and folder-name cannot be specified");
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

// The external-secrets item: created, read back, then associated with every
// attribute that applies.
TEST_F(Folders, ExternalSecretItemIsAssociatedWithItsTarget) {
  struct Case {
    std::string name;
    std::function<void(types::CreateExternalSecretItemInput&)> set;
    std::vector<std::string> present, absent;  // pieces of the association's attributes
  };
  std::vector<Case> cases = {
      {"nothing set but the gateway cluster (0 still goes out)",
       [](auto&) {},
       {R"("gw_cluster_id":"0")"},
       {"use_prefix_as_filter", "github_params", "qjn_tags", "use_tags_as_filter"}},
      {"flags, lists and prefixes",
       [](auto& in) {
         in.GWClusterID = 7;
         in.QJNPrefix = "app-";
         in.UsePrefixAsFilter = true;
         in.QJNTags = {"a", "b"};
         in.UseTagsAsFilter = true;
         in.GcpSmRegions = {"eu", "us"};
         in.AwsParams.AwsOrganizationId = "o-1";
       },
       {R"("gw_cluster_id":"7")", R"("qjn_prefix":"app-")", R"("use_prefix_as_filter":"true")",
        R"("qjn_tags":"[\"a\",\"b\"]")", R"("use_tags_as_filter":"true")", R"("gcp_sm_regions":"eu,us")",
        R"("aws_organization_id":"o-1")"},
       {"github_params"}},
      {"installation id alone makes the github params",
       [](auto& in) { in.GithubParams.GithubInstallationId = 5; },
       {R"("github_params":"{\"github_installation_id\":5}")"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    duz_->Server().ClearRequests();
    types::CreateExternalSecretItemInput in;
    in.Name = "/esm";
    in.TargetToAssociate = "/vault-target";
    in.AzureVault = "kv1";
    c.set(in);
    duz_->SetReply("CreateItem", fake::Reply::Json(201, R"({"item-id":1})"));
    duz_->SetReply("GetItem",
                   fake::Reply::Json(200, R"({"item_name":"/esm","item_id":41,"display_id":"d-41"})"));
    duz_->SetReply("CreateTargetItemAssoc", fake::Reply::Json(201, R"({"assoc_id":"a-1"})"));
    auto out = client_->CreateExternalSecretItem(in);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_EQ(out->ItemId, 41);
    EXPECT_EQ(out->DisplayId, "d-41");

    auto creates = sent("POST", "/item");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_NE(creates[0].body.find(R"("item_type":"ESM")"), std::string::npos) << creates[0].body;
    EXPECT_NE(creates[0].body.find(R"("attributes":{"azure_vault":"kv1"})"), std::string::npos)
        << creates[0].body;
    auto assocs = sent("POST", "/target-item-assoc");
    ASSERT_EQ(assocs.size(), 1u);
    EXPECT_NE(assocs[0].body.find(R"("azure_vault":"kv1")"), std::string::npos) << assocs[0].body;
    for (const auto& p : c.present) EXPECT_NE(assocs[0].body.find(p), std::string::npos) << assocs[0].body;
    for (const auto& a : c.absent) EXPECT_EQ(assocs[0].body.find(a), std::string::npos) << assocs[0].body;
  }
}

TEST_F(Folders, FailedAssociationIsReportedAfterTheItemExists) {
  duz_->SetReply("CreateItem", fake::Reply::Json(201, R"({"item-id":1})"));
  duz_->SetReply("GetItem", fake::Reply::Json(200, R"({"item_name":"/esm","item_id":41})"));
  duz_->SetReply("CreateTargetItemAssoc",
                 fake::Reply::Json(404, R"({"error":"NotFound","message":"no target"})"));
  auto out = client_->CreateExternalSecretItem({.Name = "/esm", .TargetToAssociate = "/gone"});
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().Message().starts_with(
      "failed to create target association between target and item. error: "))
      << out.error().Message();
  EXPECT_EQ(sent("POST", "/item").size(), 1u);
}

TEST_F(Folders, FileItemTakesItsSizeFromTheFileAndAlwaysSendsDetails) {
  struct Case {
    std::string name;
    std::optional<types::SetItemRequestBodyParams> body;
    std::string size;
  };
  types::SetItemRequestBodyParams withFile;
  withFile.FileInfo.emplace();
  withFile.FileInfo->PlainSizeBytes = 1024;
  std::vector<Case> cases = {
      {"size from the file information", withFile, R"("size":1024)"},
      {"no details record", std::nullopt, R"("size":0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    duz_->Server().ClearRequests();
    duz_->SetReply("CreateItem", fake::Reply::Json(201, R"({"item-id":5,"display-id":"f-5"})"));
    types::CreateItemInput in;
    in.Name = " docs / a.pdf ";
    in.ItemType = "STATIC_SECRET";
    in.Tags = {"t1", "t2"};
    in.Body = c.body;
    auto out = client_->CreateFileItem(in);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_EQ(out->ItemId, 5);
    auto creates = sent("POST", "/item");
    ASSERT_EQ(creates.size(), 1u);
    const auto& b = creates[0].body;
    EXPECT_NE(b.find(c.size), std::string::npos) << b;
    EXPECT_NE(b.find(R"("tags":"t1,t2")"), std::string::npos) << b;
    EXPECT_NE(b.find(R"("docs/a.pdf")"), std::string::npos) << b;
    EXPECT_NE(b.find(R"("UpdateOnlyDetails":false)"), std::string::npos) << b;  // the details record
  }
}

}  // namespace
}  // namespace morvelin::sdk::internal
