/*
 * Stores refreshed ChatGPT tokens through the callback before the in-memory copy adopts them.
 */
#include "llm/records.h"

namespace morvelin::llm {

Result<void> ChatGPTOAuthConfig::PersistRefreshedTokens(const http_ex::CancelContext& ctx,
                                                        const ChatGPTOAuthTokens& tokens) {
  if (!Persist) return Fail("missing chatgpt oauth token persist callback");
  // An error returns here, before a field is touched, so the old tokens stay in use.
  MORVELIN_TRY_VOID(Persist(ctx, tokens));
  AccessToken = tokens.AccessToken;
  RefreshToken = tokens.RefreshToken;
  LastRefresh = std::chrono::system_clock::now();
  return {};
}

}  // namespace morvelin::llm
