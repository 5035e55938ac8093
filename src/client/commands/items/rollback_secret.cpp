/*
 * Asks the platform to roll a secret back and reports the outcome. Run stores its result only once
 * the platform has accepted the request, and Output prints from that stored result, so Output
 * fails unless a successful Run came first.
 */
#include "client/commands/items/rollback_secret.h"

#include <fmt/format.h>

#include "cli/context.h"
#include "client/registry.h"

namespace morvelin::commands {

client::RunResult rollbackSecret::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::RollbackSecretInput in;
  in.ItemName = SecretName;
  in.OldSecretVersion = OldSecretVersion;
  in.ItemAccessibility = itemAccessibility.GetItemAccessibility();
  if (auto r = client->RollbackSecret(in); !r) return Wrapf(r.error(), "failed to rollback secret: {}");
  // Name and version are those of the request; nothing is taken from the platform's reply.
  out = rollbackSecretOutput{SecretName, OldSecretVersion};
  return client::RunResult::Of(*out);
}

Result<void> rollbackSecret::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String(fmt::format("Secret {} was successfully rolled back to version {}\n", fctx.Color().Bold(out->Name),
                          fctx.Color().Bold(std::to_string(out->Version))));
  return {};
}

void RegisterRollbackSecret(client::Registry& r) {
  r.Register("rollback-secret", [] { return std::make_unique<rollbackSecret>(); });
}

}  // namespace morvelin::commands
