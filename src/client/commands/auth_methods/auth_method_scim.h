// SCIM provisioning of the OIDC and SAML auth methods: the flags of their
// group create and update commands, the settings those flags make, and the
// `get-scim-status` command.
//
// Every check (the flags, the bearer, the whole record) runs before the
// first platform write, so a refused SCIM setting never leaves a created or
// half-updated auth method behind.
#pragma once

#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/auth_methods.h"
#include "sdk/client.h"

namespace morvelin::commands {

struct AuthMethodScim {
  std::string ScimEnabled;
  std::string ScimBearerAccessId;
  std::string ScimEndpoint;
  std::string ScimGatewayUrl;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ScimEnabled", ScimEnabled,
      R"x(cli:"scim-enabled" usage:"Enable SCIM provisioning for this auth method [true/false]" json:"scim-enabled,omitempty")x");
    f("ScimBearerAccessId", ScimBearerAccessId,
      R"x(cli:"scim-bearer-access-id" usage:"Access ID of the API Key auth method the IdP uses as the SCIM bearer" json:"scim-bearer-access-id,omitempty")x");
    f("ScimEndpoint", ScimEndpoint,
      R"x(cli:"scim-endpoint" usage:"Where the IdP reaches the SCIM endpoint [public/private]. public is served by Morvelin, private by your own Morvelin Gateway" json:"scim-endpoint,omitempty")x");
    f("ScimGatewayUrl", ScimGatewayUrl,
      R"x(cli:"scim-gateway-url" usage:"URL of the Morvelin Gateway that serves the SCIM endpoint to the IdP (e.g. https://gw.example.com:8000). Required for the private endpoint" json:"scim-gateway-url,omitempty")x");
  }

  bool anyGiven() const;
  // The flags over a settings record, then the gateway-URL and endpoint checks.
  Result<void> mergeScimFlags(types::ScimSettings& s) const;
  // The bearer must be an API-key auth method (only when its flag is given).
  Result<void> validateScimBearer(sdk::Client& client) const;
  // The settings of a create; nullopt when no SCIM flag was given.
  Result<std::optional<types::ScimSettings>> newScimSettings(sdk::Client& client) const;
  // The stored settings with the flags merged; nullopt when no SCIM flag was given.
  Result<std::optional<types::ScimSettings>> updateScimSettings(sdk::Client& client,
                                                                const types::AuthMethod& stored) const;
};

// Saves the settings (none: nothing is done) and returns the SCIM base URL
// ("" when the status cannot be read).
Result<std::string> saveScimSettings(sdk::Client& client, const std::string& name,
                                     const std::string& rulesType,
                                     const std::optional<types::ScimSettings>& settings);

struct getScimStatus : client::Command<getScimStatus>, client::RunnerCommand, client::Profile, client::Cmd {
  std::string AuthMethodName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AuthMethodName", AuthMethodName,
      R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"SAML or OIDC auth method name" json:"name")");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "get-scim-status"; }
  std::string Desc() const override {
    return "Returns the SCIM provisioning status of a SAML or OIDC auth method";
  }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override;
};

}  // namespace morvelin::commands
