// A small Cloud KMS client over the REST v1 surface: Google credentials of a
// target (a service-account key or the instance's metadata server), OAuth2
// tokens, the key, version and import-job operations the manager uses, and
// the gRPC status names read from the HTTP replies.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "infra/types/target_details_clouds.h"

namespace morvelin::kms::gcp {

// The gRPC status of a failed call ("NOT_FOUND", "DEADLINE_EXCEEDED",
// "UNAVAILABLE", ...), found anywhere in an error's chain.
struct Status {
  std::string code;
};
std::string StatusCode(const Error& err);

struct GoogleCredentials {
  bool metadata = false;  // the instance's own service account
  std::string clientEmail, privateKey, tokenURI;
};
// The target's credentials: the default ones of the environment with
// "use_gw_cloud_identity", else its service-account key (base64 or JSON).
Result<GoogleCredentials> GcpGetCreds(const types::GcpTargetDetails* details);

struct CryptoKey {
  std::string name;
  std::string purpose;
  std::map<std::string, std::string> labels;
};
struct KeyVersion {
  std::string name;
  std::string state;
};
struct ImportJob {
  std::string name;
  std::string state;
  std::string publicKeyPem;
};

class KmsClient {
 public:
  explicit KmsClient(GoogleCredentials creds) : creds_(std::move(creds)) {}

  Result<CryptoKey> GetCryptoKey(const std::string& name);
  Result<CryptoKey> CreateCryptoKey(const std::string& keyRing, const std::string& id, const std::string& purpose,
                                    const std::string& algorithm, const std::string& protectionLevel,
                                    const std::map<std::string, std::string>& labels);
  Result<CryptoKey> UpdateCryptoKeyLabels(const std::string& name, const std::map<std::string, std::string>& labels);
  Result<ImportJob> CreateImportJob(const std::string& keyRing, const std::string& id,
                                    const std::string& protectionLevel);
  Result<ImportJob> GetImportJob(const std::string& name);
  Result<KeyVersion> ImportCryptoKeyVersion(const std::string& key, const std::string& algorithm,
                                            const std::string& importJob, const std::string& wrappedKey);
  Result<void> UpdateCryptoKeyPrimaryVersion(const std::string& key, const std::string& versionId);
  // retry: whether the call follows the retry rule.
  Result<KeyVersion> GetCryptoKeyVersion(const std::string& name, bool retry = true);
  Result<KeyVersion> UpdateCryptoKeyVersionState(const std::string& name, const std::string& state);
  Result<std::vector<KeyVersion>> ListCryptoKeyVersions(const std::string& key);
  Result<void> DestroyCryptoKeyVersion(const std::string& name);

 private:
  Result<std::string> token();
  Result<std::string> call(const std::string& method, const std::string& path, const std::string& body, bool retry);
  GoogleCredentials creds_;
  std::string token_;
};

}  // namespace morvelin::kms::gcp
