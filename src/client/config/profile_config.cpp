#include "client/config/profile_config.h"

#include <cstdlib>

#include "client/config/env.h"
#include "core/tag.h"
#include "core/whole_tree.h"

namespace morvelin::config {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string FileValue(const TomlKeys* keys, const std::string& key) {
  if (keys == nullptr) return "";
  auto it = keys->find(key);
  return it == keys->end() ? "" : it->second;
}

std::string envOrProfileString(const TomlKeys* keys, const std::string& key, const char* variable) {
  if (std::string e = Env(variable); !e.empty()) return e;
  return FileValue(keys, key);
}

Result<std::optional<bool>> envOrProfileBool(const TomlKeys* keys, const std::string& key,
                                             const char* variable) {
  std::string v = Env(variable);
  if (v.empty()) v = FileValue(keys, key);
  if (v.empty()) return std::optional<bool>{};
  auto b = ParseStrictBool(v);
  if (!b) return Fail("strconv.ParseBool: parsing \"{}\": invalid syntax", v);
  return std::optional<bool>{*b};
}

}  // namespace

Result<ClientProfileConfig> GetClientProfileConfig(const TomlKeys* keys) {
  ClientProfileConfig c;
  c.GatewayURL = envOrProfileString(keys, "gateway_url", "MORVELIN_GATEWAY_URL");
  c.GatewayURLs.ConfigureURL = FileValue(keys, "gateway_url");
  c.GatewayURLs.CurlProxyURL = Env("MORVELIN_GATEWAY_URL");
  c.Prefix = envOrProfileString(keys, "default_location_prefix", "MORVELIN_DEFAULT_LOCATION_PREFIX");
  c.PublicKeyFilePath = envOrProfileString(keys, "public_key_file_path", "MORVELIN_PUBLIC_KEY_FILE_PATH");
  c.CertIssuerName = envOrProfileString(keys, "cert_issuer_name", "MORVELIN_CERT_ISSUER_NAME");
  c.CertUsername = envOrProfileString(keys, "cert_username", "MORVELIN_CERT_USERNAME");
  MORVELIN_TRY(legacy, envOrProfileBool(keys, "legacy_signing_alg", "MORVELIN_LEGACY_SIGNING_ALG_NAME"));
  c.IsLegacySigningAlg = legacy;
  c.TrustedTLSCertificate = FileValue(keys, "trusted_tls_certificate");
  c.AuthViaGateway = ParseStrictBool(FileValue(keys, "auth_via_gateway")).value_or(false);
  c.Connect.TvxCtrlSubdomain = FileValue(keys, "tvx_ctrl_subdomain");
  c.Connect.TvxCtrlPath = FileValue(keys, "tvx_ctrl_path");
  c.Connect.TvxCtrlProto = FileValue(keys, "tvx_ctrl_proto");
  c.Connect.TvxCtrlPort = FileValue(keys, "tvx_ctrl_port");
  c.Connect.TvxSSHPort = FileValue(keys, "tvx_ssh_port");
  c.Connect.SessionCaching = FileValue(keys, "session_caching");
  c.Connect.DisplayStages = FileValue(keys, "display_stages");
  c.Connect.SSHExtraArgs = FileValue(keys, "ssh_extra_args");
  c.Connect.SSHCommand = FileValue(keys, "ssh_command");
  return c;
}

std::string addPrefix(std::string_view prefix, std::string_view name) {
  if (name.empty()) return "";
  if (prefix.ends_with("/")) prefix.remove_suffix(1);
  if (name.starts_with("/")) name.remove_prefix(1);
  if (name.starts_with(prefix)) return "/" + std::string(name);
  return "/" + std::string(prefix) + "/" + std::string(name);
}

namespace {

bool TagIs(std::string_view tag, std::string_view key, std::string_view value) {
  auto v = reflect::TagLookup(tag, key);
  return v && *v == value;
}

// Calls fn for every exported field, descending into records (embedded or
// nested) and into present references to records.
void Walk(const reflect::TypeInfo* type, void* record, const std::function<void(const reflect::Field&)>& fn) {
  if (type == nullptr || record == nullptr || type->kind != reflect::Kind::Record) return;
  for (const reflect::Field& f : reflect::FieldsOf(type, record)) {
    if (!f.embedded && !f.Exported()) continue;
    const reflect::TypeInfo* t = f.type;
    if (t->kind == reflect::Kind::Record) {
      Walk(t, f.ptr, fn);
      continue;
    }
    if (t->kind == reflect::Kind::Pointer && t->elem != nullptr && t->elem->kind == reflect::Kind::Record) {
      if (t->has(f.ptr)) Walk(t->elem, t->get(f.ptr), fn);
      continue;
    }
    fn(f);
  }
}

}  // namespace

void prefixed(const std::string& prefix, const reflect::TypeInfo* type, void* command) {
  Walk(type, command, [&](const reflect::Field& f) {
    if (!TagIs(f.tag, "prefixed", "true")) return;
    const reflect::TypeInfo* t = f.type;
    if (t->kind == reflect::Kind::String) {
      t->setString(f.ptr, addPrefix(prefix, t->getString(f.ptr)));
    } else if (t->kind == reflect::Kind::List && t->elem->kind == reflect::Kind::String) {
      for (size_t i = 0; i < t->size(f.ptr); ++i) {
        void* e = t->at(f.ptr, i);
        t->elem->setString(e, addPrefix(prefix, t->elem->getString(e)));
      }
    } else if (t->kind == reflect::Kind::Pointer && t->elem->kind == reflect::Kind::String && t->has(f.ptr)) {
      void* e = t->get(f.ptr);
      t->elem->setString(e, addPrefix(prefix, t->elem->getString(e)));
    }
  });
}

void precedenceOnTags(const reflect::TypeInfo* type, void* command,
                      const std::vector<PrecedenceRule>& rules) {
  Walk(type, command, [&](const reflect::Field& f) {
    if (f.type->kind != reflect::Kind::String) return;
    std::string dft = reflect::TagGet(f.tag, "dft");
    bool notApplied = TagIs(f.tag, "applyProfile", "false");
    if (notApplied && dft.empty()) return;
    for (const auto& rule : rules) {
      if (TagIs(f.tag, rule.key, rule.value)) {
        f.type->setString(f.ptr, rule.fn(f.type->getString(f.ptr), dft, notApplied));
        return;
      }
    }
  });
}

void ClientProfileConfig::ApplyProfile(const reflect::TypeInfo* type, void* command,
                                       const std::string& prefix) const {
  std::string p = prefix.empty() ? Prefix : prefix;
  // A prefix that names no folder below the root (empty, "/", or nothing
  // but blanks of any kind, as the one set of blanks reads them) is no
  // prefix: the names stay as given.
  if (!whole_tree::NamesEverything(p)) prefixed(p, type, command);
  auto gatewayURLPrecedence = [this](const std::string& current, const std::string& dft, bool notApplied) {
    if (!current.empty()) return current;
    if (notApplied) return dft;
    return GatewayURL.empty() ? dft : GatewayURL;
  };
  precedenceOnTags(
      type, command,
      {{"cli", "u,gateway-url", gatewayURLPrecedence}, {"cli", "gateway-url", gatewayURLPrecedence}});
}

namespace {

std::string StringPrecedence(const std::string& flag, const std::string& profile, const std::string& dft) {
  if (!flag.empty()) return flag;
  if (!profile.empty()) return profile;
  return dft;
}

}  // namespace

std::string ClientProfileConfig::CertIssuerNamePrecedence(const std::string& flagValue,
                                                          const std::string& defaultValue) const {
  return StringPrecedence(flagValue, CertIssuerName, defaultValue);
}
std::string ClientProfileConfig::CertUsernamePrecedence(const std::string& flagValue,
                                                        const std::string& defaultValue) const {
  return StringPrecedence(flagValue, CertUsername, defaultValue);
}
std::string ClientProfileConfig::PublicKeyFilePathPrecedence(const std::string& flagValue,
                                                             const std::string& defaultValue) const {
  return StringPrecedence(flagValue, PublicKeyFilePath, defaultValue);
}
std::optional<bool> ClientProfileConfig::IsLegacySigningAlgPrecedence(
    std::optional<bool> flagValue, std::optional<bool> defaultValue) const {
  if (flagValue) return flagValue;
  if (IsLegacySigningAlg) return IsLegacySigningAlg;
  return defaultValue;
}

}  // namespace morvelin::config
