/*
 * Pairs each key algorithm name with a check that hands the key bytes to the matching parser of
 * the shared crypto adapter; the parsed key is dropped and just success or the parser's error
 * comes back.
 */
#include "microservices/auth/access/base/key_checks.h"

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/crypto_ex/rsa.h"

namespace morvelin::auth_access {

const std::map<std::string, KeyCheck, std::less<>>& PublicKeyChecks() {
  static const std::map<std::string, KeyCheck, std::less<>> checks = {
      {"RSA2048",
       [](std::string_view key) -> Result<void> {
         MORVELIN_TRY_VOID(crypto_ex::SharedCryptoAdapter().Rsa()->BytesToPubKey(crypto_ex::AsBytes(key)));
         return {};
       }},
      {"ECDSA_P256_SHA256",
       [](std::string_view key) -> Result<void> {
         MORVELIN_TRY_VOID(crypto_ex::SharedCryptoAdapter().Ecdsa()->BytesToPubKey(crypto_ex::AsBytes(key)));
         return {};
       }},
  };
  return checks;
}

}  // namespace morvelin::auth_access
