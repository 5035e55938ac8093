// Account custom fields and desktop-application settings, in the forms that
// items carry them. Other account records join this file.
#pragma once

#include <cstdint>
#include <string>

#include "infra/types/text_types.h"

namespace morvelin::types {

// An item's value of one of the account's custom fields.
struct ItemCustomFieldsDetails {
  int64_t ID = 0;
  int64_t FieldID = 0;
  std::string Name;
  std::string Value;
  bool Required = false;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(ID, R"(json:"id,omitempty")");
    MV_FIELD(FieldID, R"(json:"field_id,omitempty")");
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Value, R"(json:"value,omitempty")");
    MV_FIELD(Required, R"(json:"required")");
  }
};

// A labelled field of an imported password-manager entry.
struct CustomField {
  std::string Label;
  void Reflect(reflect::Fields& f) { MV_FIELD(Label, R"(json:"label")"); }
};

struct DesktopAppConf {
  int64_t DefaultCertIssuerId = 0;
  std::string DefaultCertIssuerName;
  std::string SecureWebAccessUrl;
  std::string SecureWebProxyUrl;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(DefaultCertIssuerId, R"(json:"default_cert_issuer_id,omitempty")");
    MV_FIELD(DefaultCertIssuerName, R"(json:"default_cert_issuer_name,omitempty")");
    MV_FIELD(SecureWebAccessUrl, R"(json:"secure_web_access_url,omitempty")");
    MV_FIELD(SecureWebProxyUrl, R"(json:"secure_web_proxy_url,omitempty")");
  }
};

}  // namespace morvelin::types
