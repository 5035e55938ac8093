/*
 * Sends REST requests to a gateway, builds their authorization header, and finds and remembers the
 * gateway on the local host. The functions that return a GatewayReply go through send, which
 * prepares URL and body and picks an HTTP client by whether the host is the configured local one.
 * The default key and the two local URLs sit in 30-second caches: a fresh value is returned at
 * once while a background refresh runs, otherwise the caller waits for a fetch. Settings, clock
 * and background mode are process-wide and share one mutex.
 */
#include "client/commands/common/gateway_rest.h"

#include <mutex>
#include <thread>

#include "client/config/fsutil.h"
#include "client/config/tomlread.h"
#include "client/runner.h"
#include "core/strconv.h"
#include "core/thread_start.h"
#include "infra/http_ex/retry.h"
#include "infra/morvelin_api/common/clients.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::commands {

namespace {

// Guards the values behind the three slots below. The slot functions return bare references and
// take no lock, so the caller must hold this one, shared to read and exclusive to write.
std::shared_mutex gMu;
LocalGatewaySettings& settingsSlot() {
  static LocalGatewaySettings s;
  return s;
}
std::function<Time()>& clockSlot() {
  static std::function<Time()> f;
  return f;
}
bool& inlineSlot() {
  static bool b = false;
  return b;
}

// Copies the clock under the lock and calls it after the release, so a replaced clock may itself
// use the setters. With no clock set, real time is used.
Time now() {
  std::function<Time()> f;
  {
    std::shared_lock lock(gMu);
    f = clockSlot();
  }
  return f ? f() : Time::Now();
}

// Runs fn exactly once: inline if that mode is set, else on a detached thread, else on the
// caller's thread if none could be started. The lock is released first because the tasks read
// settings and clock under the same mutex.
void background(std::function<void()> fn) {
  bool runInline;
  {
    std::shared_lock lock(gMu);
    runInline = inlineSlot();
  }
  if (runInline) {
    fn();
    return;
  }
  // Without a thread of its own it runs here.
  auto shared = std::make_shared<std::function<void()>>(std::move(fn));
  if (auto t = StartThread([shared] { (*shared)(); })) {
    t->detach();
  } else {
    (*shared)();
  }
}

// A client for a gateway on the local host. It carries the caller's
// credentials, so it verifies the gateway's certificate with the configured
// trust (the trusted-certificate settings on top of the system's roots).
std::shared_ptr<http_ex::HttpClient> newLocalClient(Duration timeout) {
  http_ex::ClientOptions o;
  o.timeout = timeout;
  o.followRedirects = true;
  o.tls = http_ex::GetHttpTransportTlsConf();
  return std::make_shared<http_ex::HttpClient>(o);
}

// Hands out one of six clients, made together on first use and shared from then on. The argument
// is a plain index into the array, so it must be a LocalClient value.
std::shared_ptr<http_ex::HttpClient> localClient(int which) {
  static std::once_flag once;
  static std::shared_ptr<http_ex::HttpClient> clients[6];
  std::call_once(once, [] {
    clients[0] = newLocalClient(Seconds(5));
    clients[1] = newLocalClient(Seconds(30));
    clients[2] = newLocalClient(Seconds(60));
    clients[3] = newLocalClient(Seconds(270));
    clients[4] = newLocalClient(Seconds(300));
    clients[5] = newLocalClient(Seconds(180));
  });
  // Follow the trusted-certificate settings as they are now (a profile's
  // certificate may have been installed after the clients were made).
  auto tls = http_ex::GetHttpTransportTlsConf();
  if (clients[which]->Tls() != tls) clients[which]->SetTls(std::move(tls));
  return clients[which];
}

// The values are positions in localClient's array, with timeouts of 5, 30, 60, 270, 300 and 180
// seconds in this order. A new one needs a larger array and its own entry there.
enum LocalClient { kProbe = 0, kReq = 1, kLong = 2, kTargetQuery = 3, kRotated = 4, kAiModel = 5 };

common::APIConfig gatewayAPIConfig() {
  common::APIConfig cfg;
  cfg.OptimiseDnsDisable = true;
  return cfg;
}

GatewayReply failReply(Error e) {
  GatewayReply r;
  r.Err = std::move(e);
  return r;
}

// The choice in `local` matters only if the gateway host is the local one; other hosts get
// otherClient, which may be null. With pathEscaped the path is already percent-encoded, so it
// bypasses the joining and cleaning of setupParamsForMorvelinReq.
GatewayReply send(const std::string& method, const std::string& gatewayURL, const std::string& path,
                  const std::string& action, const urlx::Values* query, ReqBody body,
                  const ReqHeaders* headers, const std::vector<int>& expected, LocalClient local,
                  std::shared_ptr<http_ex::HttpClient> otherClient, bool retrying, bool pathEscaped = false) {
  auto prep = setupParamsForMorvelinReq(gatewayURL, pathEscaped ? std::string() : path, body, headers,
                                        localClient(local));
  if (!prep) return failReply(prep.error());
  std::string sentPath = prep->url.Path;
  if (pathEscaped) {
    // The gateway URL's own path, escaped, before the escaped request path.
    const std::string base = prep->url.EscapedPath();
    // A gateway path of /api and a request path of items/a%2Fb give /api/items/a%2Fb. With an
    // empty or root base the request path is sent as given.
    sentPath = base.empty() || base == "/" ? path : base + "/" + path;
  }
  auto client = prep->client ? prep->client : otherClient;
  // Takes the place of a null query; it is declared here so that it outlives the request, which
  // gets only its address.
  const urlx::Values emptyQuery;
  const urlx::Values* q = query != nullptr ? query : &emptyQuery;
  auto cfg = gatewayAPIConfig();
  cfg.PathEscaped = pathEscaped;
  if (retrying) {
    return common::RequestAndCheckStatus(prep->url.Scheme, prep->url.Host, method, sentPath, q, prep->body,
                                         &prep->headers, action, client, cfg, expected);
  }
  return common::RequestAndCheckStatusWithRetry(prep->url.Scheme, prep->url.Host, method, sentPath, q,
                                                prep->body, &prep->headers, action, client, cfg, 1,
                                                Duration(0), expected);
}

}  // namespace

// ---- settings ------------------------------------------------------------------

void SetLocalGatewaySettings(LocalGatewaySettings s) {
  std::unique_lock lock(gMu);
  settingsSlot() = std::move(s);
}
LocalGatewaySettings GetLocalGatewaySettings() {
  std::shared_lock lock(gMu);
  return settingsSlot();
}
void SetGatewayCacheClock(std::function<Time()> f) {
  std::unique_lock lock(gMu);
  clockSlot() = std::move(f);
}
void SetGatewayBackgroundInline(bool inlineRun) {
  std::unique_lock lock(gMu);
  inlineSlot() = inlineRun;
}

// ---- requests ------------------------------------------------------------------

Result<PreparedRequest> setupParamsForMorvelinReq(const std::string& gatewayURL, const std::string& path,
                                                  ReqBody body, const ReqHeaders* headers,
                                                  const std::shared_ptr<http_ex::HttpClient>& localClient) {
  PreparedRequest p;
  MORVELIN_TRY(u, config::ParseWebURL(gatewayURL));
  p.url = std::move(u);
  if (!body.Empty()) {
    MORVELIN_TRY(enc, json::MarshalValue(body.ptr, body.type));
    p.body = std::move(enc);
  }
  // A gateway path of /api and a request path of /v2/x join to /api//v2/x, which cleaning turns
  // into /api/v2/x. With no path or just the root, the request path is used as it stands.
  if (!p.url.Path.empty() && p.url.Path != "/") {
    p.url.SetPath(urlx::PathClean(p.url.Path + "/" + path));
  } else {
    p.url.SetPath(path);
  }
  if (headers != nullptr) p.headers = *headers;
  // The port is cut off for the comparison: gw:8000 becomes gw, and a host without a colon stays
  // whole because find gives npos. For other hosts p.client stays unset, which tells send to use
  // otherClient.
  const std::string host = p.url.Host.substr(0, p.url.Host.find(':'));
  if (host == GetLocalGatewaySettings().host) p.client = localClient;
  return p;
}

// A local gateway gets the 30-second client; for other hosts a null client is passed on to the
// shared request code.
GatewayReply doMorvelinReq(const std::string& method, const std::string& gatewayURL, const std::string& path,
                           const std::string& action, const urlx::Values* query, ReqBody body,
                           const ReqHeaders* headers, const std::vector<int>& expected) {
  return send(method, gatewayURL, path, action, query, body, headers, expected, kReq, nullptr, true);
}

GatewayReply doMorvelinReqEscapedPath(const std::string& method, const std::string& gatewayURL,
                                      const std::string& escapedPath, const std::string& action,
                                      const urlx::Values* query, ReqBody body, const ReqHeaders* headers,
                                      const std::vector<int>& expected) {
  return send(method, gatewayURL, escapedPath, action, query, body, headers, expected, kReq, nullptr, true, true);
}

// Differs from doMorvelinReq only in the 60 seconds allowed on the local host.
GatewayReply doMorvelinReqWithLongTimeout(const std::string& method, const std::string& gatewayURL,
                                          const std::string& path, const std::string& action,
                                          const urlx::Values* query, ReqBody body, const ReqHeaders* headers,
                                          const std::vector<int>& expected) {
  return send(method, gatewayURL, path, action, query, body, headers, expected, kLong, nullptr, true);
}

// Sent with retrying off, with 270 seconds on the local host and the long-running client
// elsewhere.
GatewayReply doMorvelinReqTargetQuery(const std::string& method, const std::string& gatewayURL,
                                      const std::string& path, const std::string& action,
                                      const urlx::Values* query, ReqBody body, const ReqHeaders* headers,
                                      const std::vector<int>& expected) {
  return send(method, gatewayURL, path, action, query, body, headers, expected, kTargetQuery,
              common::LongRunningHTTPClient(), false);
}

// Works like the target query, but with 300 seconds on the local host.
GatewayReply doRotatedSecretGatewayReq(const std::string& method, const std::string& gatewayURL,
                                       const std::string& path, const std::string& action,
                                       const urlx::Values* query, ReqBody body, const ReqHeaders* headers,
                                       const std::vector<int>& expected) {
  return send(method, gatewayURL, path, action, query, body, headers, expected, kRotated,
              common::LongRunningHTTPClient(), false);
}

// Works like the target query, but with 180 seconds on the local host.
GatewayReply doAiModelWriteGatewayReq(const std::string& method, const std::string& gatewayURL,
                                      const std::string& path, const std::string& action,
                                      const urlx::Values* query, ReqBody body, const ReqHeaders* headers,
                                      const std::vector<int>& expected) {
  return send(method, gatewayURL, path, action, query, body, headers, expected, kAiModel,
              common::LongRunningHTTPClient(), false);
}

// ---- authorization -----------------------------------------------------------

Result<ReqHeaders> BuildAuthHeader(
    const sdk::Credentials* creds, const std::function<std::string()>& extractToken,
    const std::function<Result<sdk::TempTokenReply>(const sdk::Credentials&)>& tempToken) {
  if (creds == nullptr) return Fail("missing credentials");
  auto enc = json::Marshal(*creds);
  if (!enc) return Fail(Wrapf(enc.error(), "failed to marshal credentials for auth header fallback: {}"));
  std::string value = urlx::Base64StdEncode(*enc);
  // Base64 makes 4 characters of 3 bytes, so 11250 bytes of JSON give exactly 15000 and still
  // pass, while 11251 give 15004 and lead to the token instead. It is sought in the record, then
  // through extractToken, then through tempToken, each only if the one before gave nothing.
  if (value.size() > 15000) {
    std::string token = creds->Token;
    if (token.empty() && extractToken) token = extractToken();
    if (token.empty() && tempToken) {
      if (auto t = tempToken(*creds); t && !t->Token.empty()) token = t->Token;
    }
    // The token goes out as it is, not in base64. If no source had one, the long value is sent
    // after all.
    if (!token.empty()) value = token;
  }
  return ReqHeaders{{"Authorization", "Bearer " + value}};
}

Result<ReqHeaders> createAuthHeader(sdk::Client* client) {
  if (client == nullptr) return Fail("invalid creds manager");
  auto mgr = client->GetCredsManager();
  // The renewing and the static managers both hold a whole credentials record.
  auto* getter = dynamic_cast<auth::SystemAccessCredsGetter*>(mgr.get());
  if (getter == nullptr) return Fail("invalid creds manager");
  auto creds = getter->GetCreds();
  if (!creds) return Fail("failed to get credentials. error: {}", creds.error().Message());
  // Stays empty for a client that is no AdminClient; BuildAuthHeader tests for that before calling
  // it.
  std::function<std::string()> extract;
  if (auto* admin = dynamic_cast<sdk::AdminClient*>(client))
    extract = [admin] { return admin->ExtractTtoken(); };
  auto temp = [client](const sdk::Credentials& c) { return client->GetTempToken(c); };
  return BuildAuthHeader(&*creds, extract, temp);
}

// ---- freshness caches ------------------------------------------------------------

void gwFetcher::set(std::string value) {
  // Value and stamp change under one lock, so a reader never pairs a new value with an old stamp.
  // now() takes gMu while mu_ is held, so code holding gMu must not call into a fetcher.
  std::unique_lock lock(mu_);
  data_ = std::move(value);
  ts_ = now();
}

// Returns a snapshot and leaves the decision to the caller. The stamp, not the text, tells whether
// something is stored, so an empty string counts as a value. The comparison is strict: with a ttl
// of 30 seconds a value is fresh at 29 and stale at 30.
gwFetcher::State gwFetcher::shouldUpdate() const {
  std::shared_lock lock(mu_);
  State s;
  s.value = data_;
  s.hasValue = !ts_.IsZero();
  s.fresh = s.hasValue && now().Sub(ts_) < ttl_;
  return s;
}

void gwFetcher::reset() {
  std::unique_lock lock(mu_);
  data_.clear();
  ts_ = Time();
}

gwFetcher& gwDefaultKeyFetcher() {
  static gwFetcher f(Seconds(30));
  return f;
}
gwFetcher& gwConfigureUIURLFetcher() {
  static gwFetcher f(Seconds(30));
  return f;
}
gwFetcher& gwProxyUIURLFetcher() {
  static gwFetcher f(Seconds(30));
  return f;
}

// ---- default key ----------------------------------------------------------------

Result<std::string> getUpdateGWDefaultKey(sdk::Client* client, const std::string& /*stored*/) {
  // This may come from the proxy URL's own cache. An empty one means that there is no gateway to
  // ask, so nothing is sent.
  const std::string proxy = getGatewayProxyUIURL();
  if (proxy.empty()) return Fail("failed to get Gateway url");
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  const urlx::Values query;
  auto reply = doMorvelinReq("GET", proxy, "/api/item/key/default", "get gateway default key", &query,
                             ReqBody{}, &*auth, {200});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to get Gateway default key: {}"));
  std::string text = reply.Body;
  const char* ws = " \t\n\r\v\f";
  // Trims the reply for ParseInt, so "42" with a newline reads as 42. Text of white space only is
  // erased whole and then fails to parse.
  text.erase(0, text.find_first_not_of(ws) == std::string::npos ? text.size() : text.find_first_not_of(ws));
  if (auto e = text.find_last_not_of(ws); e != std::string::npos) text.erase(e + 1);
  auto id = strconv::ParseInt(text, 10, 64);
  if (!id) return Fail(Wrapf(id.error(), "failed to get Gateway default key: {}"));
  // An id of 0 gives an empty name. The return comes before the call of set, so the cache is left
  // as it was.
  if (*id == 0) return std::string();
  sdk::DescribeItemInput in;
  in.ID = *id;
  auto item = client->DescribeItem(in);
  if (!item) return Fail(Wrapf(item.error(), "failed to get Gateway default key: {}"));
  std::string name = item->Item ? item->Item->ItemName : "";
  // Every successful fetch renews the stored name's time stamp.
  gwDefaultKeyFetcher().set(name);
  return name;
}

Result<std::string> getGWDefaultKey(sdk::Client* client) {
  auto st = gwDefaultKeyFetcher().shouldUpdate();
  if (st.hasValue && st.fresh) {
    // Fresh: answer at once and refresh behind the caller's back.
    auto stored = st.value;
    // The refresh's result is dropped: if it fails, the stored name keeps its old stamp and turns
    // stale in time.
    background([client, stored] { (void)getUpdateGWDefaultKey(client, stored); });
    return st.value;
  }
  // Nothing stored yet, or the stored name is stale: fetch now.
  return getUpdateGWDefaultKey(client, st.value);
}

// A given key wins, and without curl the gateway is not asked. A failed lookup becomes an empty
// string, not an error.
std::string protectionKeyOrGatewayDefault(sdk::Client* client, const std::string& given, bool curl) {
  if (!given.empty() || !curl) return given;
  auto key = getGWDefaultKey(client);
  return key ? *key : std::string();
}

// ---- local gateway discovery --------------------------------------------------

Result<void> sendReqToLocalGw(const std::string& method, const std::string& scheme, int port,
                              const std::string& path, const ReqHeaders*, const std::string&, int expected) {
  const auto s = GetLocalGatewaySettings();
  http_ex::HttpRequest req;
  req.method = method;
  req.url = scheme + "://" + s.host + ":" + std::to_string(port) + path;
  req.headers = {{"Connection", "close"}};
  auto res = localClient(kProbe)->Do(http_ex::CancelContext::Background(), req);
  if (!res) return Fail(res.error());
  if (res->status != expected) return Fail("unexpected Status Code {}", res->status);
  if (res->bodyError) return Fail(*res->bodyError);
  return {};
}

namespace {

struct probeResult {
  bool ok = false;
  std::string url;
};

// Tries HTTP and then HTTPS on the default port, and only if both fail reads the proxy's
// configuration file for another scheme and port. A missing or unreadable file gives ok = false.
// The probes, three at most, run one after another, each with its own 5-second timeout.
probeResult probeLocal(int defaultPort, const char* tlsKey) {
  const auto s = GetLocalGatewaySettings();
  auto base = [&](const std::string& scheme, int port) {
    return scheme + "://" + s.host + ":" + std::to_string(port);
  };
  if (sendReqToLocalGw("GET", "http", defaultPort, "/status", nullptr, "", 200))
    return {true, base("http", defaultPort)};
  if (sendReqToLocalGw("GET", "https", defaultPort, "/status", nullptr, "", 200)) {
    return {true, base("https", defaultPort)};
  }
  if (!config::RegularFileExists(s.apiProxyConf)) return {};
  auto text = fsutil::ReadOwnFile(s.apiProxyConf);
  if (!text) return {};
  auto doc = config::ParseToml(*text, s.apiProxyConf);
  if (!doc) return {};
  std::string scheme = "http";
  if (auto it = doc->top.find(tlsKey); it != doc->top.end() && it->second.text == "true") scheme = "https";
  std::string portText;
  if (auto it = doc->top.find("tcp_port"); it != doc->top.end()) portText = it->second.text;
  // With tcp_port at 8081 and the TLS key true, the last probe uses HTTPS on 8081. Without
  // tcp_port the default port is tried again, with the scheme from the file.
  if (portText.empty()) portText = std::to_string(defaultPort);
  auto port = strconv::Atoi(portText);
  if (!port || *port <= 0 || *port > 65535) return {};
  if (sendReqToLocalGw("GET", scheme, static_cast<int>(*port), "/status", nullptr, "", 200)) {
    return {true, base(scheme, static_cast<int>(*port))};
  }
  return {};
}

}  // namespace

Result<std::string> updateGatewayConfigureUIURL() {
  auto r = probeLocal(GetLocalGatewaySettings().configurePort, "enable_tls_configure");
  if (!r.ok) return Fail("failed to establish connection to gateway.");
  return r.url;
}

// An empty string, not an error, means that no gateway answered or that public gateway mode skips
// the probing.
std::string updateGatewayProxyUIURL() {
  if (client::IsPublicGatewayMode()) return "";
  auto r = probeLocal(GetLocalGatewaySettings().proxyPort, "enable_tls");
  return r.ok ? r.url : "";
}

// Rewrites the URL in place. A process-wide URL wins even over one the caller gave, an empty or
// default URL is replaced by the discovered one, and a different URL is left as it is without
// being contacted.
Result<void> validateGatewayUrl(std::string* gatewayUrl) {
  if (gatewayUrl == nullptr) return Fail("failed to validate Gateway URL");
  if (std::string process = sdk::internal::GetGatewayURL(); !process.empty()) {
    *gatewayUrl = std::move(process);
    return {};
  }
  if (gatewayUrl->empty() || *gatewayUrl == kDefaultLocalGatewayURL) {
    auto local = getGatewayConfigureUIURL();
    if (!local) return Fail(Wrapf(local.error(), "failed to validate Gateway URL, error: {}"));
    *gatewayUrl = *local;
  }
  return {};
}

// Only a found URL is stored, so after a failure the next call probes again. A background refresh
// that fails leaves the old URL and stamp in place, and the URL goes stale 30 seconds after it was
// last stored.
Result<std::string> getGatewayConfigureUIURL() {
  auto st = gwConfigureUIURLFetcher().shouldUpdate();
  if (st.hasValue && st.fresh) {
    background([] {
      if (auto u = updateGatewayConfigureUIURL()) gwConfigureUIURLFetcher().set(*u);
    });
    return st.value;
  }
  MORVELIN_TRY(url, updateGatewayConfigureUIURL());
  gwConfigureUIURLFetcher().set(url);
  return url;
}

// Here a failed probe is stored too, as an empty string: for the next 30 seconds callers get it at
// once instead of waiting for the probes, while each call starts a refresh that may replace it.
std::string getGatewayProxyUIURL() {
  auto st = gwProxyUIURLFetcher().shouldUpdate();
  if (st.hasValue && st.fresh) {
    background([] { gwProxyUIURLFetcher().set(updateGatewayProxyUIURL()); });
    return st.value;
  }
  std::string url = updateGatewayProxyUIURL();
  gwProxyUIURLFetcher().set(url);
  return url;
}

}  // namespace morvelin::commands
