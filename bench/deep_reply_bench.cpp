// Whole-command timings of a relayed reply wide where the program's walks of
// it go on to a sized stack: `uid-rotate-token` against the fake gateway,
// whose reply's response is `width` zeros within 32 or 64 lists, or `width`
// one-element lists within 31 (each crossing on its own) or 64. The command
// reads the reply, quotes it cut in its message and prints the record it
// keeps. Each row: the median of the runs against the median of the same
// elements within 20 lists, where no walk crosses; goal: at most 3x (a reply
// of N bytes costs a walk of N wherever it crosses).
//
// A second set of rows, on one core: a value that writes a text of 100,000
// bytes before 2,000 and 20,000 one-element lists 30 lists down (each a
// container where the walks cross), printed indented by `list-roles --json`
// as the gateway's relayed response and by `get-target` as a target's
// attributes from the fake platform (the direct road), the program pinned
// to one core shared with three busy loops against the same core alone; goal: at most 6x (the core's fair share is a quarter
// beside three loops, so 4x is what work that only computes pays; a walk
// hands over to its sized stack a few times however many containers cross,
// and a hand-over sleeps rather than yields, so that other work on the core
// costs the command its share of the core, not a time slice a container).
//
// Usage: deep_reply_bench [runs]        ($MORVELIN_BIN: the binary)
//        deep_reply_bench busy [runs]   the one-core rows alone
// Exit status 1 when a goal is missed.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fake/gateway/fake_gateway.h"
#include "fake/platform/platform.h"
#include "fake/process.h"

using namespace morvelin;

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// `width` copies of `piece`, joined by commas, within `levels` lists.
std::string Within(size_t levels, size_t width, const std::string& piece) {
  std::string text(levels, '[');
  for (size_t i = 0; i < width; ++i) {
    if (i > 0) text.push_back(',');
    text += piece;
  }
  text.append(levels, ']');
  return text;
}

// A text of 100,000 bytes, then `width` one-element lists 30 lists down.
std::string LongTextThenLists(size_t width) {
  return R"({"a":")" + std::string(100000, 'x') + R"(","b":)" + Within(30, width, "[0]") + "}";
}

// The last core this process may run on.
int LastCore() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  int last = 0;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) last = i;
  return last;
}

// Three processes that spin on `core` until the returned ones are killed.
std::vector<pid_t> BusyLoops(int core) {
  std::vector<pid_t> loops;
  for (int i = 0; i < 3; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(core, &set);
      (void)sched_setaffinity(0, sizeof set, &set);
      volatile unsigned long n = 0;
      for (;;) n = n + 1;
    }
    if (pid > 0) loops.push_back(pid);
  }
  return loops;
}

void Stop(const std::vector<pid_t>& loops) {
  for (const pid_t pid : loops) kill(pid, SIGKILL);
  for (const pid_t pid : loops) waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const bool busyOnly = argc > 1 && std::string(argv[1]) == "busy";
  if (busyOnly) {
    --argc;
    ++argv;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  auto gw = fake::FakeGateway::Start();
  if (!gw) {
    std::fprintf(stderr, "the fake gateway did not start\n");
    return 2;
  }
  fake::TempDir home;
  fake::ProcessOptions o;
  o.home = home.path();
  o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
  o.env["MORVELIN_GATEWAY_URL"] = gw->BaseUrl();
  o.timeoutSeconds = 600;
  const std::string token = "u-" + std::string(60, 'S');
  // The median of `runs` runs of the command on `response`.
  auto median = [&](const std::string& response) {
    const std::string reply =
        R"({"status":"success","command":"c","response":)" + response + R"(,"token":""})";
    gw->SetRelay([reply](const AnyMap&) { return fake::Reply::Json(200, reply); });
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto r = fake::RunMorvelin({"uid-rotate-token", "--uid-token", token}, o);
      times.push_back(Seconds(std::chrono::steady_clock::now() - start));
      if (r.exitCode != 1) std::fprintf(stderr, "unexpected exit code %d\n", r.exitCode);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  };
  bool met = true;
  // The one-core rows, with a profile of the fake platform's.
  auto platform = fake::FakePlatform::Start({.kfmCount = 2});
  if (!platform) {
    std::fprintf(stderr, "the fake platform did not start: %s\n", platform.error().Message().c_str());
    return 2;
  }
  fake::TempDir configured;
  fake::WriteClientSettings(configured.path(), (*platform)->AccountUrl());
  fake::ProcessOptions c = o;
  c.home = configured.path();
  c.unsetEnv = {"MORVELIN_GATEWAY_URL"};
  c.env.erase("MORVELIN_GATEWAY_URL");
  if (auto r = fake::RunMorvelin({"configure", "--access-id", (*platform)->Access().accessId, "--access-key",
                                  (*platform)->Access().accessKey},
                                 c);
      r.exitCode != 0) {
    std::fprintf(stderr, "configure: %s\n", r.err.c_str());
    return 2;
  }
  fake::ProcessOptions relayed = c;
  relayed.unsetEnv.clear();
  relayed.env["MORVELIN_GATEWAY_URL"] = gw->BaseUrl();
  // The median of `runs` runs of `args` with `opts`, pinned to `core`.
  const int core = LastCore();
  auto pinned = [&](const std::vector<std::string>& args, const fake::ProcessOptions& opts) {
    std::vector<std::string> all = {"-c", std::to_string(core), fake::MorvelinBinary()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto r = fake::RunProcess("/usr/bin/taskset", all, opts);
      times.push_back(Seconds(std::chrono::steady_clock::now() - start));
      if (r.exitCode != 0) std::fprintf(stderr, "unexpected exit code %d: %s\n", r.exitCode, r.err.substr(0, 300).c_str());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  };
  for (const size_t width : {size_t{2000}, size_t{20000}}) {
    const std::string value = LongTextThenLists(width);
    const std::string reply = R"({"status":"success","command":"c","response":)" + value + R"(,"token":""})";
    gw->SetRelay([reply](const AnyMap&) { return fake::Reply::Json(200, reply); });
    (*platform)->Account().SetHandler("GetTarget", [value](const fake::RecordedRequest&) {
      return fake::Reply::Json(200, R"({"target_name":"/t","target_type":"ssh","attributes":)" + value + "}");
    });
    struct Road {
      std::string name;
      std::vector<std::string> args;
      const fake::ProcessOptions& opts;
    };
    for (const Road& road : {Road{"relayed list-roles --json", {"list-roles", "--json"}, relayed},
                             Road{"direct get-target", {"get-target", "--name", "/t"}, c}}) {
      const double alone = pinned(road.args, road.opts);
      const auto loops = BusyLoops(core);
      const double busy = pinned(road.args, road.opts);
      Stop(loops);
      const double ratio = busy / alone;
      const bool ok = ratio <= 6.0;
      met = met && ok;
      fmt::print(
          "deep-reply  {}, 100,000-byte text then {} x [0] within 30 lists, one core with three busy loops / "
          "alone  {:.2f}x  goal <= 6x  {}  ({:.3f} s vs {:.3f} s)\n",
          road.name, width, ratio, ok ? "met" : "MISSED", busy, alone);
    }
  }
  (*platform)->Stop();
  if (busyOnly) {
    gw->Server().Stop();
    return met ? 0 : 1;
  }
  for (const size_t width : {size_t{20000}, size_t{200000}}) {
    struct Row {
      std::string piece;  // the innermost list's elements
      size_t levels;      // the lists around them
    };
    const std::vector<Row> rows = {{"0", 32}, {"0", 64}, {"[0]", 31}, {"[0]", 64}};
    std::map<std::string, double> base;  // the 20-level time of each element
    for (const Row& row : rows) {
      if (!base.contains(row.piece)) {
        base[row.piece] = median(Within(20, width, row.piece));
        fmt::print("deep-reply  {} x {} within 20 lists  {:.3f} s\n", width, row.piece, base[row.piece]);
      }
      const double t = median(Within(row.levels, width, row.piece));
      const double ratio = t / base[row.piece];
      const bool ok = ratio <= 3.0;
      met = met && ok;
      fmt::print(
          "deep-reply  {} x {} within {} lists / within 20  {:.2f}x  goal <= 3x  {}  ({:.3f} s vs {:.3f} "
          "s)\n",
          width, row.piece, row.levels, ratio, ok ? "met" : "MISSED", t, base[row.piece]);
    }
  }
  gw->Server().Stop();
  return met ? 0 : 1;
}
