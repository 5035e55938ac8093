#include <unistd.h>

#include <filesystem>

#include "client/config/fsutil.h"
#include "client/uid_auto_rotate/scheduler/scheduler.h"
#include "core/gofmt.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/utils/utils.h"
#include "remote/winrm/child_process.h"

namespace morvelin::uid_auto_rotate::scheduler {
namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The lines without our marker and the job line below it.
std::vector<std::string> withoutOurs(const std::vector<std::string>& lines, std::vector<std::string>* ours) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == kCronMarker) {
      if (i + 1 < lines.size()) {
        if (ours != nullptr) ours->push_back(lines[i + 1]);
        ++i;
      }
      continue;
    }
    kept.push_back(lines[i]);
  }
  return kept;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The account's table, from standard output alone: "" when it has none
// (exit status 1 with a line "no crontab for <user>"); any other failure is
// the tool's message.
Result<std::string> readUserTable() {
  auto run = runTool("crontab", {"-l"});
  if (!run.err) return run.stdoutText;
  if (run.exitCode == 1) {
    for (const auto& line : splitLines(run.stderrText))
      if (utils::TrimSpace(line).starts_with("no crontab for")) return std::string();
  }
  return Fail(Wrapf(*run.err, "failed to list crontab: {}: {}", utils::TrimSpace(run.output)));
}

Result<void> writeUserTable(const std::string& table) {
  auto run = runTool("crontab", {"-"}, table);
  if (run.err) return Fail(Wrapf(*run.err, "failed to install crontab: {}: {}", utils::TrimSpace(run.output)));
  return {};
}

Result<std::string> jobLine(const Config& cfg, bool systemMode) {
  MORVELIN_TRY_VOID(ValidateInterval(cfg.Interval));
  MORVELIN_TRY_VOID(checkJobValues(cfg));
  MORVELIN_TRY(schedule, cronSchedule(cfg.Interval));
  return schedule + (systemMode ? " root " : " ") + cronCommand(JobArguments(cfg));
}

}  // namespace

Result<std::string> cronSchedule(int minutes) {
  switch (minutes) {
    case 1: return std::string("* * * * *");
    case 15: return std::string("*/15 * * * *");
    case 60: return std::string("0 * * * *");
    case 240: return std::string("0 */4 * * *");
    case 1440: return std::string("0 0 * * *");
  }
  MORVELIN_TRY_VOID(ValidateInterval(minutes));
  return Fail("invalid rotation interval {}", minutes);
}

std::string cronCommand(const std::vector<JobArgument>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += '\'';
    for (char c : a.text) {
      if (c == '\'') {
        out += "'\\''";
      } else if (c == '%') {
        // cron takes "\%" for a "%"; a backslash of the value just before
        // it would pair with ours, so the quoting is closed and reopened
        // between them.
        if (out.back() == '\\') out += "''";
        out += "\\%";
      } else {
        out += c;
      }
    }
    out += '\'';
  }
  return out;
}

std::string CronScheduler::systemFile() const { return (std::filesystem::path(cronDir_) / kCronFileName).string(); }

Result<void> CronScheduler::IsAvailable() {
  if (SystemMode) {
    if (!std::filesystem::is_directory(cronDir_)) return Fail("cron folder {} not found", Q(cronDir_));
    return {};
  }
  if (!winrm::LookPath("crontab")) return Fail("crontab not found: executable file not found in $PATH");
  return {};
}

Result<void> CronScheduler::Install(const Config& cfg) {
  MORVELIN_TRY(line, jobLine(cfg, SystemMode));
  if (SystemMode) {
    const std::string content = std::string(kCronMarker) + "\n" + line + "\n";
    if (auto w = fsutil::WriteSystemFile(systemFile(), content, 0644); !w)
      return Fail(Wrapf(w.error(), "failed to write cron file: {}"));
    return {};
  }
  MORVELIN_TRY(table, readUserTable());
  auto kept = withoutOurs(splitLines(table), nullptr);
  kept.push_back(kCronMarker);
  kept.push_back(line);
  return writeUserTable(joinLines(kept));
}

Result<std::vector<Entry>> CronScheduler::Status() {
  std::vector<std::string> ours;
  if (SystemMode) {
    if (!fsutil::PathExists(systemFile())) return std::vector<Entry>{};
    MORVELIN_TRY(content, fsutil::ReadSystemFile(systemFile(), 1 << 20));
    withoutOurs(splitLines(content), &ours);
  } else {
    MORVELIN_TRY(table, readUserTable());
    withoutOurs(splitLines(table), &ours);
  }
  std::vector<Entry> entries;
  for (const auto& l : ours)
    entries.push_back({.Mode = SystemMode ? "cron (system)" : "cron (user)", .Details = l, .Active = true});
  return entries;
}

Result<void> CronScheduler::Uninstall() {
  if (SystemMode) {
    if (!fsutil::PathExists(systemFile())) return {};
    bool missing = false;
    if (auto r = fsutil::RemoveSystemFile(systemFile(), &missing); !r && !missing)
      return Fail(Wrapf(r.error(), "failed to remove cron file: {}"));
    return {};
  }
  MORVELIN_TRY(table, readUserTable());
  std::vector<std::string> ours;
  auto kept = withoutOurs(splitLines(table), &ours);
  if (ours.empty()) return {};
  return writeUserTable(joinLines(kept));
}

}  // namespace morvelin::uid_auto_rotate::scheduler
