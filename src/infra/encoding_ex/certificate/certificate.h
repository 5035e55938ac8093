// Certificate container parsers by file format: each checks an uploaded
// certificate file, optionally against its private key, and lists the
// certificates it holds.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/types/certificates.h"

namespace morvelin::encoding_ex::certificate {

class Parser {
 public:
  virtual ~Parser() = default;
  // The certificates of the container, in container order.
  virtual Result<std::vector<types::CertificateInfo>> ParseChain(std::string_view data) const = 0;
  // No error when the container is acceptable (and, where the format reads
  // it, the key belongs to its first certificate).
  virtual Result<void> Verify(std::string_view data, std::optional<std::string_view> privateKey) const = 0;
};

// "p12"/"pfx": the PKCS#12 parser with the password; "pem": the PEM parser;
// "cer"/"crt": the DER parser; else "unsupported format: %q".
Result<std::unique_ptr<Parser>> NewParserByFormat(std::string_view format, std::string password);

// The records of parsed certificates, in order.
std::vector<types::CertificateInfo> InfosOf(const std::vector<types::X509Cert>& certs);

}  // namespace morvelin::encoding_ex::certificate
