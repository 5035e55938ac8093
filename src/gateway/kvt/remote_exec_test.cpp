#include "gateway/kvt/remote_exec.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/scoped_env.h"
#include "core/urlx.h"
#include "fake/winrm/fake_winrm.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/testing/remote_sshd.h"
#include "gateway/kvt/testing/remote_winrm.h"
#include "infra/log/testing.h"
#include "remote/ssh/known_hosts.h"

namespace morvelin::kvt {
namespace {

using testing::Int;
using testing::RemoteSshdTest;
using testing::Text;

using morvelin::testing::ScopedEnv;

RemoteCall RunCall(const std::string& command, const std::string& cwd = "") {
  RemoteCall c;
  c.Tool = "run";
  c.Command = command;
  c.Cwd = cwd;
  return c;
}

// ---- the wrappers ----

TEST(RemoteWrappers, PosixScriptQuotesTheDirectory) {
  EXPECT_EQ(posixRunScript("/srv/it's", "pwd"),
            "cd '/srv/it'\\''s' || exit 97\n"
            "{ pwd\n"
            "}\n"
            "__kvt_rc=$?\n"
            "printf '\\n__KVT_CWD__%s\\n' \"$PWD\"\n"
            "exit $__kvt_rc");
}

TEST(RemoteWrappers, PowerShellScriptWithAndWithoutDirectory) {
  const std::string tail =
      "Get-Date\n"
      "$__kvtOk = $?\n"
      "$__kvtRc = if ($LASTEXITCODE) { $LASTEXITCODE } elseif ($__kvtOk) { 0 } else { 1 }\n"
      "Write-Output (\"`n__KVT_CWD__\" + (Get-Location).Path)\n"
      "exit $__kvtRc";
  EXPECT_EQ(powerShellRunScript("", "Get-Date"), tail);
  EXPECT_EQ(powerShellRunScript("C:\\work", "Get-Date"),
            "try { Set-Location -LiteralPath ([Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('"
            "Qzpcd29yaw=='))) -ErrorAction Stop } catch { [Console]::Error.WriteLine($_.Exception.Message); exit 97 "
            "}\n" +
                tail);
}

TEST(RemoteWrappers, WhichCommandsAreWrapped) {
  struct Case {
    RemoteProtocol protocol;
    std::string shell;
    bool windowsOverSSH;
    std::string cwd;
    bool wrapped;
  } cases[] = {
      {kRemoteSSH, "", false, "", false},       {kRemoteSSH, "", false, "/srv", true},
      {kRemoteSSH, "", true, "/srv", false},    {kRemoteWinRM, "cmd", false, "", false},
      {kRemoteWinRM, "powershell", false, "", true}, {kRemoteWinRM, "", false, "C:\\x", true},
  };
  for (const auto& c : cases) {
    RemoteHost h;
    h.Protocol = c.protocol;
    h.Shell = c.shell;
    h.WindowsOverSSH = c.windowsOverSSH;
    WrappedCommand w = wrapRunCommand(h, c.cwd, "cmd1");
    EXPECT_EQ(w.wrapped, c.wrapped) << c.protocol << " " << c.shell << " " << c.cwd;
    if (!c.wrapped) {
      EXPECT_EQ(w.text, "cmd1");
    }
  }
}

TEST(RemoteWrappers, SplitCwdTakesOnlyTheLastMarker) {
  struct Case {
    std::string out;
    std::string before;
    std::optional<std::string> dir;
  } cases[] = {
      {"/srv\n\n__KVT_CWD__/srv\n", "/srv\n", "/srv"},
      {"\n__KVT_CWD__/fake\nmore\n\n__KVT_CWD__/real\n", "\n__KVT_CWD__/fake\nmore\n", "/real"},
      {"hello\r\n\n__KVT_CWD__C:\\work\r\n", "hello\r\n", "C:\\work"},
      {"no marker here\n", "no marker here\n", std::nullopt},
      {"x\n__KVT_CWD__\n", "x\n__KVT_CWD__\n", std::nullopt},           // empty directory
      {"x\n__KVT_CWD__/a\nb\n", "x\n__KVT_CWD__/a\nb\n", std::nullopt},  // line feed inside
      {"__KVT_CWD__/start\n", "__KVT_CWD__/start\n", std::nullopt},      // no line feed before it
  };
  for (const auto& c : cases) {
    CwdSplit s = splitCwd(c.out);
    EXPECT_EQ(s.output, c.before) << c.out;
    EXPECT_EQ(s.dir, c.dir) << c.out;
  }
}

TEST(ExecuteRemoteCommand, RefusalsBeforeAnyConnection) {
  RemoteHost ssh;
  ssh.Protocol = kRemoteSSH;
  RemoteHost telnet;
  telnet.Protocol = "telnet";
  RemoteHost cmd;
  cmd.Protocol = kRemoteWinRM;
  cmd.Shell = "cmd";
  RemoteCall other = RunCall("x");
  other.Tool = "other";
  struct Case {
    const RemoteHost* host;
    RemoteCall call;
    std::string want;
  } cases[] = {
      {nullptr, RunCall("x"), "remote host is not resolved"},
      {&ssh, other, "target query client input: sub-tool other is not supported"},
      {&telnet, RunCall("x"), "target query client input: remote protocol telnet is not supported"},
      {&cmd, RunCall("dir", "C:\\x"), "target query client input: cwd is not supported with a cmd shell"},
  };
  for (const auto& c : cases) {
    auto r = ExecuteRemoteCommand(http_ex::CancelContext::Background(), c.host, c.call);
    ASSERT_FALSE(r.has_value()) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

TEST(PinHostKey, FingerprintFormsAndCertifiedKeys) {
  const std::string line = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHfLxM9vH2u8A3r0kZs0xg5n1iW9b6n6JmE2hC1y7l0Q\n";
  auto key = pki_utils::ParseAuthorizedKey(line);
  ASSERT_TRUE(key.has_value());
  const std::string fp = sshKeyFingerprint(*key);
  ASSERT_TRUE(fp.starts_with("SHA256:"));
  ASSERT_EQ(fp.size(), 7u + 43u);
  std::string lower = fp;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    std::string pinned;
    bool ok;
  } cases[] = {{fp, true}, {fp + "=", true}, {fp + "==", true}, {lower, false}, {"SHA256:" + std::string(43, 'A'), false}};
  for (const auto& c : cases) {
    auto r = pinHostKey(nullptr, c.pinned)("127.0.0.1:22", *key);
    EXPECT_EQ(r.has_value(), c.ok) << c.pinned;
    if (!r) {
      EXPECT_TRUE(r.error().Is(ErrHostKeyMismatch()));
    }
  }
  // The base check runs first and its refusal stands.
  auto base = [](const std::string&, const pki_utils::SshPublicKey&) -> Result<void> { return Fail("base refused"); };
  auto r = pinHostKey(base, fp)("127.0.0.1:22", *key);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "base refused");
}

// ---- against sshd ----

class RemoteRunTest : public RemoteSshdTest {
 protected:
  Result<ResultRow> Exec(const RemoteHost& h, const RemoteCall& call) {
    auto rows = ExecuteRemoteCommand(http_ex::CancelContext::Background(), &h, call);
    if (!rows) return Fail(rows.error());
    EXPECT_EQ(rows->size(), 1u);
    return rows->front();
  }
};

TEST_F(RemoteRunTest, WorkingDirectoryIsReported) {
  const std::string quoted = dir() + "/it's";
  std::filesystem::create_directories(quoted);
  for (const std::string& cwd : {dir(), quoted}) {
    auto row = Exec(keyHost(), RunCall("pwd", cwd));
    ASSERT_TRUE(row.has_value()) << row.error().Message();
    EXPECT_EQ(Text(*row, "stdout"), cwd + "\n");
    EXPECT_EQ(Text(*row, "cwd"), cwd);
    EXPECT_EQ(Int(*row, "exit_code"), 0);
  }
  // "cd" inside the command moves the reported directory.
  auto row = Exec(keyHost(), RunCall("cd /tmp && echo moved", dir()));
  ASSERT_TRUE(row.has_value()) << row.error().Message();
  EXPECT_EQ(Text(*row, "stdout"), "moved\n");
  EXPECT_EQ(Text(*row, "cwd"), "/tmp");
}

TEST_F(RemoteRunTest, MissingDirectoryGivesExitCode97) {
  auto row = Exec(keyHost(), RunCall("pwd", dir() + "/no-such-dir"));
  ASSERT_TRUE(row.has_value()) << row.error().Message();
  EXPECT_EQ(Int(*row, "exit_code"), 97);
  EXPECT_NE(Text(*row, "stderr").find("no-such-dir"), std::string::npos) << Text(*row, "stderr");
  EXPECT_EQ(Text(*row, "stdout"), "");
  ASSERT_TRUE(row->count("cwd"));
  EXPECT_EQ(Text(*row, "cwd"), "");
}

TEST_F(RemoteRunTest, WithoutCwdTheCommandRunsAsItIs) {
  auto row = Exec(keyHost(), RunCall("echo out; echo err >&2; exit 3"));
  ASSERT_TRUE(row.has_value()) << row.error().Message();
  EXPECT_EQ(Text(*row, "stdout"), "out\n");
  EXPECT_EQ(Text(*row, "stderr"), "err\n");
  EXPECT_EQ(Int(*row, "exit_code"), 3);
  EXPECT_EQ(row->count("cwd"), 0u);
  const auto* truncated = row->at("truncated").template As<bool>();
  ASSERT_NE(truncated, nullptr);
  EXPECT_FALSE(*truncated);
}

TEST_F(RemoteRunTest, APrintedMarkerCountsOnlyWhenLast) {
  auto row = Exec(keyHost(), RunCall("printf '\\n__KVT_CWD__/fake\\nmore\\n'", dir()));
  ASSERT_TRUE(row.has_value()) << row.error().Message();
  EXPECT_EQ(Text(*row, "stdout"), "\n__KVT_CWD__/fake\nmore\n");
  EXPECT_EQ(Text(*row, "cwd"), dir());
}

TEST_F(RemoteRunTest, OutputOverTenMiBIsCut) {
  auto row = Exec(keyHost(), RunCall("head -c 11000000 /dev/zero | tr '\\0' x", dir()));
  ASSERT_TRUE(row.has_value()) << row.error().Message();
  EXPECT_EQ(Text(*row, "stdout").size(), 10485760u);
  EXPECT_TRUE(*row->at("truncated").template As<bool>());
  EXPECT_EQ(Text(*row, "cwd"), "");
}

TEST_F(RemoteRunTest, WrongPasswordIsCredentialsRejected) {
  const char* account = getenv("MORVELIN_TEST_SSH_USER");
  RemoteHost h = keyHost();
  h.Username = account != nullptr ? account : testing::CurrentUser();
  h.PrivateKey.clear();
  h.Password = "certainly-not-the-password";
  auto row = Exec(h, RunCall("true"));
  ASSERT_FALSE(row.has_value());
  EXPECT_TRUE(row.error().Is(ErrRemoteCredentialsRejected()));
  EXPECT_TRUE(IsCredentialError(row.error()));
  EXPECT_EQ(row.error().Message(),
            "remote host rejected the credentials: ssh login to 127.0.0.1:" + sshd().port() + " as " + h.Username);
}

TEST_F(RemoteRunTest, AnEndedContextIsReportedAsSuch) {
  std::stop_source stop;
  stop.request_stop();
  RemoteHost h = keyHost();
  auto rows = ExecuteRemoteCommand(http_ex::CancelContext::Background().WithStop(stop.get_token()), &h, RunCall("true"));
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().Message(), "ssh connection to 127.0.0.1:" + sshd().port() + " did not complete: context canceled");
  EXPECT_TRUE(rows.error().Is(http_ex::ErrCanceled()));
}

TEST_F(RemoteRunTest, UnusablePrivateKeyIsClientInput) {
  RemoteHost h = keyHost();
  h.PrivateKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nnot a key\n-----END OPENSSH PRIVATE KEY-----\n";
  auto row = Exec(h, RunCall("true"));
  ASSERT_FALSE(row.has_value());
  EXPECT_TRUE(row.error().Message().starts_with(
      "target query client input: secret private key cannot be used for ssh: ssh private key cannot be used: "))
      << row.error().Message();
}

TEST_F(RemoteRunTest, PinnedFingerprints) {
  const std::string fp = testing::FingerprintOf(sshd().hostKeyLine());
  std::string lower = fp;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string mismatch =
      "target query client input: ssh host key of 127.0.0.1:" + sshd().port() + " does not match host_key_fingerprint";
  struct Case {
    std::string pinned;
    std::string want;  // "" runs
  } cases[] = {{fp + "=", ""}, {lower, mismatch}, {testing::FingerprintOf(sshd().hostCaLine()), mismatch}};
  for (const auto& c : cases) {
    RemoteHost h = keyHost();
    h.HostKeyFingerprint = c.pinned;
    auto row = Exec(h, RunCall("echo ok"));
    if (c.want.empty()) {
      ASSERT_TRUE(row.has_value()) << row.error().Message();
      EXPECT_EQ(Text(*row, "stdout"), "ok\n");
    } else {
      ASSERT_FALSE(row.has_value()) << c.pinned;
      EXPECT_EQ(row.error().Message(), c.want);
    }
  }
}

// The SSH library of the gateway offers no certificate host-key algorithms,
// so the server's certificate is checked here as the callback would get it.
TEST_F(RemoteRunTest, AHostCertificateIsPinnedByItsCertifiedKey) {
  std::istringstream line(sshd().hostCertLine());
  std::string type, b64;
  line >> type >> b64;
  auto blob = urlx::Base64StdDecode(b64);
  ASSERT_TRUE(blob.has_value());
  const pki_utils::SshPublicKey presented{type, pki_utils::SshBytes(blob->begin(), blob->end())};
  ASSERT_EQ(presented.Type, "ssh-ed25519-cert-v01@openssh.com");
  EXPECT_TRUE(pinHostKey(nullptr, testing::FingerprintOf(sshd().hostKeyLine()))("127.0.0.1:22", presented));
  auto r = pinHostKey(nullptr, sshKeyFingerprint(presented))("127.0.0.1:22", presented);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrHostKeyMismatch()));
  // The server that has the certificate still logs in by its pinned key.
  auto row = Exec(keyHost(), RunCall("echo ok"));
  ASSERT_TRUE(row.has_value()) << row.error().Message();
}

// Without a fingerprint the gateway's known_hosts decides.
class KnownHostsRunTest : public RemoteRunTest {
 protected:
  void SetUp() override {
    RemoteRunTest::SetUp();
    file = tmp.path() + "/known_hosts";
    SetKnownHostsFilesForTesting(std::vector<std::string>{file});
  }
  void TearDown() override { SetKnownHostsFilesForTesting(std::nullopt); }
  RemoteHost unpinned() {
    RemoteHost h = keyHost();
    h.HostKeyFingerprint.clear();
    return h;
  }
  void Record(const std::string& port, const std::string& keyLine) {
    std::ofstream(file, std::ios::app) << "[127.0.0.1]:" << port << " " << keyLine;
  }
  pki_testing::TempDir tmp;
  std::string file;
};

TEST_F(KnownHostsRunTest, UnknownHostIsRefusedAndAskedForAFingerprint) {
  std::ofstream(file) << "";
  auto row = Exec(unpinned(), RunCall("echo ok"));
  ASSERT_FALSE(row.has_value());
  EXPECT_EQ(row.error().Message(),
            "target query client input: ssh host key of 127.0.0.1:" + sshd().port() +
                " is not known to the gateway: send host_key_fingerprint (SHA256:<base64>, as ssh-keygen -lf shows "
                "it) with the call");
  EXPECT_TRUE(row.error().Is(ErrTargetQueryClientInput()));
}

TEST_F(KnownHostsRunTest, RecordedHostRuns) {
  Record(sshd().port(), sshd().hostKeyLine());
  auto row = Exec(unpinned(), RunCall("echo ok"));
  ASSERT_TRUE(row.has_value()) << row.error().Message();
  EXPECT_EQ(Text(*row, "stdout"), "ok\n");
}

TEST_F(KnownHostsRunTest, ChangedKeyIsAlwaysRefused) {
  remote::ssh::testing::Sshd other;
  if (!other.error.empty()) MORVELIN_SKIP_UNLESS_CI(other.error);
  // The second server answers where the first one's key is on record.
  Record(other.port(), sshd().hostKeyLine());
  ScopedEnv record(kRecordHostKeysEnv, "true");
  RemoteHost h = unpinned();
  h.Port = other.port();
  auto row = Exec(h, RunCall("echo ok"));
  ASSERT_FALSE(row.has_value());
  EXPECT_EQ(row.error().Message(), "target query client input: ssh host key of 127.0.0.1:" + other.port() +
                                       " has changed: it does not match the key in the gateway's known_hosts");
}

TEST_F(KnownHostsRunTest, FirstUseRecordingOnlyWhenAsked) {
  {
    ScopedEnv off(kRecordHostKeysEnv, nullptr);
    EXPECT_FALSE(Exec(unpinned(), RunCall("true")).has_value());
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  ScopedEnv on(kRecordHostKeysEnv, "true");
  auto first = Exec(unpinned(), RunCall("echo ok"));
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  auto known = remote::ssh::KnownHosts::Load({file});
  ASSERT_TRUE(known.has_value()) << known.error().Message();
  auto key = pki_utils::ParseAuthorizedKey(sshd().hostKeyLine());
  ASSERT_TRUE(key.has_value());
  EXPECT_TRUE(known->Check("127.0.0.1:" + sshd().port(), *key).has_value());
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// ---- against the fake WS-Management host ----

class WinRMRunTest : public testing::RemoteWinRMTest {
 protected:
  void SetUp() override {
    RemoteWinRMTest::SetUp();
    reply = [](const std::string&) { return fake::WinrmReply{.stdoutData = "hello\r\n\n__KVT_CWD__C:\\work\r\n"}; };
  }
  Result<ResultRow> Exec(const RemoteHost& h, const RemoteCall& call) {
    auto rows = ExecuteRemoteCommand(http_ex::CancelContext::Background(), &h, call);
    if (!rows) return Fail(rows.error());
    return rows->front();
  }
};

TEST_F(WinRMRunTest, PowerShellWrapperWithAndWithoutCwd) {
  for (const std::string& cwd : {std::string("C:\\work"), std::string()}) {
    calls.clear();
    auto row = Exec(winrmHost(), RunCall("Get-Date", cwd));
    ASSERT_TRUE(row.has_value()) << row.error().Message();
    EXPECT_EQ(Text(*row, "stdout"), "hello\r\n");
    EXPECT_EQ(Text(*row, "cwd"), "C:\\work");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Script(0), "$ProgressPreference = 'SilentlyContinue';" + powerShellRunScript(cwd, "Get-Date"));
    EXPECT_EQ(Script(0).find(urlx::Base64StdEncode("C:\\work")) != std::string::npos, !cwd.empty());
  }
}

TEST_F(WinRMRunTest, ExitCodesAreResults) {
  for (int code : {1, 3}) {
    reply = [code](const std::string&) { return fake::WinrmReply{.stderrData = "failed\r\n", .exitCode = code}; };
    auto row = Exec(winrmHost(), RunCall("Get-Thing"));
    ASSERT_TRUE(row.has_value()) << row.error().Message();
    EXPECT_EQ(Int(*row, "exit_code"), code);
    EXPECT_EQ(Text(*row, "stderr"), "failed\r\n");
    EXPECT_EQ(Text(*row, "cwd"), "");
  }
}

TEST_F(WinRMRunTest, CmdShellRunsTheCommandAsItIs) {
  std::vector<std::string> lines;
  server->OnCommand([&lines](const fake::WinrmCall& c) {
    lines.push_back(c.commandLine);
    return fake::WinrmReply{.stdoutData = "a\r\n"};
  });
  RemoteHost h = winrmHost();
  h.Shell = "cmd";
  auto row = Exec(h, RunCall("dir"));
  ASSERT_TRUE(row.has_value()) << row.error().Message();
  EXPECT_EQ(lines, std::vector<std::string>{"dir"});
  EXPECT_EQ(Text(*row, "stdout"), "a\r\n");
  EXPECT_EQ(row->count("cwd"), 0u);
}

TEST_F(WinRMRunTest, FailureClasses) {
  const std::string addr = "127.0.0.1:" + std::to_string(server->Port());
  RemoteHost wrongPassword = winrmHost();
  wrongPassword.Password = "nope";
  RemoteHost noCA = winrmHost();
  noCA.CACertPEM.clear();
  // A certificate that is no authority of the server's.
  RemoteHost wrongCA = winrmHost();
  wrongCA.CACertPEM = pki.clientCertPem;
  RemoteHost badPort = winrmHost();
  badPort.Port = "59x";
  struct Case {
    RemoteHost h;
    std::string want;
  } cases[] = {
      {wrongPassword, "remote host rejected the credentials: winrm login to " + addr + " as alice"},
      {noCA, "target query client input: tls certificate of " + addr +
                 " is not trusted (set the target certificate or add its CA to the gateway certificate store)"},
      {wrongCA, "target query client input: tls certificate of " + addr +
                    " is not trusted (set the target certificate or add its CA to the gateway certificate store)"},
      {badPort, "winrm port \"59x\" is not a number"},
  };
  for (const auto& c : cases) {
    auto row = Exec(c.h, RunCall("Get-Date"));
    ASSERT_FALSE(row.has_value()) << c.want;
    EXPECT_EQ(row.error().Message(), c.want);
  }
  auto rejected = Exec(wrongPassword, RunCall("Get-Date"));
  ASSERT_FALSE(rejected.has_value());
  EXPECT_TRUE(rejected.error().Is(ErrRemoteCredentialsRejected()));
}

// Keeps the debug lines too.
class DebugLogger : public log::testing::RecordingLogger {
 public:
  void Debugf(std::string_view m) override { Info(m); }
};

TEST_F(WinRMRunTest, AnEndedContextIsReportedAsSuch) {
  std::stop_source stop;
  stop.request_stop();
  RemoteHost h = winrmHost();
  auto rows = ExecuteRemoteCommand(http_ex::CancelContext::Background().WithStop(stop.get_token()), &h, RunCall("x"));
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().Message(), "winrm command on " + addr() + " did not complete: context canceled");
}

TEST_F(WinRMRunTest, OtherFailuresKeepTheirDetailInTheDebugLog) {
  auto logger = std::make_shared<DebugLogger>();
  auto old = log::GetLogger();
  log::SetLogger(logger);
  server->OnCommand([](const fake::WinrmCall&) { return fake::WinrmReply{.accessDenied = true}; });
  auto row = Exec(winrmHost(), RunCall("Get-Date"));
  ASSERT_FALSE(row.has_value());
  const std::string addr = "127.0.0.1:" + std::to_string(server->Port());
  EXPECT_EQ(row.error().Message(), "winrm command failed on " + addr);
  EXPECT_TRUE(logger->Has("winrm command on " + addr + " failed: ")) << ::testing::PrintToString(logger->Lines());
  EXPECT_FALSE(logger->Has("s3cret"));
  log::SetLogger(old);
}

TEST(WinRMClientFromEnv, KindsAndUnknownWords) {
  struct Case {
    const char* value;
    std::string want;  // the kind, or the error
  } cases[] = {
      {nullptr, "native"},
      {"", "native"},
      {" Native ", "native"},
      {" Python ", "python"},
      {"ruby", "KVT_WINRM_CLIENT: unknown winrm client \"ruby\" (expected \"native\" or \"python\")"},
  };
  for (const auto& c : cases) {
    ScopedEnv env(kWinRMClientEnv, c.value);
    auto k = winrmClientFromEnv();
    EXPECT_EQ(k ? *k : k.error().Message(), c.want) << (c.value ? c.value : "(unset)");
  }
}

TEST_F(WinRMRunTest, AnUnknownClientWordFailsEveryCall) {
  ScopedEnv env(kWinRMClientEnv, "ruby");
  auto row = Exec(winrmHost(), RunCall("Get-Date"));
  ASSERT_FALSE(row.has_value());
  EXPECT_EQ(row.error().Message(), "KVT_WINRM_CLIENT: unknown winrm client \"ruby\" (expected \"native\" or \"python\")");
  EXPECT_TRUE(calls.empty());
}

TEST_F(WinRMRunTest, PythonSelectsTheScriptClient) {
  if (pki_testing::RunCommand("/usr/bin/python3 -c 'import winrm'").second != 0) {
    MORVELIN_SKIP_UNLESS_CI("python3 cannot import winrm (python3-winrm)");
  }
  ScopedEnv env(kWinRMClientEnv, " Python ");
  auto row = Exec(winrmHost(), RunCall("Get-Date", "C:\\work"));
  ASSERT_TRUE(row.has_value()) << row.error().Message();
  EXPECT_EQ(Text(*row, "stdout"), "hello\r\n");
  EXPECT_EQ(Text(*row, "cwd"), "C:\\work");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(Script(0).find(powerShellRunScript("C:\\work", "Get-Date")), std::string::npos) << Script(0);
}

}  // namespace
}  // namespace morvelin::kvt
