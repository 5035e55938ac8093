#include <unistd.h>

#include <filesystem>
#include <optional>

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

// One job of ours found in a table: its line and the file it rotates; a
// marker whose job line is gone has an empty line.
struct CronJob {
  std::string line, tokenFile;
};

// The lines without our marker and the job line below it. Only a line that
// is our job goes with its marker: a marker followed by any other line (the
// job deleted by hand, the user's own line after it) goes alone, and that
// line stays.
std::vector<std::string> withoutOurs(const std::vector<std::string>& lines, bool systemMode, std::vector<CronJob>* ours) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != kCronMarker) {
      kept.push_back(lines[i]);
      continue;
    }
    std::string file = i + 1 < lines.size() ? cronJobTokenFile(lines[i + 1], systemMode) : std::string();
    if (file.empty()) {
      if (ours != nullptr) ours->push_back({});
      continue;
    }
    if (ours != nullptr) ours->push_back({lines[i + 1], std::move(file)});
    ++i;
  }
  return kept;
}

// The words of a command cronCommand wrote, in the order the shell reads
// them after cron has made "\%" a "%"; nullopt for text of another form.
std::optional<std::vector<std::string>> parseCronCommand(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ') {
      if (!inWord) return std::nullopt;
      words.push_back(std::move(word));
      word.clear();
      inWord = false;
      ++i;
      continue;
    }
    inWord = true;
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\'') {
      word += '\'';
      i += 2;
      continue;
    }
    if (c != '\'') return std::nullopt;
    for (++i;; ++i) {
      if (i >= text.size()) return std::nullopt;
      if (text[i] == '\'') break;
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '%') {
        word += '%';
        ++i;
        continue;
      }
      if (text[i] == '%') return std::nullopt;
      word += text[i];
    }
    ++i;
  }
  if (inWord) words.push_back(std::move(word));
  return words;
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

std::string cronJobTokenFile(const std::string& line, bool systemMode) {
  for (int minutes : {1, 15, 60, 240, 1440}) {
    const std::string head = *cronSchedule(minutes) + (systemMode ? " root " : " ");
    if (!line.starts_with(head)) continue;
    const std::string command = line.substr(head.size());
    auto words = parseCronCommand(command);
    if (!words) return "";
    std::vector<JobArgument> args;
    for (const auto& w : *words) args.push_back({w});
    // Only the very text Install writes is ours.
    if (cronCommand(args) != command) return "";
    return jobTokenFile(*words);
  }
  return "";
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
  auto kept = withoutOurs(splitLines(table), false, nullptr);
  kept.push_back(kCronMarker);
  kept.push_back(line);
  return writeUserTable(joinLines(kept));
}

Result<std::vector<Entry>> CronScheduler::Status() {
  std::vector<CronJob> ours;
  if (SystemMode) {
    if (!fsutil::PathExists(systemFile())) return std::vector<Entry>{};
    MORVELIN_TRY(content, fsutil::ReadSystemFile(systemFile(), 1 << 20));
    withoutOurs(splitLines(content), true, &ours);
  } else {
    MORVELIN_TRY(table, readUserTable());
    withoutOurs(splitLines(table), false, &ours);
  }
  std::vector<Entry> entries;
  const std::string mode = SystemMode ? "cron (system)" : "cron (user)";
  for (const auto& job : ours) {
    if (job.line.empty()) {
      // Listed so that uninstall removes it; it runs nothing.
      entries.push_back({.Mode = mode, .Details = "the marker line alone, its job line is gone", .Active = false});
      continue;
    }
    entries.push_back({.Mode = mode, .Details = job.line, .Active = true, .TokenFile = job.tokenFile});
  }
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
  std::vector<CronJob> ours;
  auto kept = withoutOurs(splitLines(table), false, &ours);
  if (ours.empty()) return {};
  return writeUserTable(joinLines(kept));
}

}  // namespace morvelin::uid_auto_rotate::scheduler
