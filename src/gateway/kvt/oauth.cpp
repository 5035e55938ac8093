/*
 * Signs the gateway in to customer MCP servers by the OAuth authorization-code flow and hands back
 * access tokens. resolveAuthCodeToken drives it: it tries a cached token, then a returned code and
 * state, then the configured refresh token, and otherwise records a pending login and returns an
 * error carrying the address to visit. The later call that brings the code back finds its PKCE
 * verifier and token endpoint in that pending record. Tokens and pending logins go through the
 * GatewayDeps stores where those hooks are set, with tables in this process beside them. One mutex
 * guards both tables and another guards the replaceable clock; where both are needed, the table
 * mutex is taken first.
 */
#include "gateway/kvt/oauth.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "cli/parsers.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/sysrandom.h"
#include "core/thread_start.h"
#include "core/urlx.h"
#include "gateway/kvt/errors.h"
#include "infra/log/log.h"

namespace morvelin::kvt {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: std::tolower has undefined behaviour for a negative char,
  // which a byte above 127 can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Removes the whole run of slashes, so "/mcp//" becomes "/mcp" and a bare "/" becomes empty;
// callers rely on the latter to tell an address without a path.
std::string trimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// The path of u in its escaped form.
std::string escapedPath(const cli::URL& u) {
  // Only the path fields are copied, so the printed text carries no scheme, host or query.
  cli::URL p;
  p.Path = u.Path;
  p.RawPath = u.RawPath;
  return p.String();
}

std::mutex clockMu;
std::function<Time()> clockFn;

// The replacement clock runs while clockMu is held, and getCachedToken and cacheToken call this
// with the table mutex held as well. A clock function must therefore not set the clock or touch
// the token or pending tables, or it would deadlock.
Time now() {
  std::lock_guard lock(clockMu);
  return clockFn ? clockFn() : Time::Now();
}

// A token in this process's table; it is served only while both its own expiry and keepUntil have
// not passed.
struct localToken {
  oauthTokenEntry entry;
  Time keepUntil;  // this process's own limit for a token without expiry
};

// The process-local state of the flow; mu guards both maps. pending is keyed by the state value,
// tokens by oauthTokenCacheKey.
struct localTables {
  std::mutex mu;
  std::unordered_map<std::string, types::KVTOAuthPendingAuth> pending;
  std::unordered_map<std::string, localToken> tokens;
};

localTables& tables() {
  // Allocated once and never destroyed, so the detached reaper thread can still use the tables
  // while static objects are torn down at exit.
  static localTables* t = new localTables();
  return *t;
}

// The limit itself still counts as valid: a login 600 seconds old is accepted, one older than that
// is not.
bool pendingExpired(const types::KVTOAuthPendingAuth& p, const Time& at) {
  return at.Sub(p.CreatedAt) > Seconds(kPendingAuthLifetimeSeconds);
}

const char* kGoogleAuthHost = "accounts.google.com";

// Returns n random bytes as URL-safe text without padding, so the text is longer than n: 32 bytes
// give 43 characters and 16 give 22. A failed read is an error, never a weaker value.
Result<std::string> randomURLToken(size_t n) {
  std::string buf(n, '\0');
  if (!ReadKernelRandom(reinterpret_cast<unsigned char*>(buf.data()), n))
    return Fail("the system's random source cannot be read");
  return urlx::Base64RawURLEncode(buf);
}

// fetchJSON: one GET with "Accept: application/json"; a 200 reply's body
// fills dest.
template <class T>
Result<void> fetchJSON(const http_ex::CancelContext& ctx, const std::string& url, T& dest) {
  http_ex::HttpRequest req;
  req.url = url;
  req.headers = {{"Accept", "application/json"}};
  MORVELIN_TRY(resp, oauthHTTPClient().Do(ctx, req));
  if (resp.status != 200) {
    log::Warnf("static MCP: unexpected HTTP {} from {}", resp.status, url);
    return Fail("unexpected HTTP {} from {}", resp.status, url);
  }
  // A 200 status does not mean the body arrived whole, so the read error is checked before
  // anything is parsed.
  if (resp.bodyError) return Fail(Wrapf(*resp.bodyError, "failed to read the reply of {}: {}", url));
  return json::Unmarshal(resp.body, dest);
}

// The message templates that set the code exchange and the refresh apart in postTokenForm. They
// are formatted at run time, so the compiler does not check them: warn receives the status and the
// endpoint, the others one argument, and a template asking for more would throw. empty is printed
// as plain text.
struct tokenRequestTexts {
  const char* build;
  const char* transport;
  const char* decode;
  const char* warn;
  const char* status;
  const char* empty;
};
constexpr tokenRequestTexts kExchangeTexts{"failed to build token request: {}", "token exchange request failed: {}",
                                           "failed to decode token response: {}",
                                           "static MCP: token exchange HTTP {} from {}", "token exchange returned HTTP {}",
                                           "token exchange returned no access_token"};
constexpr tokenRequestTexts kRefreshTexts{"failed to build refresh token request: {}", "refresh token request failed: {}",
                                          "failed to decode refresh token response: {}",
                                          "static MCP: refresh token HTTP {} from {}", "refresh token returned HTTP {}",
                                          "refresh token returned no access_token"};

// Posts a form to the token endpoint and turns the reply into a token entry. The endpoint is
// checked before the form is sent, because the form carries the code or refresh token and perhaps
// the client secret. A reply without an access token is an error even when its status is 200.
Result<oauthTokenEntry> postTokenForm(const http_ex::CancelContext& ctx, const std::string& endpoint,
                                      const urlx::Values& form, const tokenRequestTexts& texts) {
  auto built = [&]() -> Result<void> {
    auto u = cli::URL::Parse(endpoint);
    if (!u) return Fail(u.error());
    if (u->Host.empty()) return Fail("unsupported protocol scheme {}", Q(u->Scheme));
    return checkCredentialURL(endpoint);
  }();
  if (!built) return Fail(Error(fmt::format(fmt::runtime(texts.build), built.error().Message()), built.error()));
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = endpoint;
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = urlx::Encode(form);
  auto resp = oauthHTTPClient().Do(ctx, req);
  if (!resp) return Fail(Error(fmt::format(fmt::runtime(texts.transport), resp.error().Message()), resp.error()));
  if (resp->status != 200) {
    log::Warnf("{}", fmt::format(fmt::runtime(texts.warn), resp->status, endpoint));
    // The returned error names only the status; the endpoint goes to the log.
    return Fail(Errorf("{}", fmt::format(fmt::runtime(texts.status), resp->status)));
  }
  tokenResponse tr;
  // A body that could not be read is reported through the same decode message as one that does not
  // parse.
  Result<void> decoded = resp->bodyError ? Result<void>(Fail(*resp->bodyError)) : json::Unmarshal(resp->body, tr);
  if (!decoded) return Fail(Error(fmt::format(fmt::runtime(texts.decode), decoded.error().Message()), decoded.error()));
  if (tr.AccessToken.empty()) return Fail(Errorf("{}", texts.empty));
  oauthTokenEntry e;
  e.AccessToken = tr.AccessToken;
  e.RefreshToken = tr.RefreshToken;
  // expires_in is a duration, so it is turned into a moment by this process's clock: 3600 received
  // at 12:00 gives 13:00. Zero, negative or absent leaves ExpiresAt zero, which tokenExpired
  // treats as no stated expiry.
  if (tr.ExpiresIn > 0) e.ExpiresAt = now().Add(Seconds(tr.ExpiresIn));
  return e;
}

void callPersister(const http_ex::CancelContext& ctx, const RefreshTokenPersister& persist, const StaticMCPConfig& cfg,
                   const std::string& refreshToken, const char* failureText) {
  // Only a refresh token that differs from the configured one is worth saving. refreshAccessToken
  // fills in the old token when the server sends none, and that case ends here.
  if (!persist || refreshToken.empty() || refreshToken == cfg.OAuthRefreshToken) return;
  // A failed save is only logged, since the access token just obtained is still usable for this
  // request.
  if (auto r = persist(ctx, refreshToken); !r)
    log::Warnf("{}", fmt::format(fmt::runtime(failureText), cfg.MCPURL, r.error().Message()));
}

}  // namespace

// ---- hooks and the sign-in error ----

KVTGatewayDeps& GatewayDeps() {
  // Callers read the hooks without a lock, so they have to be filled before requests are served;
  // changing one later would race with those reads.
  static KVTGatewayDeps* d = new KVTGatewayDeps();
  return *d;
}

const Error& ErrOAuthAuthorizationRequired() {
  static const Error e("OAuth authorization required");
  return e;
}

Error OAuthAuthRequiredError::ToError() const {
  std::string msg = ErrOAuthAuthorizationRequired().Message();
  if (!AuthorizationURL.empty()) msg += ": " + AuthorizationURL;
  return Error::WithPayload(std::move(msg), *this, ErrOAuthAuthorizationRequired());
}

// ---- discovery ----

http_ex::HttpClient& oauthHTTPClient() {
  static http_ex::HttpClient* c = [] {
    http_ex::ClientOptions o;
    o.timeout = Seconds(10);
    o.maxBodyBytes = kOAuthMaxReplyBytes;
    return new http_ex::HttpClient(o);
  }();
  return *c;
}

// Lists the metadata addresses in the order to try them. For path "/mcp/" and query "x=1" the
// first ends in "/.well-known/oauth-protected-resource/mcp?x=1" and the second is the bare
// well-known address without the query. With no path, or just "/", there is a single address,
// which keeps the query. The list is never empty on success.
Result<std::vector<std::string>> protectedResourceMetadataURLs(std::string_view mcpURL) {
  MORVELIN_TRY(u, cli::URL::Parse(mcpURL));
  if (u.Scheme.empty() || u.Host.empty()) return Fail("invalid mcp URL: missing scheme or host");
  if (u.Scheme != "https") return Fail("invalid mcp URL: scheme must be https");
  if (!u.Fragment.empty()) return Fail("invalid mcp URL: fragment not allowed");
  std::string path = trimTrailingSlashes(escapedPath(u));
  std::string base = u.Scheme + "://" + u.Host + "/.well-known/oauth-protected-resource";
  std::string query = u.RawQuery.empty() ? "" : "?" + u.RawQuery;
  if (!path.empty()) return std::vector<std::string>{base + path + query, base};
  return std::vector<std::string>{base + query};
}

// Gives the form in which two resource addresses are compared: trailing slashes and any fragment
// are dropped, the query is kept. "/mcp/" and "/mcp" on one host become equal, while "/mcp?x=1"
// and "/mcp" stay different. Text that does not parse, or lacks a scheme or host, is returned
// unchanged.
std::string normalizeOAuthResourceURL(std::string_view raw) {
  auto u = cli::URL::Parse(raw);
  if (!u || u->Scheme.empty() || u->Host.empty()) return std::string(raw);
  std::string out = u->Scheme + "://" + u->Host + trimTrailingSlashes(escapedPath(*u));
  if (!u->RawQuery.empty()) out += "?" + u->RawQuery;
  return out;
}

bool oauthResourceMatches(std::string_view resource, std::string_view mcpURL) {
  if (resource.empty()) return false;
  return normalizeOAuthResourceURL(resource) == normalizeOAuthResourceURL(mcpURL);
}

Result<oauthAuthServerMetadata> discoverOAuthFullMetadata(const http_ex::CancelContext& ctx, const std::string& mcpURL) {
  auto urls = protectedResourceMetadataURLs(mcpURL);
  if (!urls) return Fail(Wrapf(urls.error(), "failed to build oauth-protected-resource URLs for {}: {}", mcpURL));
  std::optional<oauthProtectedResourceMetadata> found;
  std::optional<Error> last;
  for (const auto& candidate : *urls) {
    oauthProtectedResourceMetadata doc;
    if (auto r = fetchJSON(ctx, candidate, doc); !r) {
      last = r.error();
      continue;
    }
    // The document has to name the very MCP address asked about, including when it came from the
    // bare well-known address; otherwise a document for another resource on the same host could
    // choose the authorization server. A mismatch moves on to the next candidate just as a failed
    // fetch does.
    if (!oauthResourceMatches(doc.Resource, mcpURL)) {
      last = Errorf("oauth-protected-resource resource {} does not match mcp URL {}", Q(doc.Resource), Q(mcpURL));
      continue;
    }
    found = std::move(doc);
    break;
  }
  // last is set whenever nothing was found, because there is at least one candidate and each
  // failing pass stores its error. Only the final candidate's error is reported.
  if (!found) return Fail(Wrapf(*last, "failed to fetch oauth-protected-resource from {}: {}", mcpURL));
  if (found->AuthorizationServers.empty())
    return Fail("no authorization_servers in oauth-protected-resource from {}", mcpURL);
  // Only the first listed authorization server is used; the others are not tried if it fails.
  // Trailing slashes go so that the well-known path appended below does not start with a double
  // slash.
  std::string server = trimTrailingSlashes(found->AuthorizationServers.front());
  oauthAuthServerMetadata meta;
  auto fetched = [&]() -> Result<void> {
    MORVELIN_TRY_VOID(checkCredentialURL(server));
    return fetchJSON(ctx, server + "/.well-known/oauth-authorization-server", meta);
  }();
  if (!fetched) return Fail(Wrapf(fetched.error(), "failed to fetch oauth-authorization-server from {}: {}", server));
  return meta;
}

Result<discoveredTokenEndpoint> discoverOAuthMetadata(const http_ex::CancelContext& ctx, const std::string& mcpURL) {
  MORVELIN_TRY(meta, discoverOAuthFullMetadata(ctx, mcpURL));
  if (meta.TokenEndpoint.empty()) return Fail("no token_endpoint in oauth-authorization-server for {}", mcpURL);
  const auto& m = meta.AuthMethodsSupported;
  // The method stays unstated unless the server lists one of the two names below; when it lists
  // both, client_secret_post wins.
  discoveredTokenEndpoint out{meta.TokenEndpoint, kAuthMethodUnstated};
  if (std::find(m.begin(), m.end(), "client_secret_post") != m.end()) {
    out.method = kAuthMethodPost;
  } else if (std::find(m.begin(), m.end(), "client_secret_basic") != m.end()) {
    out.method = kAuthMethodBasic;
  }
  return out;
}

Result<oauthTokenEntry> exchangeAuthCode(const http_ex::CancelContext& ctx, const types::KVTOAuthPendingAuth& pending,
                                         const StaticMCPConfig& cfg, const std::string& code) {
  // The verifier and redirect address come from the pending login rather than the configuration,
  // because the server compares them with what the authorization request carried. A redirect
  // setting changed in between therefore does not break a login under way.
  urlx::Values form{{"client_id", {cfg.OAuthClientID}},
                    {"code", {code}},
                    {"code_verifier", {pending.CodeVerifier}},
                    {"grant_type", {"authorization_code"}},
                    {"redirect_uri", {pending.EffectiveRedirectURI}}};
  // Without a secret the field is left out altogether, as for a public client, which proves itself
  // by the PKCE verifier.
  if (!cfg.OAuthClientSecret.empty()) form["client_secret"] = {cfg.OAuthClientSecret};
  return postTokenForm(ctx, pending.TokenEndpoint, form, kExchangeTexts);
}

Result<oauthTokenEntry> refreshAccessToken(const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg,
                                           const std::string& tokenEndpoint, const std::string& refreshToken) {
  urlx::Values form{{"client_id", {cfg.OAuthClientID}},
                    {"grant_type", {"refresh_token"}},
                    {"refresh_token", {refreshToken}}};
  if (!cfg.OAuthClientSecret.empty()) form["client_secret"] = {cfg.OAuthClientSecret};
  MORVELIN_TRY(e, postTokenForm(ctx, tokenEndpoint, form, kRefreshTexts));
  // A server may omit the refresh token when the old one stays valid, so the old one is carried
  // over and the entry does not lose it.
  if (e.RefreshToken.empty()) e.RefreshToken = refreshToken;
  return e;
}

// Changes params only for Google's authorization host, compared without regard to case or one
// trailing dot. Google issues a refresh token only for offline access, and the consent prompt
// makes it issue one again to a user who agreed before. An address that does not parse leaves
// params as they were.
void addProviderAuthParams(std::string_view authorizationEndpoint, std::map<std::string, std::vector<std::string>>& params) {
  auto u = cli::URL::Parse(authorizationEndpoint);
  if (!u) return;
  std::string host = u->Hostname();
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (lower(host) == kGoogleAuthHost) {
    params["access_type"] = {"offline"};
    params["prompt"] = {"consent"};
  }
}

// ---- PKCE and state ----

Result<std::string> generateCodeVerifier() { return randomURLToken(32); }

// The S256 form of PKCE: the hash is taken over the verifier's text as sent, not over the random
// bytes it was encoded from. The raw 32-byte digest is then encoded, not its hexadecimal form.
std::string codeChallenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return urlx::Base64RawURLEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof(digest)));
}

Result<std::string> generateState() { return randomURLToken(16); }

// ---- tokens ----

std::string oauthTokenCacheKey(const StaticMCPConfig& cfg) {
  // The same key addresses the local table and the shared store, so changing its format makes
  // tokens already stored unreachable. The tenant scope keeps two tenants with the same server and
  // client apart. The client secret and scopes are not part of the key, so changing them alone
  // does not drop a cached token.
  return cfg.TenantScope + "|" + cfg.MCPURL + "|" + cfg.OAuthClientID;
}

bool tokenExpired(const Time& expiresAt) {
  if (expiresAt.IsZero()) return false;
  return now().After(expiresAt);
}

// Looks in this process first, then in the shared store, and copies a shared hit into the local
// table. The table lock is released during the load hook, so a slow store does not hold up other
// users of the tables.
std::optional<oauthTokenEntry> getCachedToken(const StaticMCPConfig& cfg) {
  const std::string key = oauthTokenCacheKey(cfg);
  auto& t = tables();
  {
    std::lock_guard lock(t.mu);
    if (auto it = t.tokens.find(key); it != t.tokens.end()) {
      const Time at = now();
      if (!tokenExpired(it->second.entry.ExpiresAt) && !at.After(it->second.keepUntil)) return it->second.entry;
      t.tokens.erase(it);
    }
  }
  if (const auto& load = GatewayDeps().LoadToken) {
    auto shared = load(key);
    if (shared && !shared->AccessToken.empty() && !tokenExpired(shared->ExpiresAt)) {
      // The shared record is taken without a refresh token; cacheToken does not put one there
      // either.
      oauthTokenEntry e{shared->AccessToken, "", shared->ExpiresAt};
      std::lock_guard lock(t.mu);
      // A token without expiry gets an hour from the moment this process takes it, after which the
      // lookup goes back to the shared store. One with an expiry uses that moment for both limits.
      t.tokens[key] = localToken{e, e.ExpiresAt.IsZero() ? now().Add(Seconds(kUnexpiringTokenLocalSeconds)) : e.ExpiresAt};
      return e;
    }
  }
  return std::nullopt;
}

// Replaces any earlier token under the key, locally and then in the shared store if there is one.
// The store hook is called after the lock is released.
void cacheToken(const StaticMCPConfig& cfg, const oauthTokenEntry& entry) {
  const std::string key = oauthTokenCacheKey(cfg);
  {
    auto& t = tables();
    std::lock_guard lock(t.mu);
    t.tokens[key] =
        localToken{entry, entry.ExpiresAt.IsZero() ? now().Add(Seconds(kUnexpiringTokenLocalSeconds)) : entry.ExpiresAt};
  }
  if (const auto& store = GatewayDeps().StoreToken) {
    types::KVTOAuthToken shared;
    shared.AccessToken = entry.AccessToken;
    shared.ExpiresAt = entry.ExpiresAt;
    store(key, shared);
  }
}

void forgetCachedToken(const StaticMCPConfig& cfg) {
  auto& t = tables();
  std::lock_guard lock(t.mu);
  t.tokens.erase(oauthTokenCacheKey(cfg));
}

// ---- pending authorisations ----

void storePendingAuth(const types::KVTOAuthPendingAuth& pending) {
  // The local table is used when there is no store hook and also when the hook returns false. The
  // reaper is started only on that path, so a process whose store takes every login never runs
  // one.
  if (const auto& store = GatewayDeps().StorePendingAuth; store && store(pending)) return;
  startPendingAuthReaper();
  auto& t = tables();
  std::lock_guard lock(t.mu);
  t.pending[pending.State] = pending;
}

// Finding and erasing happen under one lock, so of two callbacks with the same state only one gets
// the login.
std::optional<types::KVTOAuthPendingAuth> consumeLocalPendingAuth(const std::string& state) {
  auto& t = tables();
  std::lock_guard lock(t.mu);
  auto it = t.pending.find(state);
  if (it == t.pending.end()) return std::nullopt;
  auto p = std::move(it->second);
  t.pending.erase(it);
  return p;
}

std::optional<types::KVTOAuthPendingAuth> consumePendingAuth(const std::string& state) {
  std::optional<types::KVTOAuthPendingAuth> p;
  if (const auto& consume = GatewayDeps().ConsumePendingAuth) p = consume(state);
  // The local table is searched even with a shared store present, because storePendingAuth falls
  // back to it when the store declines a login.
  if (!p) p = consumeLocalPendingAuth(state);
  // Age is checked here as well because the reaper wakes only every five minutes and an expired
  // login may still be in the table. By this point a local entry is already removed, so a refused
  // state cannot be tried again.
  if (!p || pendingExpired(*p, now())) return std::nullopt;
  return p;
}

void reapPendingAuth(const Time& at) {
  auto& t = tables();
  std::lock_guard lock(t.mu);
  std::erase_if(t.pending, [&](const auto& kv) { return pendingExpired(kv.second, at); });
}

namespace {
std::atomic<bool> reaperStarted = false;
}  // namespace

void startPendingAuthReaper() {
  static std::once_flag once;
  // A failed start also uses up the once flag, so it is logged one time and not retried.
  std::call_once(once, [] {
    auto reaper = StartThread([] {
      while (true) {
        std::this_thread::sleep_for(std::chrono::minutes(5));
        reapPendingAuth(now());
      }
    });
    // Without it an expired pending login stays until it is taken, and is
    // refused then.
    if (!reaper) {
      log::Errorf("the reaper of pending logins cannot start: {}", reaper.error());
      return;
    }
    reaperStarted = true;
    reaper->detach();
  });
}

// ---- the flow ----

Result<std::string> completePendingAuth(const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg,
                                        const types::KVTOAuthPendingAuth& pending, const std::string& code,
                                        const RefreshTokenPersister& persist) {
  // Does not compare pending with cfg; resolveAuthCodeToken does so before calling, and any other
  // caller has to do the same, since the token is cached under the key of cfg.
  auto entry = exchangeAuthCode(ctx, pending, cfg, code);
  if (!entry) return Fail(Wrapf(entry.error(), "OAuth token exchange failed: {}"));
  cacheToken(cfg, *entry);
  callPersister(ctx, persist, cfg, entry->RefreshToken, "failed to persist OAuth refresh_token for {}: {}");
  return entry->AccessToken;
}

// Returns a token, or an error that may simply mean a sign-in is needed: it then carries an
// OAuthAuthRequiredError with the address. A valid cached token is returned before code and state
// are even looked at.
Result<std::string> resolveAuthCodeToken(const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg,
                                         const std::string& code, const std::string& state,
                                         const RefreshTokenPersister& persist) {
  if (auto cached = getCachedToken(cfg)) return cached->AccessToken;
  if (!code.empty() && !state.empty()) {
    // An unknown or expired state is not an error here: the flow goes on as if no code had been
    // given and ends in a refresh or a new login.
    if (auto pending = consumePendingAuth(state)) {
      // The login must belong to this tenant, server and client, or a code obtained for one
      // configuration would fill the token cache of another. The state has been consumed by now,
      // so a mismatch means starting again.
      if (pending->TenantScope != cfg.TenantScope || pending->MCPURL != cfg.MCPURL ||
          pending->OAuthClientID != cfg.OAuthClientID) {
        static const Error invalidState = TargetQueryClientErr(Errorf("invalid or expired OAuth state; please re-authorize"));
        return Fail(invalidState);
      }
      return completePendingAuth(ctx, cfg, *pending, code, persist);
    }
  }
  // The result is not checked at once: a failure is first logged in the refresh branch, then
  // returned below, since the browser login needs the same metadata.
  auto meta = discoverOAuthFullMetadata(ctx, cfg.MCPURL);
  if (!cfg.OAuthRefreshToken.empty()) {
    if (!meta) {
      log::Warnf("OAuth metadata discovery failed during refresh for {}: {}", cfg.MCPURL, meta.error().Message());
    } else if (!meta->TokenEndpoint.empty()) {
      auto entry = refreshAccessToken(ctx, cfg, meta->TokenEndpoint, cfg.OAuthRefreshToken);
      if (entry) {
        cacheToken(cfg, *entry);
        callPersister(ctx, persist, cfg, entry->RefreshToken, "failed to persist rotated OAuth refresh_token for {}: {}");
        return entry->AccessToken;
      }
      // A refused refresh token does not end the call; the metadata already fetched is reused to
      // build a browser login.
      log::Warnf("OAuth refresh_token flow failed for {}; falling back to browser auth: {}", cfg.MCPURL,
                 entry.error().Message());
    }
  }
  if (!meta) return Fail(Wrapf(meta.error(), "OAuth metadata discovery failed for {}: {}", cfg.MCPURL));
  if (meta->AuthorizationEndpoint.empty()) return Fail("no authorization_endpoint in OAuth metadata for {}", cfg.MCPURL);
  if (meta->TokenEndpoint.empty()) return Fail("no token_endpoint in OAuth metadata for {}", cfg.MCPURL);
  auto verifier = generateCodeVerifier();
  if (!verifier) return Fail(Wrapf(verifier.error(), "failed to generate PKCE code verifier: {}"));
  auto newState = generateState();
  if (!newState) return Fail(Wrapf(newState.error(), "failed to generate OAuth state: {}"));
  // The chosen address is kept in the pending login too, because the code exchange has to repeat
  // it exactly.
  const std::string redirect = cfg.OAuthRedirectURI.empty() ? std::string(kDefaultOAuthRedirectURI) : cfg.OAuthRedirectURI;
  types::KVTOAuthPendingAuth p;
  p.CodeVerifier = *verifier;
  p.State = *newState;
  p.TokenEndpoint = meta->TokenEndpoint;
  p.AuthorizationEndpoint = meta->AuthorizationEndpoint;
  p.EffectiveRedirectURI = redirect;
  p.CreatedAt = now();
  p.SecretName = cfg.SecretName;
  p.TenantScope = cfg.TenantScope;
  p.MCPURL = cfg.MCPURL;
  p.OAuthClientID = cfg.OAuthClientID;
  // The login is stored before its address is handed out, so a callback that comes back at once
  // finds it.
  storePendingAuth(p);
  urlx::Values params{{"response_type", {"code"}},
                      {"client_id", {cfg.OAuthClientID}},
                      {"redirect_uri", {redirect}},
                      {"state", {*newState}},
                      {"code_challenge", {codeChallenge(*verifier)}},
                      {"code_challenge_method", {"S256"}}};
  if (!cfg.OAuthScopes.list.empty()) params["scope"] = {cfg.OAuthScopes.Joined()};
  addProviderAuthParams(meta->AuthorizationEndpoint, params);
  OAuthAuthRequiredError need{meta->AuthorizationEndpoint + "?" + urlx::Encode(params), *newState};
  // Reaching this point is the normal start of a login, reported as an error because there is no
  // token to return yet.
  return Fail(need.ToError());
}

// ---- test seams ----

void SetOAuthClockForTesting(std::function<Time()> fn) {
  std::lock_guard lock(clockMu);
  // An empty function brings back the system clock.
  clockFn = std::move(fn);
}

// Clears the two tables only; a replaced clock and a running reaper stay as they are.
void ResetOAuthStateForTesting() {
  auto& t = tables();
  std::lock_guard lock(t.mu);
  t.pending.clear();
  t.tokens.clear();
}

bool pendingAuthReaperStartedForTesting() { return reaperStarted.load(); }

// Counts expired logins too, as long as they have been neither consumed nor reaped.
size_t localPendingAuthCountForTesting() {
  auto& t = tables();
  std::lock_guard lock(t.mu);
  return t.pending.size();
}

}  // namespace morvelin::kvt
