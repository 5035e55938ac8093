/*
 * Carries out the stand-alone account commands: ending ACME accounts, creating ACME bindings,
 * generating customer fragments, looking up permissions and sub-claims, and reporting client
 * events. Reflect ties flags and JSON names to members, PreRun (where a command has one) checks or
 * completes those members, and Run does the work. Commands that print text or hand over a secret
 * leave their outcome in `done` or `out`, which is read after Run, so the steps must go through
 * one command object in that order. A failed call ends Run early and leaves that state unset.
 */
#include "client/commands/account/account_misc.h"

#include <utility>

#include "client/commands/common/cert_issuer.h"
#include "client/config/paths.h"
#include "core/strconv.h"
#include "infra/log/log.h"
#include "sdk/config/config.h"

namespace morvelin::commands {

namespace {

// Gate for the text outputs below. A run that did not finish is reported first, even if an HTTP
// response is present; after a finished run, a response in the context means the custom text is
// refused.
Result<void> printable(bool executed, cli::Context& fctx) {
  if (!executed) return Fail(client::ErrCommandNotExecuted());
  if (fctx.HTTPResponse() != nullptr) return Fail(client::ErrCustomOutputNotSupported());
  return {};
}

// Both ACME commands bind the issuer name here, which keeps its flag, JSON name and non-blank rule
// the same in both.
void reflectIssuer(reflect::Fields& f, std::string& name) {
  f("CertIssuerName", name, R"(cli:"*c,cert-issuer-name" nonBlank:"true" usage:"The name of the PKI certificate issuer" json:"cert-issuer-name")");
}

// Callers pass *this twice: the same command object converts once to its Profile base and once to
// its Cmd base.
void reflectProfile(reflect::Fields& f, client::Profile& p, client::Cmd& c) {
  f.Embed("Profile", p);
  f.Embed("Cmd", c);
}

// An exact, case-sensitive comparison. PreRun uses it on the requested algorithm and Output on the
// one recorded in the finished document.
bool isWeakWrapAlg(std::string_view alg) { return alg == "aes-cbc" || alg == "aes-cbc-pad"; }

}  // namespace

// ---- ACME --------------------------------------------------------------------------

void deactivateAcmeAccount::Reflect(reflect::Fields& f) {
  reflectIssuer(f, CertIssuerName);
  f("AcmeAccountId", AcmeAccountId, R"(cli:"*a,acme-account-id" nonBlank:"true" usage:"The acme account id to deactivate" json:"acme-account-id")");
  f("DeleteAccount", DeleteAccount,
    R"(cli:"delete-account" dft:"false" usage:"Delete the account" json:"delete-account")");
  reflectProfile(f, *this, *this);
}

// The issuer name is turned into a display id first, since both ACME calls take that id and not
// the name. Deactivation comes before the optional deletion.
client::RunResult deactivateAcmeAccount::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(displayId, issuerDisplayId(client, CertIssuerName));
  duz::acme::UpdateAccountInput in;
  in.Selection.AcmeAccountId = AcmeAccountId;
  in.NewAccountStatus = "deactivated";
  // The tolerated case is recognised by the error's text: for account 42 the message must contain
  // "acme account 42 deactivated". Other errors stop here. Without --delete-account, an account
  // that was already deactivated therefore counts as a success.
  if (auto r = client->AcmeUpdateAccount(displayId, in); !r) {
    // An account deactivated before still goes on to the deletion.
    if (r.error().Message().find(fmt::format("acme account {} deactivated", AcmeAccountId)) == std::string::npos)
      return Error(Wrapf(r.error(), "failed to deactivate acme account: {}"));
  }
  // If the deletion fails, the account stays deactivated and `done` stays false. Running the
  // command again can still reach this point, because the repeated deactivation error is let
  // through above.
  if (DeleteAccount) {
    if (auto r = client->AcmeDeleteAccount(displayId, AcmeAccountId); !r)
      return Error(Wrapf(r.error(), "failed to delete acme account: {}"));
  }
  // Set after the last call that can fail, so Output cannot announce a deletion that was refused.
  done = true;
  return client::RunResult::Of(DeactivateAcmeAccountOutput{});
}

Result<void> deactivateAcmeAccount::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(done, fctx));
  // One line is printed: with DeleteAccount set, the deletion is reported and the deactivation
  // before it is not mentioned.
  if (DeleteAccount) {
    fctx.Printf("Acme account {} was successfully deleted\n", fctx.Color().Bold(AcmeAccountId));
  } else {
    fctx.Printf("Acme account {} was successfully deactivated\n", fctx.Color().Bold(AcmeAccountId));
  }
  return {};
}

void generateAcmeEab::Reflect(reflect::Fields& f) {
  reflectIssuer(f, CertIssuerName);
  reflectProfile(f, *this, *this);
}

// A reply without a binding is not an error: the output then has empty fields, and `out` is set
// all the same.
client::RunResult generateAcmeEab::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(displayId, issuerDisplayId(client, CertIssuerName));
  auto eab = client->AcmeGenerateExternalAccountBinding(displayId);
  if (!eab) return Error(Wrapf(eab.error(), "failed to generate EAB: {}"));
  GenerateAcmeEabOutput o;
  if (eab->ExternalAccountBinding) {
    o.Kid = eab->ExternalAccountBinding->Kid;
    o.MacKey = eab->ExternalAccountBinding->KeyBase64;
    // A zero time means no expiry was given. Leaving the optional unset lets omitempty drop the
    // field, where a copied zero time would look like a real date.
    if (!eab->ExternalAccountBinding->ExpiresAt.IsZero()) o.ExpiresAt = eab->ExternalAccountBinding->ExpiresAt;
  }
  // Kept in the member as well as returned, because HandedOver reads it from there after Run.
  out = std::move(o);
  return client::RunResult::Of(*out);
}

// ---- customer fragments ---------------------------------------------------------------

void genCustomerFragment::Reflect(reflect::Fields& f) {
  f("FragmentName", FragmentName, R"(cli:"n,name" usage:"Customer fragment name" json:"name")");
  f("FragmentType", FragmentType,
    R"x(cli:"t,type" dft:"standard" usage:"Customer fragment type [standard/hsm_wrap_hmac/hsm_wrap_encrypt/hsm_secured]" json:"type")x");
  f("HsmKeyLabel", HsmKeyLabel, R"(cli:"k,hsm-key-label" usage:"The label of the HSM key to use" json:"hsm-key-label")");
  f("HsmProvider", HsmProvider, R"(cli:"hsm-provider" dft:"pkcs11" usage:"HSM provider" json:"hsm-provider")");
  f("HsmWrapAlg", HsmWrapAlg,
    R"x(cli:"hsm-wrap-alg" usage:"Wrap algorithm of hsm_wrap_encrypt [rsa-oaep-sha256/aes-gcm/aes-cbc/aes-cbc-pad]" json:"hsm-wrap-alg")x");
  f.Embed("Description", static_cast<client::Description&>(*this));
  // No Profile is embedded, unlike the other commands here: generation does not use the client.
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

// Checks the flag combination and fills in the wrap algorithm. It must come before Run, which
// passes the members on without checking them again.
Result<void> genCustomerFragment::PreRun(const client::RunContext&, cli::Context&, bool) {
  const customer_fragment::CfType type(FragmentType);
  MORVELIN_TRY_VOID(type.Valid());
  // Decisions are made on the canonical spelling, so different spellings of one type are treated
  // alike. FragmentType itself keeps what the user typed.
  const std::string canonical = type.Canonical();
  if (type.IsHsm() && HsmKeyLabel.empty())
    return Fail(Error("must provide --hsm-key-label when using hsm type customer fragments"));
  if (canonical == customer_fragment::kCfHsmWrapEncrypt) {
    // The default is written back to the member, so Run sees the resolved value. An empty
    // algorithm with hsm_wrap_encrypt becomes rsa-oaep-sha256, which then goes through the same
    // validation as a given one.
    if (HsmWrapAlg.empty()) HsmWrapAlg = customer_fragment::kDefaultWrapAlg;
    MORVELIN_TRY_VOID(customer_fragment::ValidateWrapAlg(HsmWrapAlg));
    // Allowed but logged. Output repeats the warning in the command's own text.
    if (isWeakWrapAlg(HsmWrapAlg))
      log::Warnf("hsm_wrap_encrypt with {} is confidentiality-only (no integrity protection); prefer {}", HsmWrapAlg,
                 "aes-gcm");
  } else if (!HsmWrapAlg.empty()) {
    // A wrap algorithm given with another type is refused instead of ignored, so the user is not
    // left believing it was applied.
    return Fail(Error("--hsm-wrap-alg is only supported for hsm_wrap_encrypt"));
  }
  // An empty provider is accepted just like pkcs11; other values are quoted in the error.
  if (!HsmProvider.empty() && HsmProvider != "pkcs11")
    return Fail("unsupported hsm provider {}, only {} is supported", strconv::Quote(HsmProvider),
                strconv::Quote("pkcs11"));
  return {};
}

// Works without a server: the client argument is unnamed and unused, so a null client will do.
client::RunResult genCustomerFragment::Run(const client::RunContext&, sdk::Client*, bool) {
  const customer_fragment::CfType type(FragmentType);
  // Closes the HSM on whichever return path is taken once `opened` is set, including a failed
  // generation. A destructor cannot return an error, so a failed close is just logged and the
  // result of Run stands.
  struct hsmCloser {
    bool opened = false;
    ~hsmCloser() {
      if (!opened) return;
      if (auto r = customer_fragment::CloseHsmInstance(); !r)
        log::Warnf("failed to close hsm context: {}", r.error().Message());
    }
  } closer;
  if (type.Canonical() == customer_fragment::kCfHsmWrapEncrypt) {
    auto hsm = customer_fragment::InitHsmFromEnv();
    if (!hsm) return Error(Wrapf(hsm.error(), "failed to initialize hsm for encrypt-wrap customer fragment: {}"));
    // Set as soon as initialisation succeeds and before the instance is tested, so the close also
    // happens when no instance came back.
    closer.opened = true;
    if (*hsm) customer_fragment::SetHsmInstance(*hsm);
  }
  // The input names the key label and algorithm but carries no HSM handle, which is why the
  // instance has to be registered before this point.
  sdk::GenCustomerFragmentInput in;
  in.Name = FragmentName;
  in.Description = GetDescription();
  in.FragmentType = FragmentType;
  in.HsmKeyLabel = HsmKeyLabel;
  in.WrapAlg = HsmWrapAlg;
  auto doc = sdk::GenerateNewCustomerFragment(in);
  if (!doc) return Error(Wrapf(doc.error(), "failed to generate new customer fragment: {}"));
  // Filled on success alone; Output and HandedOver take an empty `out` to mean that nothing was
  // generated.
  out = std::move(*doc);
  return client::RunResult::Of(*out);
}

Result<void> genCustomerFragment::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  fctx.Printf(
      "WARNING: It is the client's responsibility to back up the customer fragment.\nKeys that were created with a "
      "customer fragment cannot be reconstructed without it and all information that is encrypted with them will "
      "not be recoverable if the customer fragment is lost.\nIn order to use the generated customer fragment, it "
      "must be saved in {}\n",
      config::GetCustomerFrgsPath());
  // The empty check has to come first, as front() on an empty list is undefined. The algorithm is
  // taken from the generated document, not from the flag.
  if (!out->Fragments.empty() && isWeakWrapAlg(out->Fragments.front().WrapAlg)) {
    fctx.Printf(
        "WARNING: wrap_alg={} provides confidentiality only and does not provide integrity/authentication. Prefer "
        "--hsm-wrap-alg {}.\n",
        out->Fragments.front().WrapAlg, "aes-gcm");
  }
  fctx.Printf("The following json contains the newly generated customer fragment:\n");
  fctx.Printf("{}\n", fctx.Color().BoldText(out->String()));
  return {};
}

// ---- permissions, sub-claims, client events ----------------------------------------------

std::string permissionRuleType(const std::string& objectType) {
  static const std::map<std::string, std::string> kRuleTypes{
      {"item", "item-rule"},     {"am", "auth-method-rule"}, {"role", "role-rule"},
      {"target", "target-rule"}, {"tvx", "tvx-rule"},        {"kvt", "kvt-rule"}};
  auto it = kRuleTypes.find(objectType);
  return it == kRuleTypes.end() ? "" : it->second;
}

void describePermissions::Reflect(reflect::Fields& f) {
  f("Path", Path, R"(cli:"*p,path" nonBlank:"true" usage:"Path to the object" json:"path")");
  // The usage text ends in a bracket followed by a quote, which would close a plain raw string
  // early; the x delimiter prevents that. The event-type tag further down needs it for the same
  // reason.
  f("Type", Type, R"x(cli:"*t,type" usage:"Type of object (item, am, role, target, tvx, kvt)" json:"type")x");
  reflectProfile(f, *this, *this);
}

client::RunResult describePermissions::Run(const client::RunContext&, sdk::Client* client, bool) {
  const std::string ruleType = permissionRuleType(Type);
  // An unsupported kind is rejected here, before a request is made.
  if (ruleType.empty()) return Error(fmt::format("unsupported object type '{}'", Type));
  auto described = client->DescribePermissions(Path, ruleType, types::ItemAccessibility{}, "");
  if (!described) {
    return Error(Wrapf(described.error(), "failed to get describe permissions data on object '{}' of type '{}': {}",
                       Path, Type));
  }
  return client::RunResult::Of(std::move(*described));
}

client::RunResult describeSubClaims::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(claims, client->GetSubClaims());
  return client::RunResult::Of(describeSubClaimsOutput{std::move(claims.subClaims)});
}

void clientEvent::Reflect(reflect::Fields& f) {
  f("EventType", EventType, R"x(cli:"event-type" usage:"The event type (injector-cert)" json:"event_type")x");
  f("InjectorCertificate", InjectorCertificate, R"(json:"injector_certificate")");
  reflectProfile(f, *this, *this);
}

// Builds the event from the same two members that Run sends and returns the validation error
// unchanged, so a bad record stops before the server is called.
Result<void> clientEvent::PreRun(const client::RunContext&, cli::Context&, bool) {
  types::ClientEvent event;
  event.EventType = EventType;
  event.InjectorCertificate = InjectorCertificate;
  return event.Validate();
}

client::RunResult clientEvent::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY_VOID(client->CreateClientEvent(EventType, InjectorCertificate));
  // The text is fixed and is returned once the call has succeeded.
  return client::RunResult::Of(clientEventOutput{"Event accepted"});
}

}  // namespace morvelin::commands
