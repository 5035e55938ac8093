// Every side effect of `connect` goes through one interface: local programs,
// the bastion's control API, platform credentials and SSH certificates
// (from the platform or through a gateway), the cached session file and the
// user events of the posture gate. The file transfer replaces parts of it,
// tests script it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"
#include "core/urlx.h"
#include "infra/types/events.h"
#include "infra/types/items.h"
#include "sdk/client.h"

namespace morvelin::client {
struct RunContext;
}

namespace morvelin::commands {

// A prepared local program: looked up on PATH unless it holds a "/".
struct ExternalCmd {
  std::string program;
  std::vector<std::string> args;
  // The child's whole environment; none: it inherits ours.
  std::optional<std::vector<std::string>> env;
  // Standard output to /dev/null (the console's otherwise).
  bool quiet = false;

  // "program arg ..." as shown in debug lines.
  std::string String() const;
};

// Starts it without waiting (posix_spawnp): the console's streams, standard
// output to /dev/null when quiet, standard error too with quietErr. Errors
// read "exec: <program>: <reason>".
Result<pid_t> spawnExternal(const ExternalCmd& cmd, bool quietErr);

// A temporary bastion session kept between runs.
struct CachedSession {
  std::string Identity;
  std::string Username;
  std::string JBServer;
  std::string JBPort;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Identity", Identity, R"(json:"identity")");
    f("Username", Username, R"(json:"username")");
    f("JBServer", JBServer, R"(json:"jb_server")");
    f("JBPort", JBPort, R"(json:"jb_port")");
  }
};

class ConnectHepler {
 public:
  virtual ~ConnectHepler() = default;
  // Runs it with standard output and error captured together.
  virtual Result<std::string> CmdOutput(const ExternalCmd& cmd) = 0;
  virtual Result<duz::CreateEventOutput> CreateUserEventViaGateway(const std::string& gatewayURL,
                                                                    const std::string& token,
                                                                    const types::CreateUserEventInput& in) = 0;
  virtual Result<types::Item> GetItemFromGateway(const std::string& gatewayURL, const std::string& name,
                                                 const std::string& token) = 0;
  virtual Result<std::string> GetJWT(sdk::Client* client) = 0;
  virtual Result<std::string> GetJWTViaGateway(const std::string& gatewayURL, const std::string& profile) = 0;
  virtual Result<types::GetUserEventStatusOutput> GetLastUserEventStatusViaGateway(
      const std::string& gatewayURL, const std::string& token, const std::string& itemName,
      const std::string& itemType, const std::string& eventType, const std::string& eventSource,
      const std::string& timeBack) = 0;
  // The public key at `path`: with `found`, a file the program found by
  // itself (the default key, or one it made) and read as its own files are
  // (loadFoundFile); else one the user named (loadFile).
  virtual Result<std::string> GetPublicKeyData(const std::string& path, bool found) = 0;
  virtual Result<void> GetSSHCertificate(const client::RunContext& ctx, sdk::Client* client,
                                         const std::string& users, const std::string& issuer,
                                         const std::string& publicKeyPath, const std::string& profile,
                                         const std::string& uidToken, std::optional<bool> legacy, bool curl,
                                         bool publicKeyFound) = 0;
  virtual Result<std::string> GetSshCertificateFromGateway(const std::string& gatewayURL, const std::string& issuer,
                                                           const std::string& users, const std::string& publicKey,
                                                           std::optional<bool> legacy,
                                                           const std::string& token) = 0;
  virtual Result<std::string> GetToken(sdk::Client* client) = 0;
  virtual Result<std::string> GetTokenViaGateway(const std::string& gatewayURL, const std::string& profile) = 0;
  virtual Result<std::pair<CachedSession, std::string>> LoadSession(const std::string& path) = 0;
  // Runs it attached to the console and waits for its end; a non-zero exit
  // is "exit status N".
  virtual Result<void> RunCmd(const ExternalCmd& cmd) = 0;
  virtual Result<std::string> SendGetRequest(const std::string& url, const urlx::Values& params) = 0;
  virtual Result<std::string> SendPostRequest(const std::string& url, const urlx::Values& params) = 0;
  // Never fails: a session that cannot be written is simply not cached.
  virtual void StoreSession(const std::string& path, const std::string& identity, const std::string& user,
                            const std::string& server, const std::string& port, bool debug) = 0;
};

class defaultConnectHelper : public ConnectHepler {
 public:
  Result<std::string> CmdOutput(const ExternalCmd& cmd) override;
  Result<duz::CreateEventOutput> CreateUserEventViaGateway(const std::string& gatewayURL, const std::string& token,
                                                            const types::CreateUserEventInput& in) override;
  Result<types::Item> GetItemFromGateway(const std::string& gatewayURL, const std::string& name,
                                         const std::string& token) override;
  Result<std::string> GetJWT(sdk::Client* client) override;
  Result<std::string> GetJWTViaGateway(const std::string& gatewayURL, const std::string& profile) override;
  Result<types::GetUserEventStatusOutput> GetLastUserEventStatusViaGateway(
      const std::string& gatewayURL, const std::string& token, const std::string& itemName,
      const std::string& itemType, const std::string& eventType, const std::string& eventSource,
      const std::string& timeBack) override;
  Result<std::string> GetPublicKeyData(const std::string& path, bool found) override;
  Result<void> GetSSHCertificate(const client::RunContext& ctx, sdk::Client* client, const std::string& users,
                                 const std::string& issuer, const std::string& publicKeyPath,
                                 const std::string& profile, const std::string& uidToken, std::optional<bool> legacy,
                                 bool curl, bool publicKeyFound) override;
  Result<std::string> GetSshCertificateFromGateway(const std::string& gatewayURL, const std::string& issuer,
                                                   const std::string& users, const std::string& publicKey,
                                                   std::optional<bool> legacy, const std::string& token) override;
  Result<std::string> GetToken(sdk::Client* client) override;
  Result<std::string> GetTokenViaGateway(const std::string& gatewayURL, const std::string& profile) override;
  Result<std::pair<CachedSession, std::string>> LoadSession(const std::string& path) override;
  Result<void> RunCmd(const ExternalCmd& cmd) override;
  Result<std::string> SendGetRequest(const std::string& url, const urlx::Values& params) override;
  Result<std::string> SendPostRequest(const std::string& url, const urlx::Values& params) override;
  void StoreSession(const std::string& path, const std::string& identity, const std::string& user,
                    const std::string& server, const std::string& port, bool debug) override;
};

// The one helper value a run shares.
std::shared_ptr<ConnectHepler> defaultConnectHelperInstance();

}  // namespace morvelin::commands
