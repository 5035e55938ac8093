#include "gateway/kvt/remote_exec.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/gofmt.h"
#include "core/urlx.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/remote_transfer.h"
#include "gateway/kvt/settings.h"
#include "gateway/kvt/ssh_pool.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/log/log.h"
#include "infra/types/text_ops.h"
#include "remote/ssh/known_hosts.h"
#include "remote/winrm/go_client.h"
#include "remote/winrm/python_client.h"
#include "targets/ssh_connector.h"

namespace morvelin::kvt {

namespace ssh = remote::ssh;
using remote::ssh::CommandResult;

namespace {

Error clientErr(std::string text) { return TargetQueryClientErr(Error(std::move(text))); }

// The refusals of the known_hosts check, found again when the dial fails.
const Error& errUnknownHostKey() {
  static const Error e("ssh host key is not in the gateway's known_hosts");
  return e;
}
const Error& errChangedHostKey() {
  static const Error e("ssh host key differs from the gateway's known_hosts");
  return e;
}

std::mutex knownHostsMu;
std::optional<std::vector<std::string>>& knownHostsFilesOverride() {
  static std::optional<std::vector<std::string>> files;
  return files;
}

// The known_hosts files named, whether or not they exist yet.
std::vector<std::string> knownHostsFiles() {
  std::lock_guard lock(knownHostsMu);
  if (knownHostsFilesOverride()) return *knownHostsFilesOverride();
  return targets::gatewayKnownHostsFiles();
}

std::vector<std::string> existingFiles(const std::vector<std::string>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) {
    if (fsutil::RegularFileExists(f)) out.push_back(f);
  }
  return out;
}

// The file a first-use key is written to: the user's ~/.ssh/known_hosts
// (the first file set for tests), never the system-wide one.
std::string recordFile() {
  {
    std::lock_guard lock(knownHostsMu);
    if (knownHostsFilesOverride()) return knownHostsFilesOverride()->empty() ? "" : knownHostsFilesOverride()->front();
  }
  auto home = fsutil::CurrentUserHome();
  if (!home) return "";
  return (std::filesystem::path(*home) / ".ssh" / "known_hosts").string();
}

Result<void> recordHostKey(const std::string& file, const std::string& address, const pki_utils::SshPublicKey& key) {
  if (file.empty()) return Fail("no known_hosts file to record the key in");
  const auto dir = std::filesystem::path(file).parent_path();
  std::error_code ec;
  if (!dir.empty() && !std::filesystem::exists(dir, ec))
    MORVELIN_TRY_VOID(fsutil::MakeOwnerOnlyFolder(dir.string()));
  std::string line = ssh::knownHostsAddress(address) + " " + pki_utils::MarshalAuthorizedKey(key);
  auto opened = fsutil::OpenOwnFileToWrite(file, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (!opened) return Fail(opened.error());
  const int fd = *opened;
  const ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(line.size())) return Fail("write {}: short write", file);
  return {};
}

bool isCertType(const std::string& type) { return type.find("-cert-v01@openssh.com") != std::string::npos; }

// The key that a host certificate certifies; the key itself otherwise.
pki_utils::SshPublicKey presentedKey(const pki_utils::SshPublicKey& key) {
  if (!isCertType(key.Type)) return key;
  auto cert = pki_utils::ParseCertificate(key.Blob);
  return cert ? cert->Key : key;
}

std::string trimCopy(std::string_view s) { return std::string(types::textops::TrimSpace(s)); }

}  // namespace

const Error& ErrHostKeyMismatch() {
  static const Error e("host key does not match host_key_fingerprint");
  return e;
}

void SetKnownHostsFilesForTesting(std::optional<std::vector<std::string>> files) {
  std::lock_guard lock(knownHostsMu);
  knownHostsFilesOverride() = std::move(files);
}

// ---- dispatch and the run ----

Result<std::vector<ResultRow>> ExecuteRemoteCommand(const http_ex::CancelContext& ctx, const RemoteHost* host,
                                                    const RemoteCall& call) {
  if (host == nullptr) return Fail("remote host is not resolved");
  if (call.Tool == "run") return runRemoteCommand(ctx, *host, call);
  if (call.Tool == "upload" || call.Tool == "download") {
    MORVELIN_TRY(row, executeFileAction(ctx, *host, call));
    return std::vector<ResultRow>{std::move(row)};
  }
  return Fail(clientErr(fmt::format("sub-tool {} is not supported", call.Tool)));
}

Result<std::vector<ResultRow>> runRemoteCommand(const http_ex::CancelContext& ctx, const RemoteHost& host,
                                                const RemoteCall& call) {
  WrappedCommand w = wrapRunCommand(host, call.Cwd, call.Command);
  if (!w.wrapped && !call.Cwd.empty()) return Fail(clientErr("cwd is not supported with a cmd shell"));
  Result<CommandResult> r = Fail("");
  if (host.Protocol == kRemoteSSH) {
    r = runSSHCommand(ctx, host, w.text);
  } else if (host.Protocol == kRemoteWinRM) {
    r = runWinRMCommand(ctx, host, w.text);
  } else {
    return Fail(clientErr(fmt::format("remote protocol {} is not supported", host.Protocol)));
  }
  if (!r) return Fail(r.error());
  ResultRow row;
  row["stdout"] = Any::Of(r->Stdout);
  row["stderr"] = Any::Of(r->Stderr);
  row["exit_code"] = Any::Of(static_cast<int64_t>(r->ExitCode));
  row["truncated"] = Any::Of(r->Truncated);
  if (w.wrapped) {
    CwdSplit s = splitCwd(r->Stdout);
    row["stdout"] = Any::Of(s.output);
    row["cwd"] = Any::Of(r->Truncated || !s.dir ? std::string() : *s.dir);
  }
  return std::vector<ResultRow>{std::move(row)};
}

WrappedCommand wrapRunCommand(const RemoteHost& host, const std::string& cwd, const std::string& command) {
  if (host.Protocol == kRemoteSSH) {
    if (host.WindowsOverSSH || cwd.empty()) return {command, false};
    return {posixRunScript(cwd, command), true};
  }
  if (host.Shell == "cmd") return {command, false};
  return {powerShellRunScript(cwd, command), true};
}

std::string posixRunScript(const std::string& cwd, const std::string& command) {
  std::string quoted = "'";
  for (char c : cwd) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return fmt::format("cd {} || exit {}\n{{ {}\n}}\n__kvt_rc=$?\nprintf '\\n{}%s\\n' \"$PWD\"\nexit $__kvt_rc",
                     quoted, kCwdFailedExit, command, kCwdMarker);
}

std::string powerShellRunScript(const std::string& cwd, const std::string& command) {
  std::string out;
  if (!cwd.empty()) {
    out += fmt::format(
        "try {{ Set-Location -LiteralPath ([Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('{}'))) "
        "-ErrorAction Stop }} catch {{ [Console]::Error.WriteLine($_.Exception.Message); exit {} }}\n",
        urlx::Base64StdEncode(cwd), kCwdFailedExit);
  }
  out += command + "\n";
  out += "$__kvtOk = $?\n";
  out += "$__kvtRc = if ($LASTEXITCODE) { $LASTEXITCODE } elseif ($__kvtOk) { 0 } else { 1 }\n";
  out += fmt::format("Write-Output (\"`n{}\" + (Get-Location).Path)\n", kCwdMarker);
  out += "exit $__kvtRc";
  return out;
}

CwdSplit splitCwd(const std::string& output) {
  const std::string needle = "\n" + std::string(kCwdMarker);
  const size_t at = output.rfind(needle);
  if (at == std::string::npos) return {output, std::nullopt};
  std::string dir = output.substr(at + needle.size());
  if (!dir.empty() && dir.back() == '\n') dir.pop_back();
  if (!dir.empty() && dir.back() == '\r') dir.pop_back();
  if (dir.empty() || dir.find_first_of("\r\n") != std::string::npos) return {output, std::nullopt};
  return {output.substr(0, at), dir};
}

// ---- SSH ----

std::string sshKeyFingerprint(const pki_utils::SshPublicKey& key) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(key.Blob.data(), key.Blob.size(), digest);
  return "SHA256:" + urlx::Base64RawStdEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

ssh::HostKeyCallback pinHostKey(ssh::HostKeyCallback base, std::string fingerprint) {
  while (!fingerprint.empty() && fingerprint.back() == '=') fingerprint.pop_back();
  return [base = std::move(base), want = std::move(fingerprint)](
             const std::string& address, const pki_utils::SshPublicKey& key) -> Result<void> {
    if (base) MORVELIN_TRY_VOID(base(address, key));
    if (sshKeyFingerprint(presentedKey(key)) != want) return Fail(ErrHostKeyMismatch());
    return {};
  };
}

ssh::HostKeyCallback knownHostsHostKey(const std::string& host, const std::string& port) {
  return [host, port](const std::string&, const pki_utils::SshPublicKey& offered) -> Result<void> {
    const pki_utils::SshPublicKey key = presentedKey(offered);
    const std::vector<std::string> files = knownHostsFiles();
    auto known = ssh::KnownHosts::Load(existingFiles(files));
    if (!known) return Fail(Wrapf(known.error(), "ssh: read known_hosts: {}"));
    const std::string address = types::textops::ToLower(host) + ":" + port;
    auto ok = known->Check(address, key);
    if (ok) return {};
    const auto* want = ok.error().As<ssh::KnownHostsKeyError>();
    if (want == nullptr || !want->Want.empty()) return Fail(Error(errChangedHostKey().Message(), errChangedHostKey()));
    if (parseBoolEnv(kRecordHostKeysEnv)) {
      auto rec = recordHostKey(recordFile(), address, key);
      if (rec) {
        log::Infof("ssh host key of {}:{} recorded on first use ({})", host, port, sshKeyFingerprint(key));
        return {};
      }
      log::Warnf("ssh host key of {}:{} could not be recorded: {}", host, port, rec.error().Message());
    }
    return Fail(Error(errUnknownHostKey().Message(), errUnknownHostKey()));
  };
}

Result<ssh::ClientConfig> buildSSHClientConfig(const RemoteHost& host) {
  ssh::HostKeyCallback check = host.HostKeyFingerprint.empty()
                                   ? knownHostsHostKey(host.Host, host.Port)
                                   : pinHostKey(nullptr, host.HostKeyFingerprint);
  std::vector<ssh::AuthMethod> more;
  if (host.CertSigner) {
    auto m = ssh::PublicKeysWithCertificate(host.CertSigner->Key, host.CertSigner->Cert);
    if (!m) return Fail(TargetQueryClientErr(m.error()));
    more.push_back(std::move(*m));
  }
  auto cfg = ssh::NewClientConfig(host.Username, host.Password, host.PrivateKey, "", std::move(check), std::move(more));
  if (!cfg) {
    if (cfg.error().Is(ssh::ErrPrivateKeyUnusable)) {
      return Fail(TargetQueryClientErr(Wrapf(cfg.error(), "secret private key cannot be used for ssh: {}")));
    }
    return Fail(TargetQueryClientErr(cfg.error()));
  }
  return cfg;
}

Result<std::unique_ptr<ssh::SSHClient>> dialSSH(const http_ex::CancelContext& ctx, const RemoteHost& host) {
  MORVELIN_TRY(cfg, buildSSHClientConfig(host));
  auto c = ssh::NewSSHClientContext(ctx, host.Host, host.Port, std::move(cfg));
  if (c) return c;
  if (ctx.Done()) return Fail(Wrapf(c.error(), "ssh connection to {}:{} did not complete: {}", host.Host, host.Port));
  return Fail(classifySSHDialError(c.error(), host));
}

Error classifySSHDialError(const Error& err, const RemoteHost& host) {
  if (err.Is(ssh::ErrAuthRejected)) {
    return wrapLead(ErrRemoteCredentialsRejected(),
                    fmt::format(": ssh login to {}:{} as {}", host.Host, host.Port, host.Username));
  }
  if (err.Is(ErrHostKeyMismatch())) {
    return clientErr(fmt::format("ssh host key of {}:{} does not match host_key_fingerprint", host.Host, host.Port));
  }
  if (err.Is(errUnknownHostKey())) {
    return clientErr(fmt::format(
        "ssh host key of {}:{} is not known to the gateway: send host_key_fingerprint (SHA256:<base64>, as "
        "ssh-keygen -lf shows it) with the call",
        host.Host, host.Port));
  }
  if (err.Is(errChangedHostKey())) {
    return clientErr(fmt::format(
        "ssh host key of {}:{} has changed: it does not match the key in the gateway's known_hosts", host.Host,
        host.Port));
  }
  return Wrapf(err, "ssh connection to {}:{} failed: {}", host.Host, host.Port);
}

Result<CommandResult> sshRunResult(Result<CommandResult> r, const RemoteHost& host) {
  if (r) return r;
  return Fail(Wrapf(r.error(), "ssh command on {}:{} failed: {}", host.Host, host.Port));
}

Result<CommandResult> runSSHCommand(const http_ex::CancelContext& ctx, const RemoteHost& host,
                                    const std::string& text) {
  const std::string key = sessionKey(host);
  if (!key.empty()) return sessionPool().runSSH(ctx, key, host, text);
  MORVELIN_TRY(client, dialSSH(ctx, host));
  auto r = client->RunCommandContext(ctx, text, kRemoteOutputLimit);
  (void)client->Close();
  return sshRunResult(std::move(r), host);
}

// ---- WinRM ----

Result<std::string> winrmClientFromEnv() {
  const char* v = std::getenv(kWinRMClientEnv);
  const std::string kind = types::textops::ToLower(trimCopy(v != nullptr ? v : ""));
  if (kind.empty() || kind == kWinRMClientNative) return std::string(kWinRMClientNative);
  if (kind == kWinRMClientPython) return std::string(kWinRMClientPython);
  return Fail("{}: unknown winrm client {} (expected {} or {})", kWinRMClientEnv, Q(kind), Q(kWinRMClientNative),
              Q(kWinRMClientPython));
}

Result<WinRMClient> winrmClientFor(const RemoteHost& host) {
  int port = 0;
  {
    const std::string& p = host.Port;
    bool ok = !p.empty() && p.size() <= 9;
    for (char c : p) ok = ok && c >= '0' && c <= '9';
    if (!ok) return Fail("winrm port {} is not a number", Q(p));
    port = std::stoi(p);
  }
  MORVELIN_TRY(kind, winrmClientFromEnv());
  // Both kinds take the same settings.
  auto setUp = [&host](auto client) {
    client->Transport = host.WinRMTransport;
    client->MaxOutputBytes = kRemoteOutputLimit;
    client->CABundlePath = host.CABundlePath;
    client->RequireTrustedTLS = true;
    return std::unique_ptr<winrm::Runner>(std::move(client));
  };
  WinRMClient out;
  out.runner = kind == kWinRMClientPython ? setUp(std::make_unique<winrm::PythonClient>())
                                          : setUp(std::make_unique<winrm::GoClient>());
  out.endpoint = winrm::Endpoint{.Host = host.Host, .Port = port, .UseTLS = host.UseTLS, .CACertPEM = host.CACertPEM};
  return out;
}

Result<CommandResult> runWinRMCommand(const http_ex::CancelContext& ctx, const RemoteHost& host,
                                      const std::string& text) {
  MORVELIN_TRY(client, winrmClientFor(host));
  auto r = client.runner->RunContextWithInput(ctx, client.endpoint, host.Username, host.Password, host.Shell, text,
                                              std::nullopt);
  if (!r) return Fail(classifyWinRMError(ctx, r.error(), host));
  return CommandResult{r->Stdout, r->Stderr, r->ExitCode, r->Truncated};
}

namespace {
// The TLS library's refusal of the server's certificate.
bool isCertificateVerificationError(const Error& err) {
  const std::string& m = err.Message();
  return m.find("SSL certificate problem") != std::string::npos ||
         m.find("certificate verify failed") != std::string::npos ||
         m.find("SSL certificate validation failed") != std::string::npos ||
         m.find("x509: certificate signed by unknown authority") != std::string::npos;
}
}  // namespace

Error classifyWinRMError(const http_ex::CancelContext& ctx, const Error& err, const RemoteHost& host) {
  if (auto done = ctx.Err()) {
    return Wrapf(*done, "winrm command on {}:{} did not complete: {}", host.Host, host.Port);
  }
  if (err.Is(winrm::ErrLoginRejected())) {
    return wrapLead(ErrRemoteCredentialsRejected(),
                    fmt::format(": winrm login to {}:{} as {}", host.Host, host.Port, host.Username));
  }
  if (err.Is(winrm::ErrInsecureTransport())) {
    return TargetQueryClientErr(
        Wrapf(winrm::ErrInsecureTransport(), "winrm to {}:{}: {}", host.Host, host.Port));
  }
  if (err.Is(winrm::ErrKerberosNotConfigured())) {
    return Wrapf(winrm::ErrKerberosNotConfigured(), "winrm to {}:{}: {}", host.Host, host.Port);
  }
  if (err.Is(winrm::ErrUntrustedCertificate()) || isCertificateVerificationError(err)) {
    return clientErr(fmt::format(
        "tls certificate of {}:{} is not trusted (set the target certificate or add its CA to the gateway certificate "
        "store)",
        host.Host, host.Port));
  }
  log::Debugf("winrm command on {}:{} failed: {}", host.Host, host.Port, err.Message());
  return Errorf("winrm command failed on {}:{}", host.Host, host.Port);
}

}  // namespace morvelin::kvt
