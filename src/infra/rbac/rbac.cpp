/*
 * Decides what a set of roles may do on a path. NewRbacWithRulesValidation fixes the roles, the
 * model and the admin flag; the queries after it are const, though they may write to the caller's
 * Request. AllowOperation gives the yes or no: admins pass at once, remote-access and runtime
 * operations go through collectCapabilities, other named operations through PathPermissions. Both
 * walk roles and rules and filter by type, path, lifetime and view limit. PathPermissions merges
 * the rest into a bitmap and stops at a deny, while collectCapabilities builds a list without
 * repeats.
 */
#include "infra/rbac/rbac.h"

#include <algorithm>
#include <set>

#include "infra/morvelin_api/auth/creds.h"
#include "infra/utils/fatal_error.h"

namespace morvelin::rbac {
namespace {

// Does nothing without a request, so callers can pass their flag and pointer on unchecked.
void markRoleUsage(bool mark, Request* req, int64_t roleId) {
  if (!mark || req == nullptr) return;
  common::AddTransactionObjectUsage(req->Usage, req->Headers, "ROLE", std::to_string(roleId));
}

// Removes one slash at most, so that "/a" and "a" compare equal while "//a" keeps its second
// slash.
std::string_view dropLeadingSlash(std::string_view s) {
  if (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s;
}

// Empty segments are kept: "a//b" gives "a", "", "b", and an empty text gives one empty segment,
// so the result is never empty. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> splitSlash(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t at = 0;;) {
    size_t slash = s.find('/', at);
    out.push_back(s.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return out;
}

// UTF-8 text as code points; a byte that starts no valid sequence stands for
// itself.
std::vector<char32_t> codePoints(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The top bits of the first byte give the length of the sequence; 0 marks a byte that cannot
    // start one, such as a stray continuation byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length is checked against the end first, so the loop below does not read past the text.
    bool ok = len > 0 && i + len <= s.size();
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; ok && k < len; k++) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) ok = false;
      // Each continuation byte adds six bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(0xDC00 | c);  // a lone byte, never equal to real text
      // Moves on by one byte only, so that a valid sequence right after the bad byte is still
      // recognised.
      i++;
    } else {
      out.push_back(cp);
      i += len;
    }
  }
  return out;
}

}  // namespace

// The whole text must match: "?" stands for one code point and "*" for any run, also an empty one
// and also across slashes. Working on code points rather than bytes lets "?" cover a multi-byte
// character.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  std::vector<char32_t> p = codePoints(pattern), t = codePoints(text);
  // Greedy match with one back-tracking point per "*": linear in practice,
  // quadratic at worst, never recursive.
  size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    // A "*" in the pattern is kept out of the literal comparison; otherwise a "*" in the text
    // would use it up as a plain character.
    if (pi < p.size() && (p[pi] == U'?' || (p[pi] != U'*' && p[pi] == t[ti]))) {
      pi++;
      ti++;
    } else if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      mark = ti;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star swallows one more code point and the match resumes behind it.
      // With "a*bc" on "abxbc" the star first takes nothing, then "b", then "bx", after which "bc"
      // fits. Earlier stars need no second try.
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') pi++;
  // The text is used up, so what remains of the pattern may only be stars; "ab?" fails on "ab".
  return pi == p.size();
}

bool isPathMatchTemplate(std::string_view pattern, std::string_view path) {
  // Every placeholder becomes "*".
  std::string p;
  p.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size();) {
    if (pattern.substr(i, 2) == "{{") {
      // The name ends at the first slash or brace, which must begin a "}}", and it may not be
      // empty; "{{}}" and "{{d/e}}" therefore stay literal text.
      size_t j = pattern.find_first_of("/{}", i + 2);
      if (j != std::string_view::npos && j > i + 2 && pattern.substr(j, 2) == "}}") {
        p += '*';
        i = j + 2;
        continue;
      }
    }
    // Copying a single character lets the scan try again one place further on: "{{{c}}}" becomes
    // "{*}".
    p += pattern[i++];
  }
  if (p.empty()) return path.empty();
  if (p == "*") return true;
  return WildcardMatch(p, path);
}

// Takes the path first and the rule second, the reverse of isPathMatchTemplate. A trailing star
// turns the last rule segment into a text prefix and allows more segments after it: "a/+/b*"
// matches "a/x/bcd/e" but not "a/x".
bool isPathMatchRulePathWithSegmentWildcard(std::string_view path, std::string_view rulePath) {
  std::vector<std::string_view> segs = splitSlash(path);
  bool open = !rulePath.empty() && rulePath.back() == '*';
  if (open) rulePath.remove_suffix(1);
  std::vector<std::string_view> rule = splitSlash(rulePath);
  // Must come before the loop, which indexes segs by the rule's segment count.
  if (segs.size() < rule.size() || (!open && segs.size() != rule.size())) return false;
  for (size_t i = 0; i < rule.size(); i++) {
    if (rule[i] == "+") continue;
    if (open && i + 1 == rule.size()) return segs[i].starts_with(rule[i]);
    if (rule[i] != segs[i]) return false;
  }
  return true;
}

// The stored flags choose the comparison, with the prefix form first. A prefix rule whose Path is
// "/" leaves rp empty and so matches every path of its type.
bool isPathAndRuleTypeMatch(const PathRule& rule, std::string_view path, std::string_view ruleType) {
  if (rule.Type != ruleType) return false;
  std::string_view rp = dropLeadingSlash(rule.Path);
  path = dropLeadingSlash(path);
  if (rule.IsPrefix) return path.starts_with(rp);
  if (rule.WithSegmentWildcards) return isPathMatchRulePathWithSegmentWildcard(path, rp);
  return path == rp;
}

// Turns the prefix test round: asking for "/a/b" finds a rule on "/a/b/c" below it. This is a
// plain text comparison, so wildcards in the rule are not interpreted.
bool isPathAndRuleTypeMatchRec(const PathRule& rule, std::string_view path, std::string_view ruleType) {
  if (rule.Type != ruleType) return false;
  return dropLeadingSlash(rule.Path).starts_with(dropLeadingSlash(path));
}

bool isPathMatchRuleTemplate(const PathRule& rule, std::string_view path, std::string_view ruleType) {
  if (rule.Type != ruleType || !rule.WithTemplate) return false;
  std::string pattern = rule.Path;
  if (rule.IsPrefix) {
    if (!pattern.ends_with('/')) pattern += '/';
    pattern += '*';
  }
  return isPathMatchTemplate(pattern, path);
}

Result<std::shared_ptr<RBAC>> NewRbacWithRulesValidation(std::vector<std::shared_ptr<Role>> roles,
                                                         bool skipValidation,
                                                         const std::vector<RbacOption>& options) {
  auto r = std::make_shared<RBAC>();
  r->roles_ = std::move(roles);
  r->model_ = &DefaultModel();
  // Options run before the checks below because they get the object itself and may change its
  // model.
  for (const RbacOption& o : options) {
    if (o) o(*r);
  }
  if (r->model_ == nullptr || r->model_->Capabilities.empty()) {
    return Fail("cannot build rbac object without supported capabilities");
  }
  if (r->model_->Operations.empty()) return Fail("cannot build rbac object without supported operations");
  for (const auto& role : r->roles_) {
    if (!role) continue;
    if (role->Admin) {
      // With several admin roles the last one is remembered, and its id is the one used for usage
      // marks.
      r->admin_ = true;
      r->adminRoleId_ = role->Id;
    }
    if (skipValidation) continue;
    for (const auto& rule : role->PathRules) {
      // A null rule is an error here, whereas a null role is passed over. With skipValidation null
      // rules stay in, which is why the walks below test for them.
      Result<void> ok = rule ? rule->isValid() : Result<void>(Fail("invalid rule permissions - <nil>"));
      if (!ok) return Fail("create new rbac object failed. error: {}", ok.error().Message());
    }
  }
  return r;
}

namespace {

// The caller's token in the request context tells whether the request is
// made in a share context; a limited rule without one is a fault of the
// service, not of the input.
Result<bool> isInShareContext(const Request& req) {
  auto it = req.Context.find(std::string(auth::kCredsTokenContextKey));
  const auth::Token* token = it != req.Context.end() ? it->second.As<auth::Token>() : nullptr;
  if (token == nullptr) {
    return Fail(utils::NewFatalError(Error("credentials token not found in request context"), "internal server error"));
  }
  return token->Claims.IsShareContext;
}

}  // namespace

// True means that the caller must leave this rule out, not that the request is refused. The used
// count is only compared here, not raised; a limited rule that passes leaves its role name, path
// and personal folder in the request context.
Result<bool> RBAC::shouldBlockSharedItemLimitAccessByNumberOfViews(Request* req, const PathRule& rule,
                                                                   const std::string& roleName) const {
  if (!rule.IsLimitedAccess) return false;
  // Without a request nothing can be counted: a limited rule does not count.
  if (req == nullptr) return true;
  MORVELIN_TRY(shared, isInShareContext(*req));
  // The view limit applies in a share context only; elsewhere a limited rule counts like any
  // other.
  if (!shared) return false;
  // With 3 views allowed, used counts 0 to 2 pass and 3 blocks; an allowance of 0 blocks from the
  // start.
  if (rule.NumberOfAccessUsed >= rule.NumberOfAllowedAccess) return true;
  if (req->Method == "GET" && req->URLPath == "/secret-access-creds") return true;
  // The keys are fixed, so when several limited rules pass, the last one overwrites the earlier
  // entries.
  req->Context[std::string(kLimitedAccessRoleNameKey)] = Any::Of(roleName);
  req->Context[std::string(kLimitedAccessRulePathKey)] = Any::Of(rule.Path);
  req->Context[std::string(kLimitedAccessPersonalFolderKey)] = Any::Of(rule.PersonalFolderPath);
  return false;
}

Result<PathPermissionsResult> RBAC::PathPermissions(const PathPermissionsParams& p) const {
  PathPermissionsResult out;
  // A bad path is no error: the result has an empty bitmap and thus allows nothing.
  if (!IsValidPath(pathForRuleType(p.Path, p.RuleType))) return out;
  // Stays 0 for an operation without a bit, so no role is marked as used for it, while the bitmap
  // is still gathered.
  uint64_t opBit = 0;
  if (auto it = model_->OperationsInt.find(p.Operation); it != model_->OperationsInt.end()) opBit = it->second;
  // Read once, so that all rules are judged at the same instant.
  const Time now = Time::Now();
  // Creates the list even if no rule matches, which keeps "none found" apart from "not asked for".
  if (p.CollectAssigners) out.Assigners.emplace();
  uint64_t bitmap = 0;
  for (const auto& role : roles_) {
    if (!role) continue;
    bool used = false;
    for (const auto& rule : role->PathRules) {
      if (!rule) continue;
      if ((p.SkipTtlRules && rule->TtlSeconds > 0) || !rule->PersonalFolderPath.empty()) continue;
      bool match = (p.MatchTemplates && rule->WithTemplate && isPathMatchRuleTemplate(*rule, p.Path, p.RuleType)) ||
                   isPathAndRuleTypeMatch(*rule, p.Path, p.RuleType) ||
                   (p.Recursive && isPathAndRuleTypeMatchRec(*rule, p.Path, p.RuleType));
      if (!match || rule->IsExpiredAt(now)) continue;
      // Comes after the match and expiry tests because it may write to the request context, which
      // only a rule in force for this path should do.
      MORVELIN_TRY(blocked, shouldBlockSharedItemLimitAccessByNumberOfViews(p.Request, *rule, role->Name));
      if (blocked) continue;
      uint64_t bits = rule->Permissions ? rule->Permissions->CapabilitiesBitmap : 0;
      // A rule with no bits at all counts as a deny. A deny beats whatever was gathered: 4 from
      // one role and 1 from the next give just the deny bit, and no assigners.
      if ((bits & model_->DenyCapabilityInt) != 0 || bits == 0) {
        markRoleUsage(p.MarkRoleUsage, p.Request, role->Id);
        PathPermissionsResult deny;
        deny.Permissions.CapabilitiesBitmap = model_->DenyCapabilityInt;
        return deny;
      }
      // Grants add up across roles: 4 from one and 32 from another give 36.
      bitmap |= bits;
      if ((bits & opBit) != 0) used = true;
      if (p.CollectAssigners) out.Assigners->insert(out.Assigners->end(), rule->Assigners.begin(), rule->Assigners.end());
    }
    if (used) markRoleUsage(p.MarkRoleUsage, p.Request, role->Id);
  }
  // Placed after the walk, so a matching deny or an error returns before the admin rights are
  // given.
  if (admin_) {
    markRoleUsage(p.MarkRoleUsage, p.Request, adminRoleId_);
    PathPermissionsResult all;
    all.Permissions.CapabilitiesBitmap = model_->AdminCapabilityInt;
    return all;
  }
  out.Permissions.CapabilitiesBitmap = bitmap;
  return out;
}

Result<std::vector<Capability>> RBAC::collectCapabilities(const PathCapabilitiesParams& p, bool kvt) const {
  const std::string ruleType = kvt ? "kvt-rule" : "tvx-rule";
  // Usage marking stays off for this preliminary check, so it leaves no mark of its own.
  MORVELIN_TRY(item, PathPermissions({.Path = p.Path,
                                      .RuleType = "item-rule",
                                      .SkipTtlRules = p.SkipTtlRules,
                                      .Request = p.Request,
                                      .Operation = "read"}));
  // An item-rule deny also closes remote access.
  if ((item.Permissions.CapabilitiesBitmap & model_->DenyCapabilityInt) != 0) return std::vector<Capability>{};
  if (!IsValidPath(pathForRuleType(p.Path, ruleType))) return std::vector<Capability>{};
  if (admin_) {
    markRoleUsage(p.MarkRoleUsage, p.Request, adminRoleId_);
    return kvt ? model_->KvtCapabilities : model_->TvxCapabilities;
  }
  const Time now = Time::Now();
  std::vector<Capability> out;
  // Drops repeats while out keeps the order in which the capabilities were first met.
  std::set<Capability> seen;
  for (const auto& role : roles_) {
    if (!role) continue;
    for (const auto& rule : role->PathRules) {
      if (!rule) continue;
      if ((p.SkipTtlRules && rule->TtlSeconds > 0) || !rule->PersonalFolderPath.empty()) continue;
      if (!isPathAndRuleTypeMatch(*rule, p.Path, ruleType) || rule->IsExpiredAt(now)) continue;
      MORVELIN_TRY(blocked, shouldBlockSharedItemLimitAccessByNumberOfViews(p.Request, *rule, role->Name));
      // A rule without permissions adds nothing here, whereas PathPermissions takes it as a deny.
      if (blocked || !rule->Permissions) continue;
      for (const Capability& c : kvt ? rule->Permissions->KVTCapabilities : rule->Permissions->TVXCapabilities) {
        if (seen.insert(c).second) out.push_back(c);
      }
    }
    if (!out.empty()) markRoleUsage(p.MarkRoleUsage, p.Request, role->Id);
  }
  return out;
}

Result<std::vector<Capability>> RBAC::GetTvxPathCapabilities(const PathCapabilitiesParams& p) const {
  return collectCapabilities(p, false);
}

Result<std::vector<Capability>> RBAC::GetKvtPathCapabilities(const PathCapabilitiesParams& p) const {
  return collectCapabilities(p, true);
}

// A refusal is a normal result with Allowed false; an error means that the question could not be
// answered. For an admin the path is not looked at and Capabilities stays empty.
Result<AllowOperationResults> RBAC::AllowOperation(const AllowOperationParams& p) const {
  AllowOperationResults out;
  if (admin_) {
    markRoleUsage(p.MarkRoleUsage, p.Request, adminRoleId_);
    out.Allowed = true;
    out.Admin = true;
    return out;
  }
  if (p.Operation.empty()) return out;
  PathCapabilitiesParams cp{.Path = p.Path, .SkipTtlRules = p.SkipTtlRules, .Request = p.Request,
                            .MarkRoleUsage = p.MarkRoleUsage};
  auto has = [](const std::vector<Capability>& list, std::string_view c) {
    return std::find(list.begin(), list.end(), c) != list.end();
  };
  // The caller's RuleType plays no part in these operations; collectCapabilities sets its own.
  if (p.Operation == TvxConnectOperation || p.Operation == TvxAccessApprovalOperation) {
    MORVELIN_TRY(caps, GetTvxPathCapabilities(cp));
    if (p.Operation == TvxConnectOperation) {
      // One connection capability is enough, but the full list is handed back so that the caller
      // can see which kind of access was granted.
      for (const Capability& c : caps) out.Allowed = out.Allowed || has(model_->TvxConnectionCapabilities, c);
    } else {
      out.Allowed = has(caps, TvxApprovalAuthority);
    }
    out.Capabilities = std::move(caps);
    return out;
  }
  if (p.Operation == KvtAccessOperation) {
    MORVELIN_TRY(caps, GetKvtPathCapabilities(cp));
    out.Allowed = !caps.empty();
    out.Capabilities = std::move(caps);
    return out;
  }
  MORVELIN_TRY(perms, PathPermissions({.Path = p.Path,
                                       .RuleType = p.RuleType,
                                       .SkipTtlRules = p.SkipTtlRules,
                                       .Request = p.Request,
                                       .Operation = p.Operation,
                                       .MarkRoleUsage = p.MarkRoleUsage}));
  uint64_t bitmap = perms.Permissions.CapabilitiesBitmap;
  // An operation unknown to the model leaves Allowed at false.
  if (auto it = model_->OperationsInt.find(p.Operation); it != model_->OperationsInt.end()) {
    out.Allowed = (bitmap & it->second) != 0;
  }
  // Turns the bits back into names in the model's order, 36 into read and list. After a deny no
  // names are listed.
  if ((bitmap & model_->DenyCapabilityInt) == 0) {
    for (const Capability& c : model_->Capabilities) {
      auto bit = model_->CapabilitiesInt.find(c);
      if (bit != model_->CapabilitiesInt.end() && bit->second != model_->DenyCapabilityInt && (bitmap & bit->second) != 0) {
        out.Capabilities.push_back(c);
      }
    }
  }
  // On this route the list is never empty: no rights at all is reported as deny.
  if (out.Capabilities.empty()) out.Capabilities = {std::string(DenyCapability)};
  return out;
}

// Any one of the three rights is enough, and the first that is allowed ends the search. The
// connect try is answered from tvx-rule entries although item-rule is passed. An error ends the
// search too, instead of counting as a refusal.
Result<bool> IsDescribeItemAllowed(Request* req, const RBAC& rbac, const std::string& path, bool markRoleUsage) {
  for (std::string_view op : {ReadCapability, ListCapability, TvxConnectOperation}) {
    MORVELIN_TRY(r, rbac.AllowOperation({.Operation = std::string(op),
                                         .Path = path,
                                         .RuleType = "item-rule",
                                         .Request = req,
                                         .MarkRoleUsage = markRoleUsage}));
    if (r.Allowed) return true;
  }
  return false;
}

}  // namespace morvelin::rbac
