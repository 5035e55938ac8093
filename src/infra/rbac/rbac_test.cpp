/*
 * Builds small role sets in memory and checks what evaluation answers for a path: allowed or not,
 * which capabilities, which bitmap. Rule, MakeRole and Make assemble the evaluator from the bottom
 * up with validation on, and Allow puts one question to it. Tests that need an expired rule, a
 * replaced model or the bare pattern matchers call the library directly. Rules are held by shared
 * pointer, so the view limit test changes a rule after construction and the next answer follows
 * it.
 */
#include "infra/rbac/rbac.h"

#include <gtest/gtest.h>

#include "infra/morvelin_api/auth/creds.h"
#include "infra/utils/fatal_error.h"

namespace morvelin::rbac {
namespace {

// A refused rule marks the test as failed and yields an empty PathRule, so the helper does not
// read the value of a failed result.
std::shared_ptr<PathRule> Rule(std::string path, std::vector<std::string> caps, std::string type = "item-rule") {
  auto r = DefaultModel().NewPathRule(path, type, caps);
  EXPECT_TRUE(r) << path << ": " << (r ? "" : r.error().Message());
  return std::make_shared<PathRule>(r ? *r : PathRule{});
}

std::shared_ptr<Role> MakeRole(std::vector<std::shared_ptr<PathRule>> rules, int64_t id = 1, bool admin = false) {
  auto role = std::make_shared<Role>();
  role->PathRules = std::move(rules);
  role->Id = id;
  role->Name = "role-" + std::to_string(id);
  role->Admin = admin;
  return role;
}

std::shared_ptr<RBAC> Make(std::vector<std::shared_ptr<Role>> roles) {
  auto r = NewRbacWithRulesValidation(std::move(roles), false);
  EXPECT_TRUE(r) << (r ? "" : r.error().Message());
  return *r;
}

// Role usage is marked exactly when a request is given, since the request is where it is recorded.
// The rule type stays item-rule even for tvx_ and kvt_ operations, whose grants come from tvx-rule
// and kvt-rule rules.
AllowOperationResults Allow(const RBAC& r, std::string op, std::string path, Request* req = nullptr) {
  auto a = r.AllowOperation({.Operation = std::move(op), .Path = std::move(path), .RuleType = "item-rule",
                             .Request = req, .MarkRoleUsage = req != nullptr});
  EXPECT_TRUE(a);
  return a ? *a : AllowOperationResults{};
}

using Caps = std::vector<std::string>;

TEST(Rbac, DenyWinsAcrossRoles) {
  // Both rules match /a/b, and the deny replaces the read in the answer instead of joining it.
  // /a/c matches the wildcard alone, so the deny of role 2 does not reach it.
  auto r = Make({MakeRole({Rule("/a/*", {"read"})}, 1), MakeRole({Rule("/a/b", {"deny"})}, 2)});
  auto res = Allow(*r, "read", "/a/b");
  EXPECT_FALSE(res.Allowed);
  EXPECT_EQ(res.Capabilities, Caps{"deny"});
  res = Allow(*r, "read", "/a/c");
  EXPECT_TRUE(res.Allowed);
  EXPECT_EQ(res.Capabilities, Caps{"read"});
  EXPECT_FALSE(res.Admin);
  // Capabilities in the model's order.
  r = Make({MakeRole({Rule("/x", {"create", "delete", "list", "read", "update"})})});
  EXPECT_EQ(Allow(*r, "update", "/x").Capabilities, (Caps{"read", "list", "update", "delete", "create"}));
}

TEST(Rbac, EmptyCapabilityListDenies) {
  auto r = Make({MakeRole({Rule("/a/*", {"read"}), Rule("/a/b", {})})});
  EXPECT_FALSE(Allow(*r, "read", "/a/b").Allowed);
  EXPECT_EQ(Allow(*r, "read", "/a/b").Capabilities, Caps{"deny"});
}

TEST(Rbac, AdminAllowsUnlessDenied) {
  auto r = Make({MakeRole({Rule("/secret", {"deny"})}, 1), MakeRole({}, 7, true)});
  auto res = Allow(*r, "delete", "/anything");
  EXPECT_TRUE(res.Allowed);
  EXPECT_TRUE(res.Admin);
  EXPECT_TRUE(res.Capabilities.empty());
  auto perms = r->PathPermissions({.Path = "/anything", .RuleType = "item-rule"});
  // 62 is 2 + 4 + 8 + 16 + 32, so the deny bit, value 1, is clear. Read is the 4 and list the 32,
  // as the template test shows.
  EXPECT_EQ(perms->Permissions.CapabilitiesBitmap, 62u);
  perms = r->PathPermissions({.Path = "/secret", .RuleType = "item-rule"});
  EXPECT_EQ(perms->Permissions.CapabilitiesBitmap, 1u);
  EXPECT_TRUE(r->IsAdmin());
  EXPECT_EQ(r->AdminRoleId(), 7);
}

TEST(Rbac, PathMatching) {
  struct Case {
    std::string rule, path;
    bool match;
  } cases[] = {
      {"/team*", "/teammate", true},  // plain text prefix
      {"/team/*", "/teammate", false},
      {"/x/+/z", "/x/y/z", true},
      {"/x/+/z", "/x/y/w/z", false},
      {"/x/+/a*", "/x/y/abc/d/e", true},
      {"/x/+/a*", "/x/y/b", false},
      {"/x/+/*", "/x/y/", true},
      {"+", "/anything", true},
      {"+", "/a/b", false},
      {"/exact", "/exact", true},
      {"/exact", "exact", true},  // one leading "/" is ignored on both sides
      {"/exact", "/exact/", false},
  };
  for (const Case& c : cases) {
    auto r = Make({MakeRole({Rule(c.rule, {"read"})})});
    EXPECT_EQ(Allow(*r, "read", c.path).Allowed, c.match) << c.rule << " vs " << c.path;
  }
  // The segment matcher lets "+" stand for an empty segment, but a requested
  // path with an empty segment is malformed and grants nothing.
  EXPECT_TRUE(isPathMatchRulePathWithSegmentWildcard("x//z", "x/+/z"));
  EXPECT_FALSE(Allow(*Make({MakeRole({Rule("/x/+/z", {"read"})})}), "read", "/x//z").Allowed);
  // A malformed requested path grants nothing.
  auto r = Make({MakeRole({Rule("/*", {"read"})})});
  EXPECT_FALSE(Allow(*r, "read", "/a//b").Allowed);
  EXPECT_EQ(Allow(*r, "read", "/a//b").Capabilities, Caps{"deny"});
  // The rule type must match.
  EXPECT_FALSE(r->AllowOperation({.Operation = "read", .Path = "/a", .RuleType = "role-rule"})->Allowed);
}

TEST(Rbac, UnknownOperationIsNeverAllowedButShowsCapabilities) {
  auto r = Make({MakeRole({Rule("/a", {"read", "list"})})});
  auto res = Allow(*r, "execute", "/a");
  EXPECT_FALSE(res.Allowed);
  EXPECT_EQ(res.Capabilities, (Caps{"read", "list"}));
  EXPECT_FALSE(Allow(*r, "", "/a").Allowed);
}

TEST(Rbac, TtlAndPersonalFolderRules) {
  auto ttl = Rule("/t", {"read"});
  ttl->TtlSeconds = 3600;
  auto personal = Rule("/p", {"read"});
  personal->PersonalFolderPath = "/home/me";
  auto expired = Rule("/e", {"read"});
  expired->TtlSeconds = 1;
  // Created 10 seconds ago with a lifetime of 1 second, the rule ran out about 9 seconds ago.
  expired->CreationTime = Time::Now().Add(Seconds(-10));
  // Validation is skipped so that evaluation itself meets the expired rule; with it on,
  // construction would already fail, as the end of this test shows.
  auto r = NewRbacWithRulesValidation({MakeRole({ttl, personal, expired})}, true).value();
  EXPECT_TRUE(Allow(*r, "read", "/t").Allowed);
  EXPECT_FALSE(r->AllowOperation({.Operation = "read", .Path = "/t", .RuleType = "item-rule", .SkipTtlRules = true})
                   ->Allowed);
  EXPECT_FALSE(Allow(*r, "read", "/p").Allowed);
  EXPECT_FALSE(Allow(*r, "read", "/e").Allowed);
  // Validation refuses the expired rule.
  auto v = NewRbacWithRulesValidation({MakeRole({expired})}, false);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Message(), "create new rbac object failed. error: invalid rule permissions - expire");
}

TEST(Rbac, RemoteAccessAndAgenticRuntime) {
  auto r = Make({MakeRole({Rule("/srv/*", {"tvx_request_for_access"}, "tvx-rule"),
                           Rule("/agent", {"kvt_allow_access"}, "kvt-rule")})});
  EXPECT_TRUE(Allow(*r, "tvx_connect", "/srv/db").Allowed);
  EXPECT_EQ(Allow(*r, "tvx_connect", "/srv/db").Capabilities, Caps{"tvx_request_for_access"});
  // The right to request access does not include approving it, and the approver below shows that
  // the reverse does not hold either.
  EXPECT_FALSE(Allow(*r, "tvx_access_approval", "/srv/db").Allowed);
  EXPECT_TRUE(Allow(*r, "kvt_access", "/agent").Allowed);
  EXPECT_FALSE(Allow(*r, "kvt_access", "/srv/db").Allowed);

  auto approver = Make({MakeRole({Rule("/srv/*", {"tvx_approval_authority"}, "tvx-rule")})});
  EXPECT_TRUE(Allow(*approver, "tvx_access_approval", "/srv/db").Allowed);
  EXPECT_FALSE(Allow(*approver, "tvx_connect", "/srv/db").Allowed);

  // An item-rule deny closes remote access.
  auto denied = Make({MakeRole({Rule("/srv/db", {"deny"}), Rule("/srv/*", {"tvx_transparently_connect"}, "tvx-rule")})});
  EXPECT_FALSE(Allow(*denied, "tvx_connect", "/srv/db").Allowed);
  EXPECT_TRUE(Allow(*denied, "tvx_connect", "/srv/other").Allowed);

  // Collected once each, first appearance first, across roles.
  auto two = Make({MakeRole({Rule("/s", {"tvx_upload_files", "tvx_request_for_access"}, "tvx-rule")}, 1),
                   MakeRole({Rule("/s", {"tvx_request_for_access", "tvx_download_files"}, "tvx-rule")}, 2)});
  EXPECT_EQ(two->GetTvxPathCapabilities({.Path = "/s"}).value(),
            (Caps{"tvx_upload_files", "tvx_request_for_access", "tvx_download_files"}));
  auto admin = Make({MakeRole({}, 3, true)});
  EXPECT_EQ(admin->GetTvxPathCapabilities({.Path = "/s"}).value(), DefaultModel().TvxCapabilities);
}

TEST(Rbac, RoleUsageIsRecorded) {
  // Role 1 matches /a too but grants only list, so it adds nothing to a read and stays out of the
  // header.
  auto r = Make({MakeRole({Rule("/a", {"list"})}, 1), MakeRole({Rule("/a", {"read"})}, 2)});
  Request req;
  EXPECT_TRUE(Allow(*r, "read", "/a", &req).Allowed);
  EXPECT_EQ(req.Headers["Morvelin-Transaction-Role-Usage"], std::vector<std::string>{"ROLE-2"});
  // A deny records the role that denied and nothing after it.
  auto d = Make({MakeRole({Rule("/a", {"deny"})}, 5), MakeRole({Rule("/a", {"read"})}, 6)});
  Request dreq;
  EXPECT_FALSE(Allow(*d, "read", "/a", &dreq).Allowed);
  EXPECT_EQ(dreq.Headers["Morvelin-Transaction-Role-Usage"], std::vector<std::string>{"ROLE-5"});
}

auth::Token ShareToken(bool share) {
  auth::Token t;
  t.Claims.IsShareContext = share;
  return t;
}

TEST(Rbac, ViewLimitOfSharedItems) {
  auto limited = Rule("/shared/item", {"read"});
  limited->IsLimitedAccess = true;
  limited->NumberOfAllowedAccess = 3;
  limited->NumberOfAccessUsed = 3;
  limited->PersonalFolderPath = "";
  auto r = Make({MakeRole({limited}, 9)});
  Request req{.Method = "POST", .URLPath = "/get-secret-value"};
  req.Context[std::string(auth::kCredsTokenContextKey)] = Any::Of(ShareToken(true));
  EXPECT_FALSE(Allow(*r, "read", "/shared/item", &req).Allowed);

  // One view is left now, 2 of 3 used, so the refusal of the GET comes from the kind of request
  // and not from the counter.
  limited->NumberOfAccessUsed = 2;
  Request get{.Method = "GET", .URLPath = "/secret-access-creds"};
  get.Context[std::string(auth::kCredsTokenContextKey)] = Any::Of(ShareToken(true));
  EXPECT_FALSE(Allow(*r, "read", "/shared/item", &get).Allowed);

  // An allowed view leaves the role name, rule path and personal folder in the request context for
  // the handler that counts it. The three lookups below need this call to have run first.
  EXPECT_TRUE(Allow(*r, "read", "/shared/item", &req).Allowed);
  EXPECT_EQ(*req.Context.at(std::string(kLimitedAccessRoleNameKey)).As<std::string>(), "role-9");
  EXPECT_EQ(*req.Context.at(std::string(kLimitedAccessRulePathKey)).As<std::string>(), "/shared/item");
  EXPECT_EQ(*req.Context.at(std::string(kLimitedAccessPersonalFolderKey)).As<std::string>(), "");

  // Outside share context the limit does not apply.
  limited->NumberOfAccessUsed = 3;
  // The counter is used up again and this is the same GET that was refused above; the token
  // without the share flag makes the difference.
  Request plain{.Method = "GET", .URLPath = "/secret-access-creds"};
  plain.Context[std::string(auth::kCredsTokenContextKey)] = Any::Of(ShareToken(false));
  EXPECT_TRUE(Allow(*r, "read", "/shared/item", &plain).Allowed);

  // No token in the context: the request ends with the fatal error.
  Request none;
  auto res = r->AllowOperation({.Operation = "read", .Path = "/shared/item", .RuleType = "item-rule", .Request = &none});
  ASSERT_FALSE(res);
  EXPECT_TRUE(utils::IsFatalError(res.error()));
  // The message stays generic and the real reason travels as the cause, so showing the message
  // alone does not reveal it.
  EXPECT_EQ(res.error().Message(), "internal server error");
  ASSERT_NE(res.error().Cause(), nullptr);
  EXPECT_EQ(res.error().Cause()->Message(), "credentials token not found in request context");
  // No request at all: a limited rule does not count.
  EXPECT_FALSE(Allow(*r, "read", "/shared/item").Allowed);
}

TEST(Rbac, TemplatesAssignersAndRecursion) {
  auto tmpl = Rule("/teams/{{team}}/*", {"read"});
  auto withAssigner = Rule("/docs/a/b", {"list"});
  withAssigner->Assigners = {{.AccessId = "p-owner"}};
  auto r = Make({MakeRole({tmpl, withAssigner})});
  auto p = r->PathPermissions({.Path = "/teams/red/x", .RuleType = "item-rule", .MatchTemplates = true});
  // 4 is the read bit. The same path gives 0 without MatchTemplates, because the placeholder rule
  // then does not match.
  EXPECT_EQ(p->Permissions.CapabilitiesBitmap, 4u);
  p = r->PathPermissions({.Path = "/teams/red/x", .RuleType = "item-rule"});
  EXPECT_EQ(p->Permissions.CapabilitiesBitmap, 0u);
  p = r->PathPermissions({.Path = "/docs", .RuleType = "item-rule", .CollectAssigners = true, .Recursive = true});
  // The rule lies at /docs/a/b, below the path asked for; Recursive lets it count, and its list
  // capability gives 32.
  EXPECT_EQ(p->Permissions.CapabilitiesBitmap, 32u);
  ASSERT_TRUE(p->Assigners);
  ASSERT_EQ(p->Assigners->size(), 1u);
  EXPECT_EQ((*p->Assigners)[0].AccessId, "p-owner");
  EXPECT_FALSE(r->PathPermissions({.Path = "/docs", .RuleType = "item-rule"})->Assigners);
}

TEST(Rbac, WildcardsAndTemplatePatterns) {
  // A placeholder in a template may span several segments: {{t}} takes a/b here, unlike the + of
  // ordinary rules.
  EXPECT_TRUE(isPathMatchTemplate("/teams/{{t}}/x", "/teams/a/b/x"));
  EXPECT_TRUE(isPathMatchTemplate("*", ""));
  EXPECT_TRUE(isPathMatchTemplate("", ""));
  EXPECT_FALSE(isPathMatchTemplate("", "a"));
  EXPECT_TRUE(WildcardMatch("dev-?", "dev-1"));
  EXPECT_FALSE(WildcardMatch("dev-?", "dev-12"));
  EXPECT_TRUE(WildcardMatch("d?v", "d\xc3\xa9v"));  // one code point
  EXPECT_TRUE(WildcardMatch("*a*b*c", "xxaxxbxxc"));
  EXPECT_FALSE(WildcardMatch("*a*b*c", "xxaxxbxx"));
  // With 2000 stars before the x, a matcher that tried every way to split the 5000 letters would
  // not finish in useful time, so this guards the cost as well as the answer.
  EXPECT_TRUE(WildcardMatch(std::string(2000, '*') + "x", std::string(5000, 'a') + "x"));
}

TEST(Rbac, DescribeItemAndConstruction) {
  auto r = Make({MakeRole({Rule("/srv", {"tvx_transparently_connect"}, "tvx-rule"), Rule("/l", {"list"})})});
  // No request is needed when usage is not marked. /srv holds neither read nor list, so the tvx
  // connect grant alone makes it describable, while /l passes through list.
  EXPECT_TRUE(IsDescribeItemAllowed(nullptr, *r, "/srv", false).value());
  EXPECT_TRUE(IsDescribeItemAllowed(nullptr, *r, "/l", false).value());
  EXPECT_FALSE(IsDescribeItemAllowed(nullptr, *r, "/other", false).value());
  // The model is static because SetModel keeps a bare pointer, which must stay valid after the
  // option returns. This Model is left without capabilities, so construction stops at that check.
  auto empty = NewRbacWithRulesValidation({}, false, {[](RBAC& x) {
                                            static Model m;
                                            x.SetModel(&m);
                                          }});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "cannot build rbac object without supported capabilities");
  // Only Operations is emptied, so the check for capabilities passes and the one for operations is
  // reached. The null role in the list does not get in the way of that error.
  auto noOps = NewRbacWithRulesValidation({nullptr}, false, {[](RBAC& x) {
                                            static Model m = [] {
                                              Model mm = DefaultModel();
                                              mm.Operations.clear();
                                              return mm;
                                            }();
                                            x.SetModel(&m);
                                          }});
  EXPECT_EQ(noOps.error().Message(), "cannot build rbac object without supported operations");
}

}  // namespace
}  // namespace morvelin::rbac
