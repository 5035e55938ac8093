// The first run of the program on a machine: the settings file, an offer to
// configure a first profile, and an offer to move the program into a folder
// of its own.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "client/config/profile.h"
#include "client/config/prompts.h"
#include "core/error.h"

namespace morvelin::config {

// The hosted account service used when no other address is given, and where
// the first-run message points users.
inline constexpr std::string_view kDefaultServiceHost = "vault.morvelin.io";
inline constexpr std::string_view kDocumentationLink = "https://docs.morvelin.io";

// What the set-up talks to; each member has a working default except the
// ones marked optional.
struct InstallIO {
  Prompter* prompter = nullptr;  // required for the interactive steps
  std::ostream* out = nullptr;   // standard output when null
  std::ostream* err = nullptr;   // standard error when null
  // Whether somebody is at a console: standard input is a terminal (asked
  // of the system when unset). Without one nothing is asked.
  std::optional<bool> console;
  // Ends the process (std::exit when unset).
  std::function<void(int)> exit;
  // The running program's file (/proc/self/exe when unset).
  std::function<Result<std::string>()> executablePath;
  // Adds a folder to the user's persistent PATH; optional (none on this
  // system: the step then fails with a hint).
  std::function<Result<void>(const std::string& folder)> pathUpdater;
  // Logs in with an e-mail/password profile once and stores its session;
  // optional until the platform client exists.
  std::function<Result<void>(const std::string& profileName, const std::string& password)> cacheSession;
};

// Runs the first-time set-up when the settings file is missing (not in
// non-interactive mode). At a console it asks and may rewrite `args` (to a
// version query) or end the process. Without one (input from a pipe or a
// file: an MCP client, a script, a CI job) it only writes the settings file,
// with its two banner lines on standard error, and the typed command runs;
// only the set-up arguments "--init" and "--morvelin-url" turn the run into
// a version query.
Result<void> FirstTimeInstallation(std::vector<std::string>& args, InstallIO io);

// Writes the settings file's first content with the account-service address.
Result<void> addSettingsFile(const std::string& address);

Result<std::optional<ClientProfile>> promptConfigure(InstallIO& io);
Result<std::optional<ClientProfile>> conf(InstallIO& io);
Result<std::string> promptMorvelinURL(InstallIO& io);
void savePathToFile();
Result<std::string> setExecutableInPath(InstallIO& io);
Result<void> exportExecutableDirToPATH(InstallIO& io, const std::string& folder);
bool checkCurrExecutionPathIsInPath(const std::string& pathValue, const std::string& folder);

// The program's own file name and folder (<home>/.morvelin/bin).
inline constexpr std::string_view kProgramFileName = "morvelin";
Result<std::string> getDestinationPath();

}  // namespace morvelin::config
