// The start-up steps that belong to the per-user settings, profiles and
// installation. The program entry calls them, in its fixed order, through
// this one interface; `DefaultStartup` is what the program uses.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/config/env.h"
#include "client/config/settings.h"
#include "core/error.h"

namespace morvelin::config {

class Startup {
 public:
  virtual ~Startup() = default;
  // Turns --non-interactive into MORVELIN_CLI_NON_INTERACTIVE=true.
  virtual void ApplyNonInteractiveFlag(const std::vector<std::string>& args) = 0;
  // First run: creates the per-user folder; may rewrite the argument list.
  virtual Result<void> FirstTimeInstallation(std::vector<std::string>& args) = 0;
  // Installs the trusted TLS certificate of the profile named on the line.
  virtual void ApplyStartupProfileTLS(const std::vector<std::string>& args) = 0;
  // Refreshes the latest-version file (at most hourly unless forced).
  virtual Result<void> DownloadLastVersionInfo(bool force) = 0;
  // The gateway URL commands are relayed to, or empty.
  virtual std::string EffectiveCurlGatewayURL(const std::vector<std::string>& args) = 0;
  // Resolves the account-service address now and leaves the look-up of the
  // authentication addresses for the first platform client; `lateFailure`
  // decides what a failure of that look-up does to the run.
  virtual Result<void> InitDuzDns(StatusFailurePolicy lateFailure) = 0;
  virtual bool IsCliNonInteractive() = 0;
  // Process-wide flags: cache off, credentials clean-up, --debug.
  virtual void SetCliInitialFlags(const std::vector<std::string>& args) = 0;
  // Whether a newer version exists, and its version text.
  virtual std::pair<bool, std::string> CheckVersion() = 0;
};

// Process-wide switches set once at start-up (a view of the credentials
// switches, kept for callers that read them together).
struct ProcessFlags {
  bool cacheDisabled = false;
  bool credsCleanup = true;
  bool debug = false;
};
ProcessFlags& GetProcessFlags();

// The steps as the program runs them.
class DefaultStartup : public Startup {
 public:
  // Fixes the version-cache paths before the command line is read.
  DefaultStartup();
  void ApplyNonInteractiveFlag(const std::vector<std::string>& args) override;
  Result<void> FirstTimeInstallation(std::vector<std::string>& args) override;
  void ApplyStartupProfileTLS(const std::vector<std::string>& args) override;
  Result<void> DownloadLastVersionInfo(bool force) override;
  std::string EffectiveCurlGatewayURL(const std::vector<std::string>& args) override;
  // An unreadable settings file ends the process with 1 here, whatever the
  // run's mode; other failures are returned.
  Result<void> InitDuzDns(StatusFailurePolicy lateFailure) override;
  bool IsCliNonInteractive() override;
  void SetCliInitialFlags(const std::vector<std::string>& args) override;
  std::pair<bool, std::string> CheckVersion() override;

  // The first run's log-in of a new e-mail/password profile, which keeps
  // its session instead of the password (set by the program, which has the
  // platform client; unset, that step reports that it is unavailable).
  std::function<Result<void>(const std::string& profileName, const std::string& password)> cacheSession;
};

}  // namespace morvelin::config
