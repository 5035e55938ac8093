// The generic object store of the fake account service, driven through the
// real account-service client: every kind answers create, get, list, update
// and delete the way the platform does, with its error records.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/json.h"
#include "fake/platform/objects.h"
#include "fake/platform/platform.h"
#include "fake/platform/shapes.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/http_ex/http_client.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/duz/api.h"

namespace morvelin::fake {
namespace {

using Names = std::vector<std::string>;

uint32_t Code(const Error& err) {
  const auto* api = As<common::ApiError>(err);
  return api ? api->ErrorCode : 999;
}

template <class T>
uint32_t CodeOf(const Result<T>& r) {
  return r ? 0 : Code(r.error());
}

class Objects : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = FakePlatform::Start({.kfmCount = 1});
    ASSERT_TRUE(p) << p.error().Message();
    platform_ = std::move(*p);
    auto seed = crypto_ex::Base64Decode(platform_->Access().accessKey);
    ASSERT_TRUE(seed);
    auto key = crypto_ex::SharedCryptoAdapter().Ecdsa()->RestoreKeyFromSeed(*seed, crypto_ex::Curve::P256);
    ASSERT_TRUE(key);
    auto sys = auth::NewAPI(platform_->AuthUrl())
                   ->AuthenticateDuzAPIKeyAccess(platform_->Access().accessId,
                                                 auth::PrivateKey::FromPkey(key->pkey()), 3600, true, std::nullopt);
    ASSERT_TRUE(sys) << sys.error().Message();
    creds_ = sys->DUZAccessCredentials;
    api_ = duz::NewAPI(platform_->AccountUrl(), {duz::WithMaxAttempts(1)});
  }
  void TearDown() override {
    if (platform_) platform_->Stop();
  }

  // A raw request to the account service, with the caller's credentials.
  http_ex::HttpResponse Raw(const std::string& method, const std::string& target, const std::string& body) {
    http_ex::HttpRequest req;
    req.method = method;
    req.url = platform_->AccountUrl() + target;
    req.body = body;
    req.headers = {{"vuvazevuvov-accesscreds", creds_}};
    auto res = http_ex::HttpClient().Do(http_ex::CancelContext::Background(), req);
    EXPECT_TRUE(res) << res.error().Message();
    return res ? *res : http_ex::HttpResponse{};
  }

  std::unique_ptr<FakePlatform> platform_;
  std::string creds_;
  std::shared_ptr<duz::API> api_;
};

// One kind through its client operations. `read` gives the field that
// `create` sets to "first" and `update` to "second".
struct Kind {
  std::string name;
  std::function<Result<void>(duz::API&, const std::string& creds, const std::string& name)> create;
  std::function<Result<std::string>(duz::API&, const std::string& creds, const std::string& name)> read;
  std::function<Result<Names>(duz::API&, const std::string& creds)> list;
  std::function<Result<void>(duz::API&, const std::string& creds, const std::string& name)> update;
  std::function<Result<void>(duz::API&, const std::string& creds, const std::string& name)> remove;
};

template <class T>
Result<void> Done(Result<T> r) {
  if (!r) return Fail(r.error());
  return {};
}

template <class L, class F>
Names NamesOf(const L& list, F name) {
  Names out;
  for (const auto& e : list) out.push_back(name(e));
  return out;
}

Kind ItemKind(const std::string& kind, const std::string& type) {
  return {
      kind,
      [type](duz::API& api, const std::string& c, const std::string& n) {
        duz::CreateItemRequestParams p;
        p.ItemName = n;
        p.ItemType = type;
        p.ItemMetadata = "first";
        return Done(api.CreateItem(c, p, std::nullopt, std::nullopt));
      },
      [](duz::API& api, const std::string& c, const std::string& n) -> Result<std::string> {
        types::DescribeItemInput in;
        in.Name = n;
        MORVELIN_TRY(item, api.GetItem(c, in));
        return item.ItemMetadata;
      },
      [type](duz::API& api, const std::string& c) -> Result<Names> {
        types::ListItemsInput in;
        in.ItemTypes = {type};
        MORVELIN_TRY(out, api.ListItems(c, in));
        return NamesOf(out->Items, [](const auto& i) { return i.ItemName; });
      },
      [](duz::API& api, const std::string& c, const std::string& n) {
        duz::UpdateItemRequestParams p;
        p.CurrentItemName = n;
        p.ItemMetadata = "second";
        return Done(api.UpdateItem(c, p, std::nullopt));
      },
      [](duz::API& api, const std::string& c, const std::string& n) {
        duz::DeleteItemRequestParams p;
        p.ItemName = n;
        return Done(api.DeleteItem(p, c));
      },
  };
}

std::vector<Kind> Kinds() {
  return {
      {"auth method",
       [](duz::API& api, const std::string& c, const std::string& n) {
         duz::SetAuthMethodRequestBody body;
         body.Description = "first";
         return Done(api.CreateAuthMethod(c, {.NewAuthMethodName = n}, body));
       },
       [](duz::API& api, const std::string& c, const std::string& n) -> Result<std::string> {
         MORVELIN_TRY(am, api.GetAuthMethod(n, "", "", c));
         return am->Description;
       },
       [](duz::API& api, const std::string& c) -> Result<Names> {
         MORVELIN_TRY(out, api.ListAuthMethods(c, {}));
         return NamesOf(out->AuthMethods, [](const auto& a) { return a.AuthMethodName; });
       },
       [](duz::API& api, const std::string& c, const std::string& n) {
         duz::SetAuthMethodRequestBody body;
         body.Description = "second";
         return api.UpdateAuthMethod(n, c, {}, body);
       },
       [](duz::API& api, const std::string& c, const std::string& n) { return api.DeleteAuthMethod(n, c); }},
      {"role",
       [](duz::API& api, const std::string& c, const std::string& n) {
         duz::SetRoleRequestParams p;
         p.NewRoleName = n;
         p.Comment = "first";
         return api.CreateRole(c, p);
       },
       [](duz::API& api, const std::string& c, const std::string& n) -> Result<std::string> {
         MORVELIN_TRY(role, api.GetRole(n, "", c));
         return role->Comment;
       },
       [](duz::API& api, const std::string& c) -> Result<Names> {
         MORVELIN_TRY(out, api.ListRoles(c, {}));
         return NamesOf(out->Roles, [](const auto& r) { return r.RoleName; });
       },
       [](duz::API& api, const std::string& c, const std::string& n) {
         duz::SetRoleRequestParams p;
         p.Comment = "second";
         return api.UpdateRole(n, c, p);
       },
       [](duz::API& api, const std::string& c, const std::string& n) { return api.DeleteRole(n, c); }},
      {"group",
       [](duz::API& api, const std::string& c, const std::string& n) {
         types::CreateGroupInput in;
         in.Group.GroupName = n;
         in.ScimExternalId = "first";
         return Done(api.CreateGroup(in, "signed", c));
       },
       [](duz::API& api, const std::string& c, const std::string& n) -> Result<std::string> {
         types::GetGroupInput in;
         in.GroupName = n;
         MORVELIN_TRY(out, api.GetGroup(in, c));
         return out.Group.ScimExternalId;
       },
       [](duz::API& api, const std::string& c) -> Result<Names> {
         MORVELIN_TRY(out, api.ListGroups({}, c));
         return NamesOf(out->Groups, [](const auto& g) { return g.GroupCommon.GroupBasicDetails.GroupName; });
       },
       [](duz::API& api, const std::string& c, const std::string& n) {
         types::UpdateGroupInput in;
         in.GroupName = n;
         in.ScimExternalId = "second";
         return Done(api.UpdateGroup(in, "signed", c));
       },
       [](duz::API& api, const std::string& c, const std::string& n) { return api.DeleteGroup(n, c); }},
      {"target",
       [](duz::API& api, const std::string& c, const std::string& n) -> Result<void> {
         duz::SetTargetRequestParams p;
         p.NewTargetName = n;
         p.Comment = "first";
         p.TargetType = "aws";
         MORVELIN_TRY(id, api.CreateTarget(c, p));
         if (id <= 0) return Fail("no target id");
         return {};
       },
       [](duz::API& api, const std::string& c, const std::string& n) -> Result<std::string> {
         MORVELIN_TRY(t, api.GetTarget(n, c, 0, false, 0));
         return t->Comment;
       },
       [](duz::API& api, const std::string& c) -> Result<Names> {
         MORVELIN_TRY(out, api.ListTargets(c, "", "", "", std::nullopt));
         return NamesOf(out->Targets, [](const auto& t) { return t.TargetName; });
       },
       [](duz::API& api, const std::string& c, const std::string& n) {
         duz::SetTargetRequestParams p;
         p.Comment = "second";
         return api.UpdateTarget(n, c, p);
       },
       [](duz::API& api, const std::string& c, const std::string& n) { return api.DeleteTarget(c, n, 0, false); }},
      ItemKind("classic key", "CLASSIC_KEY"),
      ItemKind("certificate issuer", "PKI_CERT_ISSUER"),
      {"event forwarder",
       [](duz::API& api, const std::string& c, const std::string& n) -> Result<void> {
         duz::SetNotiForwarderRequestParams p;
         p.NewNotiForwarderName = n;
         p.Comment = "first";
         p.ForwarderType = "email";
         MORVELIN_TRY(id, api.CreateNotiForwarder(c, p));
         if (id <= 0) return Fail("no forwarder id");
         return {};
       },
       [](duz::API& api, const std::string& c, const std::string& n) -> Result<std::string> {
         MORVELIN_TRY(f, api.GetNotiForwarder(n, c, 0, false, 0));
         return f->Comment;
       },
       [](duz::API& api, const std::string& c) -> Result<Names> {
         MORVELIN_TRY(out, api.ListNotiForwarders(c, "", "", ""));
         return NamesOf(out->NotiForwarders, [](const auto& f) { return f.Name; });
       },
       [](duz::API& api, const std::string& c, const std::string& n) {
         duz::SetNotiForwarderRequestParams p;
         p.Comment = "second";
         return api.UpdateNotiForwarder(n, c, p);
       },
       [](duz::API& api, const std::string& c, const std::string& n) { return api.DeleteNotiForwarder(c, n, 0); }},
      {"folder",
       [](duz::API& api, const std::string& c, const std::string& n) -> Result<void> {
         duz::CreateFolderInput in;
         in.FolderName = n;
         in.Metadata = "first";
         MORVELIN_TRY(out, api.CreateFolder(c, in));
         if (out.FolderID <= 0) return Fail("no folder id");
         return {};
       },
       [](duz::API& api, const std::string& c, const std::string& n) -> Result<std::string> {
         duz::GetFolderInput in;
         in.FolderName = n;
         MORVELIN_TRY(f, api.GetFolder(c, in));
         return f.Metadata;
       },
       [](duz::API& api, const std::string& c) -> Result<Names> {
         MORVELIN_TRY(out, api.ListFolders(c, {}, 0));
         return out->Folders;
       },
       [](duz::API& api, const std::string& c, const std::string& n) {
         duz::UpdateFolderInput in;
         in.FolderName = n;
         in.Metadata = "second";
         return Done(api.UpdateFolder(c, in));
       },
       [](duz::API& api, const std::string& c, const std::string& n) {
         duz::DeleteItemsInPathRequestBodyParams p;
         p.ItemsToDelete = {duz::PathEntry{n}};
         return Done(api.DeleteItemsInPath(c, p));
       }},
  };
}

TEST_F(Objects, EveryKindIsCreatedReadListedUpdatedAndDeleted) {
  for (const auto& k : Kinds()) {
    SCOPED_TRACE(k.name);
    duz::API& api = *api_;
    const std::string a = "/" + k.name + "/a", b = "/" + k.name + "/b";
    ASSERT_TRUE(k.create(api, creds_, a)) << k.create(api, creds_, a).error().Message();
    ASSERT_TRUE(k.create(api, creds_, b));

    auto again = k.create(api, creds_, a);
    ASSERT_FALSE(again);
    EXPECT_EQ(Code(again.error()), common::ErrCodeConflict);
    EXPECT_NE(again.error().Message().find("AlreadyExists"), std::string::npos) << again.error().Message();

    EXPECT_EQ(k.read(api, creds_, a).value_or("?"), "first");
    EXPECT_EQ(CodeOf(k.read(api, creds_, "/nope")), common::ErrCodeNotFound);
    EXPECT_EQ(k.list(api, creds_).value_or(Names{"?"}), (Names{a, b}));

    ASSERT_TRUE(k.update(api, creds_, a));
    EXPECT_EQ(k.read(api, creds_, a).value_or("?"), "second");
    EXPECT_EQ(CodeOf(k.update(api, creds_, "/nope")), common::ErrCodeNotFound);

    ASSERT_TRUE(k.remove(api, creds_, a));
    EXPECT_EQ(CodeOf(k.read(api, creds_, a)), common::ErrCodeNotFound);
    EXPECT_EQ(k.list(api, creds_).value_or(Names{"?"}), (Names{b}));
    // Folders go with their path, which may hold nothing.
    if (k.name != "folder") { EXPECT_EQ(CodeOf(k.remove(api, creds_, a)), common::ErrCodeNotFound); }
  }
}

TEST_F(Objects, RepliesCarryTheGeneratedFields) {
  duz::SetRoleRequestParams p;
  p.NewRoleName = "/r";
  ASSERT_TRUE(api_->CreateRole(creds_, p));
  auto role = api_->GetRole("/r", "", creds_);
  ASSERT_TRUE(role && *role);
  EXPECT_GT((*role)->RoleId, 0);
  EXPECT_GT((*role)->ObjStatInfo.CreationDate.UnixSeconds(), 0);
  EXPECT_EQ((*role)->ObjStatInfo.ModificationDate.UnixSeconds(), (*role)->ObjStatInfo.CreationDate.UnixSeconds());
  // Found by id as well.
  auto byId = api_->GetRole("", std::to_string((*role)->RoleId), creds_);
  ASSERT_TRUE(byId && *byId);
  EXPECT_EQ((*byId)->RoleName, "/r");

  // An auth method gets an access id of its own; a group its id and version
  // as texts.
  auto am = api_->CreateAuthMethod(creds_, {.NewAuthMethodName = "/am"}, std::nullopt);
  ASSERT_TRUE(am && *am);
  EXPECT_TRUE((*am)->AuthMethodAccessID.starts_with("p-")) << (*am)->AuthMethodAccessID;
  auto got = api_->GetAuthMethod("/am", "", "", creds_);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->AuthMethodAccessID, (*am)->AuthMethodAccessID);
  types::CreateGroupInput g;
  g.Group.GroupName = "/g";
  auto group = api_->CreateGroup(g, "signed", creds_);
  ASSERT_TRUE(group) << group.error().Message();
  EXPECT_FALSE(group->Group.GroupId.empty());
  types::GetGroupInput gi;
  gi.GroupName = "/g";
  auto read = api_->GetGroup(gi, creds_);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Group.Version, "1");
  EXPECT_EQ(read->Group.GroupCommon.GroupId, group->Group.GroupId);
}

TEST_F(Objects, UpdatesRenameAndChangeLists) {
  duz::SetRoleRequestParams p;
  for (const char* name : {"/r1", "/r2"}) {
    p.NewRoleName = name;
    ASSERT_TRUE(api_->CreateRole(creds_, p));
  }
  duz::SetRoleRequestParams rename;
  rename.NewRoleName = "/r3";
  ASSERT_TRUE(api_->UpdateRole("/r1", creds_, rename));
  EXPECT_EQ(CodeOf(api_->GetRole("/r1", "", creds_)), common::ErrCodeNotFound);
  EXPECT_TRUE(api_->GetRole("/r3", "", creds_));
  rename.NewRoleName = "/r2";
  EXPECT_EQ(CodeOf(api_->UpdateRole("/r3", creds_, rename)), common::ErrCodeConflict);

  duz::CreateFolderInput f;
  f.FolderName = "/f";
  f.Tags = "a,b";
  ASSERT_TRUE(api_->CreateFolder(creds_, f));
  duz::UpdateFolderInput u;
  u.FolderName = "/f";
  u.AddTags = "c";
  u.RemoveTags = "a";
  ASSERT_TRUE(api_->UpdateFolder(creds_, u));
  duz::GetFolderInput gi;
  gi.FolderName = "/f";
  auto folder = api_->GetFolder(creds_, gi);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->Tags, (std::vector<std::string>{"b", "c"}));
}

TEST_F(Objects, ListingsPageAndFilter) {
  duz::SetRoleRequestParams p;
  for (const char* name : {"/app/a", "/app/b", "/app/c", "/ops/d"}) {
    p.NewRoleName = name;
    ASSERT_TRUE(api_->CreateRole(creds_, p));
  }
  types::ListRolesInPathInput in;
  in.Path = "/app";
  in.ItemsPerPage = 2;
  auto first = api_->ListRolesInPath(creds_, in);
  ASSERT_TRUE(first && *first) << first.error().Message();
  EXPECT_EQ(NamesOf((*first)->Roles, [](const auto& r) { return r.RoleName; }), (Names{"/app/a", "/app/b"}));
  EXPECT_EQ((*first)->NextPage, "2");
  in.PaginationToken = (*first)->NextPage;
  auto second = api_->ListRolesInPath(creds_, in);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(NamesOf((*second)->Roles, [](const auto& r) { return r.RoleName; }), (Names{"/app/c"}));
  EXPECT_EQ((*second)->NextPage, "");

  types::ListRolesInput byName;
  byName.Filter = "/d";
  auto filtered = api_->ListRoles(creds_, byName);
  ASSERT_TRUE(filtered && *filtered);
  EXPECT_EQ(NamesOf((*filtered)->Roles, [](const auto& r) { return r.RoleName; }), (Names{"/ops/d"}));

  duz::SetTargetRequestParams t;
  for (auto [name, type] : {std::pair{"/t/aws", "aws"}, std::pair{"/t/ssh", "ssh"}}) {
    t.NewTargetName = name;
    t.TargetType = type;
    ASSERT_TRUE(api_->CreateTarget(creds_, t));
  }
  auto ssh = api_->ListTargets(creds_, "", "", "", std::vector<std::string>{"ssh", "gke"});
  ASSERT_TRUE(ssh && *ssh);
  EXPECT_EQ(NamesOf((*ssh)->Targets, [](const auto& x) { return x.TargetName; }), (Names{"/t/ssh"}));

  // Deleting a path takes what is under it only.
  duz::DeleteRolesInPathRequestBodyParams del;
  del.RolesToDelete = {duz::PathEntry{"/app"}};
  ASSERT_TRUE(api_->DeleteRolesInPath(creds_, del));
  auto left = api_->ListRoles(creds_, {});
  ASSERT_TRUE(left && *left);
  EXPECT_EQ(NamesOf((*left)->Roles, [](const auto& r) { return r.RoleName; }), (Names{"/ops/d"}));
}

TEST_F(Objects, AssociationsAreListedFromBothEndsAndGoWithTheirOwner) {
  duz::SetRoleRequestParams role;
  role.NewRoleName = "/r";
  ASSERT_TRUE(api_->CreateRole(creds_, role));
  ASSERT_TRUE(api_->CreateAuthMethod(creds_, {.NewAuthMethodName = "/am"}, std::nullopt));

  auto assoc = api_->CreateRoleAuthMethodAssoc(creds_, {.RoleName = "/r", .AssociatedName = "/am"});
  ASSERT_TRUE(assoc && *assoc) << assoc.error().Message();
  const std::string id = (*assoc)->AssociationId;
  EXPECT_TRUE(id.starts_with("assoc-")) << id;

  auto r = api_->GetRole("/r", "", creds_);
  ASSERT_TRUE(r && *r);
  ASSERT_EQ((*r)->RoleAuthMethodsAssoc.size(), 1u);
  EXPECT_EQ((*r)->RoleAuthMethodsAssoc[0].AuthMethodName, "/am");
  EXPECT_EQ((*r)->RoleAuthMethodsAssoc[0].AssociationID, id);
  auto am = api_->GetAuthMethod("/am", "", "", creds_);
  ASSERT_TRUE(am && *am);
  ASSERT_EQ((*am)->AuthMethodRolesAssoc.size(), 1u);
  EXPECT_EQ((*am)->AuthMethodRolesAssoc[0].RoleName, "/r");
  auto details = api_->GetRoleAuthMethodAssoc(id, creds_);
  ASSERT_TRUE(details && *details);
  EXPECT_EQ((*details)->RoleName, "/r");
  EXPECT_EQ((*details)->AuthMethodName, "/am");

  // An end that does not exist is refused.
  EXPECT_EQ(CodeOf(api_->CreateRoleAuthMethodAssoc(creds_, {.RoleName = "/r", .AssociatedName = "/none"})),
            common::ErrCodeNotFound);

  // A target with a classic key, listed by both.
  duz::CreateItemRequestParams key;
  key.ItemName = "/k";
  key.ItemType = "CLASSIC_KEY";
  ASSERT_TRUE(api_->CreateItem(creds_, key, std::nullopt, std::nullopt));
  duz::SetTargetRequestParams t;
  t.NewTargetName = "/t";
  ASSERT_TRUE(api_->CreateTarget(creds_, t));
  auto link = api_->CreateTargetItemAssoc(creds_, {.TargetName = "/t", .ItemAssociatedName = "/k"});
  ASSERT_TRUE(link && *link) << link.error().Message();
  auto target = api_->GetTarget("/t", creds_, 0, false, 0);
  ASSERT_TRUE(target && *target);
  ASSERT_EQ((*target)->TargetItemsAssoc.size(), 1u);
  EXPECT_EQ((*target)->TargetItemsAssoc[0].ItemName, "/k");
  types::DescribeItemInput in;
  in.Name = "/k";
  auto item = api_->GetItem(creds_, in);
  ASSERT_TRUE(item);
  ASSERT_EQ(item->ItemTargetsAssoc.size(), 1u);
  EXPECT_EQ(item->ItemTargetsAssoc[0]->TargetName, "/t");

  // Deleting an end deletes its associations.
  ASSERT_TRUE(api_->DeleteRole("/r", creds_));
  EXPECT_EQ(CodeOf(api_->GetRoleAuthMethodAssoc(id, creds_)), common::ErrCodeNotFound);
  am = api_->GetAuthMethod("/am", "", "", creds_);
  ASSERT_TRUE(am && *am);
  EXPECT_TRUE((*am)->AuthMethodRolesAssoc.empty());
  ASSERT_TRUE(api_->DeleteItem({.ItemName = "/k"}, creds_));
  target = api_->GetTarget("/t", creds_, 0, false, 0);
  ASSERT_TRUE(target && *target);
  EXPECT_TRUE((*target)->TargetItemsAssoc.empty());
}

// What the client's error handling reads: the status and the platform's
// {"error", "message"} record.
TEST_F(Objects, BadRequestsGetThePlatformsErrorRecord) {
  struct Case {
    std::string method, target, body;
    int status;
    std::string error;
  };
  duz::SetRoleRequestParams role;
  role.NewRoleName = "/r";
  ASSERT_TRUE(api_->CreateRole(creds_, role));
  for (const auto& c : std::vector<Case>{
           {"POST", "/role?role_name=%2Fx", "{not json", 400, "BadRequest"},
           {"POST", "/role?role_name=%2Fx", "[1,2]", 400, "BadRequest"},
           {"POST", "/role", "{}", 400, "BadRequest"},
           {"POST", "/role?role_name=%2Fr", "{}", 409, "RoleAlreadyExists"},
           {"GET", "/role/?role_name=%2Fnope", "", 404, "RoleNotFound"},
           {"GET", "/roles?pagination_token=abc", "", 400, "BadRequest"},
           {"GET", "/roles?pagination_token=-1", "", 400, "BadRequest"},
           {"GET", "/role-auth-method-assoc?assoc_id=assoc-0", "", 404, "AssociationNotFound"},
           {"PUT", "/noti-forwarder/nope", "{}", 404, "NotiForwarderNotFound"},
       }) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
    auto res = Raw(c.method, c.target, c.body);
    EXPECT_EQ(res.status, c.status);
    auto any = json::ParseAny(res.body);
    ASSERT_TRUE(any) << res.body;
    const auto* m = any->As<AnyMap>();
    ASSERT_NE(m, nullptr) << res.body;
    EXPECT_EQ(*m->at("error").As<std::string>(), c.error);
    EXPECT_NE(m->at("message").As<std::string>(), nullptr);
  }
  // Still serving.
  EXPECT_TRUE(api_->GetRole("/r", "", creds_));
  // The client reads a clash as the platform's reply.
  auto clash = api_->CreateRole(creds_, role);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().Message(),
            "Desc: Failed to create role. Status 409 Conflict, Error: RoleAlreadyExists. Message: role /r already "
            "exists");
}

TEST(ObjectPlans, KindsAndVerbsComeFromTheTable) {
  std::map<std::string, std::string> got;
  for (const auto& p : platform::PlanOperations({"item"}))
    got[std::string(p.info->name)] = p.kind + (p.assoc ? " assoc" : "") + " " + std::to_string(int(p.verb));
  for (const auto& [op, want] : std::map<std::string, std::string>{
           {"CreateRole", "role 0"},
           {"GetRole", "role 1"},
           {"ListRolesInPathById", "role 2"},
           {"UpdateAuthMethod", "auth_method 3"},
           {"DeleteNotiForwarder", "noti_forwarder 4"},
           {"DeleteTargetsInPath", "target 5"},
           {"ListFolders", "folder 2"},
           {"CreateRoleAuthMethodAssoc", "role_auth_method assoc 0"},
           {"DeleteTargetItemAssoc", "target_item assoc 4"},
       }) {
    EXPECT_EQ(got[op], want) << op;
  }
  // Items are served elsewhere; operations without a named object are not
  // the store's.
  for (const char* op : {"CreateItem", "GetItem", "ListItemsInPath", "GetMFA", "Health"})
    EXPECT_FALSE(got.contains(op)) << op;
}

TEST(Shapes, StoredValuesTakeTheTypeOfTheirKey) {
  struct Rec {
    std::vector<std::string> Tags;
    int64_t Id = 0;
    std::string Version;
    bool On = false;
    void Reflect(reflect::Fields& f) {
      f("Tags", Tags, R"(json:"tags")");
      f("Id", Id, R"(json:"id")");
      f("Version", Version, R"(json:"version")");
      f("On", On, R"(json:"on")");
    }
  };
  AnyMap in{{"tags", Any::Of(std::string("a, b"))},
            {"id", Any::Of(std::string("7"))},
            {"version", Any::Of(1.0)},
            {"on", Any::Of(std::string("maybe"))},
            {"other", Any::Of(std::string("x"))}};
  auto out = json::Marshal(platform::Project(in, reflect::TypeOf<Rec>()));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, R"({"id":7,"tags":["a","b"],"version":"1"})");
}

}  // namespace
}  // namespace morvelin::fake
