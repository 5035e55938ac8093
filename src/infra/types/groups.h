// SCIM settings in the form that auth methods carry them. The group,
// identity and SCIM records join this file.
#pragma once

#include <string>

#include "infra/types/access_types.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "human", "service_account" or "ai_agent".
struct IdentityType : TextType {
  using TextType::TextType;
};

// "public" or "private".
struct ScimEndpoint : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::IdentityType)
MORVELIN_TEXT_TYPE(morvelin::types::ScimEndpoint)

namespace morvelin::types {

struct ScimSettings {
  bool Enabled = false;
  std::string BearerAccessId;
  IdentityType DefaultIdentityType;
  ScimEndpoint Endpoint;
  std::string GatewayUrl;
  std::string ProvisionedAccessId;
  AccessRulesType ProvisionedType;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Enabled, R"(json:"enabled")");
    MV_FIELD(BearerAccessId, R"(json:"bearer_access_id,omitempty")");
    MV_FIELD(DefaultIdentityType, R"(json:"default_identity_type,omitempty")");
    MV_FIELD(Endpoint, R"(json:"endpoint,omitempty")");
    MV_FIELD(GatewayUrl, R"(json:"gateway_url,omitempty")");
    MV_FIELD(ProvisionedAccessId, R"(json:"provisioned_access_id,omitempty")");
    MV_FIELD(ProvisionedType, R"(json:"provisioned_type,omitempty")");
  }
};

}  // namespace morvelin::types
