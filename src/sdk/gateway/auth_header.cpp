#include "sdk/gateway/auth_header.h"

#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::sdk::gateway {

Result<HeaderMap> BuildAuthHeader(
    const auth::SystemAccessCredentialsReplyObj* creds, const std::function<std::string()>& tokenFn,
    const std::function<Result<auth::GetTempTokenOutput>(const auth::SystemAccessCredentialsReplyObj&)>&
        tempTokenFn) {
  if (creds == nullptr) return Fail("missing credentials");
  auto enc = json::Marshal(*creds);
  if (!enc) return Fail(Wrapf(enc.error(), "failed to marshal credentials for auth header fallback: {}"));
  std::string value = urlx::Base64StdEncode(*enc);
  if (value.size() > auth::kLongCredsLimit) {
    auto token = auth::ResolveAuthToken(creds, tokenFn, tempTokenFn);
    if (token && !token->empty()) value = *token;
  }
  return HeaderMap{{"Authorization", "Bearer " + value}};
}

}  // namespace morvelin::sdk::gateway
