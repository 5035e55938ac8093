/*
 * Sets the program up in two stages, each driven by a file in the per-user folder. While the
 * settings file is missing, FirstTimeInstallation adopts an older one or writes a new one, and at
 * a console goes on to ask for a profile and perhaps another address. That stage ends by writing
 * the "path" marker, and while the marker exists a console run offers to move the program and
 * extend PATH, then removes the marker and ends the process. Failures after the settings file is
 * first written are mostly printed and passed over, so an unanswered question doesn't undo the
 * set-up.
 */
#include "client/config/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>

#include <fmt/format.h>

#include "client/config/env.h"
#include "client/config/fsutil.h"
#include "client/config/paths.h"
#include "client/config/self_update.h"
#include "client/config/settings.h"
#include "client/config/weburl.h"
#include "core/strconv.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/routines/routines.h"

namespace morvelin::config {

namespace {

std::ostream& Out(InstallIO& io) { return io.out != nullptr ? *io.out : std::cout; }
std::ostream& Err(InstallIO& io) { return io.err != nullptr ? *io.err : std::cerr; }
// A value set in io wins over the terminal check, which lets a caller fix the answer.
bool AtConsole(const InstallIO& io) { return io.console.value_or(::isatty(STDIN_FILENO) == 1); }

std::string Trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\v\f";
  auto b = s.find_first_not_of(ws);
  // Blank text must stop here, as substr would throw on a start of npos.
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// Enter alone accepts, in line with the capital Y in the "(Y/n)" prompts.
bool IsYes(const std::string& a) { return a.empty() || a == "y" || a == "Y"; }

// The running program's file; where the kernel says it is at no path any
// more, no text is taken for one.
Result<std::string> SelfPath() {
  MORVELIN_TRY(running, FindRunningProgram());
  if (running.path.empty())
    return Fail("failed to find the running program: its file was removed or replaced since it started");
  return running.path;
}

Result<void> createDirIfNotExists(const std::string& dir) {
  // A path that is already there is left untouched, its mode included.
  if (PathExists(dir)) return {};
  if (auto r = MkdirAll(dir); !r)
    return Fail("Failed to create dir, Path: {}, Error: {}\n", dir, r.error().Message());
  return {};
}

// Moves the program (a rename, replacing any file there) and makes it
// executable; under sudo it goes to the invoking user (the owner of that
// user's home). Both are set on the file moved, never by its name.
Result<void> copyFile(const std::string& src, const std::string& dst) {
  // Stays empty outside sudo, and also when the user's home can't be found or examined; the move
  // then goes ahead with no owner given.
  std::optional<fsutil::FileOwner> owner;
  if (const char* sudo = std::getenv("SUDO_USER"); sudo != nullptr && *sudo != '\0') {
    if (auto home = UserHomeByName(sudo); home) {
      struct stat st {};
      if (stat(home->c_str(), &st) == 0) owner = fsutil::FileOwner{st.st_uid, st.st_gid};
    }
  }
  return fsutil::MoveFileAndSet(src, dst, 0755, owner);
}

}  // namespace

Result<void> addSettingsFile(const std::string& address) {
  // The parse only decides whether to go on; the address is stored as typed. Because it comes
  // before the write, a bad address leaves an existing settings file as it was.
  if (auto u = ParseWebURL(address); !u)
    return Fail("failed to parse Morvelin URL, error: {}", u.error().Message());
  return WriteRegularFile(GetPath("settings"), FirstSettingsContent(address), 0644);
}

// Writes the marker that opens the second stage. FirstTimeInstallation tests only that the file
// exists and doesn't read the PATH text in it. A failed write is ignored, which means the offers
// aren't made.
void savePathToFile() {
  const char* path = std::getenv("PATH");
  (void)WriteRegularFile(GetPath("path"), path != nullptr ? path : "", 0644);
}

Result<std::string> promptMorvelinURL(InstallIO& io) {
  std::string dflt(kDefaultServiceHost);
  auto answer =
      io.prompter->PromptWithDefault(fmt::format("By default, the Morvelin URL is {}. Use a different URL if "
                                                 "another SaaS environment is being used.",
                                                 dflt),
                                     dflt);
  if (!answer) return Fail(answer.error());
  std::string a = *answer;
  if (a.starts_with("https://")) a.erase(0, 8);
  if (a.starts_with("http://")) a.erase(0, 7);
  return a;
}

// Asks for one profile and saves it. Answers gather in a local ClientProfile that is stored only
// near the end, so giving up at any question saves nothing. The optional is always filled on
// success; it is there to match promptConfigure, which can also report a refusal.
Result<std::optional<ClientProfile>> conf(InstallIO& io) {
  // One error stands for a failed prompt and for an answer outside the offered choices; the
  // prompter's own cause isn't passed on.
  const Error aborted("failed to configure profile, aborting");
  Prompter& pr = *io.prompter;
  auto ask = [&](const std::string& msg) -> Result<std::string> {
    auto a = pr.PromptBasic(msg, false);
    if (!a) return Fail(aborted);
    return *a;
  };
  auto required = [&](const std::string& msg) -> Result<std::string> {
    auto a = pr.PromptBasic(msg, true);
    if (!a) return Fail(aborted);
    return *a;
  };
  auto secret = [&](const std::string& msg) -> Result<std::string> {
    auto a = pr.GetSecretFromUser(msg);
    if (!a) return Fail(aborted);
    return *a;
  };
  ClientProfile p;
  auto name = pr.PromptWithDefault("Profile Name: ", "default");
  if (!name) return Fail(aborted);
  p.ProfileName = *name;
  Out(io)
      << "Access Type (enter for access_key): \n  1) access_key \n  2) aws_iam \n  3) azure_ad \n  4) saml \n"
         "  5) ldap\n  6) email/password\n  7) oidc\n  8) k8s\n  9) gcp\n  10) certificate\n  11) oci\n";
  MORVELIN_TRY(choice, ask(""));
  // Enter picks access_key, as the menu says. Choices are compared as text, so "saml" or "12"
  // reaches the last branch and aborts.
  if (choice.empty() || choice == "1") {
    p.AccessType = kAccessKey;
    MORVELIN_TRY(id, ask("Access ID: "));
    MORVELIN_TRY(key, secret("Access Key:"));
    p.AccessId = id;
    p.AccessKey = key;
  } else if (choice == "2") {
    p.AccessType = kAwsIam;
  } else if (choice == "3") {
    p.AccessType = kAzureAD;
  } else if (choice == "4") {
    p.AccessType = kSAML;
  } else if (choice == "5") {
    p.AccessType = kLDAP;
    MORVELIN_TRY(url, required("Address URL for ldap proxy: "));
    p.LdapParams.LdapProxyUrl = url;
  } else if (choice == "6") {
    p.AccessType = kPassword;
    MORVELIN_TRY(email, ask("Admin Email: "));
    MORVELIN_TRY(pass, secret("Admin Password:"));
    p.AccessEmail = email;
    p.AccessPass = pass;
  } else if (choice == "7") {
    p.AccessType = kOIDC;
  } else if (choice == "8") {
    p.AccessType = kK8S;
    MORVELIN_TRY(gw, required("Gateway URL: "));
    MORVELIN_TRY(cfg, required("K8S Auth config name: "));
    p.GatewayURL = gw;
    p.K8SAuthParams.K8SAuthConfigName = cfg;
  } else if (choice == "9") {
    p.AccessType = kGCP;
    auto aud = pr.PromptWithDefault("Audience for JWT: ", "morvelin.io");
    if (!aud) return Fail(aborted);
    p.GCPParams.GCPAudience = *aud;
  } else if (choice == "10") {
    p.AccessType = kCert;
    MORVELIN_TRY(cert, required("Certificate file path:"));
    MORVELIN_TRY(key, required("Private key file path:"));
    p.CertAuthParams.CertFileName = cert;
    p.CertAuthParams.KeyFileName = key;
  } else if (choice == "11") {
    p.AccessType = kOCI;
    MORVELIN_TRY(kind, required("OCI auth type [instance/apikey/resource]:"));
    // The comparison is exact, so "Instance" aborts as well.
    if (kind != "instance" && kind != "apikey" && kind != "resource") return Fail(aborted);
    p.OCIAuthParams.OCIAuthType = kind;
    MORVELIN_TRY(groups, ask("Group OCIDs (comma seperated, optional):"));
    if (!groups.empty()) {
      size_t start = 0;
      // Cuts the list at commas. For "a, b" the first pass takes "a" and moves start to 2; the
      // second finds no comma, takes " b", trims it to "b" and stops. An npos count makes substr
      // run to the end of the text.
      for (;;) {
        auto comma = groups.find(',', start);
        p.OCIAuthParams.OCIGroupOCIDS.push_back(
            Trim(std::string_view(groups).substr(start, comma == std::string::npos ? comma : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
  } else {
    return Fail(aborted);
  }
  // The remaining types share this question. access_key has already asked for its id, and
  // email/password signs in without one.
  if (p.AccessType != kPassword && p.AccessType != kAccessKey) {
    MORVELIN_TRY(id, ask("Access ID: "));
    p.AccessId = id;
  }
  // The profile is stored before the success message, so a failed save returns its error and
  // nothing claims success.
  MORVELIN_TRY_VOID(UpdateClientProfile(p));
  Out(io) << fmt::format("The profile: {} was successfully configured\n",
                         strconv::EscapeUnprintable(p.ProfileName));
  // The move comes last because the message above still reads the profile's name.
  return std::optional<ClientProfile>(std::move(p));
}

// Has three outcomes: an error when a prompt or the save fails, an empty optional when the user
// declines, and the saved profile otherwise.
Result<std::optional<ClientProfile>> promptConfigure(InstallIO& io) {
  MORVELIN_TRY(answer, io.prompter->PromptBasic("Would you like to configure a profile? (Y/n)", false));
  // GCC 12 reports "'*(const unsigned char*)((char*)&answer + offsetof(...))'
  // may be used uninitialized" in char_traits::compare: the short-string
  // bytes of a string moved out of a Result, which the move copies up to the
  // length the comparison reads. A false report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  if (!IsYes(answer)) return std::optional<ClientProfile>();
#pragma GCC diagnostic pop
  return conf(io);
}

Result<std::string> getDestinationPath() {
  auto home = CurrentUserHome();
  if (!home) return Fail("failed to get user home dir, Error: {}", home.error().Message());
  return *home + "/.morvelin/bin/" + std::string(kProgramFileName);
}

// Returns the new path once the program is moved and an empty string when the user declines, so
// the caller must test for empty before it cuts a folder out of the result.
Result<std::string> setExecutableInPath(InstallIO& io) {
  MORVELIN_TRY(dest, getDestinationPath());
  MORVELIN_TRY(
      answer,
      io.prompter->PromptBasic(
          fmt::format("Would you like to move '{}' binary to: {}? (Y/n)", kProgramFileName, dest), false));
  // The false report of promptConfigure above, at -O3 (Release) here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  if (!IsYes(answer)) return std::string();
#pragma GCC diagnostic pop
  // A rename needs its target folder to exist. For "/home/u/.morvelin/bin/morvelin" the part
  // before the last slash is "/home/u/.morvelin/bin".
  MORVELIN_TRY_VOID(createDirIfNotExists(dest.substr(0, dest.find_last_of('/'))));
  MORVELIN_TRY(self, io.executablePath ? io.executablePath() : SelfPath());
  MORVELIN_TRY_VOID(copyFile(self, dest));
  Out(io) << "The cli was successfully moved to path: " << strconv::EscapeUnprintable(dest) << "\n";
  return dest;
}

// Compares whole entries between colons, so "/opt/bin" isn't found in "/opt/bin2:/usr/bin". The
// text must match exactly: an entry "/opt/bin/" with a final slash doesn't count as "/opt/bin".
// The last entry has no colon after it and is compared before the loop gives up.
bool checkCurrExecutionPathIsInPath(const std::string& pathValue, const std::string& folder) {
  size_t start = 0;
  for (;;) {
    auto sep = pathValue.find(':', start);
    if (pathValue.substr(start, sep == std::string::npos ? sep : sep - start) == folder) return true;
    if (sep == std::string::npos) return false;
    start = sep + 1;
  }
}

Result<void> exportExecutableDirToPATH(InstallIO& io, const std::string& folder) {
  const char* path = std::getenv("PATH");
  // An unset PATH is treated as empty, so the question is still asked. A folder already listed
  // ends the step without a question.
  if (checkCurrExecutionPathIsInPath(path != nullptr ? path : "", folder)) return {};
  MORVELIN_TRY(
      answer,
      io.prompter->PromptBasic(
          fmt::format("Would you like to add '{}' To user PATH environment variable? (Y/n)", folder), false));
  // The false report of promptConfigure above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  if (!IsYes(answer)) return {};
#pragma GCC diagnostic pop
  // The caller prints this error together with a hint to add the folder by hand.
  if (!io.pathUpdater) return Fail("Failed to update user 'PATH' Env.\n");
  if (auto r = io.pathUpdater(folder); !r)
    return Fail("Failed to update user 'PATH' Env, Error: {}.\n", r.error().Message());
  Out(io) << fmt::format(
      "Run the following commands to start using Morvelin CLI:\n\tsetx PATH \"%PATH%;{}\" (Update PATH "
      "Permanently)\n\tset \"PATH=%PATH%;{}\" (Update PATH for current session)\n",
      strconv::EscapeUnprintable(folder), strconv::EscapeUnprintable(folder));
  return {};
}

Result<void> FirstTimeInstallation(std::vector<std::string>& args, InstallIO io) {
  // Comes before any file is looked at or written, so a non-interactive run leaves the set-up for
  // a later one.
  if (IsCliNonInteractive()) return {};
  // Filled in here because io is this function's own copy; the caller's object keeps its empty
  // member.
  if (!io.exit) io.exit = [](int code) { routines::ExitProcess(code); };
  const bool console = AtConsole(io);
  if (!settingsFileExists()) {
    std::string settings = GetPath("settings");
    std::string production = GetPath("settings.production");
    // Taken over through the folders the rename judges: a settings file that
    // another account could have put there is never the one used.
    if (PathExists(production) && fsutil::RenameOwnFile(production, settings)) return {};
    // Reached also when the rename of settings.production failed. If this rename fails too, fresh
    // default settings are written before the old file is removed. Either way the run returns with
    // no banner and no questions, and the typed command goes ahead.
    std::string apiGw = GetPath("settings.api-gw");
    if (PathExists(apiGw)) {
      if (!fsutil::RenameOwnFile(apiGw, settings)) {
        MORVELIN_TRY_VOID(addSettingsFile(std::string(kDefaultServiceHost)));
        (void)RemoveOwnFile(apiGw);
      }
      return {};
    }
    // Without a console the banner stays off standard output, which may be
    // a protocol's (an MCP client's) or a pipeline's.
    std::ostream& banner = console ? Out(io) : Err(io);
    banner << "MORVELIN-CLI, first use detected\n"
           << "For more info please visit: " << kDocumentationLink << "\n";
    // Flushed so the banner is out before the prompter, which may write by another route, asks
    // anything.
    banner.flush();
    std::string address(kDefaultServiceHost);
    bool wantProfile = true;
    bool setUpArgs = false;
    // A lone program name has no arguments to look through, and args then stays as it is.
    if (args.size() >= 2) {
      for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--init") {
          wantProfile = false;
          setUpArgs = true;
        }
        if (args[i] == "--morvelin-url") {
          // Checked before args[i + 1] is read; the run fails here with no settings file written.
          if (i + 1 >= args.size()) return Fail("missing value for --morvelin-url flag");
          address = args[i + 1];
          setUpArgs = true;
        }
      }
      // Done after the loop, which still reads the old arguments. At a console any typed command
      // gives way to the version query; elsewhere only the set-up flags do that.
      if (console || setUpArgs) args = {args[0], "--version"};
    }
    // Written before any question, so a user who breaks off later still has working settings.
    MORVELIN_TRY_VOID(addSettingsFile(address));
    // No marker is written on this path, so later runs don't make the move offers on its account.
    if (!console) return {};
    if (wantProfile) {
      // Stays empty both when the questions failed and when the user declined; the tests below
      // treat the two alike.
      std::optional<ClientProfile> profile;
      if (auto p = promptConfigure(io); !p) {
        Out(io) << strconv::EscapeUnprintableKeepingLines(p.error().Message()) << "\n";
      } else {
        profile = *p;
      }
      // Asked only while the default address is in use, so one given by --morvelin-url isn't
      // questioned. A profile whose id has exactly 16 characters skips the question; an empty id
      // or no profile leads to it.
      if (address == kDefaultServiceHost && (!profile || profile->AccessId.size() != 16)) {
        auto url = promptMorvelinURL(io);
        if (!url) {
          Out(io) << fmt::format("error occurred during prompt, using default Morvelin URL. Error: {}\n",
                                 strconv::EscapeUnprintableKeepingLines(url.error().Message()));
        } else if (auto r = addSettingsFile(*url); !r) {
          Out(io) << fmt::format("failed to add settings file, Error: {}\n",
                                 strconv::EscapeUnprintableKeepingLines(r.error().Message()));
        }
      }
      if (profile && profile->AccessType == kPassword) {
        // Without a cacheSession the step counts as a failed login. The failure is only printed,
        // and the profile stays saved.
        Result<void> r = io.cacheSession ? io.cacheSession(profile->ProfileName, profile->AccessPass)
                                         : Result<void>(Fail("no platform client in this build"));
        if (!r) {
          Out(io) << fmt::format("failed to log in with profile {}, Error: {}\n",
                                 strconv::EscapeUnprintable(profile->ProfileName),
                                 strconv::EscapeUnprintableKeepingLines(r.error().Message()));
        }
      }
      savePathToFile();
    }
  }
  // Looked for on every run that gets this far, so offers left open by an earlier run are made
  // now.
  std::string marker = GetPath("path");
  if (PathExists(marker)) {
    if (args.size() > 1) {
      for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--init") {
          // Takes the flag out and leaves the marker, so the offers wait for a later run.
          // {"morvelin", "--init"} becomes {"morvelin", "--version"}, while {"morvelin", "--init",
          // "list"} becomes {"morvelin", "list"}. Returning at once also matters because the erase
          // has shifted the elements the loop was walking.
          args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
          if (args.size() == 1) args.push_back("--version");
          return {};
        }
      }
    }
    // The offers wait for a run at a console.
    if (!console) return {};
    // Whether this fails, is declined or succeeds, the code below goes on to remove the marker and
    // exit, so the offers are meant to be made once.
    auto dest = setExecutableInPath(io);
    if (!dest) {
      Out(io) << strconv::EscapeUnprintableKeepingLines(dest.error().Message()) << "\n";
    } else if (!dest->empty()) {
      std::string folder = dest->substr(0, dest->find_last_of('/'));
      if (auto r = exportExecutableDirToPATH(io, folder); !r) {
        Out(io) << fmt::format("{}\nPlease add this path: '{}' to your PATH environment variable.\n",
                               strconv::EscapeUnprintableKeepingLines(r.error().Message()),
                               strconv::EscapeUnprintable(folder));
      }
    }
    (void)RemoveOwnFile(marker);
    Out(io).flush();
    // Ends the run because its program file may just have been moved. If a caller's own exit
    // function returns, the code falls through and reports success.
    io.exit(0);
  }
  return {};
}

}  // namespace morvelin::config
