// The single account commands: deactivate-acme-account and
// generate-acme-eab for a PKI issuer's ACME accounts, gen-customer-fragment
// (prints a new customer-fragments document, stores nothing),
// describe-permissions, describe-sub-claims and the hidden client-event.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/gotime.h"
#include "infra/types/events.h"
#include "sdk/customer_fragment/customer_fragment.h"

namespace morvelin::commands {

// Has no fields to bind; the readable message comes from the command's Output instead.
struct DeactivateAcmeAccountOutput {
  void Reflect(reflect::Fields&) {}
};

// Run sets `done` after its last call and Output reads it, together with DeleteAccount, to choose
// the message. Both must act on the same object.
struct deactivateAcmeAccount : client::Command<deactivateAcmeAccount>,
                               client::RunnerCommand,
                               client::Outputter,
                               client::Profile,
                               client::Cmd {
  std::string CertIssuerName;
  std::string AcmeAccountId;
  bool DeleteAccount = false;
  bool done = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "deactivate-acme-account"; }
  std::string Endpoint() const { return "deactivate-acme-account"; }
  // The doubled backslash is an escape: the description shows a single one.
  std::string Desc() const override { return "Deactivate \\ Delete an acme external account"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Fields without a value are left out of the JSON, so a reply that held no binding comes out with
// none of the three names.
struct GenerateAcmeEabOutput {
  std::string Kid;
  std::string MacKey;
  // Optional because a binding may have no expiry; Run leaves it unset when the server's time is
  // zero.
  std::optional<Time> ExpiresAt;
  // The constrained auto parameter makes this a template, so its body has to stay in the header.
  // The Reflect methods that take a plain reflect::Fields& are ordinary functions and can live in
  // the source file.
  void Reflect(reflect::DeferredFields auto& f) {
    f("Kid", Kid, R"(json:"kid,omitempty")");
    f("MacKey", MacKey, R"(json:"mac_key,omitempty")");
    f("ExpiresAt", ExpiresAt, R"(json:"expires_at,omitempty")");
  }
};

// The binding's MAC key is handed over once.
struct generateAcmeEab : client::Command<generateAcmeEab>,
                         client::RunnerCommand,
                         client::HandsOverSecret,
                         client::Profile,
                         client::Cmd {
  std::string CertIssuerName;
  // Empty until Run has succeeded. It holds the MAC key, so whoever keeps this object keeps the
  // secret too.
  std::optional<GenerateAcmeEabOutput> out;
  // Gives an empty Any before a successful run, so a caller can tell that there is nothing to hand
  // over.
  Any HandedOver() const override { return out ? Any::Of(*out) : Any(); }
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "generate-acme-eab"; }
  std::string Endpoint() const { return "generate-acme-eab"; }
  std::string Desc() const override { return "Generates an external account binding for a cert issuer"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// PreRun settles the type and algorithm, Run builds the document into `out`, and Output prints it
// with the backup warning. It has no Profile base, since the fragment is made without calling the
// server.
struct genCustomerFragment : client::Command<genCustomerFragment>,
                             client::RunnerCommand,
                             client::PreRunner,
                             client::Outputter,
                             client::Description,
                             client::HandsOverSecret,
                             client::Cmd {
  std::string FragmentName;
  // Repeats the dft value of the flag's tag, as HsmProvider does below. An object filled directly,
  // without flag parsing, starts from the same values, so change both places together.
  std::string FragmentType = "standard";
  std::string HsmKeyLabel;
  std::string HsmProvider = "pkcs11";
  // Empty means not given. PreRun replaces that with the default for hsm_wrap_encrypt and requires
  // it to stay empty for other types.
  std::string HsmWrapAlg;
  // The whole generated document, fragment values included, shared by Output and HandedOver.
  std::optional<customer_fragment::CustomerFragmentsConfigJson> out;
  Any HandedOver() const override { return out ? Any::Of(*out) : Any(); }
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "gen-customer-fragment"; }
  std::string Endpoint() const { return "gen-customer-fragment"; }
  std::string Desc() const override { return "Generate customer fragment"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// The rule type of a describe-permissions object kind; "" for none.
std::string permissionRuleType(const std::string& objectType);

// Asks the server who can reach one object. The user's short kind is translated to a rule type
// before the call.
struct describePermissions : client::Command<describePermissions>,
                             client::RunnerCommand,
                             client::Profile,
                             client::Cmd {
  std::string Path;
  // The short kind, such as "role", not the rule type "role-rule" that is sent to the server.
  std::string Type;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "describe-permissions"; }
  std::string Endpoint() const { return "describe-permissions"; }
  std::string Desc() const override {
    return "See which authentication methods have access to a particular object";
  }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// Maps a sub-claim's name to its list of values. With no sub-claims the map is empty and its name
// is left out of the JSON.
struct describeSubClaimsOutput {
  std::map<std::string, std::vector<std::string>> SubClaims;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SubClaims", SubClaims, R"(json:"sub_claims,omitempty")");
  }
};

// Takes no input of its own: the fields it binds come from its two bases, whose credentials decide
// which sub-claims are returned.
struct describeSubClaims : client::Command<describeSubClaims>, client::RunnerCommand, client::Profile, client::Cmd {
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "describe-sub-claims"; }
  std::string Endpoint() const { return "describe-sub-claims"; }
  std::string Desc() const override {
    return "Get the sub-claims associated with the provided token or authentication profile";
  }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct clientEventOutput {
  std::string Response;
  void Reflect(reflect::DeferredFields auto& f) { f("Response", Response, R"(json:"response")"); }
};

// The record is validated in PreRun and sent in Run, both from the members below, so nothing
// should change them between the two steps.
struct clientEvent : client::Command<clientEvent>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::Hidden,
                     client::Profile,
                     client::Cmd {
  // The flag is spelled event-type but the JSON name is event_type, so a relayed body has to use
  // the underscore.
  std::string EventType;
  // Only from a relayed command's JSON: no flag gives it.
  std::optional<types::InjectorCertificateEvent> InjectorCertificate;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "client-event"; }
  std::string Endpoint() const { return "client-event"; }
  std::string Desc() const override { return "Report a client-originated event"; }
  std::string Text() const override { return ""; }
  std::string EventKind() const { return EventType; }
  void Hide() override {}
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

}  // namespace morvelin::commands
