#include "remote/sqldb/postgres/pq_driver.h"

#include <libpq-fe.h>

#include <chrono>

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
    std::string failure;
    for (;;) {
      while (PQisBusy(c_) == 1) {
        if (auto why = WaitSocket(PQsocket(c_), false, readDeadline, cancelled); !why.empty()) return Abort(why, err);
        if (PQconsumeInput(c_) != 1) {
          *err = Trimmed(PQerrorMessage(c_));
          return false;
        }
      }
      PGresult* r = PQgetResult(c_);
      if (r == nullptr) break;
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
    if (!failure.empty()) {
      *err = failure;
      return false;
    }
    return true;
  }

  std::unique_ptr<PqRowStream> QueryRows(const std::string& sql, int64_t timeoutMs,
                                         const std::function<bool()>& cancelled, std::string* err) override {
    if (PQsendQueryParams(c_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) {
      *err = Trimmed(PQerrorMessage(c_));
      return nullptr;
    }
    if (PQsetSingleRowMode(c_) != 1) {
      Abort("postgres: single-row mode was refused", err);
      return nullptr;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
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
      if (auto why = WaitSocket(PQsocket(c_), true, deadline, cancelled); !why.empty()) return Abort(why, err);
    }
  }

  // Waits until the next result is whole; false with the reason (the
  // query cancelled, or the connection lost).
  bool AwaitResult(Clock::time_point deadline, const std::function<bool()>& cancelled, std::string* err) {
    while (PQisBusy(c_) == 1) {
      if (auto why = WaitSocket(PQsocket(c_), false, deadline, cancelled); !why.empty()) return Abort(why, err);
      if (PQconsumeInput(c_) != 1) {
        *err = Trimmed(PQerrorMessage(c_));
        broken_ = true;
        return false;
      }
    }
    return true;
  }

  PGconn* Handle() const { return c_; }

  // Cancels the running query; the connection is not used again (its
  // state is unknown).
  bool Abort(const std::string& why, std::string* err) {
    if (PGcancel* cancel = PQgetCancel(c_)) {
      char buf[256];
      PQcancel(cancel, buf, sizeof buf);
      PQfreeCancel(cancel);
    }
    broken_ = true;
    if (err != nullptr) *err = why;
    return false;
  }

 private:
  PGconn* c_;
  bool broken_ = false;
};

PgRowStream::~PgRowStream() {
  if (pending_ != nullptr) PQclear(pending_);
  // Rows left unread: the query is cancelled, and the connection, out of
  // step, is not used again.
  if (!done_) conn_.Abort("", nullptr);
}

PGresult* PgRowStream::take(std::string* err) {
  if (!conn_.AwaitResult(deadline_, cancelled_, err)) {
    done_ = true;
    return nullptr;
  }
  return PQgetResult(conn_.Handle());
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
  *err = failure;
  return failure.empty();
}

bool PgRowStream::Start(std::string* err) {
  err->clear();
  PGresult* r = take(err);
  if (r == nullptr) {
    if (!err->empty()) return false;
    done_ = true;
    return true;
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
