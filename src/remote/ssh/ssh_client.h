// A thin SSH client for running commands on Unix-like hosts and opening SFTP
// sessions. libssh is reached through ssh_engine.h (a module opened on first
// use); the configuration, the error values and the two ways of running a
// command are defined here.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/context.h"
#include "remote/ssh/keys.h"
#include "remote/ssh/ssh_engine.h"

namespace morvelin::remote::ssh {

// Sentinels: test with Is().
extern const Error ErrPrivateKeyUnusable;  // "ssh private key cannot be used"
extern const Error ErrAuthRejected;        // "ssh: the server rejected the supplied credentials"
extern const Error ErrSessionOpen;         // "ssh: session could not be opened"

// The library error behind a rejected login or an unusable session (the
// payload of those errors).
struct AuthRejectedError {
  Error err;
};
struct SessionOpenError {
  Error err;
};

// Decides whether the server's host key is acceptable for the address
// ("host:port") dialled.
using HostKeyCallback = std::function<Result<void>(const std::string& address, const pki_utils::SshPublicKey& key)>;
using KeyboardInteractiveChallenge = decltype(engine::AuthMethod::challenge);

struct AuthMethod {
  engine::AuthMethod method;
};
AuthMethod Password(std::string password);
AuthMethod KeyboardInteractive(KeyboardInteractiveChallenge challenge);
Result<AuthMethod> PublicKeys(const Signer& signer);
// The key presented through its OpenSSH certificate (the authorized-keys
// line of a "-cert.pub" file).
Result<AuthMethod> PublicKeysWithCertificate(const Signer& signer, const pki_utils::SshCertificate& cert);

struct ClientConfig {
  std::string User;
  std::vector<AuthMethod> Auth;
  HostKeyCallback HostKey;
  Duration Timeout = Seconds(10);
  // The host-key algorithms offered, in order; empty: the library's own.
  std::vector<std::string> HostKeyAlgorithms;
};

// Errors, in this order: "Missing required parameter - username", "ssh
// client config requires a host-key callback", "<ErrPrivateKeyUnusable>:
// <reason>", "no SSH auth methods configured: provide password or private key".
Result<ClientConfig> NewClientConfig(const std::string& user, const std::string& password,
                                     const std::string& privateKey, const std::string& passphrase,
                                     HostKeyCallback hostKey, std::vector<AuthMethod> more = {});

struct CommandResult {
  std::string Stdout;
  std::string Stderr;
  int ExitCode = 0;
  bool Truncated = false;
};

// A remote file open for chunked reads or writes; memory does not grow with
// the file's size.
class SftpFile {
 public:
  explicit SftpFile(std::unique_ptr<engine::SftpFile> f) : f_(std::move(f)) {}
  // Up to out.size() bytes; 0 at the end of the file.
  Result<size_t> Read(std::span<uint8_t> out);
  Result<void> Write(std::span<const uint8_t> data);
  // The size from the open file's attributes.
  Result<int64_t> Size();
  Result<void> Close();

 private:
  std::unique_ptr<engine::SftpFile> f_;
};

class SftpClient {
 public:
  explicit SftpClient(std::shared_ptr<engine::Conn> conn, std::unique_ptr<engine::Sftp> sftp)
      : conn_(std::move(conn)), sftp_(std::move(sftp)) {}
  Result<void> WriteFile(const std::string& path, const std::string& data, int mode = 0600);
  Result<std::string> ReadFile(const std::string& path);
  Result<void> Remove(const std::string& path);
  Result<void> Mkdir(const std::string& path, int mode = 0700);
  // Moves `from` over `to`: a file already at `to` is replaced whole, in
  // one step.
  Result<void> Rename(const std::string& from, const std::string& to);
  // The permission bits of a path (07777), none when it does not exist.
  Result<std::optional<int>> Mode(const std::string& path);
  Result<void> Chmod(const std::string& path, int mode);
  // `flags` as open(2) (O_RDONLY; O_RDWR | O_CREAT | O_TRUNC). The file must
  // be closed or dropped before the client.
  Result<std::unique_ptr<SftpFile>> Open(const std::string& path, int flags, int mode = 0644);

 private:
  std::shared_ptr<engine::Conn> conn_;  // outlives the SFTP session
  std::unique_ptr<engine::Sftp> sftp_;
};

class SSHClient {
 public:
  ClientConfig Config;
  std::string Host;
  int Port = 0;

  ~SSHClient();
  // Ends the connection, if any.
  Result<void> Close();
  // The command's stdout; a non-zero exit is the error "command '<cmd>' ended
  // with error: <exit text>. stderr: <stderr>".
  Result<std::string> RunCommandWithInput(const std::string& command, std::istream* input);
  // Both streams cut at `limit` bytes (0 or less: none) and the exit code; a
  // non-zero exit is no error here. An ended context closes the connection.
  Result<CommandResult> RunCommandContext(const http_ex::CancelContext& ctx, const std::string& command,
                                          int64_t limit);
  Result<std::unique_ptr<SftpClient>> SFTP();
  // Shuts the socket down from any thread: blocked reads and writes of the
  // connection fail at once. Only for clients made by Dial and
  // NewSSHClientContext.
  void Abort();

 private:
  friend Result<std::unique_ptr<SSHClient>> Dial(const http_ex::CancelContext&, const std::string&,
                                                 const std::string&, ClientConfig);
  friend Result<std::unique_ptr<SSHClient>> NewSSHClient(const std::string&, const std::string&, ClientConfig);
  friend Result<std::unique_ptr<SSHClient>> NewSSHClientContext(const http_ex::CancelContext&, const std::string&,
                                                                const std::string&, ClientConfig);
  struct RunOutcome;
  Result<std::shared_ptr<engine::Conn>> getConnect();
  RunOutcome run(const http_ex::CancelContext& ctx, const std::string& command, std::istream* input, int64_t limit);
  std::shared_ptr<engine::Conn> conn_;
  int sock_ = -1;  // Dial's own copy of the socket, for Abort
};

// Dials at once; the dial's failure is returned.
Result<std::unique_ptr<SSHClient>> NewSSHClient(const std::string& host, const std::string& port, ClientConfig config);
// Dials and sets up the protocol under the context; an ended context gives
// its own error, never a dial description.
Result<std::unique_ptr<SSHClient>> NewSSHClientContext(const http_ex::CancelContext& ctx, const std::string& host,
                                                       const std::string& port, ClientConfig config);

// Dials within config.Timeout and sets up the protocol; the context's end
// closes the socket until the handshake is over. Once connected the socket
// has no time-out of its own (Abort ends a blocked transfer). Errors are the
// dial's or the handshake's own text; a refusal of the host-key callback is
// that callback's error, wrapped ("ssh: handshake failed: %w").
Result<std::unique_ptr<SSHClient>> Dial(const http_ex::CancelContext& ctx, const std::string& host,
                                        const std::string& port, ClientConfig config);

}  // namespace morvelin::remote::ssh
