#include "remote/ssh/ssh_client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/strconv.h"
#include "core/thread_start.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/plugin/plugin.h"
#include "remote/common/capped_buffer.h"
#include "remote/common/dial.h"

// Set when ssh_engine.cpp is linked into the program (tests); otherwise the
// engine comes from libmorvelin_ssh.so.
extern "C" __attribute__((weak)) const morvelin::remote::ssh::engine::Api* morvelin_ssh_engine_v1();

namespace morvelin::remote::ssh {

const Error ErrPrivateKeyUnusable("ssh private key cannot be used");
const Error ErrAuthRejected("ssh: the server rejected the supplied credentials");
const Error ErrSessionOpen("ssh: session could not be opened");

namespace {

Result<const engine::Api*> Engine() {
  static plugin::Module module("morvelin_ssh", "morvelin_ssh_engine_v1",
                               reinterpret_cast<void*>(&morvelin_ssh_engine_v1));
  MORVELIN_TRY(sym, module.Symbol());
  using Factory = const engine::Api* (*)();
  return reinterpret_cast<Factory>(sym)();
}

// The text is `msg`; Is(ErrAuthRejected) holds; the library's error is the
// payload.
Error NewAuthRejected(std::string msg, Error libErr) {
  return Error::WithPayload(std::move(msg), AuthRejectedError{std::move(libErr)}, ErrAuthRejected);
}

Error NewSessionOpen(Error err) {
  std::string text = err.Message();
  return Error::WithPayload(std::move(text), SessionOpenError{std::move(err)}, ErrSessionOpen);
}

Error describeDialError(const Error& err, const std::string& host, const std::string& port) {
  const std::string& text = err.Message();
  if (text.find("unexpected message type 51 (expected 60)") != std::string::npos) {
    return NewAuthRejected(fmt::format("Failed to dial: ssh: unable to authenticate, the server rejected the supplied "
                                       "credentials. client ip: {}:{}",
                                       host, port),
                           err);
  }
  if (text.find("unable to authenticate") != std::string::npos) {
    return NewAuthRejected(fmt::format("Failed to dial: {}. client ip: {}:{}", text, host, port), err);
  }
  return Error(fmt::format("Failed to dial: {}. client ip: {}:{}", text, host, port), err);
}

Result<void> CheckPort(const std::string& port) {
  auto n = strconv::Atoi(port);
  if (!n) return Fail(Wrapf(n.error(), "invalid host port [{}], error: {}", port));
  return {};
}

// Sets up the protocol over a connected socket (which stays the caller's);
// an ended context shuts the socket down, so pending reads and writes fail
// at once. The error is the engine's text, or the host-key callback's own
// error when it refused the key.
Result<std::shared_ptr<engine::Conn>> HandshakeOver(const http_ex::CancelContext& ctx, int fd, const std::string& host,
                                                    const std::string& port, const ClientConfig& config) {
  MORVELIN_TRY(api, Engine());
  engine::Handshake hs;
  hs.fd = dup(fd);
  hs.host = host;
  hs.address = JoinHostPort(host, port);
  hs.user = config.User;
  hs.timeoutSec = static_cast<int>(std::max<int64_t>(1, config.Timeout.ns / 1000000000));
  // In the caller's order, each name once.
  std::vector<std::string> algorithms;
  for (const auto& a : config.HostKeyAlgorithms) {
    if (std::find(algorithms.begin(), algorithms.end(), a) != algorithms.end()) continue;
    hs.hostKeyAlgorithms += (algorithms.empty() ? "" : ",") + a;
    algorithms.push_back(a);
  }
  for (const auto& m : config.Auth) hs.auth.push_back(m.method);
  HostKeyCallback cb = config.HostKey;
  auto refused = std::make_shared<std::optional<Error>>();
  hs.hostKey = [cb, refused](const std::string& address, const std::string& b64) -> std::string {
    auto key = pki_utils::ParseBase64PublicSSHKey(b64);
    if (!key) return key.error().Message();
    auto ok = cb(address, *key);
    if (ok) return "";
    *refused = ok.error();
    return ok.error().Message();
  };

  std::atomic<bool> finished{false};
  auto watch = StartThread<std::jthread>([&] {
    while (!finished) {
      if (ctx.Done()) {
        shutdown(fd, SHUT_RDWR);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // Nothing would end the handshake with the context: it does not run.
  if (!watch) return Fail(Error(watch.error()));
  engine::Conn* raw = nullptr;
  engine::Status st = api->Connect(hs, &raw);
  finished = true;
  watch->join();
  if (!st.ok()) {
    if (auto e = ctx.Err()) return Fail(*e);
    if (*refused) return Fail(Wrapf(**refused, "ssh: handshake failed: {}"));
    return Fail(Error(st.text));
  }
  return std::shared_ptr<engine::Conn>(raw);
}

// Dials and sets up the protocol; the errors as connections describe them.
// With `keptFd`, the socket stays open there (for SSHClient::Abort).
Result<std::shared_ptr<engine::Conn>> Handshake(const http_ex::CancelContext& ctx, const std::string& host,
                                                const std::string& port, const ClientConfig& config,
                                                int* keptFd = nullptr) {
  auto fd = DialTcp(host, port, config.Timeout, ctx);
  if (!fd) {
    if (auto e = ctx.Err()) return Fail(*e);
    return Fail(describeDialError(fd.error(), host, port));
  }
  auto conn = HandshakeOver(ctx, *fd, host, port, config);
  if (conn && keptFd != nullptr) {
    *keptFd = *fd;
  } else {
    close(*fd);
  }
  if (!conn) {
    if (auto e = ctx.Err()) return Fail(*e);
    return Fail(describeDialError(conn.error(), host, port));
  }
  return conn;
}

std::string ExitText(const engine::ExitInfo& exit) {
  std::string text = fmt::format("Process exited with status {}", exit.status);
  if (!exit.signal.empty()) text += " from signal " + exit.signal;
  if (!exit.message.empty()) text += ". Reason was: " + exit.message;
  return text;
}

}  // namespace

AuthMethod Password(std::string password) {
  AuthMethod m;
  m.method.kind = engine::AuthMethod::Password;
  m.method.password = std::move(password);
  return m;
}

AuthMethod KeyboardInteractive(KeyboardInteractiveChallenge challenge) {
  AuthMethod m;
  m.method.kind = engine::AuthMethod::KeyboardInteractive;
  m.method.challenge = std::move(challenge);
  return m;
}

Result<AuthMethod> PublicKeys(const Signer& signer) {
  AuthMethod m;
  m.method.kind = engine::AuthMethod::PublicKey;
  // libssh keeps only the private half of an Ed25519 key read from PKCS#8,
  // and then cannot sign in; it reads the whole key from the OpenSSH form.
  if (signer.PublicKey.Type == "ssh-ed25519") {
    MORVELIN_TRY(pem, crypto_ex::internal::EncodeOpenSshEd25519(signer.Key.get(), signer.PublicKey.Blob));
    m.method.privateKeyPem = std::move(pem);
    return m;
  }
  MORVELIN_TRY(der, crypto_ex::internal::EncodePkcs8(signer.Key.get()));
  m.method.privateKeyPem = crypto_ex::internal::EncodePem("PRIVATE KEY", der);
  return m;
}

Result<AuthMethod> PublicKeysWithCertificate(const Signer& signer, const pki_utils::SshCertificate& cert) {
  MORVELIN_TRY(m, PublicKeys(signer));
  MORVELIN_TRY(line, pki_utils::MarshalAuthorizedCertificate(cert));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  m.method.certificate = std::move(line);
  return m;
}

Result<ClientConfig> NewClientConfig(const std::string& user, const std::string& password,
                                     const std::string& privateKey, const std::string& passphrase,
                                     HostKeyCallback hostKey, std::vector<AuthMethod> more) {
  if (user.empty()) return Fail("Missing required parameter - username");
  if (!hostKey) return Fail("ssh client config requires a host-key callback");
  ClientConfig config;
  config.User = user;
  config.HostKey = std::move(hostKey);
  config.Timeout = Seconds(10);
  if (!password.empty()) {
    config.Auth.push_back(Password(password));
    config.Auth.push_back(KeyboardInteractive(
        [password](const std::string&, const std::string&, const std::vector<std::string>& questions,
                   const std::vector<bool>&) { return std::vector<std::string>(questions.size(), password); }));
  }
  if (!privateKey.empty()) {
    auto signer = SignerFromPEM(privateKey, passphrase);
    if (!signer) {
      return Fail(Error(fmt::format("{}: {}", ErrPrivateKeyUnusable.Message(), signer.error().Message()),
                        ErrPrivateKeyUnusable));
    }
    auto method = PublicKeys(*signer);
    if (!method) {
      return Fail(Error(fmt::format("{}: {}", ErrPrivateKeyUnusable.Message(), method.error().Message()),
                        ErrPrivateKeyUnusable));
    }
    config.Auth.push_back(std::move(*method));
  }
  for (auto& m : more) config.Auth.push_back(std::move(m));
  if (config.Auth.empty()) return Fail("no SSH auth methods configured: provide password or private key");
  return config;
}

Result<std::unique_ptr<SSHClient>> NewSSHClientContext(const http_ex::CancelContext& ctx, const std::string& host,
                                                       const std::string& port, ClientConfig config) {
  MORVELIN_TRY_VOID(CheckPort(port));
  int fd = -1;
  MORVELIN_TRY(conn, Handshake(ctx, host, port, config, &fd));
  auto c = std::unique_ptr<SSHClient>(new SSHClient());
  c->sock_ = fd;
  c->Config = std::move(config);
  c->Host = host;
  c->Port = static_cast<int>(*strconv::Atoi(port));
  c->conn_ = std::move(conn);
  return c;
}

Result<std::unique_ptr<SSHClient>> NewSSHClient(const std::string& host, const std::string& port, ClientConfig config) {
  MORVELIN_TRY_VOID(CheckPort(port));
  auto c = std::unique_ptr<SSHClient>(new SSHClient());
  c->Config = std::move(config);
  c->Host = host;
  c->Port = static_cast<int>(*strconv::Atoi(port));
  MORVELIN_TRY_VOID(c->getConnect());
  return c;
}

Result<std::unique_ptr<SSHClient>> Dial(const http_ex::CancelContext& ctx, const std::string& host,
                                        const std::string& port, ClientConfig config) {
  MORVELIN_TRY_VOID(CheckPort(port));
  MORVELIN_TRY(fd, DialTcp(host, port, config.Timeout, ctx));
  // Each SFTP request waits for its reply: no small write may sit out the
  // peer's delayed acknowledgement.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto conn = HandshakeOver(ctx, fd, host, port, config);
  if (!conn) {
    close(fd);
    return Fail(conn.error());
  }
  // The transfer that follows has no deadline of its own.
  timeval none{};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  auto c = std::unique_ptr<SSHClient>(new SSHClient());
  c->Config = std::move(config);
  c->Host = host;
  c->Port = static_cast<int>(*strconv::Atoi(port));
  c->conn_ = std::move(*conn);
  c->sock_ = fd;
  return c;
}

SSHClient::~SSHClient() { (void)Close(); }

void SSHClient::Abort() {
  if (sock_ >= 0) shutdown(sock_, SHUT_RDWR);
}

Result<void> SSHClient::Close() {
  if (conn_) {
    conn_->Close();
    conn_.reset();
  }
  if (sock_ >= 0) {
    close(sock_);
    sock_ = -1;
  }
  return {};
}

Result<std::shared_ptr<engine::Conn>> SSHClient::getConnect() {
  if (conn_) return conn_;
  MORVELIN_TRY(conn, Handshake(http_ex::CancelContext::Background(), Host, std::to_string(Port), Config));
  conn_ = conn;
  return conn;
}

struct SSHClient::RunOutcome {
  CommandResult result;
  std::optional<Error> err;      // what `run` returns
  std::optional<Error> exitErr;  // a non-zero exit
  std::optional<Error> rawErr;   // a command that reported no exit status
};

SSHClient::RunOutcome SSHClient::run(const http_ex::CancelContext& ctx, const std::string& command,
                                     std::istream* input, int64_t limit) {
  RunOutcome o;
  auto conn = getConnect();
  if (!conn) {
    o.err = NewSessionOpen(conn.error());
    return o;
  }
  if (auto e = ctx.Err()) {
    o.err = *e;
    return o;
  }
  auto out = std::make_shared<CappedBuffer>();
  auto err = std::make_shared<CappedBuffer>();
  out->Max = limit;
  err->Max = limit;
  std::function<size_t(char*, size_t)> feed;
  if (input != nullptr) {
    feed = [input](char* buf, size_t n) -> size_t {
      if (!*input) return 0;
      input->read(buf, static_cast<std::streamsize>(n));
      return static_cast<size_t>(input->gcount());
    };
  }
  struct Done {
    engine::Status st;
    engine::ExitInfo exit;
    bool sessionFailed = false;
  };
  std::shared_ptr<engine::Conn> c = *conn;
  auto result = std::make_shared<std::promise<Done>>();
  auto task = result->get_future();
  auto runner = StartThread<std::jthread>([c, command, feed, out, err, result] {
    Done d;
    d.st = c->Exec(
        command, feed, [out](const char* p, size_t n) { out->Write({p, n}); },
        [err](const char* p, size_t n) { err->Write({p, n}); }, &d.exit, &d.sessionFailed);
    result->set_value(std::move(d));
  });
  // Nothing would end the command with the context: it does not run.
  if (!runner) {
    o.err = NewSessionOpen(Error(runner.error()));
    return o;
  }
  while (task.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    if (ctx.Done()) {
      // The connection goes with the command: the client is unusable afterwards.
      c->Close();
      task.wait();
      o.err = *ctx.Err();
      return o;
    }
  }
  Done d = task.get();
  if (d.sessionFailed) {
    o.err = NewSessionOpen(Error(fmt::format("Failed to create session: {}", d.st.text)));
    return o;
  }
  o.result.Stdout = out->String();
  o.result.Stderr = err->String();
  o.result.Truncated = out->Truncated() || err->Truncated();
  if (!d.st.ok()) {
    o.rawErr = Error(d.st.text);
  } else if (!d.exit.reported) {
    o.rawErr = Error("wait: remote command exited without exit status or exit signal");
  } else if (d.exit.status != 0 || !d.exit.signal.empty()) {
    o.result.ExitCode = d.exit.status;
    o.exitErr = Error(ExitText(d.exit));
    return o;
  }
  if (o.rawErr) o.err = Wrapf(*o.rawErr, "command did not report an exit status: {}");
  return o;
}

Result<std::string> SSHClient::RunCommandWithInput(const std::string& command, std::istream* input) {
  RunOutcome o = run(http_ex::CancelContext::Background(), command, input, 0);
  if (o.err && !o.rawErr) return Fail(*o.err);
  if (o.rawErr) {
    return Fail("command '{}' ended with error: {}. stderr: {}", command, o.rawErr->Message(), o.result.Stderr);
  }
  if (o.exitErr) {
    return Fail("command '{}' ended with error: {}. stderr: {}", command, o.exitErr->Message(), o.result.Stderr);
  }
  return o.result.Stdout;
}

Result<CommandResult> SSHClient::RunCommandContext(const http_ex::CancelContext& ctx, const std::string& command,
                                                   int64_t limit) {
  RunOutcome o = run(ctx, command, nullptr, limit);
  if (o.err) return Fail(*o.err);
  return o.result;
}

Result<std::unique_ptr<SftpClient>> SSHClient::SFTP() {
  MORVELIN_TRY(conn, getConnect());
  engine::Sftp* raw = nullptr;
  engine::Status st = conn->OpenSftp(&raw);
  if (!st.ok()) return Fail(Wrapf(Error(st.text), "failed to start sftp: {}"));
  return std::make_unique<SftpClient>(conn, std::unique_ptr<engine::Sftp>(raw));
}

namespace {
Result<void> FromStatus(const engine::Status& st) {
  if (st.ok()) return {};
  return Fail(Error(st.text));
}
}  // namespace

Result<void> SftpClient::WriteFile(const std::string& path, const std::string& data, int mode) {
  return FromStatus(sftp_->WriteFile(path, data, mode));
}
Result<std::string> SftpClient::ReadFile(const std::string& path) {
  std::string out;
  MORVELIN_TRY_VOID(FromStatus(sftp_->ReadFile(path, &out)));
  return out;
}
Result<void> SftpClient::Remove(const std::string& path) { return FromStatus(sftp_->Remove(path)); }
Result<void> SftpClient::Mkdir(const std::string& path, int mode) { return FromStatus(sftp_->Mkdir(path, mode)); }
Result<void> SftpClient::Rename(const std::string& from, const std::string& to) {
  return FromStatus(sftp_->Rename(from, to));
}
Result<std::optional<int>> SftpClient::Mode(const std::string& path) {
  int mode = 0;
  bool exists = false;
  MORVELIN_TRY_VOID(FromStatus(sftp_->Mode(path, &mode, &exists)));
  if (!exists) return std::optional<int>();
  return std::optional<int>(mode);
}
Result<void> SftpClient::Chmod(const std::string& path, int mode) { return FromStatus(sftp_->Chmod(path, mode)); }

Result<std::unique_ptr<SftpFile>> SftpClient::Open(const std::string& path, int flags, int mode) {
  engine::SftpFile* raw = nullptr;
  MORVELIN_TRY_VOID(FromStatus(sftp_->Open(path, flags, mode, &raw)));
  return std::make_unique<SftpFile>(std::unique_ptr<engine::SftpFile>(raw));
}

Result<size_t> SftpFile::Read(std::span<uint8_t> out) {
  size_t got = 0;
  MORVELIN_TRY_VOID(FromStatus(f_->Read(reinterpret_cast<char*>(out.data()), out.size(), &got)));
  return got;
}

Result<void> SftpFile::Write(std::span<const uint8_t> data) {
  return FromStatus(f_->Write(reinterpret_cast<const char*>(data.data()), data.size()));
}

Result<int64_t> SftpFile::Size() {
  uint64_t n = 0;
  MORVELIN_TRY_VOID(FromStatus(f_->Size(&n)));
  return static_cast<int64_t>(n);
}

Result<void> SftpFile::Close() { return FromStatus(f_->Close()); }

}  // namespace morvelin::remote::ssh
