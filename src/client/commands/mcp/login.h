// The login that the MCP server commands share: through a stored profile, or
// with the flags of the auth command (a UID token from a rotated token
// file wins over --uid-token). Every login saves its token in the token
// store. And the two ends of their serving on standard input and output.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/commands/common/auth_command.h"
#include "client/interfaces.h"
#include "client/run_context.h"
#include "core/error.h"
#include "sdk/client.h"

namespace morvelin::commands::mcptools {

struct McpLogin {
  std::shared_ptr<sdk::AdminClient> client;
  std::string token;
};

// With a token-file path both UID token fields take the file's token (a
// pair a rotation of it left settled first: uid_auto_rotate::SettleLeftPair);
// without one, --uid-token is copied into the hidden uid_token.
Result<void> applyMCPUIDToken(Auth* auth, const std::string& tokenFilePath);

Result<McpLogin> resolveMorvelinAuth(const client::RunContext& ctx, Auth* auth, const std::string& profile,
                                     const std::vector<sdk::ClientOption>& opts);
Result<McpLogin> resolveMorvelinAuthDirect(const client::RunContext& ctx, Auth* auth,
                                           const std::vector<sdk::ClientOption>& opts);
Result<config::Credentials> credsFromProfileClient(sdk::AdminClient& client, const std::string& profile);
Result<std::vector<sdk::ClientOption>> clientOptsFromAuthOutput(const Auth& auth, const AuthOutput* out,
                                                               std::vector<sdk::ClientOption> opts);

// Standard input carries the protocol and is never a console: a login value
// still missing fails with "missing value for --<flag> flag", and every
// question of the process (prompts, the profile logins' questions) fails as
// on a closed input, reading nothing and writing nothing.
void noConsoleOnStandardInput();

// The end of serving. A call abandoned then still runs handler code on the
// command's login and the process's globals: the process ends at once
// (routines::EndNowIfPoolWorkRuns), its error (if any) written, without
// freeing what that call uses.
client::RunResult servingEnded(const Result<void>& served);

}  // namespace morvelin::commands::mcptools
