#include "remote/winrm/python_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/gofmt.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/log/log.h"
#include "infra/types/text_ops.h"
#include "remote/common/capped_buffer.h"
#include "remote/winrm/child_process.h"
#include "remote/winrm/go_client.h"
#include "remote/winrm/windows_utils.h"

namespace morvelin::winrm {

using types::textops::EqualFold;
using types::textops::TrimSpace;
using urlx::Base64StdDecode;
using urlx::Base64StdEncode;

namespace {

struct pythonResult {
  std::string Stdout, Stderr;
  int StatusCode = 0;
  template <class V>
  void Reflect(V& v) {
    v("Stdout", Stdout, R"(json:"stdout")");
    v("Stderr", Stderr, R"(json:"stderr")");
    v("StatusCode", StatusCode, R"(json:"status_code")");
  }
};

std::mutex& ScriptMutex() {
  static std::mutex mu;
  return mu;
}

std::string PasswordEnv(const std::string& password) {
  return std::string(pythonPasswordEnv) + "=" + password;
}

std::string firstLine(std::string_view text) {
  std::string t(TrimSpace(text));
  size_t nl = t.find('\n');
  return nl == std::string::npos ? t : t.substr(0, nl);
}

// The script's own folder and file, removed when the process ends.
struct ScriptCopy {
  std::string dir, path;
  ~ScriptCopy() {
    if (!path.empty()) (void)fsutil::RemoveTempFile(path);
    if (!dir.empty()) (void)fsutil::RemoveTempFile(dir);
  }
};

bool CanImportWinrm(const std::string& interpreter) {
  auto ex = RunChild(CancelContext::Background(), ChildSpec{interpreter, {"-c", "import winrm"}, {}, std::nullopt},
                     [](std::string_view) {}, [](std::string_view) {});
  return ex && ex->Success();
}

}  // namespace

std::vector<std::string> pythonCandidates() {
  const char* venv = std::getenv("VIRTUAL_ENV");
  std::string venvPython = venv != nullptr && *venv != '\0'
                               ? (std::filesystem::path(venv) / "bin" / "python3").string()
                               : "/opt/venv/bin/python3";
  // Debian's interpreter comes before whatever "python3" is first on PATH:
  // that is where the system package of pywinrm lives.
  return {venvPython, "/usr/bin/python3", "python3", "python"};
}

Expected<std::string> ensurePywinrmInstalled() { return ensurePywinrmInstalled(pythonCandidates()); }

Expected<std::string> ensurePywinrmInstalled(const std::vector<std::string>& candidates) {
  std::optional<std::string> firstFound;
  for (const auto& c : candidates) {
    if (!LookPath(c)) continue;
    if (!firstFound) firstFound = c;
    if (CanImportWinrm(c)) return c;
  }
  if (!firstFound) return Fail("no python interpreter found (tried {})", V(candidates));
  return Fail(
      "pywinrm is not importable using {} (the python module \"winrm\" is missing; install the system package "
      "python3-winrm, tried {})",
      *firstFound, V(candidates));
}


Expected<std::string> getWinrmPythonScriptFilePath() {
  std::lock_guard lock(ScriptMutex());
  static ScriptCopy copy;
  if (!copy.path.empty()) return copy.path;
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  std::string templ = (tmp / "morvelin-winrm-XXXXXX").string();
  if (!fsutil::CreateTempFolder(templ)) {
    return Fail("failed to create a private folder for the winrm helper script: {}", fsutil::ErrnoText(errno));
  }
  (void)fsutil::MakeOwnerOnlyFolder(templ);
  std::string path = templ + "/run_winrm_command.py";
  auto opened = fsutil::OpenOwnFileToWrite(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  const int fd = opened ? *opened : -1;
  if (fd < 0) {
    int e = errno;
    (void)fsutil::RemoveTempFile(templ);
    return Fail("failed to create the winrm helper script {}: {}", path, fsutil::ErrnoText(e));
  }
  std::string_view text = winrmPythonScript();
  size_t at = 0;
  while (at < text.size()) {
    ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno;
      close(fd);
      (void)fsutil::RemoveTempFile(path);
      (void)fsutil::RemoveTempFile(templ);
      return Fail("failed to write the winrm helper script {}: {}", path, fsutil::ErrnoText(e));
    }
    at += static_cast<size_t>(n);
  }
  close(fd);
  copy.dir = templ;
  copy.path = path;
  return path;
}

Error classifyPythonFailure(std::string_view stderrText) {
  if (stderrText.find("Error: Authentication failed") != std::string_view::npos) return ErrLoginRejected();
  if (stderrText.find("Error: Access denied on WinRM server") != std::string_view::npos) return ErrAccessDenied();
  if (stderrText.find("SSL certificate validation failed") != std::string_view::npos) {
    return ErrUntrustedCertificate();
  }
  if (stderrText.find("unrecognized arguments") != std::string_view::npos) {
    return Errorf("winrm: the python helper on this gateway does not support --result-json");
  }
  return Errorf("winrm: python helper failed: {}", firstLine(stderrText));
}

namespace {

Expected<Transport> pythonTransport(const PythonClient& c, const Endpoint& ep) {
  if (c.Transport.empty() || c.Transport == kTransportNTLM) return kTransportNTLM;
  if (c.Transport == kTransportBasic) {
    MORVELIN_TRY(ca, trustedCA(ep, c.CABundlePath));
    if (!ep.UseTLS || ca.empty()) {
      return Fail(Wrapf(ErrInsecureTransport(), "{}: basic authentication requires HTTPS verified against a CA"));
    }
    return kTransportBasic;
  }
  if (c.Transport == kTransportKerberos) {
    return Fail(Wrapf(ErrKerberosNotConfigured(), "{}: the python winrm client supports ntlm and basic only"));
  }
  return Fail("winrm: unknown transport {}", Q(c.Transport));
}

// The script's shell name; stdin works through PowerShell only.
Expected<std::string> pythonShell(const Shell& shell, bool withInput) {
  if (shell.empty() || shell == kShellPowerShell) return std::string("PowerShell");
  if (shell == kShellCmd) {
    if (withInput) return Fail("winrm: stdin needs the powershell shell");
    return std::string("CMD");
  }
  return Fail("winrm: unknown shell {}", Q(shell));
}

size_t Base64Len(size_t n) { return (n + 2) / 3 * 4; }

}  // namespace

Expected<Result> PythonClient::RunContextWithInput(const CancelContext& ctx, const Endpoint& ep,
                                                   const std::string& user, const std::string& password,
                                                   const Shell& shell, const std::string& command,
                                                   const std::optional<std::string>& input) {
  if (auto e = ctx.Err(); e) return Fail(*e);
  MORVELIN_TRY(transport, pythonTransport(*this, ep));
  if (RequireTrustedTLS) MORVELIN_TRY_VOID(requireTrustedCA(ep, CABundlePath));
  // Checked before any interpreter runs.
  MORVELIN_TRY(shellName, pythonShell(shell, input.has_value()));
  std::string commandText = command;
  if (input.has_value()) {
    std::string encoded = EncodePowerShell(command);
    size_t sp = encoded.find_last_of(' ');
    std::string payload = sp == std::string::npos ? "" : encoded.substr(sp + 1);
    if (payload.empty()) return Fail("winrm: cannot encode the powershell command");
    commandText = "powershell.exe -NoProfile -NonInteractive -EncodedCommand " + payload;
  }

  std::string interpreter = Interpreter;
  if (interpreter.empty()) {
    auto found = ensurePywinrmInstalled();
    if (!found) return Fail(Wrapf(found.error(), "winrm: {}"));
    interpreter = *found;
  }
  std::string script = ScriptPath;
  if (script.empty()) {
    auto p = getWinrmPythonScriptFilePath();
    if (!p) return Fail(Wrapf(p.error(), "winrm: {}"));
    script = *p;
  }

  std::vector<std::string> args = {script,      "--result-json",     "--server",    ep.Host,
                                   "--port",    std::to_string(ResolvedPort(ep)), "--username", user,
                                   "--transport", transport,         "--command",   commandText,
                                   "--shell",   shellName};
  if (ep.UseTLS) args.insert(args.end(), {"--secure", "true"});
  if (!TrimSpace(ep.CACertPEM).empty()) args.insert(args.end(), {"--certificate", Base64StdEncode(ep.CACertPEM)});
  if (AllowUnverifiedTLS) args.push_back("--skip-cert-validation");
  if (input.has_value()) args.push_back("--read-command-stdin");

  remote::CappedBuffer out, err;
  if (MaxOutputBytes > 0) {
    out.Max = static_cast<long long>(2 * Base64Len(static_cast<size_t>(MaxOutputBytes) + 1) + 1024);
  }
  err.Max = 65536;
  auto ex = RunChild(ctx, ChildSpec{interpreter, args, {PasswordEnv(password)}, input},
                     [&](std::string_view d) { out.Write(d); }, [&](std::string_view d) { err.Write(d); });
  if (auto e = ctx.Err(); e) return Fail(*e);
  if (!ex || !ex->Success()) return Fail(classifyPythonFailure(err.String()));
  if (out.Truncated()) return Fail("winrm: command output exceeds the limit");

  pythonResult pr;
  std::string line(TrimSpace(out.String()));
  if (!json::Unmarshal(line, pr)) return Fail("winrm: the python helper returned no result");
  auto so = Base64StdDecode(pr.Stdout);
  if (!so) return Fail("winrm: the python helper returned unreadable stdout");
  auto se = Base64StdDecode(pr.Stderr);
  if (!se) return Fail("winrm: the python helper returned unreadable stderr");
  Result r;
  r.Stdout = std::move(*so);
  r.Stderr = std::move(*se);
  r.ExitCode = pr.StatusCode;
  if (MaxOutputBytes > 0) {
    const auto cap = static_cast<size_t>(MaxOutputBytes);
    for (std::string* s : {&r.Stdout, &r.Stderr}) {
      if (s->size() > cap) {
        s->resize(cap);
        r.Truncated = true;
      }
    }
  }
  return r;
}

Expected<std::string> RunWinrmCommand::executeScript(const std::string& host, const std::string& user,
                                                     const std::string& password, const std::string& command,
                                                     const std::string& shell, const std::string& stdinText,
                                                     bool useTLS, const std::string& cert) {
  const std::string name = NormalizeWinRMUsername(user);
  auto script = getWinrmPythonScriptFilePath();
  if (!script) return Fail("failed to get script path, Error: {}", script.error().Message());
  auto interpreter = ensurePywinrmInstalled();
  if (!interpreter) return Fail(Wrapf(interpreter.error(), "failed to ensure pywinrm module is installed: {}"));

  std::vector<std::string> args = {*script,    "--server", host,    "--username", name,
                                   "--command", command,   "--shell", shell};
  if (useTLS) args.insert(args.end(), {"--secure", "true"});
  if (!cert.empty()) args.insert(args.end(), {"--certificate", Base64StdEncode(cert)});
  if (AllowUnverifiedTLS) args.push_back("--skip-cert-validation");
  std::optional<std::string> input;
  if (!stdinText.empty()) {
    args.push_back("--read-command-stdin");
    input = stdinText;
  }
  std::string out, err;
  auto ex = RunChild(CancelContext::Background(), ChildSpec{*interpreter, args, {PasswordEnv(password)}, input},
                     [&](std::string_view d) { out += d; }, [&](std::string_view d) { err += d; });
  if (!ex) return Fail(ex.error());
  std::string stdoutText = joinLines(out), stderrText = joinLines(err);
  if (stderrText.empty() && ex->Success()) return stdoutText;
  const std::string exitText = ex->Success() ? "<nil>" : ex->text;
  return Fail(Error::WithPayload(fmt::format("Failure while running command: {}, {}\n", stderrText, exitText),
                                 ScriptOutput{stdoutText}));
}

Expected<std::string> RunWinrmCommand::RunCMDCommand(const std::string& host, const std::string& user,
                                                     const std::string& password, const std::string& command,
                                                     bool useTLS, const std::string& cert) {
  return executeScript(host, user, password, command, "CMD", "", useTLS, cert);
}

Expected<std::string> RunWinrmCommand::RunPowershellCommand(const std::string& host, const std::string& user,
                                                            const std::string& password, const std::string& command,
                                                            bool useTLS, const std::string& cert) {
  return executeScript(host, user, password, command, "PowerShell", "", useTLS, cert);
}

Expected<std::string> RunWinrmCommand::RunEncodedPowershellWithStdin(const std::string& host, const std::string& user,
                                                                     const std::string& password,
                                                                     const std::string& command,
                                                                     const std::string& stdinText, bool useTLS,
                                                                     const std::string& cert) {
  return executeScript(host, user, password, command, "PowerShell", stdinText, useTLS, cert);
}

std::unique_ptr<WinrmCommand> NewCommandRunner() {
  const char* allow = std::getenv(std::string(allowUnverifiedTLSEnv).c_str());
  const bool allowUnverified = allow != nullptr && EqualFold(TrimSpace(allow), "true");
  const char* client = std::getenv("MORVELIN_WINRM_CLIENT");
  if (client != nullptr && EqualFold(TrimSpace(client), "go")) {
    const char* t = std::getenv("MORVELIN_WINRM_TRANSPORT");
    auto transport = ParseTransport(t != nullptr ? t : "");
    if (transport && *transport == kTransportKerberos) {
      transport = Fail(Wrapf(ErrKerberosNotConfigured(), "{}: kerberos is supported for KVT only"));
    }
    if (transport) {
      auto g = std::make_unique<GoClient>();
      g->Transport = *transport;
      g->AllowUnverifiedTLS = allowUnverified;
      return g;
    }
    log::Warnf("{}: {}; using the python winrm client", "MORVELIN_WINRM_TRANSPORT", transport.error().Message());
  }
  auto r = std::make_unique<RunWinrmCommand>();
  r->AllowUnverifiedTLS = allowUnverified;
  return r;
}

}  // namespace morvelin::winrm
