/*
 * Pins down the rule language by its outcomes: how a path text is split into a stored path and
 * flags, which capability lists are accepted, when a rule ends, how stored records become rules
 * and how placeholders unfold. Rules mostly enter through NewPathRule on the default model, so one
 * case covers parsing, permissions and validation together. Error texts are compared word for
 * word, so rewording a message breaks these tests. The tests share no state and can run in any
 * order.
 */
#include "infra/rbac/path_rule.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvelin::rbac {
namespace {

// Folds success and failure into one string, so a single comparison shows either the error text or
// that a path was accepted.
std::string Msg(const Result<PathRule>& r) { return r ? "<ok>" : r.error().Message(); }

// A trailing star is cut off and turned into IsPrefix only when no segment is a "+". In "/a/+/b*"
// the star stays in Path and IsPrefix stays false, because the segment matcher reads the star
// itself.
TEST(PathRule, PathSyntax) {
  struct Case {
    std::string path, wantPath;
    bool prefix, wildcards, tmpl;
  } cases[] = {
      {"/secrets/*", "/secrets/", true, false, false},
      {"/a/+/b*", "/a/+/b*", false, true, false},
      {"+/x", "+/x", false, true, false},
      {"+", "+", false, true, false},
      {"/a+/b", "/a+/b", false, false, false},  // "+" inside a segment is literal
      {"/t/{{group}}/*", "/t/{{group}}/", true, false, true},
      {"/plain", "/plain", false, false, false},
  };
  for (const Case& c : cases) {
    auto r = DefaultModel().NewPathRule(c.path, "item-rule", {"read"});
    ASSERT_TRUE(r) << c.path << ": " << Msg(r);
    EXPECT_EQ(r->Path, c.wantPath) << c.path;
    EXPECT_EQ(r->IsPrefix, c.prefix) << c.path;
    EXPECT_EQ(r->WithSegmentWildcards, c.wildcards) << c.path;
    EXPECT_EQ(r->WithTemplate, c.tmpl) << c.path;
    EXPECT_EQ(r->Type, "item-rule");
    EXPECT_EQ(r->Permissions->CapabilitiesBitmap, 4u);
  }
}

// Builds n distinct names, "/{{p0}}/{{p1}}" for n = 2, to reach either side of kMaxPlaceholders.
std::string placeholders(int n) {
  std::string p;
  for (int i = 0; i < n; i++) p += "/{{p" + std::to_string(i) + "}}";
  return p;
}

TEST(PathRule, RefusedPaths) {
  // The capability is bad here too, yet the path error is reported: the syntax is checked before
  // the capabilities.
  EXPECT_EQ(Msg(DefaultModel().NewPathRule("/a/+*", "item-rule", {"bogus"})), "invalid path /a/+*: '+*' is forbidden");
  EXPECT_EQ(Msg(DefaultModel().NewPathRule(placeholders(101), "item-rule", {"read"})),
            "invalid path " + placeholders(101) + ": reached max placeholders allowed");
  // Exactly 100 placeholders still pass; refusal starts at 101.
  EXPECT_EQ(Msg(DefaultModel().NewPathRule(placeholders(100), "item-rule", {"read"})), "<ok>");
  EXPECT_EQ(Msg(DefaultModel().NewPathRule("/a//b", "item-rule", {"read"})),
            "invalid rule. error: invalid path structure - /a//b");
  EXPECT_EQ(Msg(DefaultModel().NewPathRule("", "item-rule", {"read"})), "invalid rule. error: empty path is invalid");
}

// The bitmap holds one bit per capability: deny is 1, and the five others add up to 62, with read
// 4 and list 32 among them. The list is read in order and deny ends the reading, so a bogus name
// after it goes unnoticed while one before it fails. For a tvx-rule the exclusion check comes
// first: "read" is no TVX capability, yet the error names the excluded pair. Repeated TVX names
// are kept.
TEST(PathRule, Capabilities) {
  struct Case {
    std::string type;
    std::vector<std::string> caps;
    std::string err;
    uint64_t bitmap = 0;
    std::vector<std::string> tvx = {}, kvt = {};
  } cases[] = {
      {"item-rule", {"read", "deny", "bogus"}, "", 1},
      {"item-rule", {"bogus", "deny"}, "invalid capability bogus"},
      {"item-rule", {}, "", 0},
      {"role-rule", {"create", "read", "update", "delete", "list"}, "", 62},
      {"item-rule", {"Read"}, "invalid capability Read"},
      {"tvx-rule",
       {"read", "tvx_transparently_connect", "tvx_require_justification"},
       "capabilities [tvx_transparently_connect tvx_require_justification] can not be set together"},
      {"tvx-rule", {"read"}, "capability \"read\" is not a valid TVX capability"},
      {"tvx-rule", {"tvx_upload_files", "tvx_upload_files"}, "", 0, {"tvx_upload_files", "tvx_upload_files"}},
      {"kvt-rule", {"kvt_allow_access"}, "", 0, {}, {"kvt_allow_access"}},
      {"kvt-rule", {"allow_access"}, "capability \"allow_access\" is not a valid KVT capability"},
  };
  for (const Case& c : cases) {
    auto r = DefaultModel().NewPathRule("/p", c.type, c.caps);
    if (!c.err.empty()) {
      EXPECT_EQ(Msg(r), c.err);
      // A refused rule holds no value, so the checks below must not reach it.
      continue;
    }
    ASSERT_TRUE(r) << Msg(r);
    EXPECT_EQ(r->Permissions->CapabilitiesBitmap, c.bitmap);
    EXPECT_EQ(r->Permissions->TVXCapabilities, c.tvx);
    EXPECT_EQ(r->Permissions->KVTCapabilities, c.kvt);
  }
}

TEST(PathRule, IsValidPath) {
  for (const char* ok : {"/", "a", "/a/b/", "/a", "a/", "a/b"}) EXPECT_TRUE(IsValidPath(ok)) << ok;
  // Two slashes in a row are what makes a path bad; a single one at either end is fine, so "/"
  // passes and "//" does not.
  for (const char* bad : {"//", "/a//b", "a//", "//a", "///"}) {
    auto r = IsValidPath(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(), std::string("invalid path structure - ") + bad);
  }
  EXPECT_EQ(IsValidPath("").error().Message(), "empty path is invalid");
  // The leading slash is optional in the input and not doubled in the result.
  EXPECT_EQ(pathForRuleType("/a/b", "item-rule"), "/item-rule/a/b");
  EXPECT_EQ(pathForRuleType("a", "tvx-rule"), "/tvx-rule/a");
}

TEST(PathRule, ExpiryAtTheExactInstant) {
  PathRule r;
  r.CreationTime = Time::Unix(1000);
  r.TtlSeconds = 60;
  // 1000 + 60 = 1060 is the last valid instant; one nanosecond later the rule has ended.
  EXPECT_FALSE(r.IsExpiredAt(Time::Unix(1060)));
  EXPECT_TRUE(r.IsExpiredAt(Time::Unix(1060, 1)));
  EXPECT_TRUE(r.IsExpiredAt(Time::Unix(1061)));
  // A lifetime of zero means that the rule has no end.
  r.TtlSeconds = 0;
  EXPECT_FALSE(r.IsExpiredAt(Time::Unix(99999)));
  r.TtlSeconds = 1;
  // isValid takes no instant, so the creation time is set two seconds behind the real clock to
  // outrun the lifetime of one second.
  r.CreationTime = Time::Now().Add(Seconds(-2));
  auto perms = std::make_shared<PathPermissions>();
  r.Path = "/x";
  r.Permissions = perms;
  EXPECT_EQ(r.isValid().error().Message(), "invalid rule permissions - expire");
  // The rule is still expired, yet the missing permissions are reported, so they are checked
  // first.
  r.Permissions = nullptr;
  EXPECT_EQ(r.isValid().error().Message(), "invalid rule permissions - <nil>");
}

types::PathRule Stored(std::string path, std::string type, std::vector<std::string> caps, uint64_t bitmap = 0) {
  types::PathRule r;
  r.Path = std::move(path);
  r.Type = types::PathRuleType(type);
  r.Capabilities = std::move(caps);
  r.CapabilitiesBitmap = bitmap;
  // Set on each stored record so that the test below can show that BuildPathRules leaves both
  // values behind.
  r.TTL = 5;
  r.IsLimitAccess = true;
  return r;
}

TEST(PathRule, BuildPathRules) {
  // The first two records are good, but one bad record fails the whole call.
  auto rules = BuildPathRules({Stored("x", "item-rule", {}, 6), Stored("/y/*", "role-rule", {"list"}),
                               Stored("", "search-rule", {}, 0)});
  ASSERT_FALSE(rules);  // the empty path stays empty and is refused
  EXPECT_EQ(rules.error().Message(), "invalid rule for path . error: invalid rule. error: empty path is invalid");

  rules = BuildPathRules({Stored("x", "item-rule", {}, 6), Stored("/y/*", "role-rule", {"list"})});
  ASSERT_TRUE(rules) << rules.error().Message();
  ASSERT_EQ(rules->size(), 2u);
  EXPECT_EQ((*rules)[0].Path, "/x");
  // The record has no capability names, so its stored bitmap is taken over as it is.
  EXPECT_EQ((*rules)[0].Permissions->CapabilitiesBitmap, 6u);
  EXPECT_EQ((*rules)[0].TtlSeconds, 0);  // lifetime and view limit are not carried over
  EXPECT_FALSE((*rules)[0].IsLimitedAccess);
  EXPECT_TRUE((*rules)[1].IsPrefix);

  // An unknown type gets a message of its own that does not name the path, unlike the capability
  // error below.
  rules = BuildPathRules({Stored("/a", "item-rule", {"read"}), Stored("/b", "folder-rule", {"read"})});
  ASSERT_FALSE(rules);
  EXPECT_EQ(rules.error().Message(), "invalid rule type \"folder-rule\"");
  rules = BuildPathRules({Stored("/a", "item-rule", {"nope"})});
  EXPECT_EQ(rules.error().Message(), "invalid rule for path /a. error: invalid capability nope");
  EXPECT_EQ(ValidRuleTypes().size(), 18u);
}

TEST(PathRule, ApplyTemplateOnPath) {
  auto tmpl = *DefaultModel().NewPathRule("/team/{{group}}/{{env}}", "item-rule", {"read"});
  // The star is not usable as a value and is dropped, which leaves 2 x 1 combinations.
  auto rules = ApplyTemplateOnPath(tmpl, {{"group", {"a", "b"}}, {"env", {"dev", "*"}}});
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].Path, "/team/a/dev");
  EXPECT_EQ(rules[1].Path, "/team/b/dev");
  EXPECT_FALSE(rules[0].WithTemplate);
  EXPECT_EQ(rules[0].Permissions, tmpl.Permissions);  // shared

  // When a placeholder has values but none is usable, the template comes back whole: even
  // {{group}}, which has a good value, is not filled in.
  rules = ApplyTemplateOnPath(tmpl, {{"group", {"a"}}, {"env", {"*"}}});
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].Path, tmpl.Path);
  EXPECT_TRUE(rules[0].WithTemplate);

  rules = ApplyTemplateOnPath(tmpl, {{"group", {"a", "b+"}}});
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].Path, "/team/a/{{env}}");  // no values: stays as written

  EXPECT_EQ(ApplyTemplateOnPath(tmpl, {}).size(), 1u);
  // 2^40 combinations are not generated: the template is kept.
  std::string many;
  for (int i = 0; i < 40; i++) many += "/{{a}}";
  auto big = ApplyTemplateOnPath(*DefaultModel().NewPathRule(many, "item-rule", {"read"}), {{"a", {"x", "y"}}});
  ASSERT_EQ(big.size(), 1u);
  EXPECT_TRUE(big[0].WithTemplate);
  // Repeats are kept, {{b}} is left out for lack of an entry, the inner pair of {{{c}}} counts,
  // and a slash between the braces makes {{d/e}} no placeholder. An entry with an empty value list
  // is enough for a name to count.
  EXPECT_EQ(extractPlaceholders("/{{a}}/{{b}}/{{a}}/{{{c}}}/{{d/e}}", {{"a", {}}, {"c", {}}, {"d/e", {}}}),
            (std::vector<std::string>{"a", "a", "c"}));
}

TEST(PathRule, FriendlyNamesAndChecks) {
  EXPECT_EQ(GetTvxCapabilitiesFriendlyNames(),
            (std::vector<std::string>{"allow_access", "approval_authority", "download_files", "justify_access_only",
                                      "request_access", "upload_files"}));
  EXPECT_EQ(GetKvtCapabilitiesFriendlyNames(), (std::vector<std::string>{"allow_access"}));
  // These checks take the capability itself, not its friendly name, and they are case-sensitive.
  EXPECT_TRUE(IsValidCap("list"));
  EXPECT_FALSE(IsValidCap("List"));
  EXPECT_TRUE(IsValidTvxCap("tvx_download_files"));
  EXPECT_FALSE(IsValidTvxCap("download_files"));
  EXPECT_TRUE(IsValidKvtCap("kvt_allow_access"));
  EXPECT_FALSE(IsValidKvtCap("allow_access"));
}

// The bitmap is read 4 plus list 32. The creation time has no omitempty and is written in any
// case, while the zero lifetime, the false flags and the empty lists are left out.
TEST(PathRule, JsonForm) {
  PathRule r = *DefaultModel().NewPathRule("/s/*", "item-rule", {"read", "list"});
  r.CreationTime = Time::Unix(1700000000, 500000000);
  EXPECT_EQ(json::Marshal(r).value(),
            R"({"path":"/s/","is_prefix":true,"path_permissions":{"capabilities_bitmap":36},"type":"item-rule",)"
            R"("creation_time":"2023-11-14T22:13:20.5Z"})");
}

}  // namespace
}  // namespace morvelin::rbac
