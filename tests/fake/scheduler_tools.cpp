/*
 * Builds a folder of shell scripts that pose as scheduling tools, and reads back how they were
 * called. Scripts made by write() append their arguments to a log that Calls parses. Those for
 * schtasks and crontab also read their mode from a file on each call, so a mode set later applies
 * without rewriting the script. AddRecorder's program instead keeps only its latest call, for
 * ReadRecordedArgs.
 */
#include "fake/scheduler_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace morvelin::fake {
namespace {

constexpr const char* kEndOfCall = "<end of call>";

// Single-quoted for sh.
std::string shQuote(const std::string& s) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and opens
  // it again: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

SchedulerTools::SchedulerTools(std::string dir) : dir_(std::move(dir)) { std::filesystem::create_directories(dir_); }

void SchedulerTools::write(const std::string& name, const std::string& body) const {
  const std::string path = dir_ + "/" + name;
  const std::string calls = shQuote(dir_ + "/" + name + ".calls");
  // The logging comes before `body`, so calls that the body fails are recorded too. The temporary
  // stream closes at the end of this statement, so the script is complete before it is made
  // executable.
  std::ofstream(path) << "#!/bin/sh\n"
                      << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " << calls << "\n"
                      << "echo '" << kEndOfCall << "' >> " << calls << "\n"
                      << body;
  ::chmod(path.c_str(), 0755);
}

void SchedulerTools::AddSystemctl(const std::string& isActiveState) {
  // The loop looks at each argument because options such as --user may precede the verb. The state
  // is written into the script, so changing it takes another AddSystemctl.
  write("systemctl",
        "for a in \"$@\"; do\n"
        "  case \"$a\" in\n"
        "    is-active) echo " + shQuote(isActiveState) + "; [ " + shQuote(isActiveState) + " = active ]; exit $? ;;\n"
        "    show-environment) echo 'LANG=C.UTF-8'; exit 0 ;;\n"
        "  esac\n"
        "done\n"
        "exit 0\n");
}

void SchedulerTools::AddSchtasks() {
  // The script reads the mode file with no fallback, so the file must exist before the first call.
  // This also resets an earlier mode to "ready".
  SetSchtasksMode("ready");
  const std::string mode = shQuote(dir_ + "/schtasks.mode");
  const std::string run = shQuote(dir_ + "/schtasks.run");
  // The order of the cases decides the outcome: "broken" stops every call, while /Create comes
  // before "missing" and "absent" and so still succeeds in those modes. It keeps its fifth
  // argument, which must be the task's command line, for the listing. Calls that match no earlier
  // case reach the listing.
  write("schtasks.exe",
        "mode=$(cat " + mode + ")\n"
        "case \"$mode\" in\n"
        "  broken) echo 'ERROR: Access is denied.'; exit 1 ;;\n"
        "  locked) [ \"$1\" = /Delete ] && { echo 'ERROR: Access is denied.'; exit 1; } ;;\n"
        "esac\n"
        "case \"$1\" in\n"
        "  /Create) printf '%s' \"$5\" > " + run + "; echo 'SUCCESS: The scheduled task \"MorvelinUIDRotate\" has successfully been created.'; exit 0 ;;\n"
        "esac\n"
        "case \"$mode\" in\n"
        "  missing) echo 'ERROR: The system cannot find the file specified.' >&2; exit 1 ;;\n"
        "  absent) echo 'ERROR: The specified task name \"\\MorvelinUIDRotate\" does not exist in the system.' >&2; exit 1 ;;\n"
        "esac\n"
        "case \"$1\" in\n"
        "  /Delete) echo 'SUCCESS: The scheduled task \"MorvelinUIDRotate\" was successfully deleted.'; exit 0 ;;\n"
        "esac\n"
        "printf 'Folder: \\\\\\r\\nHostName:      HOST\\r\\nTaskName:      \\\\MorvelinUIDRotate\\r\\n'\n"
        "if [ \"$mode\" != running ]; then printf 'Status:        Ready\\r\\n'; else printf 'Status:        Running\\r\\n'; fi\n"
        "printf 'Scheduled Task State: Enabled\\r\\n'\n"
        "if [ -f " + run + " ]; then printf 'Task To Run:   %s\\r\\n' \"$(cat " + run + ")\"; fi\n");
}

void SchedulerTools::SetSchtasksMode(const std::string& mode) { std::ofstream(dir_ + "/schtasks.mode") << mode; }

void SchedulerTools::AddCrontab() {
  const std::string table = shQuote(dir_ + "/crontab.table");
  const std::string mode = shQuote(dir_ + "/crontab.mode");
  // A missing mode file reads as empty and means normal behaviour. An empty table still lists with
  // success; only a table never stored gives "no crontab".
  write("crontab",
        "m=$(cat " + mode + " 2>/dev/null)\n"
        "if [ \"$m\" = refused ]; then echo \"You ($(id -un)) are not allowed to use this program (crontab)\" >&2; exit 1; fi\n"
        "if [ \"$m\" = noisy ]; then echo \"crontab: warning: the spool is being checked\" >&2; fi\n"
        "case \"$1\" in\n"
        "  -l) if [ -f " + table + " ]; then cat " + table + "; exit 0; fi; echo \"no crontab for $(id -un)\" >&2; exit 1 ;;\n"
        "  -) cat > " + table + "; exit 0 ;;\n"
        "esac\n"
        "exit 2\n");
}

void SchedulerTools::SetCrontabMode(const std::string& mode) { std::ofstream(dir_ + "/crontab.mode") << mode; }

std::string SchedulerTools::AddRecorder(const std::string& name, const std::string& record) {
  const std::string path = dir_ + "/" + name;
  // The record is written under another name and then renamed, so a test waiting for it never sees
  // half the arguments.
  std::ofstream(path) << "#!/bin/sh\n"
                      << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > " << shQuote(record) << ".part\n"
                      << "mv " << shQuote(record + ".part") << " " << shQuote(record) << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// A missing log gives no calls, a call without arguments gives an empty list, and lines after the
// last end marker are left out.
std::vector<std::vector<std::string>> SchedulerTools::Calls(const std::string& tool) const {
  std::ifstream in(dir_ + "/" + tool + ".calls");
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> cur;
  for (std::string line; std::getline(in, line);) {
    if (line == kEndOfCall) {
      calls.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(line);
    }
  }
  return calls;
}

std::string SchedulerTools::Path() const {
  const char* inherited = std::getenv("PATH");
  return dir_ + ":" + (inherited != nullptr ? inherited : "/usr/bin:/bin");
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');) {
    // An empty PATH entry stands for the current folder.
    const std::string p = (d.empty() ? "." : d) + "/" + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

std::vector<std::string> ReadRecordedArgs(const std::string& record) {
  std::ifstream in(record, std::ios::binary);
  std::vector<std::string> args;
  // Splitting at NUL keeps empty arguments and those with newlines: "a\0\0" reads as "a" and "".
  for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
  return args;
}

}  // namespace morvelin::fake
