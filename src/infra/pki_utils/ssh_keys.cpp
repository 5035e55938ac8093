#include "infra/pki_utils/ssh_keys.h"

#include <openssl/evp.h>

#include "core/strconv.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/log/log.h"
#include "infra/pki_utils/ssh_cert.h"
#include "infra/pki_utils/ssh_public_key.h"

namespace morvelin::pki_utils {

Result<std::string> AuthorizedKeyOf(const evp_pkey_st* key) {
  auto wire = MarshalSshPublicKey(key);
  if (!wire) return Fail(Wrapf(wire.error(), "failed to parse private key: {}"));
  std::string line = MarshalAuthorizedKey(SshPublicKey{wire->first, wire->second});
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

Result<std::string> AuthorizedKeyFromPrivateKey(std::string_view pem) {
  auto key = crypto_ex::internal::ParseSshPrivateKey(crypto_ex::AsBytes(pem));
  if (!key) return Fail(Wrapf(key.error(), "failed to parse private key: {}"));
  return AuthorizedKeyOf(key->get());
}

std::string RsaKeyAlgorithm(int bits) {
  if (bits <= 2048) return "RSA2048";
  if (bits <= 3072) return "RSA3072";
  if (bits > 4096)
    log::Warnf("existing rsa key is {} bits, rotating to the strongest size this platform generates (4096); "
               "the rotated key will be weaker than the one it replaces",
               bits);
  return "RSA4096";
}

Result<std::string> KeyAlgorithmOf(const evp_pkey_st* key) {
  auto wire = MarshalSshPublicKey(key);
  if (!wire) return Fail(Wrapf(wire.error(), "failed to parse existing private key to detect algorithm: {}"));
  const std::string& type = wire->first;
  if (type == kSshRsa) return RsaKeyAlgorithm(EVP_PKEY_get_bits(key));
  if (type == kSshEd25519) return std::string("ED25519");
  if (type == kSshEcdsaP256) return std::string("ECDSA256");
  if (type == kSshEcdsaP384) return std::string("ECDSA384");
  if (type == kSshEcdsaP521) return std::string("ECDSA521");
  return Fail("unsupported ssh key type {}", strconv::Quote(type));
}

Result<std::string> KeyAlgorithmFromPrivateKey(std::string_view pem) {
  auto key = crypto_ex::internal::ParseSshPrivateKey(crypto_ex::AsBytes(pem));
  if (!key) return Fail(Wrapf(key.error(), "failed to parse existing private key to detect algorithm: {}"));
  return KeyAlgorithmOf(key->get());
}

}  // namespace morvelin::pki_utils
