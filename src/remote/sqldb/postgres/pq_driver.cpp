#include "remote/sqldb/postgres/pq_driver.h"

#include <libpq-fe.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "remote/common/slice_wait.h"

namespace morvelin::sqldb {

namespace {

using Clock = std::chrono::steady_clock;

std::string Trimmed(const char* msg) {
  std::string s = msg != nullptr ? msg : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Waits for the socket through the one sliced wait; "" when ready, else
// the reason.
std::string WaitSocket(int fd, bool forWrite, Clock::time_point deadline, const std::function<bool()>& cancelled) {
  if (remote::WaitReady(fd, forWrite ? POLLOUT : POLLIN, deadline, cancelled)) return "";
  return cancelled && cancelled() ? "context canceled" : "i/o timeout";
}

// The longest a cancel request may take, and the least it is given when the
// caller's time is already up: the statement is still worth ending on the
// server, and a connect to it takes about one round trip.
constexpr std::chrono::milliseconds kCancelBound{2000};
constexpr std::chrono::milliseconds kCancelGrace{200};

// The backend's pid and cancel key. libpq hands the key out only inside its
// opaque PGcancel (libpq 15, which this is built with, has no cancel that
// takes a time limit), laid out up to libpq 17 as the server's address and
// then the pid and the key: it is read from there, and trusted only when
// the pid read beside it is the connection's. Without it no cancel is sent
// and the connection is closed all the same.
std::optional<std::pair<int, int>> CancelKey(PGconn* c) {
  struct Layout {
    struct {
      sockaddr_storage addr;
      socklen_t salen;
    } raddr;
    int pid;
    int key;
  };
  if (PQlibVersion() >= 180000) return std::nullopt;  // longer keys from 18 on
  PGcancel* cancel = PQgetCancel(c);
  if (cancel == nullptr) return std::nullopt;
  Layout l;
  std::memcpy(&l, cancel, sizeof l);
  PQfreeCancel(cancel);
  if (l.pid == 0 || l.pid != PQbackendPID(c)) return std::nullopt;
  return std::pair{l.pid, l.key};
}

// Sends the protocol's cancel request (length 16, code 80877102, pid, key)
// for the backend of `fd`'s connection over a connection of its own to the
// same address, given up at `until`. PQcancel does the same with no time
// limit (a route that drops packets holds it for the kernel's connect
// time-out). Nothing is read back: the cancelled connection is not used
// again, so nothing has to wait for the server to act on it.
void SendCancel(int fd, int pid, int key, Clock::time_point until) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return;
  const int s = socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  unsigned char msg[16];
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) msg[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
  };
  put(0, 16);
  put(4, 80877102);
  put(8, static_cast<uint32_t>(pid));
  put(12, static_cast<uint32_t>(key));
  const std::function<bool()> uncancellable;
  int soErr = 0;
  socklen_t soLen = sizeof soErr;
  if ((connect(s, reinterpret_cast<sockaddr*>(&peer), len) == 0 || errno == EINPROGRESS) &&
      remote::WaitReady(s, POLLOUT, until, uncancellable) &&
      getsockopt(s, SOL_SOCKET, SO_ERROR, &soErr, &soLen) == 0 && soErr == 0) {
    size_t sent = 0;
    while (sent < sizeof msg) {
      const ssize_t n = send(s, msg + sent, sizeof msg - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (!remote::WaitReady(s, POLLOUT, until, uncancellable)) break;
      } else {
        break;
      }
    }
  }
  close(s);
}

class PgConn;

// The rows of one query in single-row mode: one result per row, then the
// result that ends them.
class PgRowStream final : public PqRowStream {
 public:
  PgRowStream(PgConn& conn, Clock::time_point deadline, const std::function<bool()>& cancelled)
      : conn_(conn), deadline_(deadline), cancelled_(cancelled) {}
  ~PgRowStream() override;
  bool Start(std::string* err);
  const std::vector<std::string>& Columns() const override { return columns_; }
  const std::vector<unsigned>& ColumnTypes() const override { return types_; }
  bool Next(std::vector<std::optional<std::string>>* row, std::string* err) override;

 private:
  // The next result, once it is whole; null at the end, or with *err set.
  PGresult* take(std::string* err);
  // Reads what follows the rows to the end; the first failure's reason.
  bool finish(PGresult* last, std::string* err);

  PgConn& conn_;
  const Clock::time_point deadline_;
  const std::function<bool()>& cancelled_;
  std::vector<std::string> columns_;
  std::vector<unsigned> types_;
  PGresult* pending_ = nullptr;  // the first row, read by Start
  std::string copyFailure_;      // why a COPY the statement began was ended
  bool done_ = false;
};

class PgConn : public PqConn {
 public:
  explicit PgConn(PGconn* c) : c_(c) {}
  ~PgConn() override { PQfinish(c_); }

  bool Usable() override { return !broken_ && PQstatus(c_) == CONNECTION_OK; }

  bool Query(const std::string& sql, const std::vector<std::optional<std::string>>& params, int64_t writeTimeoutMs,
             int64_t readTimeoutMs, const std::function<bool()>& cancelled, PqRows* rows, std::string* err) override {
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    if (PQsendQueryParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                          0) != 1) {
      *err = Trimmed(PQerrorMessage(c_));
      return false;
    }
    if (!Flush(Clock::now() + std::chrono::milliseconds(writeTimeoutMs), cancelled, err)) return false;
    auto readDeadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs);
    err->clear();
    std::string failure, copyFailure;
    for (;;) {
      PGresult* r = NextResult(readDeadline, cancelled, err, &copyFailure);
      if (r == nullptr) {
        if (!err->empty()) return false;
        break;
      }
      ExecStatusType st = PQresultStatus(r);
      if (st == PGRES_TUPLES_OK) {
        int n = PQntuples(r), m = PQnfields(r);
        if (rows->columns.empty()) {
          for (int j = 0; j < m; ++j) {
            rows->columns.emplace_back(PQfname(r, j));
            rows->columnTypes.push_back(static_cast<unsigned>(PQftype(r, j)));
          }
        }
        for (int i = 0; i < n; ++i) {
          std::vector<std::optional<std::string>> row;
          for (int j = 0; j < m; ++j) {
            if (PQgetisnull(r, i, j)) {
              row.emplace_back(std::nullopt);
            } else {
              row.emplace_back(std::string(PQgetvalue(r, i, j), static_cast<size_t>(PQgetlength(r, i, j))));
            }
          }
          rows->values.push_back(std::move(row));
        }
      } else if (st != PGRES_COMMAND_OK && failure.empty()) {
        failure = Trimmed(PQresultErrorMessage(r));
      }
      PQclear(r);
    }
    if (!copyFailure.empty()) failure = copyFailure;
    if (!failure.empty()) {
      *err = failure;
      return false;
    }
    return true;
  }

  std::unique_ptr<PqRowStream> QueryRows(const std::string& sql, int64_t timeoutMs,
                                         const std::function<bool()>& cancelled, std::string* err) override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (PQsendQueryParams(c_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) {
      *err = Trimmed(PQerrorMessage(c_));
      return nullptr;
    }
    if (PQsetSingleRowMode(c_) != 1) {
      Abort("postgres: single-row mode was refused", err, deadline);
      return nullptr;
    }
    if (!Flush(deadline, cancelled, err)) return nullptr;
    auto rows = std::make_unique<PgRowStream>(*this, deadline, cancelled);
    if (!rows->Start(err)) return nullptr;
    return rows;
  }

  // Sends what libpq holds; false with the reason (the query cancelled).
  bool Flush(Clock::time_point deadline, const std::function<bool()>& cancelled, std::string* err) {
    for (;;) {
      int f = PQflush(c_);
      if (f == 0) return true;
      if (f < 0) {
        *err = Trimmed(PQerrorMessage(c_));
        broken_ = true;
        return false;
      }
      if (auto why = WaitSocket(PQsocket(c_), true, deadline, cancelled); !why.empty())
        return Abort(why, err, deadline);
    }
  }

  // Waits until the next result is whole; false with the reason (the
  // query cancelled, or the connection lost).
  bool AwaitResult(Clock::time_point deadline, const std::function<bool()>& cancelled, std::string* err) {
    while (PQisBusy(c_) == 1) {
      if (auto why = WaitSocket(PQsocket(c_), false, deadline, cancelled); !why.empty())
        return Abort(why, err, deadline);
      if (!Consume(err)) return false;
    }
    return true;
  }

  // The statement's next result once it is whole; null at the end, or
  // with *err set. A COPY to or from the client is ended on the way
  // (EndCopy), and why it was in *copyFailure when the server does not
  // say so itself.
  PGresult* NextResult(Clock::time_point deadline, const std::function<bool()>& cancelled, std::string* err,
                       std::string* copyFailure) {
    for (;;) {
      if (!AwaitResult(deadline, cancelled, err)) return nullptr;
      PGresult* r = PQgetResult(c_);
      if (r == nullptr) return nullptr;
      const ExecStatusType st = PQresultStatus(r);
      if (st != PGRES_COPY_IN && st != PGRES_COPY_OUT && st != PGRES_COPY_BOTH) return r;
      PQclear(r);
      if (!EndCopy(st, deadline, cancelled, err, copyFailure)) return nullptr;
    }
  }

  PGconn* Handle() const { return c_; }

  // Cancels the running query; the connection is not used again (its
  // state is unknown). The cancel request ends by the caller's deadline
  // or kCancelBound, whichever is sooner, but is given kCancelGrace when
  // the deadline is (nearly) past.
  bool Abort(const std::string& why, std::string* err, Clock::time_point deadline) {
    const auto now = Clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    const int fd = PQsocket(c_);
    if (!broken_ && fd >= 0) {
      if (auto key = CancelKey(c_))
        SendCancel(fd, key->first, key->second, now + std::clamp(left, kCancelGrace, kCancelBound));
    }
    broken_ = true;
    if (err != nullptr) *err = why;
    return false;
  }

 private:
  // Reads what the socket holds into libpq; false with the reason.
  bool Consume(std::string* err) {
    if (PQconsumeInput(c_) == 1) return true;
    *err = Trimmed(PQerrorMessage(c_));
    broken_ = true;
    return false;
  }

  // The queries here hand rows over, never COPY data: a COPY from the
  // client is ended at once with a reason that the server's error then
  // carries, and the data of a COPY to the client is read to its end and
  // dropped, so that either way the connection is left ready for the next
  // statement. False with *err set when that fails (the connection is
  // then broken).
  bool EndCopy(ExecStatusType st, Clock::time_point deadline, const std::function<bool()>& cancelled,
               std::string* err, std::string* copyFailure) {
    if (st == PGRES_COPY_IN) {
      for (;;) {
        const int rc = PQputCopyEnd(c_, "the client sends no COPY data");
        if (rc < 0) {
          *err = Trimmed(PQerrorMessage(c_));
          broken_ = true;
          return false;
        }
        // Queued, or not for want of room: what libpq holds is sent first.
        if (!Flush(deadline, cancelled, err)) return false;
        if (rc == 1) return true;
      }
    }
    if (st == PGRES_COPY_OUT) {
      if (copyFailure->empty()) *copyFailure = "postgres: COPY TO STDOUT is not supported; select the rows instead";
      for (;;) {
        char* data = nullptr;
        const int n = PQgetCopyData(c_, &data, 1);
        if (data != nullptr) PQfreemem(data);
        if (n > 0) continue;
        if (n == -1) return true;  // the COPY's own result follows
        if (n < -1) {
          *err = Trimmed(PQerrorMessage(c_));
          broken_ = true;
          return false;
        }
        if (auto why = WaitSocket(PQsocket(c_), false, deadline, cancelled); !why.empty())
          return Abort(why, err, deadline);
        if (!Consume(err)) return false;
      }
    }
    // Both ways at once: a replication connection's; this client has none.
    return Abort("postgres: COPY BOTH is not supported", err, deadline);
  }

  PGconn* c_;
  bool broken_ = false;
};

PgRowStream::~PgRowStream() {
  if (pending_ != nullptr) PQclear(pending_);
  // Rows left unread: the query is cancelled, and the connection, out of
  // step, is not used again.
  if (!done_) conn_.Abort("", nullptr, deadline_);
}

PGresult* PgRowStream::take(std::string* err) {
  PGresult* r = conn_.NextResult(deadline_, cancelled_, err, &copyFailure_);
  if (r == nullptr && !err->empty()) done_ = true;
  return r;
}

bool PgRowStream::finish(PGresult* last, std::string* err) {
  std::string failure;
  for (PGresult* r = last; r != nullptr; r = take(err)) {
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK && st != PGRES_EMPTY_QUERY && failure.empty())
      failure = Trimmed(PQresultErrorMessage(r));
    PQclear(r);
  }
  if (!err->empty()) return false;  // the wait for the end failed
  done_ = true;
  *err = copyFailure_.empty() ? failure : copyFailure_;
  return err->empty();
}

bool PgRowStream::Start(std::string* err) {
  err->clear();
  PGresult* r = take(err);
  if (r == nullptr) {
    if (!err->empty()) return false;
    return finish(nullptr, err);
  }
  const ExecStatusType st = PQresultStatus(r);
  if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK) {
    for (int j = 0; j < PQnfields(r); ++j) {
      columns_.emplace_back(PQfname(r, j));
      types_.push_back(static_cast<unsigned>(PQftype(r, j)));
    }
  }
  if (st == PGRES_SINGLE_TUPLE) {
    pending_ = r;
    return true;
  }
  return finish(r, err);
}

bool PgRowStream::Next(std::vector<std::optional<std::string>>* row, std::string* err) {
  err->clear();
  PGresult* r = pending_;
  pending_ = nullptr;
  if (r == nullptr) {
    if (done_) return false;
    r = take(err);
    if (r == nullptr) {
      done_ = true;
      return false;
    }
  }
  if (PQresultStatus(r) != PGRES_SINGLE_TUPLE) {
    finish(r, err);
    return false;
  }
  const int m = PQnfields(r);
  row->clear();
  row->reserve(static_cast<size_t>(m));
  for (int j = 0; j < m; ++j) {
    if (PQgetisnull(r, 0, j)) row->emplace_back(std::nullopt);
    else row->emplace_back(std::string(PQgetvalue(r, 0, j), static_cast<size_t>(PQgetlength(r, 0, j))));
  }
  PQclear(r);
  return true;
}

}  // namespace

}  // namespace morvelin::sqldb

extern "C" __attribute__((visibility("default"))) morvelin::sqldb::PqConn* morvelin_pq_connect_v1(
    const std::string* conninfo, int64_t timeoutMs, const std::function<bool()>* cancelled, std::string* err) {
  using namespace morvelin::sqldb;
  PGconn* c = PQconnectStart(conninfo->c_str());
  if (c == nullptr) {
    *err = "out of memory";
    return nullptr;
  }
  if (PQstatus(c) == CONNECTION_BAD) {
    *err = Trimmed(PQerrorMessage(c));
    PQfinish(c);
    return nullptr;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    PostgresPollingStatusType st = PQconnectPoll(c);
    if (st == PGRES_POLLING_OK) break;
    if (st == PGRES_POLLING_FAILED) {
      *err = Trimmed(PQerrorMessage(c));
      PQfinish(c);
      return nullptr;
    }
    std::function<bool()> none;
    if (auto why = WaitSocket(PQsocket(c), st == PGRES_POLLING_WRITING, deadline, cancelled ? *cancelled : none);
        !why.empty()) {
      *err = why;
      PQfinish(c);
      return nullptr;
    }
  }
  PQsetnonblocking(c, 1);
  return new PgConn(c);
}
