/*
 * Talks to a Vault server over its HTTP API, with GET requests only, and reads what comes back.
 * The client's calls all end in one request routine, which adds the token and namespace headers,
 * retries, and reduces a reply to its "data" object, to no value, or to an error that carries the
 * HTTP status. The namespace listing is built on top: it moves the client from namespace to
 * namespace and uses that status to tell a leaf from a failure. Token and namespace are shared
 * state under one mutex, so a change affects requests built after it.
 */
#include "remote/vault/vault.h"

#include <fstream>
#include <set>
#include <sstream>

#include "core/gofmt.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/http_ex/http_client.h"
#include "infra/utils/utils.h"

namespace morvelin::vault {
namespace {

// The "errors" of a Vault error reply, joined; empty when the body has none.
std::string ReplyErrors(std::string_view body) {
  // Any body of another shape (not JSON, not an object, no "errors" list) also gives "". The 404
  // handling in get depends on this, since empty text is what marks a listing as empty.
  auto parsed = json::ParseAny(body);
  if (!parsed) return "";
  const auto* obj = parsed->As<AnyMap>();
  if (obj == nullptr) return "";
  auto it = obj->find("errors");
  if (it == obj->end()) return "";
  const auto* list = it->second.As<AnyList>();
  if (list == nullptr) return "";
  std::string out;
  for (const auto& e : *list) {
    if (!out.empty()) out += "; ";
    out += gofmt::FormatV(e);
  }
  return out;
}

// No value covers a body that is not JSON as well as one whose "data" is missing, null or not an
// object. On a 2xx reply get passes that on as success, so callers must check for a value before
// using the map.
std::optional<AnyMap> ReplyData(std::string_view body) {
  auto parsed = json::ParseAny(body);
  if (!parsed) return std::nullopt;
  const auto* obj = parsed->As<AnyMap>();
  if (obj == nullptr) return std::nullopt;
  auto it = obj->find("data");
  if (it == obj->end()) return std::nullopt;
  const auto* data = it->second.As<AnyMap>();
  if (data == nullptr) return std::nullopt;
  return *data;
}

// Names joined with "/", without doubled, leading or trailing "/".
std::string JoinNamespace(std::string_view parent, std::string_view child) {
  // Splitting on "/" and dropping empty parts does the clean-up: "" and "a/" join to "/a/" and
  // give "a", while "a" and "b/" give "a/b". The results serve as keys in the walk's set, so one
  // namespace must have one spelling.
  std::string joined = std::string(parent) + "/" + std::string(child);
  std::string out;
  std::istringstream in(joined);
  std::string part;
  while (std::getline(in, part, '/')) {
    if (part.empty()) continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Depth-first walk that collects every namespace found below `ns` into `seen`. It sets the
// namespace on the shared client and does not put the old one back, so the client ends on the last
// namespace visited. That does not disturb the loop below, which runs over names already fetched.
Result<void> Walk(Client& client, const std::string& ns, int depth, std::set<std::string>& seen) {
  client.SetNamespace(ns);
  auto listed = client.List("/sys/namespaces");
  if (!listed) {
    // Judged by the reply's status alone: a transport failure (whatever
    // host or port its text names) and any other status fail the walk.
    if (const auto* reply = listed.error().As<ReplyStatus>()) {
      // A server without namespaces answers the listing as an unknown
      // route: not found (with its errors; one without is an empty listing),
      // or a method the path does not take.
      if (reply->status == 404 || reply->status == 405) return {};
      // Below the starting namespaces a token may see a child it cannot list.
      if (depth > 0 && reply->status == 403) return {};
    }
    return Fail(Wrapf(listed.error(), "can't list namespaces under '{}': {}", ns));
  }
  // No value is how get reports an empty listing: a namespace without children.
  if (!listed->has_value()) return {};
  auto keys = (*listed)->find("keys");
  if (keys == (*listed)->end()) return {};
  const auto* names = keys->second.As<AnyList>();
  if (names == nullptr) return {};
  for (const auto& name : *names) {
    const std::string child = JoinNamespace(ns, gofmt::FormatV(name));
    if (seen.contains(child)) continue;
    // Recorded before the descent, so a child stays in the result even when listing below it is
    // refused with 403.
    seen.insert(child);
    auto walked = Walk(client, child, depth + 1, seen);
    if (!walked) return Fail(Wrapf(walked.error(), "failed to list namespaces under '{}': {}", child));
  }
  return {};
}

}  // namespace

Client::Client(std::string address, Duration timeout, int maxRetries, std::shared_ptr<http_ex::HttpClient> http)
    : address_(std::move(address)), timeout_(timeout), maxRetries_(maxRetries), http_(std::move(http)) {}

Result<std::shared_ptr<Client>> Client::New(std::string address, Duration timeout, int maxRetries) {
  while (!address.empty() && address.back() == '/') address.pop_back();
  // Only the presence of a scheme separator is checked. Trailing slashes are already gone, because
  // get appends "/v1/" directly.
  if (address.find("://") == std::string::npos) return Fail("invalid vault address {}", Q(address));
  http_ex::ClientOptions opts;
  opts.timeout = timeout;
  if (const char* ca = std::getenv("VAULT_CACERT"); ca != nullptr && *ca != '\0') {
    auto pem = fsutil::ReadOwnFile(ca);
    if (!pem) return Fail("failed to read VAULT_CACERT file {}", Q(std::string(ca)));
    opts.tls.rootsPem = std::move(*pem);
    // The given CA file replaces the system's roots instead of adding to them.
    opts.tls.systemRoots = false;
  }
  auto http = std::make_shared<http_ex::HttpClient>(std::move(opts));
  return std::make_shared<Client>(std::move(address), timeout, maxRetries, std::move(http));
}

void Client::SetToken(std::string token) {
  std::lock_guard lock(mu_);
  token_ = std::move(token);
}

void Client::SetNamespace(std::string ns) {
  std::lock_guard lock(mu_);
  namespace_ = std::move(ns);
}

std::string Client::Namespace() const {
  std::lock_guard lock(mu_);
  return namespace_;
}

Result<std::optional<AnyMap>> Client::LookupSelf() { return get("GET", "/auth/token/lookup-self", false); }

Result<std::optional<AnyMap>> Client::List(std::string_view path) { return get("GET", path, true); }

Result<std::optional<AnyMap>> Client::Read(std::string_view path, std::string_view query) {
  return get("GET", path, false, query);
}

Result<std::optional<AnyMap>> Client::get(std::string_view method, std::string_view path, bool list,
                                          std::string_view query) {
  http_ex::HttpRequest req;
  req.method = std::string(method);
  req.url = address_ + "/v1/" + std::string(path.starts_with('/') ? path.substr(1) : path);
  // A listing is sent as a GET with list=true; "LIST" appears only in the error text. A query then
  // has to follow with "&" instead of "?".
  if (list) req.url += "?list=true";
  if (!query.empty()) req.url += (list ? "&" : "?") + std::string(query);
  {
    // The headers are filled in once under the lock and the request runs outside it, so all
    // retries of a call carry the same token and namespace.
    std::lock_guard lock(mu_);
    if (!token_.empty()) req.headers.emplace_back("X-Vault-Token", token_);
    if (!namespace_.empty()) req.headers.emplace_back("X-Vault-Namespace", namespace_);
  }
  const std::string what = fmt::format("{} {}", list ? "LIST" : std::string(method), req.url);
  std::optional<Error> last;
  // Retries without waits on transport failures and server-side errors.
  for (int attempt = 0; attempt <= maxRetries_; ++attempt) {
    auto reply = http_->Do(http_ex::CancelContext::Background(), req);
    if (!reply) {
      // A later attempt overwrites this, so the caller sees the last failure. Transport errors are
      // passed on as they come, without the ReplyStatus added to status errors below.
      last = reply.error();
      continue;
    }
    if (reply->bodyError) {
      last = *reply->bodyError;
      continue;
    }
    if (reply->status >= 200 && reply->status < 300) return ReplyData(reply->body);
    const std::string errors = ReplyErrors(reply->body);
    // An empty listing is a 404 without errors.
    if (list && reply->status == 404 && errors.empty()) return std::optional<AnyMap>{};
    // The status travels as a payload so that Walk can decide by number instead of parsing the
    // text.
    last = Error::WithPayload(fmt::format("{}: {}{}{}", what,
                                          reply->statusLine.empty() ? std::to_string(reply->status) : reply->statusLine,
                                          errors.empty() ? "" : ": ", errors),
                              ReplyStatus{reply->status});
    // 503 or 429 goes round again; 403 or 404 would not change on a repeat and ends the loop at
    // once.
    if (reply->status < 500 && reply->status != 429) break;
  }
  return Fail(*last);
}

Result<std::shared_ptr<Client>> GetClient(std::string token, std::string address, std::string ns) {
  // Five retries mean up to six requests for one call.
  MORVELIN_TRY(client, Client::New(std::move(address), Seconds(20), 5));
  client->SetToken(std::move(token));
  if (!ns.empty()) client->SetNamespace(std::move(ns));
  return client;
}

std::string GetTokenNamespacePath(Client& client) {
  auto data = client.LookupSelf();
  // A failed lookup gives the same "" as a token without a namespace path, so callers cannot tell
  // the two apart.
  if (!data || !data->has_value()) return "";
  auto it = (*data)->find("namespace_path");
  if (it == (*data)->end()) return "";
  const auto* path = it->second.As<std::string>();
  if (path == nullptr) return "";
  std::string out = *path;
  if (out.ends_with('/')) out.pop_back();
  return out;
}

Result<std::vector<std::string>> ListNamespaces(Client& client, const std::vector<std::string>& starting) {
  std::vector<std::string> starts = starting;
  // An empty list of starting points means the root namespace, written as "".
  if (starts.empty()) starts.emplace_back();
  std::set<std::string> seen;
  for (auto ns : starts) {
    if (ns == "/") ns.clear();
    if (seen.contains(ns)) continue;
    seen.insert(ns);
    auto walked = Walk(client, ns, 0, seen);
    if (!walked) return Fail(Wrapf(walked.error(), "failed to list namespaces under '{}': {}", ns));
  }
  // The set makes the result sorted and free of duplicates, with the starting namespaces included;
  // the root, if walked, comes first as "".
  return std::vector<std::string>(seen.begin(), seen.end());
}

Result<Time> GetCreationDate(const AnyMap& metadata, int version) {
  auto versions = metadata.find("versions");
  if (versions == metadata.end()) return Fail("versions not found");
  const auto* byNumber = versions->second.As<AnyMap>();
  if (byNumber == nullptr) return Fail("can't parse versions info");
  // Versions are keyed by decimal text, so version 3 is looked up as "3".
  auto info = byNumber->find(std::to_string(version));
  if (info == byNumber->end()) return Fail("version {} not found", version);
  const auto* fields = info->second.As<AnyMap>();
  if (fields == nullptr) return Fail("can't parse info of version {}", version);
  auto created = fields->find("created_time");
  if (created == fields->end()) return Fail("created_time not found for version {}", version);
  return ParseRFC3339(gofmt::FormatV(created->second));
}

}  // namespace morvelin::vault
