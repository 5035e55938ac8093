// The DER certificate parser (cer, crt): one or more DER certificates, back
// to back.
#pragma once

#include "infra/encoding_ex/certificate/certificate.h"

namespace morvelin::encoding_ex::certificate::crt {

// The certificates of back-to-back DER bytes; "x509: malformed certificate"
// when any does not parse.
Result<std::vector<types::X509Cert>> ParseCertificates(std::string_view der);

class Parser : public certificate::Parser {
 public:
  // With key bytes (DER: PKCS#1, SEC 1 or PKCS#8), they must belong to the
  // first certificate.
  Result<void> Verify(std::string_view data, std::optional<std::string_view> privateKey) const override;
  Result<std::vector<types::CertificateInfo>> ParseChain(std::string_view data) const override;
};

}  // namespace morvelin::encoding_ex::certificate::crt
