#include "infra/types/rule_assigner.h"

#include "core/urlx.h"
#include "infra/crypto_ex/aes_keys.h"

namespace morvelin::types {

Result<RuleAssigner> RuleAssigner::DecryptAssigner(std::string_view keyBase64) const {
  MORVELIN_TRY(key, urlx::Base64StdDecode(keyBase64));
  MORVELIN_TRY(cipher, urlx::Base64StdDecode(UniqueId));
  MORVELIN_TRY(plain,
               crypto_ex::decryptWithAesSivKey(crypto_ex::AsBytes(key), crypto_ex::AsBytes(cipher), {}));
  return RuleAssigner{AccessId, std::string(plain.begin(), plain.end())};
}

}  // namespace morvelin::types

MORVELIN_TYPES_RULE_ASSIGNER_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
