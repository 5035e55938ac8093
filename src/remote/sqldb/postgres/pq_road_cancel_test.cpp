#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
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

// Lines of the program's log, each without its time and pid.
std::string WithoutPrefixes(const std::string& text) {
  const std::regex prefix("(^|\n)[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{9} \\[" +
                          std::to_string(getpid()) + "\\]: ");
  return std::regex_replace(text, prefix, "$1");
}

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
  return WithoutPrefixes(text);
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
            std::string("WARN: postgres: the statement's cancel was not sent: \"no process could be made for it: ") +
                std::strerror(refused) + "\"\n");
}

TEST(PostgresRoad, ACancelWithoutAProcessLeavesALineWhereProcessesAreSpent) {
  ExpectACancelWithoutAProcessLeavesALine(EAGAIN);
}

TEST(PostgresRoad, ACancelWithoutAProcessLeavesALineWhereMemoryIsRefused) {
  ExpectACancelWithoutAProcessLeavesALine(ENOMEM);
}

// Where the system grants no thread, a statement past its deadline still
// ends with its own error; its cancel, which would run on a thread of the
// program's line of cancels, is not sent, and the log says why in one line.
// The process lives on. Both run in a fresh run of the program: the server
// on threads of its own, the statement on a thread that can make none (its
// standard error a file of its own).
TEST(PostgresRoad, AStatementWithoutThreadsEndsWithItsErrorNeverTheProcess) {
  const std::string got = test_env::InFreshRunRefusingThreads([](const auto& refuseThreads) {
    ::fake::HostilePostgres server(::fake::HostilePostgres::Silent, 1);
    if (std::string err = refuseThreads(); !err.empty()) return err;
    {
      const int captured = ::memfd_create("standard error", MFD_CLOEXEC);
      if (captured < 0 || ::dup2(captured, 2) < 0) return std::string("standard error was not replaced");
      const std::string conninfo = "host=127.0.0.1 port=" + server.Port() +
                                   " user=anyone password=any dbname=app sslmode=disable gssencmode=disable";
      const std::function<bool()> never = [] { return false; };
      std::string err;
      std::unique_ptr<PqConn> conn(morvelin_pq_connect_v5(&conninfo, 3000, &never, &PqProgramSide(), &err));
      PqRows rows;
      std::string report;
      if (conn == nullptr || !conn->Query("SELECT 1", {}, 1000, 1000, never, &rows, &err)) {
        report = "no connection: " + err + "\n";
      } else if (conn->Query("SELECT 2", {}, 1000, 300, never, &rows, &err)) {
        report = "the statement ran\n";
      } else {
        report = "statement: " + err + "\n";
      }
      std::string text;
      char buf[4096];
      ::lseek(captured, 0, SEEK_SET);
      for (ssize_t n; (n = ::read(captured, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
      return report + WithoutPrefixes(text);
    }
  });
  EXPECT_EQ(got,
            "statement: i/o timeout\n"
            "WARN: postgres: the statement's cancel was not sent: \"no thread could be had for it\"\n");
}

// The lines of cancels not sent that a full standard error had no room for
// are counted, and the count is told on a line of its own before the next
// such line that finds room.
TEST(PostgresRoad, LinesOfCancelsNotSentWithoutRoomAreCountedAndToldOnTheNextLine) {
  const std::string got =
      test_env::InFreshChild([] { return LinesOfCancelsWithoutAProcess(3, 2); }, {{__NR_clone, EAGAIN}});
  EXPECT_EQ(got,
            "WARN: postgres: dropped 2 lines of cancels not sent: standard error had no room for them\n"
            "WARN: postgres: the statement's cancel was not sent: \"no process could be made for it: "
            "Resource temporarily unavailable\"\n");
}

// Why a cancel was not sent is given quoted, as the server's notices are:
// no line end, control byte or byte that is no character reaches the log as
// itself (a socket's path, libpq's text), and a long one is cut at a
// character's start to its first 512 bytes, the cut told.
TEST(PostgresRoad, TheReasonACancelWasNotSentIsQuotedAsTheServersNoticesAre) {
  const std::string prefix = "WARN: postgres: the statement's cancel was not sent: ";
  const std::string straddled = std::string(511, 'a') + "\u20ac" + std::string(100, 'b');  // the euro sign at 511-513
  const std::string strays(600, '\x80');
  std::string strayText;
  for (int i = 0; i < 512; ++i) strayText += "\\x80";
  const struct {
    std::string why, line;
  } cases[] = {
      {"no place was free for it within 2 s", "\"no place was free for it within 2 s\""},
      {"no connection to /tmp/a\nb\x1b[31m\"/.s.PGSQL.5432: Connection refused",
       R"("no connection to /tmp/a\nb\x1b[31m\"/.s.PGSQL.5432: Connection refused")"},
      {"no connection to /tmp/\xff\xfe/\u202e/caf\u00e9: No such file or directory",
       R"("no connection to /tmp/\xff\xfe/\u202e/caf)" "\u00e9" R"(: No such file or directory")"},
      {straddled, "\"" + std::string(511, 'a') + "\" (the first 511 of 614 bytes)"},
      {strays, "\"" + strayText + "\" (the first 512 of 600 bytes)"},
  };
  std::string expected;
  for (const auto& c : cases) expected += prefix + c.line + "\n";
  const std::string got = test_env::InFreshChild([&] {
    log::testing::FullStandardError captured;
    if (!captured.Full()) return std::string("standard error was not replaced");
    captured.Drain();
    for (const auto& c : cases) PqProgramSide().cancelNotSent(c.why);
    return WithoutPrefixes(captured.Restore());
  });
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace morvelin::sqldb
