/*
 * Hands out Anthropic access tokens from stores kept in a process-wide registry, one per settings
 * key. A request enters through AnthropicWIFTransport::Do, which checks the URL, asks the store
 * for a token and forces a refresh after a 401. Callers of one store share a mint round: startMint
 * puts the work on a detached thread, endMint publishes the outcome and awaitMint waits for it. A
 * second table records which store key owns an identity token that carries a jti. Locks nest in
 * one direction: registry, then store, then claims or round.
 */
#include "llm/wif_store.h"

#include <algorithm>
#include <map>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/thread_start.h"
#include "infra/encoding_ex/encoding.h"
#include "infra/log/log.h"
#include "llm/model_clients.h"
#include "platform/common.h"

namespace morvelin::llm {
namespace {

using namespace std::chrono_literals;
using SHA = std::array<unsigned char, 32>;

// Above this remaining lifetime a token is served with no refresh. A token that lives 3600 s is
// served that way for its first 3480 s.
constexpr auto kFreshMargin = 120s;
// Between this and kFreshMargin the old token is still served while a mint runs behind it; at or
// below it, callers wait for the mint.
constexpr auto kRefreshAheadMargin = 30s;
// Counted from the end of a failed or skipped mint, not from its start.
constexpr auto kRetryPause = 10s;
constexpr auto kMintDeadline = 20s;
constexpr auto kIdleSweep = 1h;
constexpr auto kLeastIdleAtCapacity = 2min;
constexpr size_t kRefusedBodyKept = 8192;

SHA sha256(std::string_view data) {
  const std::string d = platform::Sha256(data);
  SHA out{};
  std::copy_n(d.begin(), std::min(d.size(), out.size()), out.begin());
  return out;
}

int64_t unixNanos(WIFClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The detail goes into the text only; the sentinel itself is handed on as the second argument, so
// it stays tied to the new error.
Error wrapSentinel(const Error& sentinel, std::string_view sep, std::string_view detail) {
  return Error(fmt::format("{}{}{}", sentinel.Message(), sep, detail), sentinel);
}

// mu guards every field here. It may be held while a store's own mutex or the claims mutex is
// taken, so neither of those may be held when taking it.
struct StoreRegistry {
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<AnthropicWIFTokenStore>> stores;
  AnthropicWIFTokenStore::Now clock;
  std::shared_ptr<const identityTokenSource> testSource;
};
StoreRegistry& registry() {
  static StoreRegistry r;
  return r;
}

struct ClaimRegistry {
  std::mutex mu;
  // An ordered map, because std::array has operator< but no std::hash. The value is the key of the
  // owning store.
  std::map<SHA, std::string> owners;
};
ClaimRegistry& claims() {
  static ClaimRegistry c;
  return c;
}

// Check and insert happen under one lock, so of two stores racing with the same assertion just one
// wins. A repeated claim by the same key succeeds.
bool claimAnthropicWIFAssertion(const std::string& key, const SHA& sha) {
  auto& c = claims();
  std::lock_guard l(c.mu);
  auto it = c.owners.find(sha);
  if (it != c.owners.end() && it->second != key) return false;
  c.owners[sha] = key;
  return true;
}

// Does nothing when the hash is unclaimed or belongs to another key, so a store cannot drop
// another store's claim.
void releaseAnthropicWIFAssertion(const std::string& key, const SHA& sha) {
  auto& c = claims();
  std::lock_guard l(c.mu);
  auto it = c.owners.find(sha);
  if (it != c.owners.end() && it->second == key) c.owners.erase(it);
}

void releaseAnthropicWIFAssertionsOf(const std::string& key) {
  auto& c = claims();
  std::lock_guard l(c.mu);
  std::erase_if(c.owners, [&](const auto& e) { return e.second == key; });
}

WIFClock::time_point wallNow() { return WIFClock::now(); }

}  // namespace

// The function-local static gives each sentinel one object for the whole process, built on first
// call.
#define MORVELIN_WIF_SENTINEL(name, text) \
  const Error& name() {                   \
    static const Error e{text};           \
    return e;                             \
  }
MORVELIN_WIF_SENTINEL(ErrAnthropicWIFTokenCacheFull, "anthropic wif token cache is full; retry later")
MORVELIN_WIF_SENTINEL(ErrAnthropicWIFIdentityToken, "anthropic wif identity token")
MORVELIN_WIF_SENTINEL(ErrAnthropicWIFJTIReused,
                      "anthropic wif token exchange: the identity token was not rotated since the last exchange (jti "
                      "reused); lower expirationSeconds on the token projection or raise token_lifetime_seconds on "
                      "the federation rule")
MORVELIN_WIF_SENTINEL(ErrAnthropicWIFHostNotAllowed, "anthropic wif: host not allowed")
MORVELIN_WIF_SENTINEL(ErrAnthropicWIFAssertionClaimed,
                      "anthropic wif token exchange: another Claude target with different WIF IDs on this Gateway "
                      "already exchanged the Gateway identity token; Anthropic accepts an identity token with a jti "
                      "only once per issuer, so use one set of WIF IDs (organization, service account, federation "
                      "rule and workspace) per Gateway identity token")
#undef MORVELIN_WIF_SENTINEL

struct AnthropicWIFTokenStore::mintRound {
  // Guards the fields below. They are written once, in endMint, and waiters read them only after
  // seeing done, so a later mint cannot change what a waiter gets.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::string token;
  std::optional<Error> err;
  bool skipped = false;
};

// A token that cannot be decoded, or whose jti is not a string, counts as having none; mint then
// neither claims it nor treats it as unchanged. The local variable hides the claims() function
// here.
bool assertionHasJTI(const std::string& identityToken) {
  auto claims = encoding_ex::GetSubClaimsFromJwt(identityToken);
  if (!claims) return false;
  auto it = claims->find("jti");
  if (it == claims->end()) return false;
  const std::string* s = it->second.As<std::string>();
  return s != nullptr && !s->empty();
}

std::string anthropicWIFStoreKey(const AnthropicWIFParams& p) {
  std::string joined = p.OrganizationID;
  for (const std::string* v :
       {&p.ServiceAccountID, &p.FederationRuleID, &p.WorkspaceID, &p.IdentityTokenSource, &p.AzureAudience}) {
    // The separator keeps neighbouring fields apart: "ab" with "c" and "a" with "bc" would
    // otherwise join to the same string and share a store.
    joined.push_back('\0');
    joined += *v;
  }
  return AsciiLower(platform::Hex(platform::Sha256(joined)));
}

http_ex::ClientOptions anthropicWIFExchangeClientOptions() {
  http_ex::ClientOptions o;
  o.timeout = Seconds(20);
  o.followRedirects = false;
  // A store exchanges about once an hour: no connection is kept between.
  o.maxIdleHandles = 0;
  o.tls = LLMModelEndpoints().tls;
  return o;
}

// An empty clock falls back to the wall clock. The object must be owned by a shared_ptr, since
// startMint calls shared_from_this.
AnthropicWIFTokenStore::AnthropicWIFTokenStore(AnthropicWIFParams params, std::string key,
                                               std::shared_ptr<const identityTokenSource> source,
                                               std::shared_ptr<http_ex::HttpClient> exchangeClient, Now now)
    : params_(std::move(params)),
      key_(std::move(key)),
      source_(std::move(source)),
      httpClient_(std::move(exchangeClient)),
      now_(now ? std::move(now) : Now(wallNow)) {}

// Uses an atomic rather than mu_, so the registry can compare last uses without locking each
// store.
void AnthropicWIFTokenStore::touch() { lastUsed_.store(unixNanos(now_())); }

// The caller holds mu_. The comparison is strict: with a 120 s margin and expiry at 12:00:00, the
// token passes at 11:57:59 and fails at 11:58:00.
bool AnthropicWIFTokenStore::validUntil(WIFClock::time_point now, std::chrono::seconds margin) const {
  return !token_.AccessToken.empty() && now < token_.ExpiresAt - margin;
}

std::string AnthropicWIFTokenStore::cachedToken() const {
  std::lock_guard l(mu_);
  return token_.AccessToken;
}
std::string AnthropicWIFTokenStore::cachedScope() const {
  std::lock_guard l(mu_);
  return token_.Scope;
}
// Redaction comes before the cut, because a cut through the token would leave a piece that no
// longer matches it.
std::string AnthropicWIFTokenStore::RedactErrorText(std::string_view text) const {
  return cutAnthropicWIFText(redactSecrets(text, {cachedToken()}));
}
bool AnthropicWIFTokenStore::idle() const {
  std::lock_guard l(mu_);
  return token_.AccessToken.empty() && !inflight_;
}
void AnthropicWIFTokenStore::awaitIdle() const {
  std::unique_lock l(mu_);
  idleCv_.wait(l, [&] { return !inflight_; });
}

// Loops because a joined background round may end as skipped and bring no token; the next pass
// then decides again from the current state.
Result<std::string> AnthropicWIFTokenStore::Token(const http_ex::CancelContext& ctx) {
  touch();
  for (;;) {
    std::shared_ptr<mintRound> r;
    {
      std::lock_guard l(mu_);
      const auto now = now_();
      if (validUntil(now, kFreshMargin)) return token_.AccessToken;
      if (validUntil(now, kRefreshAheadMargin)) {
        // The returned round is dropped on purpose: the caller leaves with the old token.
        // retryAfter_ keeps a failed or skipped refresh from starting again on each call.
        if (!inflight_ && now >= retryAfter_) startMint(false, false, now);
        return token_.AccessToken;
      }
      // Needs lastErr_ as well as the pause: a skipped refresh sets the pause without an error,
      // and must not stop a blocking mint once the token runs low.
      if (!inflight_ && lastErr_ && now < retryAfter_) return Fail(*lastErr_);
      r = inflight_ ? inflight_ : startMint(true, false, now);
    }
    // Waits with mu_ released, since the mint thread needs mu_ to finish the round.
    MORVELIN_TRY(got, awaitMint(ctx, r));
    if (got) return *got;
  }
}

Result<std::string> AnthropicWIFTokenStore::ForceRefresh(const http_ex::CancelContext& ctx,
                                                         const std::string& refused) {
  touch();
  for (;;) {
    std::shared_ptr<mintRound> r;
    {
      std::lock_guard l(mu_);
      const auto now = now_();
      // When several callers had the same token refused, the first refresh serves the rest: they
      // find a different token here and start no mint.
      if (token_.AccessToken != refused && validUntil(now, kRefreshAheadMargin)) return token_.AccessToken;
      if (!inflight_ && lastErr_ && now < retryAfter_) return Fail(*lastErr_);
      r = inflight_ ? inflight_ : startMint(false, true, now);
    }
    MORVELIN_TRY(got, awaitMint(ctx, r));
    if (got) return *got;
  }
}

// The caller holds mu_ and has checked that inflight_ is empty. On return the round is either
// running or, if no thread could start, already ended with an error.
std::shared_ptr<AnthropicWIFTokenStore::mintRound> AnthropicWIFTokenStore::startMint(bool blocking, bool forced,
                                                                                   WIFClock::time_point now) {
  auto round = std::make_shared<mintRound>();
  inflight_ = round;
  // A snapshot taken under mu_, so that mint can run without the lock.
  MintArgs args{!token_.AccessToken.empty(), blocking, forced, now, lastAssertionSHA_};
  // The captured self keeps the store alive until the thread ends, even if the registry has
  // dropped it meanwhile.
  auto t = StartThread([self = shared_from_this(), round, args] {
    auto res = self->mint(args);
    std::optional<Error> err;
    if (!res) err = res.error();
    else if (res->skipped && args.forced) err = ErrAnthropicWIFJTIReused();
    if (err) log::Warnf("anthropic wif: {}", err->Message());
    std::lock_guard l(self->mu_);
    self->endMint(round, err, res ? &*res : nullptr);
  });
  // The round ends at once with the refusal, as a failed mint (the caller
  // holds the store's lock).
  if (!t) {
    log::Warnf("anthropic wif: {}", t.error());
    endMint(round, Error(t.error()), nullptr);
    return round;
  }
  t->detach();
  return round;
}

Result<AnthropicWIFTokenStore::mintResult> AnthropicWIFTokenStore::mint(const MintArgs& a) {
  // One 20 s budget covers both reading the identity token and the exchange. It hangs on no
  // caller's context, so a caller that gives up does not cancel a mint others wait for.
  const auto ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(20));
  // Ties the constant to the literal above: changing kMintDeadline alone fails to compile.
  static_assert(kMintDeadline == 20s);
  auto id = source_->IdentityToken(ctx);
  if (!id) return Fail(wrapSentinel(ErrAnthropicWIFIdentityToken(), ": ", id.error().Message()));
  mintResult out;
  out.sha = sha256(*id);
  const bool hasJTI = assertionHasJTI(*id);
  // Compares with the assertion of the last successful exchange. One without a jti is never called
  // unchanged and is exchanged again.
  out.unchanged = a.hadToken && out.sha == a.lastSHA && hasJTI;
  // A blocking mint goes on even with an unchanged assertion, because its callers have no token
  // with enough life left to fall back on.
  if (out.unchanged && !a.blocking) {
    out.skipped = true;
    return out;
  }
  // An unchanged assertion was already claimed by the mint that first exchanged it.
  const bool needClaim = hasJTI && !out.unchanged;
  if (needClaim && !claimAnthropicWIFAssertion(key_, out.sha)) return Fail(ErrAnthropicWIFAssertionClaimed());
  auto t = exchangeAnthropicWIFToken(ctx, *httpClient_, *id, a.now, params_);
  if (!t) {
    // Gives back only a claim made in this call, so a failed retry of an unchanged assertion
    // leaves the earlier claim in place.
    if (needClaim) releaseAnthropicWIFAssertion(key_, out.sha);
    Error err = t.error();
    if (Is(err, ErrAnthropicWIFExchangeDenied())) {
      if (out.unchanged) return Fail(ErrAnthropicWIFJTIReused());
      // The restart hint fits only a store without a token of its own: otherwise its last exchange
      // is known here and the case above covers reuse.
      if (!a.hadToken && hasJTI) {
        return Fail(Error(err.Message() +
                              "; if this Gateway restarted recently, or another Gateway process reads the same "
                              "identity token file, Anthropic refuses the already-exchanged token as a replay "
                              "(jti_reused) until it rotates",
                          err));
      }
    }
    return Fail(std::move(err));
  }
  out.token = std::move(*t);
  return out;
}

// The caller holds mu_. res may be null only when err is set. A failure leaves token_ untouched,
// so a token with enough life left is still served.
void AnthropicWIFTokenStore::endMint(const std::shared_ptr<mintRound>& r, const std::optional<Error>& err,
                                     const mintResult* res) {
  // Cleared before waiters wake, so one that loops after a skip can start a new round instead of
  // joining this one.
  inflight_.reset();
  const auto now = now_();
  if (err) {
    lastErr_ = err;
    retryAfter_ = now + kRetryPause;
  } else if (res->skipped) {
    lastErr_.reset();
    retryAfter_ = now + kRetryPause;
  } else {
    // The old claim goes only once its successor has been exchanged. After A and then B succeed, A
    // is released and B stays claimed; had B failed, A would still be held.
    if (res->sha != lastAssertionSHA_) releaseAnthropicWIFAssertion(key_, lastAssertionSHA_);
    token_ = res->token;
    lastAssertionSHA_ = res->sha;
    lastErr_.reset();
    retryAfter_ = {};
  }
  {
    std::lock_guard l(r->m);
    r->token = token_.AccessToken;
    r->err = err;
    r->skipped = !err && res->skipped;
    r->done = true;
  }
  r->cv.notify_all();
  idleCv_.notify_all();
}

Result<std::optional<std::string>> AnthropicWIFTokenStore::awaitMint(const http_ex::CancelContext& ctx,
                                                                    const std::shared_ptr<mintRound>& r) {
  std::unique_lock l(r->m);
  // done is tested before the context, so a finished round is delivered even to a cancelled
  // caller.
  while (!r->done) {
    if (auto e = ctx.Err()) return Fail(*e);
    // Cancelling the context does not signal this condition variable, so the wait wakes every 5 ms
    // to look at it.
    r->cv.wait_for(l, 5ms);
  }
  if (r->err) return Fail(*r->err);
  if (r->skipped) return std::optional<std::string>();
  return std::optional<std::string>(r->token);
}

// ---- registry ----------------------------------------------------------------------------

namespace {

// Drops the least recently used store that holds no token, runs no mint and
// has been idle for 2 minutes; false when there is none.
bool evictUnusedAnthropicWIFStore(StoreRegistry& reg, WIFClock::time_point now) {
  // At 12:00 the limit is 11:58: a store used at 11:59 is passed over, one used at 11:50 may go.
  const int64_t limit = unixNanos(now - kLeastIdleAtCapacity);
  auto oldest = reg.stores.end();
  for (auto it = reg.stores.begin(); it != reg.stores.end(); ++it) {
    const int64_t used = it->second->lastUsed();
    // The cheap atomic test comes first; idle() locks the store's mutex.
    if (used > limit || !it->second->idle()) continue;
    if (oldest == reg.stores.end() || used < oldest->second->lastUsed()) oldest = it;
  }
  if (oldest == reg.stores.end()) return false;
  // No claims need releasing: a store without a token or a running mint holds none, as a failed
  // mint gives its claim back.
  reg.stores.erase(oldest);
  return true;
}

}  // namespace

Result<std::shared_ptr<AnthropicWIFTokenStore>> AnthropicWIFTokenStoreFor(const AnthropicWIFParams& p) {
  MORVELIN_TRY_VOID(ValidateAnthropicWIFParams(p.OrganizationID, p.ServiceAccountID, p.FederationRuleID,
                                               p.WorkspaceID, p.IdentityTokenSource, p.AzureAudience));
  const std::string key = anthropicWIFStoreKey(p);
  auto& reg = registry();
  // Held from lookup to insertion, so two callers with the same settings cannot create two stores.
  std::lock_guard l(reg.mu);
  if (auto it = reg.stores.find(key); it != reg.stores.end()) {
    it->second->touch();
    return it->second;
  }
  const auto now = reg.clock ? reg.clock() : wallNow();
  const int64_t idleLimit = unixNanos(now - kIdleSweep);
  // The sweep runs only when a new store is needed. Unlike the eviction at capacity it also drops
  // stores that hold a token, hence the release of their claims.
  for (auto it = reg.stores.begin(); it != reg.stores.end();) {
    if (it->second->lastUsed() < idleLimit) {
      releaseAnthropicWIFAssertionsOf(it->first);
      it = reg.stores.erase(it);
    } else {
      ++it;
    }
  }
  if (reg.stores.size() >= kAnthropicWIFStoreCapacity && !evictUnusedAnthropicWIFStore(reg, now))
    return Fail(ErrAnthropicWIFTokenCacheFull());
  std::shared_ptr<const identityTokenSource> source = reg.testSource;
  if (!source) {
    MORVELIN_TRY(s, newIdentityTokenSource(p));
    source = std::move(s);
  }
  auto store = std::make_shared<AnthropicWIFTokenStore>(
      p, key, std::move(source), std::make_shared<http_ex::HttpClient>(anthropicWIFExchangeClientOptions()),
      reg.clock);
  // lastUsed_ starts at 0, which would make the new store look long idle, and the next sweep would
  // remove it.
  store->touch();
  reg.stores[key] = store;
  return store;
}

void SetAnthropicWIFClockForTesting(AnthropicWIFTokenStore::Now now) {
  std::lock_guard l(registry().mu);
  registry().clock = std::move(now);
}
void SetAnthropicWIFSourceForTesting(std::shared_ptr<const identityTokenSource> source) {
  std::lock_guard l(registry().mu);
  registry().testSource = std::move(source);
}
// The two locks are taken one after the other, not nested. Stores that callers still hold live on
// outside the registry.
void ResetAnthropicWIFRegistriesForTesting() {
  {
    std::lock_guard l(registry().mu);
    registry().stores.clear();
  }
  std::lock_guard l(claims().mu);
  claims().owners.clear();
}

// ---- transport ---------------------------------------------------------------------------

std::shared_ptr<AnthropicWIFTransport> NewAnthropicWIFHTTPClient(http_ex::ClientOptions opts,
                                                                 std::shared_ptr<AnthropicWIFTokenStore> store) {
  return std::make_shared<AnthropicWIFTransport>(std::move(store), std::make_shared<http_ex::HttpClient>(std::move(opts)));
}

Result<http_ex::HttpResponse> AnthropicWIFTransport::send(const http_ex::CancelContext& ctx,
                                                          const http_ex::HttpRequest& req,
                                                          const std::string& token) const {
  // Works on a copy, because Do may send the same request a second time with another token.
  http_ex::HttpRequest out = req;
  // Header names are compared in lower case, so credentials set by the caller go whatever their
  // spelling and only one Authorization header is left.
  std::erase_if(out.headers, [](const auto& h) {
    const std::string name = AsciiLower(h.first);
    return name == "x-api-key" || name == "authorization";
  });
  out.headers.emplace_back("Authorization", "Bearer " + token);
  return next_->Do(ctx, out);
}

Result<http_ex::HttpResponse> AnthropicWIFTransport::Do(const http_ex::CancelContext& ctx,
                                                        const http_ex::HttpRequest& req) const {
  // Comes before the token is fetched, so a URL that fails the rule causes no mint and gets no
  // bearer token.
  if (auto ok = ValidateAnthropicWIFBaseURL(req.url); !ok)
    return Fail(wrapSentinel(ErrAnthropicWIFHostNotAllowed(), ": ", ok.error().Message()));
  MORVELIN_TRY(token, store_->Token(ctx));
  MORVELIN_TRY(resp, send(ctx, req, token));
  if (resp.status != 401) return resp;
  // A 10000-byte refusal is cut to its first 8192 bytes; this is the reply returned when the body
  // cannot be resent.
  if (resp.body.size() > kRefusedBodyKept) resp.body.resize(kRefusedBodyKept);
  // Passes the token that was refused, so a newer one already fetched by another request is used
  // at once.
  auto fresh = store_->ForceRefresh(ctx, token);
  if (!fresh) return Fail(Wrapf(fresh.error(), "anthropic wif: http 401 from Anthropic, then the token refresh failed: {}"));
  // A body read from the caller's descriptor cannot be produced again.
  if (req.bodyFile >= 0) return resp;
  // The second reply is returned as it is, even if it is another 401, so there is no retry loop.
  return send(ctx, req, *fresh);
}

}  // namespace morvelin::llm
