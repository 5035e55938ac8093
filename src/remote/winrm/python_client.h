// WinRM through the helper script "run_winrm_command.py" under a Python
// interpreter with pywinrm, and the factory that picks the runner behind
// WinrmCommand.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "remote/winrm/winrm.h"

namespace morvelin::winrm {

// The environment variable that carries the password to the script.
inline constexpr std::string_view pythonPasswordEnv = "MORVELIN_WINRM_PASSWORD";
// The opt-in to HTTPS without any certificate verification ("true").
inline constexpr std::string_view allowUnverifiedTLSEnv = "MORVELIN_WINRM_ALLOW_UNVERIFIED_TLS";

// The Runner that calls the script in its machine-readable mode.
class PythonClient : public Runner {
 public:
  std::string Transport;          // "ntlm" (also "") or "basic"
  long long MaxOutputBytes = 0;   // cap of each decoded stream; 0 or less: none
  std::string CABundlePath;       // CA file when the endpoint has none; "": the gateway bundle
  bool RequireTrustedTLS = false;
  bool AllowUnverifiedTLS = false;  // HTTPS without any CA skips verification only with this
  std::string Interpreter;        // "": the first that imports pywinrm
  std::string ScriptPath;         // "": the private copy of the script

  Expected<Result> RunContextWithInput(const CancelContext& ctx, const Endpoint& ep, const std::string& user,
                                       const std::string& password, const Shell& shell, const std::string& command,
                                       const std::optional<std::string>& input) override;
};

// The WinrmCommand that calls the script in its human-readable mode.
class RunWinrmCommand : public WinrmCommand {
 public:
  bool AllowUnverifiedTLS = false;

  Expected<std::string> RunCMDCommand(const std::string& host, const std::string& user, const std::string& password,
                                      const std::string& command, bool useTLS, const std::string& cert) override;
  Expected<std::string> RunEncodedPowershellWithStdin(const std::string& host, const std::string& user,
                                                      const std::string& password, const std::string& command,
                                                      const std::string& stdinText, bool useTLS,
                                                      const std::string& cert) override;
  Expected<std::string> RunPowershellCommand(const std::string& host, const std::string& user,
                                             const std::string& password, const std::string& command, bool useTLS,
                                             const std::string& cert) override;

 private:
  Expected<std::string> executeScript(const std::string& host, const std::string& user, const std::string& password,
                                      const std::string& command, const std::string& shell,
                                      const std::string& stdinText, bool useTLS, const std::string& cert);
};

// What a failed RunWinrmCommand call still printed on stdout.
struct ScriptOutput {
  std::string Stdout;
};

// Picks the native client when MORVELIN_WINRM_CLIENT is "go", else the
// script runner.
std::unique_ptr<WinrmCommand> NewCommandRunner();

// Interpreters tried in order: the virtual environment's, Debian's, then
// "python3" and "python" on PATH.
std::vector<std::string> pythonCandidates();
// The first candidate that imports the winrm module. Nothing is installed.
Expected<std::string> ensurePywinrmInstalled();
Expected<std::string> ensurePywinrmInstalled(const std::vector<std::string>& candidates);
// The script, written once per process into a private folder.
Expected<std::string> getWinrmPythonScriptFilePath();
// The script's text.
std::string_view winrmPythonScript();
// The failure of the script mapped to the sentinels.
Error classifyPythonFailure(std::string_view stderrText);

}  // namespace morvelin::winrm
