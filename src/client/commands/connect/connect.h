// connect: an SSH session on a target through the remote-access bastion, on
// a short-lived certificate, or straight to the target (a direct session).
// Every side effect goes through the command's ConnectHepler.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/connect/connect_helper.h"
#include "client/interfaces.h"
#include "client/profile.h"

namespace morvelin::commands {

// The no-permission error of the bastion lookup, compared by identity.
const Error& errNoPermissionToConnect();
// The bastion does not confirm file transfer, compared by identity.
const Error& errBastionNoTransfer();

struct connectFlags {
  bool known = false;
  bool tvxProto = false, tvxPort = false, bastionProto = false, bastionPort = false;
};

// The values of a run-command file.
struct connectRcSettings {
  std::string profile, certIssuer, gatewayURL, apiToken, proto, port, sshPort, prefix, path, sshClient, sshExtraArgs,
      identityFile;
  bool legacyAlg = false, generateKey = false, sessionCaching = false, displayStages = false, useSSHAgent = false;
  int64_t k8sTunnel = 0;
};

std::string findRcFile(const std::string& home);
// The file's values; none (every field empty, false or 0) for no path, a
// file gone, a malformed one, and one that is there and cannot be taken as
// the user's own (fsutil::ReadOwnFile), whose reason then goes to
// `refused` when given. Reading never fails.
connectRcSettings readConnectRc(const std::string& path, std::string* refused = nullptr);

// Windows command-line splitting (used for every system's flag texts).
std::vector<std::string> splitWindowsArgs(const std::string& text);
std::pair<std::string, size_t> readWindowsArg(const std::string& text, size_t pos);

struct parsedConnectCommand {
  std::vector<std::string> flags;
  std::string post;
};
parsedConnectCommand parseConnectCommand(const std::string& text);
// Post text and the variables of the pre-connection flags.
Result<std::pair<std::string, std::map<std::string, std::string>>> resolveConnectCommand(const std::string& text);
std::string supportedPreFlags();
std::vector<std::string> forwardedEnvVars();
std::vector<std::string> sendEnvOptions();
std::optional<std::vector<std::string>> childEnv(const std::string& post,
                                                 const std::map<std::string, std::string>& vars);

// A bastion address from a gateway, usable or not.
std::pair<std::string, bool> sshBastionHost(const std::string& text);
Result<void> validateSessionName(const std::string& name);
Result<void> validateDynamicPort(const std::string& port);

class itemFetcher {
 public:
  virtual ~itemFetcher() = default;
  virtual Result<types::Item> item() = 0;
};

// The posture of an item's remote-access capabilities.
enum class tvxPosture { postureNone, postureTransparent, postureJustify, postureRequest };
tvxPosture resolveTvxPosture(const std::vector<std::string>& capabilities);
Result<int64_t> parseRequestedTTL(const std::string& text);
Result<int64_t> validateRequestedTTL(int64_t minutes);

class tvxEventClient {
 public:
  virtual ~tvxEventClient() = default;
  virtual Result<duz::CreateEventOutput> CreateUserEvent(const types::CreateUserEventInput& in) = 0;
  virtual Result<types::GetUserEventStatusOutput> GetLastUserEventStatus(const std::string& itemName,
                                                                         const std::string& itemType,
                                                                         const std::string& eventType,
                                                                         const std::string& eventSource,
                                                                         const std::string& timeBack) = 0;
};

class tvxPrompter {
 public:
  virtual ~tvxPrompter() = default;
  virtual Result<std::string> optional(const std::string& question) = 0;
  virtual Result<std::string> required(const std::string& question) = 0;
  virtual Result<std::string> withDefault(const std::string& question, const std::string& dft) = 0;
};

struct tvxPostureGate {
  tvxEventClient* events = nullptr;
  itemFetcher* items = nullptr;
  tvxPrompter* prompter = nullptr;
  bool interactive = false;
  std::string itemName;
  std::string justification;
  std::optional<int64_t> requestedTTLMin;

  Result<void> apply();
  Result<void> collectJustification();
  Result<void> requestAccess(const types::Item& item);
};

struct connectOutput {
  void Reflect(reflect::Fields&) {}
};

// A session goes through a bastion only when one is named: the bastion
// itself, a gateway that knows one, or an item that names one. Otherwise it
// is direct (no bastion, no tunnel).
bool namesBastion(const std::string& viaTvx, const std::string& bastionGatewayUrl, const std::string& secretName);

struct Connect : client::Command<Connect>,
                 client::RunnerCommand,
                 client::PreRunner,
                 client::Outputter,
                 client::Profile,
                 client::Cmd {
  std::string Target, ViaTVX, ViaBastion, BastionGatewayUrl, CertIssuerName, IdentityFile;
  bool GenerateKey = false;
  std::string SecretName, SSHExtraArgs;
  std::string TvxProtocol = "https", BastionProtocol = "https";
  std::string TvxAPIPrefix, BastionAPIPrefix, TvxAPIPath, BastionAPIPath;
  std::string TvxPort = "9900", BastionPort = "9900";
  std::string GatewayUrl;
  bool SSHVersion = false;
  std::optional<bool> SSHLegacySigningAlg;
  bool UseSshAgent = false;
  std::string SSHLocation, Tunnel, Command;
  int64_t K8sTunnel = 0;
  std::string Justification;
  std::optional<int64_t> RequestedTTLMin;
  bool Debug = false;
  std::string Source;

  // Internal state.
  std::string jbServer, jbPort, bastionSSHPort, remotePort, username, apiToken;
  bool remotePortWasDefined = false, sessionCaching = false;
  std::string transferDir, transferPath;
  bool transferConfirmed = false, displayStages = false, directSession = false, useSSHAgent = false;
  std::string connOp, portDel, vsArg;
  bool isCurl = false, authViaGateway = false;
  std::string warningMessage;
  bool isExtractFromMode = false, inlineUsernameProvided = false;
  std::string generatedKeyPath, bastionFullRestAPI;
  // Whether IdentityFile is a default the program found (~/.ssh/id_rsa, as
  // a file transfer's always is) or one it made, rather than a path the
  // user named (-i, IDENTITY_FILE): its public key is then read as the
  // program's own files are.
  bool identityFound = false;
  connectFlags explicitFlags;
  std::string rcFileFound;
  bool sudoProfileKeysIgnored = false, sudoRcKeysIgnored = false;
  std::shared_ptr<ConnectHepler> Helper;
  // Where stage, warning and debug lines go (standard output).
  std::ostream* out = nullptr;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "connect"; }
  std::string Desc() const override { return "Perform trellant"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  Result<void> PreRunWith(const connectFlags& flags, bool curl);
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  Result<std::optional<CachedSession>> prepareSession(const client::RunContext& ctx, sdk::Client* client);
  void deferTempKeyDeletion();

  // Steps, exposed for the file transfer and the tests.
  void populateTvxFieldsConsiderBC();
  Result<void> loadConnectSettings(bool curl);
  Result<void> applyConnectSettings(const config::ClientProfile* profile, const std::string& relayURL,
                                    const std::string& home, const connectRcSettings& rc);
  void warnRcDeprecated(std::ostream& w) const;
  void warnSudoProfileKeys(std::ostream& w) const;
  Result<void> parseTarget();
  Result<void> validateInput() const;
  Result<void> setSSHBastionFromGateway();
  Result<void> resolveBastionURLAndIssuerFromItem(itemFetcher& items);
  Result<void> resolveUsernameForCertIssuer(sdk::Client* client, const std::string& jwt);
  Result<types::Item> describeCertIssuer(sdk::Client* client);
  Result<std::string> extractUsernameFromJWTSubClaims(const std::string& input, const std::string& key);
  urlx::Values CreateConnectTempSessionParams(const std::string& jwt);
  Result<std::pair<std::string, std::string>> configureTempSession(const std::string& jwt);
  std::string tempSessionURL() const;
  ExternalCmd buildWindowsSSHCmd(bool direct, const std::string& identity, const std::string& user,
                                 const std::string& host, const std::string& port, const std::string& extra) const;
  Result<void> connectSSH(bool direct, const std::string& identity, const std::string& user, const std::string& host,
                          const std::string& port, const std::string& extra);
  Result<void> generateSSHKeyPair(const std::string& path);
  Result<void> generateCertificate(const client::RunContext& ctx, sdk::Client* client, const std::string& certUser,
                                   const std::string& publicKeyPath);
  std::string cachedSessionName() const;
  Result<std::string> defineCachedSessionPath(const std::string& home) const;
  std::optional<CachedSession> tryCachedSession(const std::string& path);

  const std::string& UserName() const { return username; }
  bool UseSSHAgent() const { return useSSHAgent; }
  const std::string& RemotePort() const { return remotePort; }
  bool RemotePortWasDefined() const { return remotePortWasDefined; }
  bool AuthViaGateway() const { return authViaGateway; }
  // Whether the run reaches the platform through the customer gateway only
  // (the item, the events, the credentials and the certificate issuer).
  bool relayPath() const { return !GatewayUrl.empty() && authViaGateway; }

 private:
  std::ostream& w() const;
  void printDebug(const std::string& text) const;
  Result<std::string> getApiToken(sdk::Client* client);
  Result<void> updateConnectionDetailsWithItemBastionDetails(const std::string& restAPI, int64_t sshPort,
                                                             const std::vector<std::string>& hosts);
};

}  // namespace morvelin::commands
