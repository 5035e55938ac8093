// The rotator flag sets of the Azure, GCP, SSH, Windows and LDAP kinds: what
// each checks in PreRun, the value it builds and what it adds to the
// rotation details. The shared sets they hold are those of rotator_params.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/commands/common/gcp_service_account_key.h"
#include "client/commands/rotated_secrets/rotator_params.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/rotated_secrets.h"

namespace morvelin::commands {

inline constexpr std::string_view kServiceAccountRotator = "service-account-rotator";
inline constexpr std::string_view kLdapRotator = "ldap-rotator";

// ---- Azure -------------------------------------------------------------------------------

struct AzureRotatorCreateParams {
  std::string RotatorType;
  AzureRotatorParams Params;
  RotatorCommonArgs Common;
  GraceRotationParams Grace;

  void Reflect(reflect::Fields& f);
  // The grace flags, which the command places after its own flags.
  void reflectGrace(reflect::Fields& f) { f.Embed("GraceRotationParams", Grace); }
  // The four Azure types, each with its own check.
  Result<void> prepareRotatorParams(bool curl);
};

// The update: a stored storage-account secret is checked again.
struct AzureRotatorUpdateParams : AzureRotatorParams {
  Result<void> checkStoredType(std::string_view storedType, std::string_view credsType) {
    if (storedType != kAzureStorageAccountRotator) return {};
    return validateAzureStorageAccountRotatedSecret(credsType);
  }
};

// ---- GCP ---------------------------------------------------------------------------------

// The service-account flags of create and update.
struct GcpServiceAccountParams {
  GcpServiceAccountKey Key;
  std::string ServiceAccountEmail;
  std::string ServiceAccountKeyId;
  std::optional<Error> keyError;  // the extraction's failure, kept for the rule

  void Reflect(reflect::Fields& f);
  // Outside relay context a key named by a file is read and travels as
  // --gcp-key, so that a relayed command carries it.
  void extractKey(bool curl);
  // The extraction's failure counts unless the target's credentials and a
  // service-account email are used.
  Result<void> applyKeyRule(std::string_view credsType) const;
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(
      std::string_view rotatorType, std::string_view credsType) const;
};

struct GcpServiceAccountRotateParams {
  std::string RotatorType;
  GcpServiceAccountParams Params;
  RotatorCommonArgs Common;
  GraceRotationParams Grace;

  void Reflect(reflect::Fields& f);
  // The grace flags, which the command places after its own flags.
  void reflectGrace(reflect::Fields& f) { f.Embed("GraceRotationParams", Grace); }
  // "target-rotator" passes; "service-account-rotator" applies the key rule.
  Result<void> prepareRotatorParams(bool curl);
};

// The update requires --rotator-type as create does, but builds for the
// stored type and applies the key rule whatever that type is.
struct GcpServiceAccountUpdateParams {
  std::string RotatorType;  // required, not read
  GcpServiceAccountParams Params;

  void Reflect(reflect::Fields& f);
  Result<void> prepareUpdateParams(bool curl) {
    Params.extractKey(curl);
    return {};
  }
  Result<void> checkStoredType(std::string_view, std::string_view credsType) const {
    return Params.applyKeyRule(credsType);
  }
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(
      std::string_view rotatorType, std::string_view credsType) const {
    return Params.initRotatedSecretValueByType(rotatorType, credsType);
  }
};

// ---- SSH and Windows ---------------------------------------------------------------------

// The rotated account's password or key on an SSH host; the custom command
// and the public key path go into the details.
struct SshRotatorParams {
  PasswordRotatorParams Password;
  SamePasswordOptions Same;
  std::string RotationStatement;
  std::string KeyDataBase64;
  std::string KeyFilePath;
  std::string PublicKeyRemotePath;
  std::string KeyAlgorithm;
  std::string keyDataPem;  // never relayed

  void Reflect(reflect::Fields& f);
  // The flags after the rotated account's: the same-password switch, the
  // custom command, the key and its algorithm (ED25519 when a create names
  // none).
  void reflectKeyFlags(reflect::Fields& f, bool create);
  // The same-password switch; for a key rotator the key material (a file
  // read here travels base64 in --key-data-base64); the algorithm.
  Result<void> prepareKeyParams(std::string_view rotatorType, bool curl);
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(
      std::string_view rotatorType, std::string_view credsType) const;
  Result<void> addKindDetails(types::SetRotatedSecretDetailsInfo& d, std::string_view rotatorType,
                              bool create) const;
};

struct SshRotatorCreateParams {
  std::string RotatorType;
  SshRotatorParams Params;
  RotatorCommonArgs Common;

  void Reflect(reflect::Fields& f);
  // Target and key pass, password asks for what is missing; then the key.
  Result<void> prepareRotatorParams(bool curl);
  Result<void> addKindDetails(types::SetRotatedSecretDetailsInfo& d, std::string_view rotatorType,
                              bool create) const {
    return Params.addKindDetails(d, rotatorType, create);
  }
};

struct SshRotatorUpdateParams {
  std::string RotatorType;
  SshRotatorParams Params;

  void Reflect(reflect::Fields& f);
  // The type and the rotated account, then (after the shared rotator flags)
  // the key flags.
  void reflectHead(reflect::Fields& f);
  void reflectTail(reflect::Fields& f);
  // The key material as --rotator-type says, the algorithm.
  Result<void> prepareUpdateParams(bool curl);
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(
      std::string_view rotatorType, std::string_view credsType) const {
    return Params.initRotatedSecretValueByType(rotatorType, credsType);
  }
  Result<void> addKindDetails(types::SetRotatedSecretDetailsInfo& d, std::string_view rotatorType,
                              bool create) const {
    return Params.addKindDetails(d, rotatorType, create);
  }
};

struct WindowsRotatorCreateParams : PasswordRotatorCreateParams {
  SamePasswordOptions Same;

  void Reflect(reflect::Fields& f);
  Result<void> prepareRotatorParams(bool curl);
  Result<void> addKindDetails(types::SetRotatedSecretDetailsInfo& d, std::string_view, bool) const {
    d.SamePassword = Same.SamePasswordBoolean;
    return {};
  }
};

struct WindowsRotatorUpdateParams {
  std::string RotatorType;  // required, not read
  PasswordRotatorParams Params;
  SamePasswordOptions Same;

  void Reflect(reflect::Fields& f);
  // The type and the rotated account, then (after the shared rotator flags)
  // the same-password switch.
  void reflectHead(reflect::Fields& f);
  void reflectTail(reflect::Fields& f);
  Result<void> prepareUpdateParams(bool) { return Same.prepareSamePasswordParams(); }
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(
      std::string_view rotatorType, std::string_view credsType) const {
    return Params.initRotatedSecretValueByType(rotatorType, credsType);
  }
  Result<void> addKindDetails(types::SetRotatedSecretDetailsInfo& d, std::string_view, bool) const {
    d.SamePassword = Same.SamePasswordBoolean;
    return {};
  }
};

// ---- LDAP --------------------------------------------------------------------------------

struct LdapRotatorParams {
  std::string RotatedUsername;
  std::string RotatedPassword;
  std::string UserDn;
  std::string UserAttribute;

  void Reflect(reflect::Fields& f);
  // The user, its password unless the target's credentials are used, the DN.
  Result<void> prepareLdapRotatorParams(std::string_view credsType) const;
  // "ldap-rotator": user, password and the directory payload; a target
  // rotator: an empty value; any other type: none.
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(
      std::string_view rotatorType, std::string_view credsType) const;
};

struct LdapRotatorCreateParams {
  std::string RotatorType;
  LdapRotatorParams Params;
  RotatorCommonArgs Common;

  void Reflect(reflect::Fields& f);
  Result<void> prepareRotatorParams(bool curl);
};

}  // namespace morvelin::commands
