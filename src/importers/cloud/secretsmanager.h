// The AWS Secrets Manager importer: every listed secret's text value, one
// version each, its ARN as metadata.
#pragma once

#include <string>

#include "core/reflect.h"
#include "importers/importer.h"

namespace morvelin::importer::cloud {

class awsSMFetcher final : public Fetcher {
 public:
  std::string AWSKey;
  std::string AWSSecret;
  std::string AWSRegion;
  std::string AWSEndpoint;
  bool AWSDisableSSL = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AWSKey, R"(json:"key")");
    MV_FIELD(AWSSecret, R"(json:"secret")");
    MV_FIELD(AWSRegion, R"(json:"region")");
    MV_FIELD(AWSEndpoint, R"(json:"endpoint")");
    MV_FIELD(AWSDisableSSL, R"(json:"disable_ssl")");
  }

  Result<void> Fetch(FetcherInput in) override;
  std::string GetFetcherType() override { return "AWS Secrets Manager"; }
};

// Registers "secretsmanager".
void RegisterSecretsManager();

}  // namespace morvelin::importer::cloud
