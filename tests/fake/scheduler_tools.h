// Stand-ins of the scheduling tools of the token auto-rotation, written as
// small shell scripts into a folder that a test puts first on PATH. Each
// records the arguments of every call, one per line, followed by a line
// "<end of call>", in "<dir>/<tool>.calls".
//
//   fake::SchedulerTools tools(dir);
//   tools.AddSystemctl();
//   ::setenv("PATH", tools.Path().c_str(), 1);   // or a child's environment
//   ... install ...
//   auto calls = tools.Calls("systemctl");       // {{"--user", "daemon-reload"}, ...}
#pragma once

#include <string>
#include <vector>

namespace morvelin::fake {

class SchedulerTools {
 public:
  explicit SchedulerTools(std::string dir);

  // systemctl: "is-active" prints the state and succeeds only for
  // "active"; "show-environment" prints one variable; the rest succeed.
  void AddSystemctl(const std::string& isActiveState = "active");
  // schtasks.exe, as SetSchtasksMode says: "ready" (the Query listing holds
  // "Status: Ready"), "running" (its status line says "Running"),
  // "missing" (Query and Delete fail with "ERROR: The system cannot find
  // the file specified."), "absent" (they fail with "ERROR: The specified
  // task name \"\\MorvelinUIDRotate\" does not exist in the system."),
  // "broken" (every call fails with "ERROR: Access is denied."), "locked"
  // (listed as "ready", but Delete fails with "ERROR: Access is denied.").
  // The listing ends with "Task To Run:" and the last /Create's "/TR"
  // command line, once there was one.
  void AddSchtasks();
  void SetSchtasksMode(const std::string& mode);
  // crontab for the current account: "-l" prints the kept table (or "no
  // crontab for <user>" and fails when none), "-" keeps standard input.
  void AddCrontab();
  // "noisy": every call also writes a warning to standard error; "refused":
  // every call fails ("You (<user>) are not allowed to use this program
  // (crontab)"); anything else: as above.
  void SetCrontabMode(const std::string& mode);
  // A program that writes its arguments, each ended by NUL, to `record`.
  std::string AddRecorder(const std::string& name, const std::string& record);

  std::vector<std::vector<std::string>> Calls(const std::string& tool) const;
  // The folder, then the inherited PATH.
  std::string Path() const;
  const std::string& Dir() const { return dir_; }

 private:
  void write(const std::string& name, const std::string& body) const;
  std::string dir_;
};

// The path of a program on PATH; "" when there is none.
std::string FindOnPath(const std::string& name);

// The NUL-ended arguments a recorder wrote.
std::vector<std::string> ReadRecordedArgs(const std::string& record);

}  // namespace morvelin::fake
