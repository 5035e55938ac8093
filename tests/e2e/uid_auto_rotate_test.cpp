// uid-auto-rotate through the real binary: init, rotate, status and
// uninstall with each scheduler (crontab of the throwaway account, systemd
// units checked by systemd-analyze with a stand-in systemctl, a stand-in
// schtasks.exe), against the fake gateway and, in direct mode, the fake
// platform; the checks of the commands in their order; and a rotation that
// loses no token on either road (the platform, a gateway): the old token
// valid until the new one, in the file, is acknowledged, whatever write or
// acknowledgement fails.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include "core/testing/account_home.h"
#include "core/testing/account_reach.h"
#include "core/testing/eventually.h"
#include "core/testing/skip.h"
#include "fake/gateway/fake_gateway.h"
#include "fake/scheduler_tools.h"
#include "full_file_system.h"
#include "other_account.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

namespace fs = std::filesystem;

// The line above our job in a table.
constexpr const char* kCronMarkerLine = "# morvelin-uid-rotate: UID token auto-rotation (uid-auto-rotate)";

// The program's own name for the token kept beside a token file.
std::string keptBeside(const std::string& file) {
  const auto p = std::filesystem::path(file);
  return (p.parent_path() / ("." + p.filename().string() + ".morvelin-kept-token")).string();
}

std::string readAll(const std::string& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool hasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class UidAutoRotate : public MainRoad {
 protected:
  void SetUp() override {
    MainRoad::SetUp();
    gw_ = fake::FakeGateway::Start();
    ASSERT_TRUE(gw_);
    root_ = platform_->Uid().NewRoot(60, "2099-01-01 00:00:00 UTC");
    gw_->SetUidNextToken([](const std::string&) { return fake::FakeUidTokens::ForgedToken("p-gwrotated"); });
    tools_ = std::make_unique<fake::SchedulerTools>(tools_dir_.path() + "/bin");
    fs::permissions(tools_dir_.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // A rotation records the token it keeps, and init takes the schedulers'
    // lock, in the account's home.
    MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  }

  // The binary as the throwaway account (crontab keys tables by account);
  // false with the reason given when there is none.
  bool UseTestAccount() {
    const char* user = std::getenv("MORVELIN_TEST_SSH_USER");
    if (::geteuid() != 0 || user == nullptr || *user == '\0') return false;
    struct passwd* pw = ::getpwnam(user);
    if (pw == nullptr) return false;
    // The account has one crontab: the tests that use it, in this or another
    // test process of any run, take turns, by a lock beside the account's
    // password (scripts/test-accounts), where no other account writes.
    ::mkdir("/var/lib/morvelin-test", 0700);
    accountLock_ = ::open(("/var/lib/morvelin-test/crontab-" + std::string(user) + ".lock").c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (accountLock_ >= 0) (void)::flock(accountLock_, LOCK_EX);
    account_ = user;
    // The account runs in the test's home and tools folders.
    EXPECT_TRUE(test_env::ReachableBy(*pw, home_.path()));
    EXPECT_TRUE(test_env::ReachableBy(*pw, tools_dir_.path()));
    for (const auto& e : fs::recursive_directory_iterator(home_.path())) (void)::lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
    (void)::chown(home_.path().c_str(), pw->pw_uid, pw->pw_gid);
    (void)::chown(tools_dir_.path().c_str(), pw->pw_uid, pw->pw_gid);
    (void)::chown(accountHome_.path().c_str(), pw->pw_uid, pw->pw_gid);
    for (const auto& e : fs::recursive_directory_iterator(tools_dir_.path())) (void)::lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
    // A build the account cannot reach is run from a copy it reaches.
    if (const std::string program = ProgramReachableBy(*pw, tools_dir_.path()); program != MorvelinBinary())
      program_ = program;
    return true;
  }

  void TearDown() override {
    if (!account_.empty()) RunTool("crontab", {"-r"});
    if (accountLock_ >= 0) ::close(accountLock_);
    MainRoad::TearDown();
  }

  std::map<std::string, std::string> Env() const {
    auto env = Options().env;
    env["PATH"] = path_.empty() ? std::string(std::getenv("PATH")) : path_;
    env["XDG_CONFIG_HOME"] = home_.path() + "/xdg";
    for (const auto& [k, v] : extraEnv_) env[k] = v;
    return env;
  }

  ProcessResult RunAs(const std::string& program, const std::vector<std::string>& args, const std::string& input = "") {
    ProcessOptions o = Options();
    o.env = Env();
    o.stdinText = input;
    if (account_.empty()) return InAccountHome(program, args, o);
    std::vector<std::string> full{"-u", account_, "--", "/usr/bin/env"};
    for (const auto& u : o.unsetEnv) full.insert(full.end(), {"-u", u});
    full.push_back("HOME=" + home_.path());
    for (const auto& [k, v] : o.env) full.push_back(k + "=" + v);
    full.push_back(program);
    full.insert(full.end(), args.begin(), args.end());
    return InAccountHome("/usr/sbin/runuser", full, o);
  }

  // The home the account database names for the account a run is of: what
  // the program keeps for the account whatever its HOME (the schedulers'
  // lock) lives there.
  std::string AccountDatabaseHome() const {
    const struct passwd* pw = account_.empty() ? ::getpwuid(::geteuid()) : ::getpwnam(account_.c_str());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
  }

  // The throwaway account's runs see its home (AccountDatabaseHome), which
  // the machine lacks, as the test's folder accountHome_, in a mount
  // namespace of their own (made there on a small file system of the
  // namespace's own), so that every run of one test finds the same one.
  // Root's home is already the test program's own, emptied before each
  // test (core/testing/program_tmpdir.cpp), for the test and its runs.
  ProcessResult InAccountHome(const std::string& program, const std::vector<std::string>& args,
                              const ProcessOptions& o) {
    if (::geteuid() != 0 || account_.empty()) return RunProcess(program, args, o);
    std::vector<std::string> full{
        "--mount",           "--propagation",       "private", "/bin/sh", "-c", kInAccountHome, "sh",
        accountHome_.path(), AccountDatabaseHome(), program};
    full.insert(full.end(), args.begin(), args.end());
    return RunProcess("/usr/bin/unshare", full, o);
  }
  static constexpr const char* kInAccountHome =
      "scratch=$1 home=$2\n"
      "shift 2\n"
      "if [ ! -d \"$home\" ]; then\n"
      "  mount -t tmpfs -o mode=0755 none \"$(dirname \"$home\")\" && mkdir -p \"$home\" || exit 99\n"
      "fi\n"
      "mount --bind \"$scratch\" \"$home\" || exit 99\n"
      "exec \"$@\"\n";
  // The program the account runs: the build's, or the copy it reaches.
  std::string Program() const { return program_.empty() ? MorvelinBinary() : program_; }
  ProcessResult Rot(const std::vector<std::string>& args) { return RunAs(Program(), args); }
  ProcessResult RunTool(const std::string& tool, const std::vector<std::string>& args, const std::string& input = "") {
    return RunAs(tool, args, input);
  }

  std::string DefaultTokenFile() const { return home_.path() + "/.morvelin/uid_rotator/uid-token"; }

  // status, rotate and uninstall after an init with `mode`: the road a new
  // user takes.
  void CheckRoad(const std::string& entryHead, const std::vector<std::string>& jobExtra = {}) {
    const std::string file = DefaultTokenFile();
    const std::string first = readAll(file);
    std::vector<std::string> job{"uid-auto-rotate-rotate", "--token-file-path", file};
    job.insert(job.end(), jobExtra.begin(), jobExtra.end());
    auto r = Rot(job);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Token rotated successfully\n");
    const std::string rotated = readAll(file);
    EXPECT_NE(rotated, first);
    EXPECT_TRUE(rotated.starts_with("u-")) << rotated;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string log = readAll(file + ".log");
    EXPECT_NE(log.find("msg=\"rotation successful\""), std::string::npos) << log;
    EXPECT_EQ(log.find(rotated), std::string::npos);

    r = Rot({"uid-auto-rotate", "status"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Token file: " + file + "\nToken:      sha256:")) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nToken:      sha256:[0-9a-f]{12}\n\nScheduled rotations:\n"))) << r.out;
    EXPECT_NE(r.out.find("\n  " + entryHead), std::string::npos) << r.out;

    r = Rot({"uid-auto-rotate", "uninstall"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Rotation scheduling removed. Token file retained at " + file + ".\n");
    EXPECT_TRUE(fs::exists(file));
    r = Rot({"uid-auto-rotate", "uid-auto-rotate-uninstall"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "No rotation scheduling found. Nothing to remove.\n");
    r = Rot({"uid-auto-rotate", "uid-auto-rotate-status"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("\n\nNo rotation scheduling configured.\n")) << r.out;
  }

  std::unique_ptr<fake::FakeGateway> gw_;
  fake::FakeUidTokens::Root root_;
  TempDir tools_dir_;
  // Seen at the account's home by its runs (InAccountHome).
  TempDir accountHome_;
  std::unique_ptr<fake::SchedulerTools> tools_;
  std::string account_, path_, program_;
  int accountLock_ = -1;
  std::map<std::string, std::string> extraEnv_;
};

TEST_F(UidAutoRotate, CronRoadAsTheTestAccount) {
  if (!UseTestAccount())
    MORVELIN_SKIP_UNLESS_CI("the crontab road runs as the throwaway account (root with MORVELIN_TEST_SSH_USER)");
  tools_->AddSchtasks();
  tools_->SetSchtasksMode("absent");
  tools_->AddSystemctl();
  path_ = tools_->Path();
  const std::string token = fake::FakeUidTokens::ForgedToken("p-gw1");
  auto r = Rot({"uid-auto-rotate", "init", "--uid-token", token, "-r", "15", "--gateway-api-url", gw_->BaseUrl()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string file = DefaultTokenFile();
  EXPECT_EQ(r.out, "Scheduler:    cron (user)\nNetwork mode: gateway (" + gw_->BaseUrl() + ")\nToken file:   " + file +
                       "\nUID auto-rotation initialized successfully\n");
  EXPECT_EQ(readAll(file), token);
  EXPECT_EQ(fs::status(fs::path(file).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_EQ(gw_->Requests("POST", "/v2/validate-token").size(), 1u);

  auto table = RunTool("crontab", {"-l"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  const std::string job = "*/15 * * * * '" + fs::canonical(Program()).string() +
                          "' 'uid-auto-rotate-rotate' '--token-file-path' '" + file + "' '--gateway-api-url' '" +
                          gw_->BaseUrl() + "' '--non-interactive'";
  EXPECT_TRUE(hasLine(table.out, job)) << table.out;
  CheckRoad("[active] cron (user) - " + job, {"--gateway-api-url", gw_->BaseUrl(), "--non-interactive"});
  EXPECT_EQ(gw_->Requests("POST", "/v2/uid-rotate-token").size(), 2u);
  table = RunTool("crontab", {"-l"});
  EXPECT_EQ(table.out.find("uid-auto-rotate-rotate"), std::string::npos) << table.out;
}

// init reads the account's table from crontab's standard output alone: an
// account without a table gets the job and nothing else, one with lines of
// its own keeps them byte for byte.
TEST_F(UidAutoRotate, CronInitKeepsTheAccountsOwnTableAndNothingElse) {
  if (!UseTestAccount())
    MORVELIN_SKIP_UNLESS_CI("the crontab road runs as the throwaway account (root with MORVELIN_TEST_SSH_USER)");
  tools_->AddSchtasks();
  tools_->SetSchtasksMode("absent");
  tools_->AddSystemctl();
  path_ = tools_->Path();
  const std::string token = fake::FakeUidTokens::ForgedToken("p-gw1");
  const std::string file = DefaultTokenFile();
  const std::string job = std::string(kCronMarkerLine) + "\n0 * * * * '" + fs::canonical(Program()).string() +
                          "' 'uid-auto-rotate-rotate' '--token-file-path' '" + file + "' '--gateway-api-url' '" +
                          gw_->BaseUrl() + "' '--non-interactive'\n";
  const std::string own = "MAILTO=\"\"\n# nightly  backup, kept as written \n5 4 * * sun\t/bin/true  \"a  b\"\n";
  for (const std::string& before : {std::string(), own}) {
    RunTool("crontab", {"-r"});
    if (!before.empty()) {
      ASSERT_EQ(RunTool("crontab", {"-"}, before).exitCode, 0);
    }
    auto listed = RunTool("crontab", {"-l"});
    ASSERT_EQ(listed.out, before) << listed.err;
    if (before.empty()) {
      ASSERT_NE(listed.err.find("no crontab for " + account_), std::string::npos) << listed.err;
    }

    auto r = Rot({"uid-auto-rotate", "init", "--uid-token", token, "-r", "60", "--gateway-api-url", gw_->BaseUrl()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto table = RunTool("crontab", {"-l"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(table.out, before + job);

    r = Rot({"uid-auto-rotate", "uninstall"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(RunTool("crontab", {"-l"}).out, before);
  }
}

// uninstall takes our job line only where it follows the marker: a marker
// whose job line the user deleted by hand goes alone, and the user's line
// right after it stays.
TEST_F(UidAutoRotate, UninstallKeepsTheUsersLineAfterALoneMarker) {
  if (!UseTestAccount())
    MORVELIN_SKIP_UNLESS_CI("the crontab road runs as the throwaway account (root with MORVELIN_TEST_SSH_USER)");
  path_ = tools_->Path();
  const std::string file = home_.path() + "/t";
  std::ofstream(file) << root_.token;
  const std::string mine = "MAILTO=\"\"\n" + std::string(kCronMarkerLine) + "\n5 4 * * sun /bin/true mine\n# kept\n";
  RunTool("crontab", {"-r"});
  ASSERT_EQ(RunTool("crontab", {"-"}, mine).exitCode, 0);
  auto r = Rot({"uid-auto-rotate", "uninstall", "-i", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Rotation scheduling removed. Token file retained at " + file + ".\n");
  EXPECT_EQ(RunTool("crontab", {"-l"}).out, "MAILTO=\"\"\n5 4 * * sun /bin/true mine\n# kept\n");
  r = Rot({"uid-auto-rotate", "uninstall", "-i", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "No rotation scheduling found. Nothing to remove.\n");
}

// One job rotates a file: init with the account's cron, then systemd, then
// the system's cron, each for the same file, replaces the job before it and
// says so; status then lists one job. As root, in a mount namespace whose
// /etc/cron.d and /etc/systemd/system are the test's, with stand-ins of
// crontab and systemctl: nothing of the machine's is touched.
TEST_F(UidAutoRotate, InitThreeWaysForOneFileLeavesOneJob) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("the system's cron and units are written as root only");
  const std::string unshare = fake::FindOnPath("unshare");
  ASSERT_FALSE(unshare.empty()) << "unshare is not installed";
  tools_->AddCrontab();
  tools_->AddSystemctl();
  path_ = tools_->Path();
  TempDir cronD, units;
  const char* script =
      "set -e\n"
      "mount --bind \"$1\" /etc/cron.d\n"
      "mount --bind \"$2\" /etc/systemd/system\n"
      "shift 2\n"
      "exec \"$@\"\n";
  auto inNamespace = [&](std::vector<std::string> args) {
    std::vector<std::string> full{"--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                                  cronD.path(), units.path(), Program()};
    full.insert(full.end(), args.begin(), args.end());
    return RunAs(unshare, full);
  };
  const std::string file = home_.path() + "/one-file/uid-token";
  const std::string quoted = "\"" + file + "\"";
  const std::vector<std::string> init{"uid-auto-rotate", "init", "--uid-token", root_.token, "-r", "1", "-i", file};
  auto with = [&](std::vector<std::string> extra) {
    auto args = init;
    args.insert(args.end(), extra.begin(), extra.end());
    return inNamespace(args);
  };
  auto table = [&] { return readAll(tools_->Dir() + "/crontab.table"); };

  auto r = with({});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(table().find("'" + file + "'"), std::string::npos) << table();

  r = with({"--scheduling-mode", "systemd"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "the cron (user) job that rotated " + quoted + " is replaced by this one\n");
  EXPECT_EQ(table().find("uid-auto-rotate-rotate"), std::string::npos) << table();
  EXPECT_FALSE(hasLine(table(), kCronMarkerLine)) << table();
  EXPECT_TRUE(fs::exists(units.path() + "/morvelin-uid-rotate.timer"));

  r = with({"--cron-mode", "system"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "the systemd (system) job that rotated " + quoted + " is replaced by this one\n");
  EXPECT_FALSE(fs::exists(units.path() + "/morvelin-uid-rotate.timer"));
  EXPECT_FALSE(fs::exists(units.path() + "/morvelin-uid-rotate.service"));
  EXPECT_NE(readAll(cronD.path() + "/morvelin-uid-rotate").find("'" + file + "'"), std::string::npos);

  // The same scheduler again, for the same file: its one job, said nothing.
  r = with({"--cron-mode", "system"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");

  r = inNamespace({"uid-auto-rotate", "status", "-i", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const size_t jobs = r.out.find("\nScheduled rotations:\n");
  ASSERT_NE(jobs, std::string::npos) << r.out;
  EXPECT_TRUE(r.out.substr(jobs).starts_with("\nScheduled rotations:\n  [active] cron (system) - * * * * * root '"))
      << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n') - std::count(r.out.begin(), r.out.begin() + jobs + 1, '\n'), 2)
      << r.out;

  // Another file with the same scheduler: the one job it holds is replaced,
  // and the file it rotated is named.
  const std::string other = home_.path() + "/other-token";
  auto args = init;
  args[7] = other;
  args.insert(args.end(), {"--cron-mode", "system"});
  r = inNamespace(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "warning: the cron (system) job that rotated " + quoted +
                       " is replaced by this one; that file is no longer rotated\n");

  r = inNamespace({"uid-auto-rotate", "uninstall", "-i", other});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = inNamespace({"uid-auto-rotate", "status", "-i", other});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("\n\nNo rotation scheduling configured.\n")) << r.out;
  EXPECT_TRUE(fs::is_empty(cronD.path()));
  EXPECT_TRUE(fs::is_empty(units.path()));
}

// Two inits at once, for two files, take turns at the schedulers' tables:
// the one job there is replaced twice, and each replacement is said, naming
// the file the replaced job rotated.
TEST_F(UidAutoRotate, TwoInitsAtOnceEachSayTheJobTheyReplace) {
  tools_->AddCrontab();
  path_ = tools_->Path();
  auto init = [&](const std::string& file) {
    return Rot({"uid-auto-rotate", "init", "--uid-token", root_.token, "-r", "1", "-i", file});
  };
  auto table = [&] { return readAll(tools_->Dir() + "/crontab.table"); };
  const std::regex replaced("^warning: the cron \\(user\\) job that rotated \"([^\"]+)\" is replaced by this one; that "
                            "file is no longer rotated\n$");
  std::string current = home_.path() + "/first/uid-token";
  auto r = init(current);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string a = home_.path() + "/a" + std::to_string(trial) + "/uid-token";
    const std::string b = home_.path() + "/b" + std::to_string(trial) + "/uid-token";
    ProcessResult ra, rb;
    std::thread ta([&] { ra = init(a); });
    std::thread tb([&] { rb = init(b); });
    ta.join();
    tb.join();
    ASSERT_EQ(ra.exitCode, 0) << ra.err;
    ASSERT_EQ(rb.exitCode, 0) << rb.err;
    std::smatch ma, mb;
    ASSERT_TRUE(std::regex_match(ra.err, ma, replaced)) << ra.err;
    ASSERT_TRUE(std::regex_match(rb.err, mb, replaced)) << rb.err;
    const bool aWon = table().find("'" + a + "'") != std::string::npos;
    const bool bWon = table().find("'" + b + "'") != std::string::npos;
    ASSERT_NE(aWon, bWon) << table();
    const std::string loser = aWon ? b : a;
    std::vector<std::string> named{ma[1].str(), mb[1].str()}, expected{current, loser};
    std::sort(named.begin(), named.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(named, expected);
    current = aWon ? a : b;
  }
}

// The processes other than this one that hold `file` open.
int processesHolding(const std::string& file) {
  struct stat want {};
  if (::stat(file.c_str(), &want) != 0) return 0;
  int holding = 0;
  std::error_code ec;
  for (const auto& p : fs::directory_iterator("/proc", ec)) {
    const std::string pid = p.path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit) || pid == std::to_string(::getpid()))
      continue;
    std::error_code fdEc;
    for (const auto& fd : fs::directory_iterator(p.path() / "fd", fdEc)) {
      struct stat st {};
      if (::stat(fd.path().c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) {
        ++holding;
        break;
      }
    }
  }
  return holding;
}

// The schedulers' tables are the account's, whatever HOME a run has (a root
// job and sudo) or whether the machine's lock folder can be written: two
// inits of one account under two HOMEs, one of them with /run/lock
// read-only, take one lock, the account's, in the per-user folder of the
// home the account database names (here the test's, seen there by each
// run). The test holds that lock until both runs wait on it, so that they
// overlap every time; each then says the job it replaced. A lock file there
// that another account made is refused and the tables are left alone.
TEST_F(UidAutoRotate, TwoInitsOfOneAccountUnderTwoHomesTakeTheAccountsLock) {
  tools_->AddCrontab();
  path_ = tools_->Path();
  const std::string lock = AccountDatabaseHome() + "/.morvelin/uid-rotate-schedulers.lock";
  const std::string& seenLock = lock;
  const std::string homeA = home_.path() + "/home-a", homeB = home_.path() + "/home-b";
  fake::WriteClientSettings(homeA, platform_->AccountUrl());
  fake::WriteClientSettings(homeB, platform_->AccountUrl());
  // Run B sees the machine's lock folder read-only.
  const char* readOnlyRunLock = "mount -t tmpfs -o ro none /run/lock || exit 98\nexec \"$@\"\n";
  auto init = [&](const std::string& home, const std::string& file) {
    ProcessOptions o = Options();
    o.env = Env();
    o.home = home;
    std::vector<std::string> args{
        "uid-auto-rotate", "init", "--uid-token", root_.token, "-r", "1", "-i", file};
    if (home == homeA) return InAccountHome(Program(), args, o);
    args.insert(args.begin(),
                {"--mount", "--propagation", "private", "/bin/sh", "-c", readOnlyRunLock, "sh", Program()});
    return InAccountHome("/usr/bin/unshare", args, o);
  };
  auto table = [&] { return readAll(tools_->Dir() + "/crontab.table"); };
  const std::regex replaced(
      "^warning: the cron \\(user\\) job that rotated \"([^\"]+)\" is replaced by this one; that "
      "file is no longer rotated\n$");
  std::string current = homeA + "/first/uid-token";
  auto r = init(homeA, current);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The lock file made, the account's and owner-only, in an owner-only
  // folder.
  struct stat st {};
  ASSERT_EQ(::stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((AccountDatabaseHome() + "/.morvelin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  constexpr int kTrials = 5;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string a = homeA + "/a" + std::to_string(trial) + "/uid-token";
    const std::string b = homeB + "/b" + std::to_string(trial) + "/uid-token";
    const int held = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ProcessResult ra, rb;
    std::atomic<int> ended{0};
    std::thread ta([&] {
      ra = init(homeA, a);
      ++ended;
    });
    std::thread tb([&] {
      rb = init(homeB, b);
      ++ended;
    });
    // Both runs wait on the lock the test holds, or one ended without it
    // (a start of the program costs well under a second; a minute is far
    // past it on a loaded machine).
    const bool bothWaited =
        test_env::Eventually([&] { return ended != 0 || processesHolding(lock) >= 2; }, std::chrono::minutes(1),
                             std::chrono::milliseconds(10)) &&
        ended == 0;
    ::close(held);
    ta.join();
    tb.join();
    EXPECT_TRUE(bothWaited) << "a run ended before it waited on the account's lock";
    ASSERT_EQ(ra.exitCode, 0) << ra.err;
    ASSERT_EQ(rb.exitCode, 0) << rb.err;
    std::smatch ma, mb;
    ASSERT_TRUE(std::regex_match(ra.err, ma, replaced)) << ra.err;
    ASSERT_TRUE(std::regex_match(rb.err, mb, replaced)) << rb.err;
    const bool aWon = table().find("'" + a + "'") != std::string::npos;
    const bool bWon = table().find("'" + b + "'") != std::string::npos;
    ASSERT_NE(aWon, bWon) << table();
    std::vector<std::string> named{ma[1].str(), mb[1].str()}, expected{current, aWon ? b : a};
    std::sort(named.begin(), named.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(named, expected);
    current = aWon ? a : b;
  }
  // Nothing of the lock in either HOME.
  EXPECT_FALSE(fs::exists(homeA + "/.morvelin/uid-rotate-schedulers.lock"));
  EXPECT_FALSE(fs::exists(homeB + "/.morvelin/uid-rotate-schedulers.lock"));

  // A lock file there that another account made is refused.
  ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
  const std::string before = table();
  r = init(homeA, homeA + "/planted/uid-token");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot lock the rotation schedulers: open " + seenLock + ": "), std::string::npos)
      << r.err;
  EXPECT_EQ(table(), before);
}

// A file at the lock's old name, /run/lock/morvelin-uid-rotate-schedulers-
// <uid>.lock, that another account made (in a lock folder of the run's own
// mounted there) holds nothing up: init and uninstall work, and the file is
// left as it was.
TEST_F(UidAutoRotate, AFileAnotherAccountMadeAtTheOldLockNameHoldsNothingUp) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("the lock folder is mounted in a namespace as root only");
  tools_->AddCrontab();
  path_ = tools_->Path();
  TempDir lockFolder;
  ASSERT_EQ(::chmod(lockFolder.path().c_str(), 01777), 0);
  const std::string old =
      lockFolder.path() + "/morvelin-uid-rotate-schedulers-" + std::to_string(::geteuid()) + ".lock";
  { std::ofstream(old) << ""; }
  ASSERT_EQ(::chown(old.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(old.c_str(), 0600), 0);
  const char* onRunLock = "mount --bind \"$0\" /run/lock || exit 98\nexec \"$@\"\n";
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--mount", "--propagation", "private", "/bin/sh", "-c", onRunLock,
                               lockFolder.path(), Program()});
    return InAccountHome("/usr/bin/unshare", args, [&] {
      ProcessOptions o = Options();
      o.env = Env();
      return o;
    }());
  };
  auto r = run({"uid-auto-rotate", "init", "--uid-token", root_.token, "-r", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(readAll(tools_->Dir() + "/crontab.table").find(DefaultTokenFile()), std::string::npos);
  r = run({"uid-auto-rotate", "uninstall"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readAll(tools_->Dir() + "/crontab.table").find(DefaultTokenFile()), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(old.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_size, 0);
  fs::remove(old);
}

TEST_F(UidAutoRotate, SystemdRoad) {
  const std::string analyze = fake::FindOnPath("systemd-analyze");
  if (analyze.empty()) MORVELIN_SKIP_UNLESS_CI("systemd-analyze is not installed");
  // As root the program writes system units; the road runs as the throwaway
  // account so that no test touches the machine's /etc/systemd/system.
  if (!UseTestAccount() && ::geteuid() == 0)
    MORVELIN_SKIP_UNLESS_CI("as root the systemd road runs as the throwaway account (MORVELIN_TEST_SSH_USER)");
  tools_->AddSystemctl();
  tools_->AddCrontab();
  path_ = tools_->Path();
  auto r = Rot({"uid-auto-rotate", "init", "--uid-token", root_.token, "-r", "60", "--scheduling-mode", "systemd"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Scheduler:    systemd\nNetwork mode: saas (direct)\n")) << r.out;
  const std::string units = home_.path() + "/xdg/systemd/user";
  auto calls = tools_->Calls("systemctl");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], (std::vector<std::string>{"--user", "daemon-reload"}));
  EXPECT_EQ(calls[2], (std::vector<std::string>{"--user", "enable", "--now", "morvelin-uid-rotate.timer"}));
  const std::string service = readAll(units + "/morvelin-uid-rotate.service");
  EXPECT_NE(service.find("\nExecStart=\"" + fs::canonical(Program()).string() +
                         "\" \"uid-auto-rotate-rotate\" \"--token-file-path\" \"" + DefaultTokenFile() +
                         "\" \"--non-interactive\"\n"),
            std::string::npos)
      << service;
  auto v = RunProcess(analyze, {"verify", units + "/morvelin-uid-rotate.service", units + "/morvelin-uid-rotate.timer"},
                      {.env = {{"SYSTEMD_LOG_LEVEL", "warning"}}});
  EXPECT_EQ(v.exitCode, 0) << v.out << v.err;
  CheckRoad("[active] systemd (user) - " + units + "/morvelin-uid-rotate.timer (active)");
  EXPECT_FALSE(fs::exists(units + "/morvelin-uid-rotate.timer"));
}

TEST_F(UidAutoRotate, WindowsTaskRoad) {
  tools_->AddSchtasks();
  tools_->AddCrontab();
  path_ = tools_->Path();
  const std::string token = fake::FakeUidTokens::ForgedToken("p-gw1");
  const std::string file = home_.path() + "/my tokens/it's 100%.tok";
  auto r = Rot({"uid-auto-rotate", "init", "--uid-token", token, "-r", "240", "--scheduling-mode", "windows-task", "-i",
                file, "--gateway-api-url", gw_->BaseUrl() + "/"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Scheduler:    windows-task\nNetwork mode: gateway (" + gw_->BaseUrl() + "/)\n")) << r.out;
  // The task there is looked at first (it may rotate another file), then
  // replaced.
  auto calls = tools_->Calls("schtasks.exe");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"/Query", "/TN", "MorvelinUIDRotate", "/FO", "LIST", "/V"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{
                          "/Create", "/TN", "MorvelinUIDRotate", "/TR",
                          "\"" + fs::canonical(Program()).string() + "\" uid-auto-rotate-rotate --token-file-path \"" +
                              file + "\" --gateway-api-url \"" + gw_->BaseUrl() + "/\" --non-interactive",
                          "/SC", "MINUTE", "/MO", "240", "/F"}));
  // The token is validated where the URL points, without its trailing "/".
  EXPECT_EQ(gw_->Requests("POST", "/v2/validate-token").size(), 1u);

  r = Rot({"uid-auto-rotate", "status", "-i", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\n  [active] windows-task - Folder: \\"), std::string::npos) << r.out;
  tools_->SetSchtasksMode("running");
  r = Rot({"uid-auto-rotate", "status", "-i", file});
  EXPECT_NE(r.out.find("\n  [inactive] windows-task - "), std::string::npos) << r.out;

  tools_->SetSchtasksMode("ready");
  r = Rot({"uid-auto-rotate", "rotate", "-i", file, "--gateway-api-url", gw_->BaseUrl() + "/"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(readAll(file).starts_with("u-"));
  EXPECT_NE(readAll(file), token);
  r = Rot({"uid-auto-rotate", "uninstall", "-i", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(tools_->Calls("schtasks.exe").back(), (std::vector<std::string>{"/Delete", "/TN", "MorvelinUIDRotate", "/F"}));
  tools_->SetSchtasksMode("absent");
  r = Rot({"uid-auto-rotate", "uninstall", "-i", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "No rotation scheduling found. Nothing to remove.\n");
}

TEST_F(UidAutoRotate, AFailingSchedulerFailsUninstallAfterItsMessage) {
  tools_->AddSchtasks();
  tools_->AddCrontab();
  path_ = tools_->Path();
  const std::string file = home_.path() + "/t";
  std::ofstream(file) << root_.token;
  // The task is listed, but the tool refuses to delete it.
  tools_->SetSchtasksMode("locked");
  auto r = Rot({"uid-auto-rotate", "uninstall", "-i", file});
  EXPECT_EQ(r.exitCode, 1);
  const std::string why = "failed to delete scheduled task: ERROR: Access is denied.\n: exit status 1";
  EXPECT_EQ(r.out, "Rotation scheduling removed with errors: " + why + ". Token file retained at " + file + ".\n");
  EXPECT_NE(r.err.find("some schedulers failed to uninstall: " + why), std::string::npos) << r.err;
  EXPECT_NE(readAll(file + ".log").find("level=WARN msg=\"uninstall completed with errors\""), std::string::npos);
}

// The result line names the token file as every other shown path is named:
// a control byte in it is written escaped, never raw to the terminal.
TEST_F(UidAutoRotate, UninstallEscapesTheTokenFilesPath) {
  tools_->AddSchtasks();
  tools_->AddCrontab();
  path_ = tools_->Path();
  const std::string file = home_.path() + "/tok\x1b]0;T\a";
  const std::string shown = home_.path() + "/tok\\x1b]0;T\\a";
  std::ofstream(file) << root_.token;
  struct Case {
    std::string mode;
    int exitCode;
    std::string out;
  } cases[] = {
      {"ready", 0, "Rotation scheduling removed. Token file retained at " + shown + ".\n"},
      {"locked", 1,
       "Rotation scheduling removed with errors: failed to delete scheduled task: ERROR: Access is denied.\n: exit "
       "status 1. Token file retained at " +
           shown + ".\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    tools_->SetSchtasksMode(c.mode);
    auto r = Rot({"uid-auto-rotate", "uninstall", "-i", file});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  }
}

TEST_F(UidAutoRotate, TheChecksInTheirOrder) {
  const std::string file = home_.path() + "/tok";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"uid-auto-rotate", "init", "-r", "30", "--scheduling-mode", "nope"},
       "uid token is required: provide via --uid-token or MORVELIN_UID_TOKEN env var"},
      {{"uid-auto-rotate", "init", "--uid-token", root_.token, "-r", "30", "--scheduling-mode", "nope"},
       "invalid rotation interval 30; must be one of: 1, 15, 60, 240, 1440"},
      {{"uid-auto-rotate", "init", "--uid-token", root_.token, "-r", "15", "--scheduling-mode", "nope"},
       "invalid scheduling mode: nope"},
      {{"uid-auto-rotate", "init", "--uid-token", root_.token, "-r", "15", "--cron-mode", "root"},
       "invalid cron mode: root"},
      {{"uid-auto-rotate", "init", "--uid-token", root_.token, "-r", "15", "--scheduling-mode", "windows-task",
        "--cron-mode", "root", "-i", file},
       "scheduler \"windows-task\" is not available: schtasks.exe not found: executable file not found in $PATH"},
      {{"uid-auto-rotate", "init", "--uid-token", root_.token, "-r", "15", "--gateway-api-url", "gw.example:8000", "-i", file},
       "invalid gateway url: gw.example:8000"},
      {{"uid-auto-rotate-rotate", "-i", file}, "token file not found: stat " + file + ": no such file or directory"},
  };
  path_ = "/usr/bin:/bin";
  for (const auto& tc : cases) {
    auto r = Rot(tc.args);
    EXPECT_EQ(r.exitCode, 1) << tc.err;
    EXPECT_NE(r.err.find(tc.err), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file)) << tc.err;
    EXPECT_FALSE(fs::exists(file + ".log")) << tc.err;
  }
  // The token may come from the environment instead.
  extraEnv_["MORVELIN_UID_TOKEN"] = root_.token;
  auto r = Rot({"uid-auto-rotate", "init", "-r", "31"});
  EXPECT_NE(r.err.find("invalid rotation interval 31"), std::string::npos) << r.err;

  std::ofstream(file) << "not-a-uid-token";
  r = Rot({"uid-auto-rotate", "status", "-i", file});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("invalid uid token in \"" + file + "\": invalid UID token"), std::string::npos) << r.err;
}

// uid-rotate-token reads its input file up to the 4 MiB of keys and tokens:
// an endless stream or a larger file is refused before anything is sent.
TEST_F(UidAutoRotate, RotateTokenInputFileIsReadUpToItsLimit) {
  const std::string big = home_.path() + "/big.tok";
  std::ofstream(big) << root_.token << std::string((size_t{4} << 20) + 1 - root_.token.size(), '\n');
  const std::string out = home_.path() + "/new.tok";
  for (const std::string& in : {std::string("/dev/zero"), big}) {
    auto r = Run({"uid-rotate-token", "--input-file", in, "--output-file", out});
    EXPECT_EQ(r.exitCode, 1) << in;
    EXPECT_NE(r.err.find("failed to read universal identity token input file '" + in + "': read " + in +
                         ": file is larger than 4194304 bytes"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(out)) << in;
  }
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), root_.token);
}

// The "Token:" line of a status: the token's fingerprint.
std::string fingerprintLine(const std::string& status) {
  std::smatch m;
  if (!std::regex_search(status, m, std::regex("\nToken: +sha256:[0-9a-f]{12}\n"))) return "";
  return m.str();
}

// A token file the user names with -i is read whatever it points at: a
// pipe such as <(...) or /dev/stdin gives the token the same file would.
TEST_F(UidAutoRotate, StatusReadsTheTokenFileTheUserNamesWhateverItIs) {
  const std::string token = fake::FakeUidTokens::ForgedToken("p-named-Vq7Lx2Rk9");
  const std::string file = home_.path() + "/named.tok";
  std::ofstream(file) << token << "\n";
  auto plain = Rot({"uid-auto-rotate", "status", "-i", file});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const std::string line = fingerprintLine(plain.out);
  ASSERT_FALSE(line.empty()) << plain.out;

  auto in = RunAs(Program(), {"uid-auto-rotate", "status", "--token-file-path", "/dev/stdin"}, token + "\n");
  EXPECT_EQ(in.exitCode, 0) << in.err;
  EXPECT_TRUE(in.out.starts_with("Token file: /dev/stdin\n")) << in.out;
  EXPECT_EQ(fingerprintLine(in.out), line) << in.out;

  ProcessOptions o = Options();
  o.env = Env();
  const std::string script = "exec \"$0\" uid-auto-rotate status -i <(printf '%s\\n' \"$1\")";
  auto piped = RunProcess("/bin/bash", {"-c", script, Program(), token}, o);
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_TRUE(piped.out.starts_with("Token file: /dev/fd/")) << piped.out;
  EXPECT_EQ(fingerprintLine(piped.out), line) << piped.out;
}

// The rotation's own token file (~/.morvelin/uid_rotator/uid-token) is read
// as the program's own files are: a FIFO there is refused at once, and so
// is the file in a folder any account can change.
TEST_F(UidAutoRotate, TheDefaultTokenFileIsReadAsAnOwnFile) {
  const std::string folder = home_.path() + "/.morvelin/uid_rotator";
  const std::string file = folder + "/uid-token";
  fs::create_directories(folder);
  fs::permissions(home_.path() + "/.morvelin", fs::perms::owner_all);
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  ProcessOptions o = Options();
  o.env = Env();
  o.timeoutSeconds = 20;
  auto r = RunProcess(Program(), {"uid-auto-rotate", "status"}, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "failed to read token file \"" + file + "\": open " + file + ": not a regular file\n");
  fs::remove(file);

  std::ofstream(file) << fake::FakeUidTokens::ForgedToken("p-own-Hw4Zt8Qm3") << "\n";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(folder, fs::perms::all);
  r = RunProcess(Program(), {"uid-auto-rotate", "status"}, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "failed to read token file \"" + file + "\": open " + file +
                       ": refused, another account can change it: the folder " + folder +
                       " has mode 0777; fix: chmod 700 " + folder + "\n");
  fs::permissions(folder, fs::perms::owner_all);
  r = RunProcess(Program(), {"uid-auto-rotate", "status"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Token file: " + file + "\n")) << r.out;
}

TEST_F(UidAutoRotate, WhichGatewayTheRotationUses) {
  tools_->AddSchtasks();
  path_ = tools_->Path();
  auto other = fake::FakeGateway::Start();
  ASSERT_TRUE(other);
  // The settings route every command through the second gateway.
  std::ofstream(home_.path() + "/.morvelin/settings", std::ios::app)
      << "force_gateway_routing = true\ngateway_url = \"" << other->BaseUrl() << "\"\n";
  const std::string file = home_.path() + "/t";
  auto rotateWith = [&](const std::vector<std::string>& extra) {
    std::ofstream(file, std::ios::trunc) << root_.token;
    std::vector<std::string> args{"uid-auto-rotate-rotate", "-i", file};
    args.insert(args.end(), extra.begin(), extra.end());
    return Rot(args);
  };
  auto r = rotateWith({"--no-creds-cleanup"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), readAll(file));
  EXPECT_TRUE(other->Requests("POST").empty());

  extraEnv_["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
  r = rotateWith({"--no-creds-cleanup"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(gw_->Requests("POST", "/v2/uid-rotate-token").size(), 2u);  // the rotation and its acknowledgement

  r = rotateWith({"--gateway-api-url", other->BaseUrl() + "/"});
  EXPECT_EQ(gw_->Requests("POST", "/v2/uid-rotate-token").size(), 2u);
  EXPECT_EQ(other->Requests("POST", "/v2/uid-rotate-token").size(), 2u) << r.err;

  // The settings' relay address ends in "/api/v1", and the rotation's paths
  // follow it.
  extraEnv_.erase("MORVELIN_GATEWAY_URL");
  other->Server().Route("POST", "/api/v1/v2/uid-rotate-token", fake::Reply::Json(401, R"({"error":"unauthorized"})"));
  r = rotateWith({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(other->Requests("POST", "/api/v1/v2/uid-rotate-token").size(), 1u) << r.err;
}

// The two roads a scheduled rotation takes: the platform itself, and a
// gateway that rotates for it. Each road tells what its peer holds.
struct RotationRoad {
  std::string label;
  std::vector<std::string> flags;   // added to uid-auto-rotate-rotate
  std::string token;                // the token the file starts with
  std::function<bool(const std::string&)> valid;  // the peer takes the token
  std::function<int()> rotations, acknowledgements, unacknowledged;
};

class UidAutoRotateRoads : public UidAutoRotate {
 protected:
  // The token the peer of `road` takes now: the platform's root token (an
  // earlier row may have rotated it), the gateway's own.
  std::string TokenTakenNow(const RotationRoad& road) const {
    return road.flags.empty() ? platform_->Uid().RootToken(root_.accessId)
                              : fake::FakeUidTokens::ForgedToken("p-gw-Jq4Rt7Wm2");
  }
  // `act` runs before the peer of `road` replies to each of its rotation
  // requests of one kind: the rotations ("RotateToken"; through the
  // gateway, "with-manual-ack") or the acknowledgements ("rotateAck";
  // "send-manual-ack-token").
  void BeforeRotationReply(const RotationRoad& road, bool acknowledgements, std::function<void()> act) {
    if (road.flags.empty()) {
      const std::string kind = acknowledgements ? "rotateAck" : "RotateToken";
      platform_->Auth().Server().BeforeReply(
          "*", "/universal-identity-rotate", [act, kind](const fake::RecordedRequest& r) {
            auto it = r.query.find("universal_identity_rotate_type");
            if (it != r.query.end() && !it->second.empty() && it->second.front() == kind) act();
          });
    } else {
      const std::string member = acknowledgements ? "send-manual-ack-token" : "with-manual-ack";
      gw_->Server().BeforeReply(
          "POST", fake::FakeGateway::kUidRotatePath, [act, member](const fake::RecordedRequest& r) {
            if (r.body.find("\"" + member + "\"") != std::string::npos) act();
          });
    }
  }
  // The rotation requests the platform's authentication service answered,
  // of one kind ("RotateToken", "rotateAck").
  int PlatformSent(const std::string& kind) const {
    int n = 0;
    for (const auto& r : platform_->Auth().Server().Requests()) {
      auto it = r.query.find("universal_identity_rotate_type");
      if (r.path == "/universal-identity-rotate" && it != r.query.end() && !it->second.empty() &&
          it->second.front() == kind)
        ++n;
    }
    return n;
  }
  // The gateway's rotation requests that carry the member `member`.
  int GatewaySent(const std::string& member) const {
    int n = 0;
    for (const auto& r : gw_->Requests("POST", fake::FakeGateway::kUidRotatePath))
      n += r.body.find("\"" + member + "\"") != std::string::npos;
    return n;
  }
  std::vector<RotationRoad> Roads() {
    return {
        {"the platform",
         {},
         root_.token,
         [this](const std::string& t) {
           return platform_->Uid().RootToken(root_.accessId) == t && platform_->Auth().TokenKnown(root_.accessId, t);
         },
         [this] { return PlatformSent("RotateToken"); },
         [this] { return PlatformSent("rotateAck"); },
         [this] { return static_cast<int>(platform_->Uid().Unacknowledged(root_.accessId).size()); }},
        {"a gateway",
         {"--gateway-api-url", gw_->BaseUrl()},
         fake::FakeUidTokens::ForgedToken("p-gw-Jq4Rt7Wm2"),
         [this](const std::string& t) { return gw_->UidTokenValid(t); },
         [this] { return GatewaySent("with-manual-ack"); },
         [this] { return GatewaySent("send-manual-ack-token"); },
         [this] { return static_cast<int>(gw_->UidUnacknowledged().size()); }},
    };
  }
  ProcessResult RotateFile(const RotationRoad& road, const std::string& file) {
    return Rot(RotateArgs(road, file));
  }
  static std::vector<std::string> RotateArgs(const RotationRoad& road, const std::string& file) {
    std::vector<std::string> args{"uid-auto-rotate-rotate", "-i", file};
    args.insert(args.end(), road.flags.begin(), road.flags.end());
    return args;
  }
  // The peer's replies to one kind of rotation request held until released
  // (each hold lasts 30 seconds at most): the acknowledgements, or the
  // rotations themselves.
  struct ReplyHold {
    std::atomic<int> held{0};
    std::atomic<bool> released{false};
    void Wait() {
      ++held;
      for (int i = 0; i < 3000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  std::shared_ptr<ReplyHold> HoldReplies(const RotationRoad& road, bool acknowledgements) {
    auto hold = std::make_shared<ReplyHold>();
    holds_.push_back(hold);
    BeforeRotationReply(road, acknowledgements, [hold] { hold->Wait(); });
    return hold;
  }
  void RefuseAcknowledgements(const RotationRoad& road, bool on) {
    if (road.flags.empty()) {
      platform_->Uid().RefuseAcknowledgements(on);
    } else {
      gw_->RefuseUidAcknowledgements(on);
    }
  }
  void TearDown() override {
    for (auto& h : holds_) h->released = true;
    UidAutoRotate::TearDown();
  }
  std::vector<std::shared_ptr<ReplyHold>> holds_;
};

bool holdsATemporary(const std::vector<std::string>& names) {
  for (const auto& n : names)
    if (n.find(".morvelin-tmp-") != std::string::npos) return true;
  return false;
}

// The new token is acknowledged only once the file holds it, and the old
// one stays valid until then: when the rotation is answered, the peer
// still takes the old token and not the new one; the acknowledgement comes
// once the file holds the new one; after it, only the new one is valid.
TEST_F(UidAutoRotateRoads, TheOldTokenStaysValidUntilTheFileHoldsTheNewOne) {
  for (const auto& road : Roads()) {
    SCOPED_TRACE(road.label);
    const std::string file = home_.path() + (road.flags.empty() ? "/ack-platform" : "/ack-gateway");
    std::ofstream(file) << road.token;
    std::string atAck, waiting;
    bool oldValidAtRotation = false, newValidAtRotation = true;
    // Each hook runs once its request was answered.
    auto seen = [&](bool ack) {
      if (ack) {
        atAck = readAll(file);
        return;
      }
      const auto pending = road.flags.empty() ? platform_->Uid().Unacknowledged(root_.accessId) : gw_->UidUnacknowledged();
      if (pending.size() != 1) return;
      waiting = pending[0];
      oldValidAtRotation = road.valid(road.token);
      newValidAtRotation = road.valid(waiting);
    };
    if (road.flags.empty()) {
      platform_->Auth().Server().BeforeReply("*", "/universal-identity-rotate", [&](const fake::RecordedRequest& r) {
        auto it = r.query.find("universal_identity_rotate_type");
        seen(it != r.query.end() && !it->second.empty() && it->second.front() == "rotateAck");
      });
    } else {
      gw_->Server().BeforeReply("POST", fake::FakeGateway::kUidRotatePath, [&](const fake::RecordedRequest& r) {
        seen(r.body.find("send-manual-ack-token") != std::string::npos);
      });
    }
    auto r = RotateFile(road, file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Token rotated successfully\n");
    const std::string fresh = readAll(file);
    EXPECT_NE(fresh, road.token);
    EXPECT_EQ(waiting, fresh);
    EXPECT_TRUE(oldValidAtRotation);
    EXPECT_FALSE(newValidAtRotation);
    EXPECT_EQ(atAck, fresh);
    EXPECT_TRUE(road.valid(fresh));
    EXPECT_FALSE(road.valid(road.token));
    EXPECT_EQ(road.rotations(), 1);
    EXPECT_EQ(road.acknowledgements(), 1);
    EXPECT_EQ(road.unacknowledged(), 0);
  }
}

// A file system with no room: the old token cannot be kept beside the file,
// so no rotation is asked for and the old token in the file stays the
// valid one; the next run, with room, rotates it.
TEST_F(UidAutoRotateRoads, AFullFileSystemLosesNoTokenAndTheNextRunRotates) {
  for (const auto& road : Roads()) {
    SCOPED_TRACE(road.label);
    FullFileSystem fs(false, "mode=0700");
    if (!fs.error().empty()) MORVELIN_SKIP_UNLESS_CI(fs.error());
    const std::string file = fs.path() + "/uid-token";
    std::ofstream(file) << road.token;
    ::chmod(file.c_str(), 0600);
    fs.Fill();
    ASSERT_EQ(fs.error(), "");

    auto r = RotateFile(road, file);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // No room can be taken in the file for the new token (it is written in
    // place): nothing is kept or asked for.
    EXPECT_EQ(r.err, "failed to create temp token file: open " + file + ": no room for the new token in place: write " +
                         file + ": no space left on device\n");
    EXPECT_EQ(readAll(file), road.token);
    EXPECT_FALSE(holdsATemporary(fs.Names()));
    EXPECT_FALSE(fs::exists(keptBeside(file)));
    EXPECT_EQ(road.rotations(), 0);
    EXPECT_EQ(road.acknowledgements(), 0);
    EXPECT_EQ(road.unacknowledged(), 0);
    EXPECT_TRUE(road.valid(road.token));

    fs.MakeRoom();
    r = RotateFile(road, file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Token rotated successfully\n");
    const std::string fresh = readAll(file);
    EXPECT_NE(fresh, road.token);
    EXPECT_TRUE(road.valid(fresh));
    EXPECT_FALSE(road.valid(road.token));
    EXPECT_EQ(road.rotations(), 1);
    EXPECT_EQ(road.acknowledgements(), 1);
    EXPECT_EQ(road.unacknowledged(), 0);
    EXPECT_FALSE(holdsATemporary(fs.Names()));
    EXPECT_FALSE(fs::exists(keptBeside(file)));
    // The full file system took none of the first run's records.
    const std::string log = readAll(file + ".log");
    EXPECT_NE(log.find("msg=\"rotation successful\""), std::string::npos) << log;
  }
}

// An acknowledgement the peer refuses leaves the new token invalid: the old
// one, still valid, goes back into the file and the run fails; the next run
// whose acknowledgement is taken rotates it.
TEST_F(UidAutoRotateRoads, ARefusedAcknowledgementKeepsTheOldTokenInTheFile) {
  for (const auto& road : Roads()) {
    SCOPED_TRACE(road.label);
    auto refuse = [&](bool on) {
      if (road.flags.empty()) {
        platform_->Uid().RefuseAcknowledgements(on);
      } else {
        gw_->RefuseUidAcknowledgements(on);
      }
    };
    const std::string file = home_.path() + (road.flags.empty() ? "/refused-platform" : "/refused-gateway");
    std::ofstream(file) << road.token;
    refuse(true);
    auto r = RotateFile(road, file);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("rotation not acknowledged, the old token is kept: failed to ack rotation: ")) << r.err;
    EXPECT_EQ(readAll(file), road.token);
    EXPECT_TRUE(road.valid(road.token));
    EXPECT_EQ(road.unacknowledged(), 1);

    refuse(false);
    r = RotateFile(road, file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string fresh = readAll(file);
    EXPECT_NE(fresh, road.token);
    EXPECT_TRUE(road.valid(fresh));
    EXPECT_FALSE(road.valid(road.token));
    EXPECT_EQ(road.rotations(), 2);
    EXPECT_EQ(road.unacknowledged(), 0);
  }
}

// Rotations of one file started together run one at a time: each waits for
// the one under way and rotates what it left, so every run succeeds and the
// file always ends with the token the peer takes; a run after them too.
// A rotation cut short between its temporary and the rename left the
// temporary, holding a token: the next rotation, with the file's lock held,
// removes it once it is a minute old; a younger one and the temporary of
// another file in the folder stay.
TEST_F(UidAutoRotateRoads, TheNextRotationRemovesAStaleTemporaryOfTheFile) {
  const RotationRoad road = Roads().front();
  const std::string file = home_.path() + "/uid-token";
  std::ofstream(file) << road.token;
  const std::string stale = file + ".morvelin-tmp-St4le9", young = file + ".morvelin-tmp-Yng123";
  const std::string otherFiles = home_.path() + "/other-token.morvelin-tmp-St4le9";
  for (const auto& p : {stale, young, otherFiles}) std::ofstream(p) << "u-left";
  for (const auto& p : {stale, otherFiles}) {
    const struct timespec when[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), when, 0), 0) << p;
  }
  auto r = RotateFile(road, file);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(otherFiles));
}

TEST_F(UidAutoRotateRoads, RotationsOfOneFileStartedTogetherEachSucceed) {
  constexpr int kTrials = 20;
  for (const auto& road : Roads()) {
    const std::string file = home_.path() + (road.flags.empty() ? "/together-platform" : "/together-gateway");
    std::ofstream(file) << road.token;
    for (const int together : {2, 5}) {
      SCOPED_TRACE(road.label + ", " + std::to_string(together) + " at once");
      const int before = road.rotations();
      for (int trial = 0; trial < kTrials; ++trial) {
        std::vector<ProcessResult> results(together);
        std::vector<std::thread> runs;
        for (int i = 0; i < together; ++i) runs.emplace_back([&, i] { results[i] = RotateFile(road, file); });
        for (auto& t : runs) t.join();
        for (const auto& r : results) {
          EXPECT_EQ(r.exitCode, 0) << "trial " << trial << ": " << r.err;
          EXPECT_EQ(r.out, "Token rotated successfully\n");
        }
        ASSERT_TRUE(road.valid(readAll(file))) << "trial " << trial;
      }
      EXPECT_EQ(road.rotations() - before, kTrials * together);
      auto r = RotateFile(road, file);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_TRUE(road.valid(readAll(file)));
      EXPECT_EQ(road.unacknowledged(), 0);
    }
  }
}

// A rotation whose acknowledgement cannot be delivered (the peer cut off
// right after it answered the rotation) fails, keeping both tokens: the new
// one in the file, the old one, still valid, beside it. The next run, with
// the peer back, settles the pair (here by acknowledging the new token) and
// rotates.
TEST_F(UidAutoRotateRoads, APeerCutOffAfterTheRotationKeepsBothTokensForTheNextRun) {
  for (const auto& road : Roads()) {
    SCOPED_TRACE(road.label);
    const std::string file = home_.path() + (road.flags.empty() ? "/cut-platform" : "/cut-gateway");
    const std::string kept = keptBeside(file);
    std::ofstream(file) << road.token;
    std::vector<fake::FakeServer*> peer;
    if (road.flags.empty()) {
      peer = {&platform_->Auth().Server(), &platform_->Account().Server()};
    } else {
      peer = {&gw_->Server()};
    }
    auto cut = [&](bool off) {
      for (auto* s : peer) s->SetUnreachable(off);
    };
    // Armed for the one rotation: the reply in hand goes out, then the
    // peer is gone.
    auto armed = std::make_shared<std::atomic<bool>>(true);
    BeforeRotationReply(road, false, [&, armed] {
      if (armed->exchange(false)) cut(true);
    });
    auto r = RotateFile(road, file);
    cut(false);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("rotation not acknowledged: the new token is in \"" + file + "\", the old one in \"" +
                                  kept + "\"; the next run settles them: failed to ack rotation: "))
        << r.err;
    const std::string fresh = readAll(file);
    EXPECT_NE(fresh, road.token);
    EXPECT_EQ(readAll(kept), road.token);
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(r.err.find(fresh), std::string::npos);
    EXPECT_EQ(r.err.find(road.token), std::string::npos);
    EXPECT_TRUE(road.valid(road.token));
    EXPECT_EQ(road.unacknowledged(), 1);

    r = RotateFile(road, file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Token rotated successfully\n");
    const std::string next = readAll(file);
    EXPECT_NE(next, fresh);
    EXPECT_TRUE(road.valid(next));
    EXPECT_FALSE(road.valid(fresh));
    EXPECT_FALSE(road.valid(road.token));
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(road.rotations(), 2);
    EXPECT_EQ(road.acknowledgements(), 2);
    EXPECT_EQ(road.unacknowledged(), 0);
  }
}

// A run ended (SIGKILL, SIGTERM, SIGINT) while the peer holds its
// acknowledgement, which never takes: the file holds the new token, which
// the peer does not take, and the old one, the only valid one, is on disk
// beside it. The next run settles the pair (its acknowledgement now goes
// through), rotates, and exits 0 with a token the peer takes.
TEST_F(UidAutoRotateRoads, ARunEndedWhileItsAcknowledgementIsAwaitedLeavesAPairTheNextRunSettles) {
  for (const auto& road : Roads()) {
    for (const int sig : {SIGKILL, SIGTERM, SIGINT}) {
      SCOPED_TRACE(road.label + ", signal " + std::to_string(sig));
      const std::string file = home_.path() + "/ended-" + std::to_string(sig) + (road.flags.empty() ? "-p" : "-g");
      // The token the peer takes now (an earlier row rotated the last).
      const std::string start = TokenTakenNow(road);
      ASSERT_TRUE(road.valid(start));
      std::ofstream(file) << start;
      RefuseAcknowledgements(road, true);
      auto hold = HoldReplies(road, true);
      ProcessOptions o = Options();
      o.env = Env();
      auto r = fake::RunMorvelinAndSignal(RotateArgs(road, file), o, sig, [&] { return hold->held > 0; });
      hold->released = true;
      RefuseAcknowledgements(road, false);
      EXPECT_NE(r.exitCode, 0) << r.out << r.err;
      const std::string fresh = readAll(file);
      EXPECT_NE(fresh, start);
      EXPECT_FALSE(road.valid(fresh));
      EXPECT_EQ(readAll(keptBeside(file)), start);
      EXPECT_EQ(fs::status(keptBeside(file)).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_TRUE(road.valid(start));

      r = RotateFile(road, file);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "Token rotated successfully\n");
      const std::string next = readAll(file);
      EXPECT_TRUE(road.valid(next));
      EXPECT_NE(next, fresh);
      EXPECT_FALSE(road.valid(start));
      EXPECT_FALSE(fs::exists(keptBeside(file)));
      EXPECT_EQ(road.unacknowledged(), 0);
    }
  }
}

// A run killed while the peer holds the rotation's reply: the file still
// holds the old token and the same token is kept beside it; the next run
// drops the copy, rotates and exits 0.
TEST_F(UidAutoRotateRoads, ARunKilledWhileItsRotationIsAwaitedLeavesTheOldToken) {
  for (const auto& road : Roads()) {
    SCOPED_TRACE(road.label);
    const std::string file = home_.path() + (road.flags.empty() ? "/killed-p" : "/killed-g");
    std::ofstream(file) << road.token;
    auto hold = HoldReplies(road, false);
    ProcessOptions o = Options();
    o.env = Env();
    auto r = fake::RunMorvelinAndSignal(RotateArgs(road, file), o, SIGKILL, [&] { return hold->held > 0; });
    hold->released = true;
    EXPECT_EQ(r.exitCode, 128 + SIGKILL);
    EXPECT_EQ(readAll(file), road.token);
    EXPECT_EQ(readAll(keptBeside(file)), road.token);

    r = RotateFile(road, file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(road.valid(readAll(file)));
    EXPECT_FALSE(road.valid(road.token));
    EXPECT_FALSE(fs::exists(keptBeside(file)));
  }
}

// Two runs at once that name one file in two ways take one lock: each
// succeeds, one after the other, and the file ends with the token the
// platform takes; a run after them too. The names: a link to the file in
// another folder, a link to its folder, and (as root, in a mount namespace
// of their own) a bind mount of its folder.
TEST_F(UidAutoRotateRoads, RunsUnderTwoNamesOfOneFileTakeTurns) {
  constexpr int kTrials = 20;
  const RotationRoad road = Roads()[0];
  struct Names {
    std::string label;
    std::string first, second;
    bool bindMount = false;
  };
  const std::string folder = home_.path() + "/names/real";
  fs::create_directories(folder);
  fs::permissions(home_.path() + "/names", fs::perms::owner_all);
  fs::permissions(folder, fs::perms::owner_all);
  const std::string file = folder + "/uid-token";
  std::ofstream(file) << road.token;
  ::chmod(file.c_str(), 0600);
  fs::create_directories(home_.path() + "/names/elsewhere");
  fs::permissions(home_.path() + "/names/elsewhere", fs::perms::owner_all);
  fs::create_symlink(file, home_.path() + "/names/elsewhere/linked-token");
  fs::create_directory_symlink(folder, home_.path() + "/names/linked-folder");
  fs::create_directories(home_.path() + "/names/mounted");
  fs::permissions(home_.path() + "/names/mounted", fs::perms::owner_all);
  std::vector<Names> cases = {
      {"a link to the file", file, home_.path() + "/names/elsewhere/linked-token"},
      {"a link to its folder, and ..", home_.path() + "/names/linked-folder/uid-token",
       home_.path() + "/names/elsewhere/../real/uid-token"},
  };
  if (::geteuid() == 0) cases.push_back({"a bind mount of its folder", file, home_.path() + "/names/mounted/uid-token", true});
  const std::string unshare = fake::FindOnPath("unshare");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const int before = road.rotations();
    for (int trial = 0; trial < kTrials; ++trial) {
      if (c.bindMount) {
        // Both runs in one namespace whose mount ends with it.
        const char* script =
            "mount --bind \"$1\" \"$2\" || exit 99\n"
            "prog=$3; a=$4; b=$5; shift 5\n"
            "\"$prog\" uid-auto-rotate-rotate -i \"$a\" \"$@\" >/dev/null & p1=$!\n"
            "\"$prog\" uid-auto-rotate-rotate -i \"$b\" \"$@\" >/dev/null & p2=$!\n"
            "wait $p1; r1=$?; wait $p2; r2=$?\n"
            "echo \"$r1 $r2\"\n";
        ProcessOptions o = Options();
        o.env = Env();
        std::vector<std::string> args{"--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh", folder,
                                      home_.path() + "/names/mounted", Program(), c.first, c.second};
        args.insert(args.end(), road.flags.begin(), road.flags.end());
        auto r = RunProcess(unshare, args, o);
        EXPECT_EQ(r.out, "0 0\n") << "trial " << trial << ": " << r.err;
      } else {
        ProcessResult a, b;
        std::thread ta([&] { a = RotateFile(road, c.first); });
        std::thread tb([&] { b = RotateFile(road, c.second); });
        ta.join();
        tb.join();
        EXPECT_EQ(a.exitCode, 0) << "trial " << trial << ": " << a.err;
        EXPECT_EQ(b.exitCode, 0) << "trial " << trial << ": " << b.err;
      }
      ASSERT_TRUE(road.valid(readAll(file))) << "trial " << trial;
    }
    EXPECT_EQ(road.rotations() - before, 2 * kTrials);
    auto r = RotateFile(road, c.second.find("/mounted/") != std::string::npos ? c.first : c.second);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(road.valid(readAll(file)));
    EXPECT_EQ(road.unacknowledged(), 0);
    EXPECT_TRUE(fs::is_empty(home_.path() + "/names/mounted"));
  }
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("a bind mount of the folder takes root");
}

// A flush of the folder that fails after the old token was kept beside the
// file fails the run before anything is asked for: the kept token's name
// may not be on storage. The token file keeps its token, which the next run
// rotates.
TEST_F(UidAutoRotateRoads, AFailedFlushOfTheFolderAfterTheKeptTokenRotatesNothing) {
  for (const auto& road : Roads()) {
    SCOPED_TRACE(road.label);
    const std::string file = home_.path() + (road.flags.empty() ? "/flushed-platform" : "/flushed-gateway");
    std::ofstream(file) << road.token;
    ::chmod(file.c_str(), 0600);
    ProcessOptions o = Options();
    o.env = Env();
    o.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_FAILING_FOLDER_FSYNC_SHIM);
    const int rotations = road.rotations();
    auto r = RunProcess(Program(), RotateArgs(road, file), o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "the old token could not be kept beside the token file, nothing is rotated: failed to flush the "
                     "token file's folder: syncfolder " +
                         keptBeside(file) + ": input/output error\n");
    EXPECT_EQ(road.rotations(), rotations);
    EXPECT_EQ(readAll(file), road.token);
    EXPECT_TRUE(road.valid(road.token));

    r = RotateFile(road, file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(road.valid(readAll(file)));
    EXPECT_FALSE(fs::exists(keptBeside(file)));
  }
}

// A token file whose name is near the system's limit of 255 bytes (240)
// rotates: the names of its lock, its log and the kept old token, which add
// to it, are shortened where they would pass the limit.
TEST_F(UidAutoRotateRoads, ATokenFileOfA240ByteNameRotates) {
  const RotationRoad road = Roads()[0];
  const std::string file = home_.path() + "/" + std::string(240, 'n');
  std::ofstream(file) << road.token;
  ::chmod(file.c_str(), 0600);
  for (int run = 0; run < 2; ++run) {
    auto r = RotateFile(road, file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Token rotated successfully\n");
    EXPECT_TRUE(road.valid(readAll(file)));
  }
  EXPECT_EQ(road.rotations(), 2);
  EXPECT_EQ(road.unacknowledged(), 0);
  // Beside it: the file, its lock and its log, nothing kept.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(home_.path())) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(std::string(200, 'n')) || name.starts_with("." + std::string(200, 'n'))) beside.push_back(name);
  }
  EXPECT_EQ(beside.size(), 3u);
  for (const auto& name : beside) EXPECT_LE(name.size(), 255u) << name;
  EXPECT_TRUE(readAll(file + ".log").find("msg=\"rotation successful\"") != std::string::npos);
}

// A token file of two names (hard links) rotates through either: the file
// is written in place under the lock on the file itself, so both names read
// the one token the platform takes.
TEST_F(UidAutoRotateRoads, ATokenFileWithTwoHardLinksRotatesThroughEither) {
  const RotationRoad road = Roads()[0];
  const std::string file = home_.path() + "/linked-twice", second = home_.path() + "/second-name";
  std::ofstream(file) << road.token;
  ::chmod(file.c_str(), 0600);
  fs::create_hard_link(file, second);
  for (const std::string& name : {file, second}) {
    auto r = RotateFile(road, name);
    ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
    EXPECT_TRUE(road.valid(readAll(file))) << name;
    EXPECT_EQ(readAll(second), readAll(file)) << name;
    EXPECT_EQ(fs::hard_link_count(file), 2u);
  }
  EXPECT_EQ(road.rotations(), 2);
  EXPECT_EQ(road.unacknowledged(), 0);
}

// A kept token that cannot be used (an empty file) beside a token file whose
// token is valid blocks nothing: it is dropped with a warning and the run
// rotates.
TEST_F(UidAutoRotateRoads, AnEmptyKeptTokenBesideAValidOneIsDroppedWithAWarning) {
  for (const auto& road : Roads()) {
    SCOPED_TRACE(road.label);
    const std::string file = home_.path() + (road.flags.empty() ? "/empty-kept-p" : "/empty-kept-g");
    std::ofstream(file) << road.token;
    std::ofstream(keptBeside(file)) << "";
    ::chmod(keptBeside(file).c_str(), 0600);
    auto r = RotateFile(road, file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Token rotated successfully\n");
    EXPECT_EQ(r.err, "warning: the token an earlier rotation kept cannot be used, and the token file's is valid: "
                     "dropped: token file \"" +
                         keptBeside(file) + "\" is empty\n");
    EXPECT_TRUE(road.valid(readAll(file)));
    EXPECT_FALSE(road.valid(road.token));
    EXPECT_FALSE(fs::exists(keptBeside(file)));
    EXPECT_EQ(road.rotations(), 1);
  }
}

// The readers of a token file settle a pair a rotation ended before its
// end left (here the file's token one the platform never issued, the valid
// one kept beside it) before they use the token, as a rotation does: status
// shows the kept token, the one the platform takes, and uid-rotate-token -i
// rotates it; either way the file holds it again and the kept one is gone.
TEST_F(UidAutoRotateRoads, ReadersOfATokenFileSettleThePairARotationLeft) {
  const RotationRoad road = Roads()[0];
  const std::string plain = home_.path() + "/plain-token";
  std::ofstream(plain) << road.token;
  auto shown = Rot({"uid-auto-rotate", "status", "-i", plain});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  // The line that shows the token, by its fingerprint.
  auto tokenLineOf = [](const std::string& out) {
    const size_t at = out.find("\nToken:");
    return at == std::string::npos ? std::string() : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
  };
  ASSERT_FALSE(tokenLineOf(shown.out).empty()) << shown.out;
  struct Reader {
    const char* label;
    std::vector<std::string> args;  // the file's path after them
  };
  const std::vector<Reader> readers = {
      {"uid-auto-rotate status", {"uid-auto-rotate", "status", "-i"}},
      {"uid-rotate-token -i", {"uid-rotate-token", "-i"}},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.label);
    const std::string file = home_.path() + "/left-pair";
    const int before = road.rotations();
    const std::string current = platform_->Uid().RootToken(root_.accessId);
    std::ofstream(file) << fake::FakeUidTokens::ForgedToken(root_.accessId);
    std::ofstream(keptBeside(file)) << current;
    ::chmod(file.c_str(), 0600);
    ::chmod(keptBeside(file).c_str(), 0600);
    auto args = reader.args;
    args.push_back(file);
    auto r = Rot(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readAll(file), current);
    EXPECT_FALSE(fs::exists(keptBeside(file)));
    if (reader.args[0] == "uid-auto-rotate") {
      EXPECT_EQ(tokenLineOf(r.out), tokenLineOf(shown.out)) << r.out;
      EXPECT_EQ(road.rotations(), before);
      EXPECT_TRUE(road.valid(current));
    } else {
      const std::string head = "ROTATED TOKEN: [";
      ASSERT_TRUE(r.out.starts_with(head) && r.out.ends_with("]\n")) << r.out;
      EXPECT_TRUE(road.valid(r.out.substr(head.size(), r.out.size() - head.size() - 2))) << r.out;
      EXPECT_EQ(road.rotations(), before + 1);
    }
  }
}

// A user's own file that happens to be named as the token file with ".old"
// after it is no kept token of the program's: a rotation leaves it as it is.
TEST_F(UidAutoRotateRoads, AUsersFileNamedLikeAnOldTokenIsLeftAlone) {
  const RotationRoad road = Roads()[1];
  const std::string file = home_.path() + "/mine";
  std::ofstream(file) << road.token;
  std::ofstream(file + ".old") << "my notes, kept by hand\n";
  auto r = RotateFile(road, file);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(road.valid(readAll(file)));
  EXPECT_EQ(readAll(file + ".old"), "my notes, kept by hand\n");
}

// A pair of which the peer takes neither token (both refused with 401):
// the words say so on both roads, and nothing is rotated.
TEST_F(UidAutoRotateRoads, APairOfWhichThePeerTakesNeitherTokenIsSaidOnBothRoads) {
  for (const auto& road : Roads()) {
    SCOPED_TRACE(road.label);
    const std::string file = home_.path() + (road.flags.empty() ? "/neither-p" : "/neither-g");
    // Tokens never issued (the platform refuses them); the gateway is told
    // to refuse the two validations.
    const std::string access = road.flags.empty() ? root_.accessId : "p-gw-Jq4Rt7Wm2";
    std::ofstream(file) << fake::FakeUidTokens::ForgedToken(access);
    std::ofstream(keptBeside(file)) << fake::FakeUidTokens::ForgedToken(access);
    if (!road.flags.empty()) {
      for (int i = 0; i < 2; ++i)
        gw_->QueueUidReply(fake::FakeGateway::kUidValidatePath,
                           fake::Reply::Json(401, R"({"error":"unknown universal identity token"})"));
    }
    ::chmod(keptBeside(file).c_str(), 0600);
    auto r = RotateFile(road, file);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "the rotation left no token the platform takes: neither the token in \"" + file +
                         "\" nor the one in \"" + keptBeside(file) + "\" is valid\n");
    EXPECT_EQ(road.rotations(), 0);
    EXPECT_TRUE(fs::exists(keptBeside(file)));
  }
}

// A peer that answers that it takes neither the new token nor the old one
// after a failed acknowledgement: the run fails with those words, both
// tokens kept.
TEST_F(UidAutoRotateRoads, APeerTakingNeitherTokenFailsTheRun) {
  const RotationRoad road = Roads()[1];  // the gateway, whose replies a test sets
  const std::string file = home_.path() + "/neither";
  std::ofstream(file) << road.token;
  gw_->RefuseUidAcknowledgements(true);
  for (int i = 0; i < 2; ++i)
    gw_->QueueUidReply(fake::FakeGateway::kUidValidatePath,
                       fake::Reply::Json(401, R"({"error":"unknown universal identity token"})"));
  auto r = RotateFile(road, file);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "the rotation left no token the platform takes: neither the new token in \"" + file +
                       "\" nor the old one in \"" + keptBeside(file) + "\" is valid\n");
  EXPECT_EQ(readAll(keptBeside(file)), road.token);
  EXPECT_NE(readAll(file), road.token);
}

// The token file mounted on its own (as a container mounts a secret): no
// rename can replace it, so it is written in place, twice in a row; the
// file mounted holds each new token whole.
TEST_F(UidAutoRotateRoads, ATokenFileMountedOnItsOwnIsRotatedInPlace) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("a mount namespace takes root");
  for (const auto& road : Roads()) {
    SCOPED_TRACE(road.label);
    const std::string source = home_.path() + (road.flags.empty() ? "/secret-p" : "/secret-g");
    const std::string mounted = home_.path() + (road.flags.empty() ? "/mounted-p/uid-token" : "/mounted-g/uid-token");
    fs::create_directories(fs::path(mounted).parent_path());
    fs::permissions(fs::path(mounted).parent_path(), fs::perms::owner_all);
    std::ofstream(source) << road.token;
    std::ofstream(mounted) << "placeholder";
    ::chmod(source.c_str(), 0600);
    ::chmod(mounted.c_str(), 0600);
    std::string previous = road.token;
    for (int run = 0; run < 2; ++run) {
      ProcessOptions o = Options();
      o.env = Env();
      std::vector<std::string> args{"-m", "--propagation", "private", "/bin/sh", "-c",
                                    "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"", "sh", source, mounted,
                                    Program(), "uid-auto-rotate-rotate", "-i", mounted};
      args.insert(args.end(), road.flags.begin(), road.flags.end());
      auto r = RunProcess("/usr/bin/unshare", args, o);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "Token rotated successfully\n");
      const std::string now = readAll(source);
      EXPECT_NE(now, previous);
      EXPECT_TRUE(road.valid(now));
      previous = now;
    }
    EXPECT_EQ(readAll(mounted), "placeholder");
    EXPECT_FALSE(fs::exists(keptBeside(mounted)));
    for (const auto& e : fs::directory_iterator(fs::path(mounted).parent_path()))
      EXPECT_EQ(e.path().filename().string().find(".morvelin-tmp-"), std::string::npos) << e.path();
  }
}

// A token file mounted on its own on a storage whose writes fail: the new
// token cannot be written in place, nor the old bytes put back. The run says
// so, and the old token stays kept beside the file; the next run, on a
// storage that works, finds it, drops it (the file still holds it) and
// rotates.
TEST_F(UidAutoRotateRoads, AFailedRestoreInPlaceIsSaidAndKeepsTheOldToken) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("a mount namespace takes root");
  const RotationRoad road = Roads()[0];
  const std::string source = home_.path() + "/secret-restore";
  const std::string mounted = home_.path() + "/mounted-restore/uid-token";
  fs::create_directories(fs::path(mounted).parent_path());
  fs::permissions(fs::path(mounted).parent_path(), fs::perms::owner_all);
  std::ofstream(source) << road.token;
  std::ofstream(mounted) << "placeholder";
  ::chmod(source.c_str(), 0600);
  ::chmod(mounted.c_str(), 0600);
  auto rotate = [&](bool failing) {
    ProcessOptions o = Options();
    o.env = Env();
    if (failing) o.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_FAILING_PWRITE_SHIM);
    std::vector<std::string> args{"-m", "--propagation", "private", "/bin/sh", "-c",
                                  "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"", "sh", source, mounted,
                                  Program(), "uid-auto-rotate-rotate", "-i", mounted};
    return RunProcess("/usr/bin/unshare", args, o);
  };
  auto r = rotate(true);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "failed to write the token file in place: write " + mounted +
                       ": input/output error; the old bytes could not be put back: input/output error; the old token "
                       "is kept in \"" +
                       keptBeside(mounted) + "\"\n");
  EXPECT_EQ(readAll(keptBeside(mounted)), road.token);
  EXPECT_EQ(road.acknowledgements(), 0);
  EXPECT_TRUE(road.valid(road.token));

  r = rotate(false);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(road.valid(readAll(source)));
  EXPECT_FALSE(road.valid(road.token));
  EXPECT_FALSE(fs::exists(keptBeside(mounted)));
}

// A token file mounted on its own from a full file system: the room for the
// new token is looked for before the rotation is asked for, so nothing is
// rotated and the old token stays whole; with room the next run rotates.
TEST_F(UidAutoRotateRoads, AMountedTokenFileOnAFullFileSystemKeepsTheOldTokenWhole) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("a mount namespace takes root");
  for (const auto& road : Roads()) {
    SCOPED_TRACE(road.label);
    FullFileSystem full(false, "mode=0700");
    if (!full.error().empty()) MORVELIN_SKIP_UNLESS_CI(full.error());
    const std::string source = full.path() + "/secret";
    const std::string mounted = home_.path() + (road.flags.empty() ? "/full-p/uid-token" : "/full-g/uid-token");
    fs::create_directories(fs::path(mounted).parent_path());
    fs::permissions(fs::path(mounted).parent_path(), fs::perms::owner_all);
    std::ofstream(source) << road.token;
    std::ofstream(mounted) << "placeholder";
    ::chmod(source.c_str(), 0600);
    ::chmod(mounted.c_str(), 0600);
    full.Fill();
    ASSERT_EQ(full.error(), "");
    auto rotate = [&] {
      ProcessOptions o = Options();
      o.env = Env();
      std::vector<std::string> args{"-m", "--propagation", "private", "/bin/sh", "-c",
                                    "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"", "sh", source, mounted,
                                    Program(), "uid-auto-rotate-rotate", "-i", mounted};
      args.insert(args.end(), road.flags.begin(), road.flags.end());
      return RunProcess("/usr/bin/unshare", args, o);
    };
    auto r = rotate();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "failed to create temp token file: open " + mounted + ": no room for the new token in place: write " +
                         mounted + ": no space left on device\n");
    EXPECT_EQ(readAll(source), road.token);
    EXPECT_EQ(road.rotations(), 0);
    EXPECT_TRUE(road.valid(road.token));

    full.MakeRoom();
    r = rotate();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(road.valid(readAll(source)));
    EXPECT_EQ(road.rotations(), 1);
  }
}

// What stands where the new token would be written is looked at before the
// rotation is asked for: a token file that is no regular file, or a folder
// no file can be made in, fails the run with nothing rotated.
TEST_F(UidAutoRotateRoads, AFileThatCannotTakeTheNewTokenIsFoundBeforeTheRotation) {
  struct Case {
    std::string label;
    // Makes the place of the file (in `fs`), the message expected.
    std::function<std::string(FullFileSystem& fs, const std::string& file, const std::string& token)> make;
  };
  const std::vector<Case> cases = {
      {"a FIFO at the file",
       [](FullFileSystem&, const std::string& file, const std::string&) {
         EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
         return "failed to read token file \"" + file + "\": open " + file + ": not a regular file\n";
       }},
      {"a folder at the file",
       [](FullFileSystem&, const std::string& file, const std::string&) {
         fs::create_directory(file);
         return "failed to read token file \"" + file + "\": open " + file + ": not a regular file\n";
       }},
      {"a folder no file can be made in, its lock left by an earlier run",
       [](FullFileSystem& fs, const std::string& file, const std::string& token) {
         std::ofstream(file) << token;
         ::chmod(file.c_str(), 0600);
         for (const std::string beside : {".log", ".lock"}) {
           std::ofstream(file + beside).flush();
           ::chmod((file + beside).c_str(), 0600);
         }
         fs.TakeEveryFile();
         EXPECT_EQ(fs.error(), "");
         return "failed to create temp token file: open " + file + ": no space left on device\n";
       }},
      {"a folder no file can be made in, before the first run",
       [](FullFileSystem& fs, const std::string& file, const std::string& token) {
         std::ofstream(file) << token;
         ::chmod(file.c_str(), 0600);
         std::ofstream(file + ".log").flush();
         ::chmod((file + ".log").c_str(), 0600);
         fs.TakeEveryFile();
         EXPECT_EQ(fs.error(), "");
         // The first file the run makes is the lock beside the token file.
         return "cannot lock the token file " + file + ": open " + file + ".lock: no space left on device\n";
       }},
  };
  for (const auto& road : Roads()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(road.label + ": " + c.label);
      FullFileSystem fs(false, "mode=0700,nr_inodes=16");
      if (!fs.error().empty()) MORVELIN_SKIP_UNLESS_CI(fs.error());
      const std::string file = fs.path() + "/uid-token";
      const std::string err = c.make(fs, file, road.token);
      ProcessOptions o = Options();
      o.env = Env();
      o.timeoutSeconds = 60;
      std::vector<std::string> args{"uid-auto-rotate-rotate", "-i", file};
      args.insert(args.end(), road.flags.begin(), road.flags.end());
      auto r = RunProcess(Program(), args, o);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, err);
      EXPECT_EQ(road.rotations(), 0);
      EXPECT_EQ(road.acknowledgements(), 0);
      EXPECT_TRUE(road.valid(road.token));
    }
  }
}

// A folder on a token file's path swapped while a rotation is under way:
// the folder renamed away, and a new folder, or a link to another one, put
// at its name. What is swapped in is done by the peer's hook, once the
// peer has the request and before the run has its reply.
struct FolderSwap {
  std::mutex mu;
  std::function<void()> next;
  // The swap set for the next reply, run once.
  void Run() {
    std::function<void()> now;
    {
      std::lock_guard lock(mu);
      now = std::move(next);
      next = nullptr;
    }
    if (now) now();
  }
};

class UidAutoRotateSwaps : public UidAutoRotateRoads {
 protected:
  // The swap runs before the peer's first reply to one kind of rotation
  // request after it is set (the rotations, or the acknowledgements).
  std::shared_ptr<FolderSwap> SwapOnReply(const RotationRoad& road, bool acknowledgements) {
    auto swap = std::make_shared<FolderSwap>();
    BeforeRotationReply(road, acknowledgements, [swap] { swap->Run(); });
    return swap;
  }
  struct Row {
    std::string folder, away, other;
    bool link = false;
    // What stands at the folder's name once swapped.
    std::string SwappedIn() const { return link ? other : folder; }
  };
  Row MakeRow(const std::string& label, bool link, const std::string& token) {
    const std::string top = home_.path() + "/swap-" + label;
    Row row{top + "/tokens", top + "/tokens-away", top + "/other", link};
    for (const auto& f : {top, row.folder, row.other}) {
      fs::create_directories(f);
      fs::permissions(f, fs::perms::owner_all);
    }
    WriteToken(row.folder + "/uid-token", token);
    return row;
  }
  static void WriteToken(const std::string& file, const std::string& token) {
    std::ofstream(file) << token;
    ::chmod(file.c_str(), 0600);
  }
  static void Swap(const Row& row) {
    fs::rename(row.folder, row.away);
    if (row.link) {
      fs::create_directory_symlink(row.other, row.folder);
    } else {
      fs::create_directory(row.folder);
      fs::permissions(row.folder, fs::perms::owner_all);
    }
  }
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The records of kept tokens in the per-user folder.
  int KeptRecords() {
    std::error_code ec;
    int n = 0;
    for (auto it = fs::directory_iterator(AccountDatabaseHome() + "/.morvelin/kept-tokens", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
      ++n;
    return n;
  }
};

// Swapped while the peer answers the rotation (the token read, the new one
// not yet written): the new token goes into the file in the folder the run
// resolved first (the one renamed away), and the old token kept beside it
// there is gone once acknowledged (the run's log, opened as it started,
// stays there too); the folder put at the name gets nothing.
// The next run through the name rotates what is there.
TEST_F(UidAutoRotateSwaps, AFolderSwappedDuringTheRotationGetsNothingOfIt) {
  for (const auto& road : Roads()) {
    auto swap = SwapOnReply(road, false);
    for (const bool link : {false, true}) {
      SCOPED_TRACE(road.label + (link ? ", a link to another folder" : ", another folder"));
      const std::string start = TokenTakenNow(road);
      ASSERT_TRUE(road.valid(start));
      const Row row = MakeRow(std::string(road.flags.empty() ? "p" : "g") + (link ? "l" : "f") + "-rot", link, start);
      const std::string file = row.folder + "/uid-token";
      std::atomic<bool> swapped{false};
      {
        std::lock_guard lock(swap->mu);
        swap->next = [&] {
          Swap(row);
          swapped = true;
        };
      }
      auto r = RotateFile(road, file);
      ASSERT_TRUE(swapped);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "Token rotated successfully\n");
      EXPECT_EQ(r.err, "");
      const std::string fresh = readAll(row.away + "/uid-token");
      EXPECT_NE(fresh, start);
      EXPECT_TRUE(road.valid(fresh));
      EXPECT_FALSE(road.valid(start));
      EXPECT_EQ(Names(row.away), (std::vector<std::string>{"uid-token", "uid-token.lock", "uid-token.log"}));
      EXPECT_EQ(Names(row.SwappedIn()), std::vector<std::string>{});
      EXPECT_EQ(KeptRecords(), 0);

      // The user puts the token at the name: the next run rotates it there.
      WriteToken(file, fresh);
      r = RotateFile(road, file);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const std::string next = readAll(file);
      EXPECT_NE(next, fresh);
      EXPECT_TRUE(road.valid(next));
      EXPECT_EQ(readAll(row.away + "/uid-token"), fresh);
      EXPECT_EQ(Names(row.SwappedIn()), (std::vector<std::string>{"uid-token", "uid-token.lock", "uid-token.log"}));
    }
  }
}

// Swapped while a run settles the pair an earlier run left (killed while
// its acknowledgement was awaited: the new token in the file, the old one
// beside it): the settling, and the rotation after it, read, keep and
// write in the folder the run resolved first; the folder put at the name
// gets nothing.
TEST_F(UidAutoRotateSwaps, AFolderSwappedWhileAPairIsSettledGetsNothingOfIt) {
  for (const auto& road : Roads()) {
    auto swap = SwapOnReply(road, true);
    for (const bool link : {false, true}) {
      SCOPED_TRACE(road.label + (link ? ", a link to another folder" : ", another folder"));
      const std::string start = TokenTakenNow(road);
      ASSERT_TRUE(road.valid(start));
      const Row row = MakeRow(std::string(road.flags.empty() ? "p" : "g") + (link ? "l" : "f") + "-pair", link, start);
      const std::string file = row.folder + "/uid-token";
      RefuseAcknowledgements(road, true);
      auto hold = HoldReplies(road, true);
      ProcessOptions o = Options();
      o.env = Env();
      auto r = fake::RunMorvelinAndSignal(RotateArgs(road, file), o, SIGKILL, [&] { return hold->held > 0; });
      hold->released = true;
      RefuseAcknowledgements(road, false);
      ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.out << r.err;
      const std::string fresh = readAll(file);
      ASSERT_NE(fresh, start);
      ASSERT_EQ(readAll(keptBeside(file)), start);

      std::atomic<bool> swapped{false};
      {
        std::lock_guard lock(swap->mu);
        swap->next = [&] {
          Swap(row);
          swapped = true;
        };
      }
      r = RotateFile(road, file);
      ASSERT_TRUE(swapped);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "Token rotated successfully\n");
      const std::string next = readAll(row.away + "/uid-token");
      EXPECT_NE(next, fresh);
      EXPECT_NE(next, start);
      EXPECT_TRUE(road.valid(next));
      EXPECT_FALSE(road.valid(fresh));
      EXPECT_EQ(Names(row.away), (std::vector<std::string>{"uid-token", "uid-token.lock", "uid-token.log"}));
      EXPECT_EQ(Names(row.SwappedIn()), std::vector<std::string>{});
      EXPECT_EQ(KeptRecords(), 0);
      EXPECT_EQ(road.unacknowledged(), 0);

      // The next run through the name sees what is there: nothing to read.
      r = RotateFile(road, file);
      EXPECT_NE(r.exitCode, 0);
      EXPECT_NE(r.err.find("token file not found: stat " + file + ": no such file or directory"), std::string::npos)
          << r.err;
      EXPECT_EQ(readAll(row.away + "/uid-token"), next);
      EXPECT_TRUE(road.valid(next));
    }
  }
}

TEST_F(UidAutoRotate, InitAsJson) {
  tools_->AddSchtasks();
  path_ = tools_->Path();
  auto r = Rot({"uid-auto-rotate", "uid-auto-rotate-init", "--uid-token", root_.token, "-r", "1", "--scheduling-mode", "windows-task",
                "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto doc = json::ParseAny(r.out);
  ASSERT_TRUE(doc) << r.out;
  const AnyMap* m = doc->As<AnyMap>();
  ASSERT_NE(m, nullptr);
  std::vector<std::string> keys;
  for (const auto& [k, _] : *m) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"message", "mode", "network_mode", "token_file_path"}));
  EXPECT_EQ(m->at("network_mode").As<std::string>() ? *m->at("network_mode").As<std::string>() : "", "saas (direct)");
}

}  // namespace
}  // namespace morvelin::e2e
