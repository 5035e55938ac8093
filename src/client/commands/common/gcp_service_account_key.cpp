#include "client/commands/common/gcp_service_account_key.h"

#include "client/commands/common/util.h"
#include "core/urlx.h"

namespace morvelin::commands {

Result<void> GcpServiceAccountKey::ExtractNonRotatorGcpServiceAccountKey(bool curl) {
  if (!ServiceAccountKey.empty()) return {};
  if (ServiceAccountKeyFilePath.empty() || curl) return Fail("Missing service account key");
  MORVELIN_TRY(content, readSecretValueFromFile(ServiceAccountKeyFilePath, "GCP service account key"));
  // The decoder skips line ends, as a key file wrapped at 76 columns has them.
  std::string compact;
  for (char c : content)
    if (c != '\r' && c != '\n') compact += c;
  ServiceAccountKey = urlx::Base64StdDecode(compact) ? content : urlx::Base64StdEncode(content);
  return {};
}

Result<void> GcpServiceAccountKey::ExtractRotatorGcpServiceAccountKey(bool curl) {
  if (!ServiceAccountKey.empty()) {
    auto key = urlx::Base64StdDecode(ServiceAccountKey);
    if (!key) return Fail(Wrapf(key.error(), "failed to decode service account key, {}"));
    serviceAccountKeyDecoded = std::move(*key);
    return {};
  }
  if (curl || ServiceAccountKeyFilePath.empty()) return Fail("Missing service account key");
  MORVELIN_TRY(content, readSecretValueFromFile(ServiceAccountKeyFilePath, "GCP service account key"));
  auto decoded = urlx::Base64StdDecode(content);
  serviceAccountKeyDecoded = decoded ? std::move(*decoded) : std::move(content);
  return {};
}

}  // namespace morvelin::commands
