/*
 * Puts an HTTP digest handshake in front of one GET route. A request without digest parameters
 * gets a 401 challenge; the repeated request is checked by computing the expected response from
 * the shared key pair and comparing it with the one sent. Start registers the handler, which
 * parses the header, verifies it, counts the success and only then looks at the project id. The
 * handler and GoodDigests share the counter and reach it under one file-wide mutex.
 */
#include "fake/mongodb_atlas_admin.h"

#include <openssl/evp.h>

#include <map>
#include <mutex>

#include "core/urlx.h"

namespace morvelin::fake {

namespace {

constexpr const char* kRealm = "MMS Public API";
// The nonce is constant, so the handler can check an answer without remembering which challenge it
// sent.
constexpr const char* kNonce = "fake-nonce-0001";

// MD5 gives 16 bytes, so the result is 32 lowercase hex digits, high half of each byte first: the
// byte 0xaf becomes "af".
std::string md5Hex(const std::string& s) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += hex[d[i] >> 4];
    out += hex[d[i] & 15];
  }
  return out;
}

// The parameters of a "Digest k=v, k="v"" header.
std::map<std::string, std::string> digestParams(std::string_view h) {
  std::map<std::string, std::string> out;
  if (!h.starts_with("Digest ")) return out;
  h.remove_prefix(7);
  while (!h.empty()) {
    while (!h.empty() && (h.front() == ' ' || h.front() == ',')) h.remove_prefix(1);
    const auto eq = h.find('=');
    // Text with no further "=", or below a quote that never closes, ends the parse; the pairs read
    // before it are kept.
    if (eq == std::string_view::npos) break;
    std::string key(h.substr(0, eq));
    h.remove_prefix(eq + 1);
    std::string value;
    if (!h.empty() && h.front() == '"') {
      const auto end = h.find('"', 1);
      if (end == std::string_view::npos) break;
      value = std::string(h.substr(1, end - 1));
      h.remove_prefix(end + 1);
    } else {
      const auto end = h.find(',');
      value = std::string(h.substr(0, end));
      h.remove_prefix(end == std::string_view::npos ? h.size() : end);
    }
    out[key] = value;
  }
  return out;
}

std::mutex mu;

// The digest's uri names the request's target, as sent or (as some clients
// write it) with its escapes decoded.
bool sameTarget(const std::string& uri, const std::string& target) {
  if (uri == target) return true;
  auto decoded = urlx::PathUnescape(target);
  return decoded && *decoded == uri;
}

}  // namespace

std::string MongoAtlasAdmin::Start() {
  if (auto why = StartServer("the Atlas administration API"); !why.empty()) return why;
  // The handler captures its own share of the counter rather than this, so the count stays valid
  // for as long as either of them exists.
  auto good = good_;
  Server().Route("GET", "/api/atlas/v2/groups/*", [good](const RecordedRequest& r) {
    auto p = digestParams(r.Header("Authorization"));
    if (p.empty()) {
      Reply challenge = Reply::Json(401, R"({"error":401,"errorCode":"UNAUTHORIZED","detail":"You are not authorized for this resource."})");
      challenge.headers = {{"WWW-Authenticate", std::string("Digest realm=\"") + kRealm + "\", domain=\"\", nonce=\"" +
                                                    kNonce + "\", algorithm=MD5, qop=\"auth\", stale=false"}};
      return challenge;
    }
    const std::string ha1 = md5Hex(std::string(kPublicKey) + ":" + kRealm + ":" + kPrivateKey);
    const std::string ha2 = md5Hex(r.method + ":" + r.target);
    // Indexing the map gives an empty string for a missing parameter, so an incomplete header goes
    // through the same comparisons instead of throwing.
    const std::string want = md5Hex(ha1 + ":" + kNonce + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
    if (p["username"] != kPublicKey || p["realm"] != kRealm || p["nonce"] != kNonce || p["qop"] != "auth" ||
        !sameTarget(p["uri"], r.target) || p["response"] != want) {
      return Reply::Json(401, R"({"error":401,"errorCode":"UNAUTHORIZED","detail":"Invalid digest credentials."})");
    }
    {
      std::lock_guard lk(mu);
      // Counted before the project check, so a good digest for another project raises the count
      // too, although its reply is a 404.
      ++*good;
    }
    if (r.path != std::string("/api/atlas/v2/groups/") + kProjectID) {
      return Reply::Json(404, R"({"error":404,"errorCode":"GROUP_NOT_FOUND","detail":"No group with ID found."})");
    }
    return Reply::Json(200, std::string(R"({"id":")") + kProjectID + R"(","name":"project-1","clusterCount":1})");
  });
  return "";
}

int MongoAtlasAdmin::GoodDigests() const {
  std::lock_guard lk(mu);
  return *good_;
}

}  // namespace morvelin::fake
