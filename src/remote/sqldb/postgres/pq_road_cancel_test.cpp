#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "core/testing/refused_syscalls.h"
#include "fake/postgres/hostile_server.h"
#include "infra/log/standard_error_testing.h"
#include "remote/sqldb/postgres/pq_driver.h"

namespace morvelin::sqldb {
namespace {

// The lines standard error took while `statements` statements past their
// deadline ran one after another on a server that never answers them, each
// cancel refused a process by the filter the fresh run holds: standard
// error stays a full pipe nobody reads for the first `fullFor` of them,
// then has room. Each line without its time and pid.
std::string LinesOfCancelsWithoutAProcess(int statements, int fullFor) {
  log::testing::FullStandardError captured;
  if (!captured.Full()) return "standard error was not replaced";
  std::string report;
  {
    ::fake::HostilePostgres server(::fake::HostilePostgres::Silent, 1);
    const std::string conninfo = "host=127.0.0.1 port=" + server.Port() +
                                 " user=anyone password=any dbname=app sslmode=disable gssencmode=disable";
    const std::function<bool()> never = [] { return false; };
    for (int i = 0; i < statements && report.empty(); ++i) {
      if (i == fullFor) captured.Drain();
      std::string err;
      std::unique_ptr<PqConn> conn(morvelin_pq_connect_v5(&conninfo, 3000, &never, &PqProgramSide(), &err));
      PqRows rows;
      if (conn == nullptr || !conn->Query("SELECT 1", {}, 1000, 1000, never, &rows, &err)) {
        report = "no connection: " + err;
      } else if (conn->Query("SELECT 2", {}, 1000, 300, never, &rows, &err) || err != "i/o timeout") {
        report = "the statement did not time out: " + err;
      }
    }
  }
  const std::string text = captured.Restore();
  if (!report.empty()) return report;
  const std::regex prefix("(^|\n)[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{9} \\[" +
                          std::to_string(getpid()) + "\\]: ");
  return std::regex_replace(text, prefix, "$1");
}

// A statement's cancel that the system makes no process for (a pids.max
// reached, an overcommit refused) is not sent, and the program's log says
// so in one line on standard error. Each case runs in a fresh run of the
// program, whose line of cancels is still to be made under the filter (and
// which runs the test's first such call only: one a test).
void ExpectACancelWithoutAProcessLeavesALine(int refused) {
  const std::string got =
      test_env::InFreshChild([] { return LinesOfCancelsWithoutAProcess(1, 0); }, {{__NR_clone, refused}});
  EXPECT_EQ(got,
            std::string("WARN: postgres: the statement's cancel was not sent: no process could be made for it: ") +
                std::strerror(refused) + "\n");
}

TEST(PostgresRoad, ACancelWithoutAProcessLeavesALineWhereProcessesAreSpent) {
  ExpectACancelWithoutAProcessLeavesALine(EAGAIN);
}

TEST(PostgresRoad, ACancelWithoutAProcessLeavesALineWhereMemoryIsRefused) {
  ExpectACancelWithoutAProcessLeavesALine(ENOMEM);
}

// The lines of cancels not sent that a full standard error had no room for
// are counted, and the count is told on a line of its own before the next
// such line that finds room.
TEST(PostgresRoad, LinesOfCancelsNotSentWithoutRoomAreCountedAndToldOnTheNextLine) {
  const std::string got =
      test_env::InFreshChild([] { return LinesOfCancelsWithoutAProcess(3, 2); }, {{__NR_clone, EAGAIN}});
  EXPECT_EQ(got,
            "WARN: postgres: dropped 2 lines of cancels not sent: standard error had no room for them\n"
            "WARN: postgres: the statement's cancel was not sent: no process could be made for it: "
            "Resource temporarily unavailable\n");
}

}  // namespace
}  // namespace morvelin::sqldb
