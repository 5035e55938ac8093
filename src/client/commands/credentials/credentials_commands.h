// The credential and token commands: get-temp-creds (relay only), raw-creds
// and static-creds-auth (reached by name through the registry, no node on
// the command line), validate-token, revoke-creds, request-access and the
// hidden vault-address.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/morvelin_api/auth/creds.h"

namespace morvelin::commands {

using SystemCreds = auth::SystemAccessCredentialsReplyObj;

// Run's value reads back as a SystemCreds once it has gone through JSON. The struct declares no
// fields of its own, so the token a caller sends in the JSON body lands in a member of one of the
// bases.
struct getTempCreds : client::Command<getTempCreds>,
                      client::RunnerCommand,
                      client::Hidden,
                      client::Profile,
                      client::Cmd {
  void Reflect(reflect::Fields& f);
  // The same text stands in Name, in Endpoint and as the key in RegisterCredentialCommands.
  // Lookups by name go by the registry key, so a rename has to change all three together.
  std::string Name() const override { return "get-temp-creds"; }
  std::string Endpoint() const { return "get-temp-creds"; }
  std::string Desc() const override { return ""; }
  std::string Text() const override { return ""; }
  // Has nothing to do when called; deriving from client::Hidden is what sets this command apart.
  void Hide() override {}
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// No node: only a gateway runs it, by name.
struct rawCreds : client::Command<rawCreds> {
  // Needed together with AccessID: if either is missing, Run fails with "access-key and access-id
  // are required".
  std::string AccessKey;
  std::string AccessID;
  void Reflect(reflect::Fields& f);
  // Declared without override here: the type does not derive from client::RunnerCommand, and
  // AsRunnerCommand() gives null for it.
  std::string Name() const { return "raw-creds"; }
  std::string Endpoint() const { return "raw-creds"; }
  std::string Desc() const { return "returns raw Morvelin access credentials"; }
  // Checks both flags before it needs the client, so a refused request gets its error even with a
  // null client.
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct staticCredsAuthOutput {
  std::string Token;
  // The arguments are the field name, the member and the tag holding its JSON key, so a token t-1
  // is written as {"token":"t-1"}. The constrained auto parameter makes this a template, which is
  // why the body stays in the header.
  void Reflect(reflect::DeferredFields auto& f) { f("Token", Token, R"(json:"token")"); }
};

// No node: only a gateway runs it, by name.
struct staticCredsAuth : client::Command<staticCredsAuth>, client::PreRunner, client::Cmd {
  // JSON text of a SystemCreds, passed as a string inside the JSON body. Text that does not parse
  // makes Run fail with a message starting "invalid creds param: ". When the parsed credentials
  // already hold a Token, Run answers with it and sends no request.
  std::string Creds;
  std::string AccessID;
  // An alternative to AccessID, not an addition to it.
  std::string AdminEmail;
  void Reflect(reflect::Fields& f);
  std::string Name() const { return "static-creds-auth"; }
  std::string Endpoint() const { return "static-creds-auth"; }
  std::string Desc() const { return "Creates a temporary access profile using"; }
  // Refuses the command when neither AccessID nor AdminEmail is set, and with a different message
  // when both are.
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// Starts out as a refusal, with IsValid false until code sets it. The is_valid and expiration keys
// have no omitempty and are written even then, while an empty reason, a ttl of 0 and an empty
// last_rotate are left out.
struct ValidateTokenOutput {
  bool IsValid = false;
  // Text, not a number: the offline answer puts a formatted time here for a valid token and "N/A"
  // for a refused one.
  std::string ExpirationTime;
  std::string Reason;
  // A reader of the JSON cannot tell a TTL of 0 from one that was not set, as both drop the key.
  int32_t TTL = 0;
  std::string LastRotate;
  void Reflect(reflect::DeferredFields auto& f) {
    f("IsValid", IsValid, R"(json:"is_valid")");
    f("ExpirationTime", ExpirationTime, R"(json:"expiration")");
    f("Reason", Reason, R"(json:"reason,omitempty")");
    f("TTL", TTL, R"(json:"ttl,omitempty")");
    f("LastRotate", LastRotate, R"(json:"last_rotate,omitempty")");
  }
};

struct validateToken : client::Command<validateToken>,
                       client::RunnerCommand,
                       client::PreRunner,
                       client::Cmd {
  std::string Token;
  bool Debug = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "validate-token"; }
  std::string Endpoint() const { return "validate-token"; }
  std::string Desc() const override { return "Checks the provided token's validity and its TTL"; }
  std::string Text() const override {
    return "This command is validating a token, and if valid prints its expiration time (Time-To-Live)";
  }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// The answer of validate-token on a gateway that cannot reach the account
// service: valid only for a token its token cache holds and whose
// credentials have not expired.
ValidateTokenOutput validateTokenOffline(const std::string& token);

// Reflect registers no field, so this answer carries no data.
struct revokeCredsOutput {
  void Reflect(reflect::Fields&) {}
};

struct revokeCreds : client::Command<revokeCreds>,
                     client::RunnerCommand,
                     client::Outputter,
                     client::Profile,
                     client::Cmd {
  bool done = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "revoke-creds"; }
  std::string Endpoint() const { return "revoke-creds"; }
  std::string Desc() const override {
    return "This command will permanently revoke the credentials associated with the provided token or profile.";
  }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  // Receives no result argument, so anything it needs from Run has to travel through this object
  // or the two contexts.
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct requestAccessOutput {
  std::string Response;
  // An empty Response drops its key, which leaves an object without members.
  void Reflect(reflect::DeferredFields auto& f) { f("Response", Response, R"(json:"response,omitempty")"); }
};

struct requestAccess : client::Command<requestAccess>,
                       client::RunnerCommand,
                       client::PreRunner,
                       client::Outputter,
                       client::TargetDescription,
                       client::Profile,
                       client::Cmd {
  std::string ItemName;
  std::string ItemType;
  std::vector<std::string> Capability;
  int64_t RequestedTTL = 0;
  bool done = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "request-access"; }
  std::string Endpoint() const { return "request-access"; }
  std::string Desc() const override { return "Request for access"; }
  std::string Text() const override { return ""; }
  // Not const, so it can still change the request fields before Run reads them.
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Both keys are written even when a URL is empty, since neither tag has omitempty.
struct vaultAddressOutput {
  std::string ApiGwUrl;
  std::string VaultUrl;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ApiGwUrl", ApiGwUrl, R"(json:"api_gw_url")");
    f("VaultUrl", VaultUrl, R"(json:"vault_url")");
  }
};

// The account-service and API gateway URLs of an access id's environment.
vaultAddressOutput resolveVaultAddress(const std::string& accessId);
// The API gateway URL beside an account-service URL.
std::string apiUrlOfVaultUrl(const std::string& vaultUrl);

struct vaultAddress : client::Command<vaultAddress>, client::RunnerCommand, client::Hidden, client::Cmd {
  // resolveVaultAddress accepts an empty id and then gives the default vault URL, which has no
  // region part. An id such as p-1e leads to the eu hosts instead.
  std::string AccessID;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "vault-address"; }
  std::string Endpoint() const { return "vault-address"; }
  std::string Desc() const override { return "Resolve tenant vault and API gateway URLs"; }
  std::string Text() const override { return ""; }
  void Hide() override {}
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

}  // namespace morvelin::commands
