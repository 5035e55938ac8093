// Running a checked remote call on its resolved host: the "run" sub-tool over
// SSH or WinRM, with the working-directory wrappers that report where the
// command ended, and the SSH and WinRM set-up that file transfer shares (the
// client configuration, the host-key check, the login and connection error
// classes).
//
//   MORVELIN_TRY(rows, ExecuteRemoteCommand(ctx, &host, call));
//   // rows[0]: "stdout", "stderr", "exit_code", "truncated" and, for a wrapped
//   // command, "cwd" (pass it back as the next call's cwd)
//
// The SSH host key is pinned to the call's host_key_fingerprint when there
// is one; otherwise it must be on record in the gateway's known_hosts files.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "gateway/kvt/prompt.h"
#include "gateway/kvt/remote_call.h"
#include "gateway/kvt/remote_host.h"
#include "infra/http_ex/context.h"
#include "remote/ssh/ssh_client.h"
#include "remote/winrm/winrm.h"

namespace morvelin::kvt {

// Each output stream of a command is cut at 10 MiB.
inline constexpr int64_t kRemoteOutputLimit = 10485760;
// The line that the wrappers print before the directory the command ended in.
inline constexpr std::string_view kCwdMarker = "__KVT_CWD__";
// The exit status of a wrapper whose change of directory failed.
inline constexpr int kCwdFailedExit = 97;
// Chooses the WinRM client: "" or "native" (the built-in one), "python" (the
// helper script); read on every call, trimmed and lower-cased.
inline constexpr const char* kWinRMClientEnv = "KVT_WINRM_CLIENT";
inline constexpr const char* kWinRMClientNative = "native";
inline constexpr const char* kWinRMClientPython = "python";
// When "true" (or "1"), the key of an SSH host that the known_hosts files do
// not list is recorded in the user's known_hosts on first use; off by default.
inline constexpr const char* kRecordHostKeysEnv = "KVT_SSH_RECORD_UNKNOWN_HOST_KEYS";

// "host key does not match host_key_fingerprint".
const Error& ErrHostKeyMismatch();

// One row for the call, or an error: "remote host is not resolved" without a
// host, client-input errors for what the call or the host cannot do.
Result<std::vector<ResultRow>> ExecuteRemoteCommand(const http_ex::CancelContext& ctx, const RemoteHost* host,
                                                    const RemoteCall& call);
Result<std::vector<ResultRow>> runRemoteCommand(const http_ex::CancelContext& ctx, const RemoteHost& host,
                                                const RemoteCall& call);

struct WrappedCommand {
  std::string text;
  bool wrapped = false;
};
WrappedCommand wrapRunCommand(const RemoteHost& host, const std::string& cwd, const std::string& command);
std::string posixRunScript(const std::string& cwd, const std::string& command);
std::string powerShellRunScript(const std::string& cwd, const std::string& command);

struct CwdSplit {
  std::string output;              // the output before the marker (all of it without a directory)
  std::optional<std::string> dir;  // the reported directory
};
CwdSplit splitCwd(const std::string& output);

// The OpenSSH fingerprint of a key: "SHA256:" and the unpadded standard
// base64 of the SHA-256 of its wire form.
std::string sshKeyFingerprint(const pki_utils::SshPublicKey& key);
// `base` first, then the presented key (the certified key of a host
// certificate) compared byte for byte with `fingerprint` (trailing "="
// removed once, here): ErrHostKeyMismatch when they differ.
remote::ssh::HostKeyCallback pinHostKey(remote::ssh::HostKeyCallback base, std::string fingerprint);
// The check of a host without a fingerprint: the key must be the one the
// gateway's known_hosts files hold for host:port. An unknown host is refused
// with a message that asks for host_key_fingerprint (or, with
// KVT_SSH_RECORD_UNKNOWN_HOST_KEYS, recorded and accepted); a changed key is
// always refused.
remote::ssh::HostKeyCallback knownHostsHostKey(const std::string& host, const std::string& port);
// Tests: the known_hosts files read by knownHostsHostKey (nullopt: the
// gateway's own).
void SetKnownHostsFilesForTesting(std::optional<std::vector<std::string>> files);

Result<remote::ssh::ClientConfig> buildSSHClientConfig(const RemoteHost& host);
Result<std::unique_ptr<remote::ssh::SSHClient>> dialSSH(const http_ex::CancelContext& ctx, const RemoteHost& host);
Error classifySSHDialError(const Error& err, const RemoteHost& host);
// A command on the pool's connection (hosts with a session key) or on one
// of its own, closed afterwards.
Result<remote::ssh::CommandResult> runSSHCommand(const http_ex::CancelContext& ctx, const RemoteHost& host,
                                                 const std::string& text);
// A run's error with the address: "ssh command on %s:%s failed: %w".
Result<remote::ssh::CommandResult> sshRunResult(Result<remote::ssh::CommandResult> r, const RemoteHost& host);

Result<std::string> winrmClientFromEnv();
struct WinRMClient {
  std::unique_ptr<winrm::Runner> runner;
  winrm::Endpoint endpoint;
};
Result<WinRMClient> winrmClientFor(const RemoteHost& host);
Result<remote::ssh::CommandResult> runWinRMCommand(const http_ex::CancelContext& ctx, const RemoteHost& host,
                                                   const std::string& text);
Error classifyWinRMError(const http_ex::CancelContext& ctx, const Error& err, const RemoteHost& host);

}  // namespace morvelin::kvt
