/*
 * Chooses the container parser for a file format and converts parsed certificates to records.
 * Formats match exactly and in lower case, so "PFX" is refused.
 */
#include "infra/encoding_ex/certificate/certificate.h"

#include "core/gofmt.h"
#include "infra/encoding_ex/certificate/crt/crt.h"
#include "infra/encoding_ex/certificate/pem/pem.h"
#include "infra/encoding_ex/certificate/pkcs12/pkcs12.h"

namespace morvelin::encoding_ex::certificate {

Result<std::unique_ptr<Parser>> NewParserByFormat(std::string_view format, std::string password) {
  // The password goes to this parser alone; the other formats ignore it.
  if (format == "p12" || format == "pfx") return std::unique_ptr<Parser>(new pkcs12::Parser(std::move(password)));
  if (format == "pem") return std::unique_ptr<Parser>(new pem::Parser());
  if (format == "cer" || format == "crt") return std::unique_ptr<Parser>(new crt::Parser());
  return Fail("unsupported format: {}", Q(format));
}

std::vector<types::CertificateInfo> InfosOf(const std::vector<types::X509Cert>& certs) {
  // Sized first because FromCertificate fills an existing record in place; an empty input gives an
  // empty list.
  std::vector<types::CertificateInfo> out(certs.size());
  for (size_t i = 0; i < certs.size(); ++i) out[i].FromCertificate(certs[i]);
  return out;
}

}  // namespace morvelin::encoding_ex::certificate
