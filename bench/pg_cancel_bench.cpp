// A PostgreSQL statement's cancel, from the start of its child to its end,
// against a host on loopback that answers it (reads the request and closes,
// as a server does), in a process that holds 50 MiB and then 2 GiB of
// written memory, as a busy gateway does:
//
//   pg_cancel_bench [runs]
//
// prints the medians of each, and of a fork of the same process and the
// child's end (what a child copied of the process costs), in milliseconds:
//
//   cancel-small <ms>   cancel-large <ms>   fork-small <ms>   fork-large <ms>
//
// Goal (bench/run.sh, postgres-cancel): the cancel in 2 GiB at most 1.5x the
// cancel in 50 MiB.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "remote/sqldb/postgres/cancel_child.h"
#include "remote/sqldb/postgres/cancel_host_testing.h"

namespace {

using Clock = std::chrono::steady_clock;
using morvelin::sqldb::CancelEnd;
using morvelin::sqldb::testing::CancelHost;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The medians of `runs` cancels and of `runs` forks; false when a cancel
// was not answered.
bool Measure(const morvelin::sqldb::CancelRequest& request, int runs, double* cancel, double* fork) {
  std::vector<double> cancels, forks;
  for (int i = 0; i < runs; ++i) {
    const auto started = Clock::now();
    const auto o = morvelin::sqldb::SendCancelInChild(request, std::chrono::milliseconds(2000));
    cancels.push_back(Ms(Clock::now() - started));
    if (o.end != CancelEnd::Answered) return false;
  }
  for (int i = 0; i < std::max(runs / 4, 5); ++i) {
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    forks.push_back(Ms(Clock::now() - started));
  }
  *cancel = Median(cancels);
  *fork = Median(forks);
  return true;
}

// `bytes` more of written memory in the process.
bool Hold(size_t bytes) {
  void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return mem != MAP_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
  CancelHost host(CancelHost::Answers);
  socklen_t len = 0;
  const auto addr = host.Address(&len);
  const auto request = morvelin::sqldb::MakeCancelRequest(addr, len, 4242, 0x5eed);
  double small = 0, large = 0, forkSmall = 0, forkLarge = 0;
  constexpr size_t kMiB = size_t{1} << 20;
  if (!Hold(50 * kMiB) || !Measure(request, runs, &small, &forkSmall)) {
    std::fprintf(stderr, "pg_cancel_bench: the cancel in 50 MiB failed\n");
    return 1;
  }
  if (!Hold(2048 * kMiB - 50 * kMiB) || !Measure(request, runs, &large, &forkLarge)) {
    std::fprintf(stderr, "pg_cancel_bench: the cancel in 2 GiB failed\n");
    return 1;
  }
  std::printf("cancel-small %.3f\ncancel-large %.3f\nfork-small %.3f\nfork-large %.3f\n", small, large, forkSmall,
              forkLarge);
  return 0;
}
