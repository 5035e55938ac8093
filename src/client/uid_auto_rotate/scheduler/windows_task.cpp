#include "client/uid_auto_rotate/scheduler/scheduler.h"
#include "core/gofmt.h"
#include "infra/types/text_ops.h"
#include "infra/utils/utils.h"
#include "remote/winrm/child_process.h"

namespace morvelin::uid_auto_rotate::scheduler {
namespace {

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

}  // namespace

Result<std::string> windowsTaskCommandLine(const Config& cfg) {
  MORVELIN_TRY_VOID(checkJobValues(cfg));
  // A double quote would end the quoting and add arguments of its own.
  const std::pair<const char*, const std::string*> fields[] = {
      {"morvelin binary path", &cfg.MorvelinBin},
      {"token file path", &cfg.TokenFilePath},
      {"gateway url", &cfg.GatewayURL},
  };
  for (const auto& [name, value] : fields) {
    if (value->find('"') != std::string::npos)
      return Fail("the {} {} holds a double quote, which the task's command line cannot carry", name, Q(*value));
  }
  std::string line;
  for (const auto& a : JobArguments(cfg)) {
    if (!line.empty()) line += ' ';
    line += a.value ? "\"" + a.text + "\"" : a.text;
  }
  return line;
}

Result<std::vector<std::string>> windowsCreateArgs(const Config& cfg) {
  MORVELIN_TRY_VOID(ValidateInterval(cfg.Interval));
  MORVELIN_TRY(line, windowsTaskCommandLine(cfg));
  std::vector<std::string> args{"/Create", "/TN", kWindowsTaskName, "/TR", line};
  // Triggers without an end date: every N minutes, or once a day.
  if (cfg.Interval == 1440) {
    args.insert(args.end(), {"/SC", "DAILY", "/MO", "1", "/ST", "00:00"});
  } else {
    args.insert(args.end(), {"/SC", "MINUTE", "/MO", std::to_string(cfg.Interval)});
  }
  args.push_back("/F");
  return args;
}

Result<void> WindowsTaskScheduler::IsAvailable() {
  if (!winrm::LookPath("schtasks.exe")) return Fail("schtasks.exe not found: executable file not found in $PATH");
  return {};
}

Result<void> WindowsTaskScheduler::Install(const Config& cfg) {
  MORVELIN_TRY(args, windowsCreateArgs(cfg));
  auto run = runTool("schtasks.exe", args);
  if (run.err) return Fail(Wrapf(*run.err, "failed to create scheduled task: {}: {}", run.output));
  return {};
}

Result<void> WindowsTaskScheduler::Uninstall() {
  auto run = runTool("schtasks.exe", {"/Delete", "/TN", kWindowsTaskName, "/F"});
  if (!run.err) return {};
  const std::string lower = types::textops::ToLower(run.output);
  if (contains(lower, "does not exist") || contains(lower, "cannot find")) return {};
  return Fail(Wrapf(*run.err, "failed to delete scheduled task: {}: {}", run.output));
}

Result<std::vector<Entry>> WindowsTaskScheduler::Status() {
  auto run = runTool("schtasks.exe", {"/Query", "/TN", kWindowsTaskName, "/FO", "LIST", "/V"});
  if (run.err) return std::vector<Entry>{};
  const std::string trimmed = utils::TrimSpace(run.output);
  bool active = false;
  std::string tokenFile;
  size_t start = 0;
  while (start <= trimmed.size()) {
    size_t end = trimmed.find('\n', start);
    if (end == std::string::npos) end = trimmed.size();
    const std::string line = types::textops::ToLower(trimmed.substr(start, end - start));
    if (contains(line, "status") && contains(line, "ready")) active = true;
    // The listing's "Task To Run:" holds the command line Install wrote,
    // whose values hold no double quote.
    if (line.starts_with("task to run:")) {
      const std::string run = trimmed.substr(start, end - start);
      constexpr std::string_view kPath = " --token-file-path \"";
      if (size_t at = run.find(kPath); at != std::string::npos && run.find(" uid-auto-rotate-rotate ") < at) {
        const size_t from = at + kPath.size();
        if (size_t to = run.find('"', from); to != std::string::npos) tokenFile = run.substr(from, to - from);
      }
    }
    start = end + 1;
  }
  return std::vector<Entry>{{.Mode = "windows-task", .Details = trimmed, .Active = active, .TokenFile = tokenFile}};
}

}  // namespace morvelin::uid_auto_rotate::scheduler
