// The rotator flag sets of the service kinds: an OpenAI admin API key (the
// target's own, or one given by id and value), an Okta user's password (the
// target's credentials only), the Docker Hub credentials and the HashiCorp
// Vault token the target holds (one rotator type, no value flags), and a
// Splunk user's password, token or HEC token.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/commands/rotated_secrets/rotator_params.h"

namespace morvelin::commands {

// The OpenAI key flags.
struct OpenAIRotatorParams {
  std::string ApiKeyId;
  std::string ApiKey;

  void Reflect(reflect::Fields& f);
  // "api-key-rotator": the key id and value given (an empty value when
  // neither is); any other type: an empty value.
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(
      std::string_view rotatorType, std::string_view credsType) const;
};

struct OpenAIRotatorCreateParams {
  OpenAIRotatorParams Params;
  std::string RotatorType;
  RotatorCommonArgs Common;

  void Reflect(reflect::Fields& f);
  // The shared rotator flags, which the command places after the description.
  void reflectCommon(reflect::Fields& f) { f.Embed("RotatorCommonArgs", Common); }
  // "api-key-rotator" needs both key flags unless the target's credentials
  // are used; every other word of the shared vocabulary passes.
  Result<void> prepareRotatorParams(bool curl) const;
};

// A kind whose value carries nothing of its own: always an empty value.
struct rsEmptyValueParams {
  void Reflect(reflect::Fields&) {}
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(std::string_view,
                                                                                std::string_view) const {
    return std::optional<types::RotatedSecretValue>(types::RotatedSecretValue{});
  }
};

// Docker Hub: no rotator-type flag; the create sends the type "target".
struct DockerhubRotatorCreateParams {
  std::string RotatorType = "target";
  rsEmptyValueParams Params;
  RotatorCommonArgs Common;

  void Reflect(reflect::DeferredFields auto& f) { f.Embed("RotatorCommonArgs", Common); }
  Result<void> prepareCreate(bool) { return Common.adjustCreateRotatedSecretParams(); }
};

// Okta's credentials: only "use-target-creds", the create's default; the
// update takes none by default and keeps the stored type.
struct OktaCreateCommonArgs {
  RotatorSharedArgs Shared;
  std::string AuthenticationCredentials = std::string(kUseTargetCreds);
  const std::string& credsType() const { return AuthenticationCredentials; }
};

struct OktaRotatorCreateParams {
  PasswordRotatorParams Params;
  OktaCreateCommonArgs Common;
  std::string RotatorType;

  void Reflect(reflect::Fields& f);
  // The rotator type (password only), the credentials type, the user, then
  // the shared checks.
  Result<void> prepareCreate(bool curl);
};

struct OktaUpdateCommonArgs {
  RotatorSharedArgs Shared;
  std::string AuthenticationCredentials;
  // The update always sends the credentials type the item stores.
  static constexpr bool kStoredCredsType = true;

  void Reflect(reflect::Fields& f);
  // The credentials type (empty or "use-target-creds"), the user, then the
  // shared checks.
  Result<void> adjustUpdateRotatedSecretParams(bool given, const PasswordRotatorParams& rotator);
  const std::string& credsType() const { return AuthenticationCredentials; }
};

// "Okta requires authentication-credentials=use-target-creds" unless the
// text is "use-target-creds" (or empty, when emptyPasses).
Result<void> checkOktaCredsType(std::string_view credsType, bool emptyPasses);

}  // namespace morvelin::commands

namespace morvelin::commands {

// HashiCorp Vault: the shared flags only; the target's credentials rotate
// the target's own token.
struct HashiVaultRotatorCommonArgs {
  RotatorSharedArgs Shared;

  void Reflect(reflect::DeferredFields auto& f) { f.Embed("RotatorSharedArgs", Shared); }
  std::string credsType() const { return std::string(kUseTargetCreds); }
  Result<void> adjustUpdateRotatedSecretParams(bool) { return Shared.validateRotatorSharedParams(); }
};

struct HashiVaultRotatorCreateParams {
  std::string RotatorType = std::string(kTargetRotator);
  rsEmptyValueParams Params;
  HashiVaultRotatorCommonArgs Common;

  void Reflect(reflect::DeferredFields auto& f) { f.Embed("HashiVaultRotatorCommonArgs", Common); }
  Result<void> prepareCreate(bool) { return Common.Shared.validateRotatorSharedParams(); }
};

// Splunk: a user's password, an authentication token or an HTTP Event
// Collector token.
struct SplunkRotatorParams {
  PasswordRotatorParams Password;
  std::string TokenOwner;
  std::string Audience;
  std::string SplunkToken;
  std::string HecTokenName;
  std::string HecToken;
  std::string ExpirationDate;

  void Reflect(reflect::Fields& f);
  // The create's value: the token or HEC payload, the user and password, or
  // an empty value.
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(
      std::string_view rotatorType, std::string_view credsType) const;
};

struct SplunkRotatorCreateParams {
  std::string RotatorType;
  SplunkRotatorParams Params;
  RotatorCommonArgs Common;

  void Reflect(reflect::Fields& f);
  // One of the four types of the usage text, each with its own checks.
  Result<void> prepareRotatorParams(bool curl);
};

// The update's token flags; the value depends on the stored type.
struct SplunkRotatorUpdateParams {
  std::string TokenOwner;
  std::string Audience;
  std::string SplunkToken;
  std::string HecToken;
  std::string ExpirationDate;

  void Reflect(reflect::Fields& f);
  // A stored token rotator: the payload when the owner, the expiration date
  // or the token is not blank; a stored HEC rotator: the token when it is
  // not blank; otherwise no value.
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(
      std::string_view rotatorType, std::string_view credsType) const;
};

}  // namespace morvelin::commands
