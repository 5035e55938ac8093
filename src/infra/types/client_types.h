// Records of client types and gateway logins that the item and auth-method
// records carry. The client-type operations and the relay reply join this
// file.
#pragma once

#include <cstdint>
#include <string>

#include "infra/types/text_types.h"

namespace morvelin::types {

// The origin of an imported item.
struct ImporterInfo {
  std::string ExternalItemId;
  int64_t Version = 0;
  int64_t SourceVersion = 0;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(ExternalItemId, R"(json:"external_item_id,omitempty")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
    MV_FIELD(SourceVersion, R"(json:"source_version,omitempty")");
  }
};

// The gateway through which an auth method's logins must pass.
struct AuthViaGwConfig {
  std::string AuthorizedGwClusterName;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(AuthorizedGwClusterName, R"(json:"authorized_gw_cluster_name,omitempty")");
  }
};

}  // namespace morvelin::types
