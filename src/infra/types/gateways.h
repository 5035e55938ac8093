// Bastion records in the forms that items carry them. The gateway records
// join this file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/gotime.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

struct BastionListEntry {
  std::string ClusterName;
  std::string AccessID;
  Time LastReport;
  std::string DisplayName;
  std::vector<std::string> AllowedAccessIDs;
  std::vector<std::string> AllowedUrls;
  std::map<std::string, std::vector<std::string>> AllowedUrlsPerInstance;
  bool HasGatewayIdentity = false;
  std::map<std::string, std::string> BastionURLsPerType;
  int64_t BastionSSHPort = 0;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(ClusterName, R"(json:"cluster_name,omitempty")");
    MV_FIELD(AccessID, R"(json:"access_id,omitempty")");
    MV_FIELD(LastReport, R"(json:"last_report,omitempty")");
    MV_FIELD(DisplayName, R"(json:"display_name,omitempty")");
    MV_FIELD(AllowedAccessIDs, R"(json:"allowed_access_ids,omitempty")");
    MV_FIELD(AllowedUrls, R"(json:"allowed_urls,omitempty")");
    MV_FIELD(AllowedUrlsPerInstance, R"(json:"allowed_urls_per_instance,omitempty")");
    MV_FIELD(HasGatewayIdentity, R"(json:"has_gateway_identity")");
    MV_FIELD(BastionURLsPerType, R"(json:"bastion_urls_per_type,omitempty")");
    MV_FIELD(BastionSSHPort, R"(json:"bastion_ssh_port,omitempty")");
  }
};

struct BastionsList {
  std::vector<std::optional<BastionListEntry>> Clusters;
  void Reflect(reflect::Fields& f) { MV_FIELD(Clusters, R"(json:"clusters")"); }
};

}  // namespace morvelin::types
