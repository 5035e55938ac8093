// Fuzzes the readers of outside key and certificate material: certificate
// chains (PEM, DER or base64 DER), certificate signing requests, PKCS#12
// containers with a fixed password, and ACME account keys. Any input gives
// a value or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "infra/encoding_ex/certificate/certificate.h"
#include "infra/pki_utils/csr.h"
#include "infra/pki_utils/encodings.h"
#include "platform/acme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvelin;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const crypto_ex::ByteView bytes(data, size);
  (void)pki_utils::ValidateCertificateChain(text, true);
  (void)pki_utils::ParseCSR(bytes);
  (void)pki_utils::ExtractCSRDataFromBase64(text);
  (void)platform::acme::parsePrivateKeyPEM(text);
  for (std::string_view format : {"pfx", "pem", "crt"}) {
    auto parser = encoding_ex::certificate::NewParserByFormat(format, "fuzz");
    if (!parser) continue;
    (void)(*parser)->ParseChain(text);
    (void)(*parser)->Verify(text, std::nullopt);
  }
  return 0;
}
