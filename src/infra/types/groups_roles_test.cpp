// Groups, identities, SCIM settings, roles, rule kinds, policies, scopes
// and reverse RBAC: checks, derived values and JSON forms.
#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/types/auth_methods.h"
#include "infra/types/groups.h"
#include "infra/types/reverse_rbac.h"
#include "infra/types/roles.h"

namespace morvelin::types {
namespace {

// On failure the expectation is recorded and an empty string returned, so the caller's comparison
// fails as well instead of reading a result that is not there.
template <class T>
std::string ToJSON(const T& v) {
  auto r = json::Marshal(v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : "";
}

// Returns the value even when parsing failed, possibly half filled. The failure is recorded but
// does not stop the test, so callers read nested data with at(), which throws instead of reading
// out of bounds.
template <class T>
T FromJSON(std::string_view text) {
  T v{};
  auto r = json::Unmarshal(text, v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return v;
}

// Success becomes an empty string, so one column of a table can hold both outcomes: "" expects no
// error, other text expects exactly that message.
std::string ErrorText(const Result<void>& r) { return r ? "" : r.error().Message(); }

// ---- groups ----

TEST(Groups, BasicDetailsChecksInOrder) {
  struct Case {
    const char *name, *alias;
    std::vector<std::string> members;
    const char* err;
  };
  // Some rows break two rules to fix the order of the checks: "dev.team" comes without members,
  // yet the alias is reported. "dev team" also has no members and gets the members error, which
  // shows that a space passes the alias check.
  const Case cases[] = {
      {"", "a", {"p-1"}, "name must not be empty"},
      {"dev", "a", {"p-1"}, "name must start with /"},
      {"/dev/", "a", {"p-1"}, "name must not end with /"},
      {"/dev*", "a", {"p-1"}, "name must not contain *"},
      {"/dev", "", {"p-1"}, "group name must not be empty"},
      {"/dev", "dev.team", {}, "group name contains as invalid character"},
      {"/dev", "a+b", {"p-1"}, "group name contains as invalid character"},
      {"/dev", "dev team", {}, "user assignments must not be empty"},
      {"/dev", "dev", {"p-1", ""}, "access id in user assignments cannot be empty"},
      {"/dev", "dev", {"p-1"}, ""},
  };
  for (const Case& c : cases) {
    GroupBasicDetails d;
    d.GroupName = c.name;
    d.GroupAlias = c.alias;
    // Only the access id is filled, since it is the part of a member that these cases vary.
    for (const std::string& m : c.members) d.UserAssignments.push_back(AccessPermissionAssignment{m, "", {}});
    EXPECT_EQ(ErrorText(d.Valid()), c.err) << c.name << " " << c.alias;
  }
  // One record is filled step by step. Each new value uncovers the next error, and the last one
  // comes from the basic details, which shows that the check goes on into the inner record.
  GroupCommon g;
  EXPECT_EQ(ErrorText(g.Valid()), "account id must not be empty");
  g.AccountId = "acc";
  EXPECT_EQ(ErrorText(g.Valid()), "group id must not be empty");
  g.GroupId = "g1";
  EXPECT_EQ(ErrorText(g.Valid()), "name must not be empty");
}

// Compared byte for byte with the output, so keys must stand in the order of the Reflect methods,
// without spaces, and fields dropped by omitempty must not appear. The modification date is the
// zero time, which still has to be written.
constexpr std::string_view kGroupFixture =
    R"({"account_id":"acc","group_id":"g1","group_name":"/dev","group_alias":"dev","user_assignments":)"
    R"([{"access_id":"p-1","sub_claims":{"team":["a","b"]}},{"access_id":"p-2","access_type":"oidc"}],)"
    R"("creation_date":"2024-05-01T14:00:00Z","modification_date":"0001-01-01T00:00:00Z","scim_managed":true,)"
    R"("granted_roles":[{"name":"r1"},{"name":"r2","conditional":true}],"version":"v3"})";

TEST(Groups, GoldenRoundTripWithInlineRecords) {
  auto g = FromJSON<Group>(kGroupFixture);
  // Three levels down in C++, while the fixture has the members at the top level: this shows that
  // both inner records are read inline.
  EXPECT_EQ(g.GroupCommon.GroupBasicDetails.UserAssignments.at(0).SubClaims.at("team").size(), 2u);
  EXPECT_TRUE(g.GrantedRoles.at(1).Conditional);
  // Reading and writing back must give the same text, so a lost, added or moved key fails here.
  EXPECT_EQ(ToJSON(g), kGroupFixture);
  EXPECT_EQ(ToJSON(CreateGroupInput{}), R"({"group":{}})");
  // Shows that omitempty does not drop a record: "group" stays, with the one key that has no
  // omitempty.
  EXPECT_EQ(ToJSON(CreateGroupOutput{}), R"({"group":{"account_id":""}})");
  GetGroupInput get;
  // A value is set on purpose, so that {} proves the field is withheld and not just empty.
  get.ScimProvisionedAccessId = "never";
  EXPECT_EQ(ToJSON(get), "{}");
  // "groups" has no omitempty and turns into null; "folders" and the false flag have it and
  // vanish.
  EXPECT_EQ(ToJSON(ListGroupsInPathOutput{}), R"({"groups":null,"next_page":""})");
}

TEST(Identities, FormsAndDefaults) {
  CreateIdentityInput in;
  EXPECT_TRUE(in.IsActive());
  in.Active = false;
  EXPECT_FALSE(in.IsActive());
  // The empty type, email and names are dropped, but active is present with the value false and so
  // is kept.
  EXPECT_EQ(ToJSON(in), R"({"auth_method_name":"","unique_identifier":"","active":false})");
  EXPECT_EQ(ToJSON(UpdateIdentityInput{}), R"({"id":0,"unique_identifier":""})");
  // The cast picks the overload: IsEmpty also takes a pointer to TvxScopePermissions, so a bare
  // nullptr would be ambiguous.
  EXPECT_TRUE(IsEmpty(static_cast<const IdentityAttributes*>(nullptr)));
  IdentityAttributes a;
  EXPECT_TRUE(IsEmpty(&a));
  // Sets the last of the nine fields, so a check that stopped early would be noticed.
  a.ManagerDisplayName = "m";
  EXPECT_FALSE(IsEmpty(&a));
  // Lists the keys that are written for an identity with nothing set; email, display name,
  // external id and attributes are missing because they are empty.
  EXPECT_EQ(ToJSON(Identity{}), R"({"id":0,"type":"","auth_method_access_id":"","unique_identifier":"",)"
                                R"("source":"","active":false,"created_at":"0001-01-01T00:00:00Z",)"
                                R"("updated_at":"0001-01-01T00:00:00Z"})");
  EXPECT_TRUE(IdentityType("ai_agent").IsValid());
  EXPECT_FALSE(IdentityType("Human").IsValid());
}

// ---- SCIM ----

ScimSettings Enabled(const char* endpoint, const char* gateway) {
  // Settings that are complete except for what the two arguments leave out. The default identity
  // type stays empty, which lets Validate fill it in.
  ScimSettings s;
  s.Enabled = true;
  s.BearerAccessId = "p-bearer";
  s.Endpoint = endpoint;
  s.GatewayUrl = gateway;
  return s;
}

TEST(Scim, ValidateSettings) {
  struct Case {
    const char* name;
    ScimSettings s;
    const char* err;
  };
  // Each of these variants departs from good settings in one point, so the expected message can
  // have only one cause.
  ScimSettings noBearer = Enabled("public", "");
  noBearer.BearerAccessId.clear();
  ScimSettings agent = Enabled("public", "");
  agent.DefaultIdentityType = "ai_agent";
  // Enabled stays false here, so the error can only come from the address check, which runs for
  // disabled settings too.
  ScimSettings disabledBadUrl;
  disabledBadUrl.GatewayUrl = "ftp://gw";
  const Case cases[] = {
      {"public", Enabled("public", ""), ""},
      {"private without gateway", Enabled("private", ""),
       "scim gateway url is required for the private endpoint"},
      {"unset endpoint with gateway", Enabled("", "https://gw.example"), ""},
      {"bad endpoint", Enabled("internal", ""), R"(scim endpoint "internal" is not supported)"},
      {"no bearer", noBearer, "scim bearer access id is required when SCIM is enabled"},
      {"agent default", agent, R"(scim default identity type "ai_agent" is not supported)"},
      {"disabled, bad url", disabledBadUrl, "scim gateway url must be an absolute http or https URL"},
      {"disabled", ScimSettings{}, ""},
  };
  // Each case is copied because Validate takes a mutable pointer and may change the settings,
  // while the table is const.
  for (Case c : cases) EXPECT_EQ(ErrorText(Validate(&c.s)), c.err) << c.name;
  EXPECT_TRUE(Validate(static_cast<ScimSettings*>(nullptr)).has_value());

  // The loop above changed copies, so the filled-in default is checked on a separate object.
  ScimSettings human = Enabled("public", "");
  ASSERT_TRUE(Validate(&human).has_value());
  EXPECT_EQ(human.DefaultIdentityType, "human");
}

TEST(Scim, GatewayUrlCheck) {
  struct Case {
    const char* url;
    bool ok;
  };
  // The scheme is matched without regard to case, and a port and a path are allowed. The refused
  // addresses cover a query, a user, a fragment, another scheme, no host, no scheme, a port that
  // is not a number and a control character.
  for (const Case& c :
       {Case{"https://gw.example", true}, Case{"HTTP://gw:8000/scim", true},
        Case{"https://gw.example?x=1", false}, Case{"https://user:pw@gw.example", false},
        Case{"https://gw.example#frag", false}, Case{"ftp://gw.example", false}, Case{"https://", false},
        Case{"gw.example", false}, Case{"https://gw:port", false}, Case{"https://gw\n", false}}) {
    // Nothing but the address is set, so the result does not depend on SCIM being enabled or on an
    // endpoint.
    ScimSettings s;
    s.GatewayUrl = c.url;
    EXPECT_EQ(ValidateGatewayUrl(&s).has_value(), c.ok) << c.url;
  }
}

TEST(Scim, EndpointAndBaseUrl) {
  // The gateway address is given although the endpoint is public, so that Validate has something
  // to clear.
  ScimSettings pub = Enabled("public", "https://gw.example");
  ASSERT_TRUE(Validate(&pub).has_value());
  EXPECT_EQ(pub.GatewayUrl, "");  // cleared for the public endpoint
  // The base ends in a slash, yet the result has only one before "scim": trailing slashes are cut
  // before the path is added.
  EXPECT_EQ(BaseUrl(&pub, "https://api.example/"), "https://api.example/scim/v2/p-bearer/");

  // Two trailing slashes are removed and the "/base" path is kept. The public base passed in the
  // next line has no influence, as the endpoint is private.
  ScimSettings priv = Enabled("private", "https://gw.example/base//");
  EXPECT_EQ(BaseUrl(&priv, "https://api.example"), "https://gw.example/base/scim/v2/p-bearer/");
  EXPECT_EQ(ResolvedEndpoint(nullptr), "public");
  EXPECT_EQ(ResolvedEndpoint(&priv), "private");
  // No endpoint is named, so the gateway address decides: with it the answer is private, and after
  // it is cleared below the same settings become public.
  ScimSettings guessed = Enabled("", "https://gw");
  EXPECT_EQ(ResolvedEndpoint(&guessed), "private");
  guessed.GatewayUrl.clear();
  EXPECT_EQ(ResolvedEndpoint(&guessed), "public");
  // An empty base gives an empty result instead of a path without a host.
  EXPECT_EQ(BaseUrl(&guessed, ""), "");
  ScimSettings noBearer = Enabled("public", "");
  noBearer.BearerAccessId.clear();
  EXPECT_EQ(BaseUrl(&noBearer, "https://api"), "");
}

TEST(Scim, ListViewAndAccessors) {
  ScimSettings s = Enabled("private", "https://gw");
  s.ProvisionedAccessId = "p-prov";
  auto view = ListView(&s);
  ASSERT_TRUE(view.has_value());
  // Bearer id, endpoint, gateway address and provisioned id were all set above, so this shows that
  // the list view drops them.
  EXPECT_EQ(ToJSON(*view), R"({"enabled":true})");
  // From here on the settings are disabled: the list view is gone, while the provisioned id can
  // still be read below.
  s.Enabled = false;
  EXPECT_FALSE(ListView(&s).has_value());
  EXPECT_FALSE(ListView(nullptr).has_value());
  EXPECT_EQ(GetProvisionedAccessId(&s), "p-prov");
  EXPECT_EQ(GetBearerAccessId(nullptr), "");
  EXPECT_FALSE(IsEnabled(static_cast<const ScimSettings*>(nullptr)));
  // Fixes which keys a status has when nothing is known: both plain flags and the three counts,
  // without "degraded".
  EXPECT_EQ(ToJSON(ScimStatus{}),
            R"({"enabled":false,"active_identities":0,"inactive_identities":0,"groups":0,)"
            R"("connected":false})");
}

TEST(Scim, UniqueIdentifierFromSamlThenOidc) {
  EXPECT_EQ(ScimUniqueIdentifier(nullptr), "");
  AuthMethodAccessInfo info;
  EXPECT_EQ(ScimUniqueIdentifier(&info), "");
  // The OIDC rules are set first and stay in place when the SAML rules are added, so the last
  // expectation proves that SAML wins and not merely that it is read.
  info.OIDCAccessRules.emplace();
  info.OIDCAccessRules->UniqueIdentifier = "email";
  EXPECT_EQ(ScimUniqueIdentifier(&info), "email");
  info.SamlAccessRules.emplace();
  info.SamlAccessRules->UniqueIdentifier = "upn";
  EXPECT_EQ(ScimUniqueIdentifier(&info), "upn");
}

// ---- roles ----

TEST(PathRuleType, PredicateTable) {
  struct Case {
    const char* type;
    bool limitable, noSelf, admin, scope, scopeIsSelf;
  };
  // The columns follow the order of the flags in Case. In these rows a type with any of noSelf,
  // scope or scopeIsSelf is also administrative, and none is both noSelf and scopeIsSelf. The last
  // two rows show that a name in other case and an empty name match nothing.
  const Case cases[] = {
      {"item-rule", 1, 0, 0, 0, 0},
      {"role-rule", 1, 0, 0, 0, 0},
      {"target-rule", 0, 0, 0, 0, 0},
      {"auth-method-rule", 1, 0, 0, 0, 0},
      {"search-rule", 0, 0, 1, 1, 0},
      {"reports-rule", 0, 0, 1, 0, 0},
      {"gw-reports-rule", 0, 0, 1, 1, 1},
      {"tvx-reports-rule", 0, 0, 1, 1, 0},
      {"tvx-rule", 0, 0, 0, 0, 0},
      {"kvt-rule", 0, 0, 0, 0, 0},
      {"kvt-reports-rule", 0, 0, 1, 1, 0},
      {"usage-reports-rule", 0, 1, 1, 0, 0},
      {"event-rule", 0, 0, 1, 1, 1},
      {"event-forwarder-rule", 0, 1, 1, 0, 0},
      {"reverse-rbac-rule", 0, 0, 1, 1, 1},
      {"zez-rule", 0, 1, 1, 1, 0},
      {"unlock-secrets-rule", 0, 1, 1, 1, 0},
      {"approve-access-request-rule", 0, 1, 1, 1, 0},
      {"Item-Rule", 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PathRuleType t(c.type);
    // Adds the rule type to the failure messages of the five checks below, which would otherwise
    // not say which row failed.
    SCOPED_TRACE(c.type);
    EXPECT_EQ(t.IsLimitableRuleType(), c.limitable);
    EXPECT_EQ(t.IsNotSupportingSelf(), c.noSelf);
    EXPECT_EQ(t.IsAdministrativeAccessType(), c.admin);
    EXPECT_EQ(t.IsScopeOptionAllowed(), c.scope);
    EXPECT_EQ(t.IsScopeEquivalentToSelf(), c.scopeIsSelf);
  }
  // The table has 20 rows, 18 of them known types. A new rule type breaks this count, a reminder
  // to add its row above.
  EXPECT_EQ(AllPathRuleTypes().size(), 18u);
}

// Written in exact output order, as it is compared with the result. The three dates stand at the
// top level although they belong to an inner record in C++.
constexpr std::string_view kRoleFixture =
    R"({"role_name":"admins","rules":{"path_rules":[{"path":"/prod/*","capabilities":["read","list"],"cb":3,)"
    R"("type":"item-rule","start_time":0}],"admin":false},"comment":"c","role_auth_methods_assoc":[{"assoc_id":)"
    R"("as1","auth_method_name":"/am","auth_method_access_id":"p-1","auth_method_sub_claims":{"g":["x"]},)"
    R"("sub_claims_case_sensitive":true}],"client_permissions":["read"],"creation_date":"2024-05-01T14:00:00Z",)"
    R"("modification_date":"2024-05-02T14:00:00Z","access_date":"2024-05-03T14:00:00Z","delete_protection":true,)"
    R"("role_id":77})";

TEST(Roles, GoldenRoundTripWithObjectDates) {
  auto r = FromJSON<Role>(kRoleFixture);
  // The number is read from the key "cb" and kept as given.
  EXPECT_EQ(r.Rules.PathRules.at(0).CapabilitiesBitmap, 3u);
  EXPECT_EQ(r.RoleAuthMethodsAssoc.at(0).AuthMethodSubClaims.at("g").at(0), "x");
  ASSERT_TRUE(r.ObjStatInfo.AccessDate.has_value());
  EXPECT_EQ(ToJSON(r), kRoleFixture);
  // These empty records show the difference in tags: an absent value without omitempty is written
  // as null, while the last output here has nothing left to write.
  EXPECT_EQ(ToJSON(GetRoleOutput{}), R"({"Role":null})");
  EXPECT_EQ(ToJSON(CreateRoleInput{}), R"({"Name":"","Comment":"","Rules":null,"DeleteProtection":null})");
  EXPECT_EQ(ToJSON(RoleAssociationDetails{}), R"({"assoc_id":"","role_name":"","auth_method_name":""})");
  EXPECT_EQ(ToJSON(DeleteRolesInPathOutput{}), "{}");
}

TEST(Policies, OnlyPresentSettingsAreWritten) {
  UpdatePolicyRequestParams up;
  up.Path = "/keys";
  EXPECT_EQ(ToJSON(up), R"({"path":"/keys"})");
  // Present but empty gives [], whereas a plain list with nothing in it is written as null, as
  // "groups" is for a group listing.
  up.AllowedKeyTypes = std::vector<KeyType>{};
  EXPECT_EQ(ToJSON(up), R"({"path":"/keys","allowed_key_types":[]})");  // present, so written
  up.AllowedKeyTypes = std::vector<KeyType>{KeyType("qmx")};
  // Zero is also written, because being present is what counts. It comes before the key types in
  // the output, since the order follows the record and not the assignments.
  up.MaxRotationIntervalDays = 0;
  EXPECT_EQ(ToJSON(up), R"({"path":"/keys","max_rotation_interval_days":0,"allowed_key_types":["qmx"]})");

  // The policy's keys are read from the top level into got.Policy. The input leaves out the
  // account id and the targets flag, which the output then adds as "" and false.
  GetPolicyOutput got = FromJSON<GetPolicyOutput>(
      R"({"id":"pol1","type":"keys","path":"/k","enforce_on_items":true,"max_rotation_interval_days":90,)"
      R"("allowed_key_types":["classic-key"]})");
  EXPECT_EQ(got.Policy.ID, "pol1");
  EXPECT_EQ(got.Policy.MaxRotationIntervalDays, 90);
  EXPECT_EQ(ToJSON(got), R"({"id":"pol1","account_id":"","type":"keys","path":"/k","enforce_on_items":true,)"
                         R"("enforce_on_targets":false,"max_rotation_interval_days":90,)"
                         R"("allowed_key_types":["classic-key"]})");
}

TEST(Scopes, Emptiness) {
  ScopePermissions s;
  // A limit and the exceeded flag are set first to show that they do not count as content; one
  // entry in a path list does.
  s.PathsLimit = 100;
  s.IsExceeded = true;
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(ToJSON(s), R"({"is_exceeded":true,"paths_limit":100})");
  s.NotificationForwarders = {"/f"};
  EXPECT_FALSE(s.IsEmpty());
  EXPECT_TRUE(IsEmpty(static_cast<const TvxScopePermissions*>(nullptr)));
  TvxScopePermissions t;
  EXPECT_TRUE(IsEmpty(&t));
  t.ViewOwnPaths = {"/x"};
  EXPECT_FALSE(IsEmpty(&t));
}

TEST(AccessSummary, EveryKeyWritten) {
  AccessSummaryOutput a;
  // One flag is true among many false ones, so a key bound to the wrong member would show up in
  // the text.
  a.ZezAllowed = true;
  EXPECT_EQ(
      ToJSON(a),
      R"({"audit_creds":"","expiry":0,"bis_creds":"","billing_allowed":false,"roles_allowed":false,)"
      R"("auth_methods_allowed":false,"search_allowed":false,"reports_allowed":false,)"
      R"("gw_reports_allowed":false,"targets_allowed":false,"tvx_reports_allowed":false,)"
      R"("kvt_reports_allowed":false,"secrets_allowed":false,"usage_reports_allowed":false,)"
      R"("organization_overview_allowed":false,"events_allowed":false,"event_forwarders_allowed":false,)"
      R"("reverse_rbac_allowed":false,"zez_allowed":true,"unlock_secrets_allowed":false,)"
      R"("approve_access_request_allowed":false,"vqx_creds":""})");
}

TEST(ReverseRBAC, ClientsByKey) {
  // Null appears in two places: inside "assocs", where it still counts as an entry, and as a
  // client, where the key exists without a value.
  auto out = FromJSON<ReverseRBACMatrixOutput>(
      R"({"clients":{"k1":{"auth_method_id":4,"auth_method_name":"/am","assocs":[{"assoc_id":"a1",)"
      R"("role_name":"r"},null]},"k2":null},"last_modified":"2024-05-01T14:00:00Z"})");
  // ASSERT stops the test here, because the next line reads through the optional.
  ASSERT_TRUE(out.Clients.at("k1").has_value());
  EXPECT_EQ(out.Clients.at("k1")->Assocs.size(), 2u);
  EXPECT_FALSE(out.Clients.at("k2").has_value());
  ReverseRBACMatrixInput in;
  in.Path = "/p";
  // The absent time is written as null and the keys mix two spellings. Readers depend on this
  // exact form, so it is fixed here.
  EXPECT_EQ(ToJSON(in), R"({"Path":"/p","type":"","LastModified":null,"InternalUse":""})");
  EXPECT_EQ(ToJSON(ReverseRBACInput{}),
            R"({"path":"","type":"","item_accessibility":0,"Minimal":false,"InternalUse":""})");
}

}  // namespace
}  // namespace morvelin::types
