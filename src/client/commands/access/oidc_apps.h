// The OIDC applications of the account (items of type "OIDC_CLIENT"):
// create-oidc-app, update-oidc-app, rotate-oidc-client-secret; and the hidden
// create-passkey, an elliptic-curve classic key for a website login.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/morvelin_api/auth/oidc.h"

namespace morvelin::commands {

// The JSON text of permission assignments as a checked list (types upper
// case).
Result<oidc::AccessOrGroupPermissionAssignments> parseAccessPermissionAssignments(const std::string& text);

// Flag values shared by createOidcApp and updateOidcApp, each of which holds one as params. The
// string fields keep the input as text; accessPermissionAssignments is the checked list made from
// it, so a new client setting added here reaches both commands.
struct OidcClientParams {
  std::string OidcClientName;
  std::string RedirectURIs;
  // OpenID Connect expects the openid scope. The default belongs to the shared struct, so an
  // update starts from "openid" as well, not from an empty value that would mean no change.
  std::string Scopes = "openid";
  std::string Audience;
  bool Public = false;
  std::string AccessPermissionAssignment;
  std::string AccessPermissionAssignmentFile;
  // Stays empty until readAssignments has run, so code that needs the list must come after PreRun.
  oidc::AccessOrGroupPermissionAssignments accessPermissionAssignments;
  void Reflect(reflect::Fields& f);
  // The file's content replaces the text (on the caller's side), then the
  // text is parsed.
  Result<void> readAssignments(bool curl);
  // The client settings sent with every create and update.
  oidc::ClientSharedParams SharedParams() const;
};

// Result of a create. Reflect fixes the JSON keys, so ClientID is written as client_id; renaming a
// member leaves the output alone, while editing a tag changes it for scripts that read it.
struct CreateOidcAppOutput {
  std::string Name, ClientID, ClientSecret;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("ClientID", ClientID, R"(json:"client_id")");
    f("ClientSecret", ClientSecret, R"(json:"client_secret")");
  }
};
// An update has nothing to report: no field is reflected, and in particular no secret.
struct UpdateOidcAppOutput {
  void Reflect(reflect::Fields&) {}
};
struct RotateOidcClientOutput {
  std::string NewSecret;
  void Reflect(reflect::DeferredFields auto& f) { f("NewSecret", NewSecret, R"(json:"new_secret")"); }
};

// The client secret is handed over once, by create and by rotate.
struct createOidcApp : client::Command<createOidcApp>,
                       client::RunnerCommand,
                       client::PreRunner,
                       client::HandsOverSecret,
                       client::Profile,
                       client::Cmd {
  // While this is empty there is no secret to hand over, and HandedOver relies on that to tell the
  // two states apart.
  std::optional<CreateOidcAppOutput> out;
  // Passes on the whole output, name and client ID included, not just the secret. With out unset
  // it gives an empty Any, so no struct with a blank secret can be taken for a real one.
  Any HandedOver() const override { return out ? Any::Of(*out) : Any(); }
  OidcClientParams params;
  ItemCustomFieldsParams customFields;
  client::Tag tags;
  std::string ProtectionKey;
  client::Description description;
  client::ItemAccessibility accessibility;
  client::ObjectProtected protection;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "create-oidc-app"; }
  std::string Desc() const override { return "Creates a new oidc application"; }
  std::string Text() const override { return ""; }
  // Reads the assignments before Run, so that bad text or an unreadable file ends the command
  // before the client is used. The curl flag is passed on because the file lives on the caller's
  // side.
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool curl) override {
    return params.readAssignments(curl);
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// Carries the client settings and a protection key but none of the tags, description,
// accessibility or custom fields that createOidcApp takes. It hands over no secret either, since a
// new one comes from rotateOidcClientSecret.
struct updateOidcApp : client::Command<updateOidcApp>,
                       client::RunnerCommand,
                       client::PreRunner,
                       client::Profile,
                       client::Cmd {
  OidcClientParams params;
  std::string ProtectionKey;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "update-oidc-app"; }
  std::string Desc() const override { return "Updates an oidc application"; }
  std::string Text() const override { return ""; }
  // The same step as in createOidcApp, so both commands accept the same assignment text and file.
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool curl) override {
    return params.readAssignments(curl);
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// Takes just the application's name. With no assignments to read it needs no PreRun, unlike the
// create and update commands.
struct rotateOidcClientSecret : client::Command<rotateOidcClientSecret>,
                                client::RunnerCommand,
                                client::HandsOverSecret,
                                client::Profile,
                                client::Cmd {
  std::optional<RotateOidcClientOutput> out;
  // Follows the same rule as createOidcApp: an empty Any until out holds the new secret.
  Any HandedOver() const override { return out ? Any::Of(*out) : Any(); }
  std::string OidcClientName;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "rotate-oidc-client-secret"; }
  std::string Desc() const override { return "Rotates an OIDC client secret"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// Describes the new key by name, type, ID and public key. There is no field for private key
// material, which fits CreatePasskey not being a HandsOverSecret.
struct CreatePasskeyOutput {
  std::string ClassicKeyName, ClassicKeyType, ClassicKeyID, PublicKey;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClassicKeyName", ClassicKeyName, R"(json:"classic_key_name")");
    f("ClassicKeyType", ClassicKeyType, R"(json:"classic_key_type")");
    f("ClassicKeyID", ClassicKeyID, R"(json:"classic_key_id")");
    f("PublicKey", PublicKey, R"(json:"public_key")");
  }
};

struct CreatePasskey : client::Command<CreatePasskey>,
                       client::RunnerCommand,
                       client::PreRunner,
                       client::Hidden,
                       client::Profile,
                       client::Cmd {
  std::string ClassicKeyName;
  std::string Alg = "EC256";
  std::string Username;
  std::vector<std::string> Websites;
  std::string ProtectionKey;
  client::Tag tags;
  client::DescriptionWrapper description;
  client::ItemAccessibility accessibility;
  client::ObjectProtected protection;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "create-passkey"; }
  std::string Desc() const override { return "Creates a new Passkey"; }
  std::string Text() const override { return ""; }
  // Does no work when called; the hidden state rests on the client::Hidden base.
  void Hide() override {}
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

}  // namespace morvelin::commands
