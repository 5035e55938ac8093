// The commands of the certificate-authority and DNS-provider kinds: the
// plain templates for custom DNS, Sectigo, GlobalSign Atlas and the flat
// pairs, and `target create digicert|google-trust|lets-encrypt`. The two authorities
// that demand external account binding register the ACME account right
// after the target exists, store its key and URL in the target and drop the
// binding credentials; a failure after the create rolls it back (the new
// account deactivated, the target deleted). Let's Encrypt stores its
// settings only.
#pragma once

#include "client/commands/targets/target_commands.h"
#include "client/commands/targets/target_params_ca.h"
#include "client/common/prompts.h"
#include "infra/log/log.h"
#include "certificate/acme/target_accounts.h"
#include "targets/validate_params.h"

namespace morvelin::commands {

// How each authority's account is registered, stored and released.
template <class P>
struct acmeAccountOps;

template <>
struct acmeAccountOps<DigiCertTargetParams> {
  static constexpr std::string_view kLogName = "DigiCert";
  static auto& record(TargetDetails& d) { return d.DigiCertTargetDetails; }
  static const auto& record(const TargetDetails& d) { return d.DigiCertTargetDetails; }
  static Result<std::pair<std::string, std::string>> bootstrap(const types::DigiCertTargetDetails& d) {
    return certificate::acme::bootstrapDigiCertACMEAccount(&d);
  }
  static Result<void> deactivate(const types::DigiCertTargetDetails& d) {
    return certificate::acme::deactivateRegisteredDigiCertACMEAccount(&d);
  }
};

template <>
struct acmeAccountOps<GoogleTrustTargetParams> {
  static constexpr std::string_view kLogName = "Google Trust";
  static auto& record(TargetDetails& d) { return d.GoogleTrustTargetDetails; }
  static const auto& record(const TargetDetails& d) { return d.GoogleTrustTargetDetails; }
  static Result<std::pair<std::string, std::string>> bootstrap(const types::GoogleTrustTargetDetails& d) {
    return certificate::acme::bootstrapGoogleTrustACMEAccount(&d);
  }
  static Result<void> deactivate(const types::GoogleTrustTargetDetails& d) {
    return certificate::acme::deactivateRegisteredGoogleTrustACMEAccount(&d);
  }
};

template <class P>
concept registersAcmeAccount = requires { acmeAccountOps<P>::kLogName; };

// Asks the binding credentials that are missing (outside relay context) and
// checks that the e-mail and both credentials are there.
template <class P>
Result<void> resolveEabCredentials(P& p, bool& warn, bool curl) {
  if (curl) return {};
  if (p.EABKeyID.empty()) {
    auto id = clicommon::PromptBasic("EAB Key ID:", true);
    if (!id) return Fail(id.error());
    p.EABKeyID = *id;
  }
  if (!p.EABHMACKey.empty()) {
    warn = true;
  } else {
    auto key = clicommon::PromptPassword("EAB HMAC Key:");
    if (!key) return Fail(key.error());
    p.EABHMACKey = *key;
  }
  return {};
}

template <class P>
Result<void> requireAccountInputs(const P& p) {
  if (p.Email.empty()) return Fail("email is required");
  if constexpr (registersAcmeAccount<P>) {
    if (p.EABKeyID.empty()) return Fail("eab-key-id is required");
    if (p.EABHMACKey.empty()) return Fail("eab-hmac-key is required");
  }
  return {};
}

template <class P>
struct acmeTargetCreateCmd : targetCreateCmd<P> {
  using Base = targetCreateCmd<P>;
  bool acmeBootstrapped = false;

  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override {
    this->cliContext = fctx.HTTPResponse() == nullptr;
    this->Params.applyDefaults();
    if constexpr (registersAcmeAccount<P>) {
      MORVELIN_TRY_VOID(resolveEabCredentials(this->Params, this->showWarning, curl));
    }
    if constexpr (requires(P& p) { p.promptCertCentralAPIKey(true); }) {
      MORVELIN_TRY(fromCommandLine, this->Params.promptCertCentralAPIKey(curl));
      if (fromCommandLine) this->showWarning = true;
    }
    MORVELIN_TRY_VOID(this->General.ValidateTargetGeneralParams());
    // A mistyped protection request must not leave the target unprotected.
    MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", this->Protected.GetObjectProtected()));
    return requireAccountInputs(this->Params);
  }

  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override {
    if (client == nullptr) return Error("no platform client");
    const std::string type(Base::row().type);
    if (auto r = this->Params.resolveStored(*client, this->TargetName, true); !r) return r.error();
    TargetDetails details;
    if (auto r = this->Params.buildTargetDetails(details); !r) return r.error();
    if (auto r = targets::ValidateTargetRequiredParams(type, &details); !r) return r.error();
    auto in = buildCreateTargetInput(client, type, "", this->TargetName, this->General.GetTargetGeneralAttr(), details,
                                     this->Description.GetDescription(), this->ProtectionKey, curl);
    in.DeleteProtection = this->Protected.GetObjectProtectedPtr();
    auto created = client->CreateTarget(in);
    if (!created) return Wrapf(created.error(), "failed to create target: {}");
    this->out = targetCreateOutput{created->TargetID};
    if constexpr (registersAcmeAccount<P>) {
      if (auto r = registerAccount(*client, details, curl); !r) return r.error();
    }
    return client::RunResult::Of(*this->out);
  }

  Result<void> Output(const client::RunContext& rc, cli::Context& fctx) override {
    MORVELIN_TRY_VOID(Base::Output(rc, fctx));
    if (acmeBootstrapped && P::kKind == targetKind::GoogleTrust)
      fctx.String("Google Trust ACME account was created successfully and EAB credentials were not saved.\n");
    return {};
  }

 private:
  // The forced deletion of the new target.
  Result<void> deleteCreated(sdk::Client& client) {
    auto r = client.DeleteTarget({.Name = this->TargetName, .TargetVersion = 0, .EnforceDeletion = true});
    if (!r) return Fail(r.error());
    return {};
  }

  Result<void> registerAccount(sdk::Client& client, const TargetDetails& details, bool curl) {
    using Ops = acmeAccountOps<P>;
    const auto& created = *Ops::record(details);
    auto account = Ops::bootstrap(created);
    if (!account) {
      if (auto gone = deleteCreated(client); !gone) {
        return Fail(Wrapf(gone.error(), "target was created but ACME account bootstrap failed: {} (cleanup failed: {})",
                          account.error().Message()));
      }
      return Fail(Wrapf(account.error(), "target creation failed because ACME account bootstrap failed: {}"));
    }
    if (account->first.empty() || account->second.empty()) {
      if (auto gone = deleteCreated(client); !gone) {
        return Fail(Wrapf(gone.error(),
                          "target was created but ACME account bootstrap returned incomplete account details "
                          "(cleanup failed: {})"));
      }
      return Fail("target creation failed because ACME account bootstrap returned incomplete account details");
    }
    // The stored record: the account in, the binding credentials out.
    TargetDetails persisted;
    auto& record = Ops::record(persisted);
    record = created;
    record->AccountKeyPEM = account->first;
    record->AccountURL = account->second;
    record->EABKeyID.clear();
    record->EABHMACKey.clear();
    auto update = buildUpdateTargetInput(&client, this->TargetName, this->ProtectionKey, std::nullopt, curl, persisted, "");
    if (auto stored = client.UpdateTargetDetails(update); !stored) {
      if (auto off = Ops::deactivate(*record); !off) {
        log::Warnf("[{}] Failed to deactivate ACME account after target details update failure: {}", Ops::kLogName,
                   off.error().Message());
      }
      if (auto gone = deleteCreated(client); !gone) {
        return Fail(Wrapf(gone.error(),
                          "target was created but failed to persist ACME account details: {} (cleanup failed: {})",
                          stored.error().Message()));
      }
      return Fail(Wrapf(stored.error(), "target creation failed because persisting ACME account details failed: {}"));
    }
    acmeBootstrapped = true;
    return {};
  }
};

struct targetCreateDigiCert : acmeTargetCreateCmd<DigiCertTargetParams> {};
struct targetCreateGoogleTrust : acmeTargetCreateCmd<GoogleTrustTargetParams> {};
struct targetCreateLetsEncrypt : acmeTargetCreateCmd<LetsEncryptTargetParams> {};

struct targetCreateCustomDns : targetCreateCmd<CustomDnsTargetParams> {};
struct targetUpdateCustomDns : targetUpdateCmd<CustomDnsTargetParams> {};
struct targetUpdateGlobalSignAtlas : targetUpdateCmd<GlobalSignAtlasTargetArgs> {};
struct targetCreateSectigo : targetCreateCmd<SectigoTargetArgs> {};

// The flat pairs, named for their commands.
struct createZeroSSLTarget : flatTargetCreateCmd<ZeroSSLTargetArgs> {};
struct updateZeroSSLTarget : flatTargetUpdateCmd<ZeroSSLTargetArgs> {};
struct createGlobalSignTarget : flatTargetCreateCmd<GlobalSignTargetArgs> {};
struct updateGlobalSignTarget : flatTargetUpdateCmd<GlobalSignTargetArgs> {};
struct createGlobalSignAtlasTarget : flatTargetCreateCmd<GlobalSignAtlasTargetArgs> {};
struct updateGlobalSignAtlasTarget : flatTargetUpdateCmd<GlobalSignAtlasTargetArgs> {};
struct createGodaddyTarget : flatTargetCreateCmd<GodaddyTargetArgs> {};
struct updateGodaddyTarget : flatTargetUpdateCmd<GodaddyTargetArgs> {};

}  // namespace morvelin::commands
