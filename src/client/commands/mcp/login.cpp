#include "client/commands/mcp/login.h"

#include <iostream>

#include "cli/ask.h"
#include "client/client_from_profile.h"
#include "client/config/prompts.h"
#include "client/profile.h"
#include "client/commands/mcp/token_store.h"
#include "client/uid_auto_rotate/clients.h"
#include "client/uid_auto_rotate/rotation.h"
#include "client/uid_auto_rotate/token_file.h"
#include "infra/routines/routines.h"
#include "sdk/config/config.h"

namespace morvelin::commands::mcptools {

void noConsoleOnStandardInput() { cli::SetStandardInputIsNoConsole(); }

client::RunResult servingEnded(const Result<void>& served) {
  routines::EndNowIfPoolWorkRuns(served ? 0 : 1, [&] {
    if (!served) std::cerr << served.error().Message() << "\n";
  });
  if (!served) return served.error();
  return client::RunResult();
}

Result<void> applyMCPUIDToken(Auth* auth, const std::string& tokenFilePath) {
  if (auth == nullptr) return {};
  if (!tokenFilePath.empty()) {
    // A pair a rotation of the file ended before its end left is settled
    // first, under the file's lock, with the platform the login goes to:
    // the login takes the token the platform takes.
    std::string token;
    MORVELIN_TRY(settled, uid_auto_rotate::SettleLeftPair(http_ex::CancelContext::Background(), tokenFilePath, [] {
      return std::unique_ptr<uid_auto_rotate::Client>(std::make_unique<uid_auto_rotate::directClient>());
    }));
    if (settled) {
      token = std::move(*settled);
    } else {
      MORVELIN_TRY(read, uid_auto_rotate::ReadNamedTokenFile(tokenFilePath));
      token = std::move(read);
    }
    auth->UIDToken = token;    // --uid-token
    auth->UIDTokenBC = token;  // uid_token
    return {};
  }
  if (!auth->UIDToken.empty()) auth->UIDTokenBC = auth->UIDToken;
  return {};
}

Result<config::Credentials> credsFromProfileClient(sdk::AdminClient& client, const std::string& profile) {
  MORVELIN_TRY(creds, client::GetSystemAccessCredsFromClient(client));
  if (creds.Token.empty() && creds.Expiry == 0) return Fail("nil credentials from profile {}", profile);
  return creds;
}

Result<std::vector<sdk::ClientOption>> clientOptsFromAuthOutput(const Auth& auth, const AuthOutput* out,
                                                               std::vector<sdk::ClientOption> opts) {
  if (out == nullptr || !out->Creds) return Fail("missing credentials from auth");
  std::string accessId = !out->Creds->AccessId.empty() ? out->Creds->AccessId : auth.AccessID;
  if (accessId.empty()) return Fail("missing access id from auth");
  opts.push_back(sdk::WithStaticCreds(*out->Creds, accessId));
  return opts;
}

Result<McpLogin> resolveMorvelinAuthDirect(const client::RunContext& ctx, Auth* auth,
                                           const std::vector<sdk::ClientOption>& opts) {
  if (auth == nullptr) return Fail("missing auth");
  auth->Debug = true;
  client::RunResult run = auth->Run(ctx, nullptr, false);
  if (run.error) return Fail(*run.error);
  const AuthOutput* out = run.value.As<AuthOutput>();
  if (out == nullptr) return Fail("invalid auth output");
  mcp::Context background;
  MORVELIN_TRY_VOID(StoreToken(background, out->Token, out->Creds ? out->Creds->Expiry : 0));
  MORVELIN_TRY(withCreds, clientOptsFromAuthOutput(*auth, out, opts));
  MORVELIN_TRY(c, client::CreateClientFromProfile(nullptr, withCreds));
  return McpLogin{std::move(c), out->Token};
}

Result<McpLogin> resolveMorvelinAuth(const client::RunContext& ctx, Auth* auth, const std::string& profile,
                                     const std::vector<sdk::ClientOption>& opts) {
  if (profile.empty()) return resolveMorvelinAuthDirect(ctx, auth, opts);
  client::Profile p;
  p.ProfileName = profile;
  if (auth != nullptr) p.UIDToken = !auth->UIDTokenBC.empty() ? auth->UIDTokenBC : auth->UIDToken;
  MORVELIN_TRY(c, p.Client(false, opts));
  MORVELIN_TRY(creds, credsFromProfileClient(*c, profile));
  mcp::Context background;
  MORVELIN_TRY_VOID(StoreToken(background, creds.Token, creds.Expiry));
  return McpLogin{std::move(c), creds.Token};
}

}  // namespace morvelin::commands::mcptools
