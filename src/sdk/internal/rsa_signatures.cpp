// The client's RSA operations: PKCS#1 v1.5 encryption and decryption with a
// QMX RSA key, and the four signature operations, which serve a QMX RSA key
// with its fragments and a classic RSA key through the classic-key
// operations. The caller brings the digest; nothing is hashed here.
#include "sdk/internal/classic_key_crypto.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/qmx_rsa.h"

namespace morvelin::sdk::internal {

namespace {

enum class RsaKeyKind { Qmx, Classic };

struct RsaSigningKey {
  RsaKeyKind kind;
  int32_t version;
};

// Describes the key of a signature operation and says which road it takes;
// a version below 1 becomes the key's last version. "%s is not an rsa key"
// for any key that is neither a QMX nor a classic RSA key.
Result<RsaSigningKey> rsaSigningKey(ClientImpl& c, const types::KeySelectionInput& sel, int32_t version) {
  DescribeItemInput in;
  in.Name = sel.KeyName;
  in.ID = sel.ItemId;
  in.DisplayId = sel.DisplayId;
  MORVELIN_TRY(desc, c.DescribeItem(in));
  const types::Item item = desc.Item.value_or(types::Item{});
  if (version < 1) version = item.LastVersion;
  if (isQmxRsaKeyType(item.ItemType)) return RsaSigningKey{RsaKeyKind::Qmx, version};
  if (item.ItemType == "CLASSIC_KEY" && isQmxRsaKeyType(item.ItemGeneralInfo->ClassicKeyInfo->KeyType.str())) {
    return RsaSigningKey{RsaKeyKind::Classic, version};
  }
  return Fail("{} is not an rsa key", item.ItemName);
}

types::ClassicKeyActionsInput classicAction(const types::KeySelectionInput& sel, const Bytes& digest,
                                            int32_t version) {
  types::ClassicKeyActionsInput a;
  a.ItemId = sel.ItemId;
  a.ItemName = sel.KeyName;
  a.DisplayId = sel.DisplayId;
  a.InputData = digest;
  a.Hashed = true;
  a.Version = version;
  return a;
}

types::SignAsymmetricOutput signed_(Bytes sig) {
  types::SignAsymmetricOutput out;
  out.Result = std::move(sig);
  return out;
}

}  // namespace

Result<types::EncryptPKCS1v15Output> ClientImpl::EncryptPKCS1v15(const types::EncryptPKCS1v15Input& in) {
  const auto& sel = in.KeySelectionInput;
  MORVELIN_TRY(ct, encryptPKCS1v15(*this, sel.KeyName, sel.DisplayId, sel.ItemId, in.Message));
  types::EncryptPKCS1v15Output out;
  out.Result = std::move(ct);
  return out;
}

Result<types::DecryptPKCS1v15Output> ClientImpl::DecryptPKCS1v15(const types::DecryptPKCS1v15Input& in) {
  const auto& sel = in.KeySelectionInput;
  MORVELIN_TRY(plain,
               decryptPKCS1v15(*this, sel.KeyName, sel.DisplayId, sel.ItemId, in.Cipher, in.TdeInstanceID));
  types::DecryptPKCS1v15Output out;
  out.Result = std::move(plain);
  return out;
}

Result<types::SignAsymmetricOutput> ClientImpl::SignPKCS1v15(const types::SignAsymmetricInput& in) {
  const auto& sel = in.KeySelectionInput;
  MORVELIN_TRY(key, rsaSigningKey(*this, sel, in.Version));
  if (key.kind == RsaKeyKind::Qmx) {
    MORVELIN_TRY(sig, signPKCS1v15(*this, sel.KeyName, sel.DisplayId, sel.ItemId, key.version,
                                   hashOfCryptoHash(in.Hash), in.ForCodeSigning, in.Hashed));
    return signed_(std::move(sig));
  }
  auto a = classicAction(sel, in.Hashed, key.version);
  a.SigningMethod = in.HashFunc.ToSignMethod();
  a.ForCodeSigning = in.ForCodeSigning;
  MORVELIN_TRY(sig, signDataWithClassicKey(*this, std::move(a)));
  return signed_(std::move(sig));
}

Result<types::VerifyAsymmetricOutput> ClientImpl::VerifyPKCS1v15(const types::VerifyAsymmetricInput& in) {
  const auto& sel = in.KeySelectionInput;
  MORVELIN_TRY(key, rsaSigningKey(*this, sel, in.Version));
  if (key.kind == RsaKeyKind::Qmx) {
    MORVELIN_TRY_VOID(verifyPKCS1v15(*this, sel.KeyName, sel.DisplayId, sel.ItemId, key.version,
                                     hashOfCryptoHash(in.Hash), in.Hashed, in.Signature));
    return types::VerifyAsymmetricOutput{};
  }
  auto a = classicAction(sel, in.Hashed, key.version);
  a.SigningMethod = in.HashFunc.ToSignMethod();
  a.Signature = in.Signature;
  MORVELIN_TRY_VOID(verifyDataWithClassicKey(*this, std::move(a)));
  return types::VerifyAsymmetricOutput{};
}

Result<types::SignAsymmetricOutput> ClientImpl::SignRsaSsaPss(const types::SignAsymmetricInput& in) {
  const auto& sel = in.KeySelectionInput;
  MORVELIN_TRY(key, rsaSigningKey(*this, sel, in.Version));
  if (key.kind == RsaKeyKind::Qmx) {
    MORVELIN_TRY(sig, signRsaSsaPss(*this, sel.KeyName, sel.DisplayId, sel.ItemId, key.version,
                                    hashOfCryptoHash(in.Hash), in.ForCodeSigning, in.Hashed));
    return signed_(std::move(sig));
  }
  auto a = classicAction(sel, in.Hashed, key.version);
  a.ForCodeSigning = in.ForCodeSigning;
  MORVELIN_TRY(sig, signRsaSsaPssWithClassicKey(*this, in.Hash, std::move(a)));
  return signed_(std::move(sig));
}

Result<types::VerifyAsymmetricOutput> ClientImpl::VerifyRsaSsaPss(const types::VerifyAsymmetricInput& in) {
  const auto& sel = in.KeySelectionInput;
  MORVELIN_TRY(key, rsaSigningKey(*this, sel, in.Version));
  if (key.kind == RsaKeyKind::Qmx) {
    MORVELIN_TRY_VOID(verifyRsaSsaPss(*this, sel.KeyName, sel.DisplayId, sel.ItemId, key.version,
                                      hashOfCryptoHash(in.Hash), in.Hashed, in.Signature));
    return types::VerifyAsymmetricOutput{};
  }
  auto a = classicAction(sel, in.Hashed, key.version);
  a.Signature = in.Signature;
  MORVELIN_TRY_VOID(verifyRsaSsaPssWithClassicKey(*this, in.Hash, std::move(a)));
  return types::VerifyAsymmetricOutput{};
}

}  // namespace morvelin::sdk::internal
