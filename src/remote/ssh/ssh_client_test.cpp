/*
 * Checks the SSH client against a real sshd on the loopback address, along with cases that need no
 * server, such as argument checks and cancellation during set-up. Tests built on SshdTest share
 * one server through TheSshd, so files written in its directory and keys added to its
 * authorized_keys stay there for later tests. A login test builds a ClientConfig with the host key
 * pinned by FixedHostKey, connects through NewSSHClient, NewSSHClientContext or Dial, and then
 * runs commands or moves files over SFTP. Exact error texts are compared, so rewording a message
 * in the client or the engine shows up here.
 */
#include "remote/ssh/ssh_client.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "infra/pki_utils/test_certs_testing.h"
#include "infra/redis_utils/testing/redis_server.h"
#include "remote/common/dial.h"
#include "core/testing/skip.h"
#include "remote/ssh/keygen_testing.h"
#include "remote/ssh/sshd_testing.h"

namespace morvelin::remote::ssh {
namespace {

using pki_testing::RunCommand;
using pki_testing::TempDir;
using testing::Keygen;
using testing::ReadFile;
using testing::SshKeygen;

using testing::CurrentUser;

// A real sshd on 127.0.0.1 for the whole test program.
testing::Sshd& TheSshd() {
  // Built on the first call and kept until the program exits, so the cost of starting the server
  // is paid once and a run that needs no server never starts it.
  static testing::Sshd s;
  return s;
}

// The line is parsed once and the result is captured by the callback. If it does not parse, want
// is empty and the callback refuses every key, so a malformed line can never turn into acceptance
// of any host.
HostKeyCallback FixedHostKey(const std::string& line) {
  auto want = pki_utils::ParseAuthorizedKey(line);
  return [want](const std::string&, const pki_utils::SshPublicKey& key) -> Result<void> {
    if (want && want->Blob == key.Blob) return {};
    return Fail("ssh: host key mismatch");
  };
}

class SshdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A server that could not start leaves its reason in error. Testing that here, before any test
    // body runs, keeps one missing sshd from showing up as many unrelated login failures.
    if (!TheSshd().error.empty()) MORVELIN_SKIP_UNLESS_CI(TheSshd().error);
  }
  testing::Sshd& sshd() { return TheSshd(); }
  ClientConfig KeyConfig() {
    auto c = NewClientConfig(CurrentUser(), "", sshd().clientKey(), "", FixedHostKey(sshd().hostKeyLine()));
    EXPECT_TRUE(c.has_value()) << c.error().Message();
    return *c;
  }
  // Returns null after recording the failure, so a caller has to assert the pointer before using
  // it.
  std::unique_ptr<SSHClient> Connect() {
    auto c = NewSSHClient("127.0.0.1", sshd().port(), KeyConfig());
    EXPECT_TRUE(c.has_value()) << c.error().Message();
    return c ? std::move(*c) : nullptr;
  }
  // Lets the key written by ssh-keygen log in.
  void Authorize(const TempDir& dir, const Keygen& k) {
    // Append mode matters: the file belongs to the shared server, and truncating it would lock out
    // the keys authorized by earlier loop passes.
    std::ofstream(sshd().dir() + "/authorized_keys", std::ios::app) << testing::KeygenPublicLine(dir, k) << "\n";
  }
  // The output of `echo` run with a login by the key.
  std::string EchoWithKey(const std::string& pem, const std::string& passphrase) {
    // A failure comes back as text with the stage in front ("config: ", "dial: " or "run: "), so
    // one EXPECT_EQ against "logged in\n" covers the whole path and its output still tells which
    // stage failed.
    auto config = NewClientConfig(CurrentUser(), "", pem, passphrase, FixedHostKey(sshd().hostKeyLine()));
    if (!config) return "config: " + config.error().Message();
    auto c = NewSSHClient("127.0.0.1", sshd().port(), *config);
    if (!c) return "dial: " + c.error().Message();
    auto out = (*c)->RunCommandWithInput("echo logged in", nullptr);
    return out ? *out : "run: " + out.error().Message();
  }
};

TEST_F(SshdTest, PassphraseProtectedKeysLogIn) {
  TempDir dir;
  // One key per algorithm; the RSA one also names its own cipher, so more than one encrypted key
  // format has to be decrypted before the login can succeed.
  for (auto k : {Keygen{.type = "ed25519"}, Keygen{.type = "ecdsa", .bits = "256"},
                 Keygen{.type = "rsa", .bits = "2048", .cipher = "aes256-gcm@openssh.com"}}) {
    k.passphrase = "open sesame";
    k.rounds = "4";
    std::string pem = SshKeygen(dir, k);
    Authorize(dir, k);
    EXPECT_EQ(EchoWithKey(pem, "open sesame"), "logged in\n") << k.type;

    // One letter short of the real passphrase. The error has to come from building the config,
    // before a connection is attempted.
    auto wrong = NewClientConfig(CurrentUser(), "", pem, "open sesam", FixedHostKey(sshd().hostKeyLine()));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_TRUE(wrong.error().Is(ErrPrivateKeyUnusable));
    EXPECT_EQ(wrong.error().Message(), "ssh private key cannot be used: x509: decryption password incorrect");
  }
}

TEST_F(SshdTest, EcdsaKeyReadByTheFallbackLogsIn) {
  TempDir dir;
  Keygen k{.type = "ecdsa", .bits = "521", .format = "PEM"};
  // The key is generated as "EC PRIVATE KEY" and then carries the label "PRIVATE KEY", so the
  // label no longer matches the encoding inside. The login works only if the key reader looks past
  // the label.
  std::string pem = testing::RelabelPem(SshKeygen(dir, k), "EC PRIVATE KEY", "PRIVATE KEY");
  Authorize(dir, k);
  EXPECT_EQ(EchoWithKey(pem, ""), "logged in\n");
}

TEST(NewClientConfig, ChecksBeforeAnyTraffic) {
  auto accept = [](const std::string&, const pki_utils::SshPublicKey&) -> Result<void> { return {}; };
  // Each row breaks just one requirement (user name, callback, auth method), so the expected
  // message does not depend on the order in which the checks run.
  struct Case {
    std::string user, password, key;
    bool callback;
    std::string want;
  } cases[] = {
      {"", "pw", "", true, "Missing required parameter - username"},
      {"u", "pw", "", false, "ssh client config requires a host-key callback"},
      {"u", "", "", true, "no SSH auth methods configured: provide password or private key"},
  };
  for (const auto& c : cases) {
    auto got = NewClientConfig(c.user, c.password, c.key, "", c.callback ? HostKeyCallback(accept) : nullptr);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.want);
  }
  auto badKey = NewClientConfig("u", "", "-----BEGIN NOTHING-----", "", accept);
  ASSERT_FALSE(badKey.has_value());
  EXPECT_TRUE(badKey.error().Is(ErrPrivateKeyUnusable));
  EXPECT_TRUE(badKey.error().Message().starts_with("ssh private key cannot be used: ")) << badKey.error().Message();

  auto pw = NewClientConfig("u", "secret", "", "", accept);
  ASSERT_TRUE(pw.has_value());
  // One password yields two methods, since a server may offer the plain password method,
  // keyboard-interactive, or both.
  ASSERT_EQ(pw->Auth.size(), 2u);
  EXPECT_EQ(pw->Auth[0].method.kind, engine::AuthMethod::Password);
  // The challenge gives the password once per prompt: three questions, three copies. The engine's
  // KbdInt treats a different number of answers as a denial, so the count is as important as the
  // content.
  auto answers = pw->Auth[1].method.challenge("", "", {"a?", "b?", "c?"}, {false, false, false});
  EXPECT_EQ(answers, std::vector<std::string>(3, "secret"));
  // A round with no prompts must get an empty list back; a single stray answer would make the
  // counts differ and end the login.
  EXPECT_TRUE(pw->Auth[1].method.challenge("", "", {}, {}).empty());
  EXPECT_EQ(pw->Timeout.ns, Seconds(10).ns);
}

TEST(NewSSHClient, PortMustBeDecimal) {
  auto accept = [](const std::string&, const pki_utils::SshPublicKey&) -> Result<void> { return {}; };
  auto config = NewClientConfig("u", "pw", "", "", accept);
  auto c = NewSSHClient("127.0.0.1", "22a", *config);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().Message(), "invalid host port [22a], error: strconv.Atoi: parsing \"22a\": invalid syntax");
  // Both entry points must reject the port with the same text, so the second result is compared
  // with the first and not with another literal.
  auto cc = NewSSHClientContext(http_ex::CancelContext::Background(), "127.0.0.1", "22a", *config);
  ASSERT_FALSE(cc.has_value());
  EXPECT_EQ(cc.error().Message(), c.error().Message());
}

TEST_F(SshdTest, ExitStatusTwoByBothRunners) {
  auto client = Connect();
  ASSERT_TRUE(client);
  const std::string cmd = "echo out; echo problem >&2; exit 2";
  // The two runners treat the same command differently: a non-zero exit is an ordinary result
  // here, with code and both streams, while RunCommandWithInput below turns it into an error that
  // quotes the command and its stderr.
  auto r = client->RunCommandContext(http_ex::CancelContext::Background(), cmd, 0);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->ExitCode, 2);
  EXPECT_EQ(r->Stdout, "out\n");
  EXPECT_EQ(r->Stderr, "problem\n");
  EXPECT_FALSE(r->Truncated);

  auto w = client->RunCommandWithInput(cmd, nullptr);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().Message(),
            "command 'echo out; echo problem >&2; exit 2' ended with error: Process exited with status 2. stderr: "
            "problem\n");

  std::istringstream input("fed through stdin");
  auto cat = client->RunCommandWithInput("cat", &input);
  ASSERT_TRUE(cat.has_value()) << cat.error().Message();
  EXPECT_EQ(*cat, "fed through stdin");
}

TEST_F(SshdTest, CommandEndedBySignal) {
  auto client = Connect();
  ASSERT_TRUE(client);
  // The shell kills itself, so no exit status arrives. The engine makes one from the signal name:
  // TERM is 15, and 128 + 15 = 143.
  auto w = client->RunCommandWithInput("kill -TERM $$", nullptr);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().Message(),
            "command 'kill -TERM $$' ended with error: Process exited with status 143 from signal TERM. stderr: ");
}

TEST_F(SshdTest, OutputCappedAtLimit) {
  auto client = Connect();
  ASSERT_TRUE(client);
  // Twelve digits against a limit of 10: the first ten are kept and the rest dropped. The exit
  // code is still 0, so reaching the limit does not stop the command.
  auto r = client->RunCommandContext(http_ex::CancelContext::Background(), "printf 123456789012", 10);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Stdout, "1234567890");
  EXPECT_TRUE(r->Truncated);
  EXPECT_EQ(r->ExitCode, 0);
}

TEST_F(SshdTest, CancelledCommandReturnsAtOnceAndClosesTheConnection) {
  auto client = Connect();
  ASSERT_TRUE(client);
  std::stop_source stop;
  auto ctx = http_ex::CancelContext::Background().WithStop(stop.get_token());
  // Declared after stop, so the thread is joined before the stop source it refers to is destroyed.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  auto r = client->RunCommandContext(ctx, "sleep 30", 0);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(http_ex::ErrCanceled())) << r.error().Message();
  // The command alone would take 30 seconds; finishing within 5 shows that the cancellation, sent
  // after 300 ms, ended the call.
  EXPECT_LT(took, std::chrono::seconds(5));

  // Cancelling costs the whole connection and not just the command, so even "true" can no longer
  // open a session. A caller has to connect again.
  auto next = client->RunCommandContext(http_ex::CancelContext::Background(), "true", 0);
  ASSERT_FALSE(next.has_value());
  EXPECT_TRUE(next.error().Is(ErrSessionOpen)) << next.error().Message();
}

TEST_F(SshdTest, SftpWritesAndReadsBack) {
  auto client = Connect();
  ASSERT_TRUE(client);
  auto sftp = client->SFTP();
  ASSERT_TRUE(sftp.has_value()) << sftp.error().Message();
  std::string path = sshd().dir() + "/uploaded.txt";
  ASSERT_TRUE((*sftp)->WriteFile(path, "line one\nline two\n").has_value());
  // The server runs on this machine, so the file is read directly from disk first. That checks the
  // upload without relying on the SFTP read tested next.
  EXPECT_EQ(ReadFile(path), "line one\nline two\n");
  auto back = (*sftp)->ReadFile(path);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(*back, "line one\nline two\n");
  auto missing = (*sftp)->ReadFile(sshd().dir() + "/nope");
  EXPECT_FALSE(missing.has_value());
}

TEST_F(SshdTest, SftpRenameReplacesAnExistingFile) {
  auto client = Connect();
  ASSERT_TRUE(client);
  auto sftp = client->SFTP();
  ASSERT_TRUE(sftp.has_value()) << sftp.error().Message();
  const std::string target = sshd().dir() + "/renamed.txt", temp = sshd().dir() + "/renamed.txt.part";
  // The old content is longer than the new, so writing over it without truncating would leave a
  // tail behind and fail the comparison with "new".
  std::ofstream(target) << "old content that is longer";
  ASSERT_TRUE((*sftp)->WriteFile(temp, "new").has_value());
  auto moved = (*sftp)->Rename(temp, target);
  ASSERT_TRUE(moved.has_value()) << moved.error().Message();
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_NE(access(temp.c_str(), F_OK), 0);
  // A rename that fails for lack of a source must leave the existing target alone, which the last
  // line of the test confirms.
  auto missing = (*sftp)->Rename(sshd().dir() + "/nope", target);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "sftp: rename: file does not exist");
  EXPECT_EQ(ReadFile(target), "new");
}

TEST_F(SshdTest, RejectedPasswordIsAuthRejected) {
  auto config = NewClientConfig(CurrentUser(), "certainly-not-the-password", "", "",
                                FixedHostKey(sshd().hostKeyLine()));
  ASSERT_TRUE(config.has_value());
  // Runs once through each entry point, as both have to report the same error kind and the same
  // message around it.
  for (int viaContext = 0; viaContext < 2; viaContext++) {
    auto c = viaContext ? NewSSHClientContext(http_ex::CancelContext::Background(), "127.0.0.1", sshd().port(), *config)
                        : NewSSHClient("127.0.0.1", sshd().port(), *config);
    ASSERT_FALSE(c.has_value());
    EXPECT_TRUE(c.error().Is(ErrAuthRejected)) << c.error().Message();
    EXPECT_TRUE(c.error().Message().starts_with("Failed to dial: ssh: handshake failed: ssh: unable to authenticate"))
        << c.error().Message();
    EXPECT_TRUE(c.error().Message().ends_with(". client ip: 127.0.0.1:" + sshd().port())) << c.error().Message();
  }
}

TEST_F(SshdTest, RefusedHostKeyIsNoAuthFailure) {
  // This line cannot match: its blob differs from the server's key, or it does not parse at all,
  // and FixedHostKey refuses in both cases. The client key is a good one, so the host key is the
  // only reason to fail.
  auto config = NewClientConfig(CurrentUser(), "", sshd().clientKey(), "", FixedHostKey("ssh-ed25519 AAAA\n"));
  ASSERT_TRUE(config.has_value());
  auto c = NewSSHClient("127.0.0.1", sshd().port(), *config);
  ASSERT_FALSE(c.has_value());
  // The host key is judged before any authentication is tried, so callers can tell a wrong server
  // from wrong credentials.
  EXPECT_FALSE(c.error().Is(ErrAuthRejected));
  EXPECT_EQ(c.error().Message(),
            "Failed to dial: ssh: handshake failed: ssh: host key mismatch. client ip: 127.0.0.1:" + sshd().port());
}

TEST(NewSSHClientContext, CancelDuringSetUpReturnsAtOnce) {
  // A listener that never speaks SSH: the connection is accepted by the
  // kernel and the handshake waits.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in sa is zero, so the kernel picks a free one; getsockname then writes it back into
  // sa, where the dial below reads it.
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  listen(fd, 4);
  auto accept = [](const std::string&, const pki_utils::SshPublicKey&) -> Result<void> { return {}; };
  auto config = NewClientConfig("u", "pw", "", "", accept);
  ASSERT_TRUE(config) << config.error().Message();
  // The handshake's own bound far past the ceiling below.
  config->Timeout = Seconds(120);
  std::stop_source stop;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  auto c = NewSSHClientContext(http_ex::CancelContext::Background().WithStop(stop.get_token()), "127.0.0.1",
                               std::to_string(ntohs(sa.sin_port)), *config);
  auto took = std::chrono::steady_clock::now() - start;
  // Closed before the assertions, because a failing ASSERT returns from the test at once and would
  // leave the socket open.
  close(fd);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().Message(), "context canceled");
  // The stop comes after 200 ms and the handshake's own limit is 120 seconds, so a result under 30
  // seconds can only come from the cancellation, with slack for a slow machine.
  EXPECT_LT(took, std::chrono::seconds(30));
}

TEST(NewSSHClient, Ipv6AddressInBrackets) {
  // An IPv6 address contains colons itself; without brackets "::1:22" could not be split back into
  // host and port.
  EXPECT_EQ(JoinHostPort("::1", "22"), "[::1]:22");
  EXPECT_EQ(JoinHostPort("host.example", "22"), "host.example:22");
}

// Password and keyboard-interactive logins need a local account with a
// password: CI creates a throwaway one and names it in these variables.
TEST_F(SshdTest, PasswordLoginOfALocalAccount) {
  const char* user = getenv("MORVELIN_TEST_SSH_USER");
  const char* password = getenv("MORVELIN_TEST_SSH_PASSWORD");
  if (user == nullptr || password == nullptr) {
    MORVELIN_SKIP_UNLESS_CI("MORVELIN_TEST_SSH_USER and MORVELIN_TEST_SSH_PASSWORD name no local account with a password");
  }
  auto config = NewClientConfig(user, password, "", "", FixedHostKey(sshd().hostKeyLine()));
  ASSERT_TRUE(config.has_value());
  auto c = NewSSHClient("127.0.0.1", sshd().port(), *config);
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  // Asking the server who is logged in proves that the session belongs to the named account, which
  // a successful connection alone would not show.
  auto who = (*c)->RunCommandWithInput("id -un", nullptr);
  ASSERT_TRUE(who.has_value()) << who.error().Message();
  EXPECT_EQ(*who, std::string(user) + "\n");
}

TEST(NewSSHClient, ClosedPortIsADialFailure) {
  auto accept = [](const std::string&, const pki_utils::SshPublicKey&) -> Result<void> { return {}; };
  auto config = NewClientConfig("u", "pw", "", "", accept);
  // Nothing is expected to listen on this port, so the kernel refuses the connection and the error
  // comes from TCP, before any SSH exchange.
  std::string port = std::to_string(redis_testing::FreePort());
  auto c = NewSSHClient("127.0.0.1", port, *config);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().Message(),
            "Failed to dial: dial tcp 127.0.0.1:" + port + ": connect: connection refused. client ip: 127.0.0.1:" + port);
}

}  // namespace
}  // namespace morvelin::remote::ssh

namespace morvelin::remote::ssh {
namespace {

// Files moved piece by piece over a connection made by Dial.
TEST_F(SshdTest, DialedSftpFilesMoveInChunks) {
  auto refused = Dial(http_ex::CancelContext::Background(), "127.0.0.1", sshd().port(), [&] {
    auto c = KeyConfig();
    c.HostKey = [](const std::string&, const pki_utils::SshPublicKey&) -> Result<void> {
      return Fail(Error::WithPayload("not this key", 7));
    };
    return c;
  }());
  ASSERT_FALSE(refused);
  // Dial gives the bare handshake error; the "Failed to dial: " prefix and the client ip suffix
  // seen in the tests above belong to NewSSHClient.
  EXPECT_EQ(refused.error().Message(), "ssh: handshake failed: not this key");
  // The engine takes a refusal only as text, so the payload 7 has to be carried around it to reach
  // the caller as an int.
  ASSERT_NE(refused.error().As<int>(), nullptr) << "the callback's own error travels";

  auto c = Dial(http_ex::CancelContext::Background(), "127.0.0.1", sshd().port(), KeyConfig());
  ASSERT_TRUE(c) << c.error().Message();
  auto sftp = (*c)->SFTP();
  ASSERT_TRUE(sftp) << sftp.error().Message();
  TempDir dir;
  const std::string path = dir.path() + "/chunks.bin";
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
  {
    auto f = (*sftp)->Open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(f) << f.error().Message();
    // Pieces of 70000 bytes are larger than the engine's 32768-byte chunk and no multiple of it,
    // so each is split: 32768 + 32768 + 4464. The third and last piece is 60000 bytes.
    for (size_t off = 0; off < data.size(); off += 70000) {
      auto piece = std::string_view(data).substr(off, 70000);
      ASSERT_TRUE((*f)->Write({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()}));
    }
    ASSERT_TRUE((*f)->Close());
  }
  auto f = (*sftp)->Open(path, O_RDONLY);
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ((*f)->Size().value_or(-1), static_cast<int64_t>(data.size()));
  std::string back;
  std::vector<uint8_t> buf(100000);
  for (;;) {
    auto n = (*f)->Read(buf);
    ASSERT_TRUE(n) << n.error().Message();
    if (*n == 0) break;
    // The buffer could hold 100000 bytes, yet a read hands out at most one reply's worth. Only a
    // count of zero means the end, so a short count must not stop the loop.
    EXPECT_LE(*n, 32768u) << "one request at a time";
    back.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  EXPECT_EQ(back, data);
  auto missing = (*sftp)->Open(dir.path() + "/missing", O_RDONLY);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "sftp: open: file does not exist");

  // Many writes in flight at once: a file far larger than the requests kept
  // in flight lands whole and in order, and its size is right before close.
  std::string big(3 * 1024 * 1024 + 12345, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>((i * 131) >> 3);
  {
    auto w = (*sftp)->Open(dir.path() + "/big.bin", O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(w) << w.error().Message();
    // 3158073 bytes in pieces of 50000 make 64 calls and 127 write requests, far more than the 16
    // the engine keeps in flight, so the window fills and is refilled many times.
    for (size_t off = 0; off < big.size(); off += 50000) {
      auto piece = std::string_view(big).substr(off, 50000);
      ASSERT_TRUE((*w)->Write({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()}));
    }
    // Size has to collect the replies still owed before it asks the server; otherwise it could
    // report a file that is still growing.
    EXPECT_EQ((*w)->Size().value_or(-1), static_cast<int64_t>(big.size()));
    ASSERT_TRUE((*w)->Close());
  }
  EXPECT_EQ(ReadFile(dir.path() + "/big.bin"), big);

  // A write the server refuses (no space left) fails the upload, and the
  // session stays usable for the next file.
  {
    auto full = (*sftp)->Open("/dev/full", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(full) << full.error().Message();
    Result<void> wrote;
    // Each call sends two chunks, so eight calls fill the window of 16 unanswered. The ninth has
    // to take a reply and is where the refusal first appears; with fewer writes, only Close would
    // report it.
    for (int i = 0; i < 40 && wrote; i++) wrote = (*full)->Write({reinterpret_cast<const uint8_t*>(big.data()), 40000});
    auto closed = (*full)->Close();
    ASSERT_FALSE(wrote && closed) << "a refused write is never reported as written";
    EXPECT_EQ((wrote ? closed : wrote).error().Message(), "sftp: write: failure");
  }
  ASSERT_TRUE((*sftp)->WriteFile(dir.path() + "/after.txt", "still here\n"));
  EXPECT_EQ(ReadFile(dir.path() + "/after.txt"), "still here\n");

  // Abort ends the connection under the client still in use.
  auto open = (*sftp)->Open(path, O_RDONLY);
  ASSERT_TRUE(open);
  (*c)->Abort();
  EXPECT_FALSE((*open)->Read(buf));
  EXPECT_FALSE((*sftp)->Open(path, O_RDONLY));
  // The handles are destroyed after the connection has ended and while the SFTP client still
  // exists, so their clean-up must cope with a dead session.
  open->reset();
  f->reset();
}

}  // namespace
}  // namespace morvelin::remote::ssh
