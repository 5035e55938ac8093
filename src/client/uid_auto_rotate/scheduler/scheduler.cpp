#include "client/uid_auto_rotate/scheduler/scheduler.h"

#include <chrono>

#include "core/gofmt.h"
#include "remote/winrm/child_process.h"

namespace morvelin::uid_auto_rotate::scheduler {
namespace {
// No scheduler tool answers slower than this on a sound machine.
constexpr Duration kToolTimeout = Seconds(60);
}  // namespace

Result<void> ValidateInterval(int64_t minutes) {
  for (int allowed : {1, 15, 60, 240, 1440}) {
    if (minutes == allowed) return {};
  }
  return Fail("invalid rotation interval {}; must be one of: 1, 15, 60, 240, 1440", minutes);
}

std::vector<JobArgument> JobArguments(const Config& cfg) {
  std::vector<JobArgument> args{{cfg.MorvelinBin, true},
                                {"uid-auto-rotate-rotate", false},
                                {"--token-file-path", false},
                                {cfg.TokenFilePath, true}};
  if (!cfg.GatewayURL.empty()) {
    args.push_back({"--gateway-api-url", false});
    args.push_back({cfg.GatewayURL, true});
  }
  if (cfg.NonInteractive) args.push_back({"--non-interactive", false});
  return args;
}

std::string jobTokenFile(const std::vector<std::string>& args) {
  if (args.size() < 4 || args[1] != "uid-auto-rotate-rotate" || args[2] != "--token-file-path") return "";
  // Then only what JobArguments adds, in its order.
  size_t i = 4;
  if (i + 1 < args.size() && args[i] == "--gateway-api-url") i += 2;
  if (i < args.size() && args[i] == "--non-interactive") ++i;
  return i == args.size() ? args[3] : "";
}

Result<void> checkJobValues(const Config& cfg) {
  const std::pair<const char*, const std::string*> fields[] = {
      {"morvelin binary path", &cfg.MorvelinBin},
      {"token file path", &cfg.TokenFilePath},
      {"gateway url", &cfg.GatewayURL},
  };
  for (const auto& [name, value] : fields) {
    if (value->find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
      return Fail("the {} {} holds a line break, carriage return or NUL, which no scheduled job can carry", name,
                  Q(*value));
  }
  return {};
}

ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const std::optional<std::string>& input) {
  ToolRun run;
  auto out = [&run](std::string_view s) {
    run.output.append(s);
    run.stdoutText.append(s);
  };
  auto err = [&run](std::string_view s) {
    run.output.append(s);
    run.stderrText.append(s);
  };
  auto ctx = http_ex::CancelContext::Background().WithTimeout(kToolTimeout);
  auto exit = winrm::RunChild(ctx, {.program = program, .args = args, .stdinData = input}, out, err);
  if (!exit) {
    run.err = exit.error();
    return run;
  }
  run.exitCode = exit->code;
  if (!exit->Success()) run.err = Error(exit->text);
  return run;
}

}  // namespace morvelin::uid_auto_rotate::scheduler
