// The GCP Secret Manager importer: every secret of a project with all its
// versions, the newest first and numbered from "1"; a disabled or destroyed
// version arrives without a value.
#pragma once

#include <string>

#include "core/reflect.h"
#include "importers/importer.h"

namespace morvelin::importer::cloud {

class gcpSMFetcher final : public Fetcher {
 public:
  std::string GCPCredentialsJSON;
  std::string ProjectId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GCPCredentialsJSON, R"(json:"gcp_credentials_json")");
    MV_FIELD(ProjectId, R"(json:"project_id,omitempty")");
  }
  // Not a setting: the service's address instead of the public one (tests
  // reach a store on 127.0.0.1 through it).
  std::string Endpoint;

  Result<void> Fetch(FetcherInput in) override;
  std::string GetFetcherType() override { return "GCP Secrets Manager"; }
};

// "" stays ""; a value beginning with "projects/" is only trimmed; any other
// gets that prefix.
std::string normalizeProjectID(std::string_view id);

// Registers "gcp_secret_manager".
void RegisterGcpSecretManager();

}  // namespace morvelin::importer::cloud
