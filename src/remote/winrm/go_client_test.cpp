#include "remote/winrm/go_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "core/testing/scratch_dir.h"
#include "fake/winrm/fake_winrm.h"
#include "infra/log/log.h"
#include "infra/log/testing.h"
#include "remote/winrm/winrm_testing.h"
#include "remote/winrm/wsman.h"

namespace morvelin::winrm {
namespace {

using fake::FakeWinrm;

class GoClientTest : public testing::HostsTest {
 protected:
  void SetUp() override {
    HostsTest::SetUp();
    client.CABundlePath = pki.dir + "/no-bundle.pem";
  }

  Expected<Result> Run(const Endpoint& ep, const std::string& command, const Shell& shell = kShellCmd,
                       const std::string& user = "alice@corp.tld", const std::string& password = "s3cret") {
    return client.RunContext(CancelContext::Background(), ep, user, password, shell, command);
  }

  GoClient client;
};

TEST_F(GoClientTest, NtlmOverHttpsWithTheTargetCA) {
  auto r = Run(Https(), "dir");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Stdout, "a\r\nb\r\n");
  EXPECT_EQ(r->Stderr, "note\r\n");
  EXPECT_EQ(r->ExitCode, 3);
  EXPECT_FALSE(r->Truncated);
  ASSERT_EQ(https->Calls().size(), 1u);
  EXPECT_EQ(https->Calls()[0].commandLine, "dir");
  // One NTLM login (negotiate, authenticate) serves the whole connection.
  EXPECT_EQ(https->AuthSchemes(), (std::vector<std::string>{"Negotiate", "Negotiate"}));
  EXPECT_EQ(https->SealedBodies(), 0);
}

TEST_F(GoClientTest, NtlmOverPlainHttpSealsEveryBody) {
  auto r = Run(Http(), "Get-Date", kShellPowerShell);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_EQ(http->Calls().size(), 1u);
  const std::string line = http->Calls()[0].commandLine;
  EXPECT_TRUE(line.starts_with("powershell.exe -EncodedCommand ")) << line;
  EXPECT_EQ(FakeWinrm::DecodePowerShell(line), "$ProgressPreference = 'SilentlyContinue';Get-Date");
  EXPECT_EQ(r->Stdout, "ran: " + line + "\n");
  EXPECT_EQ(http->PlainBodies(), 0);
  EXPECT_GE(http->SealedBodies(), 4);  // create, command, receive..., signal, delete
}

TEST_F(GoClientTest, BasicNeedsVerifiedHttpsAndSendsNothingOtherwise) {
  client.Transport = "basic";
  for (const Endpoint& ep : {Http(), Https(false)}) {
    auto r = Run(ep, "dir");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(Is(r.error(), ErrInsecureTransport()));
    EXPECT_EQ(r.error().Message(),
              "winrm: transport would send credentials unprotected: basic authentication requires HTTPS verified "
              "against a CA");
  }
  EXPECT_EQ(http->RequestCount() + https->RequestCount(), 0u);

  auto r = Run(Https(), "dir", kShellCmd, "CORP\\alice");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Stdout, "a\r\nb\r\n");
  EXPECT_EQ(https->AuthSchemes().front(), "Basic");
}

TEST_F(GoClientTest, HttpsWithoutACAVerifiesAgainstSystemRootsUnlessOptedOut) {
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logger);
  auto r = Run(Https(false), "dir");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(https->Calls().empty());
  EXPECT_NE(r.error().Message().find("Post \"https://127.0.0.1:"), std::string::npos) << r.error().Message();
  EXPECT_TRUE(logger->Lines().empty());

  client.AllowUnverifiedTLS = true;
  ASSERT_TRUE(Run(Https(false), "dir").has_value());
  ASSERT_TRUE(Run(Https(false), "dir").has_value());
  EXPECT_EQ(logger->Lines(),
            (std::vector<std::string>{"WARN: winrm: no CA certificate on the target and no gateway CA bundle; HTTPS "
                                      "certificates are not verified"}));
  log::InitStdOutputLog("", 0);
}

TEST_F(GoClientTest, TheBundleFileServesWhenTheTargetHasNoCA) {
  const std::string bundle = pki.dir + "/bundle.pem";
  std::ofstream(bundle) << pki.caCertPem;
  client.CABundlePath = bundle;
  client.RequireTrustedTLS = true;
  auto r = Run(Https(false), "dir");
  ASSERT_TRUE(r.has_value()) << r.error().Message();

  std::ofstream(bundle, std::ios::trunc).flush();  // an empty bundle is no CA
  r = Run(Https(false), "dir");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), errNoTrustedCA()));
  EXPECT_TRUE(Is(r.error(), ErrUntrustedCertificate()));
  EXPECT_EQ(r.error().Message(),
            "winrm: server certificate is not trusted: no CA certificate on the target and no gateway CA bundle");
  EXPECT_EQ(https->Calls().size(), 1u);
}

TEST_F(GoClientTest, LoginRejectedAndAccessDenied) {
  auto r = Run(Https(), "dir", kShellCmd, "alice@corp.tld", "wrong");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), ErrLoginRejected())) << r.error().Message();

  r = Run(Http(), "denied");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), ErrAccessDenied())) << r.error().Message();
  ASSERT_NE(r.error().As<CommandExecutionError>(), nullptr);
  EXPECT_NE(r.error().As<CommandExecutionError>()->Body.find("w:AccessDenied"), std::string::npos);
}

TEST_F(GoClientTest, OutputCapSetsTruncated) {
  client.MaxOutputBytes = 10;
  auto r = Run(Https(), "big");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Stdout, "0123456789");
  EXPECT_TRUE(r->Truncated);
}

TEST_F(GoClientTest, ADoneContextEndsTheCallAtOnce) {
  std::stop_source stop;
  stop.request_stop();
  auto r = client.RunContext(CancelContext::Background().WithStop(stop.get_token()), Https(), "alice", "s3cret",
                             kShellCmd, "dir");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "context canceled");
  EXPECT_EQ(https->RequestCount(), 0u);
}

// The host holds the command's answer until the call has ended; the
// deadline leaves the shell's creation before it ample time.
TEST_F(GoClientTest, AContextThatEndsWhileTheCommandRunsGivesItsError) {
  struct Held {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    void Release() {
      {
        std::lock_guard lock(mu);
        released = true;
      }
      cv.notify_all();
    }
  };
  auto held = std::make_shared<Held>();
  struct ReleaseAtEnd {
    std::shared_ptr<Held> h;
    ~ReleaseAtEnd() { h->Release(); }
  } releaseAtEnd{held};
  https->OnCommand([held](const fake::WinrmCall& c) {
    std::unique_lock lock(held->mu);
    held->cv.wait(lock, [&] { return held->released; });
    return testing::ScriptedReply(c);
  });
  auto r = client.RunContext(CancelContext::Background().WithTimeout(Seconds(3)), Https(), "alice", "s3cret",
                             kShellCmd, "dir");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "context deadline exceeded");
  held->Release();  // the host answers every request under one lock: the count waits for it
  EXPECT_EQ(https->Calls().size(), 1u);
  // Let the abandoned call see its context end before the host goes away.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

TEST(GoClient, HttpTimeoutFollowsTheDeadline) {
  using namespace std::chrono;
  auto near = httpTimeout(CancelContext::Background().WithTimeout(Seconds(10)));
  EXPECT_LE(near, milliseconds(10000));
  EXPECT_GT(near, milliseconds(9500));
  EXPECT_EQ(httpTimeout(CancelContext::Background().WithTimeout(Seconds(300))), milliseconds(60000));
  EXPECT_EQ(httpTimeout(CancelContext::Background()), milliseconds(60000));
}

TEST(GoClient, KerberosChecksBeforeAnyTicket) {
  const test_env::ScratchDir dir("morvelin-winrm-krb5");
  const std::string conf = dir.File("krb5.conf");
  std::ofstream(conf) << "[libdefaults]\n";
  struct Case {
    std::string path, user, want;
  } cases[] = {
      {"", "alice@corp", "winrm: kerberos is not configured on the gateway: no krb5.conf path"},
      {"/nonexistent/krb5.conf", "alice@corp", "winrm: kerberos is not configured on the gateway: krb5.conf is not readable"},
      {conf, "alice", "winrm: kerberos is not configured on the gateway: user must be a UPN (user@domain)"},
      {conf, "@corp", "winrm: kerberos is not configured on the gateway: user must be a UPN (user@domain)"},
      {conf, "alice@", "winrm: kerberos is not configured on the gateway: user must be a UPN (user@domain)"},
  };
  for (const auto& c : cases) {
    GoClient g;
    g.Transport = "kerberos";
    g.KrbConfigPath = c.path;
    auto r = g.newClient(CancelContext::Background(), Endpoint{"win1", 0, false, ""}, c.user, "pw");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(Is(r.error(), ErrKerberosNotConfigured()));
    EXPECT_EQ(r.error().Message(), c.want) << c.user;
  }
  std::filesystem::remove(conf);
  EXPECT_EQ(kerberosRealm("alice@corp"), "CORP");
  EXPECT_EQ(kerberosRealm("a@b@corp.tld"), "CORP.TLD");

  GoClient g;
  g.Transport = "smoke";
  auto r = g.newClient(CancelContext::Background(), Endpoint{"win1", 0, false, ""}, "a", "b");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "winrm: unknown transport \"smoke\"");
}

TEST(GoClient, ShellsAndCommandLines) {
  EXPECT_EQ(commandLine("cmd", "dir /b").value(), "dir /b");
  // "$ProgressPreference = 'SilentlyContinue';x" in UTF-16LE, base64.
  EXPECT_EQ(commandLine("", "x").value(),
            "powershell.exe -EncodedCommand "
            "JABQAHIAbwBnAHIAZQBzAHMAUAByAGUAZgBlAHIAZQBuAGMAZQAgAD0AIAAnAFMAaQBsAGUAbgB0AGwAeQBDAG8AbgB0AGkAbgB1AGUAJwA7AHgA");
  EXPECT_EQ(commandLine("powershell", "x").value(), commandLine("", "x").value());
  EXPECT_EQ(commandLine("bash", "x").error().Message(), "winrm: unknown shell \"bash\"");
}

TEST(Classify, SentinelsByFaultBodyAndText) {
  Error denied401 = Error::WithPayload(std::string("http response error: 401 - x"),
                                       CommandExecutionError{"<s:Value>w:AccessDenied</s:Value>"});
  EXPECT_TRUE(Is(classify(denied401), ErrAccessDenied()));
  EXPECT_FALSE(Is(classify(denied401), ErrLoginRejected()));
  for (const char* text : {"http response error: 401 - invalid content type", "HTTP ERROR 401 from host",
                           "server returned HTTP 401", "KDC_ERR_PREAUTH_FAILED", "KDC_ERR_C_PRINCIPAL_UNKNOWN",
                           "NTLM re-authentication required"}) {
    Error e = classify(Error(text));
    EXPECT_TRUE(Is(e, ErrLoginRejected())) << text;
    EXPECT_EQ(e.Message(), ErrLoginRejected().Message() + ": " + text);
  }
  for (const char* text : {"http response error: 4011", "connection refused"}) {
    EXPECT_EQ(classify(Error(text)).Message(), text);
  }
}

TEST(ParseTransport, Cases) {
  EXPECT_EQ(ParseTransport("").value(), "ntlm");
  EXPECT_EQ(ParseTransport(" NTLM ").value(), "ntlm");
  EXPECT_EQ(ParseTransport("Basic").value(), "basic");
  EXPECT_EQ(ParseTransport("kerberos").value(), "kerberos");
  EXPECT_EQ(ParseTransport(" digest").error().Message(),
            "unknown winrm transport \" digest\" (expected \"ntlm\", \"kerberos\" or \"basic\")");
}

// The WinrmCommand calls answer in the helper script's words.
TEST(CompatTarget, PortTable) {
  struct Case {
    const char* target;
    bool tls;
    const char* host;
    int port;
  } cases[] = {
      {"win1", true, "win1", 5986},          {"win1", false, "win1", 5985},
      {"win1:6000", true, "win1", 6000},     {"https://win1:5985", true, "win1", 5986},
      {"http://win1:5986/wsman", false, "win1", 5985}, {"HTTPS://win1", false, "win1", 5985},
      {"win1:5986", true, "win1", 5986},
  };
  for (const auto& c : cases) {
    auto [h, p] = parseCompatTarget(c.target, c.tls);
    EXPECT_EQ(h, c.host) << c.target;
    EXPECT_EQ(p, c.port) << c.target;
  }
}

TEST(JoinLines, Cases) {
  EXPECT_EQ(joinLines("a\r\nb\r\n"), "ab");
  EXPECT_EQ(joinLines("a\nb"), "ab");
  EXPECT_EQ(joinLines("a\rb\n"), "a\rb");
  EXPECT_EQ(joinLines(""), "");
}

TEST_F(GoClientTest, WinrmCommandCalls) {
  const std::string target = "127.0.0.1:" + std::to_string(https->Port());
  auto out = client.RunCMDCommand(target, "alice@corp.tld", "s3cret", "dir", true, pki.caCertPem);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(*out, "ab");  // exit code 3 with output counts as success

  auto silent = client.RunCMDCommand(target, "alice@corp.tld", "s3cret", "silent", true, pki.caCertPem);
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error().Message(), "Failure while running command: badthing, exit status 1\n");

  auto denied = client.RunPowershellCommand(target, "alice@corp.tld", "wrong", "x", true, pki.caCertPem);
  ASSERT_FALSE(denied.has_value());
  EXPECT_TRUE(Is(denied.error(), ErrLoginRejected()));
  EXPECT_TRUE(denied.error().Message().starts_with("Failure while running command: winrm: login rejected"));
  EXPECT_TRUE(denied.error().Message().ends_with(", exit status 1\n"));
}

TEST_F(GoClientTest, EncodedPowershellWithStdin) {
  const std::string target = "127.0.0.1:" + std::to_string(http->Port());
  auto four = client.RunEncodedPowershellWithStdin(target, "alice", "s3cret", "powershell.exe -NoProfile -EncodedCommand AAA",
                                                   "data\n", false, "");
  ASSERT_FALSE(four.has_value());
  EXPECT_EQ(four.error().Message(),
            "Failure while running command: expected powershell.exe -NoProfile -NonInteractive -EncodedCommand "
            "<payload>, exit status 2\n");
  struct Case {
    const char* command;
    const char* want;
  } cases[] = {
      {"cmd.exe -NoProfile -NonInteractive -EncodedCommand AAA", "expected powershell.exe as the command executable"},
      {"powershell -NonInteractive -NoProfile -EncodedCommand AAA",
       "expected -NoProfile -NonInteractive before -EncodedCommand"},
      {"powershell.exe -noprofile -noninteractive -Command AAA", "expected -EncodedCommand"},
  };
  for (const auto& c : cases) {
    auto r = client.RunEncodedPowershellWithStdin(target, "alice", "s3cret", c.command, "x", false, "");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), std::string("Failure while running command: ") + c.want + ", exit status 2\n");
  }
  const std::string good = "PowerShell.exe -NoProfile -NonInteractive -EncodedCommand AAA";
  auto empty = client.RunEncodedPowershellWithStdin(target, "alice", "s3cret", good, "", false, "");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Message(),
            "Failure while running command: --read-command-stdin was set but stdin was empty, exit status 2\n");
  EXPECT_TRUE(http->Calls().empty());

  auto ok = client.RunEncodedPowershellWithStdin(target, "alice", "s3cret", good, "line 1\nline 2\n", false, "");
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  ASSERT_EQ(http->Calls().size(), 1u);
  EXPECT_EQ(http->Calls()[0].commandLine, good);
  EXPECT_EQ(http->Calls()[0].stdinData, "line 1\nline 2\n");
  EXPECT_TRUE(http->Calls()[0].stdinEnded);
  EXPECT_EQ(*ok, "ran: " + good);
}

}  // namespace
}  // namespace morvelin::winrm
