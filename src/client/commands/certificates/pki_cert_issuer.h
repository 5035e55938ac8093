// create-pki-cert-issuer and update-pki-cert-issuer: the settings of a PKI
// certificate issuer from one shared flag record, checked before any
// platform or gateway call; ACME and SCEP are first asked of the gateway.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/expiration_events.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/types/cert_issuer_ops.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct AutoRenewCertificateParams {
  bool AutoRenew = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AutoRenew", AutoRenew,
      R"x(cli:"auto-renew" usage:"Automatically renew certificates before expiration" json:"auto-renew")x");
  }
};

struct ScheduledRenewCertificateParams {
  int64_t ScheduledRenew = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ScheduledRenew", ScheduledRenew,
      R"x(cli:"scheduled-renew" usage:"Number of days before expiration to renew certificates" json:"scheduled-renew")x");
  }
};

struct CertificateExtensionParams {
  std::string AllowedExtraExtensions;
  std::string AllowedExtraExtensionsFilePath;
  bool AllowCopyExtFromCsr = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AllowedExtraExtensions", AllowedExtraExtensions,
      R"x(cli:"allowed-extra-extensions" usage:"A json string that defines the allowed extra extensions for the pki cert issuer" json:"allowed-extra-extensions")x");
    f("AllowedExtraExtensionsFilePath", AllowedExtraExtensionsFilePath,
      R"x(cli:"allowed-extra-extensions-file-path" usage:"A path to a file containing a json string that defines the allowed extra extensions for the pki cert issuer" json:"-")x");
    f("AllowCopyExtFromCsr", AllowCopyExtFromCsr,
      R"x(cli:"allow-copy-ext-from-csr" usage:"If set, will allow copying the extra extensions from the csr file (if given)" json:"allow-copy-ext-from-csr")x");
  }
};

struct PKICertIssuerParams {
  std::string SignerKeyName;
  std::string GWClusterURL;
  std::string MaxTTL;
  std::string DestinationPath;
  bool ProtectGeneratedCertificates = false;
  bool SplitCertificateChain = false;
  std::string AllowedDomains;
  std::string AllowedURISANs;
  std::string AllowedIPSANs;
  bool AllowSubdomains = false;
  bool NotEnforceHostnames = false;
  bool AllowAnyName = false;
  bool NotRequireCN = false;
  bool DisableWildcards = false;
  std::string OrganizationalUnits;
  std::string Organizations;
  std::string Country;
  std::string Locality;
  std::string Province;
  std::string StreetAddress;
  std::string PostalCode;
  bool ServerFlag = false;
  bool ClientFlag = false;
  bool CodeSigningFlag = false;
  std::string KeyUsage = "DigitalSignature,KeyAgreement,KeyEncipherment";
  std::string CriticalKeyUsage = "true";
  bool IsCA = false;
  std::string BasicConstraints;
  int64_t MaxPathLen = -1;
  bool EnableAcme = false;
  bool EnableScep = false;
  std::string ScepChallengeType;
  std::string ScepPassword;
  bool CreatePublicCrl = false;
  bool CreatePrivateCrl = false;
  bool CreatePrivateOcsp = false;
  bool CreatePublicOcsp = false;
  std::string OcspNextUpdate;
  ExpirationEventsParams ExpirationEvents;
  CertificateExtensionParams Extensions;
  AutoRenewCertificateParams AutoRenew;
  ScheduledRenewCertificateParams ScheduledRenew;
  client::Description Description;
  ItemCustomFieldsParams CustomFields;
  client::ObjectProtected Protection;
  // Set by the basic-constraints step; never a flag.
  bool BasicConstraintsValidForNonCA = false;

  void Reflect(reflect::Fields& f);

  // The checks and completions of PreRun, in their order; create has a CA
  // target where one was given.
  Result<void> preRun(bool create, bool hasCATarget, bool curl);
  Result<void> validateAndApplyBasicConstraints();
  Result<void> ValidateAllowedIpSans() const;
  // The issuer settings built from the flags (the gateway fields excepted).
  Result<types::PKICertificateIssueDetails> details(sdk::Client* client) const;
};

// The entries between commas, as written: an empty text gives one empty
// entry (the issuers' list settings are sent so).
std::vector<std::string> splitAll(const std::string& text);

// Checks and completes the SCEP settings; prompts for the password only on
// create outside relay context.
Result<void> applyScepCLIParams(PKICertIssuerParams& p, bool create, bool curl);
// Whether the gateway serves ACME, respectively SCEP.
Result<void> checkAllowedOnAcme(sdk::Client* client, const std::string& gatewayUrl);
Result<void> checkAllowedOnScep(sdk::Client* client, const std::string& gatewayUrl);
Result<void> validateScheduledRenew(int64_t days, int64_t maxTtlSeconds);
// --basic-constraints in the command's words.
Result<std::optional<std::tuple<bool, std::optional<int64_t>>>> parseBasicConstraintsConfig(std::string_view text);

struct createPKICertIssuerOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};
struct updatePKICertIssuerOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};

struct CreatePKICertIssuer : client::Command<CreatePKICertIssuer>,
                             client::RunnerCommand,
                             client::PreRunner,
                             client::Outputter,
                             client::Profile,
                             client::Cmd {
  std::string IssuerName;
  std::string CATarget;
  PKICertIssuerParams Params;
  std::vector<std::string> Tags;
  std::optional<createPKICertIssuerOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("IssuerName", IssuerName,
      R"x(cli:"*n,name" nonBlank:"true" usage:"PKI certificate issuer name" json:"name" prefixed:"true")x");
    f("CATarget", CATarget,
      R"x(cli:"ca-target" nonBlank:"true" usage:"The name of an existing CA target to attach this PKI Certificate Issuer to, required in Public CA mode" json:"ca-target")x");
    f.Embed("PKICertIssuerParams", Params);
    f("Tags", Tags,
      R"x(cli:"tag" usage:"List of the tags attached to this key. To specify multiple tags use argument multiple times: --tag Tag1 --tag Tag2" json:"tag")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "create-pki-cert-issuer"; }
  std::string Endpoint() const { return "create-pki-cert-issuer"; }
  std::string Desc() const override { return "Creates a new PKI certificate issuer"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct UpdatePKICertIssuer : client::Command<UpdatePKICertIssuer>,
                             client::RunnerCommand,
                             client::PreRunner,
                             client::Outputter,
                             client::Profile,
                             client::Cmd {
  std::string IssuerName;
  std::string NewName;
  PKICertIssuerParams Params;
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  std::optional<updatePKICertIssuerOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("IssuerName", IssuerName, R"x(cli:"*n,name" nonBlank:"true" usage:"PKI certificate issuer name" json:"name")x");
    f("NewName", NewName, R"x(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" usage:"New item name" json:"new-name")x");
    f.Embed("PKICertIssuerParams", Params);
    f("AddTags", AddTags,
      R"x(cli:"add-tag" usage:"List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2" json:"add-tag")x");
    f("RemoveTags", RemoveTags,
      R"x(cli:"rm-tag" usage:"List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2" json:"rm-tag")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "update-pki-cert-issuer"; }
  std::string Endpoint() const { return "update-pki-cert-issuer"; }
  std::string Desc() const override { return "Updates a new PKI certificate issuer"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

void RegisterPKICertIssuerCommands(client::Registry& r);

}  // namespace morvelin::commands
