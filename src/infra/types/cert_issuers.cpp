#include "infra/types/cert_issuers.h"

#include "core/gofmt.h"
#include "core/json.h"

namespace morvelin::types {

Result<void> CertificateIssueInfo::Scan(const Any& value) {
  if (const auto* bytes = value.As<std::vector<uint8_t>>()) {
    return json::Unmarshal(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                           *this);
  }
  return Fail("value field must be a []byte, got {} instead", gofmt::TypeName(value));
}

}  // namespace morvelin::types

MORVELIN_TYPES_CERT_ISSUERS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)

namespace morvelin::types {

// Defined once here rather than in every unit that includes the header, and
// made before the objects of the other units, which may read them.
[[gnu::init_priority(101)]] const CertIssuerType kSSHCertIssuer{"ssh_certificate"};
[[gnu::init_priority(101)]] const CertIssuerType kPKICertIssuer{"pki_certificate"};
[[gnu::init_priority(101)]] const CAMode kCAModePrivate{"private"};

}  // namespace morvelin::types
