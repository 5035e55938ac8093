// The fake gateway's KMIP configuration API: one environment, its clients
// with their rules and its certificate authorities, kept in memory. Every
// request must carry the caller's bearer header (base64 of a JSON record);
// the reads of the environment, the client list, the CA list and the bundle
// answer 200, every other request 202. The certificates and keys are real
// PEM made at first use by the test CA.
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/urlx.h"
#include "fake/gateway/fake_gateway.h"

namespace morvelin::fake {
namespace {

// One instance is shared by the handlers of all the KMIP routes, and its fields are read and
// written with mu held. The environment is absent until a create request and again after a delete,
// while clients and CAs are plain JSON-like records that the replies copy out.
struct KmipState {
  std::mutex mu;
  std::optional<AnyMap> env;
  std::vector<AnyMap> clients;  // in creation order
  std::vector<AnyMap> cas;
  int nextClient = 1;
  // Starts at 2 because routeKmip seeds the list with ca-v1, so the first rotation makes ca-v2.
  int nextCA = 2;
  std::optional<TestPki> pki;
};

std::string b64(const std::string& s) { return urlx::Base64StdEncode(s); }

// If the map cannot be marshalled the body becomes an empty object, but the status stays as given.
Reply jsonReply(int status, const AnyMap& m) { return Reply::Json(status, json::Marshal(Any::Of(m)).value_or("{}")); }

Reply kmipError(int status, const std::string& message) {
  return jsonReply(status, AnyMap{{"error", Any::Of(std::string("kmip"))}, {"message", Any::Of(message)}});
}

// A body that is not JSON, or is JSON but not an object, gives an empty map, so handlers see it as
// a request with no fields rather than an error. The map is copied because the parsed value dies
// with this call.
AnyMap bodyOf(const RecordedRequest& r) {
  auto any = json::ParseAny(r.body);
  const AnyMap* m = any ? any->As<AnyMap>() : nullptr;
  return m ? *m : AnyMap{};
}

// A missing key and a value that is not a string both give "", so callers cannot tell them from an
// empty string: {"id": 7} reads as no id.
std::string text(const AnyMap& m, const char* key) {
  auto it = m.find(key);
  const std::string* s = it == m.end() ? nullptr : it->second.As<std::string>();
  return s ? *s : "";
}

// Checks the form of the header only: the case-sensitive prefix "Bearer " (7 characters, hence
// substr(7)), then standard base64, then a JSON object. The fields of the object are not looked
// at, so a test may send whichever record it likes, while a JSON array or a bare string is
// refused.
bool authorized(const RecordedRequest& r) {
  const std::string h = r.Header("Authorization");
  if (!h.starts_with("Bearer ")) return false;
  auto raw = urlx::Base64StdDecode(h.substr(7));
  if (!raw) return false;
  auto any = json::ParseAny(*raw);
  return any && any->As<AnyMap>() != nullptr;
}

// A repeated parameter counts with its first value; an absent one reads as "".
std::string queryValue(const RecordedRequest& r, const char* key) {
  auto it = r.query.find(key);
  return it == r.query.end() || it->second.empty() ? "" : it->second[0];
}

}  // namespace

// The state lives in a shared_ptr that each registered handler copies, so it outlasts this call
// and goes away with the last handler. Calling this again would start from a fresh state with no
// environment and one CA.
void FakeGateway::routeKmip(const std::function<Handler(Handler)>& guard) {
  auto st = std::make_shared<KmipState>();
  st->cas.push_back(AnyMap{{"id", Any::Of(std::string("ca-v1"))},
                           {"state", Any::Of(std::string("active"))},
                           {"created_at", Any::Of(std::string("2025-01-02T03:04:05Z"))},
                           {"not_before", Any::Of(std::string("2025-01-02T03:04:05Z"))},
                           {"not_after", Any::Of(std::string("2035-01-02T03:04:05Z"))},
                           {"issued_client_count", Any::Of(int64_t{0})}});
  // Each route: the bearer check, then the handler under the state's lock.
  auto route = [this, guard, st](const char* method, const char* path,
                                 std::function<Reply(KmipState&, const RecordedRequest&)> h) {
    // The credentials are checked before the lock and before the test CA is made, so a 401 leaves
    // the state untouched. The handler then runs with the mutex held; since std::mutex is not
    // recursive, a handler must not lock it again.
    server_->Route(method, path, guard([st, h](const RecordedRequest& r) {
                     if (!authorized(r)) return kmipError(401, "missing or invalid bearer credentials");
                     std::lock_guard lock(st->mu);
                     // Made once and kept, so handlers may use s.pki without a check, and every
                     // create or renew hands out the same PEM texts. If creation fails the field
                     // stays empty and the next request tries again.
                     if (!st->pki) {
                       auto pki = TestPki::Create();
                       if (!pki) return kmipError(500, "no test CA: " + pki.error().Message());
                       st->pki = std::move(*pki);
                     }
                     return h(*st, r);
                   }));
  };
  // An id, when given, decides alone; the name counts only when the id is empty, and with both
  // empty nothing is found. The pointer leads into the clients vector, so it is good only until a
  // client is added or erased and only while the lock is held.
  auto findClient = [](KmipState& s, const std::string& id, const std::string& name) -> AnyMap* {
    for (auto& c : s.clients)
      if ((!id.empty() && text(c, "id") == id) || (id.empty() && !name.empty() && text(c, "name") == name)) return &c;
    return nullptr;
  };

  // ---- the environment ----
  route("POST", "/config/kmip/environment/create", [](KmipState& s, const RecordedRequest& r) {
    auto b = bodyOf(r);
    if (s.env) return kmipError(409, "kmip environment exists already");
    // ca_cert is stored already base64-encoded, so the create reply and later reads return the
    // same text. A ttl_seconds from the body is kept as parsed, whatever its type, and 0 stands in
    // when it is absent.
    AnyMap env{{"active", Any::Of(true)},
               {"hostname", Any::Of(text(b, "hostname"))},
               {"ca_cert", Any::Of(b64(s.pki->caCertPem))},
               {"root", Any::Of(text(b, "root"))},
               {"certificate_issue_date", Any::Of(std::string("2025-03-04T05:06:07Z"))},
               {"certificate_ttl_in_seconds", b.contains("ttl_seconds") ? b["ttl_seconds"] : Any::Of(int64_t{0})}};
    if (b.contains("expiration_events")) env["expiration_events"] = b["expiration_events"];
    s.env = env;
    return jsonReply(202, AnyMap{{"ca_cert", env["ca_cert"]}, {"root", env["root"]}});
  });
  route("GET", "/config/kmip/environment", [](KmipState& s, const RecordedRequest&) {
    if (!s.env) return kmipError(404, "kmip environment not found");
    return jsonReply(200, *s.env);
  });
  route("PUT", "/config/kmip/environment", [](KmipState& s, const RecordedRequest& r) {
    if (!s.env) return kmipError(404, "kmip environment not found");
    auto b = bodyOf(r);
    // Erasing first makes this a replacement, not a merge: a PUT without expiration_events clears
    // the earlier ones. The other environment fields are not touched.
    s.env->erase("expiration_events");
    if (b.contains("expiration_events")) (*s.env)["expiration_events"] = b["expiration_events"];
    return Reply::Json(202, "{}");
  });
  route("POST", "/config/kmip/environment/move", [](KmipState& s, const RecordedRequest& r) {
    if (!s.env) return kmipError(404, "kmip environment not found");
    // The old root must be read before the assignment below, because the reply reports both.
    const std::string old = text(*s.env, "root"), now = text(bodyOf(r), "new_root");
    (*s.env)["root"] = Any::Of(now);
    return jsonReply(202, AnyMap{{"new_root", Any::Of(now)}, {"old_root", Any::Of(old)}});
  });
  route("POST", "/config/kmip/environment/state", [](KmipState& s, const RecordedRequest& r) {
    if (!s.env) return kmipError(404, "kmip environment not found");
    auto b = bodyOf(r);
    // Only a JSON true activates the environment; a missing or non-boolean set_active turns it
    // off.
    const bool* on = b.contains("set_active") ? b["set_active"].As<bool>() : nullptr;
    (*s.env)["active"] = Any::Of(on != nullptr && *on);
    return jsonReply(202, AnyMap{{"is_active", (*s.env)["active"]}});
  });
  route("POST", "/config/kmip/environment/renew", [](KmipState& s, const RecordedRequest&) {
    if (!s.env) return kmipError(404, "kmip environment not found");
    // Nothing stored changes: the certificate returned is the one the environment was created
    // with.
    return jsonReply(202, AnyMap{{"ca_certificate", Any::Of(b64(s.pki->caCertPem))}});
  });
  route("DELETE", "/config/kmip/environment/delete", [](KmipState& s, const RecordedRequest&) {
    if (!s.env) return kmipError(404, "kmip environment not found");
    // Clients have to be deleted first. With one client left the answer is 409 and the environment
    // stays; after that client is gone the delete succeeds and a new create is possible.
    if (!s.clients.empty()) return kmipError(409, "the kmip environment has clients");
    s.env.reset();
    return Reply::Json(202, "{}");
  });

  // ---- the clients ----
  route("POST", "/config/kmip/client/create", [](KmipState& s, const RecordedRequest& r) {
    auto b = bodyOf(r);
    char id[40];
    // The counter is never turned back, so an id is not reused after a delete. The first id is
    // "kc-", 31 zeros and a 1: 35 characters plus the terminator, which fits the 40 bytes.
    std::snprintf(id, sizeof id, "kc-%032d", s.nextClient++);
    AnyMap c{{"id", Any::Of(std::string(id))},
             {"name", Any::Of(text(b, "name"))},
             {"rules", Any::Of(AnyList{})},
             {"certificate_issue_date", Any::Of(std::string("2025-03-04T05:06:07Z"))},
             {"issuing_ca_id", Any::Of(std::string("ca-v1"))}};
    // Optional fields are copied only when sent, so a later read shows them as absent rather than
    // as null or a default.
    if (b.contains("ttl_seconds")) c["certificate_ttl_in_seconds"] = b["ttl_seconds"];
    if (b.contains("activate_keys_on_creation")) c["activate_keys_on_creation"] = b["activate_keys_on_creation"];
    if (b.contains("expiration_events")) c["expiration_events"] = b["expiration_events"];
    // The stored record holds no key or certificate; those appear only in this reply and in the
    // one for renew. Names are not compared with existing clients, so duplicates can be created.
    s.clients.push_back(c);
    return jsonReply(202, AnyMap{{"client_id", Any::Of(std::string(id))},
                                 {"client_key", Any::Of(b64(s.pki->clientKeyPem))},
                                 {"client_cert", Any::Of(b64(s.pki->clientCertPem))}});
  });
  route("GET", "/config/kmip/client/details", [findClient](KmipState& s, const RecordedRequest& r) {
    AnyMap* c = findClient(s, queryValue(r, "client_id"), queryValue(r, "client_name"));
    if (c == nullptr) return kmipError(404, "kmip client not found");
    return jsonReply(202, AnyMap{{"client", Any::Of(*c)}});
  });
  route("PUT", "/config/kmip/client/details", [findClient](KmipState& s, const RecordedRequest& r) {
    auto b = bodyOf(r);
    const AnyMap* sent = b.contains("client") ? b["client"].As<AnyMap>() : nullptr;
    if (sent == nullptr) return kmipError(400, "no client in the body");
    // The lookup goes by id alone, which lets the sent record carry a new name. The record then
    // replaces the stored one whole, so a caller changing the rules must send back the other
    // fields too or they are lost.
    AnyMap* c = findClient(s, text(*sent, "id"), "");
    if (c == nullptr) return kmipError(404, "kmip client not found");
    *c = *sent;
    return jsonReply(202, AnyMap{{"client", Any::Of(*c)}});
  });
  route("GET", "/config/kmip/client", [](KmipState& s, const RecordedRequest&) {
    AnyList list;
    for (const auto& c : s.clients) list.push_back(Any::Of(c));
    return jsonReply(200, AnyMap{{"clients", Any::Of(list)}});
  });
  route("POST", "/config/kmip/client/delete", [](KmipState& s, const RecordedRequest& r) {
    auto b = bodyOf(r);
    const std::string id = text(b, "id"), name = text(b, "name");
    // Walks with an iterator because erase needs one, and returns at once because erase
    // invalidates it. Of two clients with the same name, a delete by name removes the older.
    for (auto it = s.clients.begin(); it != s.clients.end(); ++it) {
      if ((!id.empty() && text(*it, "id") == id) || (id.empty() && text(*it, "name") == name)) {
        s.clients.erase(it);
        return Reply::Json(202, "{}");
      }
    }
    return kmipError(404, "kmip client not found");
  });
  route("POST", "/config/kmip/client/renew", [findClient](KmipState& s, const RecordedRequest& r) {
    auto b = bodyOf(r);
    // The client is only checked for existence; its record is not changed.
    if (findClient(s, text(b, "id"), text(b, "name")) == nullptr) return kmipError(404, "kmip client not found");
    return jsonReply(202, AnyMap{{"client_key", Any::Of(b64(s.pki->clientKeyPem))},
                                 {"client_cert", Any::Of(b64(s.pki->clientCertPem))}});
  });

  // ---- the certificate authorities ----
  route("GET", "/config/kmip/ca", [](KmipState& s, const RecordedRequest&) {
    AnyList list;
    for (const auto& c : s.cas) list.push_back(Any::Of(c));
    return jsonReply(200, AnyMap{{"cas", Any::Of(list)}});
  });
  route("GET", "/config/kmip/ca/bundle", [](KmipState& s, const RecordedRequest&) {
    std::string bundle;
    // Each CA contributes one copy of the single test certificate, so the number of PEM blocks
    // matches the CA list: two after one rotation.
    for (size_t i = 0; i < s.cas.size(); ++i) bundle += s.pki->caCertPem;
    return jsonReply(200, AnyMap{{"ca_bundle", Any::Of(b64(bundle))}});
  });
  route("POST", "/config/kmip/ca/rotate", [](KmipState& s, const RecordedRequest&) {
    const std::string id = "ca-v" + std::to_string(s.nextCA++);
    // Demoting all the present CAs before adding the new one keeps exactly one active. After the
    // first rotation ca-v1 is trusted and ca-v2 active, and the bundle below, built after the
    // push, already counts both.
    for (auto& c : s.cas) c["state"] = Any::Of(std::string("trusted"));
    s.cas.push_back(AnyMap{{"id", Any::Of(id)}, {"state", Any::Of(std::string("active"))}});
    std::string bundle;
    for (size_t i = 0; i < s.cas.size(); ++i) bundle += s.pki->caCertPem;
    return jsonReply(202, AnyMap{{"ca_id", Any::Of(id)},
                                 {"ca_cert", Any::Of(b64(s.pki->caCertPem))},
                                 {"ca_bundle", Any::Of(b64(bundle))}});
  });
  route("POST", "/config/kmip/ca/sunset", [](KmipState& s, const RecordedRequest& r) {
    const std::string id = text(bodyOf(r), "ca_id");
    for (auto it = s.cas.begin(); it != s.cas.end(); ++it) {
      if (text(*it, "id") != id) continue;
      // After one rotation ca-v1 can be removed, while ca-v2 answers 409 until another rotation
      // demotes it. An unknown or empty ca_id falls through to the 404.
      if (text(*it, "state") == "active") return kmipError(409, "the active CA cannot be sunset");
      s.cas.erase(it);
      return jsonReply(202, AnyMap{{"ca_id", Any::Of(id)}});
    }
    return kmipError(404, "kmip ca not found");
  });
}

}  // namespace morvelin::fake
