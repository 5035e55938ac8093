// A --jq-expression that reaches past the filter (for more input, for a
// module, for more memory than there is) or into a fault of the jq library,
// run by the real binary: each is the command's error and exit code 1,
// never a crash.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/testing/local_server.h"
#include "core/testing/skip.h"
#include "gateway_road.h"
#include "mcp_road.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

using JqFilter = MainRoad;

TEST_F(JqFilter, ExpressionsThatReachPastTheFilterFailTheCommand) {
  Put("/road/api", R"({"user":"u"})");
  // The secret's value is named, never quoted.
  const std::string data = "data: a secret's value (12 bytes), JQuery expression: ";
  struct Case {
    std::string expr, err;
    bool libraryReport = false;  // the library's own report of its fault comes first, on a line of its own
  };
  const std::vector<Case> cases{
      {"input", "error parse data value for jq format, " + data + "input, Error: No more inputs\n"},
      {"[inputs]", "error parse data value for jq format, " + data + "[inputs], Error: No more inputs\n"},
      {R"(import "a" as a; .)",
       "failed to parse JQuery expression: import \"a\" as a; ., Error: jq: error: module not found: a\n"},
      {"[1, 2] | .[nan:]",
       "error parse data value for jq format, " + data +
           "[1, 2] | .[nan:], Error: the jq engine stopped on a fault of its own (signal SIGABRT)\n",
       true},
      {R"(include "a"; .)",
       "failed to parse JQuery expression: include \"a\"; ., Error: jq: error: module not found: a\n"},
  };
  for (const auto& c : cases) {
    auto r = Run({"get-secret-value", "--name", "/road/api", "--jq-expression", c.expr});
    EXPECT_EQ(r.exitCode, 1) << c.expr;
    EXPECT_EQ(r.out, "") << c.expr;
    if (!c.libraryReport) {
      EXPECT_EQ(r.err, c.err) << c.expr;
      continue;
    }
    const size_t end = r.err.find('\n');
    ASSERT_NE(end, std::string::npos) << r.err;
    EXPECT_TRUE(r.err.starts_with("morvelin: ") && r.err.substr(0, end).ends_with(" failed.")) << r.err;
    EXPECT_EQ(r.err.substr(end + 1), c.err) << c.expr;
  }
  auto listed = Run({"list-items", "--jq-expression", "input"});
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_EQ(listed.out, "");
  EXPECT_TRUE(listed.err.ends_with(", JQuery expression: input, Error: No more inputs\n")) << listed.err;
  // A listing's record is named as every other one is, never quoted.
  EXPECT_TRUE(listed.err.starts_with("error parse data value for jq format, data: the record read (")) << listed.err;
}

// What `error` and `halt_error` are given from the data reaches standard
// error by its kind and size alone, whatever its kind, length or change
// (a number, a text of 3 bytes, a text lower-cased, turned into its code
// points, encoded in base64, quoted inside a text of the expression's
// own): neither the value nor any of those forms of it is on standard
// error. A text the expression writes itself is shown as written.
TEST_F(JqFilter, ErrorWordsNeverRepeatWhatWasRead) {
  Put("/road/api", R"({"items":[{"name":"/a","pin":739184,"pw":"Sq9-zK","code":"Wj7"}]})");
  const std::string lead =
      "error parse data value for jq format, data: a secret's value (65 bytes), JQuery expression: ";
  // The value and what the expressions below make of it.
  const std::vector<std::string> forms{"739184",   "Sq9-zK", "sq9-zk", "SQ9-ZK",    "83,113,57,45,122,75",
                                       "U3E5LXpL", "Wj7",    "wj7",    "87,106,55", "V2o3"};
  struct Case {
    std::string expr, words;
  };
  const std::vector<Case> cases{
      {".items[0].pin | error",
       "the expression failed with a number of 6 bytes, none of its own texts (left out)"},
      {".items[0].code | error",
       "the expression failed with a string of 3 bytes, none of its own texts (left out)"},
      {".items[0].pw | ascii_downcase | error",
       "the expression failed with a string of 6 bytes, none of its own texts (left out)"},
      {".items[0].pw | explode | error",
       "the expression failed with an array of 21 bytes, none of its own texts (left out)"},
      {".items[0].pw | @base64 | error",
       "the expression failed with a string of 8 bytes, none of its own texts (left out)"},
      {".items[0].code | explode | error(.)",
       "the expression failed with an array of 11 bytes, none of its own texts (left out)"},
      {"error(\"pin \\(.items[0].pin)\")",
       "the expression failed with a string of 10 bytes, none of its own texts (left out)"},
      {".items[0] | error({pin})",
       "the expression failed with an object of 14 bytes, none of its own texts (left out)"},
      {"try error(.items[0].pw) catch (ascii_upcase | error)",
       "the expression failed with a string of 6 bytes, none of its own texts (left out)"},
      {"first(.items[0].code | error)",
       "the expression failed with a string of 3 bytes, none of its own texts (left out)"},
      {".items[0].pw | ascii_downcase | halt_error",
       "the expression halted with a string of 6 bytes, none of its own texts (left out)"},
      {".items[0].pin | halt_error(3)",
       "the expression halted with a number of 6 bytes, none of its own texts (left out)"},
      // The expression's own texts, as written.
      {"error(\"x\")", "x"},
      {".items[0].pw | error(\"no such field\")", "no such field"},
      {"if .items[0].pin > 0 then error(\"a pin \\u0021\") else . end", "a pin !"},
      {"\"stop\\n\" | halt_error(4)", "stop"},
  };
  for (const Case& c : cases) {
    auto r = Run({"get-secret-value", "--name", "/road/api", "--jq-expression", c.expr});
    EXPECT_EQ(r.exitCode, 1) << c.expr;
    EXPECT_EQ(r.out, "") << c.expr;
    EXPECT_EQ(r.err, lead + c.expr + ", Error: " + c.words + "\n") << c.expr;
    for (const std::string& form : forms)
      EXPECT_EQ(r.err.find(form), std::string::npos) << c.expr << ": " << form;
  }
}

// Not in the sanitizers' trees: their programs map terabytes of shadow
// memory, and no address-space limit leaves them room to run at all.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(JqFilter, RunningOutOfMemoryInsideJqIsTheProgramsOutOfMemoryError) {
  Put("/road/api", R"({"user":"u"})");
  ProcessOptions o = Options();
  o.timeoutSeconds = 120;
  // Less address space than the expression's own bound (1 GiB and more).
  auto r = RunProcess("/bin/sh",
                      {"-c", "ulimit -v 1000000 && exec \"$@\"", "sh", MorvelinBinary(), "get-secret-value",
                       "--name", "/road/api", "--jq-expression", "[range(1e9)]"},
                      o);
  EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 500);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "out of memory: the command needs more memory than the system grants it\n");
}
#endif

// A process as /proc/<pid>/stat tells it: its parent, its start (in clock
// ticks since boot) and the processor time it used (ticks).
struct ProcStat {
  pid_t pid = 0, parent = 0;
  unsigned long long start = 0, cpu = 0;
};

std::optional<ProcStat> StatOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  std::vector<std::string> fields;  // from the state (the third) on
  while (rest >> field) fields.push_back(field);
  if (fields.size() < 20) return std::nullopt;
  ProcStat st;
  st.pid = pid;
  st.parent = static_cast<pid_t>(std::stol(fields[1]));
  st.cpu = std::stoull(fields[11]) + std::stoull(fields[12]);
  st.start = std::stoull(fields[19]);
  return st;
}

// The processes whose parent is `parent`.
std::vector<ProcStat> ChildrenOf(pid_t parent) {
  std::vector<ProcStat> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto st = StatOf(static_cast<pid_t>(std::stol(name)));
    if (st && st->parent == parent) out.push_back(*st);
  }
  return out;
}

// The program ended by SIGTERM, SIGINT or SIGHUP (sent to it alone, not to
// its group) while an endless expression runs ends as it always did, by
// that signal, and leaves no process behind: its expression's child, seen
// running the expression, is gone when the program is.
TEST_F(JqFilter, AProgramEndedWhileAnExpressionRunsLeavesNoProcessBehind) {
  Put("/road/api", R"({"user":"u"})");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    StartedProcess p = StartProcess(
        MorvelinBinary(), {"get-secret-value", "--name", "/road/api", "--jq-expression", "def f: f; f"},
        Options());
    // Its child, once it has used a fifth of a second of processor time
    // (its compile takes a few milliseconds): the expression runs.
    std::vector<ProcStat> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      seen = ChildrenOf(p.pid());
      const long ticks = ::sysconf(_SC_CLK_TCK);
      if (!seen.empty() && seen.front().cpu * 5 >= static_cast<unsigned long long>(ticks)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(seen.size(), 1u) << "signal " << sig;
    ::kill(p.pid(), sig);
    ProcessResult r = p.Wait();
    EXPECT_EQ(r.exitCode, 128 + sig) << r.err;
    EXPECT_EQ(r.out, "");
    for (const ProcStat& child : seen) {
      auto now = StatOf(child.pid);
      EXPECT_FALSE(now && now->start == child.start)
          << "the child " << child.pid << " is left, signal " << sig;
    }
  }
}

// An expression's child stopped by a signal sent to it alone takes no
// processor time and sends nothing, and the wait for it ends at its stall
// bound (60 s): the command fails there with the filter's words, exit code
// 1, and the child is gone (killed and reaped). The expression never ends
// by itself, so that the child is there, running it, whenever the test
// looks for it.
TEST_F(JqFilter, AStoppedChildEndsTheCommandAtTheStallBound) {
  Put("/road/api", R"({"user":"u"})");
  const std::string expr = "def f: f; f";
  ProcessOptions o = Options();
  // The wait for the program (from the child's stop) is the stall bound
  // twice over, within the test's own bound (tests/ctest-costs.txt).
  o.timeoutSeconds = 120;
  StartedProcess p =
      StartProcess(MorvelinBinary(), {"get-secret-value", "--name", "/road/api", "--jq-expression", expr}, o);
  // Its child, once it has used a tenth of a second of processor time: the
  // expression runs (its compile takes a few milliseconds).
  std::vector<ProcStat> seen;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (std::chrono::steady_clock::now() < deadline) {
    seen = ChildrenOf(p.pid());
    if (!seen.empty() && seen.front().cpu * 10 >= static_cast<unsigned long long>(ticks)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(seen.size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(seen.front().pid, SIGSTOP), 0);
  ProcessResult r = p.Wait();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "the jq expression \"" + expr +
                       "\" stalled: its child used no processor time and sent nothing for 60 s\n");
  EXPECT_GE(took, std::chrono::seconds(59));
  EXPECT_LT(took, std::chrono::seconds(120));
  auto now = StatOf(seen.front().pid);
  EXPECT_FALSE(now && now->start == seen.front().start) << "the child " << seen.front().pid << " is left";
}

// The processor time a process has used, by its own clock; nothing once
// it is gone.
std::optional<std::chrono::nanoseconds> CpuOf(pid_t pid) {
  clockid_t clock{};
  struct timespec ts {};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &ts) != 0) return std::nullopt;
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// A filter that works ends by its own bounds, never by the time a busy
// machine makes it take. The test is the busy processor: it holds the
// expression's child stopped for a third of the stall bound (60 s) at a
// time and lets it run only until its processor time has grown, until
// one and a half times the bound has passed since the child was first
// seen; the expression works, in those turns, until that moment by the
// clock (jq's `now`), so that the work is the same on any machine and
// under any load. The test keeps its own time by the steady clock: the
// expression's moment is read off the system clock once, beside it. The
// command gives its result and exit code 0.
TEST_F(JqFilter, AFilterThatWorksOnABusyProcessorGivesItsResult) {
  using namespace std::chrono;
  Put("/road/api", R"({"user":"u"})");
  constexpr auto kStallBound = seconds(60);
  const auto held = kStallBound + kStallBound / 2;
  // The time this machine takes now to bring a command to its expression,
  // as a run of one that ends at once shows, is given again three times
  // over before the hold begins.
  const auto measuring = steady_clock::now();
  auto quick = Run({"get-secret-value", "--name", "/road/api", "--jq-expression", ".user | ascii_upcase"});
  ASSERT_EQ(quick.exitCode, 0) << quick.err;
  ASSERT_EQ(quick.out, "U\n");
  const auto start = duration_cast<seconds>(steady_clock::now() - measuring) * 3 + seconds(5);
  // A whole second, as the expression reads it (the system clock), and
  // the same moment by the steady clock.
  const auto wallNow = system_clock::now();
  const auto steadyNow = steady_clock::now();
  const system_clock::time_point wallUntil(ceil<seconds>((wallNow + start + held).time_since_epoch()));
  const steady_clock::time_point until = steadyNow + duration_cast<steady_clock::duration>(wallUntil - wallNow);
  const std::string expr =
      fmt::format("until(now >= {}; .) | .user", duration_cast<seconds>(wallUntil.time_since_epoch()).count());
  ProcessOptions o = Options();
  // The wait for the program once the hold ended: the stall bound and half
  // of it, should the program wait on past the child's end (it would fail
  // at the stall bound), within the test's own bound (tests/ctest-costs.txt).
  o.timeoutSeconds = static_cast<int>(duration_cast<seconds>(kStallBound + kStallBound / 2).count());
  StartedProcess p =
      StartProcess(MorvelinBinary(), {"get-secret-value", "--name", "/road/api", "--jq-expression", expr}, o);
  // The child, once it has taken a tenth of a second of processor time:
  // the expression runs (its compile takes a few milliseconds).
  std::vector<ProcStat> seen;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  for (const auto deadline = steady_clock::now() + seconds(60); steady_clock::now() < deadline;) {
    seen = ChildrenOf(p.pid());
    if (!seen.empty() && seen.front().cpu * 10 >= static_cast<unsigned long long>(ticks)) break;
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_EQ(seen.size(), 1u);
  const pid_t child = seen.front().pid;
  ASSERT_GE(until - steady_clock::now(), kStallBound + kStallBound / 4)
      << "the program took " << duration_cast<seconds>(steady_clock::now() - measuring).count()
      << " s to start its expression, three times what it took just before";
  // Signalled through a descriptor of the process, taken while it is the
  // child seen: never another that took its id once it was reaped.
  const int hold = local_server::HoldProcess(child);
  ASSERT_GE(hold, 0) << std::strerror(errno);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closeHold{hold};
  const auto still = StatOf(child);
  ASSERT_TRUE(still && still->start == seen.front().start) << "the child ended at once";
  // The child ends by itself only once `until` has passed (its moment by
  // the system clock): in the turn that reaches it, at the earliest.
  int turns = 0;
  bool ended = false;
  for (; !ended && steady_clock::now() < until; ++turns) {
    const auto before = CpuOf(child);
    if (!before || !local_server::Signal(hold, SIGCONT)) {
      ended = true;
      break;
    }
    // Its turn ends once it has taken more processor time: never as long
    // as the stall bound, on a machine that runs it at all.
    const auto turn = steady_clock::now();
    for (std::optional<nanoseconds> now = before; now && *now <= *before + microseconds(100); now = CpuOf(child)) {
      if (steady_clock::now() - turn >= kStallBound / 3) break;
      std::this_thread::sleep_for(milliseconds(1));
    }
    if (!local_server::Signal(hold, SIGSTOP)) {
      ended = true;
      break;
    }
    std::this_thread::sleep_until(std::min(steady_clock::now() + kStallBound / 3, until));
  }
  if (!ended) (void)local_server::Signal(hold, SIGCONT);
  EXPECT_FALSE(ended && steady_clock::now() < until) << "the child ended in its turn " << turns;
  ProcessResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "u\n");
  EXPECT_EQ(r.err, "");
  RecordProperty("turns", turns);
}

// A process's end as waitpid tells it, in words.
std::string EndWords(int status) {
  if (WIFEXITED(status)) return fmt::format("exit {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal {}", WTERMSIG(status));
  return fmt::format("status {}", status);
}

// The ends an expression's child comes to by design (waitpid's status):
// exit 0, once its socket closed or its verdict was given; exit 3, where
// its program had ended before the child ran its first line (it is then
// nobody's child to serve); the SIGKILL its program's end sends it.
constexpr int kEndedByItself = 0;
constexpr int kFoundItsProgramGone = 3 << 8;
constexpr int kKilledWithItsProgram = SIGKILL;

// The program's children that this process took as orphans (it is a
// subreaper) and that `before` does not hold, each one's end waited for
// itself (a descriptor of the process, readable once it ended) within
// `cap` and reaped: what was wrong with them, empty when nothing was. One
// still running after `cap` has outlived its program: it is named, then
// killed and reaped here. One that ended otherwise than `roads` allow is
// named with its end, and so are fewer orphans than `least` or more than
// `most`. How long each took to end is told only as information.
std::string OrphansLeftOnlyByDesign(const std::vector<pid_t>& before, std::chrono::milliseconds cap,
                                    const std::vector<int>& roads, size_t least, size_t most) {
  const auto programEnded = std::chrono::steady_clock::now();
  std::string faults;
  size_t orphans = 0;
  for (const ProcStat& st : ChildrenOf(::getpid())) {
    if (std::find(before.begin(), before.end(), st.pid) != before.end()) continue;
    ++orphans;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, st.pid, 0));
    if (fd < 0) {
      faults += fmt::format("the program's child {} cannot be watched: {}; ", st.pid, std::strerror(errno));
      continue;
    }
    struct pollfd end = {fd, POLLIN, 0};
    if (::poll(&end, 1, static_cast<int>(cap.count())) != 1) {
      faults += fmt::format("the program's child {} still runs {} ms after the program ended; ", st.pid, cap.count());
      (void)local_server::Signal(fd, SIGKILL);
    }
    ::close(fd);
    int status = 0;
    if (::waitpid(st.pid, &status, 0) != st.pid) {
      faults += fmt::format("the program's child {} cannot be reaped: {}; ", st.pid, std::strerror(errno));
      continue;
    }
    if (std::find(roads.begin(), roads.end(), status) == roads.end())
      faults += fmt::format("the program's child {} ended by {}; ", st.pid, EndWords(status));
    ::testing::Test::RecordProperty("child_ended_after_the_program_ms",
                                    static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - programEnded)
                                                         .count()));
  }
  if (orphans < least) faults += fmt::format("{} children left, at least {} expected; ", orphans, least);
  if (orphans > most) faults += fmt::format("{} children left, at most {} expected; ", orphans, most);
  return faults;
}

// This process takes the orphans of the programs it runs while it lives.
struct TakesOrphans {
  TakesOrphans() { ok = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
  ~TakesOrphans() { (void)::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  bool ok;
};

// The pids of this process's children now.
std::vector<pid_t> ChildPids() {
  std::vector<pid_t> out;
  for (const ProcStat& st : ChildrenOf(::getpid())) out.push_back(st.pid);
  return out;
}

// The expression's child ends with the program, whatever road the program
// took, and however late the child first runs: a command line that fails to
// parse forks none; one forked once the command's checks passed for a
// command that then fails (a secret that is not there: never kept) ends
// once the program does (its socket closes, or the program's end sends it
// SIGKILL, or, where the program ended before the child ran at all, the
// child finds it gone and exits 3); one that gave its verdict ends by
// itself, or by the program's end where that comes first. Each command runs
// as it is, then with every child the program forks held 300 ms before it
// goes on (a library preloaded for the test, as a loaded machine holds a
// child), and the failing ones with their child held until the program
// ended (a failing run ends its own child, so these leave none; the test
// after the next takes that road for certain). This process takes the
// program's orphans (a subreaper), so that each is seen, waited for within
// kOrphanCap and reaped here.
//
// A child's end after its program's costs milliseconds on every road (its
// socket's end is read at once, SIGKILL comes with the program's end, a
// held child looks for its program every millisecond): the cap is far past
// that on a loaded machine, and far below the seconds a child that lived
// on by a timer of its own would take.
constexpr std::chrono::seconds kOrphanCap{10};

TEST_F(JqFilter, TheExpressionsChildEndsWithTheProgramOnEveryRoad) {
  Put("/road/api", R"({"user":"u"})");
  TakesOrphans subreaper;
  ASSERT_TRUE(subreaper.ok) << std::strerror(errno);
  const std::vector<std::string> failing{"get-secret-value", "--name", "/road/api", "--no-such-flag-Qz7",
                                         "--jq-expression", ".user | length"};
  const std::vector<std::string> read{"get-secret-value", "--name", "/road/api", "--jq-expression", ".user | length"};
  const std::vector<std::string> missing{"get-secret-value", "--name", "/road/missing-Qz7", "--jq-expression",
                                         ".user | length"};
  struct Case {
    std::vector<std::string> command;
    std::string hold;  // how the preloaded library holds each forked child ("": none preloaded)
    int exitCode;
    std::vector<int> roads;  // the ends its child may come to
    size_t least = 0;        // children the command must leave (at most one)
  };
  const std::vector<int> unkept{kEndedByItself, kFoundItsProgramGone, kKilledWithItsProgram};
  // A child that gave its verdict ran while its program waited for it.
  const std::vector<int> kept{kEndedByItself, kKilledWithItsProgram};
  const std::vector<Case> cases{
      {failing, "", 1, unkept},
      {read, "", 0, kept},
      {failing, "300", 1, unkept},
      {read, "300", 0, kept},
      {failing, "parent", 1, {kFoundItsProgramGone}},
      {missing, "", 1, unkept},
      {missing, "300", 1, unkept},
      {missing, "parent", 1, unkept},
  };
  for (const Case& c : cases) {
    const std::string line = fmt::format("{} (held: {})", fmt::join(c.command, " "), c.hold);
    ProcessOptions o = Options();
    if (!c.hold.empty()) {
      o.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_HELD_FORK_SHIM);
      o.env["MORVELIN_TEST_HOLD_FORKED_CHILD"] = c.hold;
    }
    const std::vector<pid_t> before = ChildPids();
    auto r = RunMorvelin(c.command, o);
    EXPECT_EQ(r.exitCode, c.exitCode) << line << ": " << r.err;
    EXPECT_EQ(OrphansLeftOnlyByDesign(before, kOrphanCap, c.roads, c.least, 1), "") << line;
  }
}

// The test above fails where a child outlives the program: here the
// program's expression child is held (by the same preloaded library) for
// far longer than the program lives, before the line that would tie it to
// the program, and the program, waiting for its verdict, is killed
// (SIGKILL: nothing of the program ends its child).
TEST_F(JqFilter, AChildThatOutlivesTheProgramIsTold) {
  Put("/road/api", R"({"user":"u"})");
  TakesOrphans subreaper;
  ASSERT_TRUE(subreaper.ok) << std::strerror(errno);
  ProcessOptions o = Options();
  o.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_HELD_FORK_SHIM);
  o.env["MORVELIN_TEST_HOLD_FORKED_CHILD"] = "stay";
  o.timeoutSeconds = 120;
  const std::vector<pid_t> before = ChildPids();
  StartedProcess p =
      StartProcess(MorvelinBinary(), {"get-secret-value", "--name", "/road/api", "--jq-expression", ".user | length"}, o);
  // The program waits for its child's verdict (up to the stall bound, 60 s)
  // once the child is there.
  std::vector<ProcStat> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  while (seen.empty() && std::chrono::steady_clock::now() < deadline) {
    seen = ChildrenOf(p.pid());
    if (seen.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(::kill(p.pid(), SIGKILL), 0);
  (void)p.Wait();
  std::vector<pid_t> left;
  for (const pid_t pid : ChildPids())
    if (std::find(before.begin(), before.end(), pid) == before.end()) left.push_back(pid);
  ASSERT_EQ(left.size(), 1u);
  // The child never ends by itself: any cap tells it. Killed there, it
  // is then reaped as one killed with its program would be.
  EXPECT_EQ(OrphansLeftOnlyByDesign(before, kOrphanCap,
                                    {kEndedByItself, kFoundItsProgramGone, kKilledWithItsProgram}, 0, 1),
            fmt::format("the program's child {} still runs {} ms after the program ended; ", left.front(),
                        std::chrono::milliseconds(kOrphanCap).count()));
}

// A child held until its program ended finds it gone and ends (exit 3):
// the program, waiting for its child's verdict, is killed (SIGKILL: nothing
// of the program ends its child) while the child is held, so that the
// child goes on only once the program is gone. Exactly that child is left.
TEST_F(JqFilter, AChildHeldUntilItsProgramEndedFindsItGone) {
  Put("/road/api", R"({"user":"u"})");
  TakesOrphans subreaper;
  ASSERT_TRUE(subreaper.ok) << std::strerror(errno);
  ProcessOptions o = Options();
  o.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_HELD_FORK_SHIM);
  o.env["MORVELIN_TEST_HOLD_FORKED_CHILD"] = "parent";
  o.timeoutSeconds = 120;
  const std::vector<pid_t> before = ChildPids();
  StartedProcess p =
      StartProcess(MorvelinBinary(), {"get-secret-value", "--name", "/road/api", "--jq-expression", ".user | length"}, o);
  std::vector<ProcStat> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  while (seen.empty() && std::chrono::steady_clock::now() < deadline) {
    seen = ChildrenOf(p.pid());
    if (seen.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(::kill(p.pid(), SIGKILL), 0);
  (void)p.Wait();
  EXPECT_EQ(OrphansLeftOnlyByDesign(before, kOrphanCap, {kFoundItsProgramGone}, 1, 1), "");
}

// The test above fails too where its held child is not there: a command
// line that forks none (refused before its checks), judged as that test's
// child is.
TEST_F(JqFilter, AHeldRowThatLeavesNoChildIsTold) {
  Put("/road/api", R"({"user":"u"})");
  TakesOrphans subreaper;
  ASSERT_TRUE(subreaper.ok) << std::strerror(errno);
  ProcessOptions o = Options();
  o.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_HELD_FORK_SHIM);
  o.env["MORVELIN_TEST_HOLD_FORKED_CHILD"] = "parent";
  const std::vector<pid_t> before = ChildPids();
  auto r = RunMorvelin({"get-secret-value", "--name", "/road/api", "--no-such-flag-Qz7"}, o);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(OrphansLeftOnlyByDesign(before, kOrphanCap, {kFoundItsProgramGone}, 1, 1),
            "0 children left, at least 1 expected; ");
}

// A start held up for longer than the expression's child once waited to
// be kept (10 s) gives what a fast one gives: here the program's first
// open of its settings file waits 11 s (a library preloaded for the
// test), after the child was forked ahead and before the command comes to
// its filter. A read and a command that hands over a secret print what
// their filter picks and exit 0. (Not in the sanitizers' trees, whose
// runtime must come first among the preloaded libraries.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(JqFilter, AStartHeldUpLongGivesWhatAFastOneGives) {
  Put("/road/api", R"({"user":"u"})");
  TempDir dir;
  struct Case {
    std::vector<std::string> command;
    std::string out;
  };
  const std::vector<Case> cases{
      {{"get-secret-value", "--name", "/road/api", "--jq-expression", ".user | ascii_upcase"}, "U\n"},
      {{"create-auth-method", "-n", "/held-up", "--jq-expression", ".access_key | length > 8"}, "true\n"},
  };
  for (const Case& c : cases) {
    const std::string line = fmt::format("{}", fmt::join(c.command, " "));
    const std::string done = dir.path() + "/waited";
    std::filesystem::remove(done);
    ProcessOptions o = Options();
    o.timeoutSeconds = 120;
    o.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_DELAYED_OPEN_SHIM);
    o.env["MORVELIN_TEST_DELAY_OPEN_OF"] = "settings";
    o.env["MORVELIN_TEST_DELAY_SECONDS"] = "11";
    o.env["MORVELIN_TEST_DELAY_DONE"] = done;
    auto r = RunMorvelin(c.command, o);
    EXPECT_TRUE(std::filesystem::exists(done)) << line << ": the start was not held up";
    EXPECT_EQ(r.exitCode, 0) << line << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << line;
    EXPECT_EQ(r.err, "") << line;
  }
}
#endif

// A long-lived command that takes the flag and filters nothing with it
// (the MCP server) lets go of the expression's child forked at its start
// once it runs: serving, it holds no child.
using JqFilterOfAServer = McpRoad;

TEST_F(JqFilterOfAServer, ALongLivedCommandThatFiltersNothingHoldsNoChild) {
  std::vector<std::string> login = AccessKeyLogin();
  login.insert(login.end(), {"--jq-expression", ".a | length"});
  McpSession s = Serve(login);
  Any r = s.Initialize();
  ASSERT_NE(Member(r, "serverInfo"), nullptr) << s.Proc().Err();
  const std::vector<ProcStat> children = ChildrenOf(s.Proc().pid());
  EXPECT_TRUE(children.empty()) << "the server holds " << children.size() << " child(ren), the first "
                                << (children.empty() ? 0 : children.front().pid);
  s.Proc().CloseInput();
  EXPECT_EQ(s.Proc().Wait().exitCode, 0);
}

// An expression that grows without end fails at its memory bound (1 GiB and
// 16 bytes for each of the data's 12), named in the message with the
// expression, exit status 1; neither the program nor its child ever held
// much more than that bound (the largest resident size among them, as
// /usr/bin/time reports it).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(JqFilter, AnExpressionThatGrowsFailsAtItsMemoryBound) {
  Put("/road/api", R"({"user":"u"})");
  TempDir dir;
  const std::string peak = dir.path() + "/peak";
  ProcessOptions o = Options();
  o.timeoutSeconds = 120;
  auto r = RunProcess("/usr/bin/time",
                      {"-f", "%M", "-o", peak, MorvelinBinary(), "get-secret-value", "--name", "/road/api",
                       "--jq-expression", R"("a"|gsub("";"x"))"},
                      o);
  EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 500);
  EXPECT_EQ(r.out, "");
  const uint64_t bound = (uint64_t{1} << 30) + 16 * 12;
  EXPECT_EQ(
      r.err,
      fmt::format(R"x(the jq expression "\"a\"|gsub(\"\";\"x\")" went past its memory bound of {} bytes)x"
                  "\n",
                  bound));
  // Its last line (a failed command's status comes before it).
  std::string report = ReadAll(peak);
  while (!report.empty() && report.back() == '\n') report.pop_back();
  const uint64_t peakKib = std::stoull(report.substr(report.rfind('\n') + 1));
  EXPECT_LT(peakKib * 1024, bound + (uint64_t{128} << 20)) << peakKib << " KiB";
}
#endif

// Results without end, under a 2 GiB address space: each ends with the
// results' bound, held as the text they print (at most 256 MiB), within the
// child's processor-time bound (results of some kilobytes each, a text, a
// list of words, a list of numbers the expression made, reach the bound
// in a few seconds of it, far from any other bound); neither the program nor its child ever
// held more than half as much again as the bound and the program's base,
// within 600 MB (the largest resident size among them, as /usr/bin/time
// reports it).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(JqFilter, ResultsWithoutEndStopAtTheirBoundWithinTheirRoom) {
  Put("/road/api", R"({"user":"u"})");
  TempDir dir;
  struct Case {
    std::vector<std::string> command;
    std::string quoted;
  };
  const std::vector<Case> cases{
      {{"get-secret-value", "--name", "/road/api", "--jq-expression", ".user * 1000 | repeat(.)"},
       "\".user * 1000 | repeat(.)\""},
      {{"list-items", "--jq-expression", "[limit(1000; repeat(false))] | repeat(.)"},
       "\"[limit(1000; repeat(false))] | repeat(.)\""},
      {{"get-secret-value", "--name", "/road/api", "--jq-expression", "[range(1000)] | repeat(.)"},
       "\"[range(1000)] | repeat(.)\""},
  };
  for (const Case& c : cases) {
    const std::string peak = dir.path() + "/peak";
    ProcessOptions o = Options();
    o.timeoutSeconds = 240;
    std::vector<std::string> args{"-c", "ulimit -v 2097152 && exec \"$@\"", "sh", "/usr/bin/time", "-f", "%M",
                                  "-o", peak, MorvelinBinary()};
    args.insert(args.end(), c.command.begin(), c.command.end());
    auto r = RunProcess("/bin/sh", args, o);
    EXPECT_EQ(r.exitCode, 1) << c.quoted << ": " << r.err.substr(0, 500);
    EXPECT_EQ(r.out, "") << c.quoted;
    EXPECT_EQ(r.err, "the jq expression " + c.quoted + " gave results past their bound of 268435456 bytes\n");
    std::string report = ReadAll(peak);
    while (!report.empty() && report.back() == '\n') report.pop_back();
    const uint64_t peakKib = std::stoull(report.substr(report.rfind('\n') + 1));
    // Half as much again as the bound, and the program's own 128 MiB:
    // within 600 MB.
    EXPECT_LE(peakKib * 1024, (uint64_t{256} << 20) * 3 / 2 + (uint64_t{128} << 20))
        << c.quoted << ": " << peakKib << " KiB";
  }
}
#endif

// Each process the run made (a fork: a clone that is no thread), as strace
// recorded them.
int ProcessesMade(const std::string& trace) {
  int made = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if ((line.find(" clone(") != std::string::npos || line.find(" clone3(") != std::string::npos ||
         line.find(" fork(") != std::string::npos || line.find(" vfork(") != std::string::npos) &&
        line.find("CLONE_THREAD") == std::string::npos)
      ++made;
  }
  return made;
}

// The expression's child is made for a command that filters its result
// with an expression libjq runs, and for no other command line: not for a
// plain path, not for one that fails at once on an unknown flag, not for
// help, not for a command that takes no such flag of its own. A child the
// system refuses is said as such, exit status 1.
TEST_F(JqFilter, TheExpressionsChildIsMadeOnlyWhereItRuns) {
  if (::access("/usr/bin/strace", X_OK) != 0) MORVELIN_SKIP_UNLESS_CI("strace is missing (scripts/install-deps)");
  Put("/road/api", R"({"user":"u"})");
  TempDir dir;
  constexpr int kAnyStatus = -1;
  struct Case {
    std::vector<std::string> command;
    int made, exitCode;
    std::string out;
  };
  const std::vector<Case> cases{
      {{"get-secret-value", "--name", "/road/api", "--jq-expression", ".user | length"}, 1, 0, "1\n"},
      {{"get-secret-value", "--name", "/road/api", "--jq-expression", ".user"}, 0, 0, "u\n"},
      // The child is forked once the command line, the profile and the
      // command's checks passed (it runs the jq module, which a refused
      // run never loads): a line that fails to parse forks none.
      {{"get-secret-value", "--name", "/road/api", "--no-such-flag-Qz7", "--jq-expression", ".user | length"},
       0, 1, ""},
      {{"get-secret-value", "--jq-expression", ".user | length", "--help"}, 0, 0, ""},
      // The MCP server, which takes the flag and filters nothing with it,
      // here told to stop at once (its input ends).
      {{"mcp", "--jq-expression", ".user | length"}, 0, kAnyStatus, ""},
  };
  for (const Case& c : cases) {
    const std::string trace = dir.path() + "/trace";
    ProcessOptions o = Options();
    o.timeoutSeconds = 120;
    std::vector<std::string> args{"-f", "-qq", "-e", "trace=clone,clone3,fork,vfork", "-o", trace, MorvelinBinary()};
    args.insert(args.end(), c.command.begin(), c.command.end());
    auto r = RunProcess("/usr/bin/strace", args, o);
    const std::string line = fmt::format("{}", fmt::join(c.command, " "));
    if (c.exitCode != kAnyStatus) {
      EXPECT_EQ(r.exitCode, c.exitCode) << line << ": " << r.err;
    }
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out) << line;
    }
    EXPECT_EQ(ProcessesMade(ReadAll(trace)), c.made) << line << "\n" << ReadAll(trace);
  }
  // A fork the system refuses (strace fails each clone, which a fork is
  // and a thread is not: clone3) fails the command with its reason.
  ProcessOptions o = Options();
  o.timeoutSeconds = 120;
  auto r = RunProcess("/usr/bin/strace",
                      {"-f", "-qq", "-o", "/dev/null", "-e", "trace=clone", "-e", "inject=clone:error=EAGAIN",
                       MorvelinBinary(), "get-secret-value", "--name", "/road/api", "--jq-expression",
                       ".user | length"},
                      o);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "the jq filter cannot start its child: Resource temporarily unavailable\n");
}

// A filter that gives no result, or only empty texts, prints an empty
// line and succeeds on a command that hands over no secret: a listing and
// a read of a secret's value alike.
TEST_F(JqFilter, NoResultPrintsAnEmptyLineWhereNoSecretIsHandedOver) {
  Put("/road/api", R"({"user":"u"})");
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"list-items", "--jq-expression", "empty"},
           {"get-secret-value", "--name", "/road/api", "--jq-expression", "empty"},
           {"get-secret-value", "--name", "/road/api", "--jq-expression", ".user | select(false)"},
           {"get-secret-value", "--name", "/road/api", "--jq-expression", ".misspelt // empty"},
           {"get-secret-value", "--name", "/road/api", "--jq-expression", "\"\", \"\""},
       }) {
    const std::string line = fmt::format("{}", fmt::join(command, " "));
    auto r = Run(command);
    EXPECT_EQ(r.exitCode, 0) << line << ": " << r.err;
    EXPECT_EQ(r.out, "\n") << line;
    EXPECT_EQ(r.err, "") << line;
  }
}

// An honest heavy filter still reads right.
TEST_F(JqFilter, HeavyFiltersReadRight) {
  Put("/road/api", R"({"user":"u"})");
  auto r = Run(
      {"get-secret-value", "--name", "/road/api", "--jq-expression", "[range(1000000)] | length | tostring"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "1000000\n");
  EXPECT_EQ(r.err, "");
  // The number itself, which the expression made, in decimal digits.
  r = Run({"get-secret-value", "--name", "/road/api", "--jq-expression", "[range(1000000)] | length"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "1000000\n");
  EXPECT_EQ(r.err, "");
}

// What the expression writes on standard error (`debug`, `stderr`) reaches
// the program's, as the jq command line writes it, a line at a time: a
// line longer than 1 KiB as its first 1 KiB and its length, its
// unprintable characters escaped.
TEST_F(JqFilter, DebugAndStderrReachStandardError) {
  Put("/road/api", R"({"user":"u"})");
  struct Case {
    std::string expr, out, err;
  };
  const std::string longLine = R"(["DEBUG:",")" + std::string(1024 - 11, 'x');
  const std::vector<Case> cases{
      {".user | debug", "u\n", "[\"DEBUG:\",\"u\"]\n"},
      {".user | stderr", "u\n", "\"u\"\n"},
      {".user | stderr | debug | length", "1\n", "\"u\"[\"DEBUG:\",\"u\"]\n"},
      {"[1, 2] | .[] | debug | empty", "\n", "[\"DEBUG:\",1]\n[\"DEBUG:\",2]\n"},
      {R"("x" * 2000 | debug | length)", "2000\n", longLine + "... (2013 bytes)\n"},
      {R"("a\u0085\u0001" | stderr | length)", "3\n",
       R"("a\u0085\u0001")"
       "\n"},
  };
  for (const auto& c : cases) {
    auto r = Run({"get-secret-value", "--name", "/road/api", "--jq-expression", c.expr});
    EXPECT_EQ(r.exitCode, 0) << c.expr << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.expr;
    EXPECT_EQ(r.err, c.err) << c.expr;
  }
}

// A plain path (names alone) reads as jq reads it, its failures in jq's
// own words.
TEST_F(JqFilter, APlainPathReadsAsJqReadsIt) {
  Put("/road/api", R"({"user":"u","n":{"k":[1,"x",2.5e-7]},"e":null})");
  // The secret's value is named by its size (its JSON text's 46 bytes), never quoted.
  const std::string data = "data: a secret's value (46 bytes), JQuery expression: ";
  struct Case {
    std::string expr, out, err;
    int exitCode = 0;
  };
  const std::vector<Case> cases{
      {".user", "u\n", ""},
      {".n.k", "[1 x 2.5e-07]\n", ""},
      {".", "map[e:<nil> n:map[k:[1 x 2.5e-07]] user:u]\n", ""},
      {".e", "", "could not find expression .e or the value is empty\n", 1},
      {".e.f.g", "", "could not find expression .e.f.g or the value is empty\n", 1},
      {".user.x", "",
       "error parse data value for jq format, " + data +
           ".user.x, Error: Cannot index string with string \"x\"\n",
       1},
      {".n.k.x", "",
       "error parse data value for jq format, " + data +
           ".n.k.x, Error: Cannot index array with string \"x\"\n",
       1},
  };
  for (const auto& c : cases) {
    auto r = Run({"get-secret-value", "--name", "/road/api", "--jq-expression", c.expr});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.expr;
    EXPECT_EQ(r.out, c.out) << c.expr;
    EXPECT_EQ(r.err, c.err) << c.expr;
  }
  // A name jq reads as a number's exponent is no name: jq refuses it,
  // though the data holds it.
  Put("/road/exp", R"({"e0":"sEcr3t-Wq81zLm5","a":{"E2":"sEcr3t-Wq81zLm5"}})");
  for (const std::string expr : {".e0", ".a.E2"}) {
    auto r = Run({"get-secret-value", "--name", "/road/exp", "--jq-expression", expr});
    EXPECT_EQ(r.exitCode, 1) << expr;
    EXPECT_EQ(r.out, "") << expr;
    EXPECT_TRUE(r.err.starts_with("failed to parse JQuery expression: " + expr +
                                  ", Error: jq: error: Invalid numeric literal"))
        << r.err;
  }
}

// A listing of 100,000 items through a filter of its own shape.
class JqFilterOverAListing : public MainRoad {
 protected:
  void SetUp() override {}
  TempDir seedDir_;
};

TEST_F(JqFilterOverAListing, AHundredThousandItemsReadRight) {
  const std::string seedFile = StaticSecretsSeed(seedDir_.path(), 100000, "/many/s", 6);
  Start({.kfmCount = 2, .seedFile = seedFile});
  ProcessOptions o = Options();
  o.timeoutSeconds = 300;
  auto r = RunMorvelin({"list-items", "--json", "--jq-expression",
                        "([.items[] | .item_name] | length), .items[99999].item_name"},
                       o);
  EXPECT_EQ(r.exitCode, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  EXPECT_EQ(r.out, "100000\n/many/s099999\n");
}


// A failing filter over a listing's record, relayed from a gateway that
// answers with a secret planted in it (as a member, two levels down,
// inside a text, and in a value nested past libjq's parser), never quotes
// what it read: the marker is on no standard error, and the error stays
// within a few hundred bytes, whatever the record's size.
using JqFilterOfAListing = GatewayConfig;

TEST_F(JqFilterOfAListing, AFailingFilterNeverQuotesWhatItRead) {
  const std::string marker = "sEcr3t-Lq4Zp8Wd2Xn6-listed";
  std::string deep = R"({"pw":")" + marker + R"("})";
  for (int i = 0; i < 300; ++i) deep = R"({"d":)" + deep + "}";
  const std::vector<std::string> records{
      R"({"items":[{"name":"/a","db_pwd":")" + marker + R"("}]})",
      R"({"items":[{"name":"/a","details":{"conn":{"passcode":")" + marker + R"("}}}]})",
      R"({"items":[{"name":"/a","target_details":"{\"db_pwd\":\")" + marker + R"(\"}"}]})",
      R"({"items":[{"name":"/a","v":)" + deep + "}]}",
  };
  const std::vector<std::string> expressions{
      ".items[0] | tonumber",
      "[.. | strings] | .[1] | \"at \" + . | error",
      "[.. | strings] | .[1] | .[2:12] | error",
      "[.. | strings] | .[1] | tonumber",
  };
  const std::vector<std::vector<std::string>> listings{
      {"describe-permissions", "--path", "/a", "--type", "item"},
      {"describe-role-am-assoc", "--assoc-id", "ra-1"},
      {"dynamic-secret", "list"},
      {"gateway-list-producers"},
      {"gateway-list-rotated-secrets"},
      {"get-group", "--name", "g"},
      {"get-role", "--name", "r"},
      {"get-tags", "--name", "/a"},
      {"list-gateways"},
      {"list-groups"},
      {"list-items"},
      {"list-roles"},
      {"list-shared-items"},
      {"list-targets"},
      {"policy", "list"},
      {"rotated-secret", "list"},
      {"target", "list"},
  };
  for (const std::vector<std::string>& listing : listings) {
    for (const std::string& record : records) {
      gw_->SetRelay([record](const AnyMap&) { return ObjectReply(record); });
      for (const std::string& expr : expressions) {
        std::vector<std::string> command = listing;
        command.insert(command.end(), {"--jq-expression", expr});
        const std::string line = fmt::format("{}", fmt::join(command, " "));
        auto r = Relayed(command);
        EXPECT_EQ(r.exitCode, 1) << line << ": " << r.err.substr(0, 300);
        EXPECT_EQ(r.err.find(marker), std::string::npos) << line << ": " << r.err.substr(0, 2000);
        EXPECT_EQ(r.out.find(marker), std::string::npos) << line;
        EXPECT_LT(r.err.size(), 1024u) << line << ": " << r.err.substr(0, 300);
        EXPECT_TRUE(r.err.starts_with("error parse data value for jq format, data: the record read (")) << line << ": " << r.err.substr(0, 300);
      }
    }
  }
}

}  // namespace
}  // namespace morvelin::e2e
