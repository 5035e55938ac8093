// The two steps of the gateway's workload-identity login to Anthropic: an
// identity token (a JWT the gateway's own platform issues to it) from one of
// four sources, and its exchange at the provider's token endpoint for a
// short-lived access token (the OAuth JWT-bearer grant). The token store
// (wif_store.h) runs both once per mint; nothing else calls them. Provider
// texts reach error messages only redacted and cut at 512 bytes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "llm/target_checks.h"

namespace morvelin::llm {

using WIFClock = std::chrono::system_clock;

// An access token of the workload identity; an empty AccessToken is none.
struct AnthropicWIFToken {
  std::string AccessToken;
  WIFClock::time_point ExpiresAt{};
  std::string Scope;  // scope names separated by spaces
};

// Where an identity token comes from. Each call fetches afresh.
class identityTokenSource {
 public:
  virtual ~identityTokenSource() = default;
  virtual Result<std::string> IdentityToken(const http_ex::CancelContext& ctx) const = 0;
};

// Reads the projected identity-token file (the override path, else
// kAnthropicWIFIdentityTokenFile) at every call.
class fileIdentityTokenSource final : public identityTokenSource {
 public:
  Result<std::string> IdentityToken(const http_ex::CancelContext& ctx) const override;
};

// A GCP ID token for the audience, from the default credentials.
class gcpIdentityTokenSource final : public identityTokenSource {
 public:
  using NewToken = std::function<Result<std::string>(const http_ex::CancelContext&, std::string_view audience)>;
  explicit gcpIdentityTokenSource(NewToken newToken) : newToken_(std::move(newToken)) {}
  Result<std::string> IdentityToken(const http_ex::CancelContext& ctx) const override;

 private:
  NewToken newToken_;
};

// The AWS web-identity token of the gateway's identity (STS).
class awsIdentityTokenSource final : public identityTokenSource {
 public:
  using GetToken = std::function<Result<std::string>(const http_ex::CancelContext&)>;
  explicit awsIdentityTokenSource(GetToken getToken) : getToken_(std::move(getToken)) {}
  Result<std::string> IdentityToken(const http_ex::CancelContext& ctx) const override;

 private:
  GetToken getToken_;
};

// An Entra token for the target's own audience ("<audience>/.default").
class azureIdentityTokenSource final : public identityTokenSource {
 public:
  using GetToken = std::function<Result<std::string>(const http_ex::CancelContext&, std::string_view scope)>;
  azureIdentityTokenSource(std::string audience, GetToken getToken)
      : audience_(std::move(audience)), getToken_(std::move(getToken)) {}
  Result<std::string> IdentityToken(const http_ex::CancelContext& ctx) const override;

 private:
  std::string audience_;
  GetToken getToken_;
};

inline constexpr std::string_view kAnthropicWIFIdentityTokenFile = "/var/run/secrets/anthropic/token";
inline constexpr size_t kAnthropicWIFMaxIdentityTokenFile = 16384;
inline constexpr size_t kAnthropicWIFMaxExchangeReply = 8192;
inline constexpr size_t kAnthropicWIFMaxErrorText = 512;

// The source that `p.IdentityTokenSource` names ("file", "gcp", "aws",
// "azure"); any other name is a configuration error.
Result<std::shared_ptr<const identityTokenSource>> newIdentityTokenSource(const AnthropicWIFParams& p);

// The default fetchers of the cloud sources.
Result<std::string> newGCPIdentityToken(const http_ex::CancelContext& ctx, std::string_view audience);
Result<std::string> fetchAWSWebIdentityToken(const http_ex::CancelContext& ctx);
Result<std::string> fetchAzureIdentityToken(const http_ex::CancelContext& ctx, std::string_view scope);

// The configured region, else what `lookup` names within 2 seconds, else
// us-east-1 with a warning in the log.
using AWSRegionLookup = std::function<Result<std::string>(const http_ex::CancelContext&)>;
std::string anthropicWIFAWSRegion(const http_ex::CancelContext& ctx, const std::string& configured,
                                  const AWSRegionLookup& lookup);

// "anthropic wif token exchange: invalid request"
const Error& ErrAnthropicWIFExchangeInvalidRequest();
// "anthropic wif token exchange: denied (http 401 Authentication failed); ..."
const Error& ErrAnthropicWIFExchangeDenied();

// The JWT-bearer grant at the token endpoint (the override URL, else the
// public API base and "/v1/oauth/token"); the expiry counts from `start`.
// `client` must not follow redirects.
Result<AnthropicWIFToken> exchangeAnthropicWIFToken(const http_ex::CancelContext& ctx, http_ex::HttpClient& client,
                                                    const std::string& assertion, WIFClock::time_point start,
                                                    const AnthropicWIFParams& p);

// Every occurrence of each non-empty secret, in list order, becomes
// "[redacted]".
std::string redactSecrets(std::string_view text, const std::vector<std::string>& secrets);
// At most 512 bytes, never splitting a UTF-8 character.
std::string cutAnthropicWIFText(std::string_view text);

}  // namespace morvelin::llm
