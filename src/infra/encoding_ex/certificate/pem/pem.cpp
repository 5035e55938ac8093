/*
 * Checks PEM text block by block and hands chain parsing to the shared types code. Verify keeps
 * the first block for the key comparison and walks the remaining ones just to see that they
 * decode.
 */
#include "infra/encoding_ex/certificate/pem/pem.h"

namespace morvelin::encoding_ex::certificate::pem {

Result<void> Parser::Verify(std::string_view data, std::optional<std::string_view> privateKey) const {
  std::string_view rest;
  auto first = types::DecodePem(data, &rest);
  if (!first) return Fail("failed to parse PEM certificate");
  while (!rest.empty()) {
    if (!types::DecodePem(rest, &rest)) return Fail("failed to parse PEM certificate");
  }
  // Without a key the check ends at the PEM layer; the first block is parsed as X.509 only when
  // there is a key to compare.
  if (!privateKey) return {};
  auto cert = types::X509Cert::ParseDER(first->Bytes);
  if (!cert) return Fail(Wrapf(cert.error(), "failed to parse PEM certificate: {}"));
  std::string_view keyRest;
  auto key = types::DecodePem(*privateKey, &keyRest);
  if (!key) return Fail("failed to pem-decoded private key");
  return types::KeyMatchCertificate(*cert, key->Bytes);
}

Result<std::vector<types::CertificateInfo>> Parser::ParseChain(std::string_view data) const {
  return types::ParseCertificateChain(data);
}

}  // namespace morvelin::encoding_ex::certificate::pem
