// file upload and file download: a file moved to or from a host behind the
// remote-access bastion, either by the bastion itself (the relay: a session
// marked for one direction and one remote path, then SFTP on the bastion's
// SSH service) or through an SSH tunnel (a background ssh forward made by the
// connect flow, then our own SSH and SFTP client over the forwarded port).
// Both check the peer's host key against the user's known_hosts files.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/connect/connect.h"
#include "client/commands/connect/connect_helper.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "core/duration.h"
#include "infra/http_ex/context.h"
#include "remote/ssh/ssh_client.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

// The two errors after which the relay gives way to the tunnel, compared by
// identity (the second is connect's errBastionNoTransfer).
const Error& errNoBastionSession();

struct TransferFlags {
  std::string Target, GatewayURL, GatewayURLBC, CertIssuerName, ViaTvx, SourcePath, DestinationPath, Name,
      Justification, Tunnel;
  bool Debug = false;
  void Reflect(reflect::Fields& f);
};

struct transferTarget {
  std::string user, host, port;
};
// user@host[:port]; the port is "22" when none is given.
Result<transferTarget> parseTarget(const std::string& target);

// One transfer direction.
class transferOp {
 public:
  virtual ~transferOp() = default;
  virtual std::string Capability() const = 0;
  virtual Result<void> Do(remote::ssh::SftpClient& sftp, const TransferFlags& flags) const = 0;
  virtual Result<void> PreCheck(const TransferFlags& flags) const = 0;
  virtual std::string RemotePath(const TransferFlags& flags) const = 0;
  virtual std::string Verb() const = 0;
};

class downloadOp final : public transferOp {
 public:
  std::string Capability() const override { return "tvx_download_files"; }
  // Into a temporary file beside the destination, renamed over it once the
  // copy and the close succeeded; a failure leaves the destination as it was.
  Result<void> Do(remote::ssh::SftpClient& sftp, const TransferFlags& flags) const override;
  Result<void> PreCheck(const TransferFlags&) const override { return {}; }
  std::string RemotePath(const TransferFlags& flags) const override { return flags.SourcePath; }
  std::string Verb() const override { return "download"; }
};

class uploadOp final : public transferOp {
 public:
  std::string Capability() const override { return "tvx_upload_files"; }
  Result<void> Do(remote::ssh::SftpClient& sftp, const TransferFlags& flags) const override;
  Result<void> PreCheck(const TransferFlags& flags) const override;
  std::string RemotePath(const TransferFlags& flags) const override { return flags.DestinationPath; }
  std::string Verb() const override { return "upload"; }
};

Result<std::string> defaultIdentityFile();
Result<void> validateTransferFlags(const TransferFlags& flags, const transferOp& op);
// The pre-flight; notes go to `err` (standard error).
Result<void> checkTvxPermission(sdk::Client* client, const std::string& name, const transferOp& op, bool debug,
                                std::ostream& err);
// Begins with "/" and equals its own lexical cleaning.
bool isAbsoluteCleanPath(const std::string& path);

Error simplifyBastionError(const Error& err);
Error explainRefusal(const Error& err, const transferOp& op);
// The private key of the identity file (~/.ssh/id_rsa, found by the
// program: read as its own files are, config::ReadOwnFile), refused above
// the 4 MiB of keys
// ("read identity %q: read <path>: file is larger than 4194304 bytes"); both
// flows read it once before any connection.
Result<std::string> readIdentity(const std::string& identityFile);
// The login with the identity and, beside it, its "-cert.pub" (same bound).
Result<remote::ssh::ClientConfig> buildSSHClientConfig(const std::string& user, const std::string& identityFile);
Result<std::unique_ptr<remote::ssh::SSHClient>> dialBastion(const http_ex::CancelContext& ctx,
                                                            const std::string& address,
                                                            remote::ssh::ClientConfig config, Duration timeout);

struct hostKeyCheck {
  remote::ssh::HostKeyCallback callback;
  std::vector<std::string> algorithms;
};
// The checker over the user's known_hosts files (and the system's), and the
// algorithms of the keys they hold for the address ("host:port").
Result<hostKeyCheck> knownHostsCallback(const std::string& address);
// The same for the files given (tests).
Result<hostKeyCheck> knownHostsCallbackFor(const std::vector<std::string>& files, const std::string& address);
// The candidates under the home folder that exist and are regular files.
std::vector<std::string> knownHostsFiles(const std::string& home);
Error explainHostKeyError(const Error& err, const std::string& host, const std::string& port);

// The tunnel.
struct resolvedTunnel {
  std::string spec;
  int localPort = 0;
};
Result<resolvedTunnel> resolveTunnel(const TransferFlags& flags);
Result<int> extractLocalPort(const std::string& options);
Result<int> parseLocalPortFromSpec(const std::string& spec);
Result<int> pickFreeLocalPort();
Result<void> waitForTunnel(int port, Duration timeout, const http_ex::CancelContext& ctx);

// Runs the first external command in the background (the ssh that carries
// the forward) and every later one as the default helper does.
class asyncTunnelHelper : public defaultConnectHelper {
 public:
  explicit asyncTunnelHelper(bool silence) : silenceTunnel(silence) {}
  ~asyncTunnelHelper() override { cleanup(); }
  Result<void> RunCmd(const ExternalCmd& cmd) override;
  // Kills the background command, if one runs, and waits for its end.
  void cleanup();
  bool Started() const { return started; }
  pid_t Pid() const { return sshPid; }

  const bool silenceTunnel;

 private:
  std::atomic<bool> started{false};
  std::atomic<pid_t> sshPid{0};
  std::once_flag once;
};

// The parts of a transfer that tests replace as a whole.
struct transferSteps {
  std::function<Result<void>(const client::RunContext&, sdk::Client*, Connect&)> runConnect;
  std::function<Result<void>(int port, Duration timeout, const http_ex::CancelContext&)> waitForTunnel;
  std::function<Result<void>(const http_ex::CancelContext&, int port, const std::string& user,
                             const std::string& identity, const transferOp&, const TransferFlags&)>
      sftpOverTunnel;
  std::function<Result<void>(const http_ex::CancelContext&, const CachedSession&, const transferOp&,
                             const TransferFlags&)>
      sftpOverRelay;
  struct runArgs {
    const client::RunContext& ctx;
    const http_ex::CancelContext& cancel;
    sdk::Client* client;
    const TransferFlags& flags;
    const client::Profile& profile;
    const std::string& identity;
    const transferOp& op;
  };
  std::function<Result<void>(const runArgs&)> relayTransfer;
  std::function<Result<void>(const runArgs&)> tunnelTransfer;
};
transferSteps& fileTransferSteps();

Result<void> runRelayTransfer(const transferSteps::runArgs& a);
Result<void> runTunnelTransfer(const transferSteps::runArgs& a);
Result<void> runFileTransfer(const transferSteps::runArgs& a);

struct fileCommand : client::Command<fileCommand>, client::RunnerCommand {
  cli::Helper helper;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "file"; }
  std::string Desc() const override { return "Transfers files to or from a remote target through TVX"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override;
};

template <class Op>
struct fileTransferCommand : client::RunnerCommand, client::Profile, client::Cmd {
  TransferFlags flags;
  client::RunResult runTransfer(const client::RunContext& ctx, sdk::Client* client, bool curl);
};

struct FileDownload : client::Command<FileDownload>, fileTransferCommand<downloadOp> {
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "download"; }
  std::string Desc() const override { return "Downloads a file from a remote target through TVX"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override {
    return runTransfer(ctx, client, curl);
  }
};

struct FileUpload : client::Command<FileUpload>, fileTransferCommand<uploadOp> {
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "upload"; }
  std::string Desc() const override { return "Uploads a local file to a remote target through TVX"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override {
    return runTransfer(ctx, client, curl);
  }
};

void RegisterFileTransferCommands(client::Registry& r);

}  // namespace morvelin::commands
