#include "infra/pki_utils/ssh_keys.h"

#include <openssl/evp.h>

#include "core/strconv.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/log/log.h"
#include "infra/pki_utils/ssh_cert.h"
#include "infra/pki_utils/ssh_public_key.h"

namespace morvelin::pki_utils {
namespace {

Result<SshPublicKey> publicKeyOf(std::string_view pem) {
  MORVELIN_TRY(key, crypto_ex::internal::ParseSshPrivateKey(crypto_ex::AsBytes(pem)));
  MORVELIN_TRY(wire, MarshalSshPublicKey(key.get()));
  return SshPublicKey{wire.first, wire.second};
}

}  // namespace

Result<std::string> AuthorizedKeyFromPrivateKey(std::string_view pem) {
  auto key = publicKeyOf(pem);
  if (!key) return Fail(Wrapf(key.error(), "failed to parse private key: {}"));
  std::string line = MarshalAuthorizedKey(*key);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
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

Result<std::string> KeyAlgorithmFromPrivateKey(std::string_view pem) {
  auto key = crypto_ex::internal::ParseSshPrivateKey(crypto_ex::AsBytes(pem));
  if (!key) return Fail(Wrapf(key.error(), "failed to parse existing private key to detect algorithm: {}"));
  auto wire = MarshalSshPublicKey(key->get());
  if (!wire) return Fail(Wrapf(wire.error(), "failed to parse existing private key to detect algorithm: {}"));
  const std::string& type = wire->first;
  if (type == kSshRsa) return RsaKeyAlgorithm(EVP_PKEY_get_bits(key->get()));
  if (type == kSshEd25519) return std::string("ED25519");
  if (type == kSshEcdsaP256) return std::string("ECDSA256");
  if (type == kSshEcdsaP384) return std::string("ECDSA384");
  if (type == kSshEcdsaP521) return std::string("ECDSA521");
  return Fail("unsupported ssh key type {}", strconv::Quote(type));
}

}  // namespace morvelin::pki_utils
