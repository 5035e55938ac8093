// The road's cancels where the linked libpq is taken for another than 15
// (PretendLibpqVersion): libpq's own calls send them.
#include "remote/sqldb/postgres/libpq_cancel.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/testing/eventually.h"
#include "core/testing/skip.h"
#include "fake/postgres/hostile_server.h"
#include "remote/sqldb/postgres/cancel_key.h"
#include "remote/sqldb/postgres/postgres_testing.h"
#include "remote/sqldb/postgres/pq_driver.h"

namespace morvelin::sqldb {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test_env::Eventually;

// The linked libpq taken for `version` while it lives.
struct PretendedLibpq {
  explicit PretendedLibpq(int version) { testing::PretendLibpqVersion(version); }
  ~PretendedLibpq() { testing::PretendLibpqVersion(0); }
  PretendedLibpq(const PretendedLibpq&) = delete;
  PretendedLibpq& operator=(const PretendedLibpq&) = delete;
};

// The program's side, but for the cancels not sent, which are kept.
class KeptReasons {
 public:
  KeptReasons() {
    program_ = PqProgramSide();
    program_.cancelNotSent = [this](const std::string& why) {
      std::lock_guard lock(mu_);
      reasons_.push_back(why);
    };
  }
  const PqProgram* Program() const { return &program_; }
  std::vector<std::string> Reasons() const {
    std::lock_guard lock(mu_);
    return reasons_;
  }

 private:
  PqProgram program_;
  mutable std::mutex mu_;
  std::vector<std::string> reasons_;
};

const std::function<bool()> never = [] { return false; };

// A connection of the road to 127.0.0.1:`port`; null with why.
std::unique_ptr<PqConn> RoadTo(const std::string& port, const std::string& user, const std::string& password,
                               const PqProgram* program, std::string* err) {
  std::string quoted;
  for (const char ch : password) {
    if (ch == '\\' || ch == '\'') quoted += '\\';
    quoted += ch;
  }
  const std::string conninfo = "host=127.0.0.1 port=" + port + " user=" + user + " password='" + quoted +
                               "' dbname=postgres sslmode=disable gssencmode=disable";
  return std::unique_ptr<PqConn>(morvelin_pq_connect_v5(&conninfo, 5000, &never, program, err));
}

// How many statements of the text `sql` the server runs now (-1: unknown).
int Running(testing::PostgresServer& server, const std::string& sql) {
  std::string err;
  auto conn =
      RoadTo(std::to_string(server.port()), testing::kPgUser, testing::kPgPassword, &PqProgramSide(), &err);
  PqRows rows;
  if (conn == nullptr ||
      !conn->Query("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query = $1", {sql}, 2000,
                   2000, never, &rows, &err) ||
      rows.values.size() != 1 || !rows.values[0][0])
    return -1;
  return std::stoi(*rows.values[0][0]);
}

// Runs a statement past its 300 ms deadline on `host`, after the one its
// login's session answers; "" once it ended so, else what happened.
std::string AStatementPastItsDeadline(const ::fake::HostilePostgres& host, const PqProgram* program) {
  std::string err;
  auto conn = RoadTo(host.Port(), "anyone", "any", program, &err);
  PqRows rows;
  if (conn == nullptr || !conn->Query("SELECT 1", {}, 1000, 1000, never, &rows, &err))
    return "no connection: " + err;
  if (conn->Query("SELECT 2", {}, 1000, 300, never, &rows, &err) || err != "i/o timeout")
    return "the statement did not time out: " + err;
  return "";
}

// Taken for libpq 16, whose PGcancel the road does not read, the road
// has libpq's own calls send the cancel (PQcancel in a child; the
// non-blocking cancel where the build's libpq has it): a statement past its
// deadline on a real server is ended there within 1.5 s of the call's
// return, and nothing is told.
TEST(PostgresRoadOfAnotherLibpq, EndsAStatementPastItsDeadlineOnTheRealServer) {
  std::string err;
  testing::PostgresServer* server = testing::SharedPostgres(&err);
  if (server == nullptr) MORVELIN_SKIP_UNLESS_CI(err);
  const PretendedLibpq pretended(160004);
  KeptReasons kept;
  auto conn =
      RoadTo(std::to_string(server->port()), testing::kPgUser, testing::kPgPassword, kept.Program(), &err);
  ASSERT_NE(conn, nullptr) << err;
  const std::string sleep = "SELECT pg_sleep(46)";
  PqRows rows;
  EXPECT_FALSE(conn->Query(sleep, {}, 1000, 300, never, &rows, &err));
  EXPECT_EQ(err, "i/o timeout");
  EXPECT_TRUE(Eventually([&] { return Running(*server, sleep) == 0; }, milliseconds(1500), milliseconds(20)))
      << Running(*server, sleep) << " still run on the server";
  EXPECT_EQ(kept.Reasons(), std::vector<std::string>{});
}

// A host that takes the cancel request and never answers holds libpq's
// cancel until its bound (two seconds) and no longer; the caller waits for
// it no longer than its own grace. Sent by PQcancel in a child, which
// cannot say how far it got, such a cancel is told as one that may not have
// gone out.
TEST(PostgresRoadOfAnotherLibpq, ACancelAHostNeverAnswersEndsAtItsBound) {
  using ::fake::HostilePostgres;
  const PretendedLibpq pretended(160004);
  HostilePostgres host(HostilePostgres::Silent, 1, HostilePostgres::Cancels::Held);
  KeptReasons kept;
  const auto started = Clock::now();
  EXPECT_EQ(AStatementPastItsDeadline(host, kept.Program()), "");
  // The deadline, then at most the grace the cancel is given (half a second).
  EXPECT_LT(Clock::now() - started, milliseconds(300 + 500 + 500));
  EXPECT_TRUE(Eventually([&] { return host.CancelsHeld() == 1; })) << host.CancelsHeld() << " held";
  const auto held = Clock::now();
  EXPECT_TRUE(Eventually([&] { return host.CancelsHeld() == 0; }, milliseconds(3000)))
      << "held past its bound";
  EXPECT_GT(Clock::now() - held, milliseconds(1000)) << "let go before its bound";
#ifdef LIBPQ_HAS_ASYNC_CANCEL
  // Sent, unanswered: nothing to tell.
  EXPECT_EQ(kept.Reasons(), std::vector<std::string>{});
#else
  EXPECT_TRUE(Eventually([&] { return !kept.Reasons().empty(); }));
  EXPECT_EQ(kept.Reasons(),
            std::vector<std::string>{"libpq's cancel to 127.0.0.1:" + host.Port() +
                                     " was ended at its bound, whether its request went out or not"});
#endif
}

// A cancel whose host is gone by the time it has its place is not sent,
// and is told with libpq's reason.
TEST(PostgresRoadOfAnotherLibpq, ACancelWhoseHostIsGoneIsToldWithLibpqsReason) {
  using ::fake::HostilePostgres;
  std::string port, why;
  std::unique_ptr<LibpqCancel> cancel;
  {
    HostilePostgres host(HostilePostgres::Silent, 1);
    port = host.Port();
    const std::string conninfo = "host=127.0.0.1 port=" + port +
                                 " user=anyone password=any dbname=app sslmode=disable gssencmode=disable";
    std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(conninfo.c_str()), PQfinish);
    ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    cancel = LibpqCancel::Of(c.get(), PQsocket(c.get()), &why);
    ASSERT_NE(cancel, nullptr) << why;
  }  // the session, then the host, gone
  EXPECT_EQ(cancel->Server(), "127.0.0.1:" + port);
  EXPECT_FALSE(cancel->Send(milliseconds(2000), &why));
  const std::string prefix = "libpq's cancel to 127.0.0.1:" + port + " failed: ";
#ifdef LIBPQ_HAS_ASYNC_CANCEL
  EXPECT_TRUE(why.starts_with(prefix) && why.find("Connection refused") != std::string::npos) << why;
#else
  // PQcancel, safe in a signal handler, names the error by its number.
  EXPECT_EQ(why, prefix + "PQcancel() -- connect() failed: error " + std::to_string(ECONNREFUSED));
#endif
}

// A session the server gave no cancel key gets no cancel, whichever libpq,
// and the log says so at once.
TEST(PostgresRoadOfAnotherLibpq, ASessionWithoutACancelKeyGetsNoneAndTheLogSaysSo) {
  using ::fake::HostilePostgres;
  HostilePostgres host(HostilePostgres::Silent, 1, HostilePostgres::Cancels::Closed,
                       HostilePostgres::Key::Withheld);
  for (const int version : {0, 160004}) {
    SCOPED_TRACE(version);
    const PretendedLibpq pretended(version);
    KeptReasons kept;
    EXPECT_EQ(AStatementPastItsDeadline(host, kept.Program()), "");
    EXPECT_EQ(kept.Reasons(), std::vector<std::string>{"the server gave the session no cancel key"});
  }
}

}  // namespace
}  // namespace morvelin::sqldb
