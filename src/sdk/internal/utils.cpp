// Small pieces the client's operations share.
#include <algorithm>

#include "core/json.h"
#include "core/strconv.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/static_secret.h"

namespace morvelin::sdk::internal {

Error newApiErr(const Error& cause, std::string_view description) {
  if (const auto* api = cause.As<common::ApiError>())
    return common::NewError(api->ErrorCode, description, cause);
  return Errorf("{}, error: {}", description, cause.Message());
}

Result<std::vector<int64_t>> getSortedKFMsIds(const std::map<std::string, std::string>& hosts) {
  std::vector<int64_t> ids;
  for (const auto& [k, _] : hosts) {
    MORVELIN_TRY(id, strconv::Atoi(k));
    ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

Result<Bytes> getAppendParentToCert(const std::string& parentB64, crypto_ex::ByteView cert) {
  auto parent = crypto_ex::Base64Decode(parentB64);
  if (!parent) return Fail("failed to decode parent certificate: {}", parent.error().Message());
  Bytes out(cert.begin(), cert.end());
  out.insert(out.end(), parent->begin(), parent->end());
  return out;
}

std::string addUsernameToSecretValue(const std::string& value, const std::string& username) {
  // Re-encoded from the exact number texts: integers above 2^53 stay exact.
  return static_secret::AddUsername(value, username);
}

std::string formatErrorMap(const std::map<std::string, std::string>& errs) {
  auto out = json::Marshal(errs);
  if (out) return *out;
  std::string joined;
  for (const auto& [k, v] : errs) {
    if (!joined.empty()) joined += "; ";
    joined += k + ": " + v;
  }
  return joined;
}

}  // namespace morvelin::sdk::internal
