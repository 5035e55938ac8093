// The refresh of a ChatGPT account login's OAuth tokens: when a refresh is
// due (the access token's JWT expiry, else 8 days after the last refresh),
// the refresh-token grant at the provider's token endpoint, the reason of a
// refused refresh, and one refresh at a time per token holder, persisted
// before the new access token is used.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "llm/records.h"

namespace morvelin::llm {

// The provider's token endpoint and the public client id of its command-line
// login. Read at each use; tests point them at a fake.
struct ChatGPTOAuthEndpoints {
  std::string tokenURL = "https://auth.openai.com/oauth/token";
  std::string clientID;
  http_ex::TlsConfig tls;
};
ChatGPTOAuthEndpoints& LLMChatGPTOAuthEndpoints();

inline constexpr std::chrono::seconds kChatGPTOAuthRefreshAfter{691200};  // 8 days

// "chatgpt oauth refresh token is no longer valid; ...": every refresh
// refused with 401 wraps it.
const Error& ErrChatGPTOAuthRefreshTokenInvalid();

// The access token to use, refreshed first when due or when forced.
Result<std::string> EnsureFreshChatGPTOAuthToken(const http_ex::CancelContext& ctx, ChatGPTOAuthConfig& store,
                                                 bool force);
bool ShouldRefreshChatGPTOAuthToken(std::string_view accessToken,
                                    const std::optional<std::chrono::system_clock::time_point>& lastRefresh,
                                    std::chrono::system_clock::time_point now);
// The "exp" of an unverified JWT; nothing when there is none.
std::optional<std::chrono::system_clock::time_point> parseJWTExpiry(std::string_view token);
Result<ChatGPTOAuthTokens> RefreshChatGPTOAuthToken(const http_ex::CancelContext& ctx, const std::string& refreshToken);
std::string classifyChatGPTOAuthRefreshFailure(std::string_view body);
std::string chatGPTOAuthTokenEndpoint();

}  // namespace morvelin::llm
