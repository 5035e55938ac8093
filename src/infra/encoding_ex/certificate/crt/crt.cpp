/*
 * Splits back-to-back DER bytes into single certificates and serves them to the parser class.
 * Verify and ParseChain both start from ParseCertificates and differ in how they treat an empty
 * list: the former refuses it, the latter passes it on.
 */
#include "infra/encoding_ex/certificate/crt/crt.h"

#include <openssl/err.h>
#include <openssl/x509.h>

namespace morvelin::encoding_ex::certificate::crt {

Result<std::vector<types::X509Cert>> ParseCertificates(std::string_view der) {
  std::vector<types::X509Cert> certs;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const auto* end = p + der.size();
  while (p < end) {
    // d2i_X509 moves p past the certificate it read, so the span from start to p is exactly one
    // encoding, whatever follows it.
    const unsigned char* start = p;
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(end - p));
    ERR_clear_error();
    if (x == nullptr) return Fail("x509: malformed certificate");
    X509_free(x);
    MORVELIN_TRY(cert, types::X509Cert::ParseDER(std::string_view(reinterpret_cast<const char*>(start),
                                                                  static_cast<size_t>(p - start))));
    certs.push_back(std::move(cert));
  }
  return certs;
}

Result<void> Parser::Verify(std::string_view data, std::optional<std::string_view> privateKey) const {
  auto certs = ParseCertificates(data);
  if (!certs) return Fail(Wrapf(certs.error(), "failed to parse certificate: {}"));
  // Empty input skips the parse loop and gives an empty list without an error; front() below needs
  // at least one element.
  if (certs->empty()) return Fail("empty certificate provided");
  if (!privateKey) return {};
  return types::KeyMatchCertificate(certs->front(), *privateKey);
}

Result<std::vector<types::CertificateInfo>> Parser::ParseChain(std::string_view data) const {
  MORVELIN_TRY(certs, ParseCertificates(data));
  return InfosOf(certs);
}

}  // namespace morvelin::encoding_ex::certificate::crt
