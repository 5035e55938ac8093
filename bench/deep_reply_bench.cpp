// Whole-command timings of a relayed reply wide where the program's walks of
// it go on to a sized stack: `uid-rotate-token` against the fake gateway,
// whose reply's response is `width` zeros within 32 or 64 lists, or `width`
// one-element lists within 31 (each crossing on its own) or 64. The command
// reads the reply, quotes it cut in its message and prints the record it
// keeps. Each row: the median of the runs against the median of the same
// elements within 20 lists, where no walk crosses; goal: at most 3x (a reply
// of N bytes costs a walk of N wherever it crosses).
//
// Usage: deep_reply_bench [runs]   ($MORVELIN_BIN: the binary)
// Exit status 1 when a goal is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fake/gateway/fake_gateway.h"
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

}  // namespace

int main(int argc, char** argv) {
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
