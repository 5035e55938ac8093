#include "sdk/internal/cert_download.h"

#include <optional>

#include "core/urlx.h"
#include "infra/encoding_ex/certificate/jks/jks.h"
#include "infra/encoding_ex/certificate/pkcs12/pkcs12.h"

namespace morvelin::sdk::internal {

namespace {
constexpr std::string_view kJksAlias = "certificate";
}

Result<std::string> resolveCertificatePem(const types::CertificateChainInfo& chain, bool leafOnly) {
  if (!leafOnly) return chain.CertificatePem;
  if (chain.SplitCertificateChain && !chain.LeafCertificatePem.empty()) return chain.LeafCertificatePem;
  return Fail("certificate was not issued with split certificate chain enabled, leaf-only download is unavailable");
}

Result<std::string> buildEncodedCertificate(std::string_view certificatePem, std::string_view privateKeyPem,
                                            std::string_view format, std::string_view password,
                                            bool includePrivateKey) {
  if (format.empty() || format == "pem") return std::string();
  if (format != "pfx" && format != "jks") return Fail("unsupported download format: {}", format);
  if (password.empty()) return Fail("password is required for {} format", format);

  auto certs = types::ParseCertificateChainToX509(certificatePem);
  if (!certs) return Fail(Wrapf(certs.error(), "failed to parse certificate: {}"));
  std::optional<types::PrivateKey> key;
  if (includePrivateKey) {
    if (privateKeyPem.empty()) return Fail("certificate has no private key to include");
    auto parsed = types::ParsePrivateKeyPem(privateKeyPem);
    if (!parsed) return Fail(Wrapf(parsed.error(), "failed to parse private key: {}"));
    key = std::move(*parsed);
  }
  const types::PrivateKey* keyPtr = key ? &*key : nullptr;
  auto encoded = format == "jks" ? encoding_ex::certificate::jks::EncodeWithAlias(*certs, keyPtr, password, kJksAlias)
                                 : encoding_ex::certificate::pkcs12::Encode(*certs, keyPtr, password);
  if (!encoded) return Fail(Wrapf(encoded.error(), "failed to encode certificate as {}: {}", format));
  return urlx::Base64StdEncode(*encoded);
}

}  // namespace morvelin::sdk::internal
