#include "remote/winrm/python_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/scoped_env.h"
#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/winrm/fake_winrm.h"
#include "infra/log/log.h"
#include "infra/log/testing.h"
#include "remote/winrm/child_process.h"
#include "remote/winrm/go_client.h"
#include "remote/winrm/winrm_testing.h"

namespace morvelin::winrm {
namespace {

namespace fs = std::filesystem;
using fake::FakeWinrm;
using morvelin::testing::ScopedEnv;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A stand-in interpreter: records its arguments and the password it was
// given, "imports" winrm (or not), and otherwise prints what its folder says.
struct FakeInterpreter {
  fs::path dir;
  explicit FakeInterpreter(const fs::path& base, bool importsWinrm = true) {
    dir = base / "venv";
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "bin" / "python3") << "#!/bin/bash\n"
        << "d=$(dirname \"$0\")\n"
        << "printf '%s\\n' \"$@\" >> \"$d/args\"\n"
        << "echo \"--\" >> \"$d/args\"\n"
        << "echo \"$MORVELIN_WINRM_PASSWORD\" >> \"$d/env\"\n"
        << "if [ \"$1\" = \"-c\" ]; then exit " << (importsWinrm ? 0 : 1) << "; fi\n"
        << "[ -f \"$d/stdin-copy\" ] && cat > \"$d/stdin-got\"\n"
        << "[ -f \"$d/out\" ] && cat \"$d/out\"\n"
        << "[ -f \"$d/err\" ] && cat \"$d/err\" >&2\n"
        << "exit $(cat \"$d/rc\" 2>/dev/null || echo 0)\n";
    fs::permissions(dir / "bin" / "python3", fs::perms::owner_all);
  }
  std::string Path() const { return (dir / "bin" / "python3").string(); }
  void Set(const std::string& file, const std::string& text) const { std::ofstream(dir / "bin" / file) << text; }
  std::string Args() const { return ReadAll(dir / "bin" / "args"); }
  std::string Env() const { return ReadAll(dir / "bin" / "env"); }
};

class PythonClientTest : public testing::HostsTest {
 protected:
  void SetUp() override {
    HostsTest::SetUp();
    work = fs::path(pki.dir) / "work";
    fs::create_directories(work);
    client.CABundlePath = pki.dir + "/no-bundle.pem";
  }

  Expected<Result> Run(const Endpoint& ep, const std::string& command, const Shell& shell = kShellCmd,
                       const std::string& password = "s3cret", std::optional<std::string> input = std::nullopt) {
    return client.RunContextWithInput(CancelContext::Background(), ep, "alice@corp.tld", password, shell, command,
                                      input);
  }

  fs::path work;
  PythonClient client;
};

TEST_F(PythonClientTest, RunsTheScriptUnderPywinrmOverHttps) {
  auto r = Run(Https(), "dir");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Stdout, "a\r\nb\r\n");
  EXPECT_EQ(r->Stderr, "note\r\n");
  EXPECT_EQ(r->ExitCode, 3);
  EXPECT_FALSE(r->Truncated);
  ASSERT_EQ(https->Calls().size(), 1u);
  EXPECT_EQ(https->Calls()[0].commandLine, "dir");
}

TEST_F(PythonClientTest, PlainHttpBodiesAreSealedByPywinrm) {
  auto r = Run(Http(), "Get-Date", kShellPowerShell);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_EQ(http->Calls().size(), 1u);
  EXPECT_EQ(FakeWinrm::DecodePowerShell(http->Calls()[0].commandLine), "Get-Date");
  EXPECT_EQ(http->PlainBodies(), 0);
  EXPECT_GE(http->SealedBodies(), 4);
}

TEST_F(PythonClientTest, OutputCaps) {
  client.MaxOutputBytes = 10;
  auto r = Run(Https(), "big");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Stdout, "0123456789");
  EXPECT_TRUE(r->Truncated);

  r = Run(Https(), "huge");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "winrm: command output exceeds the limit");
}

TEST_F(PythonClientTest, HelperFailuresMapToTheSentinels) {
  auto r = Run(Https(), "denied");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), ErrAccessDenied())) << r.error().Message();
  EXPECT_EQ(r.error().Message(), ErrAccessDenied().Message());

  r = Run(Https(), "dir", kShellCmd, "wrong");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), ErrLoginRejected())) << r.error().Message();

  // Without the target's CA the host's certificate is checked against the
  // system's roots, which do not hold the test CA.
  const size_t calls = https->Calls().size();
  r = Run(Endpoint{"127.0.0.1", https->Port(), true, ""}, "dir");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), ErrUntrustedCertificate())) << r.error().Message();
  EXPECT_EQ(https->Calls().size(), calls);

  // Skipping verification is an explicit opt-in.
  client.AllowUnverifiedTLS = true;
  r = Run(Endpoint{"127.0.0.1", https->Port(), true, ""}, "dir");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Stdout, "a\r\nb\r\n");
}

TEST_F(PythonClientTest, ThisPywinrmCannotFeedStdin) {
  auto r = Run(Https(), "Get-Content -", kShellPowerShell, "s3cret", "line\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "winrm: python helper failed: Error: send_command_input is required; install pywinrm==0.5.0");
}

TEST_F(PythonClientTest, ArgumentsEnvironmentAndChecksBeforeAnyProcess) {
  FakeInterpreter py(work);
  client.Interpreter = py.Path();
  client.ScriptPath = "/opt/helper/run_winrm_command.py";

  auto r = Run(Https(), "dir", kShellCmd, "s3cret", "data\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "winrm: stdin needs the powershell shell");
  r = Run(Https(), "dir", "bash");
  EXPECT_EQ(r.error().Message(), "winrm: unknown shell \"bash\"");
  EXPECT_FALSE(fs::exists(py.dir / "bin" / "args"));

  py.Set("out", R"({"stdout": "aGk=", "stderr": "", "status_code": 0})" "\n");
  py.Set("stdin-copy", "");
  r = Run(Https(), "Get-Content -", kShellPowerShell, "p@ss w0rd", "line 1\n");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Stdout, "hi");
  std::string encoded = EncodePowerShell("Get-Content -");
  encoded = encoded.substr(encoded.rfind(' ') + 1);
  EXPECT_EQ(py.Args(), "/opt/helper/run_winrm_command.py\n--result-json\n--server\n127.0.0.1\n--port\n" +
                           std::to_string(https->Port()) +
                           "\n--username\nalice@corp.tld\n--transport\nntlm\n--command\n"
                           "powershell.exe -NoProfile -NonInteractive -EncodedCommand " +
                           encoded + "\n--shell\nPowerShell\n--secure\ntrue\n--certificate\n" +
                           urlx::Base64StdEncode(pki.caCertPem) + "\n--read-command-stdin\n--\n");
  EXPECT_EQ(py.Env(), "p@ss w0rd\n");
  EXPECT_EQ(ReadAll(py.dir / "bin" / "stdin-got"), "line 1\n");

  struct Case {
    std::string out;
    std::string want;
  } cases[] = {
      {"not json", "winrm: the python helper returned no result"},
      {R"({"stdout": "%%", "stderr": "", "status_code": 0})", "winrm: the python helper returned unreadable stdout"},
      {R"({"stdout": "", "stderr": "%%", "status_code": 0})", "winrm: the python helper returned unreadable stderr"},
  };
  for (const auto& c : cases) {
    py.Set("out", c.out);
    auto bad = Run(Http(), "dir");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().Message(), c.want);
  }
}

// The script on its own: option checks, and the port it dials.
TEST(HelperScript, ChecksAndPorts) {
  auto script = getWinrmPythonScriptFilePath();
  ASSERT_TRUE(script.has_value());
  struct Case {
    std::vector<std::string> args;
    std::string password;
    int code;
    std::string out, err;  // stdout exactly; a part of stderr
  } cases[] = {
      {{"--username", "u", "--command", "dir"}, "pw", 2, "Error: --server is missing\n", ""},
      {{"--server", "h", "--command", "dir"}, "pw", 2, "Error: --username is missing\n", ""},
      {{"--server", "h", "--username", "u", "--command", "dir"}, "", 2, "Error: --password is missing\n", ""},
      {{"--server", "h", "--username", "u"}, "pw", 2, "Error: --command is missing\n", ""},
      {{"--server", "h", "--username", "u", "--command", "dir", "--shell", "Bash"}, "pw", 2,
       "Unsupported shell type: bash\n", ""},
      {{"--server", "h", "--username", "u", "--command", "dir", "--read-command-stdin"}, "pw", 2, "",
       "Error: --read-command-stdin was set but stdin was empty\n"},
      // 5985 with HTTPS means 5986; nothing listens there.
      {{"--server", "127.0.0.1", "--port", "5985", "--secure", "true", "--username", "u", "--command", "dir"}, "pw",
       1, "", "Error: Failed to connect to WinRM server at \"127.0.0.1:5986\" over HTTPS."},
      {{"--server", "https://127.0.0.1:5986/wsman", "--username", "u", "--command", "dir"}, "pw", 1, "",
       "Error: Failed to connect to WinRM server at \"127.0.0.1:5985\" over HTTP."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {*script};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out, err;
    auto ex = RunChild(CancelContext::Background().WithTimeout(Seconds(60)),
                       ChildSpec{"/usr/bin/python3", args, {"MORVELIN_WINRM_PASSWORD=" + c.password}, std::string()},
                       [&](std::string_view d) { out += d; }, [&](std::string_view d) { err += d; });
    ASSERT_TRUE(ex.has_value());
    EXPECT_EQ(ex->code, c.code) << c.args[1] << err;
    EXPECT_EQ(out, c.out) << c.args[1];
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
  }
}

TEST(ClassifyPythonFailure, Cases) {
  EXPECT_EQ(classifyPythonFailure("x\nError: Authentication failed for WinRM server").Message(),
            ErrLoginRejected().Message());
  EXPECT_TRUE(Is(classifyPythonFailure("Error: Access denied on WinRM server at"), ErrAccessDenied()));
  EXPECT_TRUE(Is(classifyPythonFailure("Error: SSL certificate validation failed for"), ErrUntrustedCertificate()));
  EXPECT_EQ(classifyPythonFailure("usage: x\nerror: unrecognized arguments: --result-json").Message(),
            "winrm: the python helper on this gateway does not support --result-json");
  EXPECT_EQ(classifyPythonFailure("  Error: boom\nmore\n").Message(), "winrm: python helper failed: Error: boom");
}

TEST(PythonClient, TransportChecks) {
  PythonClient c;
  c.CABundlePath = "/nonexistent/bundle.pem";
  c.Interpreter = "/nonexistent/python3";
  struct Case {
    std::string transport;
    Endpoint ep;
    std::string want;
  } cases[] = {
      {"basic", Endpoint{"h", 0, false, ""},
       "winrm: transport would send credentials unprotected: basic authentication requires HTTPS verified against a CA"},
      {"basic", Endpoint{"h", 0, true, ""},
       "winrm: transport would send credentials unprotected: basic authentication requires HTTPS verified against a CA"},
      {"kerberos", Endpoint{"h", 0, true, ""},
       "winrm: kerberos is not configured on the gateway: the python winrm client supports ntlm and basic only"},
      {"digest", Endpoint{"h", 0, true, ""}, "winrm: unknown transport \"digest\""},
  };
  for (const auto& k : cases) {
    c.Transport = k.transport;
    auto r = c.RunContextWithInput(CancelContext::Background(), k.ep, "u", "p", kShellCmd, "dir", std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), k.want);
  }
  c.Transport = "";
  c.RequireTrustedTLS = true;
  auto r = c.RunContextWithInput(CancelContext::Background(), Endpoint{"h", 0, true, ""}, "u", "p", kShellCmd, "dir",
                                 std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), errNoTrustedCA()));
}

TEST(EnsurePywinrm, FindsAnInterpreterAndNeverInstalls) {
  auto found = ensurePywinrmInstalled();
  ASSERT_TRUE(found.has_value()) << found.error().Message();

  fs::path base = test_env::MakeScratchFolder("morvelin-winrm-py");
  FakeInterpreter noWinrm(base, false);
  auto r = ensurePywinrmInstalled({"/nonexistent/python3", noWinrm.Path()});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "pywinrm is not importable using " + noWinrm.Path() +
                " (the python module \"winrm\" is missing; install the system package python3-winrm, tried "
                "[/nonexistent/python3 " + noWinrm.Path() + "])");
  EXPECT_EQ(noWinrm.Args(), "-c\nimport winrm\n--\n");  // no pip

  r = ensurePywinrmInstalled({"/nonexistent/python3", "no-such-python-here"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "no python interpreter found (tried [/nonexistent/python3 no-such-python-here])");
  fs::remove_all(base);
}

TEST_F(PythonClientTest, ScriptIsAPrivateCopyAndAPlantedOneIsNeverRun) {
  auto path = getWinrmPythonScriptFilePath();
  ASSERT_TRUE(path.has_value()) << path.error().Message();
  EXPECT_EQ(*getWinrmPythonScriptFilePath(), *path);
  struct stat st{};
  ASSERT_EQ(stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(fs::path(*path).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(ReadAll(*path), std::string(winrmPythonScript()));

  const fs::path marker = work / "planted-ran";
  std::ofstream(work / "run_winrm_command.py") << "import pathlib\npathlib.Path('" << marker.string()
                                                << "').write_text('x')\nprint('planted')\n";
  const fs::path before = fs::current_path();
  fs::current_path(work);
  RunWinrmCommand runner;
  auto out = runner.RunCMDCommand("127.0.0.1:" + std::to_string(https->Port()), "alice@corp.tld", "s3cret", "dir",
                                  true, pki.caCertPem);
  fs::current_path(before);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(*out, "ab");
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(PythonClientTest, RunWinrmCommandReportsTheScriptsWords) {
  RunWinrmCommand runner;
  const std::string target = "https://127.0.0.1:" + std::to_string(https->Port());
  auto out = runner.RunPowershellCommand(target, "CORP\\alice", "s3cret", "Get-Date", true, pki.caCertPem);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  ASSERT_EQ(https->Calls().size(), 1u);
  EXPECT_EQ(*out, "ran: " + https->Calls()[0].commandLine);

  auto silent = runner.RunCMDCommand(target, "alice", "s3cret", "silent", true, pki.caCertPem);
  ASSERT_FALSE(silent.has_value());
  EXPECT_TRUE(silent.error().Message().starts_with("Failure while running command: Error: thing"))
      << silent.error().Message();
  EXPECT_TRUE(silent.error().Message().ends_with("Original error: badthing, exit status 1\n"));

  // A refused HTTPS port is reported as such; nothing is tried over HTTP.
  int closedPort = 0;
  {
    auto tmp = fake::FakeServer::Start({});
    closedPort = tmp->Port();
  }
  auto refused = runner.RunCMDCommand("127.0.0.1:" + std::to_string(closedPort), "alice", "s3cret", "dir", true,
                                      pki.caCertPem);
  ASSERT_FALSE(refused.has_value());
  const std::string msg = refused.error().Message();
  EXPECT_NE(msg.find("Error: Failed to connect to WinRM server at \"127.0.0.1:" + std::to_string(closedPort) +
                     "\" over HTTPS."),
            std::string::npos)
      << msg;
  EXPECT_EQ(msg.find("over HTTP."), std::string::npos) << msg;
  EXPECT_EQ(msg.find("Error: "), msg.rfind("Error: ")) << msg;
}

TEST(RunWinrmCommand, FailureJoinsStderrLinesAndKeepsStdout) {
  fs::path base = test_env::MakeScratchFolder("morvelin-winrm-rc");
  FakeInterpreter py(base);
  py.Set("out", "partial\r\nout\r\n");
  py.Set("err", "first line\nsecond line\n");
  py.Set("rc", "1");
  ScopedEnv venv("VIRTUAL_ENV", py.dir.c_str());
  RunWinrmCommand runner;
  auto r = runner.RunEncodedPowershellWithStdin("win1", "alice@corp.tld", "pw!-Ld6Xs2Mh9R", "powershell.exe x", "in\n", false, "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "Failure while running command: first linesecond line, exit status 1\n");
  ASSERT_NE(r.error().As<ScriptOutput>(), nullptr);
  EXPECT_EQ(r.error().As<ScriptOutput>()->Stdout, "partialout");
  const std::string args = py.Args();
  EXPECT_NE(args.find("--username\nCORP\\alice\n--command\npowershell.exe x\n--shell\nPowerShell\n"
                      "--read-command-stdin\n--\n"),
            std::string::npos)
      << args;
  EXPECT_EQ(args.find("pw!-Ld6Xs2Mh9R"), std::string::npos);
  EXPECT_NE(py.Env().find("pw!-Ld6Xs2Mh9R"), std::string::npos);
  fs::remove_all(base);
}

TEST(NewCommandRunner, ChoosesFromTheEnvironment) {
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logger);
  {
    ScopedEnv c("MORVELIN_WINRM_CLIENT", " Go ");
    ScopedEnv t("MORVELIN_WINRM_TRANSPORT", "basic");
    auto r = NewCommandRunner();
    auto* g = dynamic_cast<GoClient*>(r.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Transport, "basic");
    EXPECT_FALSE(g->AllowUnverifiedTLS);
  }
  {
    ScopedEnv c("MORVELIN_WINRM_CLIENT", nullptr);
    EXPECT_NE(dynamic_cast<RunWinrmCommand*>(NewCommandRunner().get()), nullptr);
  }
  {
    ScopedEnv c("MORVELIN_WINRM_CLIENT", "go");
    ScopedEnv a("MORVELIN_WINRM_ALLOW_UNVERIFIED_TLS", "true");
    auto g = NewCommandRunner();
    ASSERT_NE(dynamic_cast<GoClient*>(g.get()), nullptr);
    EXPECT_TRUE(dynamic_cast<GoClient*>(g.get())->AllowUnverifiedTLS);
    ScopedEnv p("MORVELIN_WINRM_CLIENT", "python");
    auto r = NewCommandRunner();
    ASSERT_NE(dynamic_cast<RunWinrmCommand*>(r.get()), nullptr);
    EXPECT_TRUE(dynamic_cast<RunWinrmCommand*>(r.get())->AllowUnverifiedTLS);
  }
  EXPECT_TRUE(logger->Lines().empty());
  for (const char* t : {"kerberos", "digest"}) {
    logger->Clear();
    ScopedEnv c("MORVELIN_WINRM_CLIENT", "go");
    ScopedEnv tr("MORVELIN_WINRM_TRANSPORT", t);
    EXPECT_NE(dynamic_cast<RunWinrmCommand*>(NewCommandRunner().get()), nullptr);
    ASSERT_EQ(logger->Lines().size(), 1u);
    EXPECT_TRUE(logger->Lines()[0].starts_with("WARN: MORVELIN_WINRM_TRANSPORT: ")) << logger->Lines()[0];
    EXPECT_TRUE(logger->Lines()[0].ends_with("; using the python winrm client"));
  }
  EXPECT_EQ(logger->Lines()[0],
            "WARN: MORVELIN_WINRM_TRANSPORT: unknown winrm transport \"digest\" (expected \"ntlm\", \"kerberos\" or "
            "\"basic\"); using the python winrm client");
  log::InitStdOutputLog("", 0);
}

}  // namespace
}  // namespace morvelin::winrm
