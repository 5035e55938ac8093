// The native WinRM client: speaks WS-Management itself (wsman.h). Holds only
// settings; every call builds its own HTTP client and remote shell.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "remote/winrm/winrm.h"

namespace morvelin::winrm {

namespace wsman {
class Client;
}

class GoClient : public Runner, public WinrmCommand {
 public:
  std::string Transport;       // "ntlm" (also ""), "basic" or "kerberos"
  std::string KrbConfigPath;   // krb5.conf for "kerberos"; "" means not configured
  long long MaxOutputBytes = 0;  // cap of each output stream; 0 or less: none
  std::string CABundlePath;    // CA file when the endpoint has none; "": the gateway bundle
  bool RequireTrustedTLS = false;
  // HTTPS without any CA verifies against the system's trusted roots; only
  // this opt-in connects without verifying the host at all.
  bool AllowUnverifiedTLS = false;

  Expected<Result> RunContext(const CancelContext& ctx, const Endpoint& ep, const std::string& user,
                              const std::string& password, const Shell& shell, const std::string& command);
  Expected<Result> RunContextWithInput(const CancelContext& ctx, const Endpoint& ep, const std::string& user,
                                       const std::string& password, const Shell& shell, const std::string& command,
                                       const std::optional<std::string>& input) override;

  Expected<std::string> RunCMDCommand(const std::string& host, const std::string& user, const std::string& password,
                                      const std::string& command, bool useTLS, const std::string& cert) override;
  Expected<std::string> RunEncodedPowershellWithStdin(const std::string& host, const std::string& user,
                                                      const std::string& password, const std::string& command,
                                                      const std::string& stdinText, bool useTLS,
                                                      const std::string& cert) override;
  Expected<std::string> RunPowershellCommand(const std::string& host, const std::string& user,
                                             const std::string& password, const std::string& command, bool useTLS,
                                             const std::string& cert) override;

  // The library client for one call (exposed for tests of the checks that
  // come before any traffic).
  Expected<std::unique_ptr<wsman::Client>> newClient(const CancelContext& ctx, const Endpoint& ep,
                                                     const std::string& user, const std::string& password) const;

 private:
  Expected<std::string> runCompat(const std::string& host, const std::string& user, const std::string& password,
                                  const std::string& command, const Shell& shell, const std::string& stdinText,
                                  bool useTLS, const std::string& cert);
};

// 60 seconds, or the time left before the context's deadline when that is
// shorter.
std::chrono::milliseconds httpTimeout(const CancelContext& ctx);
// The command line a shell runs for a command.
Expected<std::string> commandLine(const Shell& shell, const std::string& command);

}  // namespace morvelin::winrm
