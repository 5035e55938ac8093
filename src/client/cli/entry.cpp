#include "client/cli/entry.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>

#include "client/cli/root.h"
#include "client/config/paths.h"
#include "client/headers.h"
#include "client/runner.h"
#include "core/stack_thread.h"
#include "core/strconv.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/output_file.h"
#include "infra/http_ex/prepare.h"
#include "infra/log/standard_output.h"
#include "infra/plugin/plugin.h"

namespace morvelin::clientcli {

namespace {

// The report of an allocation that failed, a line of its own (written
// without allocating).
constexpr char kOutOfMemoryLine[] = "out of memory: the command needs more memory than the system grants it\n";

// The line of a length past what a container holds (std::length_error), the
// library's own text left out: written without allocating.
constexpr char kLengthErrorLine[] = "internal error: a length past what the program can hold\n";
static_assert(std::string_view(kLengthErrorLine).substr(0, sizeof client::kLengthErrorText - 1) ==
              client::kLengthErrorText);

bool IsAllocationFailure(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool IsLengthError(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const std::length_error&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::terminate_handler g_previousTerminate = nullptr;

// An allocation that fails where nothing catches it (a command's own
// thread, a function that may not throw) ends the process as a failed
// command does: the message and exit code 1, never an abort; so does a
// length past what a container holds, in its own words. Any other
// escaped fault keeps the run-time's report.
[[noreturn]] void onTerminate() {
  if (IsAllocationFailure(std::current_exception())) {
    (void)!::write(STDERR_FILENO, kOutOfMemoryLine, sizeof kOutOfMemoryLine - 1);
    ::_exit(1);
  }
  if (IsLengthError(std::current_exception())) {
    (void)!::write(STDERR_FILENO, kLengthErrorLine, sizeof kLengthErrorLine - 1);
    ::_exit(1);
  }
  if (g_previousTerminate != nullptr) g_previousTerminate();
  std::abort();
}

void InstallAllocationFailureRule() {
  static const bool installed = [] {
    g_previousTerminate = std::set_terminate(onTerminate);
    return true;
  }();
  (void)installed;
}

// The text of a failure as standard error shows it: whatever words it
// quotes, it reaches the terminal with no control character but its own
// line ends.
std::string Shown(const Error& e) { return strconv::EscapeUnprintableKeepingLines(e.Message()); }

bool HelpRequested(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "-h" || a == "--help"; });
}

// A version query: the root's own flags (no command word) asking for the
// version. It is answered locally, like help.
bool VersionRequested(const std::vector<std::string>& args) {
  if (args.size() < 2 || !args[1].starts_with("-")) return false;
  return std::any_of(args.begin() + 1, args.end(), [](const std::string& a) {
    return a == "-v" || a == "--version" || a.starts_with("--version=");
  });
}

int run(std::vector<std::string>& args, config::Startup& startup, std::ostream& out, std::ostream& err) {
  // The modules the program carries are kept in files of its own, in the
  // per-user folder, written once for the build.
  plugin::KeepCarriedModulesIn(+[]() -> std::string {
    auto dir = config::MorvelinDir();
    return dir ? *dir + "modules/" : std::string();
  });
  // The flag sets the environment, and before any thread starts: the
  // preparing thread below reads the environment (module loading, the
  // crypto library's start-up), and a setenv that adds a name may move the
  // environment's table under a getenv running beside it.
  startup.ApplyNonInteractiveFlag(args);
  // The TLS library reads the configuration OPENSSL_CONF names by itself,
  // on the preparing thread below or at any first use, and can be told
  // there to load code: the file is judged before, as the program's own
  // files are, and the library is handed the file judged, never its name
  // again; a FIFO there fails the run at once instead of holding it up.
  if (auto judged = fsutil::HandLibraryFileOfVariable("OPENSSL_CONF"); !judged) {
    err << "the TLS library's configuration (OPENSSL_CONF) is refused: " << Shown(judged.error()) << "\n";
    return 1;
  }
  // A command line that names a jq expression starts the expression's
  // child only once the command line, the profile and the command's checks
  // passed (the runner starts it then): the child runs the jq engine, a
  // module the program carries and keeps in the per-user folder, and a run
  // refused before loads and keeps no module.
  // A command that reaches the platform loads its HTTP engine (a module the
  // program carries, kept in the per-user folder by its first load) once
  // its command line and checks have passed and its client is built, then
  // the crypto library's tables that the replies' keys need, while the
  // client reads what it keeps. A run refused before that, and a command
  // that makes no request (configure, set-default-profile, unconfigure),
  // loads no module and keeps none; a request made elsewhere (the version
  // check, a rotation's own client) loads the engine when it is sent.
  client::RunnerHooks prepared;
  prepared.requestsFollow = [] { http_ex::PrepareTransportInBackground(crypto_ex::PrepareCryptoLibrary); };
  client::SetRunnerHooks(std::move(prepared));

  if (auto r = startup.FirstTimeInstallation(args); !r) {
    out << "failed to initialize CLI, error: " << Shown(r.error()) << "\n";
    return 1;
  }

  // The bare program, help and the version are answered locally: their
  // only request, if any, is the version check, which applies the
  // profile's trust itself; nothing else of the settings is read for them.
  const bool bareOrHelp = args.size() <= 1 || HelpRequested(args);
  const bool localAnswer = bareOrHelp || VersionRequested(args);
  // A write of several files as one (a certificate and its key) that a run
  // cut short is finished before any command runs, whichever it is, so
  // that no file is left unmatched with its pair: where nothing is pending
  // this is one look-up of the account and one look at its folder.
  if (!localAnswer) {
    for (const std::string& note : fsutil::FinishUnfinishedWrites())
      err << strconv::EscapeUnprintableKeepingLines(note) << "\n";
  }
  if (!localAnswer) startup.ApplyStartupProfileTLS(args);
  // A custom header that would frame the command's requests ends the run
  // before any request.
  if (auto r = client::CheckHeadersOfEnvironment(); !r && !localAnswer) {
    err << Shown(r.error()) << "\n";
    return 1;
  }

  // A failed version check never changes the outcome. It is reported on
  // standard error so that it cannot corrupt a command's --json output.
  if (auto r = startup.DownloadLastVersionInfo(false); !r) {
    err << "failed to check latest CLI version, error: " << Shown(r.error()) << "\n";
  }

  if (!localAnswer && startup.EffectiveCurlGatewayURL(args).empty()) {
    // A failed address look-up, now or when the first platform client needs
    // it: non-interactive runs go on after a warning, others end with it.
    auto addressFailure = [&startup, &err](const Error& e) -> Result<void> {
      if (!startup.IsCliNonInteractive()) return Fail(e);
      err << "warning: failed to initialize SaaS DNS (continuing): " << Shown(e) << "\n";
      return {};
    };
    if (auto r = startup.InitDuzDns(addressFailure); !r) {
      if (auto fatal = addressFailure(r.error()); !fatal) {
        err << Shown(fatal.error()) << "\n";
        return 1;
      }
    }
  }

  startup.SetCliInitialFlags(args);

  auto root = Root([&startup] { return startup.CheckVersion(); });
  std::vector<std::string> line(args.begin() + (args.empty() ? 0 : 1), args.end());
  if (auto r = root->RunWith(line, &out, nullptr, {}); !r) {
    err << Shown(r.error()) << "\n";
    return 1;
  }

  if (bareOrHelp) {
    auto [newer, version] = startup.CheckVersion();
    if (newer) {
      out << "A new version of Morvelin CLI is available: " << version << " \n";
      out << "To update, run: morvelin update\n";
    }
  }
  return 0;
}

}  // namespace

int Main(std::vector<std::string> args, config::Startup& startup, std::ostream& out, std::ostream& err) {
  // Crash guard: a fault that unwinds to here is printed on one line and
  // ends the process with 1; an allocation failure anywhere else as well.
  InstallAllocationFailureRule();
  // The HTTP engine a run started opening is ready before the process
  // ends, whatever the run's outcome.
  struct finishPreparing {
    ~finishPreparing() { http_ex::FinishPreparingTransport(); }
  } finish;
  // The command's walks of values on this thread (its reply decoded, its
  // record encoded, held and printed, its messages) share one sized stack:
  // the command starts at most one thread of it here.
  StackWalk walks;
  // Output that did not reach `out`, found as it was written or now, fails
  // the run, whatever the command said.
  auto outputReached = [&out, &err](int code) {
    if (const int failed = log::FlushAndCheck(out); failed != 0) {
      err << log::WriteErrorText(failed) << "\n";
      return 1;
    }
    return code;
  };
  try {
    return outputReached(run(args, startup, out, err));
  } catch (const std::exception& e) {
    (void)outputReached(1);
    if (IsAllocationFailure(std::current_exception())) {
      err << kOutOfMemoryLine;
    } else if (IsLengthError(std::current_exception())) {
      err << strconv::EscapeUnprintableKeepingLines(client::FaultOfException().Message()) << "\n";
    } else {
      err << strconv::EscapeUnprintableKeepingLines(e.what()) << "\n";
    }
  } catch (...) {
    (void)outputReached(1);
    err << "unknown fault\n";
  }
  return 1;
}

}  // namespace morvelin::clientcli
