/*
 * Serves the create, get, list, update, delete and association operations of many object kinds
 * with one generic implementation over the store. PlanOperations derives a verb and a kind from
 * each operation's name and looks at the reply types to decide which kinds can be served; Serve
 * takes such a plan with a request and hands both to the matching handler. A stored record holds
 * the object's fields as JSON. For a reply, Full adds the name, id, dates and association entries,
 * and Answer cuts the result down to the members the reply type has.
 */
#include "fake/platform/objects.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "core/gotime.h"
#include "core/json.h"
#include "core/urlx.h"
#include "fake/platform/credentials.h"
#include "fake/platform/replies.h"
#include "fake/platform/shapes.h"

namespace morvelin::fake::platform {
namespace {

// "auth_method" -> "AuthMethod" (error codes).
std::string CamelCase(std::string_view snake) {
  std::string out;
  bool up = true;
  for (char c : snake) {
    if (c == '_') {
      up = true;
      continue;
    }
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    up = false;
  }
  return out;
}

// "auth_method" -> "auth method" (messages).
std::string Words(std::string_view snake) {
  std::string out(snake);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

// What an operation's name says. For an association, camel still holds both ends run together:
// CreateRoleAuthMethodAssoc gives Create, "RoleAuthMethod" and assoc true, and PlanOperations
// separates them later.
struct ParsedName {
  Verb verb;
  std::string camel;  // the kind, singular
  bool assoc = false;
};

// The verb and kind an operation's name gives: CreateRole, GetRole,
// ListRoles(InPath(ById)), UpdateRole, DeleteRole, DeleteRolesInPath,
// CreateRoleAuthMethodAssoc...
std::optional<ParsedName> ParseOpName(std::string_view op) {
  static const std::pair<std::string_view, Verb> kVerbs[] = {
      {"Create", Verb::Create}, {"Get", Verb::Get},       {"List", Verb::List},
      {"Update", Verb::Update}, {"Delete", Verb::Delete},
  };
  for (auto [prefix, verb] : kVerbs) {
    if (!op.starts_with(prefix)) continue;
    std::string rest(op.substr(prefix.size()));
    bool plural = verb == Verb::List;
    for (std::string_view suffix : {"InPathById", "InPath"}) {
      if (!rest.ends_with(suffix)) continue;
      rest.resize(rest.size() - suffix.size());
      // DeleteRolesInPath arrives here as "Roles" with the verb Delete. It becomes DeleteInPath,
      // and the plural "s" is cut below to leave "Role".
      if (verb == Verb::Delete) verb = Verb::DeleteInPath;
      plural = true;
      break;
    }
    if (plural) {
      // A listing or path operation whose kind does not end in "s" gets no plan.
      if (!rest.ends_with('s')) return std::nullopt;
      rest.pop_back();
    }
    bool assoc = rest.ends_with("Assoc");
    // 5 is the length of "Assoc".
    if (assoc) rest.resize(rest.size() - 5);
    if (rest.empty()) return std::nullopt;
    return ParsedName{verb, rest, assoc};
  }
  return std::nullopt;
}

// The record type that holds "<kind>_name" in a reply: the reply itself or
// its member "<kind>".
const reflect::TypeInfo* Holder(const reflect::TypeInfo* wire, const std::string& kind) {
  // A null result means that the reply does not name the object. PlanOperations takes that as the
  // sign that a kind cannot be served here, and Answer uses the result to find where a wrapped
  // object goes.
  if (wire == nullptr) return nullptr;
  const auto& keys = KeysOf(Deref(wire));
  if (keys.contains(kind + "_name")) return Deref(wire);
  auto it = keys.find(kind);
  if (it != keys.end() && KeysOf(Deref(it->second)).contains(kind + "_name")) return Deref(it->second);
  return nullptr;
}

Result<AnyMap> ParseRecord(std::string_view text) {
  // An empty text and a JSON null both count as a record without fields; a list, a text or a
  // number is refused.
  if (text.empty()) return AnyMap{};
  MORVELIN_TRY(any, json::ParseAny(text));
  if (any.IsNil()) return AnyMap{};
  const auto* m = any.As<AnyMap>();
  if (m == nullptr) return Fail("the request body is not a JSON object");
  return *m;
}

std::string RecordText(const AnyMap& m) { return json::Marshal(m).value_or("{}"); }

// false, 0 and an empty map are not blank, so an update can switch a flag off or set a number to
// zero. An empty text or list is blank and cannot clear a member through Merge.
bool Blank(const Any& v) {
  if (v.IsNil()) return true;
  if (const auto* s = v.As<std::string>()) return s->empty();
  if (const auto* l = v.As<AnyList>()) return l->empty();
  return false;
}

// The query values, and the body's members over them (a blank member does
// not hide a query value).
AnyMap FieldsOf(const RecordedRequest& r, const AnyMap& body) {
  AnyMap out;
  // Only the first value of a repeated query key is used. With tag=a in the query, a body {"tag":
  // ""} leaves "a" and a body {"tag": "b"} gives "b"; a blank body member without a query value is
  // kept.
  for (const auto& [k, vs] : r.query) {
    if (!vs.empty() && !vs.front().empty()) out[k] = Any::Of(vs.front());
  }
  for (const auto& [k, v] : body) {
    if (!Blank(v) || !out.contains(k)) out[k] = v;
  }
  return out;
}

// The first of `keys` the query or the body gives a value.
std::string Pick(const RecordedRequest& r, const AnyMap& body, std::initializer_list<std::string> keys) {
  // The order of keys decides first, then the query goes before the body. This is the reverse of
  // FieldsOf, where the body wins over the query.
  for (const auto& key : keys) {
    if (std::string q = Query(r, key); !q.empty()) return q;
    if (auto it = body.find(key); it != body.end()) {
      if (std::string t = Text(it->second); !t.empty()) return t;
    }
  }
  return "";
}

// The name in the path after the operation's own ("/noti-forwarder/<name>").
std::string PathName(const OpPlan& p, const RecordedRequest& r) {
  std::string_view base = p.info->path;
  // Only an operation whose own path ends in "/" takes a name this way. The rest of the path is
  // unescaped, so "a%2Fb" gives "a/b"; a broken escape counts as no name.
  if (!base.ends_with('/') || r.path.size() <= base.size() || !r.path.starts_with(base)) return "";
  return urlx::PathUnescape(r.path.substr(base.size())).value_or("");
}

// A list of texts, from a list or a comma-joined text.
std::vector<std::string> Strings(const Any& v) {
  if (const auto* l = v.As<AnyList>()) {
    std::vector<std::string> out;
    for (const auto& e : *l) out.push_back(Text(e));
    return out;
  }
  return SplitComma(Text(v));
}

// Merges the given fields into a record: blank values change nothing, and
// "add_<list>" / "remove_<list>" change the list.
void Merge(AnyMap& rec, const AnyMap& fields) {
  for (const auto& [k, v] : fields) {
    if (Blank(v)) continue;
    bool listChange = false;
    for (std::string_view op : {"add_", "remove_"}) {
      if (!k.starts_with(op)) continue;
      // The change is made on the list without the prefix: "add_tags" with "b,c" turns tags [a, b]
      // into [a, b, c], since present values are not added twice, and "remove_tags" with "a" then
      // leaves [b, c]. The result is stored as a list of texts even if the member was a
      // comma-joined text before.
      const std::string list = k.substr(op.size());
      std::vector<std::string> have = rec.contains(list) ? Strings(rec[list]) : std::vector<std::string>{};
      for (const auto& s : Strings(v)) {
        auto at = std::find(have.begin(), have.end(), s);
        if (op == "add_" && at == have.end()) have.push_back(s);
        if (op == "remove_" && at != have.end()) have.erase(at);
      }
      AnyList out;
      for (auto& s : have) out.push_back(Any::Of(std::move(s)));
      rec[list] = Any::Of(std::move(out));
      listChange = true;
      break;
    }
    if (!listChange) rec[k] = v;
  }
}

// The set-access credentials a request carries for an auth method, taken
// out of its fields.
std::string TakeAccessCreds(AnyMap& fields) {
  // Removing the member keeps the credentials out of the stored record, and so out of later
  // replies.
  auto it = fields.find("set_auth_method_creds");
  if (it == fields.end()) return "";
  std::string creds = Text(it->second);
  fields.erase(it);
  return creds;
}

Any MemberOf(const AnyMap& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? Any() : it->second;
}

// Applies an auth method's set-access credentials (the fake authentication
// service issues them as the base64 of its request) to its "access_info":
// a creation sets every setting, an update only those its update modes
// name; a kind's rules member replaces the stored one.
void ApplyAccessCreds(AnyMap& rec, const std::string& creds) {
  // Credentials that are missing or unreadable leave the record as it is, and the create or update
  // goes on without them.
  if (creds.empty()) return;
  auto text = urlx::Base64StdDecode(creds);
  if (!text) return;
  auto req = ParseRecord(*text);
  if (!req) return;
  AnyMap info;
  if (const auto* m = MemberOf(rec, "access_info").As<AnyMap>()) info = *m;
  std::set<std::string> modes;
  for (auto& m : Strings(MemberOf(*req, "update_modes"))) {
    // Blank entries are dropped, because an empty set of modes is what marks a creation below.
    if (!m.empty()) modes.insert(m);
  }
  const bool all = modes.empty();
  AnyMap rules;
  if (const auto* m = MemberOf(*req, "rules").As<AnyMap>()) rules = *m;
  // Each entry pairs an update mode with the member of access_info it governs and that member's
  // new value. A setting the request leaves out has a nil value here.
  const std::pair<const char*, std::pair<const char*, Any>> settings[] = {
      {"update_exp", {"access_expires", MemberOf(*req, "expires")}},
      {"update_force_sub_claims", {"force_sub_claims", MemberOf(*req, "force_sub_claims")}},
      {"update_cidr", {"cidr_whitelist", MemberOf(rules, "cidr_whitelist")}},
      {"update_gw_cidr", {"gw_cidr_whitelist", MemberOf(rules, "gw_cidr_whitelist")}},
      {"update_jwt_ttl", {"jwt_ttl", MemberOf(rules, "jwt_ttl")}},
      {"audit_logs_claims", {"audit_logs_claims", MemberOf(rules, "audit_logs_claims")}},
      {"update_allowed_client_type", {"allowed_client_type", MemberOf(rules, "allowed_client_type")}},
      {"update_product_types", {"product_types", MemberOf(rules, "product_types")}},
      {"update_subclaims_delimiters", {"sub_claims_delimiters", MemberOf(rules, "sub_claims_delimiters")}},
  };
  for (const auto& [mode, setting] : settings) {
    // With the modes {"update_cidr"} only cidr_whitelist changes in this loop. The value is
    // assigned even when it is nil, so naming a mode without giving its value clears the setting.
    if (all || modes.contains(mode)) info[setting.first] = setting.second;
  }
  if (all) info["rules_type"] = MemberOf(*req, "access_rules_type");
  // The rules members are copied whatever the modes say, as long as they carry a value.
  for (const auto& [k, v] : rules) {
    if (k.ends_with("_access_rules") && !v.IsNil()) info[k] = v;
  }
  // Unlike the settings in the table, this one needs its mode to be named; a creation without
  // modes does not set it.
  if (modes.contains("update_scim")) info["scim"] = MemberOf(rules, "scim");
  rec["access_info"] = Any::Of(std::move(info));
}

}  // namespace

bool Under(std::string_view name, std::string_view path) {
  // Cleaned lexically, as a platform that cleans paths would: empty and "."
  // segments go, ".." removes the segment before it (none above the root).
  auto norm = [](std::string_view s) {
    std::vector<std::string_view> kept;
    while (!s.empty()) {
      const size_t slash = s.find('/');
      const std::string_view seg = s.substr(0, slash);
      s = slash == std::string_view::npos ? std::string_view() : s.substr(slash + 1);
      if (seg.empty() || seg == ".") continue;
      if (seg == "..") {
        if (!kept.empty()) kept.pop_back();
        continue;
      }
      kept.push_back(seg);
    }
    std::string out;
    for (auto seg : kept) out += (out.empty() ? "" : "/") + std::string(seg);
    return out;
  };
  const std::string p = norm(path), n = norm(name);
  // The added "/" makes the match stop at whole segments: "a/b/c" and "a/b" itself are under
  // "a/b", but "a/bc" is not. A path that cleans to nothing, such as "/", takes in every name.
  return p.empty() || n == p || n.starts_with(p + "/");
}

namespace {

Reply StoreFailure(const Error& e) { return Refuse(500, "InternalError", e.Message()); }

// The control values of a listing; every other query value filters.
bool ListControl(const std::string& key) {
  // Matches skips these keys in its general comparison; it applies filter, path and tag by itself.
  // A paging or display value missing from this set would be compared with the record member of
  // the same name.
  static const std::set<std::string> kControl = {"pagination_token", "items",         "filter",
                                                 "path",             "includes_folders", "order_by",
                                                 "tag",              "current_folder",  "basic_data",
                                                 "item_accessibility", "accessibility"};
  return kControl.contains(key);
}

// Whether a full record passes a listing's filters: "filter" in the name,
// "path", "tag", and any other query value equal to the member of its name
// (or, for a plural key, one of its comma-separated values equal to the
// singular member).
bool Matches(const RecordedRequest& r, const std::string& name, const AnyMap& full) {
  // The text may stand anywhere in the name, and case counts.
  if (std::string f = Query(r, "filter"); !f.empty() && name.find(f) == std::string::npos) return false;
  if (std::string p = Query(r, "path"); !p.empty() && !Under(name, p)) return false;
  if (std::string tag = Query(r, "tag"); !tag.empty()) {
    auto it = full.find("tags");
    auto tags = it == full.end() ? std::vector<std::string>{} : Strings(it->second);
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) return false;
  }
  // A query types=a,b keeps a record whose type is "b" when the record has no member "types". A
  // key that matches neither a member nor its singular filters nothing out.
  for (const auto& [key, values] : r.query) {
    if (ListControl(key) || values.empty() || values.front().empty()) continue;
    if (auto it = full.find(key); it != full.end()) {
      if (Text(it->second) != values.front()) return false;
    } else if (key.ends_with('s')) {
      if (auto one = full.find(key.substr(0, key.size() - 1)); one != full.end()) {
        auto wanted = SplitComma(values.front());
        if (std::find(wanted.begin(), wanted.end(), Text(one->second)) == wanted.end()) return false;
      }
    }
  }
  return true;
}

// The name or id a request gives, for messages; "" when none.
std::string NameGiven(const OpPlan& p, const RecordedRequest& r) {
  // Looks in the same places and the same order as Find: name, path, id. Lookup relies on this to
  // tell a request that names nothing (400) from one whose object is absent (404), so the two must
  // change together.
  std::string name = Query(r, p.kind + "_name");
  if (name.empty()) name = PathName(p, r);
  if (name.empty()) {
    auto id = QueryInt(r, p.kind + "_id");
    if (id && *id > 0) name = "#" + std::to_string(*id);
  }
  return name;
}

}  // namespace

// Each capital starts a new word: "AuthMethod" gives "auth_method", and a run such as "ABC" gives
// "a_b_c".
std::string SnakeCase(std::string_view camel) {
  std::string out;
  for (char c : camel) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      if (!out.empty()) out += '_';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

// Works in passes, because whether an operation is served depends on others: the names are parsed
// first, then the kinds are settled, and then the plans are built. The plans point at the entries
// of the operation table instead of copying them, so the table must outlive the plans.
std::vector<OpPlan> PlanOperations(const std::set<std::string>& skipKinds) {
  std::vector<std::pair<const duz::OpInfo*, ParsedName>> named;
  for (const auto& op : duz::Operations()) {
    if (auto p = ParseOpName(op.name)) named.emplace_back(&op, *p);
  }
  auto has = [&](Verb verb, const std::string& camel, bool assoc) {
    return std::any_of(named.begin(), named.end(), [&](const auto& n) {
      return n.second.verb == verb && n.second.camel == camel && n.second.assoc == assoc;
    });
  };
  // The kinds: a create and a get whose reply names the object.
  std::set<std::string> kinds;
  for (const auto& [info, p] : named) {
    const std::string kind = SnakeCase(p.camel);
    // A skipped kind gets no plans, and since owners are chosen from this set, it cannot own an
    // association either.
    if (p.verb == Verb::Get && !p.assoc && !skipKinds.contains(kind) && has(Verb::Create, p.camel, false) &&
        Holder(WireType(info->name), kind) != nullptr)
      kinds.insert(p.camel);
  }
  std::vector<OpPlan> plans;
  for (const auto& [info, p] : named) {
    OpPlan plan{info, p.verb, SnakeCase(p.camel), p.assoc, "", "", WireType(info->name)};
    if (!p.assoc) {
      // Operations of a kind that did not qualify are dropped here, and PlanOf then finds nothing
      // for them.
      if (kinds.contains(p.camel)) plans.push_back(std::move(plan));
      continue;
    }
    // The owner is the longest kind the association's name starts with.
    std::string owner;
    // For "RoleAuthMethod" the kind "Role" matches and leaves "AuthMethod" as the other end. The
    // kind must be shorter than the whole name, or no other end would remain; taking the longest
    // match keeps a kind from losing to another that is merely its prefix.
    for (const auto& k : kinds) {
      if (p.camel.starts_with(k) && k.size() > owner.size() && k.size() < p.camel.size()) owner = k;
    }
    if (owner.empty() || !has(Verb::Create, p.camel, true)) continue;
    const std::string other = p.camel.substr(owner.size());
    plan.ownerKind = SnakeCase(owner);
    // An empty otherKind tells Associate that the request itself names the kind, in
    // associated_type.
    plan.otherKind = other == "Object" ? "" : SnakeCase(other);
    plans.push_back(std::move(plan));
  }
  return plans;
}

Objects::Objects(Store& store, std::function<Result<bool>(const std::string& name)> itemExists)
    : store_(store), itemExists_(std::move(itemExists)), plans_(PlanOperations({"item"})) {
  // Holds the kinds of single objects without the association kinds; Exists consults it to know
  // which names it can look up.
  for (const auto& p : plans_) {
    if (!p.assoc) kinds_.insert(p.kind);
  }
}

std::set<std::string> Objects::Kinds() const {
  // Unlike kinds_, this includes the association kinds, such as "role_auth_method".
  std::set<std::string> out;
  for (const auto& p : plans_) out.insert(p.kind);
  return out;
}

// The pointer refers into plans_ and is null for an operation without a plan, which the caller has
// to check.
const OpPlan* Objects::PlanOf(std::string_view op) const {
  for (const auto& p : plans_) {
    if (p.info->name == op) return &p;
  }
  return nullptr;
}

// Brings the different request forms to one flat body before the verb is looked at. The signed
// token is read before the unwrapping, because what it adds is itself a wrapped object.
// Associations leave early and see the body as it came.
Reply Objects::Serve(const OpPlan& p, const RecordedRequest& r) {
  auto body = ParseRecord(r.body);
  if (!body) return Refuse(400, "BadRequest", body.error().Message());
  if (p.assoc) return p.verb == Verb::Create ? Associate(p, r, *body) : AssocOp(p, r, *body);
  const std::string& k = p.kind;
  // Group writes carry the record only in the token the authentication
  // service signed over the request ({"group": {...}}); the fake's token is
  // that request in base64 (other tokens carry nothing readable).
  if (std::string token = r.Header("morvelin-set" + k + "creds"); !token.empty() && !body->contains(k)) {
    // A token that does not decode is no error; the request is then served from its query and body
    // alone.
    auto signedReq = urlx::Base64StdDecode(token);
    auto rec = signedReq ? ParseRecord(*signedReq) : Result<AnyMap>(Fail("not base64"));
    if (rec) {
      if (auto it = rec->find(k); it != rec->end()) body->emplace(k, it->second);
    }
  }
  // A body that wraps the object ({"group": {...}}) gives its members.
  if (auto it = body->find(k); it != body->end() && it->second.As<AnyMap>() != nullptr) {
    // Copied before the erase, which destroys the map that it points into.
    AnyMap inner = *it->second.As<AnyMap>();
    body->erase(it);
    // emplace leaves existing members alone, so a member beside the wrapper wins over one of the
    // same name inside it.
    for (auto& [key, v] : inner) body->emplace(key, std::move(v));
  }
  switch (p.verb) {
    case Verb::Create: {
      std::string name = Pick(r, *body, {"new_" + k + "_name", k + "_name"});
      if (name.empty()) name = PathName(p, r);
      return Create(p, name, FieldsOf(r, *body));
    }
    case Verb::Get:
      return Get(p, r);
    case Verb::List:
      return List(p, r);
    case Verb::Update:
      return Update(p, r, *body);
    case Verb::Delete:
      return Delete(p, r);
    case Verb::DeleteInPath:
      // The paths are taken from the body; the query is not consulted.
      return DeleteInPath(p, *body);
  }
  return Refuse(400, "BadRequest", "unsupported operation");
}

// Used for requests and by Seed alike. The name, id and kind are removed from the record because
// they are kept as fields of the stored object, and Full writes the name and id back for replies.
Reply Objects::Create(const OpPlan& p, const std::string& name, const AnyMap& fields) {
  const std::string& k = p.kind;
  if (name.empty()) return Refuse(400, "BadRequest", Words(k) + " name is missing");
  AnyMap rec = fields;
  // The credentials are taken out while the argument is evaluated, so they have left rec before
  // the settings are applied to it.
  if (k == "auth_method") ApplyAccessCreds(rec, TakeAccessCreds(rec));
  for (const auto& key : {k + "_name", "new_" + k + "_name", k + "_id", std::string("kind"), std::string("name")})
    rec.erase(key);
  // A kind whose replies carry an access id of its own gets one.
  for (const auto& other : plans_) {
    // One reply type of this kind with such a member is enough, whether at the top or inside the
    // wrapped object. The id is kept in the record, where Lookup can find it for a read by
    // access_id.
    if (other.kind == k && !other.assoc && other.wire != nullptr &&
        (KeysOf(Deref(other.wire)).contains(k + "_access_id") ||
         (Holder(other.wire, k) && KeysOf(Holder(other.wire, k)).contains(k + "_access_id")))) {
      rec[k + "_access_id"] = Any::Of("p-" + RandomHex(6));
      break;
    }
  }
  const int64_t now = UnixNow();
  // The id is passed as 0, and the reply is built from the object the store returns.
  auto created = store_.CreateObject({k, name, 0, RecordText(rec), now, now});
  if (!created) {
    // A taken name is recognised by this exact message. If the store worded it differently, the
    // reply would turn from 409 into 500.
    if (created.error().Message() == "AlreadyExists")
      return Refuse(409, CamelCase(k) + "AlreadyExists", Words(k) + " " + name + " already exists");
    return StoreFailure(created.error());
  }
  auto full = Full(*created);
  if (!full) return StoreFailure(full.error());
  return Answer(p, p.info->accepted.front(), *full);
}

// Tries the name, then the path, then a positive id. An empty optional means there is no such
// object, while an error means the store failed; Lookup turns them into 404 and 500.
Result<std::optional<StoredObject>> Objects::Find(const OpPlan& p, const RecordedRequest& r) {
  const std::string& k = p.kind;
  std::string name = Query(r, k + "_name");
  if (name.empty()) name = PathName(p, r);
  if (!name.empty()) {
    MORVELIN_TRY(found, store_.GetObject(k, name));
    // A name given in the path has lost its leading "/".
    if (!found && !name.starts_with('/')) return store_.GetObject(k, "/" + name);
    return found;
  }
  auto id = QueryInt(r, k + "_id");
  if (id && *id > 0) return store_.GetObjectById(k, *id);
  return std::optional<StoredObject>();
}

// Gives either the object or a finished refusal, which the handlers return unchanged.
std::expected<StoredObject, Reply> Objects::Lookup(const OpPlan& p, const RecordedRequest& r) {
  const std::string& k = p.kind;
  const std::string named = NameGiven(p, r);
  // An object that has an access id may be read by it instead of its name.
  if (const std::string id = Query(r, "access_id"); named.empty() && !id.empty()) {
    auto objects = store_.ListObjects(k);
    if (!objects) return std::unexpected(StoreFailure(objects.error()));
    // The access id is a member of the record and not a key of the store, so all objects of the
    // kind are gone through.
    for (const auto& o : *objects) {
      auto full = Full(o);
      if (!full) return std::unexpected(StoreFailure(full.error()));
      if (auto it = full->find(k + "_access_id"); it != full->end() && Text(it->second) == id) return o;
    }
    return std::unexpected(Refuse(404, CamelCase(k) + "NotFound", Words(k) + " " + id + " not found"));
  }
  if (named.empty()) return std::unexpected(Refuse(400, "BadRequest", Words(k) + " name is missing"));
  auto found = Find(p, r);
  if (!found) return std::unexpected(StoreFailure(found.error()));
  if (!*found)
    return std::unexpected(Refuse(404, CamelCase(k) + "NotFound", Words(k) + " " + named + " not found"));
  return **found;
}

Reply Objects::Get(const OpPlan& p, const RecordedRequest& r) {
  auto found = Lookup(p, r);
  if (!found) return found.error();
  auto full = Full(*found);
  if (!full) return StoreFailure(full.error());
  return Answer(p, p.info->accepted.front(), *full);
}

// Filters first and pages afterwards, so the page bounds count matching objects rather than stored
// ones.
Reply Objects::List(const OpPlan& p, const RecordedRequest& r) {
  auto objects = store_.ListObjects(p.kind);
  if (!objects) return StoreFailure(objects.error());
  std::vector<AnyMap> matching;
  for (const auto& o : *objects) {
    // The filters see the full record, so a query can also test members that are not stored in it,
    // such as the id.
    auto full = Full(o);
    if (!full) return StoreFailure(full.error());
    if (Matches(r, o.name, *full)) matching.push_back(std::move(*full));
  }
  auto page = PageOf(r, matching.size());
  if (!page) return Refuse(400, "BadRequest", "invalid page");
  AnyMap out;
  const auto& keys = KeysOf(Deref(p.wire));
  const std::string listKey = p.kind + "s";
  // The reply type decides the form: a list of texts gets the bare names, any other list gets each
  // object cut to the element type. If the type has no "<kind>s" list, none is sent.
  if (auto it = keys.find(listKey); it != keys.end() && Deref(it->second)->kind == reflect::Kind::List) {
    const reflect::TypeInfo* elem = Deref(Deref(it->second)->elem);
    AnyList list;
    for (size_t i = page->from; i < page->to; ++i) {
      if (elem->kind == reflect::Kind::String)
        list.push_back(matching[i][p.kind + "_name"]);
      else
        list.push_back(Any::Of(Project(matching[i], elem)));
    }
    out[listKey] = Any::Of(std::move(list));
  }
  if (keys.contains("next_page")) out["next_page"] = Any::Of(page->next);
  // Derived from the token, so the two members cannot disagree.
  if (keys.contains("has_next")) out["has_next"] = Any::Of(!page->next.empty());
  return JsonReply(p.info->accepted.front(), out);
}

Reply Objects::Update(const OpPlan& p, const RecordedRequest& r, const AnyMap& body) {
  const std::string& k = p.kind;
  auto found = Lookup(p, r);
  if (!found) return found.error();
  StoredObject o = *found;
  // Kept because o.name may change below, while the store still has the object under its old name.
  const std::string oldName = o.name;
  auto rec = ParseRecord(o.record);
  if (!rec) return StoreFailure(rec.error());
  AnyMap fields = FieldsOf(r, body);
  // These members address or rename the object. Left in, they would be merged into the record as
  // ordinary fields.
  for (const auto& key : {k + "_name", "new_" + k + "_name", k + "_id"}) fields.erase(key);
  // Taken out before Merge so that the credentials are not stored, but applied after it, so their
  // settings go on top of the merged record.
  const std::string creds = k == "auth_method" ? TakeAccessCreds(fields) : "";
  Merge(*rec, fields);
  ApplyAccessCreds(*rec, creds);
  // Without a new name o.name stays the old one, and the same store call serves as a plain update.
  if (std::string renamed = Pick(r, body, {"new_" + k + "_name"}); !renamed.empty()) o.name = renamed;
  o.record = RecordText(*rec);
  o.modified = UnixNow();
  if (auto done = store_.UpdateObject(o, oldName); !done) {
    if (done.error().Message() == "AlreadyExists")
      return Refuse(409, CamelCase(k) + "AlreadyExists", Words(k) + " " + o.name + " already exists");
    return StoreFailure(done.error());
  }
  auto full = Full(o);
  if (!full) return StoreFailure(full.error());
  return Answer(p, p.info->accepted.front(), *full);
}

Reply Objects::Delete(const OpPlan& p, const RecordedRequest& r) {
  auto found = Lookup(p, r);
  if (!found) return found.error();
  // A protected object stays, as on the platform.
  auto full = Full(*found);
  if (!full) return StoreFailure(full.error());
  if (auto it = full->find("delete_protection"); it != full->end()) {
    const auto* flag = it->second.As<bool>();
    // The flag may be a JSON true from a body or the text "true" from a query value; both protect
    // the object.
    if ((flag != nullptr && *flag) || Text(it->second) == "true") {
      // Auth methods have the shorter code "AuthProtectedDeletion"; a role, for example, gets
      // "RoleProtectedDeletion".
      const std::string code = (p.kind == "auth_method" ? std::string("Auth") : CamelCase(p.kind)) + "ProtectedDeletion";
      return Refuse(409, code, "This " + Words(p.kind) + " is protected from deletion");
    }
  }
  auto gone = store_.DeleteObject(p.kind, found->name);
  if (!gone) return StoreFailure(gone.error());
  return Answer(p, p.info->accepted.front(), {});
}

Reply Objects::DeleteInPath(const OpPlan& p, const AnyMap& body) {
  std::vector<std::string> paths;
  // Expects {"body": [{"path": "/a"}, {"path": "/b"}]}. Entries without a path are passed over,
  // and the request is refused when none remains.
  if (auto it = body.find("body"); it != body.end()) {
    if (const auto* list = it->second.As<AnyList>()) {
      for (const auto& e : *list) {
        if (const auto* m = e.As<AnyMap>(); m != nullptr && m->contains("path")) paths.push_back(Text(m->at("path")));
      }
    }
  }
  if (paths.empty()) return Refuse(400, "BadRequest", "paths are missing");
  // The count is not reported, so a path with nothing under it is answered like any other.
  auto done = DeleteUnder(p.kind, paths);
  if (!done) return StoreFailure(done.error());
  return Answer(p, p.info->accepted.front(), {});
}

// Each object is deleted once, even if several paths cover it. The first store error ends the
// loop, and what was deleted before it stays deleted.
Result<int> Objects::DeleteUnder(const std::string& kind, const std::vector<std::string>& paths) {
  MORVELIN_TRY(objects, store_.ListObjects(kind));
  int count = 0;
  for (const auto& o : objects) {
    if (std::none_of(paths.begin(), paths.end(), [&](const auto& path) { return Under(o.name, path); }))
      continue;
    MORVELIN_TRY(gone, store_.DeleteObject(kind, o.name));
    count += gone ? 1 : 0;
  }
  return count;
}

// Items are not kept among these objects, so the question goes to the callback given at
// construction.
Result<bool> Objects::Exists(const std::string& kind, const std::string& name) {
  if (kind == "item") return itemExists_(name);
  if (!kinds_.contains(kind)) return true;  // an end this store does not keep
  MORVELIN_TRY(found, store_.GetObject(kind, name));
  return found.has_value();
}

// Checks both ends, the owner first, before anything is stored; a missing owner is thus the one
// reported when both are absent.
Reply Objects::Associate(const OpPlan& p, const RecordedRequest& r, const AnyMap& body) {
  const std::string ownerName = Pick(r, body, {p.ownerKind + "_name"});
  const std::string otherName = Pick(r, body, {"associated_name"});
  std::string otherKind = p.otherKind;
  // The two conversions accept either spelling: "auth_method" becomes "AuthMethod" and then
  // "auth_method" again, and "AuthMethod" ends the same way.
  if (otherKind.empty()) otherKind = SnakeCase(CamelCase(Pick(r, body, {"associated_type"})));
  std::transform(otherKind.begin(), otherKind.end(), otherKind.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ownerName.empty() || otherName.empty() || otherKind.empty())
    return Refuse(400, "BadRequest", "both ends of the association must be named");
  for (const auto& [kind, name] : {std::pair{p.ownerKind, ownerName}, std::pair{otherKind, otherName}}) {
    auto there = Exists(kind, name);
    if (!there) return StoreFailure(there.error());
    if (!*there) return Refuse(404, CamelCase(kind) + "NotFound", Words(kind) + " " + name + " not found");
  }
  // The ends are stored as fields of the association; what remains in the record is extra data
  // such as the sub-claims.
  AnyMap rec = FieldsOf(r, body);
  for (const auto& key : {p.ownerKind + "_name", std::string("associated_name"), std::string("associated_type"),
                          std::string("kind")})
    rec.erase(key);
  auto created =
      store_.CreateAssoc({"", p.kind, p.ownerKind, ownerName, otherKind, otherName, RecordText(rec), UnixNow()});
  if (!created) return StoreFailure(created.error());
  return Answer(p, p.info->accepted.front(), {{"assoc_id", Any::Of(created->id)}});
}

// Serves the operations that address an existing association by its id. Update and delete finish
// inside the switch; any other verb goes on to the reply that shows the association.
Reply Objects::AssocOp(const OpPlan& p, const RecordedRequest& r, const AnyMap& body) {
  const std::string id = Pick(r, body, {"assoc_id"});
  if (id.empty()) return Refuse(400, "BadRequest", "association id is missing");
  auto found = store_.GetAssoc(id);
  if (!found) return StoreFailure(found.error());
  // An id that belongs to another association kind counts as unknown, so one kind's operations
  // cannot change another's.
  if (!*found || (*found)->kind != p.kind)
    return Refuse(404, "AssociationNotFound", "association " + id + " not found");
  const StoredAssoc& a = **found;
  auto rec = ParseRecord(a.record);
  if (!rec) return StoreFailure(rec.error());
  const int status = p.info->accepted.front();
  switch (p.verb) {
    case Verb::Update: {
      AnyMap fields = FieldsOf(r, body);
      // The id only addresses the association and must not be merged into its record.
      fields.erase("assoc_id");
      Merge(*rec, fields);
      if (auto done = store_.UpdateAssocRecord(id, RecordText(*rec)); !done) return StoreFailure(done.error());
      return Answer(p, status, {});
    }
    case Verb::Delete: {
      if (auto done = store_.DeleteAssoc(id); !done) return StoreFailure(done.error());
      return Answer(p, status, {});
    }
    default:
      break;
  }
  (*rec)["assoc_id"] = Any::Of(a.id);
  (*rec)[a.ownerKind + "_name"] = Any::Of(a.ownerName);
  (*rec)[a.otherKind + "_name"] = Any::Of(a.otherName);
  // Sub-claims arrive as standard base64 of their JSON ("null": none) and
  // are shown decoded.
  if (auto it = rec->find("sub_claims_base64"); it != rec->end()) {
    const auto* text = it->second.As<std::string>();
    auto decoded = urlx::Base64StdDecode(text != nullptr ? *text : std::string());
    auto claims = decoded ? json::ParseAny(*decoded) : Result<Any>(Fail("not base64"));
    if (claims && !claims->IsNil()) (*rec)["auth_method_sub_claims"] = *claims;
    // The encoded member is removed even when it did not decode, so it does not reach the reply.
    rec->erase(it);
  }
  return Answer(p, status, *rec);
}

// Describes an object's associations as seen from that object, grouped by the other end's kind. If
// role r1 owns an association with auth method m1, r1 gets "role_auth_methods_assoc" with
// auth_method_name "m1", and m1 gets "auth_method_roles_assoc" with role_name "r1".
Result<std::map<std::string, AnyList>> Objects::AssocEntries(const std::string& kind, const std::string& name) {
  MORVELIN_TRY(assocs, store_.AssocsOf(kind, name));
  std::map<std::string, AnyList> out;
  for (const auto& a : assocs) {
    MORVELIN_TRY(rec, ParseRecord(a.record));
    rec["assoc_id"] = Any::Of(a.id);
    // Kind and name are both compared, since objects of two kinds may share a name.
    const bool owner = a.ownerKind == kind && a.ownerName == name;
    const std::string& otherKind = owner ? a.otherKind : a.ownerKind;
    rec[otherKind + "_name"] = Any::Of(owner ? a.otherName : a.ownerName);
    out[kind + "_" + otherKind + "s_assoc"].push_back(Any::Of(std::move(rec)));
  }
  return out;
}

// Builds the record that replies and filters work on. The added members are written over the
// parsed record, so the stored object's name, id and dates win over fields a request may have
// given under the same keys. The versions are a constant 1, as no version count is kept here.
Result<AnyMap> Objects::Full(const StoredObject& o) {
  MORVELIN_TRY(rec, ParseRecord(o.record));
  rec[o.kind + "_name"] = Any::Of(o.name);
  rec[o.kind + "_id"] = Any::Of(static_cast<double>(o.id));
  rec["creation_date"] = Any::Of(Time::Unix(o.created).UTC().FormatRFC3339());
  rec["modification_date"] = Any::Of(Time::Unix(o.modified).UTC().FormatRFC3339());
  rec["last_version"] = Any::Of(1.0);
  rec["version"] = Any::Of(1.0);
  // Read from the store on each call, so a new or deleted association shows at once without
  // rewriting the object's record.
  MORVELIN_TRY(entries, AssocEntries(o.kind, o.name));
  for (auto& [key, list] : entries) rec[key] = Any::Of(std::move(list));
  return rec;
}

Reply Objects::Answer(const OpPlan& p, int status, const AnyMap& full) {
  // An operation without a reply type is answered with the status and an empty body.
  if (p.wire == nullptr) return Reply::Json(status, "");
  const reflect::TypeInfo* wire = Deref(p.wire);
  const auto& keys = KeysOf(wire);
  // A reply that wraps the object ({"group": {...}}) gets it there.
  if (!p.assoc && !keys.contains(p.kind + "_name") && Holder(wire, p.kind) != nullptr)
    return JsonReply(status, AnyMap{{p.kind, Any::Of(Project(full, Holder(wire, p.kind)))}});
  return JsonReply(status, Project(full, wire));
}

// Preloads through the same Create and Associate as requests, so a seed passes the same checks.
// Something already present is left as it is and counts as success, which lets the same seed be
// loaded again over a kept database.
Result<void> Objects::Seed(const std::string& kind, const std::string& name, const AnyMap& fields) {
  for (const auto& p : plans_) {
    if (p.kind != kind || p.verb != Verb::Create) continue;
    Reply reply;
    if (p.assoc) {
      // With an empty request, Pick finds its values in the seed's fields alone.
      const RecordedRequest none;
      const std::string owner = Pick(none, fields, {p.ownerKind + "_name"});
      const std::string other = Pick(none, fields, {"associated_name"});
      MORVELIN_TRY(have, store_.AssocsOf(p.ownerKind, owner));
      // The store is asked for the owner's associations, so the kind, the owner's name and the
      // other end are compared here to find this very one.
      if (std::any_of(have.begin(), have.end(), [&](const StoredAssoc& a) {
            return a.kind == p.kind && a.ownerName == owner && a.otherName == other;
          }))
        return {};
      reply = Associate(p, none, fields);
    } else {
      MORVELIN_TRY(found, store_.GetObject(kind, name));
      if (found) return {};
      reply = Create(p, name, fields);
    }
    // A refusal becomes an error that carries the reply's body, so the reason reaches whoever
    // loads the seed.
    if (reply.status >= 300) return Fail("cannot preload {} {}: {}", Words(kind), name, reply.body);
    return {};
  }
  return Fail("cannot preload {} {}: unknown kind", Words(kind), name);
}

}  // namespace morvelin::fake::platform
