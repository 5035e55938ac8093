#include "client/uid_auto_rotate/scheduler/scheduler.h"

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "core/testing/no_file_plants.h"
#include "core/testing/scratch_dir.h"
#include "core/testing/skip.h"
#include "fake/scheduler_tools.h"
#include "remote/winrm/child_process.h"

extern char** environ;

namespace morvelin::uid_auto_rotate::scheduler {
namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A path that every quoting rule has to carry: a blank, both quotes, the
// characters cron, systemd and the shell give meanings to, and letters
// beyond ASCII.
const std::string kHardPath = "/tmp/a b/it's \"q\" 50% $HOME \\x\\% ünï/uid-token";

std::vector<std::string> texts(const std::vector<JobArgument>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) out.push_back(a.text);
  return out;
}

class UidSchedulers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(test_env::MakeScratchFolder("scheduler-test"));
    fs::remove_all(dir_);
    tools_ = std::make_unique<fake::SchedulerTools>((dir_ / "bin").string());
    oldPath_ = std::getenv("PATH");
    ::setenv("PATH", tools_->Path().c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    fs::remove_all(dir_);
  }
  Config Cfg(const std::string& tokenPath, int interval = 15) const {
    return Config{.Interval = interval, .TokenFilePath = tokenPath, .MorvelinBin = "/usr/bin/true"};
  }
  fs::path dir_;
  std::unique_ptr<fake::SchedulerTools> tools_;
  std::string oldPath_;
};

TEST(ValidateInterval, TheFiveIntervalsOnly) {
  for (int ok : {1, 15, 60, 240, 1440}) EXPECT_TRUE(ValidateInterval(ok)) << ok;
  for (int bad : {0, 30, 1441}) {
    auto r = ValidateInterval(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(),
              "invalid rotation interval " + std::to_string(bad) + "; must be one of: 1, 15, 60, 240, 1440");
  }
}

TEST(JobArguments, TheSameListForEveryScheduler) {
  Config c{.Interval = 15, .TokenFilePath = "/t", .MorvelinBin = "/b"};
  EXPECT_EQ(texts(JobArguments(c)), (std::vector<std::string>{"/b", "uid-auto-rotate-rotate", "--token-file-path", "/t"}));
  c.GatewayURL = "http://gw/";
  c.NonInteractive = true;
  EXPECT_EQ(texts(JobArguments(c)), (std::vector<std::string>{"/b", "uid-auto-rotate-rotate", "--token-file-path", "/t",
                                                              "--gateway-api-url", "http://gw/", "--non-interactive"}));
}

// ---- Windows -----------------------------------------------------------------------------

TEST_F(UidSchedulers, WindowsCommandLineAndTrigger) {
  Config c = Cfg("C:\\Users\\me\\uid token");
  c.MorvelinBin = "C:\\Program Files\\morvelin.exe";
  EXPECT_EQ(windowsTaskCommandLine(c).value(),
            "\"C:\\Program Files\\morvelin.exe\" uid-auto-rotate-rotate --token-file-path \"C:\\Users\\me\\uid token\"");
  c.GatewayURL = "https://gw:8000/";
  c.NonInteractive = true;
  EXPECT_EQ(windowsTaskCommandLine(c).value(),
            "\"C:\\Program Files\\morvelin.exe\" uid-auto-rotate-rotate --token-file-path \"C:\\Users\\me\\uid token\""
            " --gateway-api-url \"https://gw:8000/\" --non-interactive");

  tools_->AddSchtasks();
  WindowsTaskScheduler w;
  ASSERT_TRUE(w.IsAvailable());
  c.GatewayURL.clear();
  c.NonInteractive = false;
  ASSERT_TRUE(w.Install(c));
  c.Interval = 1440;
  ASSERT_TRUE(w.Install(c));
  const std::string line = windowsTaskCommandLine(c).value();
  auto calls = tools_->Calls("schtasks.exe");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"/Create", "/TN", "MorvelinUIDRotate", "/TR", line, "/SC", "MINUTE",
                                                "/MO", "15", "/F"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"/Create", "/TN", "MorvelinUIDRotate", "/TR", line, "/SC", "DAILY",
                                                "/MO", "1", "/ST", "00:00", "/F"}));
}

TEST_F(UidSchedulers, WindowsRefusesADoubleQuoteBeforeRunningTheTool) {
  tools_->AddSchtasks();
  Config c = Cfg("C:\\a\" /F \"b");
  auto r = WindowsTaskScheduler().Install(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "the token file path \"C:\\\\a\\\" /F \\\"b\" holds a double quote, which the task's command line cannot carry");
  c = Cfg("C:\\x");
  c.GatewayURL = "http://gw/\"";
  EXPECT_TRUE(WindowsTaskScheduler().Install(c).error().Message().starts_with("the gateway url "));
  EXPECT_TRUE(tools_->Calls("schtasks.exe").empty());
}

TEST_F(UidSchedulers, WindowsStatusAndUninstall) {
  tools_->AddSchtasks();
  WindowsTaskScheduler w;
  struct Case {
    const char* mode;
    size_t entries;
    bool active;
  } status[] = {{"ready", 1, true}, {"running", 1, false}, {"missing", 0, false}, {"broken", 0, false}};
  for (const auto& tc : status) {
    tools_->SetSchtasksMode(tc.mode);
    auto entries = w.Status();
    ASSERT_TRUE(entries) << tc.mode;
    ASSERT_EQ(entries->size(), tc.entries) << tc.mode;
    if (tc.entries == 0) continue;
    EXPECT_EQ((*entries)[0].Mode, "windows-task");
    EXPECT_EQ((*entries)[0].Active, tc.active) << tc.mode;
    EXPECT_TRUE((*entries)[0].Details.starts_with("Folder: \\")) << (*entries)[0].Details;
  }
  for (const char* gone : {"missing", "absent", "ready"}) {
    tools_->SetSchtasksMode(gone);
    EXPECT_TRUE(w.Uninstall()) << gone;
  }
  tools_->SetSchtasksMode("broken");
  auto r = w.Uninstall();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to delete scheduled task: ERROR: Access is denied.\n: exit status 1");
  EXPECT_EQ(tools_->Calls("schtasks.exe").back(), (std::vector<std::string>{"/Delete", "/TN", "MorvelinUIDRotate", "/F"}));
  EXPECT_EQ(tools_->Calls("schtasks.exe").front(),
            (std::vector<std::string>{"/Query", "/TN", "MorvelinUIDRotate", "/FO", "LIST", "/V"}));
}

// ---- cron --------------------------------------------------------------------------------

// What cron hands to /bin/sh of a job's command: the text up to the first
// "%" that no backslash escapes, with each "\%" made "%".
std::string cronShellText(const std::string& command) {
  std::string out;
  bool escaped = false;
  for (char c : command) {
    if (escaped) {
      if (c == '%') out.back() = '%';
      else out += c;
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
      out += c;
      continue;
    }
    if (c == '%') break;
    out += c;
  }
  return out;
}

TEST_F(UidSchedulers, CronSchedulesAndQuoting) {
  const std::pair<int, const char*> schedules[] = {
      {1, "* * * * *"}, {15, "*/15 * * * *"}, {60, "0 * * * *"}, {240, "0 */4 * * *"}, {1440, "0 0 * * *"}};
  for (const auto& [minutes, want] : schedules) EXPECT_EQ(cronSchedule(minutes).value(), want);
  EXPECT_EQ(cronCommand({{"/b", true}, {"it's 5%", true}}), R"('/b' 'it'\''s 5\%')");

  // The command as cron would give it to the shell reaches a recorder as
  // the same arguments.
  const std::string record = (dir_ / "args").string();
  Config c = Cfg(kHardPath);
  c.MorvelinBin = tools_->AddRecorder("rec", record);
  c.GatewayURL = "http://127.0.0.1:1/%2F";
  const std::string shell = cronShellText(cronCommand(JobArguments(c)));
  auto exit = winrm::RunChild(http_ex::CancelContext::Background(), {.program = "/bin/sh", .args = {"-c", shell}},
                              [](std::string_view) {}, [](std::string_view) {});
  ASSERT_TRUE(exit && exit->Success()) << shell;
  auto want = texts(JobArguments(c));
  want.erase(want.begin());
  EXPECT_EQ(fake::ReadRecordedArgs(record), want);
}

TEST_F(UidSchedulers, CronUserTableKeepsOtherLines) {
  tools_->AddCrontab();
  CronScheduler cron(false);
  ASSERT_TRUE(cron.IsAvailable());
  EXPECT_TRUE(cron.Status().value().empty());
  ASSERT_TRUE(cron.Uninstall());  // nothing to remove
  EXPECT_EQ(tools_->Calls("crontab").size(), 2u);  // two listings, no write

  std::ofstream(tools_->Dir() + "/crontab.table") << "MAILTO=me\n0 1 * * * /usr/bin/backup\n";
  ASSERT_TRUE(cron.Install(Cfg("/home/me/uid-token")));
  ASSERT_TRUE(cron.Install(Cfg("/home/me/uid-token", 60)));
  const std::string job = "0 * * * * '/usr/bin/true' 'uid-auto-rotate-rotate' '--token-file-path' '/home/me/uid-token'";
  EXPECT_EQ(readAll(tools_->Dir() + "/crontab.table"),
            std::string("MAILTO=me\n0 1 * * * /usr/bin/backup\n") + kCronMarker + "\n" + job + "\n");
  auto entries = cron.Status().value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Mode, "cron (user)");
  EXPECT_EQ(entries[0].Details, job);
  EXPECT_TRUE(entries[0].Active);
  ASSERT_TRUE(cron.Uninstall());
  EXPECT_EQ(readAll(tools_->Dir() + "/crontab.table"), "MAILTO=me\n0 1 * * * /usr/bin/backup\n");
}

// Only a line that is our job goes with the marker above it: where the job
// line was deleted by hand, the marker goes alone and every line of the
// user's stays, the one right after it included.
TEST_F(UidSchedulers, CronUninstallRemovesOnlyItsOwnJobLine) {
  tools_->AddCrontab();
  CronScheduler cron(false);
  const std::string job = "0 * * * * '/usr/bin/true' 'uid-auto-rotate-rotate' '--token-file-path' '/home/me/uid-token'";
  const std::string marker = kCronMarker;
  struct Case {
    std::string label, table, left;
  } cases[] = {
      {"the user's line right after the marker", "MAILTO=me\n" + marker + "\n0 1 * * * /usr/bin/backup\n",
       "MAILTO=me\n0 1 * * * /usr/bin/backup\n"},
      {"a job line of another program's", marker + "\n0 * * * * /usr/bin/true uid-auto-rotate-rotate --token-file-path x\n",
       "0 * * * * /usr/bin/true uid-auto-rotate-rotate --token-file-path x\n"},
      {"our job with a word added", marker + "\n" + job + " 'x'\n", job + " 'x'\n"},
      {"the marker last", "0 1 * * * /usr/bin/backup\n" + marker + "\n", "0 1 * * * /usr/bin/backup\n"},
      {"our job, then the marker alone before a line", marker + "\n" + job + "\n" + marker + "\n# mine\n", "# mine\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(tools_->Dir() + "/crontab.table", std::ios::trunc) << c.table;
    auto entries = cron.Status();
    ASSERT_TRUE(entries);
    ASSERT_FALSE(entries->empty());
    ASSERT_TRUE(cron.Uninstall());
    EXPECT_EQ(readAll(tools_->Dir() + "/crontab.table"), c.left);
    EXPECT_TRUE(cron.Status().value().empty());
  }
  // A marker alone is listed, as running nothing, and names no file.
  std::ofstream(tools_->Dir() + "/crontab.table", std::ios::trunc) << marker << "\n# mine\n";
  auto entries = cron.Status().value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].Active);
  EXPECT_EQ(entries[0].TokenFile, "");
  // Installing keeps the user's line too.
  ASSERT_TRUE(cron.Install(Cfg("/home/me/uid-token", 60)));
  EXPECT_EQ(readAll(tools_->Dir() + "/crontab.table"), "# mine\n" + marker + "\n" + job + "\n");
}

// Each scheduler tells the file its job rotates, whatever the path holds.
TEST_F(UidSchedulers, EachJobNamesTheFileItRotates) {
  tools_->AddCrontab();
  tools_->AddSystemctl();
  const std::string cronDir = (dir_ / "cron.d").string();
  fs::create_directories(cronDir);
  CronScheduler user(false), system(true, cronDir);
  SystemdScheduler sd(false, (dir_ / "units").string());
  for (Scheduler* s : std::initializer_list<Scheduler*>{&user, &system, &sd}) {
    Config c = Cfg(kHardPath, 240);
    c.GatewayURL = "http://127.0.0.1:1/%41";
    c.NonInteractive = true;
    ASSERT_TRUE(s->Install(c));
    auto entries = s->Status().value();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].TokenFile, kHardPath) << entries[0].Mode;
  }
  // The task's command line carries no double quote in a value.
  tools_->AddSchtasks();
  WindowsTaskScheduler win;
  Config w = Cfg("C:\\Users\\me\\it's 100% uid token");
  w.GatewayURL = "https://gw:8000/";
  ASSERT_TRUE(win.Install(w));
  EXPECT_EQ(win.Status().value().at(0).TokenFile, w.TokenFilePath);
  for (int minutes : {1, 15, 60, 240, 1440}) {
    Config c = Cfg("/home/me/it's 100%\\%", minutes);
    const std::string line = cronSchedule(minutes).value() + " " + cronCommand(JobArguments(c));
    EXPECT_EQ(cronJobTokenFile(line, false), "/home/me/it's 100%\\%") << line;
    EXPECT_EQ(cronJobTokenFile(line, true), "") << line;
  }
}

// The table is read from standard output alone: a warning the tool writes
// beside it stays out of the new table. A refusal other than "no crontab"
// stops the installation with the tool's message, and nothing is written.
TEST_F(UidSchedulers, CronReadsTheTableFromStandardOutputAlone) {
  tools_->AddCrontab();
  CronScheduler cron(false);
  const std::string own = "MAILTO=me\n0 1 * * * /usr/bin/backup\n";
  const std::string job = "0 * * * * '/usr/bin/true' 'uid-auto-rotate-rotate' '--token-file-path' '/home/me/uid-token'";
  tools_->SetCrontabMode("noisy");
  ASSERT_TRUE(cron.Install(Cfg("/home/me/uid-token", 60)));
  EXPECT_EQ(readAll(tools_->Dir() + "/crontab.table"), std::string(kCronMarker) + "\n" + job + "\n");
  std::ofstream(tools_->Dir() + "/crontab.table") << own;
  ASSERT_TRUE(cron.Install(Cfg("/home/me/uid-token", 60)));
  EXPECT_EQ(readAll(tools_->Dir() + "/crontab.table"), own + kCronMarker + "\n" + job + "\n");

  std::ofstream(tools_->Dir() + "/crontab.table") << own;
  tools_->SetCrontabMode("refused");
  const size_t calls = tools_->Calls("crontab").size();
  auto r = cron.Install(Cfg("/home/me/uid-token", 60));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("failed to list crontab: You (")) << r.error().Message();
  EXPECT_TRUE(r.error().Message().ends_with(") are not allowed to use this program (crontab): exit status 1"))
      << r.error().Message();
  EXPECT_EQ(tools_->Calls("crontab").size(), calls + 1);  // the listing, no write
  EXPECT_EQ(readAll(tools_->Dir() + "/crontab.table"), own);
}

TEST_F(UidSchedulers, CronSystemFile) {
  const std::string cronDir = (dir_ / "cron.d").string();
  CronScheduler cron(true, cronDir);
  EXPECT_FALSE(cron.IsAvailable());
  fs::create_directories(cronDir);
  ASSERT_TRUE(cron.IsAvailable());
  ASSERT_TRUE(cron.Install(Cfg("/var/lib/uid-token", 1)));
  const std::string file = cronDir + "/morvelin-uid-rotate";
  EXPECT_EQ(readAll(file), std::string(kCronMarker) +
                               "\n* * * * * root '/usr/bin/true' 'uid-auto-rotate-rotate' '--token-file-path' "
                               "'/var/lib/uid-token'\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  auto entries = cron.Status().value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Mode, "cron (system)");
  ASSERT_TRUE(cron.Uninstall());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(cron.Uninstall());
}

// A FIFO or a link to /dev/zero where the system file stands: its status is
// refused at once, never waited on nor read without end, and it is never
// written into.
TEST_F(UidSchedulers, ACronSystemFileThatIsNoFileIsRefusedAtOnce) {
  const std::string cronDir = (dir_ / "cron.d").string();
  fs::create_directories(cronDir);
  const std::string file = cronDir + "/morvelin-uid-rotate";
  CronScheduler cron(true, cronDir);
  for (const auto& plant : test_env::kNoFilePlants) {
    plant.make(file);
    const auto start = std::chrono::steady_clock::now();
    auto status = cron.Status();
    ASSERT_FALSE(status) << plant.what;
    EXPECT_EQ(status.error().Message(), "open " + file + ": not a regular file") << plant.what;
    EXPECT_FALSE(cron.Install(Cfg("/var/lib/uid-token", 1))) << plant.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << plant.what;
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode) || S_ISLNK(st.st_mode)) << plant.what << ": replaced";
    fs::remove(file);
  }
}

// ---- systemd -----------------------------------------------------------------------------

TEST_F(UidSchedulers, SystemdUnitsAndTheirCalls) {
  tools_->AddSystemctl();
  const std::string units = (dir_ / "xdg" / "systemd" / "user").string();
  SystemdScheduler sd(false, units);
  ASSERT_TRUE(sd.IsAvailable());
  Config c = Cfg(kHardPath, 240);
  c.MorvelinBin = tools_->AddRecorder("rec", (dir_ / "args").string());
  c.GatewayURL = "http://127.0.0.1:1/";
  ASSERT_TRUE(sd.Install(c));
  const std::string service = readAll(units + "/morvelin-uid-rotate.service");
  const std::string timer = readAll(units + "/morvelin-uid-rotate.timer");
  EXPECT_NE(timer.find("\nOnActiveSec=1min\nOnUnitActiveSec=240min\nUnit=morvelin-uid-rotate.service\n"),
            std::string::npos)
      << timer;
  const std::string head = "\nExecStart=";
  const size_t at = service.find(head);
  ASSERT_NE(at, std::string::npos) << service;
  const std::string exec = service.substr(at + head.size(), service.find('\n', at + 1) - at - head.size());
  EXPECT_EQ(parseSystemdExecStart(exec).value(), texts(JobArguments(c)));

  auto calls = tools_->Calls("systemctl");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"--user", "show-environment"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"--user", "daemon-reload"}));
  EXPECT_EQ(calls[2], (std::vector<std::string>{"--user", "enable", "--now", "morvelin-uid-rotate.timer"}));

  auto entries = sd.Status().value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Mode, "systemd (user)");
  EXPECT_TRUE(entries[0].Active);
  tools_->AddSystemctl("inactive");
  EXPECT_FALSE(sd.Status().value()[0].Active);

  ASSERT_TRUE(sd.Uninstall());
  EXPECT_FALSE(fs::exists(units + "/morvelin-uid-rotate.timer"));
  EXPECT_FALSE(fs::exists(units + "/morvelin-uid-rotate.service"));
  calls = tools_->Calls("systemctl");
  EXPECT_EQ(calls[calls.size() - 2], (std::vector<std::string>{"--user", "disable", "--now", "morvelin-uid-rotate.timer"}));
  EXPECT_EQ(calls.back(), (std::vector<std::string>{"--user", "daemon-reload"}));
  EXPECT_TRUE(sd.Status().value().empty());
  EXPECT_TRUE(sd.Uninstall());
}

TEST_F(UidSchedulers, SystemdAnalyzeAcceptsTheUnits) {
  auto analyze = winrm::LookPath("systemd-analyze");
  if (!analyze) MORVELIN_SKIP_UNLESS_CI("systemd-analyze is not installed");
  tools_->AddSystemctl();
  const std::string units = (dir_ / "units").string();
  Config c = Cfg(kHardPath, 15);
  c.MorvelinBin = tools_->AddRecorder("rec", (dir_ / "args").string());
  c.GatewayURL = "https://gw.example:8000/$x%";
  c.NonInteractive = true;
  ASSERT_TRUE(SystemdScheduler(false, units).Install(c));
  std::string out;
  auto sink = [&out](std::string_view s) { out.append(s); };
  auto exit = winrm::RunChild(http_ex::CancelContext::Background(),
                              {.program = *analyze,
                               .args = {"verify", units + "/morvelin-uid-rotate.service", units + "/morvelin-uid-rotate.timer"},
                               .extraEnv = {"SYSTEMD_LOG_LEVEL=warning"}},
                              sink, sink);
  ASSERT_TRUE(exit) << exit.error().Message();
  EXPECT_TRUE(exit->Success()) << out;
  EXPECT_EQ(out, "");

  // The same checker refuses what a quoting without "%%" would write.
  std::ofstream(units + "/morvelin-uid-rotate.service", std::ios::trunc)
      << "[Service]\nType=oneshot\nExecStart=\"" << c.MorvelinBin << "\" \"/tmp/a b 50%Q\"\n";
  out.clear();
  exit = winrm::RunChild(http_ex::CancelContext::Background(),
                         {.program = *analyze, .args = {"verify", units + "/morvelin-uid-rotate.service"}}, sink, sink);
  ASSERT_TRUE(exit);
  EXPECT_FALSE(exit->Success()) << out;
}

// ---- every scheduler ---------------------------------------------------------------------

TEST_F(UidSchedulers, ALineBreakIsRefusedBeforeAnythingIsWritten) {
  tools_->AddCrontab();
  tools_->AddSystemctl();
  tools_->AddSchtasks();
  const std::string cronDir = (dir_ / "cron.d").string(), units = (dir_ / "units").string();
  fs::create_directories(cronDir);
  CronScheduler user(false), system(true, cronDir);
  SystemdScheduler sd(false, units);
  WindowsTaskScheduler win;
  Scheduler* all[] = {&user, &system, &sd, &win};
  for (const char* bad : {"/tmp/a\nb", "/tmp/a\rb"}) {
    for (Scheduler* s : all) {
      auto r = s->Install(Cfg(bad));
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().Message().starts_with("the token file path ")) << r.error().Message();
      EXPECT_NE(r.error().Message().find("holds a line break, carriage return or NUL"), std::string::npos);
    }
  }
  Config nul = Cfg("/tmp/x");
  nul.GatewayURL = std::string("http://gw/\0x", 12);
  EXPECT_TRUE(sd.Install(nul).error().Message().starts_with("the gateway url "));
  EXPECT_TRUE(fs::is_empty(cronDir));
  EXPECT_FALSE(fs::exists(units));
  EXPECT_TRUE(tools_->Calls("crontab").empty());
  EXPECT_TRUE(tools_->Calls("systemctl").empty());
  EXPECT_TRUE(tools_->Calls("schtasks.exe").empty());
}

// The real daemon runs the system-mode line: one bounded test, as root. The
// daemon runs in a mount namespace of its own where the system table, the
// users' spool and /etc/cron.d are the test's (empty, empty, and the staged
// file alone), so that it runs none of the machine's own jobs, and the
// machine's cron never sees the test's line; /run is its own too (the daemon's
// lock file), so that two runs of this test side by side (a sanitizer sweep
// beside the suite) each have a daemon. Its output goes to a file: a job that
// outlives the test holds no pipe of the test run's.
TEST_F(UidSchedulers, CronDaemonRunsTheJobWithItsArguments) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("the cron daemon test runs as root only");
  auto cronBin = winrm::LookPath("cron");
  if (!cronBin) MORVELIN_SKIP_UNLESS_CI("cron is not installed");
  auto unshareBin = winrm::LookPath("unshare");
  ASSERT_TRUE(unshareBin) << "unshare is not installed";

  const std::string record = (dir_ / "args").string();
  Config c = Cfg(kHardPath, 1);
  c.MorvelinBin = tools_->AddRecorder("rec", record);
  c.GatewayURL = "http://127.0.0.1:1/%41";
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const std::string staged = (dir_ / "cron.d").string();
  fs::create_directories(staged);
  fs::permissions(staged, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  ASSERT_TRUE(CronScheduler(true, staged).Install(c));
  ::chmod((staged + "/morvelin-uid-rotate").c_str(), 0644);
  const std::string table = (dir_ / "crontab").string(), spool = (dir_ / "spool").string();
  std::ofstream(table).close();
  ::chmod(table.c_str(), 0644);
  fs::create_directories(spool);
  const std::string log = (dir_ / "cron.log").string();

  const char* script =
      "set -e\n"
      "mount -t tmpfs -o mode=0755 morvelin-cron-test /run\n"
      "mount --bind \"$1\" /etc/crontab\n"
      "if [ -d /etc/cron.d ]; then mount --bind \"$2\" /etc/cron.d; fi\n"
      "if [ -d /var/spool/cron/crontabs ]; then mount --bind \"$3\" /var/spool/cron/crontabs; fi\n"
      "exec \"$4\" -f\n";
  const char* argv[] = {unshareBin->c_str(), "--mount", "--propagation", "private", "/bin/sh", "-c", script,
                        "sh", table.c_str(), staged.c_str(), spool.c_str(), cronBin->c_str(), nullptr};
  posix_spawn_file_actions_t files;
  ASSERT_EQ(::posix_spawn_file_actions_init(&files), 0);
  std::shared_ptr<void> freeFiles(nullptr, [&files](void*) { ::posix_spawn_file_actions_destroy(&files); });
  ASSERT_EQ(::posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0), 0);
  ASSERT_EQ(::posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 0);
  ASSERT_EQ(::posix_spawn_file_actions_adddup2(&files, 1, 2), 0);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, unshareBin->c_str(), &files, nullptr, const_cast<char**>(argv), environ), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(70);
  int status = 0;
  bool ended = false;
  while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!ended) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
  }
  const std::string said = readAll(log);

  ASSERT_FALSE(ended) << "cron ended before it ran the job: " << said;
  ASSERT_TRUE(fs::exists(record)) << "cron did not run the job within 70 seconds: " << said;
  auto want = texts(JobArguments(c));
  want.erase(want.begin());
  EXPECT_EQ(fake::ReadRecordedArgs(record), want);
}

}  // namespace
}  // namespace morvelin::uid_auto_rotate::scheduler
