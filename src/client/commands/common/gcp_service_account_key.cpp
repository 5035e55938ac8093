#include "client/commands/common/gcp_service_account_key.h"

#include "client/commands/common/util.h"
#include "core/urlx.h"

namespace morvelin::commands {

Result<std::string> Base64StdDecodeSkippingLineBreaks(std::string_view text) {
  std::string compact;
  for (char c : text)
    if (c != '\r' && c != '\n') compact += c;
  return urlx::Base64StdDecode(compact);
}

Result<void> GcpServiceAccountKey::ExtractNonRotatorGcpServiceAccountKey(bool curl) {
  if (!ServiceAccountKey.empty()) return {};
  if (ServiceAccountKeyFilePath.empty() || curl) return Fail("Missing service account key");
  MORVELIN_TRY(content, readSecretValueFromFile(ServiceAccountKeyFilePath, "GCP service account key"));
  ServiceAccountKey = Base64StdDecodeSkippingLineBreaks(content) ? content : urlx::Base64StdEncode(content);
  return {};
}

Result<void> GcpServiceAccountKey::ExtractRotatorGcpServiceAccountKey(bool curl) {
  if (!ServiceAccountKey.empty()) {
    auto decoded = Base64StdDecodeSkippingLineBreaks(ServiceAccountKey);
    if (!decoded) return Fail(Wrapf(decoded.error(), "failed to decode service account key, {}"));
    serviceAccountKeyDecoded = std::move(*decoded);
    return {};
  }
  if (ServiceAccountKeyFilePath.empty() || curl) return Fail("Missing service account key");
  MORVELIN_TRY(content, readSecretValueFromFile(ServiceAccountKeyFilePath, "GCP service account key"));
  auto decoded = Base64StdDecodeSkippingLineBreaks(content);
  serviceAccountKeyDecoded = decoded ? std::move(*decoded) : std::move(content);
  return {};
}

}  // namespace morvelin::commands
