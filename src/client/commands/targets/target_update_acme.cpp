// The updates of the ACME authorities' targets (target_update_commands.h).
#include "client/commands/targets/target_update_commands.h"
#include "core/strconv.h"
#include "certificate/acme/target_accounts.h"
#include "targets/validate_params.h"

namespace morvelin::commands {

namespace {

// A stored account cannot be rebound: new binding credentials are refused.
template <class P>
Result<void> refuseNewBinding(const P& p) {
  if (!p.EABKeyID.empty() || !p.EABHMACKey.empty()) {
    return Fail("eab-key-id/eab-hmac-key cannot be updated. ACME account rotation is not supported in target update");
  }
  return {};
}

// The target as stored, read for its ACME account.
Result<TargetDetails> storedDetails(sdk::Client& client, const std::string& name) {
  auto got = client.GetTargetDetails({.Name = name, .Version = 0, .AllVersions = false, .BasicData = false});
  if (!got) return Fail(Wrapf(got.error(), "failed to get current target details: {}"));
  return got->Value.value_or(TargetDetails{});
}

// Whether --email names another contact than the stored one.
bool contactChanges(const std::string& given, const std::string& stored) { return !given.empty() && given != stored; }

}  // namespace

// ---- lets-encrypt ----------------------------------------------------------------

Result<void> targetUpdateLetsEncrypt::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  descriptionGiven = fctx.IsSet({"--description"});
  Params.applyDefaults();
  MORVELIN_TRY_VOID(General.ValidateTargetGeneralParams());
  MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", Keep.KeepPrevVersion));
  return validateInputIsBool("delete-protection", Protected.GetObjectProtected());
}

client::RunResult targetUpdateLetsEncrypt::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  if (auto r = Params.resolveStored(*client, TargetName, false); !r) return r.error();
  targetUpdateSteps steps = updateSteps();
  if (auto r = Params.buildTargetDetails(steps.details); !r) return r.error();
  if (auto r = targets::ValidateTargetRequiredParams(row().type, &steps.details); !r) return r.error();
  return finishUpdate(*client, steps, curl);
}

// ---- google-trust ----------------------------------------------------------------

Result<void> targetUpdateGoogleTrust::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  descriptionGiven = fctx.IsSet({"--description"});
  Params.applyDefaults();
  MORVELIN_TRY_VOID(General.ValidateTargetGeneralParams());
  MORVELIN_TRY_VOID(refuseNewBinding(Params));
  MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", Keep.KeepPrevVersion));
  return validateInputIsBool("delete-protection", Protected.GetObjectProtected());
}

client::RunResult targetUpdateGoogleTrust::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  auto current = storedDetails(*client, TargetName);
  if (!current) return current.error();
  if (!current->GoogleTrustTargetDetails) {
    return Error(fmt::format("target {} is not a Google Trust target", strconv::Quote(TargetName)));
  }
  const types::GoogleTrustTargetDetails stored = *current->GoogleTrustTargetDetails;
  if (stored.AccountKeyPEM.empty() || stored.AccountURL.empty()) {
    return Error(
        "google trust target is missing acme account identity; this target cannot be updated. please recreate the "
        "target");
  }

  // The new record is built and checked before the authority is told, so
  // that a failure here leaves the account and the target agreeing.
  if (auto r = Params.resolveStored(*client, TargetName, false); !r) return r.error();
  targetUpdateSteps steps = updateSteps();
  if (auto r = Params.buildTargetDetails(steps.details); !r) return r.error();
  auto& record = *steps.details.GoogleTrustTargetDetails;
  record.AccountKeyPEM = stored.AccountKeyPEM;
  record.AccountURL = stored.AccountURL;
  record.Email = Params.Email.empty() ? stored.Email : Params.Email;
  record.EABKeyID.clear();
  record.EABHMACKey.clear();
  if (auto r = targets::ValidateTargetRequiredParams(row().type, &steps.details); !r) return r.error();

  if (contactChanges(Params.Email, stored.Email)) {
    if (auto r = certificate::acme::updateGoogleTrustACMEContactEmail(&stored, Params.Email); !r) {
      return Wrapf(r.error(), "failed to update ACME account email: {}");
    }
    steps.undo = [stored]() -> Result<void> {
      if (auto r = certificate::acme::updateGoogleTrustACMEContactEmail(&stored, stored.Email); !r) {
        return Fail(Wrapf(r.error(), "ACME account email rollback failed: {}"));
      }
      return {};
    };
  }
  return finishUpdate(*client, steps, curl);
}

// ---- digicert --------------------------------------------------------------------

Result<void> targetUpdateDigiCert::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  cliContext = fctx.HTTPResponse() == nullptr;
  descriptionGiven = fctx.IsSet({"--description"});
  Params.applyDefaults();
  MORVELIN_TRY_VOID(General.ValidateTargetGeneralParams());
  MORVELIN_TRY_VOID(refuseNewBinding(Params));
  MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", Keep.KeepPrevVersion));
  MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", Protected.GetObjectProtected()));
  MORVELIN_TRY(fromCommandLine, Params.promptCertCentralAPIKey(curl));
  if (fromCommandLine) showWarning = true;
  return {};
}

client::RunResult targetUpdateDigiCert::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  auto current = storedDetails(*client, TargetName);
  if (!current) return current.error();
  if (!current->DigiCertTargetDetails) return Error("failed to get current digicert target details");
  const types::DigiCertTargetDetails stored = *current->DigiCertTargetDetails;
  if (stored.AccountKeyPEM.empty() != stored.AccountURL.empty()) {
    return Error("digicert target has incomplete acme account identity");
  }
  const bool hasAccount = !stored.AccountKeyPEM.empty();

  if (auto r = Params.resolveStored(*client, TargetName, false); !r) return r.error();
  targetUpdateSteps steps = updateSteps();
  if (auto r = Params.buildTargetDetails(steps.details); !r) return r.error();
  auto& record = *steps.details.DigiCertTargetDetails;
  record.AccountKeyPEM = stored.AccountKeyPEM;
  record.AccountURL = stored.AccountURL;
  record.EABKeyID = stored.EABKeyID;
  record.EABHMACKey = stored.EABHMACKey;
  record.Email = Params.Email.empty() ? stored.Email : Params.Email;
  if (auto r = targets::ValidateTargetRequiredParams(row().type, &steps.details); !r) return r.error();

  auto done = finishUpdate(*client, steps, curl);
  if (!done.ok()) return done;
  if (hasAccount && contactChanges(Params.Email, stored.Email)) {
    if (auto r = certificate::acme::updateDigiCertACMEContactEmail(&stored, Params.Email); !r) {
      return Wrapf(r.error(), "failed to update ACME account email: {}");
    }
  }
  return done;
}

}  // namespace morvelin::commands
