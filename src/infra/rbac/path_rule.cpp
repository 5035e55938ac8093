/*
 * Turns the stored rules of a role into checked rules with permissions, and expands "{{name}}"
 * placeholders in their paths. BuildPathRules normalises each record and passes it to
 * Model::NewPathRule, which reads the wildcards out of the path and picks a capability parser by
 * rule type. ApplyTemplateOnPath later takes such a rule and the caller's values and gives one
 * rule for each combination, or the rule itself when it cannot be expanded. The tables of names
 * are built on first use and then handed out as constants.
 */
#include "infra/rbac/path_rule.h"

#include <algorithm>

#include "core/gofmt.h"

namespace morvelin::rbac {
namespace {

Model makeDefaultModel() {
  Model m;
  // "deny" must stay first: pathPermissionsFromCapabilities takes the front of this list as the
  // capability that overrides the others.
  m.Capabilities = {"deny", "read", "list", "update", "delete", "create"};
  m.CapabilitiesInt = {{"deny", 1}, {"create", 2}, {"read", 4}, {"update", 8}, {"delete", 16}, {"list", 32}};
  m.TvxCapabilities = {std::string(TvxTransparentlyConnect), std::string(TvxRequestForAccess),
                       std::string(TvxRequireJustification), std::string(TvxApprovalAuthority),
                       std::string(TvxUploadFiles), std::string(TvxDownloadFiles)};
  m.TvxConnectionCapabilities = {std::string(TvxTransparentlyConnect), std::string(TvxRequestForAccess),
                                 std::string(TvxRequireJustification)};
  m.KvtCapabilities = {std::string(KvtAllowAccess)};
  m.Operations = {"create", "read", "update", "delete", "list"};
  m.OperationsInt = {{"create", 2}, {"read", 4}, {"update", 8}, {"delete", 16}, {"list", 32}};
  // The sum of the five operation bits, 2 + 4 + 8 + 16 + 32; deny's bit 1 is left out. A new
  // operation bit has to be added here too.
  m.AdminCapabilityInt = 62;
  m.DenyCapabilityInt = 1;
  return m;
}

// The bit -> capability map that turns a stored bitmap back into names.
const std::map<Capability, uint64_t>& capabilityBits() {
  static const std::map<Capability, uint64_t> bits = makeDefaultModel().CapabilitiesInt;
  return bits;
}

bool contains(const std::vector<Capability>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// Counts matches that do not overlap: "{{{" holds one "{{", "{{{{" two. `what` must not be empty,
// or the search would never move on.
size_t countOf(std::string_view s, std::string_view what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + what.size())) n++;
  return n;
}

// The names of "{{name}}" placeholders (name: one or more characters other
// than "/", "{" and "}"), leftmost first, as a regular expression would
// find them; a scan, so that long hostile paths cost linear time.
std::vector<std::string> placeholderNames(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while ((i = s.find("{{", i)) != std::string_view::npos) {
    size_t j = s.find_first_of("/{}", i + 2);
    if (j != std::string_view::npos && j > i + 2 && s.substr(j, 2) == "}}") {
      out.emplace_back(s.substr(i + 2, j - i - 2));
      i = j + 2;
    } else {
      // One step only, so that an extra brace does not hide a name: in "{{{a}}" the try at 0
      // fails, and the one at 1 finds "a".
      i++;
    }
  }
  return out;
}

// Combinations grow as the product of the value counts; past this many
// paths the expansion is abandoned (and the template kept), so hostile
// claims cannot exhaust memory.
constexpr size_t kMaxGeneratedPaths = 10000;

// False when the expansion passed kMaxGeneratedPaths.
bool generatePathFromTemplate(const std::string& path, const std::vector<std::string>& names, size_t next,
                              const std::map<std::string, std::vector<std::string>>& values,
                              std::vector<std::string>& out) {
  // Every name has its value: the path is complete. It is stored before the count is checked, so
  // on false `out` holds one path more than the limit.
  if (next == names.size()) {
    out.push_back(path);
    return out.size() <= kMaxGeneratedPaths;
  }
  const std::string& name = names[next];
  const std::string placeholder = "{{" + name + "}}";
  // `at` throws for an unknown name, so `names` must come from extractPlaceholders, which keeps
  // just the names that have values.
  for (const std::string& v : values.at(name)) {
    // Such a value would bring a wildcard of its own into the path. ApplyTemplateOnPath counts
    // usable values by the same test; the two must stay alike.
    if (v.find_first_of("*+") != std::string::npos) continue;
    std::string p = path;
    // Only the first occurrence is filled, as `names` lists a repeated placeholder once per
    // occurrence. "/{{a}}/{{a}}" with the values x and y thus gives four paths, "/x/y" and "/y/x"
    // among them.
    if (size_t at = p.find(placeholder); at != std::string::npos) p.replace(at, placeholder.size(), v);
    if (!generatePathFromTemplate(p, names, next + 1, values, out)) return false;
  }
  return true;
}

}  // namespace

const Model& DefaultModel() {
  static const Model m = makeDefaultModel();
  return m;
}

const std::vector<std::vector<Capability>>& TvxMutuallyExclusive() {
  static const std::vector<std::vector<Capability>> pairs = {
      {std::string(TvxTransparentlyConnect), std::string(TvxRequireJustification)}};
  return pairs;
}

const std::map<std::string, Capability>& TvxFriendlyNames() {
  static const std::map<std::string, Capability> names = {
      {"allow_access", std::string(TvxTransparentlyConnect)},
      {"request_access", std::string(TvxRequestForAccess)},
      {"justify_access_only", std::string(TvxRequireJustification)},
      {"approval_authority", std::string(TvxApprovalAuthority)},
      {"upload_files", std::string(TvxUploadFiles)},
      {"download_files", std::string(TvxDownloadFiles)},
  };
  return names;
}

// "allow_access" is a key here and in TvxFriendlyNames, so a friendly name can be resolved only
// when its kind of rule is known.
const std::map<std::string, Capability>& KvtFriendlyNames() {
  static const std::map<std::string, Capability> names = {{"allow_access", std::string(KvtAllowAccess)}};
  return names;
}

namespace {
std::vector<std::string> sortedKeys(const std::map<std::string, Capability>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

std::vector<std::string> GetTvxCapabilitiesFriendlyNames() { return sortedKeys(TvxFriendlyNames()); }
std::vector<std::string> GetKvtCapabilitiesFriendlyNames() { return sortedKeys(KvtFriendlyNames()); }

bool IsValidCap(std::string_view c) { return DefaultModel().CapabilitiesInt.contains(std::string(c)); }
bool IsValidTvxCap(std::string_view c) {
  // Compares with the values of the map, not its keys: it takes the capability's own name and not
  // the friendly one.
  for (const auto& [friendly, cap] : TvxFriendlyNames()) {
    if (cap == c) return true;
  }
  return false;
}
bool IsValidKvtCap(std::string_view c) { return c == KvtAllowAccess; }

// BuildPathRules refuses a type missing from this list; NewPathRule itself does not look at it. A
// type added here gets the plain capabilities unless NewPathRule is given a branch for it.
const std::vector<std::string>& ValidRuleTypes() {
  static const std::vector<std::string> types = {
      "item-rule",      "role-rule",        "target-rule",       "auth-method-rule",   "search-rule",
      "reports-rule",   "gw-reports-rule",  "tvx-reports-rule",  "tvx-rule",           "kvt-rule",
      "kvt-reports-rule", "usage-reports-rule", "event-rule",    "event-forwarder-rule", "reverse-rbac-rule",
      "zez-rule",       "unlock-secrets-rule", "approve-access-request-rule"};
  return types;
}

// Compares the number of non-empty segments with the number the slashes call for, so that an empty
// segment shows. "/a/b" has two slashes and expects 2 + 1 - 1 = 2 segments; "/a//b" expects 3, has
// 2 and is refused. One slash at either end is allowed.
Result<void> IsValidPath(std::string_view path) {
  if (path.empty()) return Fail("empty path is invalid");
  size_t slashes = std::count(path.begin(), path.end(), '/');
  size_t fields = 0;
  bool inField = false;
  for (char c : path) {
    if (c == '/') {
      inField = false;
    } else if (!inField) {
      inField = true;
      fields++;
    }
  }
  bool begins = path.front() == '/', ends = path.back() == '/';
  // Signed arithmetic: "/" alone expects no segment.
  long expected = static_cast<long>(slashes) + 1 - (begins ? 1 : 0) - (ends ? 1 : 0);
  if (static_cast<long>(fields) != expected) return Fail("invalid path structure - {}", path);
  return {};
}

// Takes off at most one leading slash, so "/a" and "a" both give "/item-rule/a" for an item-rule.
std::string pathForRuleType(std::string_view path, std::string_view ruleType) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return "/" + std::string(ruleType) + "/" + std::string(path);
}

bool PathRule::IsExpiredAt(const Time& now) const {
  // A lifetime below one second means that the rule does not expire. Otherwise it still holds at
  // the exact second of its end and is expired only after it.
  if (TtlSeconds < 1) return false;
  return now.After(CreationTime.Add(Seconds(TtlSeconds)));
}

bool PathRule::IsExpired() const { return IsExpiredAt(Time::Now()); }

// Needs Permissions to be set already, so it can only run once a rule is fully built. The path is
// checked first, and its error is the one reported when several things are wrong.
Result<void> PathRule::isValid() const {
  if (auto ok = IsValidPath(Path); !ok) return Fail("invalid rule. error: {}", ok.error().Message());
  if (!Permissions) return Fail("invalid rule permissions - <nil>");
  if (IsExpired()) return Fail("invalid rule permissions - expire");
  return {};
}

Result<PathPermissions> pathPermissionsFromCapabilities(const Model& m, const std::vector<Capability>& caps) {
  PathPermissions p;
  for (const Capability& c : caps) {
    auto it = m.CapabilitiesInt.find(c);
    if (it == m.CapabilitiesInt.end()) return Fail("invalid capability {}", c);
    // Assigned, not OR-ed, so bits gathered before are dropped: "read", "deny" ends as 1, not 5.
    // The loop stops here, so names after "deny" are not looked at, while an unknown name before
    // it is an error.
    if (!m.Capabilities.empty() && c == m.Capabilities.front()) {
      p.CapabilitiesBitmap = it->second;  // deny stands alone
      break;
    }
    p.CapabilitiesBitmap |= it->second;
  }
  return p;
}

Result<PathPermissions> tvxPathPermissionsFromCapabilities(const Model& m, const std::vector<Capability>& caps) {
  for (const auto& pair : TvxMutuallyExclusive()) {
    // Refused only when the whole group is present; any one of its members alone is fine.
    if (std::all_of(pair.begin(), pair.end(), [&](const Capability& c) { return contains(caps, c); })) {
      return Fail("capabilities {} can not be set together", V(pair));
    }
  }
  PathPermissions p;
  for (const Capability& c : caps) {
    if (!contains(m.TvxCapabilities, c)) return Fail("capability {} is not a valid TVX capability", Q(c));
    p.TVXCapabilities.push_back(c);
  }
  return p;
}

Result<PathPermissions> kvtPathPermissionsFromCapabilities(const Model& m, const std::vector<Capability>& caps) {
  PathPermissions p;
  for (const Capability& c : caps) {
    if (!contains(m.KvtCapabilities, c)) return Fail("capability {} is not a valid KVT capability", Q(c));
    p.KVTCapabilities.push_back(c);
  }
  return p;
}

Result<PathRule> Model::NewPathRule(std::string_view path, std::string_view ruleType,
                                    const std::vector<Capability>& capabilities) const {
  PathRule r;
  r.Type = std::string(ruleType);
  r.Path = std::string(path);
  r.CreationTime = Time::Now().UTC();
  // Looked for in the path as given, before a trailing star is taken off below; afterwards "+*" at
  // the end could no longer be seen.
  if (path.find("+*") != std::string_view::npos) return Fail("invalid path {}: '+*' is forbidden", path);
  // A "+" counts only at the start of a segment: "/a/+/b" has a segment wildcard, "/a+/b" has
  // none.
  r.WithSegmentWildcards = path == "+" || path.find("/+") != std::string_view::npos || path.starts_with("+/");
  if (path.ends_with('*') && !r.WithSegmentWildcards) {
    r.Path.pop_back();
    r.IsPrefix = true;
  }
  // Counts each opening "{{", closed or not and whatever its name, so the limit may be reached by
  // a path in which fewer real placeholders would be found.
  size_t placeholders = countOf(path, "{{");
  if (placeholders > 0) {
    r.WithTemplate = true;
    if (placeholders > kMaxPlaceholders) return Fail("invalid path {}: reached max placeholders allowed", r.Path);
  }
  Result<PathPermissions> perms = ruleType == "kvt-rule"   ? kvtPathPermissionsFromCapabilities(*this, capabilities)
                                  : ruleType == "tvx-rule" ? tvxPathPermissionsFromCapabilities(*this, capabilities)
                                                           : pathPermissionsFromCapabilities(*this, capabilities);
  if (!perms) return Fail(perms.error());
  // Held by a shared pointer: the rules expanded from this one point to the same permissions, so a
  // change made through one shows in all of them.
  r.Permissions = std::make_shared<PathPermissions>(std::move(*perms));
  MORVELIN_TRY_VOID(r.isValid());
  return r;
}

// All or nothing: the first record that fails ends the call with its error, and no partial list is
// returned.
Result<std::vector<PathRule>> BuildPathRules(const std::vector<types::PathRule>& records) {
  std::vector<PathRule> out;
  out.reserve(records.size());
  for (const types::PathRule& rec : records) {
    const std::string& type = rec.Type.str();
    if (!contains(ValidRuleTypes(), type)) return Fail("invalid rule type {}", Q(type));
    std::string path = rec.Path;
    // An empty path is left empty rather than turned into "/", so that it is refused instead of
    // becoming a rule on the root.
    if (!path.empty() && path.front() != '/') path.insert(0, "/");
    std::vector<Capability> caps = rec.Capabilities;
    // The bitmap counts only when no names are stored. A bitmap of 6 gives "create" (2) and "read"
    // (4); bits without a name are passed over.
    if (caps.empty() && rec.CapabilitiesBitmap != 0) {
      for (const auto& [name, bit] : capabilityBits()) {
        if ((rec.CapabilitiesBitmap & bit) != 0) caps.push_back(name);
      }
    }
    auto rule = DefaultModel().NewPathRule(path, type, caps);
    if (!rule) return Fail("invalid rule for path {}. error: {}", path, rule.error().Message());
    out.push_back(std::move(*rule));
  }
  return out;
}

// Keeps the order in the path and repeats. A placeholder without an entry in `values` is left out
// here and so stays in the path as plain text.
std::vector<std::string> extractPlaceholders(std::string_view path,
                                             const std::map<std::string, std::vector<std::string>>& values) {
  std::vector<std::string> names;
  for (std::string& name : placeholderNames(path)) {
    if (values.contains(name)) names.push_back(std::move(name));
  }
  return names;
}

std::vector<PathRule> ApplyTemplateOnPath(const PathRule& rule,
                                          const std::map<std::string, std::vector<std::string>>& values) {
  // Returning the rule itself is the answer wherever expansion is impossible, so the result is
  // never empty.
  if (!rule.WithTemplate || values.empty()) return {rule};
  std::vector<std::string> names = extractPlaceholders(rule.Path, values);
  if (names.size() > kMaxPlaceholders) return {rule};
  std::vector<std::string> paths;
  // The number of paths is the product of the usable value counts: none
  // when some placeholder has no usable value, too many past the limit.
  size_t total = 1;
  // With no known name the product stays 1, and the outcome is a single copy with the same path
  // and WithTemplate cleared.
  for (const std::string& n : names) {
    size_t usable = 0;
    for (const std::string& v : values.at(n)) usable += v.find_first_of("*+") == std::string::npos ? 1 : 0;
    // Capped at one past the limit, so the product cannot run away over many placeholders: 200 and
    // 100 usable values would make 20000 and are held at 10001, enough to be refused below before
    // a single path is built.
    total = usable == 0 ? 0 : std::min(total * usable, kMaxGeneratedPaths + 1);
    if (total == 0) return {rule};
  }
  if (total > kMaxGeneratedPaths) return {rule};
  if (!generatePathFromTemplate(rule.Path, names, 0, values, paths) || paths.empty()) return {rule};
  std::vector<PathRule> out;
  out.reserve(paths.size());
  for (std::string& p : paths) {
    // Copied field by field: a field added to PathRule must be added here too, or expanded rules
    // lose it. With WithTemplate off, a second call returns such a rule as it is.
    PathRule r;
    r.Path = std::move(p);
    r.IsPrefix = rule.IsPrefix;
    r.WithSegmentWildcards = rule.WithSegmentWildcards;
    r.WithTemplate = false;
    r.Permissions = rule.Permissions;  // shared
    r.Type = rule.Type;
    // The template's own creation time, so that expanding a rule does not lengthen its life.
    r.CreationTime = rule.CreationTime;
    r.TtlSeconds = rule.TtlSeconds;
    r.PersonalFolderPath = rule.PersonalFolderPath;
    r.IsLimitedAccess = rule.IsLimitedAccess;
    r.NumberOfAllowedAccess = rule.NumberOfAllowedAccess;
    r.NumberOfAccessUsed = rule.NumberOfAccessUsed;
    r.Assigners = rule.Assigners;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace morvelin::rbac
