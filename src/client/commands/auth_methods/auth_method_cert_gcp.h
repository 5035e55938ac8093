// The certificate and GCP auth-method kinds: both take a credential file
// (a CA certificate, a service-account key) that is read and checked on the
// caller's side and travels as data.
#pragma once

#include <string>
#include <vector>

#include "client/commands/auth_methods/auth_method_commands.h"

namespace morvelin::commands {

// The certificate kind's rules are replaced whole on update: the CA
// certificate must be given again, and so must every bound.
struct AuthMethodCert {
  std::string CertificateData;
  std::string CertificateFile;
  std::vector<std::string> BoundCommonNames;
  std::vector<std::string> BoundDnsSans;
  std::vector<std::string> BoundEmailSans;
  std::vector<std::string> BoundUriSans;
  std::vector<std::string> BoundOrganizationalUnits;
  std::vector<std::string> BoundExtensions;
  std::vector<std::string> RevokedCertIds;
  bool RequireCrlDp = false;
  std::string UniqueIdentifier;
  std::string AllowedCors;

  void Reflect(reflect::Fields& f);
  Result<void> preRun(const cli::Context& fctx, bool curl);
  Result<types::CertAccessRules> buildAccessRules() const;
  Result<createdAccess> createAuthMethod(sdk::Client& client, const types::CreateAuthMethodCommonInput& in);
  Result<void> updateAuthMethod(sdk::Client& client, const std::string& newName,
                                const types::AuthMethod& stored);
};

template <bool Update>
struct AuthMethodGCP {
  std::string Type;
  std::string Audience = Update ? "" : "morvelin.io";
  std::string ServiceAccountCredsFile;
  std::string ServiceAccountCredsFileData;
  std::vector<std::string> BoundProjects;
  std::vector<std::string> BoundServiceAccounts;
  std::vector<std::string> BoundZones;
  std::vector<std::string> BoundRegions;
  std::vector<std::string> BoundLabels;
  client::UniqueIdentifierField uniqueIdentifier;
  givenFlags given;

  void Reflect(reflect::Fields& f);
  Result<void> preRun(const cli::Context& fctx, bool curl);
  // An update's rules, checked before anything changes.
  Result<void> checkStored(const types::AuthMethod& stored) const;
  Result<createdAccess> createAuthMethod(sdk::Client& client, const types::CreateAuthMethodCommonInput& in);
  Result<void> updateAuthMethod(sdk::Client& client, const std::string& newName,
                                const types::AuthMethod& stored);

 private:
  // The rules: the flags given over the stored rules (none on create).
  Result<types::GCPAccessRules> buildAccessRules(const std::optional<types::GCPAccessRules>& stored) const;
};

// The Google credentials check of a service-account key (or other Google
// credentials JSON): "invalid Service Account credentials data supplied, error: %v".
Result<void> validateServiceAccountCreds(std::string_view json);

struct certKind {
  static constexpr amKind kKind = amKind::Cert;
  static constexpr bool kHasRules = true;
  static constexpr bool kFlatPrintsKey = false;
  using Params = AuthMethodCert;
  using UpdateParams = AuthMethodCert;
  using FlatCreateOut = accessIdOnlyOutput;
  using FlatUpdateOut = accessIdOnlyOutput;
};
struct gcpKind {
  static constexpr amKind kKind = amKind::Gcp;
  static constexpr bool kHasRules = true;
  static constexpr bool kFlatPrintsKey = false;
  // The flat create's own deprecation note.
  static constexpr std::string_view kFlatCreateNote = ". [Deprecated: Use auth-method]";
  using Params = AuthMethodGCP<false>;
  using UpdateParams = AuthMethodGCP<true>;
  using FlatCreateOut = accessIdOnlyOutput;
  using FlatUpdateOut = emptyAuthMethodOutput;
};

struct authMethodCreateCert : amCreateCmd<certKind, false> {};
struct authMethodUpdateCert : amUpdateCmd<certKind, false> {};
struct createAuthMethodCert : amCreateCmd<certKind, true> {};
struct updateAuthMethodCert : amUpdateCmd<certKind, true> {};
struct authMethodCreateGcp : amCreateCmd<gcpKind, false> {};
struct authMethodUpdateGcp : amUpdateCmd<gcpKind, false> {};
struct createAuthMethodGCP : amCreateCmd<gcpKind, true> {};
struct updateAuthMethodGCP : amUpdateCmd<gcpKind, true> {};

}  // namespace morvelin::commands
