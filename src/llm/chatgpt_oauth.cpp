#include "llm/chatgpt_oauth.h"

#include <cmath>

#include "core/ascii.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/http_ex/http_client.h"
#include "llm/json_helpers.h"
#include "llm/wif_exchange.h"

namespace morvelin::llm {
namespace {

using namespace json_helpers;

constexpr size_t kMaxReply = 8192;

// A member that is a string, or nothing.
std::optional<std::string> text(const AnyMap* m, const char* key) {
  if (m == nullptr) return std::nullopt;
  auto it = m->find(key);
  if (it == m->end()) return std::nullopt;
  const std::string* s = it->second.As<std::string>();
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

// Whether every listed member is absent, null or a string (the decoding of
// a reply into text fields fails otherwise).
bool textsOrAbsent(const AnyMap& m, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    auto it = m.find(k);
    if (it != m.end() && !it->second.IsNil() && !it->second.As<std::string>()) return false;
  }
  return true;
}

}  // namespace

ChatGPTOAuthEndpoints& LLMChatGPTOAuthEndpoints() {
  static ChatGPTOAuthEndpoints e;
  return e;
}

std::string chatGPTOAuthTokenEndpoint() { return LLMChatGPTOAuthEndpoints().tokenURL; }

const Error& ErrChatGPTOAuthRefreshTokenInvalid() {
  static const Error e{
      "chatgpt oauth refresh token is no longer valid; the customer must run `codex login` again and update the "
      "target"};
  return e;
}

std::optional<std::chrono::system_clock::time_point> parseJWTExpiry(std::string_view token) {
  const size_t a = token.find('.');
  if (a == std::string_view::npos) return std::nullopt;
  const size_t b = token.find('.', a + 1);
  if (b == std::string_view::npos || token.find('.', b + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view payload = token.substr(a + 1, b - a - 1);
  if (payload.find('=') != std::string_view::npos) return std::nullopt;
  auto decoded = urlx::Base64RawURLDecode(payload);
  if (!decoded) return std::nullopt;
  auto parsed = json::ParseAny(*decoded);
  const AnyMap* m = parsed ? obj(*parsed) : nullptr;
  if (m == nullptr) return std::nullopt;
  auto it = m->find("exp");
  if (it == m->end()) return std::nullopt;
  const double* exp = it->second.As<double>();
  if (exp == nullptr || std::floor(*exp) != *exp || *exp == 0 || std::abs(*exp) > 9.2e15) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::seconds(static_cast<int64_t>(*exp)));
}

bool ShouldRefreshChatGPTOAuthToken(std::string_view accessToken,
                                    const std::optional<std::chrono::system_clock::time_point>& lastRefresh,
                                    std::chrono::system_clock::time_point now) {
  if (auto exp = parseJWTExpiry(accessToken)) return now >= *exp;
  if (lastRefresh) return now - *lastRefresh >= kChatGPTOAuthRefreshAfter;
  return true;
}

std::string classifyChatGPTOAuthRefreshFailure(std::string_view body) {
  auto parsed = json::ParseAny(body);
  const AnyMap* m = parsed ? obj(*parsed) : nullptr;
  if (m == nullptr) return "unknown reason";
  auto codeMember = m->find("code");
  if (codeMember != m->end() && !codeMember->second.IsNil() && !codeMember->second.As<std::string>())
    return "unknown reason";
  std::string code = text(m, "code").value_or("");
  if (code.empty()) {
    if (auto e = m->find("error"); e != m->end()) {
      if (const AnyMap* eo = obj(e->second); eo && text(eo, "code") && !text(eo, "code")->empty()) {
        code = *text(eo, "code");
      } else if (const std::string* s = e->second.As<std::string>()) {
        code = *s;
      }
    }
  }
  code = AsciiLower(code);
  if (code == "refresh_token_expired") return "refresh token expired";
  if (code == "refresh_token_invalidated") return "refresh token was revoked";
  if (code == "refresh_token_reused") return "refresh token was already used - rotated refresh tokens are single-use";
  return "unknown reason";
}

Result<ChatGPTOAuthTokens> RefreshChatGPTOAuthToken(const http_ex::CancelContext& ctx, const std::string& refreshToken) {
  if (refreshToken.empty()) return Fail("missing chatgpt oauth refresh token");
  const auto& ep = LLMChatGPTOAuthEndpoints();
  http_ex::HttpRequest req{.method = "POST",
                           .url = chatGPTOAuthTokenEndpoint(),
                           .body = marshal(M({{"client_id", S(ep.clientID)},
                                              {"grant_type", S("refresh_token")},
                                              {"refresh_token", S(refreshToken)}}))};
  req.headers = {{"Content-Type", "application/json"}};
  http_ex::HttpClient client({.timeout = Seconds(20), .tls = ep.tls});
  auto resp = client.Do(ctx, req);
  if (!resp) return Fail(Wrapf(resp.error(), "failed to reach chatgpt oauth token endpoint: {}"));
  if (resp->bodyError) return Fail(Wrapf(*resp->bodyError, "failed to read chatgpt oauth refresh response: {}"));
  const std::string body = resp->body.substr(0, kMaxReply);
  if (resp->status == 401) {
    const Error& s = ErrChatGPTOAuthRefreshTokenInvalid();
    return Fail(Error(s.Message() + " (" + classifyChatGPTOAuthRefreshFailure(body) + ")", s));
  }
  if (resp->status >= 200 && resp->status <= 299) {
    auto parsed = json::ParseAny(body);
    if (!parsed) return Fail(Wrapf(parsed.error(), "failed to decode chatgpt oauth refresh response: {}"));
    const AnyMap* m = obj(*parsed);
    if (m == nullptr || !textsOrAbsent(*m, {"id_token", "access_token", "refresh_token"}))
      return Fail("failed to decode chatgpt oauth refresh response: the reply is not an object of texts");
    ChatGPTOAuthTokens t{text(m, "access_token").value_or(""), text(m, "refresh_token").value_or(""),
                         text(m, "id_token").value_or("")};
    if (t.AccessToken.empty() || t.RefreshToken.empty())
      return Fail("chatgpt oauth refresh response is missing access_token or refresh_token");
    return t;
  }
  // A provider that quotes the refresh token back must not put it in our
  // error text.
  return Fail("chatgpt oauth token refresh failed: http {}: {}", resp->status, redactSecrets(body, {refreshToken}));
}

Result<std::string> EnsureFreshChatGPTOAuthToken(const http_ex::CancelContext& ctx, ChatGPTOAuthConfig& store,
                                                 bool force) {
  std::lock_guard lock(store.RefreshLock());
  const auto cur = store.CurrentTokens();
  if (!force && !ShouldRefreshChatGPTOAuthToken(cur.AccessToken, cur.LastRefresh, std::chrono::system_clock::now()))
    return cur.AccessToken;
  MORVELIN_TRY(tokens, RefreshChatGPTOAuthToken(ctx, cur.RefreshToken));
  if (auto saved = store.PersistRefreshedTokens(ctx, tokens); !saved)
    return Fail(Wrapf(saved.error(), "refreshed chatgpt oauth token but failed to persist it: {}"));
  return tokens.AccessToken;
}

}  // namespace morvelin::llm
