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

}  // namespace morvelin::commands
