// The operating-system jobs that run `uid-auto-rotate-rotate` every few
// minutes: a cron table line (the account's table or a file of the system's
// cron.d folder), a systemd service with its timer, or the Windows task
// "MorvelinUIDRotate". Every job runs the same argument list (JobArguments),
// rendered by each scheduler's own quoting rules so that every value
// reaches the program as one unchanged argument; a value that a scheduler
// cannot carry is refused before anything is written. Tools run with an
// argument vector, never through a shell; their two output streams are
// kept together and each alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::uid_auto_rotate::scheduler {

// What an installation needs.
struct Config {
  int Interval = 0;  // minutes: 1, 15, 60, 240 or 1440
  std::string TokenFilePath;
  std::string MorvelinBin;
  std::string GatewayURL;  // empty: direct mode
  bool NonInteractive = false;
};

// One installed job.
struct Entry {
  std::string Mode;
  std::string Details;
  bool Active = false;
  // The token file the job rotates; "" where it cannot be told. Not part
  // of the record printed.
  std::string TokenFile;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Mode", Mode, R"(json:"mode")");
    f("Details", Details, R"(json:"details")");
    f("Active", Active, R"(json:"active")");
  }
};

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual Result<void> Install(const Config& cfg) = 0;
  virtual Result<void> IsAvailable() = 0;
  virtual Result<std::vector<Entry>> Status() = 0;
  virtual Result<void> Uninstall() = 0;
};

// "invalid rotation interval %d; must be one of: 1, 15, 60, 240, 1440".
Result<void> ValidateInterval(int64_t minutes);

// One argument of the job and whether it is a value the caller gave (the
// executable, the token file, the gateway URL) or a word of ours.
struct JobArgument {
  std::string text;
  bool value = false;
};
// The executable, "uid-auto-rotate-rotate", "--token-file-path" and the
// path, "--gateway-api-url" and the URL when set, "--non-interactive" when
// set.
std::vector<JobArgument> JobArguments(const Config& cfg);

// Refuses a value holding a line break, a carriage return or NUL, naming
// the field.
Result<void> checkJobValues(const Config& cfg);

// The token file of a job's arguments (the executable,
// "uid-auto-rotate-rotate", "--token-file-path", the path, then what
// JobArguments may add); "" when they are no job's.
std::string jobTokenFile(const std::vector<std::string>& args);

// ---- cron ------------------------------------------------------------------------------

// The marker line above our job line, in a table or the cron.d file.
inline constexpr const char* kCronMarker = "# morvelin-uid-rotate: UID token auto-rotation (uid-auto-rotate)";
inline constexpr const char* kCronFileName = "morvelin-uid-rotate";

// "* * * * *", "*/15 * * * *", "0 * * * *", "0 */4 * * *", "0 0 * * *".
Result<std::string> cronSchedule(int minutes);
// The command of the job line: each argument in single quotes, a quote
// inside written '\'', every "%" written "\%".
std::string cronCommand(const std::vector<JobArgument>& args);
// The token file of a line of a table (a system table's when `systemMode`)
// that is our job line exactly as Install writes it, whatever the
// interval; "" for any other line.
std::string cronJobTokenFile(const std::string& line, bool systemMode);

class CronScheduler : public Scheduler {
 public:
  explicit CronScheduler(bool systemMode, std::string cronDir = "/etc/cron.d")
      : SystemMode(systemMode), cronDir_(std::move(cronDir)) {}
  Result<void> Install(const Config& cfg) override;
  Result<void> IsAvailable() override;
  Result<std::vector<Entry>> Status() override;
  Result<void> Uninstall() override;

  bool SystemMode = false;

 private:
  std::string systemFile() const;
  std::string cronDir_;
};

// ---- systemd ---------------------------------------------------------------------------

inline constexpr const char* kSystemdService = "morvelin-uid-rotate.service";
inline constexpr const char* kSystemdTimer = "morvelin-uid-rotate.timer";

// The ExecStart= value: each argument in double quotes, "\" and "\""
// escaped, "%" written "%%" and "$" written "$$".
std::string systemdExecStart(const std::vector<JobArgument>& args);
// The arguments systemd makes of an ExecStart= value written by
// systemdExecStart (the reverse of its rules); an error for text it did not
// write.
Result<std::vector<std::string>> parseSystemdExecStart(const std::string& value);

class SystemdScheduler : public Scheduler {
 public:
  // The user's units ($XDG_CONFIG_HOME/systemd/user, else
  // ~/.config/systemd/user) and `systemctl --user`; as root the system's
  // units (/etc/systemd/system) and `systemctl`.
  SystemdScheduler();
  // Units in the given folder, with `systemctl` (system units) or
  // `systemctl --user`.
  SystemdScheduler(bool systemUnits, std::string unitDir) : system_(systemUnits), unitDir_(std::move(unitDir)) {}
  Result<void> Install(const Config& cfg) override;
  Result<void> IsAvailable() override;
  Result<std::vector<Entry>> Status() override;
  Result<void> Uninstall() override;

  std::string UnitDir() const { return unitDir_; }

 private:
  std::vector<std::string> systemctlArgs(std::vector<std::string> rest) const;
  // The token file of the service's ExecStart=; "" where it cannot be told.
  std::string serviceTokenFile() const;
  bool system_ = false;
  std::string unitDir_;
  std::string unitDirError_;
};

// ---- Windows ---------------------------------------------------------------------------

inline constexpr const char* kWindowsTaskName = "MorvelinUIDRotate";

// The "/TR" command line: `"bin" uid-auto-rotate-rotate --token-file-path
// "path"`, then ` --gateway-api-url "url"` and " --non-interactive"; a
// value holding a double quote (or a line break, carriage return or NUL)
// is refused.
Result<std::string> windowsTaskCommandLine(const Config& cfg);
// The arguments of "schtasks.exe /Create".
Result<std::vector<std::string>> windowsCreateArgs(const Config& cfg);

class WindowsTaskScheduler : public Scheduler {
 public:
  Result<void> Install(const Config& cfg) override;
  Result<void> IsAvailable() override;
  Result<std::vector<Entry>> Status() override;
  Result<void> Uninstall() override;
};

// ---- running tools ---------------------------------------------------------------------

struct ToolRun {
  std::string output;  // standard output and standard error together
  std::string stdoutText, stderrText;  // each stream alone
  std::optional<Error> err;  // the tool could not start, or "exit status N"
  int exitCode = -1;  // when it ran to its end
};
ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const std::optional<std::string>& input = std::nullopt);

}  // namespace morvelin::uid_auto_rotate::scheduler
