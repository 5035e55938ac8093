// Password-based key derivation of a secret value on the client.
#include <cctype>

#include "infra/crypto_ex/adapter.h"
#include "infra/types/key_derivation.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

Result<types::DeriveKeyOutput> ClientImpl::Kdf(const types::DeriveKeyInput& given) {
  types::DeriveKeyInput in = given;
  std::string name = in.KDFAlgorithm.str();
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name != "ARGON2ID" && name != "PBKDF2") return Fail("unknown kdf algorithm {}", in.KDFAlgorithm.str());
  in.KDFAlgorithm = types::KDFAlgName(name);
  if (in.Salt.empty()) {
    auto salt = crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandomBytes(32);
    if (!salt) return Fail(Wrapf(salt.error(), "error generating salt: {}"));
    in.Salt = std::move(*salt);
  }
  MORVELIN_TRY(alg, types::Impl(in.KDFAlgorithm));
  MORVELIN_TRY_VOID(alg->ValidateInput(in));
  auto key = alg->Key(in);
  if (!key) return Fail(Wrapf(key.error(), "error derieving key: {}"));
  types::DeriveKeyOutput out;
  out.Key = crypto_ex::Base64Encode(*key);
  out.Salt = crypto_ex::Base64Encode(in.Salt);
  return out;
}

}  // namespace morvelin::sdk::internal
