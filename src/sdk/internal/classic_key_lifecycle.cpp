// The client's classic-key lifecycle operations: thin members over the
// private operations of classic_key_create.cpp and classic_key_update.cpp.
#include "sdk/internal/classic_key_create.h"
#include "sdk/internal/classic_key_update.h"

namespace morvelin::sdk::internal {

// The ids, alias helper and public key are read from the item that createClassicKey returns, not
// from the input. An error from that call is returned as it is, before any output is built.
Result<types::CreateClassicKeyOutput> ClientImpl::CreateClassicKey(const types::CreateClassicKeyInput& in) {
  MORVELIN_TRY(item, createClassicKey(*this, in));
  types::CreateClassicKeyOutput out;
  out.ItemID = item.ItemID;
  out.DisplayId = item.DisplayId;
  out.TargetAliasHelper = item.ItemGeneralInfo->ClassicKeyInfo->TargetAliasHelper;
  out.PublicKey = item.ItemGeneralInfo->ClassicKeyInfo->PublicKey;
  return out;
}

Result<types::UpdateClassicKeyOutput> ClientImpl::UpdateClassicKeyDetails(const types::UpdateClassicKeyInput& in) {
  // The operation yields no data, so success is an empty output and a failure is the operation's
  // own error.
  MORVELIN_TRY_VOID(updateClassicKeyDetails(*this, nullptr, in));
  return types::UpdateClassicKeyOutput{};
}

Result<types::UpdateClassicKeyTargetsAssociationOutput> ClientImpl::UpdateClassicKeyTargetsAssoc(
    const types::UpdateClassicKeyTargetsAssociation& in) {
  // An empty attribute map leaves the key's attributes as they are.
  std::optional<ClassicKeyAttributes> attributes;
  // The optional keeps "not given" apart from a real map. With {"k": ["v"]} it is set and the
  // request says set_attributes true; with an empty map it stays nullopt.
  if (!in.ClassicKeyAttributes.empty()) attributes = in.ClassicKeyAttributes;
  MORVELIN_TRY_VOID(updateClassicKeyTargetsAssoc(*this, in.ClassicKeyName, in.Version, in.Targets, attributes, nullptr));
  return types::UpdateClassicKeyTargetsAssociationOutput{};
}

// Nothing is stored here. The new value and certificate go back to the caller, who stores them
// with UpdateClassicKeyWithRotatedValue. NewKeyVersion keeps its default, as no version exists
// yet.
Result<types::RotateClassicKeyOutput> ClientImpl::RotateClassicKey(const types::RotateClassicKeyInput& in) {
  MORVELIN_TRY(rotated, rotateClassicKey(*this, in.Name, in.NewUserKeyValueBase64, in.Certificate));
  types::RotateClassicKeyOutput out;
  out.RotatedKeyValueBase64 = std::move(rotated.ValueBase64);
  out.RotatedCertificateBase64 = std::move(rotated.CertificateBase64);
  return out;
}

// The second half of a rotation: it stores the value that RotateClassicKey handed out as a new
// version of the key.
Result<void> ClientImpl::UpdateClassicKeyWithRotatedValue(const types::UpdateClassicKeyWithRotatedValueInput& in) {
  return updateClassicKeyWithRotatedValue(*this, in.Name, in.RotatedKeyValueBase64, in.RotatedCertificateBase64,
                                          in.SetNextRotation);
}

// Replaces the certificate under the current version; the operation first checks it against the
// key's latest value.
Result<void> ClientImpl::UpdateClassicKeyCertificate(const types::UpdateClassicKeyCertificateInput& in) {
  return updateClassicKeyCertificate(*this, in.Name, in.CertificateBase64, in.CertificateFormat);
}

Result<types::ClassicKeyTargetOutput> ClientImpl::AddClassicKeyTarget(const types::ClassicKeyTarget& in) {
  MORVELIN_TRY_VOID(addTargetAssociation(*this, in.ClassicKeyName, in.TargetName, in.TargetType, nullptr,
                                         in.Attributes()));
  return types::ClassicKeyTargetOutput{};
}

Result<types::ClassicKeyTargetOutput> ClientImpl::RemoveClassicKeyTarget(const types::ClassicKeyTarget& in) {
  // The association is found by the target's name, so the target type in the input plays no part.
  MORVELIN_TRY_VOID(removeTargetAssociation(*this, in.ClassicKeyName, in.TargetName, nullptr, in.Version));
  return types::ClassicKeyTargetOutput{};
}

}  // namespace morvelin::sdk::internal
