#include "client/commands/uid_auto_rotate/uid_auto_rotate_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "client/commands/common/configure_command.h"
#include "client/config/env.h"
#include "client/config/file_lock.h"
#include "client/config/profile.h"
#include "client/config/startup_tls.h"
#include "client/uid_auto_rotate/clients.h"
#include "client/uid_auto_rotate/executable.h"
#include "client/uid_auto_rotate/rotation.h"
#include "client/uid_auto_rotate/rotation_log.h"
#include "client/uid_auto_rotate/token_file.h"
#include "core/gofmt.h"
#include "core/strconv.h"
#include "infra/authentication/universal_identity/token_file.h"
#include "infra/fsutil/fsutil.h"

namespace morvelin::commands {
namespace {

namespace rot = uid_auto_rotate;
namespace sched = uid_auto_rotate::scheduler;
using rot::LogLevel;

constexpr const char* kTokenFileUsage =
    R"x(cli:"i,token-file-path" usage:"Path to file containing the rotated UID token (default is ~/.morvelin/uid_rotator/uid-token or PROGRAMDATA\\morvelin\\uid_rotator\\uid-token)" json:"-")x";
constexpr const char* kGatewayUsage =
    R"x(cli:"gateway-api-url" usage:"Gateway URL for rotation requests (overrides MORVELIN_GATEWAY_URL env var)" json:"-")x";

// --gateway-api-url, else the relay URL in effect for this run.
std::string effectiveGatewayURL(const std::string& flag) {
  return flag.empty() ? config::effectiveCurlGatewayURL(config::GetProcessArgs()) : flag;
}

std::string networkMode(const std::string& gatewayURL) {
  return gatewayURL.empty() ? "saas (direct)" : "gateway (" + gatewayURL + ")";
}

Result<void> defaultTokenFile(std::string& path) {
  if (!path.empty()) return {};
  MORVELIN_TRY(p, rot::DefaultTokenFilePath());
  path = std::move(p);
  return {};
}

Result<void> validateSchedulingMode(const std::string& mode) {
  if (mode == "cron" || mode == "systemd" || mode == "windows-task") return {};
  return Fail("invalid scheduling mode: {}", mode);
}

Result<void> validateCronMode(const std::string& mode) {
  if (mode == "user" || mode == "system") return {};
  return Fail("invalid cron mode: {}", mode);
}

Result<std::unique_ptr<sched::Scheduler>> pickScheduler(const std::string& mode, const std::string& cronMode) {
  if (mode == "systemd") return std::unique_ptr<sched::Scheduler>(std::make_unique<sched::SystemdScheduler>());
  if (mode == "windows-task")
    return std::unique_ptr<sched::Scheduler>(std::make_unique<sched::WindowsTaskScheduler>());
  if (mode == "cron")
    return std::unique_ptr<sched::Scheduler>(std::make_unique<sched::CronScheduler>(cronMode == "system"));
  return Fail("unknown scheduling mode: {}", mode);
}

// Every scheduler status and uninstall look at, in their order.
std::vector<std::unique_ptr<sched::Scheduler>> allSchedulers() {
  std::vector<std::unique_ptr<sched::Scheduler>> all;
  all.push_back(std::make_unique<sched::CronScheduler>(false));
  all.push_back(std::make_unique<sched::CronScheduler>(true));
  all.push_back(std::make_unique<sched::SystemdScheduler>());
  all.push_back(std::make_unique<sched::WindowsTaskScheduler>());
  return all;
}

// The place of the scheduler of `mode` among allSchedulers.
size_t schedulerIndex(const std::string& mode, const std::string& cronMode) {
  if (mode == "cron") return cronMode == "system" ? 1 : 0;
  return mode == "systemd" ? 2 : 3;
}


// One job rotates a token file: installing one with `chosen` replaces the
// job of every other scheduler that rotates the same file, each said on
// standard error. The chosen scheduler holds one job, so a job of its own
// for another file is replaced by its Install: said before it.
void sayReplacedOwnJob(sched::Scheduler& chosen, const std::string& tokenFile) {
  auto entries = chosen.Status();
  if (!entries) return;
  for (const auto& e : *entries) {
    if (e.TokenFile.empty() || universal_identity::SameTokenFile(e.TokenFile, tokenFile)) continue;
    rot::LogRecord(LogLevel::Warn, "replacing the job of another token file", {{"mode", e.Mode}, {"token_file", e.TokenFile}});
    std::cerr << fmt::format("warning: the {} job that rotated {} is replaced by this one; that file is no longer rotated\n",
                             e.Mode, Q(e.TokenFile));
  }
}

Result<void> removeOtherJobs(size_t chosen, const std::string& tokenFile) {
  auto all = allSchedulers();
  for (size_t i = 0; i < all.size(); ++i) {
    if (i == chosen) continue;
    auto entries = all[i]->Status();
    if (!entries) continue;
    for (const auto& e : *entries) {
      if (e.TokenFile.empty() || !universal_identity::SameTokenFile(e.TokenFile, tokenFile)) continue;
      if (auto removed = all[i]->Uninstall(); !removed)
        return Fail(Wrapf(removed.error(), "the {} job that also rotates {} could not be removed: {}", e.Mode, Q(tokenFile)));
      rot::LogRecord(LogLevel::Info, "replaced the job of another scheduler", {{"mode", e.Mode}, {"token_file", tokenFile}});
      std::cerr << fmt::format("the {} job that rotated {} is replaced by this one\n", e.Mode, Q(tokenFile));
      break;
    }
  }
  return {};
}

// One init or uninstall at a time across processes: each reads the
// schedulers' tables, then changes them, and a job another run changed in
// between would go unsaid. The tables are the account's (its crontab, its
// user units), whatever the home a run was given or its session (a root job
// has none, sudo keeps another user's HOME), so the lock is the account's
// too: in the per-user folder of the home the account database names for
// it (fsutil::AccountFolder), where only the account (and root) writes and
// every run of it looks, never a folder every account can write.
Result<config::FileLock> lockSchedulerTables() {
  auto folder = fsutil::MakeAccountFolder();
  if (!folder) return Fail(Wrapf(folder.error(), "cannot lock the rotation schedulers: {}"));
  auto lock = config::LockOwnFile(*folder + "uid-rotate-schedulers.lock", rot::kSchedulerLockWait,
                                  "changing this account's rotation schedulers");
  if (!lock) return Fail(Wrapf(lock.error(), "cannot lock the rotation schedulers: {}"));
  return lock;
}

Result<std::unique_ptr<rot::LogFile>> openLog(const std::string& tokenFilePath) {
  auto log = rot::SetupLogger(universal_identity::PathBesideTokenFile(tokenFilePath, "", ".log"));
  if (!log) return Fail(Wrapf(log.error(), "failed to setup logger: {}"));
  return log;
}

}  // namespace

// ---- init ------------------------------------------------------------------------------

void uidAutoRotateInitCommand::Reflect(reflect::Fields& f) {
  f("UIDToken", UIDToken,
    R"x(cli:"uid-token" usage:"Initial Universal Identity token (or set MORVELIN_UID_TOKEN env var)" json:"-")x");
  f("Interval", Interval, R"x(cli:"*r,rotation-interval" usage:"Rotation interval in minutes (1,15,60,240,1440)" json:"-")x");
  f("TokenFilePath", TokenFilePath, kTokenFileUsage);
  f("GatewayURL", GatewayURL, kGatewayUsage);
  f("SchedulingMode", SchedulingMode,
    R"x(cli:"scheduling-mode" dft:"cron" usage:"Scheduler mode [cron/systemd/windows-task]" json:"-")x");
  f("CronMode", CronMode,
    R"x(cli:"cron-mode" dft:"user" usage:"Cron installation mode when --scheduling-mode=cron [user/system]" json:"-")x");
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> uidAutoRotateInitCommand::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (UIDToken.empty()) {
    if (const char* env = std::getenv("MORVELIN_UID_TOKEN"); env != nullptr) UIDToken = env;
  }
  if (UIDToken.empty())
    return Fail("uid token is required: provide via --uid-token or {} env var", "MORVELIN_UID_TOKEN");
  MORVELIN_TRY_VOID(sched::ValidateInterval(Interval));
  MORVELIN_TRY_VOID(validateSchedulingMode(SchedulingMode));
  if (SchedulingMode == "cron") MORVELIN_TRY_VOID(validateCronMode(CronMode));
  MORVELIN_TRY_VOID(defaultTokenFile(TokenFilePath));
  if (const std::string url = effectiveGatewayURL(GatewayURL); !url.empty()) MORVELIN_TRY_VOID(validateGatewayURL(url));
  MORVELIN_TRY(scheduler, pickScheduler(SchedulingMode, CronMode));
  if (auto available = scheduler->IsAvailable(); !available)
    return Fail(Wrapf(available.error(), "scheduler {} is not available: {}", Q(SchedulingMode)));
  // The account's lock needs a home of the account's: without one, init
  // fails here, before anything is written.
  if (auto home = fsutil::AccountHome(); !home)
    return Fail(Wrapf(home.error(), "cannot lock the rotation schedulers: {}"));
  return {};
}

client::RunResult uidAutoRotateInitCommand::Run(const client::RunContext&, sdk::Client*, bool) {
  MORVELIN_TRY(log, openLog(TokenFilePath));
  const std::string gatewayURL = effectiveGatewayURL(GatewayURL);
  const std::string network = networkMode(gatewayURL);
  rot::LogRecord(LogLevel::Info, "initializing uid auto-rotation",
                 {{"scheduling_mode", SchedulingMode}, {"interval", std::to_string(Interval)}, {"network_mode", network}});
  auto bin = rot::ResolveMorvelinBin();
  if (!bin) return Wrapf(bin.error(), "failed to resolve morvelin binary: {}");
  MORVELIN_TRY(scheduler, pickScheduler(SchedulingMode, CronMode));
  auto peer = rot::NewRotationClient(gatewayURL);
  if (auto valid = peer->ValidateToken(http_ex::CancelContext::Background(), UIDToken); !valid)
    return Wrapf(valid.error(), "token validation failed: {}");
  {
    // Not while a rotation of the file is under way.
    auto lock = rot::LockTokenFile(TokenFilePath);
    if (!lock) return Wrapf(lock.error(), "failed to write token file: {}");
    if (auto written = rot::WriteTokenFile(lock->File(), UIDToken); !written)
      return Wrapf(written.error(), "failed to write token file: {}");
  }
  sched::Config cfg{.Interval = static_cast<int>(Interval),
                    .TokenFilePath = TokenFilePath,
                    .MorvelinBin = *bin,
                    .GatewayURL = gatewayURL,
                    .NonInteractive = config::IsCliNonInteractive()};
  MORVELIN_TRY(tables, lockSchedulerTables());
  sayReplacedOwnJob(*scheduler, TokenFilePath);
  if (auto installed = scheduler->Install(cfg); !installed)
    return Wrapf(installed.error(), "failed to install scheduler: {}");
  if (auto removed = removeOtherJobs(schedulerIndex(SchedulingMode, CronMode), TokenFilePath); !removed)
    return removed.error();
  const std::string mode = SchedulingMode == "cron" ? "cron (" + CronMode + ")" : SchedulingMode;
  rot::LogRecord(LogLevel::Info, "uid auto-rotation initialized successfully",
                 {{"mode", mode}, {"token_file", TokenFilePath}});
  out = uidAutoRotateInitOutput{.Mode = mode,
                                .NetworkMode = network,
                                .TokenFilePath = TokenFilePath,
                                .Message = "UID auto-rotation initialized successfully"};
  return client::RunResult::Of(*out);
}

Result<void> uidAutoRotateInitCommand::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Scheduler:    {}\n", out->Mode);
  fctx.Printf("Network mode: {}\n", out->NetworkMode);
  fctx.Printf("Token file:   {}\n", strconv::EscapeUnprintable(out->TokenFilePath));
  fctx.Printf("{}\n", out->Message);
  return {};
}

// ---- rotate ----------------------------------------------------------------------------

void uidAutoRotateRotateCommand::Reflect(reflect::Fields& f) {
  f("TokenFilePath", TokenFilePath, kTokenFileUsage);
  f("GatewayURL", GatewayURL, kGatewayUsage);
  f("NonInteractive", NonInteractive,
    R"x(cli:"non-interactive" hidden:"true" dft:"false" usage:"Run without interactive prompts (used by scheduled rotation tasks)" json:"-")x");
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> uidAutoRotateRotateCommand::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(defaultTokenFile(TokenFilePath));
  if (int err = fsutil::StatErrno(TokenFilePath); err != 0)
    return Fail(Wrapf(fsutil::PathError("stat", TokenFilePath, err), "token file not found: {}"));
  if (const std::string url = effectiveGatewayURL(GatewayURL); !url.empty()) MORVELIN_TRY_VOID(validateGatewayURL(url));
  return {};
}

client::RunResult uidAutoRotateRotateCommand::Run(const client::RunContext&, sdk::Client*, bool) {
  MORVELIN_TRY(log, openLog(TokenFilePath));
  auto peer = rot::NewRotationClient(effectiveGatewayURL(GatewayURL));
  if (auto r = rot::RotateWithRetry(http_ex::CancelContext::Background(), *peer, TokenFilePath); !r)
    return r.error();
  return client::RunResult::Of(uidAutoRotateRotateOutput{});
}

Result<void> uidAutoRotateRotateCommand::Output(const client::RunContext&, cli::Context& fctx) {
  fctx.Printf("Token rotated successfully\n");
  return {};
}

// ---- status ----------------------------------------------------------------------------

void uidAutoRotateStatusCommand::Reflect(reflect::Fields& f) {
  f("TokenFilePath", TokenFilePath, kTokenFileUsage);
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> uidAutoRotateStatusCommand::PreRun(const client::RunContext&, cli::Context&, bool) {
  tokenFileNamed = !TokenFilePath.empty();
  return defaultTokenFile(TokenFilePath);
}

client::RunResult uidAutoRotateStatusCommand::Run(const client::RunContext&, sdk::Client*, bool) {
  std::string token;
  // A rotation ended before its end left a pair for the file: it is
  // settled under the file's lock, as a rotation settles it, and the token
  // shown is the one the platform takes.
  std::unique_ptr<rot::LogFile> log;
  if (universal_identity::FindKeptToken(TokenFilePath)) {
    MORVELIN_TRY(opened, openLog(TokenFilePath));
    log = std::move(opened);
  }
  auto settled = rot::SettleLeftPair(http_ex::CancelContext::Background(), TokenFilePath,
                                     [] { return rot::NewRotationClient(effectiveGatewayURL("")); });
  if (!settled) return settled.error();
  if (*settled) {
    token = std::move(**settled);
  } else {
    MORVELIN_TRY(read, tokenFileNamed ? rot::ReadNamedTokenFile(TokenFilePath) : rot::ReadTokenFile(TokenFilePath));
    token = std::move(read);
  }
  if (auto id = config::ExtractAccessIdFromUid(token); !id)
    return Wrapf(id.error(), "invalid uid token in {}: {}", Q(TokenFilePath));
  uidAutoRotateStatusOutput status{.TokenFilePath = TokenFilePath, .MaskedToken = rot::TokenFingerprint(token)};
  for (const auto& s : allSchedulers()) {
    auto entries = s->Status();
    if (!entries) continue;
    status.Entries.insert(status.Entries.end(), entries->begin(), entries->end());
  }
  out = std::move(status);
  return client::RunResult::Of(*out);
}

Result<void> uidAutoRotateStatusCommand::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Token file: {}\n", fctx.Color().Bold(out->TokenFilePath));
  fctx.Printf("Token:      {}\n", out->MaskedToken);
  if (out->Entries.empty()) {
    fctx.Printf("\nNo rotation scheduling configured.\n");
    return {};
  }
  fctx.Printf("\nScheduled rotations:\n");
  for (const auto& e : out->Entries)
    fctx.Printf("  [{}] {} - {}\n", e.Active ? "active" : "inactive", strconv::EscapeUnprintable(e.Mode),
                strconv::EscapeUnprintable(e.Details));
  return {};
}

// ---- uninstall -------------------------------------------------------------------------

void uidAutoRotateUninstallCommand::Reflect(reflect::Fields& f) {
  f("TokenFilePath", TokenFilePath, kTokenFileUsage);
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> uidAutoRotateUninstallCommand::PreRun(const client::RunContext&, cli::Context&, bool) {
  // An account with no home to name a default token file in (an unknown
  // uid without HOME) has no log beside one: nothing installed is looked
  // for all the same.
  if (auto named = defaultTokenFile(TokenFilePath); !named) noTokenFile = named.error().Message();
  return {};
}

client::RunResult uidAutoRotateUninstallCommand::Run(const client::RunContext&, sdk::Client*, bool) {
  // The log beside the token file and the account's lock, each where it
  // can be had: an account with no home it can use (an unknown uid, a home
  // /nonexistent or a read-only one) has nothing installed by this
  // program, which init installs only under that lock, and an uninstall
  // that finds nothing changes nothing. Where a job is found, each is
  // needed as ever.
  std::unique_ptr<rot::LogFile> log;
  std::optional<Error> noLog;
  if (!noTokenFile.empty()) {
    noLog = Errorf("failed to setup logger: {}", noTokenFile);
  } else if (auto opened = openLog(TokenFilePath)) {
    log = std::move(*opened);
  } else {
    noLog = opened.error();
  }
  rot::LogRecord(LogLevel::Info, "starting uid auto-rotation uninstall");
  auto tables = lockSchedulerTables();
  std::vector<std::unique_ptr<sched::Scheduler>> withJobs;
  for (auto& s : allSchedulers()) {
    auto entries = s->Status();
    if (entries && !entries->empty()) withJobs.push_back(std::move(s));
  }
  const bool found = !withJobs.empty();
  if (found && noLog) return *noLog;
  if (found && !tables) return tables.error();
  if (!found && (noLog || !tables)) {
    std::string why;
    if (noLog) why += noLog->Message();
    if (!tables) why += (why.empty() ? "" : "; ") + tables.error().Message();
    std::cerr << fmt::format(
        "warning: {}; no rotation job of this account was found in its crontab, the system's cron folder, its "
        "systemd user units or the task scheduler, so nothing was changed\n",
        why);
  }
  std::string failures;
  for (const auto& s : withJobs) {
    if (auto removed = s->Uninstall(); !removed)
      failures += (failures.empty() ? "" : "; ") + removed.error().Message();
  }
  uidAutoRotateUninstallOutput result{.TokenFilePath = TokenFilePath};
  // The sentences name the path as every other shown one is: escaped.
  const std::string shownPath = strconv::EscapeUnprintable(TokenFilePath);
  if (!found) {
    rot::LogRecord(LogLevel::Info, "no rotation scheduling found");
    result.Message = "No rotation scheduling found. Nothing to remove.";
  } else if (!failures.empty()) {
    rot::LogRecord(LogLevel::Warn, "uninstall completed with errors", {{"errors", failures}});
    result.Message =
        fmt::format("Rotation scheduling removed with errors: {}. Token file retained at {}.", failures, shownPath);
    out = result;
    return client::RunResult(Any::Of(result), Errorf("some schedulers failed to uninstall: {}", failures));
  } else {
    rot::LogRecord(LogLevel::Info, "rotation scheduling removed", {{"token_file", TokenFilePath}});
    result.Message = fmt::format("Rotation scheduling removed. Token file retained at {}.", shownPath);
  }
  out = result;
  return client::RunResult::Of(*out);
}

Result<void> uidAutoRotateUninstallCommand::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("{}\n", out->Message);
  return {};
}

}  // namespace morvelin::commands
