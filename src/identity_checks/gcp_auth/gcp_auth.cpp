#include "identity_checks/gcp_auth/gcp_auth.h"

#include <string>
#include <vector>

#include "core/json.h"
#include "infra/log/log.h"
#include "platform/common.h"

namespace morvelin::authentication::gcp_auth {

Result<void> ValidateServiceAccountJSON(std::string_view key) {
  AnyMap m;
  if (auto r = json::Unmarshal(key, m); !r) return Fail("failed to parse service account JSON: {}", r.error().Message());
  std::string missing;
  for (const char* name : {"auth_uri", "token_uri", "auth_provider_x509_cert_url", "client_x509_cert_url"}) {
    auto it = m.find(name);
    const std::string* s = it == m.end() ? nullptr : it->second.As<std::string>();
    if (s && !platform::TrimSpace(*s).empty()) continue;
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  if (!missing.empty()) log::Warnf("[GCP_IAM_AUTH] service account is missing required fields: {}", missing);
  return {};
}

}  // namespace morvelin::authentication::gcp_auth
