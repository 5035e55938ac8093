// The settings part of a profile, resolved from the environment and the
// profile file, and how a loaded profile is applied to a command's
// parameters (location prefix, gateway-URL flags).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/config/tomlread.h"
#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::config {

struct GatewayURLs {
  std::string ConfigureURL;  // what the profile file says
  std::string CurlProxyURL;  // what MORVELIN_GATEWAY_URL says
};

struct ConnectProfileConfig {
  std::string TvxCtrlSubdomain;
  std::string TvxCtrlPath;
  std::string TvxCtrlProto;
  std::string TvxCtrlPort;
  std::string TvxSSHPort;
  std::string SessionCaching;
  std::string DisplayStages;
  std::string SSHExtraArgs;
  std::string SSHCommand;
};

struct ClientProfileConfig {
  std::string GatewayURL;  // the run's effective gateway
  config::GatewayURLs GatewayURLs;
  std::string Prefix;
  std::string CertIssuerName;
  std::string CertUsername;
  std::string PublicKeyFilePath;
  std::string TrustedTLSCertificate;
  std::optional<bool> IsLegacySigningAlg;
  bool AuthViaGateway = false;
  ConnectProfileConfig Connect;

  // Joins the location prefix (the given one, else the profile's; never "/")
  // to the command's `prefixed:"true"` fields, then fills its gateway-URL
  // flags from the profile.
  void ApplyProfile(const reflect::TypeInfo* type, void* command, const std::string& prefix = "") const;
  template <class C>
  void ApplyProfile(C& command, const std::string& prefix = "") const {
    ApplyProfile(reflect::TypeOf<C>(), &command, prefix);
  }

  std::string CertIssuerNamePrecedence(const std::string& flagValue, const std::string& defaultValue) const;
  std::string CertUsernamePrecedence(const std::string& flagValue, const std::string& defaultValue) const;
  std::string PublicKeyFilePathPrecedence(const std::string& flagValue,
                                          const std::string& defaultValue) const;
  std::optional<bool> IsLegacySigningAlgPrecedence(std::optional<bool> flagValue,
                                                   std::optional<bool> defaultValue) const;
};

// Resolves the settings: the environment wins over the profile file for the
// fields that have a variable. `keys` absent: environment only. A
// legacy_signing_alg value that is not a boolean is an error.
Result<ClientProfileConfig> GetClientProfileConfig(const TomlKeys* keys);

// "/prefix/name" joining of a location prefix and an object name.
std::string addPrefix(std::string_view prefix, std::string_view name);

// Joins the prefix to every `prefixed:"true"` field (strings, string lists,
// optional strings), descending into embedded and nested records.
void prefixed(const std::string& prefix, const reflect::TypeInfo* type, void* command);

// A precedence rule: fields whose whole tag `key` equals `value` get
// fn(current, dft, applyProfile-false).
struct PrecedenceRule {
  std::string key;
  std::string value;
  std::function<std::string(const std::string& current, const std::string& dft, bool notApplied)> fn;
};
void precedenceOnTags(const reflect::TypeInfo* type, void* command, const std::vector<PrecedenceRule>& rules);

}  // namespace morvelin::config
