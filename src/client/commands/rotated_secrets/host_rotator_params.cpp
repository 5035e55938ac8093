#include "client/commands/rotated_secrets/host_rotator_params.h"

#include "client/commands/common/util.h"
#include "core/urlx.h"
#include "infra/types/locking.h"

namespace morvelin::commands {

// ---- Azure -------------------------------------------------------------------------------

void AzureRotatorCreateParams::Reflect(reflect::Fields& f) {
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type. options: [target/password/api-key/azure-storage-account]" json:"rotator-type")x");
  f.Embed("AzureRotatorParams", Params);
  f.Embed("RotatorCommonArgs", Common);
}

Result<void> AzureRotatorCreateParams::prepareRotatorParams(bool) {
  if (RotatorType != kTargetRotator && RotatorType != kUserPassRotator && RotatorType != kApiKeyRotator &&
      RotatorType != kAzureStorageAccountRotator) {
    return Fail("invalid rotator-type {}", RotatorType);
  }
  return Params.prepareRotatorParamsByType(RotatorType, Common.credsType());
}

// ---- GCP ---------------------------------------------------------------------------------

void GcpServiceAccountParams::Reflect(reflect::Fields& f) {
  f.Embed("GcpServiceAccountKey", Key);
  f("ServiceAccountEmail", ServiceAccountEmail,
    R"x(cli:"gcp-service-account-email" usage:"The email of the gcp service account to rotate" json:"gcp-service-account-email")x");
  f("ServiceAccountKeyId", ServiceAccountKeyId,
    R"x(cli:"gcp-service-account-key-id" usage:"The key id of the gcp service account to rotate" json:"gcp-service-account-key-id")x");
}

void GcpServiceAccountParams::extractKey(bool curl) {
  keyError.reset();
  const bool fromFile = Key.ServiceAccountKey.empty();
  if (auto r = Key.ExtractRotatorGcpServiceAccountKey(curl); !r) {
    keyError = r.error();
    Key.serviceAccountKeyDecoded.clear();
    return;
  }
  if (fromFile) Key.ServiceAccountKey = urlx::Base64StdEncode(Key.serviceAccountKeyDecoded);
}

Result<void> GcpServiceAccountParams::applyKeyRule(std::string_view credsType) const {
  if (!keyError) return {};
  if (credsType == kUseUserCreds || credsType == kUseSelfCreds || ServiceAccountEmail.empty())
    return Fail(*keyError);
  return {};
}

Result<std::optional<types::RotatedSecretValue>> GcpServiceAccountParams::initRotatedSecretValueByType(
    std::string_view rotatorType, std::string_view) const {
  using Value = std::optional<types::RotatedSecretValue>;
  if (rotatorType == kTargetRotator) return Value(types::RotatedSecretValue{});
  if (rotatorType != kServiceAccountRotator) return Value();
  types::RotatedSecretValue v;
  v.ServiceAccountKey = Key.serviceAccountKeyDecoded;
  v.ServiceAccountEmail = ServiceAccountEmail;
  v.ServiceAccountKeyId = ServiceAccountKeyId;
  return Value(std::move(v));
}

void GcpServiceAccountRotateParams::Reflect(reflect::Fields& f) {
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type. options: [target/service-account-rotator]" json:"rotator-type")x");
  f.Embed("GcpServiceAccountParams", Params);
  f.Embed("RotatorCommonArgs", Common);
}

Result<void> GcpServiceAccountRotateParams::prepareRotatorParams(bool curl) {
  if (RotatorType == kTargetRotator) return {};
  if (RotatorType != kServiceAccountRotator) return Fail("invalid rotator-type {}", RotatorType);
  Params.extractKey(curl);
  return Params.applyKeyRule(Common.credsType());
}

void GcpServiceAccountUpdateParams::Reflect(reflect::Fields& f) {
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type. options: [target/service-account-rotator]" json:"rotator-type")x");
  f.Embed("GcpServiceAccountParams", Params);
}

// ---- SSH and Windows ---------------------------------------------------------------------

void SshRotatorParams::Reflect(reflect::Fields& f) {
  f.Embed("PasswordRotatorParams", Password);
  reflectKeyFlags(f, false);
}

void SshRotatorParams::reflectKeyFlags(reflect::Fields& f, bool create) {
  f.Embed("SamePasswordOptions", Same);
  f("RotationStatement", RotationStatement,
    R"x(cli:"rotator-custom-cmd" usage:"Custom rotation command" json:"rotator-custom-cmd")x");
  f("KeyDataBase64", KeyDataBase64,
    R"x(cli:"key-data-base64" usage:"Private key file contents encoded using base64 (relevant only for rotator-type=key)" json:"key-data-base64")x");
  f("KeyFilePath", KeyFilePath,
    R"x(cli:"key-file-path" usage:"Path to the private key file in PEM format (relevant only for rotator-type=key)" json:"-")x");
  f("PublicKeyRemotePath", PublicKeyRemotePath,
    R"x(cli:"public-key-remote-path" usage:"The path to the public key that will be rotated on the server" json:"public-key-remote-path")x");
  if (create) {
    f("KeyAlgorithm", KeyAlgorithm,
      R"x(cli:"key-algorithm" dft:"ED25519" usage:"The algorithm of a key the gateway generates when no private key is given [ED25519/RSA2048/RSA3072/RSA4096/ECDSA256/ECDSA384/ECDSA521]" json:"key-algorithm")x");
  } else {
    f("KeyAlgorithm", KeyAlgorithm,
      R"x(cli:"key-algorithm" usage:"The algorithm of a key the gateway generates when no private key is given [ED25519/RSA2048/RSA3072/RSA4096/ECDSA256/ECDSA384/ECDSA521], ED25519 on create" json:"key-algorithm")x");
  }
}

Result<void> SshRotatorParams::prepareKeyParams(std::string_view rotatorType, bool curl) {
  MORVELIN_TRY_VOID(Same.prepareSamePasswordParams());
  if (rotatorType == kKeyRotator) {
    MORVELIN_TRY(pem, RetrievePrivateKeyInPemFormat(KeyDataBase64, KeyFilePath, curl));
    keyDataPem = std::move(pem);
    KeyDataBase64 = keyDataPem.empty() ? std::string() : urlx::Base64StdEncode(keyDataPem);
  }
  MORVELIN_TRY_VOID(types::ParseSSHKeyAlgorithm(KeyAlgorithm));
  return {};
}

Result<std::optional<types::RotatedSecretValue>> SshRotatorParams::initRotatedSecretValueByType(
    std::string_view rotatorType, std::string_view credsType) const {
  MORVELIN_TRY(value, Password.initRotatedSecretValueByType(rotatorType, credsType));
  if (rotatorType == kKeyRotator && value) {
    if (!keyDataPem.empty()) value->PrivateKey = keyDataPem;
    if (value->Username.empty() && credsType == kUseSelfCreds) value->Username = Password.RotatedUsername;
  }
  return value;
}

Result<void> SshRotatorParams::addKindDetails(types::SetRotatedSecretDetailsInfo& d, std::string_view rotatorType,
                                              bool create) const {
  d.RotationStatement = RotationStatement;
  d.PublicKeyRemotePath = PublicKeyRemotePath;
  d.SamePassword = Same.SamePasswordBoolean;
  if (rotatorType == kKeyRotator && (create || !KeyAlgorithm.empty())) {
    MORVELIN_TRY(algorithm, types::ParseSSHKeyAlgorithm(KeyAlgorithm));
    d.KeyAlgorithm = std::move(algorithm);
  }
  return {};
}

void SshRotatorCreateParams::Reflect(reflect::Fields& f) {
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type. options: [target/password/key]" json:"rotator-type")x");
  f.Embed("PasswordRotatorParams", Params.Password);
  f.Embed("RotatorCommonArgs", Common);
  Params.reflectKeyFlags(f, true);
}

Result<void> SshRotatorCreateParams::prepareRotatorParams(bool curl) {
  MORVELIN_TRY(type, adjustRotatorType(RotatorType));
  if (type == kUserPassRotator) {
    MORVELIN_TRY_VOID(Params.Password.preparePasswordRotatorParams(Common.credsType(), curl));
  } else if (type != kTargetRotator && type != kKeyRotator) {
    return Fail("invalid rotator-type {}", type);
  }
  return Params.prepareKeyParams(type, curl);
}

void SshRotatorUpdateParams::Reflect(reflect::Fields& f) {
  reflectHead(f);
  reflectTail(f);
}

void SshRotatorUpdateParams::reflectHead(reflect::Fields& f) {
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type. options: [target/password/key]" json:"rotator-type")x");
  f.Embed("PasswordRotatorParams", Params.Password);
}

void SshRotatorUpdateParams::reflectTail(reflect::Fields& f) { Params.reflectKeyFlags(f, false); }

Result<void> SshRotatorUpdateParams::prepareUpdateParams(bool curl) {
  MORVELIN_TRY(type, adjustRotatorType(RotatorType));
  RotatorType = type;
  return Params.prepareKeyParams(type, curl);
}

void WindowsRotatorCreateParams::Reflect(reflect::Fields& f) {
  PasswordRotatorCreateParams::Reflect(f);
  f.Embed("SamePasswordOptions", Same);
}

Result<void> WindowsRotatorCreateParams::prepareRotatorParams(bool curl) {
  MORVELIN_TRY_VOID(PasswordRotatorCreateParams::prepareRotatorParams(curl));
  return Same.prepareSamePasswordParams();
}

void WindowsRotatorUpdateParams::Reflect(reflect::Fields& f) {
  reflectHead(f);
  reflectTail(f);
}

void WindowsRotatorUpdateParams::reflectHead(reflect::Fields& f) {
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type. options: [target/password]" json:"rotator-type")x");
  f.Embed("PasswordRotatorParams", Params);
}

void WindowsRotatorUpdateParams::reflectTail(reflect::Fields& f) { f.Embed("SamePasswordOptions", Same); }

// ---- LDAP --------------------------------------------------------------------------------

void LdapRotatorParams::Reflect(reflect::Fields& f) {
  f("RotatedUsername", RotatedUsername,
    R"x(cli:"rotated-username" usage:"The LDAP user whose password is rotated (relevant only for rotator-type=ldap)" json:"rotated-username")x");
  f("RotatedPassword", RotatedPassword,
    R"x(cli:"rotated-password" usage:"The current password of rotated-username (relevant only for rotator-type=ldap)" json:"rotated-password")x");
  f("UserDn", UserDn,
    R"x(cli:"user-dn" usage:"Base DN to Perform User Search" json:"user-dn")x");
  f("UserAttribute", UserAttribute,
    R"x(cli:"user-attribute" usage:"LDAP User Attribute, Default value \"cn\"" json:"user-attribute")x");
}

Result<void> LdapRotatorParams::prepareLdapRotatorParams(std::string_view credsType) const {
  if (RotatedUsername.empty()) return Fail("rotated-username is required.");
  if (RotatedPassword.empty() && credsType != kUseTargetCreds) return Fail("rotated-password is required.");
  if (UserDn.empty()) return Fail("User Dn is required.");
  return {};
}

Result<std::optional<types::RotatedSecretValue>> LdapRotatorParams::initRotatedSecretValueByType(
    std::string_view rotatorType, std::string_view) const {
  using Value = std::optional<types::RotatedSecretValue>;
  if (rotatorType == kTargetRotator) return Value(types::RotatedSecretValue{});
  if (rotatorType != kLdapRotator) return Value();
  types::RotatedSecretValue v;
  v.Username = RotatedUsername;
  v.Password = RotatedPassword;
  v.LdapPayload = types::RotatedSecretLdapPayload{.UserDn = UserDn, .UserAttr = UserAttribute};
  return Value(std::move(v));
}

void LdapRotatorCreateParams::Reflect(reflect::Fields& f) {
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type. options: [target/ldap]" json:"rotator-type")x");
  f.Embed("LdapRotatorParams", Params);
  f.Embed("RotatorCommonArgs", Common);
}

Result<void> LdapRotatorCreateParams::prepareRotatorParams(bool) {
  if (RotatorType == kTargetRotator) return {};
  if (RotatorType == kLdapRotator) return Params.prepareLdapRotatorParams(Common.credsType());
  return Fail("invalid rotator-type {}", RotatorType);
}

}  // namespace morvelin::commands
