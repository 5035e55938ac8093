// The PEM certificate parser: text of one or more PEM certificates.
#pragma once

#include "infra/encoding_ex/certificate/certificate.h"

namespace morvelin::encoding_ex::certificate::pem {

class Parser : public certificate::Parser {
 public:
  // Every block of the text must decode, to its very end (a blank line
  // after the last block fails); with a key, the first block is the
  // certificate and the key's first PEM block its DER private key.
  Result<void> Verify(std::string_view data, std::optional<std::string_view> privateKey) const override;
  // Each block, whatever its label, as a certificate; no block: empty list.
  Result<std::vector<types::CertificateInfo>> ParseChain(std::string_view data) const override;
};

}  // namespace morvelin::encoding_ex::certificate::pem
