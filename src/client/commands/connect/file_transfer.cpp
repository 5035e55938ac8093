#include "client/commands/connect/file_transfer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "client/commands/common/progress.h"
#include "client/commands/common/state.h"
#include "client/config/fsutil.h"
#include "client/registry.h"
#include "core/strconv.h"
#include "core/thread_start.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/fsutil/output_file.h"
#include "infra/fsutil/signal_cleanup.h"
#include "infra/utils/validators.h"
#include "remote/common/dial.h"
#include "remote/ssh/keys.h"
#include "remote/ssh/known_hosts.h"

namespace morvelin::commands {

namespace ssh = remote::ssh;

namespace {

constexpr const char* kSessionEnded =
    "the bastion ended the transfer session before it started (already used, expired, or it could not reach the "
    "target)";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trimSpace(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(b, e - b + 1);
}

Result<std::string> homeDir() {
  auto home = fsutil::CurrentUserHome();
  if (!home) return Fail(Wrapf(home.error(), "resolve home dir: {}"));
  return *home;
}

// Go's %v of a list of texts: "[a b c]".
std::string listText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); i++) out += (i > 0 ? " " : "") + items[i];
  return out + "]";
}

// Splits "host:port" as the dial took it (a bracketed IPv6 host too).
std::pair<std::string, std::string> splitAddress(const std::string& address) {
  if (address.starts_with("[")) {
    auto close = address.find("]:");
    if (close != std::string::npos) return {address.substr(1, close - 1), address.substr(close + 2)};
  }
  auto colon = address.rfind(':');
  if (colon == std::string::npos) return {address, ""};
  return {address.substr(0, colon), address.substr(colon + 1)};
}

// Closes the SSH connection when the context ends, while it lives.
class abortOnDone {
 public:
  abortOnDone(const http_ex::CancelContext& ctx, ssh::SSHClient& c) {
    auto t = StartThread<std::jthread>([&ctx, &c](std::stop_token stop) {
      while (!stop.stop_requested()) {
        if (ctx.Done()) {
          c.Abort();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    if (t) watch_ = std::move(*t);
    else refused_ = std::move(t.error());
  }
  // Empty while the watch has its thread; else why the system granted none.
  const std::string& Refused() const { return refused_; }

 private:
  std::jthread watch_;
  std::string refused_;
};

// ---- local and remote streams for the progress copy ---------------------------

class fdReader final : public crypto_ex::ByteReader {
 public:
  explicit fdReader(int fd) : fd_(fd) {}
  Result<size_t> Read(std::span<uint8_t> out) override {
    for (;;) {
      ssize_t n = ::read(fd_, out.data(), out.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return Fail("read: {}", fsutil::ErrnoText(errno));
    }
  }

 private:
  int fd_;
};

class fdWriter final : public crypto_ex::ByteWriter {
 public:
  explicit fdWriter(int fd) : fd_(fd) {}
  Result<void> Write(crypto_ex::ByteView data) override {
    size_t off = 0;
    while (off < data.size()) {
      ssize_t n = ::write(fd_, data.data() + off, data.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail("write: {}", fsutil::ErrnoText(errno));
      off += static_cast<size_t>(n);
    }
    return {};
  }

 private:
  int fd_;
};

class sftpReader final : public crypto_ex::ByteReader {
 public:
  explicit sftpReader(ssh::SftpFile& f) : f_(f) {}
  Result<size_t> Read(std::span<uint8_t> out) override { return f_.Read(out); }

 private:
  ssh::SftpFile& f_;
};

class sftpWriter final : public crypto_ex::ByteWriter {
 public:
  explicit sftpWriter(ssh::SftpFile& f) : f_(f) {}
  Result<void> Write(crypto_ex::ByteView data) override { return f_.Write(data); }

 private:
  ssh::SftpFile& f_;
};

uint32_t createMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

const Error& errNoBastionSession() {
  static const Error e = Errorf("file transfer needs a bastion session, none was prepared");
  return e;
}

// ---- flags and target -------------------------------------------------------------

void TransferFlags::Reflect(reflect::Fields& f) {
  f("Target", Target,
    R"x(cli:"*t,target" usage:"Target resource, example format user@ssh-server[:port]" json:"target")x");
  f("GatewayURL", GatewayURL,
    R"x(cli:"u,gateway-url" usage:"The Gateway URL (configuration management) address, e.g. http://localhost:8000" json:"gateway-url")x");
  f("GatewayURLBC", GatewayURLBC, R"x(cli:"g" hidden:"true" usage:"Deprecated. Use gateway-url" json:"-")x");
  f("CertIssuerName", CertIssuerName,
    R"x(cli:"c,cert-issuer-name" nonBlank:"true" emptyMeans:"the profile's issuer" usage:"Morvelin Certificate Issuer Name. If not specified, the value is taken from the CLI profile." json:"cert-issuer-name")x");
  f("ViaTvx", ViaTvx,
    R"x(cli:"v,via-tvx" usage:"TVX host, which the connection will go through. e.g.: tvx-host:port." json:"via-tvx")x");
  f("SourcePath", SourcePath, R"x(cli:"*source-path" usage:"Source file path" json:"source-path")x");
  f("DestinationPath", DestinationPath,
    R"x(cli:"*destination-path" usage:"Destination file path" json:"destination-path")x");
  f("Name", Name,
    R"x(cli:"n,name" usage:"Path to the destination SSH item. The bastion performs the transfer itself, so the user needs the Upload Files or Download Files rule on this item." json:"name" prefixed:"true")x");
  f("Justification", Justification,
    R"x(cli:"J,justification" usage:"User connection justification, for a destination that requires one" json:"justification")x");
  f("Tunnel", Tunnel,
    R"x(cli:"T,tunnel" usage:"Optional SSH tunnel override (IPv4 only). e.g. -T='-L 26879:host:22'." json:"tunnel")x");
  f("Debug", Debug, R"x(cli:"debug" usage:"Print debug output" json:"-")x");
}

Result<transferTarget> parseTarget(const std::string& target) {
  const auto at = target.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= target.size())
    return Fail("invalid --target {}: expected user@host[:port]", strconv::Quote(target));
  transferTarget t;
  t.user = target.substr(0, at);
  const std::string rest = target.substr(at + 1);
  if (rest.starts_with("[") || std::count(rest.begin(), rest.end(), ':') > 1)
    return Fail("invalid --target {}: expected user@host[:port] (IPv6 and multi-colon forms not supported)",
                strconv::Quote(target));
  t.host = rest;
  t.port = "22";
  if (auto colon = rest.find(':'); colon != std::string::npos) {
    t.host = rest.substr(0, colon);
    const std::string port = rest.substr(colon + 1);
    const bool digits = !port.empty() && port.size() <= 5 &&
                        std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535)
      return Fail("invalid --target {}: port must be 1..{}", strconv::Quote(target), 65535);
    t.port = port;
  }
  if (t.host.empty()) return Fail("invalid --target {}: missing host", strconv::Quote(target));
  return t;
}

Result<std::string> defaultIdentityFile() {
  MORVELIN_TRY(home, homeDir());
  return (std::filesystem::path(home) / ".ssh/id_rsa").string();
}

bool isAbsoluteCleanPath(const std::string& path) {
  if (!path.starts_with("/")) return false;
  if (path == "/") return true;
  if (path.ends_with("/")) return false;
  std::stringstream ss(path.substr(1));
  for (std::string part; std::getline(ss, part, '/');) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

// ---- operations ---------------------------------------------------------------------

Result<void> uploadOp::PreCheck(const TransferFlags& flags) const {
  struct stat st {};
  if (::stat(flags.SourcePath.c_str(), &st) != 0)
    return Fail(Wrapf(fsutil::PathError("stat", flags.SourcePath, errno), "source file {}: {}",
                      strconv::Quote(flags.SourcePath)));
  return {};
}

Result<void> uploadOp::Do(ssh::SftpClient& sftp, const TransferFlags& flags) const {
  const std::string& local = flags.SourcePath;
  const std::string& remote = flags.DestinationPath;
  int fd = fsutil::OpenNamedFile(local);
  if (fd < 0) return Fail(Wrapf(fsutil::PathError("open", local, errno), "open source {}: {}", strconv::Quote(local)));
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } closeLocal{fd};
  int64_t size = 0;
  if (struct stat st {}; ::fstat(fd, &st) == 0) size = st.st_size;
  auto file = sftp.Open(remote, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (!file) return Fail(Wrapf(file.error(), "create remote {}: {}", strconv::Quote(remote)));
  fdReader src(fd);
  sftpWriter dst(**file);
  auto copied = CopyWithProgressFromReader("Uploading", dst, src, size);
  auto closed = (*file)->Close();
  if (!copied) return Fail(Wrapf(copied.error(), "upload to {}: {}", strconv::Quote(remote)));
  if (!closed) return Fail(Wrapf(closed.error(), "close remote {}: {}", strconv::Quote(remote)));
  return {};
}

Result<void> downloadOp::Do(ssh::SftpClient& sftp, const TransferFlags& flags) const {
  const std::string& remote = flags.SourcePath;
  const std::string& local = flags.DestinationPath;
  auto file = sftp.Open(remote, O_RDONLY, 0);
  if (!file) return Fail(Wrapf(file.error(), "open remote {}: {}", strconv::Quote(remote)));
  struct remoteCloser {
    ssh::SftpFile& f;
    ~remoteCloser() { (void)f.Close(); }
  } closeRemote{**file};
  int64_t size = (*file)->Size().value_or(0);
  // The destination appears only complete: the copy goes to a temporary file
  // beside it, removed on failure, renamed over it at the end.
  auto out = fsutil::OutputFile::Open(local, {".", ".part.morvelin-tmp-XXXXXX"}, createMode());
  if (!out) return Fail(Wrapf(out.error(), "create destination {}: {}", strconv::Quote(local)));
  fdWriter dst(out->fd());
  sftpReader src(**file);
  auto copied = CopyWithProgress("Downloading", dst, src, size);
  if (!copied) return Fail(Wrapf(copied.error(), "download from {}: {}", strconv::Quote(remote)));
  if (auto r = out->Commit(false); !r)
    return Fail(Wrapf(r.error(), "close destination {}: {}", strconv::Quote(local)));
  return {};
}

// ---- checks -------------------------------------------------------------------------

Result<void> validateTransferFlags(const TransferFlags& flags, const transferOp& op) {
  MORVELIN_TRY_VOID(parseTarget(flags.Target));
  if (!flags.Name.empty() && !flags.Tunnel.empty())
    return Fail("--name uses the bastion relay, --tunnel cannot be combined with it");
  // A direct SSH session opens no forward: the tunnel would never come up.
  if (!namesBastion(flags.ViaTvx, !flags.GatewayURL.empty() ? flags.GatewayURL : flags.GatewayURLBC, flags.Name))
    return Fail("file {} needs a bastion to relay the transfer or to carry its tunnel: name one with --via-tvx, a "
                "gateway that knows one with --gateway-url, or an item with --name",
                op.Verb());
  return op.PreCheck(flags);
}

Result<void> checkTvxPermission(sdk::Client* client, const std::string& name, const transferOp& op, bool debug,
                                std::ostream& err) {
  if (name.empty()) {
    if (debug)
      err << "[debug] --cert-issuer-name not set; skipping permission pre-flight (CLI profile + cert issuance will "
             "gate access)\n";
    return {};
  }
  if (client == nullptr) return Fail("TVX permission check failed: no platform client");
  auto reply = client->DescribePermissions(name, "tvx-rule", types::ItemAccessibility(0), "");
  if (!reply) return Fail(Wrapf(reply.error(), "TVX permission check failed: {}"));
  const auto& have = reply->ClientPermissions;
  if (have.empty()) {
    if (debug)
      err << fmt::format("[warn] no TVX rule matched cert issuer {}; skipping pre-flight (cert issuance will gate "
                         "access)\n",
                         strconv::Quote(name));
    return {};
  }
  if (std::find(have.begin(), have.end(), op.Capability()) == have.end())
    return Fail("missing TVX permission {} on cert issuer {} (have: {})", strconv::Quote(op.Capability()),
                strconv::Quote(name), listText(have));
  return {};
}

// ---- bastion errors -------------------------------------------------------------------

Error simplifyBastionError(const Error& err) {
  std::string text = err.Message();
  if (text.find("ERR! ") == std::string::npos) return err;
  if (auto body = text.find(", body:"); body != std::string::npos) text = text.substr(0, body);
  static const std::string kFailure = "Failure response: ";
  if (auto f = text.find(kFailure); f != std::string::npos) {
    text = text.substr(f + kFailure.size());
    if (text.starts_with("[")) text = text.substr(1);
    if (text.ends_with("]")) text.pop_back();
  }
  if (text.starts_with("ERR! ")) text = text.substr(5);
  return Error(trimSpace(text));
}

Error explainRefusal(const Error& err, const transferOp& op) {
  if (err.Message().find("may not " + op.Verb() + " files") == std::string::npos) return err;
  const auto& labels = transferRuleLabels();
  auto label = labels.find(op.Verb());
  return Wrapf(err, "{1} (ask for the {0} rule on the item, or use --tunnel)",
               label != labels.end() ? label->second : op.Verb());
}

// ---- SSH client ---------------------------------------------------------------------------

Result<std::string> readIdentity(const std::string& identityFile) {
  auto pem = config::ReadOwnFile(identityFile, utils::kKeyFileMaxSize);
  if (!pem) return Fail(Wrapf(pem.error(), "read identity {}: {}", strconv::Quote(identityFile)));
  return pem;
}

Result<ssh::ClientConfig> buildSSHClientConfig(const std::string& user, const std::string& identityFile) {
  MORVELIN_TRY(pem, readIdentity(identityFile));
  auto signer = ssh::SignerFromPEM(pem, "");
  if (!signer) return Fail(Wrapf(signer.error(), "parse identity {}: {}", strconv::Quote(identityFile)));
  ssh::ClientConfig config;
  config.User = user;
  config.HostKey = [](const std::string&, const pki_utils::SshPublicKey&) -> Result<void> { return {}; };
  const std::string certPath = identityFile + "-cert.pub";
  bool missing = false;
  auto certText = config::ReadOwnFile(certPath, utils::kKeyFileMaxSize);
  if (!certText) {
    missing = fsutil::StatErrno(certPath) == ENOENT;
    if (!missing) return Fail(Wrapf(certText.error(), "read cert {}: {}", strconv::Quote(certPath)));
  }
  if (missing) {
    auto m = ssh::PublicKeys(*signer);
    if (!m) return Fail(Wrapf(m.error(), "parse identity {}: {}", strconv::Quote(identityFile)));
    config.Auth.push_back(std::move(*m));
    return config;
  }
  // "<type> <base64> [comment]": a certificate type, or a plain key.
  std::istringstream line(*certText);
  std::string type, b64;
  line >> type >> b64;
  if (!type.ends_with("-cert-v01@openssh.com")) {
    auto plain = pki_utils::ParseAuthorizedKey(*certText);
    if (!plain) return Fail(Wrapf(plain.error(), "parse cert {}: {}", strconv::Quote(certPath)));
    return Fail("file {} is not an SSH certificate", strconv::Quote(certPath));
  }
  auto blob = urlx::Base64StdDecode(b64);
  if (!blob) return Fail(Wrapf(blob.error(), "parse cert {}: {}", strconv::Quote(certPath)));
  auto cert = pki_utils::ParseCertificate(std::span(reinterpret_cast<const uint8_t*>(blob->data()), blob->size()));
  if (!cert) return Fail(Wrapf(cert.error(), "parse cert {}: {}", strconv::Quote(certPath)));
  if (cert->Key.Type != signer->PublicKey.Type || cert->Key.Blob != signer->PublicKey.Blob)
    return Fail("build cert signer: ssh: signer and cert have different public key");
  auto m = ssh::PublicKeysWithCertificate(*signer, *cert);
  if (!m) return Fail(Wrapf(m.error(), "build cert signer: {}"));
  config.Auth.push_back(std::move(*m));
  return config;
}

Result<std::unique_ptr<ssh::SSHClient>> dialBastion(const http_ex::CancelContext& ctx, const std::string& address,
                                                    ssh::ClientConfig config, Duration timeout) {
  config.Timeout = timeout;
  auto [host, port] = splitAddress(address);
  auto c = ssh::Dial(ctx, host, port, std::move(config));
  if (!c) return Fail(Wrapf(c.error(), "ssh dial {}: {}", address));
  return c;
}

std::vector<std::string> knownHostsFiles(const std::string& home) {
  std::vector<std::string> out;
  for (const std::string& p : {(std::filesystem::path(home) / ".ssh/known_hosts").string(),
                               (std::filesystem::path(home) / ".ssh/known_hosts2").string(), systemKnownHostsFile()}) {
    if (fsutil::RegularFileExists(p)) out.push_back(p);
  }
  return out;
}

Result<hostKeyCheck> knownHostsCallbackFor(const std::vector<std::string>& files, const std::string& address) {
  const std::string addr = lower(address);
  if (files.empty()) {
    auto [host, port] = splitAddress(addr);
    return Fail(
        "no known_hosts file to verify the bastion's host key: run `ssh -p {} {}` once and confirm the fingerprint, "
        "or use --tunnel",
        port, host);
  }
  auto known = ssh::KnownHosts::Load(files);
  if (!known) return Fail(Wrapf(known.error(), "read known_hosts to verify the bastion's host key: {}"));
  hostKeyCheck out;
  auto shared = std::make_shared<ssh::KnownHosts>(std::move(*known));
  out.callback = [shared](const std::string& a, const pki_utils::SshPublicKey& key) { return shared->Check(a, key); };
  for (const auto& f : files) {
    auto algs = ssh::knownHostKeyAlgorithms(f, addr);
    out.algorithms.insert(out.algorithms.end(), algs.begin(), algs.end());
  }
  return out;
}

Result<hostKeyCheck> knownHostsCallback(const std::string& address) {
  MORVELIN_TRY(home, homeDir());
  return knownHostsCallbackFor(knownHostsFiles(home), address);
}

Error explainHostKeyError(const Error& err, const std::string& host, const std::string& port) {
  const auto* key = err.As<ssh::KnownHostsKeyError>();
  if (key == nullptr) return err;
  if (!key->Want.empty())
    return Wrapf(err, "the bastion's host key changed, known_hosts has another key at {}:{}: {}", key->Want[0].File,
                 key->Want[0].Line);
  return Wrapf(err,
               "the bastion's host key is not in known_hosts: run `ssh -p {} {}` once and confirm the fingerprint, or "
               "use --tunnel: {}",
               port, host);
}

// ---- SFTP sessions ----------------------------------------------------------------------

namespace {

// Dials with the host-key check of `checkAddress`; a refusal that lists
// known keys gives one more dial restricted to their algorithms.
Result<std::unique_ptr<ssh::SSHClient>> dialChecked(const http_ex::CancelContext& ctx, const std::string& dialAddress,
                                                    const std::string& checkAddress, ssh::ClientConfig config,
                                                    Duration timeout) {
  MORVELIN_TRY(check, knownHostsCallback(checkAddress));
  config.HostKey = [cb = check.callback, checkAddress](const std::string&, const pki_utils::SshPublicKey& key) {
    return cb(checkAddress, key);
  };
  config.HostKeyAlgorithms = check.algorithms;
  auto c = dialBastion(ctx, dialAddress, config, timeout);
  if (!c) {
    const auto* key = c.error().As<ssh::KnownHostsKeyError>();
    if (key != nullptr && !key->Want.empty()) {
      std::vector<std::string> algs;
      for (const auto& k : key->Want) {
        auto more = ssh::hostKeyAlgorithmsFor(k.Key.Type);
        algs.insert(algs.end(), more.begin(), more.end());
      }
      config.HostKeyAlgorithms = algs;
      c = dialBastion(ctx, dialAddress, config, timeout);
    }
  }
  return c;
}

Result<void> runSftp(const http_ex::CancelContext& ctx, ssh::SSHClient& conn, const transferOp& op,
                     const TransferFlags& flags, bool relay) {
  abortOnDone watch(ctx, conn);
  if (!watch.Refused().empty()) return Fail(Error(watch.Refused()));
  auto sftp = conn.SFTP();
  if (!sftp) {
    if (relay) return Fail(Wrapf(sftp.error(), "sftp client: {}: {}", kSessionEnded));
    return Fail(Wrapf(sftp.error(), "sftp client: {}"));
  }
  auto r = op.Do(**sftp, flags);
  sftp->reset();
  if (!r && ctx.Err()) return Fail(Wrapf(r.error(), "{} (interrupted)"));
  return r;
}

Result<void> sftpOverRelay(const http_ex::CancelContext& ctx, const CachedSession& session, const transferOp& op,
                           const TransferFlags& flags) {
  MORVELIN_TRY(config, buildSSHClientConfig(session.Username, session.Identity));
  const std::string address = remote::JoinHostPort(session.JBServer, session.JBPort);
  if (flags.Debug)
    std::cerr << fmt::format("[debug] dialing the bastion at {} as {}\n", address, strconv::Quote(session.Username));
  const std::string addr = lower(address);
  auto conn = dialChecked(ctx, addr, addr, std::move(config), Seconds(30));
  if (!conn) return Fail(explainHostKeyError(conn.error(), session.JBServer, session.JBPort));
  auto r = runSftp(ctx, **conn, op, flags, true);
  (void)(*conn)->Close();
  return r;
}

Result<void> sftpOverTunnel(const http_ex::CancelContext& ctx, int port, const std::string& user,
                            const std::string& identity, const transferOp& op, const TransferFlags& flags) {
  MORVELIN_TRY(config, buildSSHClientConfig(user, identity));
  const std::string address = "127.0.0.1:" + std::to_string(port);
  if (flags.Debug) std::cout << fmt::format("Dialing SFTP via SSH to {} as {}\n", address, strconv::Quote(user));
  // The forwarded port is only a way through: the key checked is the one
  // recorded for the target itself.
  MORVELIN_TRY(target, parseTarget(flags.Target));
  auto conn = dialChecked(ctx, address, lower(remote::JoinHostPort(target.host, target.port)), std::move(config),
                          Seconds(120));
  if (!conn) return Fail(explainHostKeyError(conn.error(), target.host, target.port));
  auto r = runSftp(ctx, **conn, op, flags, false);
  (void)(*conn)->Close();
  return r;
}

Result<void> runConnectFlow(const client::RunContext& ctx, sdk::Client* client, Connect& c) {
  if (auto r = c.PreRunWith(connectFlags{}, false); !r) return Fail(r.error());
  MORVELIN_TRY_VOID(readIdentity(c.IdentityFile));
  // Run returns once the tunnel's ssh has started; a one-time key must stay
  // for the login over the tunnel (the transfer deletes it at its end).
  const std::string oneTimeKey = std::exchange(c.generatedKeyPath, "");
  auto run = c.Run(ctx, client, false);
  c.generatedKeyPath = oneTimeKey;
  if (run.error) return Fail(*run.error);
  return {};
}

// The fields both transports give the connect flow.
void fillConnect(Connect& c, const TransferFlags& flags, const client::Profile& profile, const std::string& identity) {
  c.Target = flags.Target;
  c.ViaTVX = flags.ViaTvx;
  c.BastionGatewayUrl = !flags.GatewayURL.empty() ? flags.GatewayURL : flags.GatewayURLBC;
  c.CertIssuerName = flags.CertIssuerName;
  c.Justification = flags.Justification;
  c.Debug = flags.Debug;
  c.IdentityFile = identity;
  // The transfer's identity is the default key the program found.
  c.identityFound = true;
  static_cast<client::Profile&>(c) = profile;
  // Stage and debug lines of the connect flow go with the progress line.
  c.out = &std::cerr;
}

}  // namespace

transferSteps& fileTransferSteps() {
  static transferSteps steps{
      runConnectFlow, [](int port, Duration t, const http_ex::CancelContext& ctx) { return waitForTunnel(port, t, ctx); },
      sftpOverTunnel, sftpOverRelay, runRelayTransfer, runTunnelTransfer};
  return steps;
}

// ---- relay ----------------------------------------------------------------------------------

Result<void> runRelayTransfer(const transferSteps::runArgs& a) {
  Connect c;
  fillConnect(c, a.flags, a.profile, a.identity);
  c.SecretName = a.flags.Name;
  c.transferDir = a.op.Verb();
  c.transferPath = a.op.RemotePath(a.flags);
  struct keys {
    Connect& c;
    ~keys() { c.deferTempKeyDeletion(); }
  } deleteKeys{c};
  if (auto r = c.PreRunWith(connectFlags{}, false); !r) return Fail(simplifyBastionError(r.error()));
  if (c.directSession) return Fail(errNoBastionSession());
  // A key that cannot be read is refused before the session is asked for.
  MORVELIN_TRY_VOID(readIdentity(c.IdentityFile));
  c.sessionCaching = false;
  c.SSHExtraArgs.clear();
  auto session = c.prepareSession(a.ctx, a.client);
  if (!session) return Fail(explainRefusal(simplifyBastionError(session.error()), a.op));
  if (!*session) return Fail(errNoBastionSession());
  auto r = fileTransferSteps().sftpOverRelay(a.cancel, **session, a.op, a.flags);
  if (!r) return Fail(Wrapf(r.error(), "file {} failed: {}", a.op.Verb()));
  return {};
}

// ---- tunnel ---------------------------------------------------------------------------------

Result<int> parseLocalPortFromSpec(const std::string& spec) {
  std::vector<std::string> parts;
  std::stringstream ss(spec);
  for (std::string p; std::getline(ss, p, ':');) parts.push_back(p);
  if (spec.ends_with(":")) parts.push_back("");
  std::string local;
  if (parts.size() == 3) {
    local = parts[0];
  } else if (parts.size() == 4) {
    local = parts[1];
  } else {
    return Fail("malformed -L spec {}: want 3 or 4 colon-separated parts, got {}", strconv::Quote(spec), parts.size());
  }
  auto n = strconv::Atoi(local);
  if (!n) return Fail(Wrapf(n.error(), "invalid local port in -L spec {}: {}", strconv::Quote(spec)));
  if (*n < 1 || *n > 65535) return Fail("local port {} in -L spec must be 1..{}", *n, 65535);
  return static_cast<int>(*n);
}

Result<int> extractLocalPort(const std::string& options) {
  std::istringstream in(options);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  for (size_t i = 0; i < fields.size(); i++) {
    if (fields[i] == "-L" && i + 1 < fields.size()) return parseLocalPortFromSpec(fields[i + 1]);
    if (fields[i].starts_with("-L") && fields[i].size() > 2) return parseLocalPortFromSpec(fields[i].substr(2));
  }
  return Fail("no -L forward found");
}

Result<int> pickFreeLocalPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail("pick free local port: {}", fsutil::ErrnoText(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    int e = errno;
    ::close(fd);
    return Fail("pick free local port: listen tcp 127.0.0.1:0: {}", fsutil::ErrnoText(e));
  }
  const int port = ntohs(addr.sin_port);
  if (::close(fd) != 0) return Fail("release free local port {}: {}", port, fsutil::ErrnoText(errno));
  return port;
}

Result<void> waitForTunnel(int port, Duration timeout, const http_ex::CancelContext& ctx) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeout.ns);
  for (;;) {
    auto fd = remote::DialTcp("127.0.0.1", std::to_string(port), Seconds(1), ctx);
    if (fd) {
      ::close(*fd);
      return {};
    }
    if (auto e = ctx.Err()) return Fail(*e);
    if (std::chrono::steady_clock::now() > deadline)
      return Fail("port {} not accepting connections after {}", port, timeout.String());
    if (!ctx.SleepFor(Seconds(1))) return Fail(*ctx.Err());
  }
}

Result<resolvedTunnel> resolveTunnel(const TransferFlags& flags) {
  if (!flags.Tunnel.empty()) {
    auto port = extractLocalPort(flags.Tunnel);
    if (!port) return Fail(Wrapf(port.error(), "invalid --tunnel {}: {}", strconv::Quote(flags.Tunnel)));
    return resolvedTunnel{flags.Tunnel, *port};
  }
  MORVELIN_TRY(t, parseTarget(flags.Target));
  MORVELIN_TRY(port, pickFreeLocalPort());
  return resolvedTunnel{fmt::format("-L {}:{}:{}", port, t.host, t.port), port};
}

Result<void> asyncTunnelHelper::RunCmd(const ExternalCmd& cmd) {
  bool first = false;
  std::call_once(once, [&] { first = true; });
  if (!first) return defaultConnectHelper::RunCmd(cmd);
  ExternalCmd quiet = cmd;
  quiet.quiet = cmd.quiet || silenceTunnel;
  auto pid = spawnExternal(quiet, silenceTunnel);
  // A failed start is reported as the default helper reports it.
  if (!pid) return defaultConnectHelper::RunCmd(cmd);
  sshPid = *pid;
  started = true;
  return {};
}

void asyncTunnelHelper::cleanup() {
  const pid_t pid = sshPid.exchange(0);
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

namespace {

Result<void> runTransfer(const transferSteps::runArgs& a, const std::string& user, const resolvedTunnel& tunnel) {
  MORVELIN_TRY(home, homeDir());
  const std::string agentSocket = (std::filesystem::path(home) / ".ssh/morvelin-ssh-agent").string();
  auto removeSocket = [&] { (void)fsutil::RemoveOwnFile(agentSocket); };
  removeSocket();
  auto helper = std::make_shared<asyncTunnelHelper>(!a.flags.Debug);
  Connect c;
  fillConnect(c, a.flags, a.profile, a.identity);
  c.Tunnel = fmt::format("{} -L {}:{}", tunnel.spec, agentSocket, agentSocket);
  c.SSHExtraArgs = "-tt";
  c.Helper = helper;
  struct stop {
    asyncTunnelHelper& h;
    Connect& c;
    std::function<void()> removeSocket;
    ~stop() {
      h.cleanup();
      removeSocket();
      c.deferTempKeyDeletion();
    }
  } stopTunnel{*helper, c, removeSocket};
  if (auto r = fileTransferSteps().runConnect(a.ctx, a.client, c); !r) return Fail(simplifyBastionError(r.error()));
  if (auto r = fileTransferSteps().waitForTunnel(tunnel.localPort, Seconds(25), a.cancel); !r)
    return Fail(Wrapf(r.error(), "tunnel did not become ready: {}"));
  auto r = fileTransferSteps().sftpOverTunnel(a.cancel, tunnel.localPort, user, c.IdentityFile, a.op, a.flags);
  if (!r) return Fail(Wrapf(r.error(), "file {} failed: {}", a.op.Verb()));
  return {};
}

}  // namespace

Result<void> runTunnelTransfer(const transferSteps::runArgs& a) {
  MORVELIN_TRY(target, parseTarget(a.flags.Target));
  MORVELIN_TRY(tunnel, resolveTunnel(a.flags));
  return runTransfer(a, target.user, tunnel);
}

// ---- the commands ---------------------------------------------------------------------------

Result<void> runFileTransfer(const transferSteps::runArgs& a) {
  MORVELIN_TRY_VOID(validateTransferFlags(a.flags, a.op));
  auto& steps = fileTransferSteps();
  if (!a.flags.Name.empty()) {
    MORVELIN_TRY_VOID(checkTvxPermission(a.client, a.flags.Name, a.op, a.flags.Debug, std::cerr));
    const std::string remote = a.op.RemotePath(a.flags);
    if (!isAbsoluteCleanPath(remote))
      return Fail("the remote path {} must be absolute and clean, for example /home/user/file.txt",
                  strconv::Quote(remote));
    return steps.relayTransfer(a);
  }
  MORVELIN_TRY_VOID(checkTvxPermission(a.client, a.flags.CertIssuerName, a.op, a.flags.Debug, std::cerr));
  if (!a.flags.Tunnel.empty() || !isAbsoluteCleanPath(a.op.RemotePath(a.flags))) return steps.tunnelTransfer(a);
  auto relayed = steps.relayTransfer(a);
  if (relayed) return {};
  if (relayed.error().Is(errNoBastionSession())) return steps.tunnelTransfer(a);
  if (relayed.error().Is(errBastionNoTransfer())) {
    std::cerr << "[info] the bastion does not relay file transfers, using the tunnel\n";
    return steps.tunnelTransfer(a);
  }
  return relayed;
}

client::RunResult fileCommand::Run(const client::RunContext&, sdk::Client*, bool) {
  return Error("missing subcommand: use 'morvelin file upload' or 'morvelin file download' (run 'morvelin file -h' "
               "for details)");
}

template <class Op>
client::RunResult fileTransferCommand<Op>::runTransfer(const client::RunContext& ctx, sdk::Client* client,
                                                       bool curl) {
  Op op;
  if (curl) return Error(fmt::format("file {} must run locally; curl mode is not supported", op.Verb()));
  // An interrupt ends the transfer through its own error path: the
  // connection is closed, the tunnel stopped, temporary files removed.
  fsutil::SignalDeferral deferral;
  const auto cancel = http_ex::CancelContext::Background().WithStop(deferral.Token());
  auto r = [&]() -> Result<void> {
    MORVELIN_TRY(identity, defaultIdentityFile());
    return runFileTransfer({ctx, cancel, client, flags, *this, identity, op});
  }();
  if (!r) {
    std::cerr << "\n";
    return Error(r.error());
  }
  return {};
}

void FileDownload::Reflect(reflect::Fields& f) {
  f.Embed("TransferFlags", flags);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

void FileUpload::Reflect(reflect::Fields& f) {
  f.Embed("TransferFlags", flags);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

template struct fileTransferCommand<downloadOp>;
template struct fileTransferCommand<uploadOp>;

void RegisterFileTransferCommands(client::Registry& r) {
  r.Register("file", [] { return std::make_unique<fileCommand>(); });
  r.RegisterMember({"file", "download"}, [] { return std::make_unique<FileDownload>(); }, {"file-download"});
  r.RegisterMember({"file", "upload"}, [] { return std::make_unique<FileUpload>(); }, {"file-upload"});
}

}  // namespace morvelin::commands
