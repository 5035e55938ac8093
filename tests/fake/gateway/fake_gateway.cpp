/*
 * Sets up a scripted gateway on one FakeServer and answers its configuration, item, auth-method
 * and relay requests from state kept in memory. Start makes the server first and then adds the
 * routes; since the route added last wins, the order of the Route calls decides which of two
 * overlapping paths answers. Configuration parts are JSON text in PartStore, which tests reach
 * with Part and SetPart and handlers with the two functions kept and keep. Other records live in
 * stores local to the function that routes them, held by shared_ptr because the handlers outlive
 * that function and run on the server's threads.
 */
#include "fake/gateway/fake_gateway.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::fake {
namespace {

// Query keys that would put a secret into a URL (and so into proxy and
// server logs).
constexpr std::array<std::string_view, 12> kSecretKeys{
    "token",     "password",      "value",      "access-key", "access_key",    "uid-token",
    "secret",    "custom-fields", "creds",      "client-secret", "bearer-token", "refresh-token"};

// Looks only at key names, compared exactly; the value under a key makes no difference.
bool carriesSecret(const RecordedRequest& r) {
  for (const auto& [key, values] : r.query) {
    for (auto s : kSecretKeys) {
      if (key == s) return true;
    }
  }
  return false;
}

// Builds the body from the inside out: the reason is quoted, the opening is inserted before it and
// the brace appended, so no cmd becomes {"error":"no cmd"}.
Reply refuse(const std::string& why) { return Reply::Json(400, json::QuoteString(why).insert(0, "{\"error\":") + "}"); }

}  // namespace

std::unique_ptr<FakeGateway> FakeGateway::Start() { return Start(Options{}); }

// JSON text by configuration path. The paths are kept without the prefix the server was started
// with, so tests name a part the same way whatever the prefix is.
struct FakeGateway::PartStore {
  mutable std::mutex mu;
  std::map<std::string, std::string> byPath;
};

// A path nobody has written reads as "{}", just as its GET route would answer, so the two cases
// cannot be told apart here.
std::string FakeGateway::Part(const std::string& path) const {
  std::lock_guard lock(parts_->mu);
  auto it = parts_->byPath.find(path);
  return it == parts_->byPath.end() ? "{}" : it->second;
}

// Replaces the whole part and does not parse the text: what is given here is what the next GET
// sends.
void FakeGateway::SetPart(const std::string& path, std::string json) {
  std::lock_guard lock(parts_->mu);
  parts_->byPath[path] = std::move(json);
}

// Takes over every path under the prefix, for all methods, because the newest route wins. A route
// added afterwards answers again, and queued replies still go first. Here the path is the server's
// own, so it includes any start prefix.
void FakeGateway::NeverAnswer(const std::string& pathPrefix) {
  Reply held;
  held.delay = std::chrono::hours(24);  // cut short when the server stops
  server_->Route("*", pathPrefix + "*", held);
}

// Needs server_ and parts_ to be set. The lambdas below copy the shared pointer to the parts, so
// the handlers do not depend on this object.
void FakeGateway::routeConfigParts(const std::string& prefix) {
  auto parts = parts_;
  // Locks for the one read only. A handler that reads, changes and writes back therefore goes
  // through the lock twice, and must not hold it when calling kept or keep.
  auto kept = [parts](const std::string& path) {
    std::lock_guard lock(parts->mu);
    auto it = parts->byPath.find(path);
    return it == parts->byPath.end() ? std::string("{}") : it->second;
  };
  auto keep = [parts](const std::string& path, std::string json) {
    std::lock_guard lock(parts->mu);
    parts->byPath[path] = std::move(json);
  };
  // Uses this only while the route is being added; the handler itself carries just kept and the
  // path. The route has the prefix, the lookup does not.
  auto serveGet = [this, kept, prefix](const std::string& path) {
    server_->Route("GET", prefix + path, [kept, path](const RecordedRequest& r) {
      if (carriesSecret(r)) return refuse("a secret in the URL");
      return Reply::Json(200, kept(path));
    });
  };
  // The parts written under a one-member key, and what a PUT answers.
  struct wrapped {
    const char* path;
    const char* key;
  };
  // Each PUT strips the wrapper key before keeping the part: {"ldap_configuration":{"a":1}} sent
  // to /config/ldap is kept as {"a":1}, and that is what the GET then returns.
  for (const wrapped& w : {wrapped{"/config/default", "saml_configuration"},
                           wrapped{"/config/general", "general_configuration"},
                           wrapped{"/config/cache", "cache_configuration"},
                           wrapped{"/config/ai_insights", "ai_insights_configuration"},
                           wrapped{"/config/ldap", "ldap_configuration"}}) {
    // Copied into strings so that the handlers own them after the loop has ended.
    const std::string path = w.path, key = w.key;
    serveGet(path);
    server_->Route("PUT", prefix + path, [keep, path, key](const RecordedRequest& r) {
      auto body = json::ParseAny(r.body);
      const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
      // A body under the wrong key is refused and the kept part stays as it was.
      if (m == nullptr || !m->contains(key)) return refuse("the body does not carry " + key);
      keep(path, json::Marshal(m->at(key)).value_or("{}"));
      return Reply::Json(202, "{}");
    });
  }
  // The remote-access settings: a PUT replaces the sections it carries.
  serveGet("/config/tvx");
  server_->Route("PUT", prefix + "/config/tvx", [kept, keep](const RecordedRequest& r) {
    auto body = json::ParseAny(r.body);
    const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
    if (m == nullptr) return refuse("not a remote-access body");
    auto stored = json::ParseAny(kept("/config/tvx"));
    // Starts from an empty object when the kept text is not a JSON object, for example after a
    // test set it to a list.
    AnyMap doc = stored && stored->As<AnyMap>() ? *stored->As<AnyMap>() : AnyMap{};
    for (const auto& [k, v] : *m) {
      // Sections are replaced whole, not merged, and a null leaves the kept one alone:
      // {"a":{"x":1},"b":2} with a PUT of {"a":{"y":3},"b":null} becomes {"a":{"y":3},"b":2}.
      if (!v.IsNil()) doc[k] = v;
    }
    keep("/config/tvx", json::Marshal(Any::Of(doc)).value_or("{}"));
    return Reply::Json(202, "{}");
  });
  // The desktop application and the RDP recording: a PUT replaces that
  // section of the kept settings with its body.
  struct section {
    const char* path;
    const char* outer;
    const char* inner;  // "" for a top-level section
  };
  for (const section& sec : {section{"/config/tvx/desktop_app", "desktop_app", ""},
                             section{"/config/tvx/rdp_recordings", "web_bastion", "rdp_record"}}) {
    const std::string outer = sec.outer, inner = sec.inner;
    // Both routes write into the part at /config/tvx and have no part of their own, so their
    // effect shows in GET /config/tvx.
    server_->Route("PUT", prefix + sec.path, [kept, keep, outer, inner](const RecordedRequest& r) {
      auto body = json::ParseAny(r.body);
      if (!body || body->As<AnyMap>() == nullptr) return refuse("not a remote-access section");
      auto stored = json::ParseAny(kept("/config/tvx"));
      AnyMap doc = stored && stored->As<AnyMap>() ? *stored->As<AnyMap>() : AnyMap{};
      if (inner.empty()) {
        doc[outer] = *body;
      } else {
        // The parent is copied first so that its other members survive: with
        // {"web_bastion":{"a":1}} kept, a body of {"x":2} gives
        // {"web_bastion":{"a":1,"rdp_record":{"x":2}}}. A parent that is missing or no object
        // starts empty.
        AnyMap parent = doc.contains(outer) && doc[outer].As<AnyMap>() ? *doc[outer].As<AnyMap>() : AnyMap{};
        parent[inner] = *body;
        doc[outer] = Any::Of(parent);
      }
      keep("/config/tvx", json::Marshal(Any::Of(doc)).value_or("{}"));
      return Reply::Json(202, "{}");
    });
  }
  // Log forwarding: the gateway's part under its one-member key, kept as
  // given; the session-log settings replace the "log_forwarding" of the
  // remote-access settings' "ssh_bastion". The item updates: a classic key
  // (202) and a rotated secret's value (200), each keeping its last body.
  serveGet("/config/logand");
  server_->Route("PUT", prefix + "/config/logand", [keep](const RecordedRequest& r) {
    auto body = json::ParseAny(r.body);
    const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
    if (m == nullptr || !m->contains("log_forwarding_configuration")) {
      return refuse("the body does not carry log_forwarding_configuration");
    }
    keep("/config/logand", json::Marshal(m->at("log_forwarding_configuration")).value_or("{}"));
    return Reply::Json(202, "{}");
  });
  server_->Route("PUT", prefix + "/config/tvx/session_logs", [kept, keep](const RecordedRequest& r) {
    auto body = json::ParseAny(r.body);
    // This route takes the bare settings. A body that still has the "log_forwarding" wrapper is
    // refused, since keeping it would nest the key inside itself.
    if (!body || body->As<AnyMap>() == nullptr || body->As<AnyMap>()->contains("log_forwarding")) {
      return refuse("not the session-log settings");
    }
    auto stored = json::ParseAny(kept("/config/tvx"));
    AnyMap doc = stored && stored->As<AnyMap>() ? *stored->As<AnyMap>() : AnyMap{};
    // Works on a copy of the "ssh_bastion" section, so its other members are written back
    // unchanged together with the new settings.
    AnyMap ssh = doc.contains("ssh_bastion") && doc["ssh_bastion"].As<AnyMap>() ? *doc["ssh_bastion"].As<AnyMap>()
                                                                               : AnyMap{};
    ssh["log_forwarding"] = *body;
    doc["ssh_bastion"] = Any::Of(ssh);
    keep("/config/tvx", json::Marshal(Any::Of(doc)).value_or("{}"));
    return Reply::Json(202, "{}");
  });
  for (const auto& [path, status] : {std::pair<std::string, int>{"/config/classic_key", 202},
                                     std::pair<std::string, int>{"/config/rotated_secret/value", 200}}) {
    server_->Route("PUT", prefix + path, [keep, path, status](const RecordedRequest& r) {
      // The body must parse, but the parsed value is dropped.
      if (!json::ParseAny(r.body)) return refuse("not a JSON body");
      // Keeps the text exactly as received, so a test can compare it with what the client sent,
      // spacing and key order included.
      keep(path, r.body);
      return Reply::Json(status, "{}");
    });
  }
  // These add routes that share the same part store through kept and keep; the allowed accesses
  // have a store of their own and take neither.
  routeK8sAuths(prefix, kept, keep);
  routeMigrations(prefix, kept, keep);
  routeAllowedAccess(prefix);
  // Parts that get a plain GET here: the replies come from SetPart, or "{}" when a test set
  // nothing.
  for (const char* path : {"/config/cf", "/config/full", "/config/rotated_secret", "/config/certificate_store",
                           "/config/ai_insights/model"}) {
    serveGet(path);
  }
  // Changes to the model are acknowledged but not kept, so a GET afterwards still returns what
  // SetPart gave it. The certificate store below works the same way.
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    server_->Route(method, prefix + "/config/ai_insights/model",
                   [](const RecordedRequest&) { return Reply::Json(202, "{}"); });
  }
  server_->Route("POST", prefix + "/config/certificate_store",
                 [](const RecordedRequest&) { return Reply::Json(201, "{}"); });
  server_->Route("DELETE", prefix + "/config/certificate_store",
                 [](const RecordedRequest&) { return Reply::Json(202, "{}"); });
}

namespace {

// A missing key, or a value of another type, gives "", which callers treat as not given.
std::string textOf(const AnyMap& m, const char* key) {
  auto it = m.find(key);
  const std::string* s = it == m.end() ? nullptr : it->second.As<std::string>();
  return s != nullptr ? *s : std::string();
}

// Drops a single slash: "/a" and "a" come out equal, while "//a" becomes "/a".
std::string withoutSlash(std::string name) {
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  return name;
}

// The change reply of the Kubernetes auth configurations.
Reply k8sChange(int status, const char* key, const std::string& id) {
  // Innermost record first: with the key "created_k8s_auths_ids" and the id "k8s-1" it is
  // {"created_k8s_auths_ids":["k8s-1"]}. The lines below wrap it in last_k8s_auths_change,
  // last_change and parts_change.
  AnyMap change{{key, Any::Of(AnyList{Any::Of(id)})}};
  AnyMap reply{{"parts_change", Any::Of(AnyMap{{"last_change", Any::Of(AnyMap{{"last_k8s_auths_change",
                                                                               Any::Of(change)}})}})}};
  return Reply::Json(status, json::Marshal(Any::Of(reply)).value_or("{}"));
}

// The one entry of a create or update body.
const AnyMap* k8sEntry(const Any& body) {
  // Returns null at the first level that is missing or has the wrong type. The result points into
  // body, which must outlive it.
  const AnyMap* m = body.As<AnyMap>();
  if (m == nullptr || !m->contains("k8s_auths_configuration")) return nullptr;
  const AnyMap* conf = m->at("k8s_auths_configuration").As<AnyMap>();
  if (conf == nullptr || !conf->contains("k8s_auths")) return nullptr;
  const AnyList* list = conf->at("k8s_auths").As<AnyList>();
  // A list of none or of several entries is refused as well, because the handlers work on exactly
  // one.
  if (list == nullptr || list->size() != 1) return nullptr;
  return (*list)[0].As<AnyMap>();
}

}  // namespace

// Keeps its records apart from the parts, so Part and SetPart neither show nor change them.
void FakeGateway::routeAllowedAccess(const std::string& prefix) {
  // Kept by name; the reply is the kept record with its id.
  struct store {
    std::mutex mu;
    std::map<std::string, AnyMap> byName;
    // The last id given out; the first record gets 1, and deleting a record does not free its
    // number.
    int64_t next = 0;
  };
  auto st = std::make_shared<store>();
  constexpr const char* kPath = "/config/allowed_access";
  // Copies only the listed fields, and only those present. An "id" in the body is not copied: the
  // caller's id is written instead, so a client cannot choose its own.
  auto record = [](const AnyMap& body, int64_t id) {
    AnyMap out;
    for (const char* k : {"name", "description", "access_id", "sub_claims", "is_valid", "access_type", "error",
                          "editable", "permissions", "sub_claims_case_insensitive"}) {
      if (auto it = body.find(k); it != body.end()) out[k] = it->second;
    }
    out["id"] = Any::Of(id);
    return out;
  };
  auto reply = [](const AnyMap& m) { return Reply::Json(200, json::Marshal(Any::Of(m)).value_or("{}")); };
  server_->Route("POST", prefix + kPath, [st, record, reply](const RecordedRequest& r) {
    auto body = json::ParseAny(r.body);
    const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
    // An empty name counts as a missing one, since the name is the key of the store.
    if (m == nullptr || textOf(*m, "name").empty()) return refuse("not an allowed access");
    std::lock_guard lock(st->mu);
    // Checked before the counter moves, so a refused duplicate uses up no id.
    if (st->byName.contains(textOf(*m, "name"))) return Reply::Json(409, R"({"error":"allowed access exists"})");
    AnyMap kept = record(*m, ++st->next);
    st->byName[textOf(*m, "name")] = kept;
    return reply(kept);
  });
  server_->Route("PUT", prefix + kPath, [st, record, reply](const RecordedRequest& r) {
    auto body = json::ParseAny(r.body);
    const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
    if (m == nullptr) return refuse("not an allowed access");
    std::lock_guard lock(st->mu);
    auto it = st->byName.find(textOf(*m, "name"));
    if (it == st->byName.end()) return Reply::Json(404, R"({"error":"allowed access not found"})");
    // Read before the erase below, which destroys the record. The type is certain because records
    // enter this store only through record, which writes the id as int64_t.
    const int64_t id = *it->second.at("id").As<int64_t>();
    // The update is a full replacement: a field the body leaves out is gone afterwards, and only
    // the id carries over.
    AnyMap kept = record(*m, id);
    st->byName.erase(it);
    // With {"name":"a","new_name":"b"} the record moves from "a" to "b"; without new_name it goes
    // back under "a". The old entry is erased above, so a rename leaves nothing behind under the
    // former name.
    const std::string newName = textOf(*m, "new_name").empty() ? textOf(*m, "name") : textOf(*m, "new_name");
    // The copied name is still the old one, so it is overwritten to agree with the key.
    kept["name"] = Any::Of(newName);
    st->byName[newName] = kept;
    return reply(kept);
  });
  server_->Route("GET", prefix + kPath, [st, reply](const RecordedRequest& r) {
    auto q = r.query.find("name");
    std::lock_guard lock(st->mu);
    // A missing or empty query leads to the same 404 as an unknown name. If the name is repeated,
    // only the first value counts.
    auto it = q == r.query.end() || q->second.empty() ? st->byName.end() : st->byName.find(q->second[0]);
    if (it == st->byName.end()) return Reply::Json(404, R"({"error":"allowed access not found"})");
    return reply(it->second);
  });
  server_->Route("DELETE", prefix + "/config/allowed_accesses", [st](const RecordedRequest& r) {
    auto q = r.query.find("names");
    std::lock_guard lock(st->mu);
    size_t gone = 0;
    if (q != r.query.end()) {
      // erase answers 0 or 1 here, so gone counts the records really removed. Names that do not
      // exist are passed over, and the reply is 404 only when none of them did.
      for (const auto& n : q->second) gone += st->byName.erase(n);
    }
    if (gone == 0) return Reply::Json(404, R"({"error":"allowed access not found"})");
    return Reply::Json(200, "{}");
  });
}

// Its entries live in the part store, so a test can seed them with SetPart or read them with Part
// at /config/k8s-auths.
void FakeGateway::routeK8sAuths(const std::string& prefix, const std::function<std::string(const std::string&)>& kept,
                                const std::function<void(const std::string&, std::string)>& keep) {
  // Kept as the part {"k8s_auths": [...]} at /config/k8s-auths.
  constexpr const char* kPath = "/config/k8s-auths";
  // Returns a copy, empty when the part is missing or has another shape. Changes to it count only
  // once save has been called.
  auto load = [kept] {
    auto doc = json::ParseAny(kept(kPath));
    const AnyMap* m = doc ? doc->As<AnyMap>() : nullptr;
    const AnyList* l = m && m->contains("k8s_auths") ? m->at("k8s_auths").As<AnyList>() : nullptr;
    return l != nullptr ? *l : AnyList{};
  };
  auto save = [keep](const AnyList& list) {
    keep(kPath, json::Marshal(Any::Of(AnyMap{{"k8s_auths", Any::Of(list)}})).value_or("{}"));
  };
  // A second lock besides that of the parts: load and save each take the inner one briefly, while
  // this one makes load, change and save a single step, so two creates at once cannot lose an
  // entry. It is taken first and the parts' lock inside it.
  auto mu = std::make_shared<std::mutex>();
  // The ids run "k8s-1", "k8s-2" and so on, and are not reused after a deletion. Entries seeded
  // through SetPart do not move the counter.
  auto next = std::make_shared<int>(0);
  // A read by name finds it with or without one leading "/".
  server_->Route("GET", prefix + kPath, [load, mu](const RecordedRequest& r) {
    if (carriesSecret(r)) return refuse("a secret in the URL");
    auto q = r.query.find("name");
    const std::string name = q == r.query.end() || q->second.empty() ? "" : q->second[0];
    std::lock_guard lock(*mu);
    AnyList found;
    for (const auto& e : load()) {
      const AnyMap* m = e.As<AnyMap>();
      // Both sides are stripped, so "a" finds "/a" and "/a" finds "a". No match is still a 200,
      // with an empty list.
      if (m != nullptr && withoutSlash(textOf(*m, "name")) == withoutSlash(name)) found.push_back(e);
    }
    return Reply::Json(200, json::Marshal(Any::Of(AnyMap{{"k8s_auths", Any::Of(found)}})).value_or("{}"));
  });
  server_->Route("POST", prefix + kPath, [load, save, mu, next](const RecordedRequest& r) {
    auto body = json::ParseAny(r.body);
    const AnyMap* entry = body ? k8sEntry(*body) : nullptr;
    if (entry == nullptr) return refuse("not a Kubernetes auth configuration");
    std::lock_guard lock(*mu);
    AnyList list = load();
    AnyMap kept = *entry;
    const std::string id = "k8s-" + std::to_string(++*next);
    // Set after the copy, so it replaces an id the client sent. Names are not compared, and a
    // second create with the same name adds a second entry.
    kept["id"] = Any::Of(id);
    list.push_back(Any::Of(kept));
    save(list);
    return k8sChange(201, "created_k8s_auths_ids", id);
  });
  // A full update replaces the entry; a partial one changes what it carries.
  server_->Route("PUT", prefix + kPath, [load, save, mu](const RecordedRequest& r) {
    auto body = json::ParseAny(r.body);
    const AnyMap* entry = body ? k8sEntry(*body) : nullptr;
    if (entry == nullptr) return refuse("not a Kubernetes auth configuration");
    const AnyMap* m = body->As<AnyMap>();
    // The flag sits beside the configuration at the top of the body. If it is absent or not a
    // boolean, the update is a full one.
    const bool partial = m->contains("is_partial_update") && m->at("is_partial_update").As<bool>() != nullptr &&
                         *m->at("is_partial_update").As<bool>();
    const std::string id = textOf(*entry, "id");
    std::lock_guard lock(*mu);
    AnyList list = load();
    for (auto& e : list) {
      const AnyMap* old = e.As<AnyMap>();
      // The entry is chosen by its id, not by its name, so an update can change the name.
      if (old == nullptr || textOf(*old, "id") != id) continue;
      // With {"id":"k8s-1","name":"a","x":1} kept and {"id":"k8s-1","x":2} sent, a partial update
      // keeps the name "a", while a full one leaves only the id and x.
      AnyMap merged = partial ? *old : AnyMap{};
      for (const auto& [k, v] : *entry) merged[k] = v;
      // old points into e, so it must not be used after this assignment.
      e = Any::Of(merged);
      save(list);
      return k8sChange(202, "changed_k8s_auths_ids", id);
    }
    return Reply::Json(404, R"({"error":"k8s auth config not found"})");
  });
  server_->Route("DELETE", prefix + kPath, [load, save, mu](const RecordedRequest& r) {
    auto body = json::ParseAny(r.body);
    const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
    const AnyList* names =
        m != nullptr && m->contains("k8s_auths_names") ? m->at("k8s_auths_names").As<AnyList>() : nullptr;
    if (names == nullptr) return refuse("no k8s_auths_names");
    std::lock_guard lock(*mu);
    AnyList list = load(), left;
    std::string gone;
    for (const auto& e : list) {
      const AnyMap* old = e.As<AnyMap>();
      bool named = false;
      // Compares the names as they are, without the allowance for a leading slash that the GET
      // makes. An entry that is not an object cannot be named, so old is not null below when named
      // is true.
      for (const auto& n : *names) named = named || (n.As<std::string>() && old && *n.As<std::string>() == textOf(*old, "name"));
      if (named) {
        // All named entries are removed, but the reply carries one id, that of the last one found.
        // An empty gone afterwards means nothing matched, and the list is then not saved.
        gone = textOf(*old, "id");
      } else {
        left.push_back(e);
      }
    }
    if (gone.empty()) return Reply::Json(404, R"({"error":"k8s auth config not found"})");
    save(left);
    return k8sChange(202, "deleted_k8s_auths_ids", gone);
  });
}

namespace {

// The list key of each migration kind and the key of its payload in a
// single-migration record.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kMigrationLists{{
    {"hashi_migrations", "hashi_payload"},
    {"aws_secrets_migrations", "aws_payload"},
    {"gcp_secrets_migrations", "gcp_payload"},
    {"k8s_migrations", "k8s_payload"},
    {"azure_kv_migrations", "azure_payload"},
    {"one_password_migrations", "one_password_payload"},
    {"active_directory_migrations", "active_directory_payload"},
    {"server_inventory_migrations", "server_inventory_payload"},
    {"certificate_migrations", "certificate_payload"},
    {"conjur_migrations", "conjur_payload"},
    {"mock_migrations", "mock_payload"},
}};

// Null when the key is missing or holds something other than an object; the pointer is valid only
// as long as m is.
const AnyMap* mapAt(const AnyMap& m, std::string_view key) {
  auto it = m.find(std::string(key));
  return it == m.end() ? nullptr : it->second.As<AnyMap>();
}

// The migration name of a request path below /config/migrations/.
std::string migrationNameOf(const RecordedRequest& r, const std::string& prefix) {
  const std::string base = prefix + "/config/migrations/";
  // A path that ends at the base gives "" instead of reading past its end.
  std::string seg = r.path.size() > base.size() ? r.path.substr(base.size()) : "";
  // The recorded path is still encoded, so "a%2Fb" becomes "a/b" here. A segment that cannot be
  // decoded is used as it stands.
  auto decoded = urlx::PathUnescape(seg);
  return decoded ? *decoded : seg;
}

}  // namespace

// Keeps all migrations in the part at /config/migrations, one list per kind, with each entry
// holding a "general" record and a payload. A test can therefore seed or read them with SetPart
// and Part.
void FakeGateway::routeMigrations(const std::string& prefix,
                                  const std::function<std::string(const std::string&)>& kept,
                                  const std::function<void(const std::string&, std::string)>& keep) {
  constexpr const char* kPath = "/config/migrations";
  // A copy of the kept part, as with the Kubernetes entries: nothing changes in the store until
  // save.
  auto load = [kept] {
    auto doc = json::ParseAny(kept(kPath));
    const AnyMap* m = doc ? doc->As<AnyMap>() : nullptr;
    return m != nullptr ? *m : AnyMap{};
  };
  auto save = [keep](const AnyMap& part) { keep(kPath, json::Marshal(Any::Of(part)).value_or("{}")); };
  // Calls f(list key, payload key, entry) for each kept entry until it answers true.
  using Visit = std::function<bool(std::string_view, std::string_view, AnyMap&)>;
  // Goes through the kinds in the order of kMigrationLists and skips keys not in that table. The
  // entries are passed by reference into part, so f can change them in place; the result tells
  // whether f stopped the walk.
  auto each = [](AnyMap& part, const Visit& f) {
    for (const auto& [listKey, payloadKey] : kMigrationLists) {
      auto it = part.find(std::string(listKey));
      AnyList* list = it == part.end() ? nullptr : it->second.As<AnyList>();
      if (list == nullptr) continue;
      for (auto& e : *list) {
        AnyMap* entry = e.As<AnyMap>();
        if (entry != nullptr && f(listKey, payloadKey, *entry)) return true;
      }
    }
    return false;
  };
  // An entry without a general record reads as "", like one without the key.
  auto generalText = [](const AnyMap& entry, const char* key) {
    const AnyMap* g = mapAt(entry, "general");
    return g != nullptr ? textOf(*g, key) : std::string();
  };
  // Makes load, change and save one step across all the handlers below that share it.
  auto mu = std::make_shared<std::mutex>();
  auto next = std::make_shared<int>(0);
  server_->Route("POST", prefix + kPath, [load, save, mu, next](const RecordedRequest& r) {
    auto body = json::ParseAny(r.body);
    const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
    const AnyMap* conf = m != nullptr ? mapAt(*m, "migrations_configuration") : nullptr;
    if (conf == nullptr) return refuse("not a migrations configuration");
    std::lock_guard lock(*mu);
    AnyMap part = load();
    AnyList created;
    for (const auto& [listKey, list] : *conf) {
      const AnyList* entries = list.As<AnyList>();
      // A refusal in the middle of the body keeps none of it, because part is a copy that is saved
      // only after the loops. The ids counted so far are still used up.
      if (entries == nullptr) return refuse("not a list of migrations: " + listKey);
      // New entries go after those already kept for the same kind; the other kinds are not
      // touched.
      AnyList kept = part.contains(listKey) && part[listKey].As<AnyList>() ? *part[listKey].As<AnyList>() : AnyList{};
      for (const auto& e : *entries) {
        const AnyMap* entry = e.As<AnyMap>();
        const AnyMap* general = entry != nullptr ? mapAt(*entry, "general") : nullptr;
        if (general == nullptr) return refuse("a migration without a general record");
        AnyMap g = *general;
        const std::string id = "mig-" + std::to_string(++*next);
        // The id is put inside the general record, where the update, delete and status routes look
        // for it, and it replaces one the client sent.
        g["id"] = Any::Of(id);
        AnyMap stored = *entry;
        stored["general"] = Any::Of(g);
        kept.push_back(Any::Of(stored));
        created.push_back(Any::Of(id));
      }
      part[listKey] = Any::Of(kept);
    }
    save(part);
    AnyMap change{{"created_migrations", Any::Of(created)}};
    AnyMap reply{{"parts_change", Any::Of(AnyMap{{"last_change", Any::Of(AnyMap{{"last_migrations_change",
                                                                                 Any::Of(change)}})}})}};
    return Reply::Json(202, json::Marshal(Any::Of(reply)).value_or("{}"));
  });
  // The path names the migration; the body holds the new general record and, if it changes, the
  // payload under the key of its kind.
  server_->Route("PUT", prefix + kPath + "/*", [load, save, mu, each, generalText, prefix](const RecordedRequest& r) {
    auto body = json::ParseAny(r.body);
    const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
    const AnyMap* conf = m != nullptr ? mapAt(*m, "migrations_configuration") : nullptr;
    const AnyMap* general = conf != nullptr ? mapAt(*conf, "general") : nullptr;
    if (general == nullptr) return refuse("not a migration update");
    const std::string id = textOf(*general, "id"), name = migrationNameOf(r, prefix);
    std::lock_guard lock(*mu);
    AnyMap part = load();
    const bool found = each(part, [&](std::string_view, std::string_view payloadKey, AnyMap& entry) {
      // An id in the body decides alone, and the name in the path then plays no part: with "mig-2"
      // in the body a request for /config/migrations/a changes mig-2. Only without an id does the
      // path name choose, and the first match is taken.
      const bool match = id.empty() ? generalText(entry, "name") == name : generalText(entry, "id") == id;
      if (!match) return false;
      AnyMap g = *general;
      // Taken from the kept entry before that record is overwritten below, so an update found by
      // name does not lose its id.
      g["id"] = Any::Of(generalText(entry, "id"));
      // new_name is an instruction, not a field: it becomes the name and is then removed, so it
      // does not show up in later reads.
      if (!textOf(g, "new_name").empty()) g["name"] = g["new_name"];
      g.erase("new_name");
      entry["general"] = Any::Of(g);
      // The kind of the entry found decides which key is read: for a hashi migration it is
      // "hashi_payload". If that key is absent, the payload stays as it was, although the general
      // record is replaced whole.
      if (auto p = conf->find(std::string(payloadKey)); p != conf->end()) entry["payload"] = p->second;
      return true;
    });
    if (!found) return Reply::Json(404, R"({"error":"migration not found"})");
    save(part);
    return Reply::Json(202, "{}");
  });
  server_->Route("DELETE", prefix + kPath, [load, save, mu](const RecordedRequest& r) {
    auto body = json::ParseAny(r.body);
    const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
    const AnyList* ids = m != nullptr && m->contains("migration_ids") ? m->at("migration_ids").As<AnyList>() : nullptr;
    if (ids == nullptr) return refuse("no migration_ids");
    std::lock_guard lock(*mu);
    AnyMap part = load();
    for (auto& [listKey, list] : part) {
      const AnyList* entries = list.As<AnyList>();
      // Anything in the part that is not a list is left alone.
      if (entries == nullptr) continue;
      AnyList left;
      for (const auto& e : *entries) {
        const AnyMap* entry = e.As<AnyMap>();
        const AnyMap* g = entry != nullptr ? mapAt(*entry, "general") : nullptr;
        bool named = false;
        // An entry without a general record matches no id and is therefore kept.
        for (const auto& id : *ids) named = named || (g != nullptr && id.As<std::string>() && *id.As<std::string>() == textOf(*g, "id"));
        if (!named) left.push_back(e);
      }
      // Assigned only after the loop, since entries points into the value replaced here.
      list = Any::Of(left);
    }
    save(part);
    // Ids that are not found do not matter: the answer is the same 202.
    return Reply::Json(202, "{}");
  });
  server_->Route("GET", prefix + kPath, [load, mu](const RecordedRequest& r) {
    if (carriesSecret(r)) return refuse("a secret in the URL");
    std::lock_guard lock(*mu);
    return Reply::Json(200, json::Marshal(Any::Of(load())).value_or("{}"));
  });
  server_->Route("GET", prefix + kPath + "/*", [load, mu, each, generalText, prefix](const RecordedRequest& r) {
    const std::string name = migrationNameOf(r, prefix);
    std::lock_guard lock(*mu);
    AnyMap part = load();
    AnyMap one;
    // Works on a loaded copy that is not saved, so members that operator[] may add to an entry
    // without them do not reach the store.
    each(part, [&](std::string_view, std::string_view payloadKey, AnyMap& entry) {
      if (generalText(entry, "name") != name) return false;
      one["general"] = entry["general"];
      // Turns the kept "payload" back into the key of its kind, the reverse of what the PUT does.
      one[std::string(payloadKey)] = entry["payload"];
      return true;
    });
    if (one.empty()) return Reply::Json(404, R"({"error":"migration not found"})");
    return Reply::Json(200, json::Marshal(Any::Of(AnyMap{{"migrations_configuration", Any::Of(one)}})).value_or("{}"));
  });
  // Routed after the wildcard, so that it wins.
  server_->Route("POST", prefix + kPath + "/sync", [](const RecordedRequest& r) {
    auto body = json::ParseAny(r.body);
    if (!body || body->As<AnyMap>() == nullptr) return refuse("not a sync request");
    return Reply::Json(202, "{}");
  });
  server_->Route("GET", prefix + "/config/migration/status", [load, mu, each, generalText](const RecordedRequest& r) {
    auto first = [&r](const char* key) {
      auto q = r.query.find(key);
      return q == r.query.end() || q->second.empty() ? std::string() : q->second[0];
    };
    const std::string id = first("migration_id"), name = first("migration_name");
    std::lock_guard lock(*mu);
    AnyMap part = load();
    AnyMap status;
    each(part, [&](std::string_view, std::string_view, AnyMap& entry) {
      // Reads as a mismatch test: the id is compared if the query has one, otherwise the name, and
      // false sends each on to the next entry.
      if (id.empty() ? generalText(entry, "name") != name : generalText(entry, "id") != id) return false;
      status["migration_name"] = Any::Of(generalText(entry, "name"));
      status["migration_id"] = Any::Of(generalText(entry, "id"));
      // The same for every entry, because the fake does not run migrations.
      status["migration_state"] = Any::Of(std::string("Not running"));
      return true;
    });
    // The result of each is not needed, since status is filled only on a match.
    if (status.empty()) return Reply::Json(404, R"({"error":"migration not found"})");
    return Reply::Json(200, json::Marshal(Any::Of(status)).value_or("{}"));
  });
}

// Returns nullptr when the server does not start, for example on a fixed port that is taken. The
// steps depend on each other: a store must exist before the routes that use it, and general routes
// come before those that should win over them.
std::unique_ptr<FakeGateway> FakeGateway::Start(const Options& opts) {
  std::unique_ptr<FakeGateway> g(new FakeGateway());
  g->server_ = FakeServer::Start({.tls = opts.tls, .pki = opts.pki, .port = opts.port});
  if (!g->server_) return nullptr;
  // Must come before routeConfigParts, which copies this pointer into its handlers.
  g->parts_ = std::make_shared<PartStore>();
  g->routeConfigParts(opts.prefix);
  g->routeV2(opts.prefix);
  g->routeEngine(opts.prefix);
  g->routeUidRotation(opts.prefix);
  g->relay_ = std::make_shared<RelaySlot>();
  // The relay answers every command with an empty success until a test calls SetRelay.
  g->relay_->Set([](const AnyMap&) { return Success({}); });
  // Wraps a handler so that the query check runs before it. The same wrapper goes to the route
  // functions called further down.
  auto guard = [](Handler h) -> Handler {
    return [h](const RecordedRequest& r) {
      if (carriesSecret(r)) return refuse("a secret in the URL");
      return h(r);
    };
  };
  // Producers read, listed and deleted (routes added later win, so the
  // start and stop routes below take their own paths).
  g->server_->Route("GET", "/config/ds_producer",
                    guard([](const RecordedRequest&) {
                      return Reply::Json(200, R"({"producers":[],"producers_errors":{}})");
                    }));
  // Catches every path below the producers, so the start, stop and tmp_users routes have to be
  // added after it to be reached.
  g->server_->Route("GET", "/config/ds_producer/*", guard([](const RecordedRequest&) {
                      return Reply::Json(200, R"({"dynamic_secret_type":"mysql","active_sessions":[]})");
                    }));
  g->server_->Route("DELETE", "/config/ds_producer/*",
                    guard([](const RecordedRequest&) { return Reply::Json(202, "{}"); }));
  for (const char* action : {"start", "stop"}) {
    g->server_->Route("GET", std::string("/config/ds_producer/") + action + "/*",
                      guard([](const RecordedRequest&) { return Reply::Json(202, "{}"); }));
  }
  // What local discovery probes on the configuration port.
  g->server_->Route("GET", "/status", guard([](const RecordedRequest&) { return Reply::Json(200, "{}"); }));
  // The default protection key, by item id, on the proxy port.
  g->server_->Route("GET", "/api/item/key/default", guard([id = g->defaultKeyId_](const RecordedRequest& r) {
                      if (!r.Header("Authorization").starts_with("Bearer ")) return Reply::Json(401, "{}");
                      // The body is the bare number as text.
                      Reply reply = Reply::Json(200, std::to_string(id->load()));
                      reply.contentType = "text/plain";
                      return reply;
                    }));
  g->server_->Route("POST", "/config/sync-qjn",
                    guard([](const RecordedRequest&) { return Reply::Json(201, "{}"); }));
  g->server_->Route("DELETE", "/config/sync-qjn",
                    guard([](const RecordedRequest&) { return Reply::Json(200, "{}"); }));
  // Whether the gateway serves ACME and SCEP, and classic keys created here.
  for (const char* path : {"/config/acme", "/config/scep"}) {
    g->server_->Route("GET", path, guard([](const RecordedRequest&) { return Reply::Json(200, "{}"); }));
  }
  g->server_->Route("POST", "/config/classic_key",
                    guard([](const RecordedRequest&) { return Reply::Json(201, "{}"); }));
  // Event forwarders: a create answers 201 with the new id (1001, 1002, ...).
  auto nextForwarderId = std::make_shared<std::atomic<int64_t>>(1001);
  g->server_->Route("POST", "/config/noti_forwarder", guard([nextForwarderId](const RecordedRequest&) {
                      return Reply::Json(201, R"({"noti_forwarder_id":)" + std::to_string((*nextForwarderId)++) + "}");
                    }));
  // Certificate provisioning: the association's certificate is reported
  // provisioned to the association it names.
  g->server_->Route("POST", "/api/item/certificate/provision", guard([](const RecordedRequest& r) {
                      auto body = json::ParseAny(r.body);
                      const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
                      if (m == nullptr) return refuse("not a JSON body");
                      const std::string assoc = textOf(*m, "association_id");
                      if (assoc.empty()) return refuse("no association id");
                      // A fixed time, so that a test can compare the whole reply.
                      AnyMap reply{{"provisioned_at", Any::Of(std::string("2026-12-27T00:00:00Z"))},
                                   {"SuccessMessage", Any::Of("association " + assoc)},
                                   {"association_id", Any::Of(assoc)}};
                      return Reply::Json(200, json::Marshal(Any::Of(reply)).value_or("{}"));
                    }));
  // SSH key provisioning of a rotated secret: the keys are reported
  // provisioned to the target the body names, on one host.
  g->server_->Route("POST", "/api/item/rotated-secret/provision", guard([](const RecordedRequest& r) {
                      auto body = json::ParseAny(r.body);
                      const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
                      if (m == nullptr) return refuse("not a JSON body");
                      const std::string target = textOf(*m, "target_name");
                      // The item must be named although the reply does not repeat it; only the
                      // target is echoed.
                      if (textOf(*m, "item_name").empty() || target.empty()) return refuse("no item or target");
                      AnyMap reply{{"provisioned_at", Any::Of(std::string("2026-12-27T00:00:00Z"))},
                                   {"host_names", Any::Of(AnyList{Any::Of(std::string("host-1"))})},
                                   {"success_message", Any::Of("provisioned to " + target)}};
                      return Reply::Json(200, json::Marshal(Any::Of(reply)).value_or("{}"));
                    }));
  // Dynamic-secret producers: a create answers 201 with the new item id
  // (42, 43, ...), an update 200 with no validation complaint.
  auto nextProducerId = std::make_shared<std::atomic<int64_t>>(42);
  g->server_->Route("POST", "/config/ds_producer", guard([nextProducerId](const RecordedRequest&) {
                      return Reply::Json(201, R"({"dynamic_secret_id":)" + std::to_string((*nextProducerId)++) + "}");
                    }));
  g->server_->Route("PUT", "/config/ds_producer/*",
                    guard([](const RecordedRequest&) { return Reply::Json(200, R"({"config_validation_err":""})"); }));
  // Rotated secrets: a create answers 201, an update of the value 200.
  g->server_->Route("POST", "/config/rotated_secret",
                    guard([](const RecordedRequest&) { return Reply::Json(201, "{}"); }));
  g->server_->Route("PUT", "/config/rotated_secret/value",
                    guard([](const RecordedRequest&) { return Reply::Json(200, "{}"); }));
  // A deletion answers with the item's name and, for one version asked,
  // that version; the sync routes, the services refresh and a rotation
  // answer their success statuses.
  g->server_->Route("DELETE", "/config/rotated_secret", guard([](const RecordedRequest& r) {
                      auto body = json::ParseAny(r.body);
                      const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
                      if (m == nullptr) return refuse("not a JSON body");
                      AnyMap reply{{"item_name", Any::Of(textOf(*m, "name"))}};
                      auto v = m->find("version");
                      // A version is echoed only when it is held as a double above 0. With 0, with
                      // text or without the field the reply has the item name alone.
                      if (v != m->end() && v->second.As<double>() && *v->second.As<double>() > 0) {
                        reply["version_deleted"] = v->second;
                      }
                      return Reply::Json(200, json::Marshal(Any::Of(reply)).value_or("{}"));
                    }));
  // Only the status is copied into each handler; the method and path are used while the route is
  // added.
  for (const auto& [method, path, status] :
       {std::tuple<const char*, const char*, int>{"POST", "/config/rotated_secret/sync-qjn", 201},
        {"PUT", "/config/rotated_secret/sync-qjn-all", 202},
        {"DELETE", "/config/rotated_secret/sync-qjn", 200},
        {"POST", "/config/rotated_secret/sync", 200},
        {"POST", "/config/rotated_secret/rotate", 200}}) {
    g->server_->Route(method, path, guard([status](const RecordedRequest&) { return Reply::Json(status, "{}"); }));
  }
  // External-secrets items and the secrets of their outside store: a create
  // answers 201 with a new item id (70, 71, ...), a secret create 201, the
  // others 200; the list names one secret and no further page.
  auto nextEsmId = std::make_shared<std::atomic<int64_t>>(70);
  g->server_->Route("POST", "/api/item/external-secrets", guard([nextEsmId](const RecordedRequest&) {
                      return Reply::Json(201, R"({"item-id":)" + std::to_string((*nextEsmId)++) +
                                                  R"(,"display-id":"esm-id"})");
                    }));
  g->server_->Route("POST", "/api/item/external-secrets/secret", guard([](const RecordedRequest&) {
                      return Reply::Json(201, R"({"secret_id":"sid-1","version_id":"v1"})");
                    }));
  g->server_->Route("PUT", "/api/item/external-secrets/secret", guard([](const RecordedRequest&) {
                      return Reply::Json(200, R"({"secret_id":"sid-1","version_id":"v2"})");
                    }));
  g->server_->Route("GET", "/api/item/external-secrets/secret", guard([](const RecordedRequest&) {
                      return Reply::Json(200, R"({"value":"remote-value","name":"s1","id":"sid-1"})");
                    }));
  g->server_->Route("DELETE", "/api/item/external-secrets/secret",
                    guard([](const RecordedRequest&) { return Reply::Json(200, R"({"name":"s1"})"); }));
  g->server_->Route("GET", "/api/item/external-secrets/secret/list", guard([](const RecordedRequest&) {
                      return Reply::Json(200, R"({"secrets_list":[{"secret_id":"sid-1","name":"s1"}]})");
                    }));
  // The temporary credentials a producer issued: none listed; an extension
  // and a revocation answer 200.
  g->server_->Route("GET", "/config/ds_producer/tmp_users/*",
                    guard([](const RecordedRequest&) { return Reply::Json(200, "[]"); }));
  for (const char* method : {"PUT", "DELETE"}) {
    g->server_->Route(method, "/config/ds_producer/tmp_users/*",
                      guard([](const RecordedRequest&) { return Reply::Json(200, "{}"); }));
  }
  // These three receive guard, so their routes refuse secrets in the URL too. routeAgent and
  // routeConnect also create the stores their setters use, which is why a test can call those
  // setters once Start has returned.
  g->routeKmip(guard);
  g->routeAgent(guard);
  g->routeConnect(guard);
  auto relay = g->relay_;
  // Not wrapped in guard, because its own check is stricter: any query at all is refused, even
  // "?x=1", whose key is not on the secret list.
  Handler relayHandler = [relay](const RecordedRequest& r) {
    // A relayed command travels in its body only.
    if (!r.rawQuery.empty()) return refuse("a relayed command with a query string");
    auto body = json::ParseAny(r.body);
    const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
    // Only the presence of "cmd" is checked; what it holds is left to the relay handler.
    if (m == nullptr || !m->contains("cmd")) return refuse("the relay body is not a command");
    // The handler is fetched for each request, so a SetRelay between two commands applies to the
    // second.
    return relay->Get()(*m);
  };
  // Both paths lead to the same relay, so a client may use either.
  g->server_->Route("POST", "/", relayHandler);
  g->server_->Route("POST", "/api/v1", relayHandler);
  // The Kerberos auth methods the gateway keeps: created by POST (201 with
  // the new access id), replaced by PUT (204, renamed by "newName"), read by
  // GET in the shape of a gateway's reply.
  struct kerberosStore {
    std::mutex mu;
    std::map<std::string, AnyMap> byName;
    // Numbers the access ids. They are given in the create reply only and are not stored with the
    // method.
    int next = 0;
  };
  auto kerberos = std::make_shared<kerberosStore>();
  constexpr const char* kKerberosPath = "/api/auth-method/kerberos";
  g->server_->Route("POST", kKerberosPath, guard([kerberos](const RecordedRequest& r) {
                      auto body = json::ParseAny(r.body);
                      const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
                      if (m == nullptr || !m->contains("name")) return refuse("not an auth method");
                      // Taken before the store is used and held through the numbering, which is
                      // not atomic by itself.
                      std::lock_guard lock(kerberos->mu);
                      const auto* name = m->at("name").As<std::string>();
                      if (name == nullptr) return refuse("not an auth method");
                      // A create under an existing name replaces that method and still gets a new
                      // access id.
                      kerberos->byName[*name] = *m;
                      char id[16];
                      // Twelve digits with leading zeros: the first is p-000000000001. With the
                      // "p-" and the closing zero this takes 15 of the 16 bytes, and an int has at
                      // most ten digits.
                      std::snprintf(id, sizeof id, "p-%012d", ++kerberos->next);
                      return Reply::Json(201, std::string(R"({"AccessID":")") + id + R"(","APIKey":""})");
                    }));
  g->server_->Route("PUT", kKerberosPath, guard([kerberos](const RecordedRequest& r) {
                      auto body = json::ParseAny(r.body);
                      const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
                      const std::string* name =
                          m && m->contains("name") ? m->at("name").As<std::string>() : nullptr;
                      std::lock_guard lock(kerberos->mu);
                      // The null test comes first, as the lookup needs the name. A body without
                      // one gets the same 404 as an unknown method.
                      if (name == nullptr || !kerberos->byName.contains(*name)) {
                        return Reply::Json(404, R"({"error":"auth method not found"})");
                      }
                      // m is not null from here on, since name was found through it.
                      std::string newName = *name;
                      if (auto it = m->find("newName"); it != m->end() && it->second.As<std::string>() &&
                                                        !it->second.As<std::string>()->empty()) {
                        newName = *it->second.As<std::string>();
                      }
                      // Erased before the insert, so that a rename drops the old key and an update
                      // without one still ends with the new body. name points into the request,
                      // not the store, so it stays valid.
                      kerberos->byName.erase(*name);
                      kerberos->byName[newName] = *m;
                      return Reply::Json(204, "");
                    }));
  g->server_->Route(
      "GET", kKerberosPath, guard([kerberos](const RecordedRequest& r) {
        auto q = r.query.find("auth_method_name");
        std::lock_guard lock(kerberos->mu);
        if (q == r.query.end() || q->second.empty() || !kerberos->byName.contains(q->second[0])) {
          return Reply::Json(404, R"({"error":"auth method not found"})");
        }
        // A reference into the map, usable here because the lock is held until the reply is built.
        const AnyMap& kept = kerberos->byName[q->second[0]];
        AnyMap info;
        // The "rules" of the create or update come back as "access_info"; without an object there,
        // it is {}.
        if (auto it = kept.find("rules"); it != kept.end() && it->second.As<AnyMap>()) {
          info = *it->second.As<AnyMap>();
        }
        // The name comes from the query, which is the key found. After a rename the stored body
        // still has the old "name".
        AnyMap out{{"auth_method_name", Any::Of(q->second[0])}, {"access_info", Any::Of(info)}};
        // Copied only when the client sent them, so a reader can tell an absent field from an
        // empty one.
        for (const char* k : {"description", "delete_protection"}) {
          if (auto it = kept.find(k); it != kept.end()) out[k] = it->second;
        }
        return Reply::Json(200, json::Marshal(Any::Of(out)).value_or("{}"));
      }));
  return g;
}

// Replaces the handler whole. A test that wants its own relay and counted logins calls this first
// and AnswerRelayLogins after it.
void FakeGateway::SetRelay(RelayHandler h) { relay_->Set(std::move(h)); }

// Takes effect at the next request, without adding a route.
void FakeGateway::SetDefaultKeyId(int64_t id) { defaultKeyId_->store(id); }

// Serves the host on two paths. It replaces the whole part at /config/tvx whatever the status is,
// so a test that seeds other remote-access settings must do so afterwards. A second call adds a
// newer route, which wins over the first.
void FakeGateway::SetTvxHosts(int status, const std::string& sshHost) {
  auto bearer = [](const RecordedRequest& r) { return r.Header("authorization").starts_with("Bearer "); };
  server_->Route("GET", "/config/tvx/hosts", [=](const RecordedRequest& r) {
    // The token is asked for before the chosen status applies, so a request without one gets 401
    // even when the status is 500.
    if (!bearer(r)) return Reply::Json(401, R"({"error":"unauthorized"})");
    if (status != 200) return Reply::Json(status, R"({"error":"not served"})");
    return Reply::Json(200, "{\"ssh_host\":" + json::QuoteString(sshHost) + "}");
  });
  // The older path reads the kept remote-access settings.
  SetPart("/config/tvx", "{\"global\":{\"allowed_ssh_url\":" + json::QuoteString(sshHost) + "}}");
}

// An empty method or path matches everything. The path is compared whole and without the query, so
// any prefix must be included, and the order of arrival is kept.
std::vector<RecordedRequest> FakeGateway::Requests(const std::string& method, const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_->Requests()) {
    // Moving is fine because the server hands over a copy of its list.
    if ((method.empty() || r.method == method) && (path.empty() || r.path == path)) out.push_back(std::move(r));
  }
  return out;
}

// The quoted items are joined with commas: {"a","b"} gives ["a","b"], and no items give [].
Reply FakeGateway::Success(const std::vector<std::string>& response) {
  std::string list = "[";
  for (size_t i = 0; i < response.size(); ++i) list += (i ? "," : "") + json::QuoteString(response[i]);
  list += "]";
  return Reply::Json(200, R"({"status":"success","command":"","response":)" + list + R"(,"token":""})");
}

// Still an HTTP 200: the failure is told by the "status" text alone. The response is a single
// string here, where Success has a list.
Reply FakeGateway::Failure(const std::string& status, const std::string& response) {
  return Reply::Json(200, R"({"status":)" + json::QuoteString(status) + R"(,"command":"","response":)" +
                              json::QuoteString(response) + R"(,"token":""})");
}

}  // namespace morvelin::fake
