#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "client/uid_auto_rotate/scheduler/scheduler.h"
#include "core/gofmt.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/utils/utils.h"
#include "remote/winrm/child_process.h"

namespace morvelin::uid_auto_rotate::scheduler {
namespace {

std::string toolFailure(const char* what, const ToolRun& run) {
  return fmt::format("{}: {}: {}", what, utils::TrimSpace(run.output), run.err->Message());
}

std::string serviceUnit(const Config& cfg) {
  return "[Unit]\n"
         "Description=Morvelin UID token rotation\n"
         "\n"
         "[Service]\n"
         "Type=oneshot\n"
         "ExecStart=" +
         systemdExecStart(JobArguments(cfg)) + "\n";
}

std::string timerUnit(const Config& cfg) {
  return fmt::format(
      "[Unit]\n"
      "Description=Morvelin UID token rotation every {0} minutes\n"
      "\n"
      "[Timer]\n"
      "OnActiveSec=1min\n"
      "OnUnitActiveSec={0}min\n"
      "Unit={1}\n"
      "\n"
      "[Install]\n"
      "WantedBy=timers.target\n",
      cfg.Interval, kSystemdService);
}

}  // namespace

std::string systemdExecStart(const std::vector<JobArgument>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += '"';
    for (char c : a.text) {
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '%': out += "%%"; break;
        case '$': out += "$$"; break;
        default: out += c;
      }
    }
    out += '"';
  }
  return out;
}

Result<std::vector<std::string>> parseSystemdExecStart(const std::string& value) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < value.size()) {
    if (value[i] == ' ') {
      ++i;
      continue;
    }
    if (value[i] != '"') return Fail("unquoted word at {} in {}", i, Q(value));
    std::string word;
    for (++i;; ++i) {
      if (i >= value.size()) return Fail("unterminated quotes in {}", Q(value));
      char c = value[i];
      if (c == '"') break;
      if (c == '\\' || c == '%' || c == '$') {
        if (i + 1 >= value.size()) return Fail("dangling {} in {}", c, Q(value));
        char next = value[i + 1];
        const bool pair = c == '\\' ? (next == '\\' || next == '"') : next == c;
        if (!pair) return Fail("unescaped {} in {}", c, Q(value));
        word += next;
        ++i;
        continue;
      }
      word += c;
    }
    ++i;
    if (i < value.size() && value[i] != ' ') return Fail("no blank after a quoted word in {}", Q(value));
    args.push_back(std::move(word));
  }
  return args;
}

SystemdScheduler::SystemdScheduler() {
  system_ = ::geteuid() == 0;
  if (system_) {
    unitDir_ = "/etc/systemd/system";
    return;
  }
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    unitDir_ = (std::filesystem::path(xdg) / "systemd" / "user").string();
    return;
  }
  auto home = fsutil::CurrentUserHome();
  if (!home) {
    unitDirError_ = Wrapf(home.error(), "cannot determine home directory: {}").Message();
    return;
  }
  unitDir_ = (std::filesystem::path(*home) / ".config" / "systemd" / "user").string();
}

std::vector<std::string> SystemdScheduler::systemctlArgs(std::vector<std::string> rest) const {
  if (!system_) rest.insert(rest.begin(), "--user");
  return rest;
}

Result<void> SystemdScheduler::IsAvailable() {
  if (!unitDirError_.empty()) return Fail(Error(unitDirError_));
  if (!winrm::LookPath("systemctl")) return Fail("systemctl not found: executable file not found in $PATH");
  // A manager must answer, or nothing would ever start the timer.
  auto run = runTool("systemctl", systemctlArgs({"show-environment"}));
  if (run.err) return Fail(Error(toolFailure("the systemd manager does not answer", run)));
  return {};
}

Result<void> SystemdScheduler::Install(const Config& cfg) {
  if (!unitDirError_.empty()) return Fail(Error(unitDirError_));
  MORVELIN_TRY_VOID(ValidateInterval(cfg.Interval));
  MORVELIN_TRY_VOID(checkJobValues(cfg));
  if (auto made = fsutil::MkdirAll(unitDir_); !made)
    return Fail(Wrapf(made.error(), "failed to create unit folder {}: {}", Q(unitDir_)));
  const auto dir = std::filesystem::path(unitDir_);
  // The system's units (/etc/systemd/system) are the system's files; a
  // user's units are among the user's own.
  auto write = [this](const std::string& path, const std::string& text) {
    return system_ ? fsutil::WriteSystemFile(path, text, 0644) : fsutil::WriteRegularFile(path, text, 0644);
  };
  if (auto w = write((dir / kSystemdService).string(), serviceUnit(cfg)); !w)
    return Fail(Wrapf(w.error(), "failed to write service unit: {}"));
  if (auto w = write((dir / kSystemdTimer).string(), timerUnit(cfg)); !w)
    return Fail(Wrapf(w.error(), "failed to write timer unit: {}"));
  if (auto run = runTool("systemctl", systemctlArgs({"daemon-reload"})); run.err)
    return Fail(Error(toolFailure("failed to reload systemd", run)));
  if (auto run = runTool("systemctl", systemctlArgs({"enable", "--now", kSystemdTimer})); run.err)
    return Fail(Error(toolFailure("failed to enable the rotation timer", run)));
  return {};
}

Result<std::vector<Entry>> SystemdScheduler::Status() {
  if (!unitDirError_.empty()) return Fail(Error(unitDirError_));
  const std::string timer = (std::filesystem::path(unitDir_) / kSystemdTimer).string();
  if (!fsutil::PathExists(timer)) return std::vector<Entry>{};
  // is-active fails for any state but "active"; its output names the state.
  auto run = runTool("systemctl", systemctlArgs({"is-active", kSystemdTimer}));
  const std::string state = utils::TrimSpace(run.output);
  return std::vector<Entry>{{.Mode = system_ ? "systemd (system)" : "systemd (user)",
                             .Details = timer + " (" + (state.empty() ? "unknown" : state) + ")",
                             .Active = !run.err && state == "active",
                             .TokenFile = serviceTokenFile()}};
}

std::string SystemdScheduler::serviceTokenFile() const {
  const std::string service = (std::filesystem::path(unitDir_) / kSystemdService).string();
  auto text = system_ ? fsutil::ReadSystemFile(service) : fsutil::ReadOwnFile(service);
  if (!text) return "";
  constexpr std::string_view kHead = "ExecStart=";
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    const std::string_view line = std::string_view(*text).substr(start, end - start);
    if (line.starts_with(kHead)) {
      auto args = parseSystemdExecStart(std::string(line.substr(kHead.size())));
      return args ? jobTokenFile(*args) : "";
    }
    start = end + 1;
  }
  return "";
}

Result<void> SystemdScheduler::Uninstall() {
  if (!unitDirError_.empty()) return Fail(Error(unitDirError_));
  const auto dir = std::filesystem::path(unitDir_);
  const std::string timer = (dir / kSystemdTimer).string(), service = (dir / kSystemdService).string();
  if (!fsutil::PathExists(timer) && !fsutil::PathExists(service)) return {};
  std::optional<Error> failed;
  if (auto run = runTool("systemctl", systemctlArgs({"disable", "--now", kSystemdTimer})); run.err)
    failed = Error(toolFailure("failed to disable the rotation timer", run));
  for (const auto& f : {timer, service}) {
    bool missing = false;
    // Removed as they were written: a system unit under /etc, a user's below
    // the home.
    auto r = system_ ? fsutil::RemoveSystemFile(f, &missing) : fsutil::RemoveOwnFile(f, &missing);
    if (!r && !missing && !failed) failed = Wrapf(r.error(), "failed to remove the rotation unit: {}");
  }
  if (auto run = runTool("systemctl", systemctlArgs({"daemon-reload"})); run.err && !failed)
    failed = Error(toolFailure("failed to reload systemd", run));
  if (failed) return Fail(*failed);
  return {};
}

}  // namespace morvelin::uid_auto_rotate::scheduler
