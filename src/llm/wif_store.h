// The shared store of the workload identity's Anthropic access tokens and
// the HTTP transport that spends them. One store per distinct set of
// settings in the process (AnthropicWIFTokenStoreFor), at most 1024; a store
// mints (identity token, then exchange) one at a time, serves a token with
// more than 120 s left at once, refreshes it in the background between 30 s
// and 120 s, replays a failed mint's error for 10 s, and never spends an
// identity token that carries a "jti" twice, nor lets two stores spend the
// same one.
//
//   MORVELIN_TRY(store, llm::AnthropicWIFTokenStoreFor(params));
//   llm::AnthropicWIFTransport t(store, client);
//   auto resp = t.Do(ctx, req);   // bearer token set, host checked, one retry after a 401
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "llm/target_checks.h"
#include "llm/wif_exchange.h"

namespace morvelin::llm {

const Error& ErrAnthropicWIFTokenCacheFull();    // "anthropic wif token cache is full; retry later"
const Error& ErrAnthropicWIFIdentityToken();     // "anthropic wif identity token"
const Error& ErrAnthropicWIFJTIReused();         // "... (jti reused); ..."
const Error& ErrAnthropicWIFHostNotAllowed();    // "anthropic wif: host not allowed"
const Error& ErrAnthropicWIFAssertionClaimed();  // "... already exchanged the Gateway identity token; ..."

inline constexpr size_t kAnthropicWIFStoreCapacity = 1024;

class AnthropicWIFTokenStore : public std::enable_shared_from_this<AnthropicWIFTokenStore> {
 public:
  using Now = std::function<WIFClock::time_point()>;

  AnthropicWIFTokenStore(AnthropicWIFParams params, std::string key, std::shared_ptr<const identityTokenSource> source,
                         std::shared_ptr<http_ex::HttpClient> exchangeClient, Now now);

  // An access token valid now.
  Result<std::string> Token(const http_ex::CancelContext& ctx);
  // A newer token than `refused`, which the provider turned down.
  Result<std::string> ForceRefresh(const http_ex::CancelContext& ctx, const std::string& refused);
  // The current token and scope ("" when none); no mint.
  std::string cachedToken() const;
  std::string cachedScope() const;
  // The current access token redacted, then the 512-byte cut.
  std::string RedactErrorText(std::string_view text) const;

  const AnthropicWIFParams& Params() const { return params_; }
  const std::string& Key() const { return key_; }
  // Records a use now (the registry's idle rules read it).
  void touch();
  int64_t lastUsed() const { return lastUsed_.load(); }
  // Whether the store holds no token and runs no mint.
  bool idle() const;
  // Waits until no mint is in flight (tests and shutdown).
  void awaitIdle() const;

 private:
  struct mintRound;
  struct mintResult {
    AnthropicWIFToken token;
    std::array<unsigned char, 32> sha{};
    bool unchanged = false;
    bool skipped = false;
  };
  struct MintArgs {
    bool hadToken, blocking, forced;
    WIFClock::time_point now;
    std::array<unsigned char, 32> lastSHA;
  };
  enum class Step { Return, Error, Wait };

  bool validUntil(WIFClock::time_point now, std::chrono::seconds margin) const;
  std::shared_ptr<mintRound> startMint(bool blocking, bool forced, WIFClock::time_point now);
  Result<mintResult> mint(const MintArgs& a);
  void endMint(const std::shared_ptr<mintRound>& r, const std::optional<Error>& err, const mintResult* res);
  // The mint's token; nothing when it was skipped (try again).
  Result<std::optional<std::string>> awaitMint(const http_ex::CancelContext& ctx, const std::shared_ptr<mintRound>& r);

  const AnthropicWIFParams params_;
  const std::string key_;
  const std::shared_ptr<const identityTokenSource> source_;
  const std::shared_ptr<http_ex::HttpClient> httpClient_;
  const Now now_;

  mutable std::mutex mu_;
  mutable std::condition_variable idleCv_;
  AnthropicWIFToken token_;
  std::array<unsigned char, 32> lastAssertionSHA_{};
  std::shared_ptr<mintRound> inflight_;
  WIFClock::time_point retryAfter_{};
  std::optional<Error> lastErr_;
  std::atomic<int64_t> lastUsed_{0};
};

// The settings' key: the six values joined by zero bytes, SHA-256, hex.
std::string anthropicWIFStoreKey(const AnthropicWIFParams& p);
// The shared store of these settings (validated first).
Result<std::shared_ptr<AnthropicWIFTokenStore>> AnthropicWIFTokenStoreFor(const AnthropicWIFParams& p);

// True when the identity token's unverified claims hold a non-empty "jti".
bool assertionHasJTI(const std::string& identityToken);

// Tests only: the clock of the stores made from now on and of the registry
// (nullptr: the wall clock); the source of those stores (nullptr: the one
// the settings name); and an empty registry.
void SetAnthropicWIFClockForTesting(AnthropicWIFTokenStore::Now now);
void SetAnthropicWIFSourceForTesting(std::shared_ptr<const identityTokenSource> source);
void ResetAnthropicWIFRegistriesForTesting();

// The transport: every request's URL must pass the workload-identity URL
// rule; "X-API-Key" is dropped and the store's bearer token set; after a 401
// the token is refreshed once and the request sent once more when its body
// can be sent again (a body streamed from a file cannot: the 401 reply, its
// body kept, is returned).
class AnthropicWIFTransport {
 public:
  AnthropicWIFTransport(std::shared_ptr<AnthropicWIFTokenStore> store, std::shared_ptr<http_ex::HttpClient> next)
      : store_(std::move(store)), next_(std::move(next)) {}
  Result<http_ex::HttpResponse> Do(const http_ex::CancelContext& ctx, const http_ex::HttpRequest& req) const;
  const std::shared_ptr<AnthropicWIFTokenStore>& Store() const { return store_; }

 private:
  Result<http_ex::HttpResponse> send(const http_ex::CancelContext& ctx, const http_ex::HttpRequest& req,
                                     const std::string& token) const;
  std::shared_ptr<AnthropicWIFTokenStore> store_;
  std::shared_ptr<http_ex::HttpClient> next_;
};

// A transport over a new HttpClient of `opts` that takes its credentials
// from `store`.
std::shared_ptr<AnthropicWIFTransport> NewAnthropicWIFHTTPClient(http_ex::ClientOptions opts,
                                                                 std::shared_ptr<AnthropicWIFTokenStore> store);

// The exchange's HTTP client options (20 s, no redirects).
http_ex::ClientOptions anthropicWIFExchangeClientOptions();

}  // namespace morvelin::llm
