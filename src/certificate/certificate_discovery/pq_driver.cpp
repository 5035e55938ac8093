/*
 * Runs libpq in its asynchronous mode so that connecting, sending and reading all obey a deadline
 * and a cancel callback. The exported function drives the handshake and hands over a Conn that the
 * caller owns; its Query then sends one statement and collects the whole reply. Both block only in
 * WaitSocket between libpq steps. A query that times out or is cancelled marks its connection
 * broken for good.
 */
#include "certificate/certificate_discovery/pq_driver.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include <libpq-fe.h>

namespace morvelin::certificate::discovery {

namespace {

using Clock = std::chrono::steady_clock;

std::string Trimmed(const char* msg) {
  std::string s = msg != nullptr ? msg : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Waits for the socket in short steps; "" when ready, else the reason.
std::string WaitSocket(int fd, bool forWrite, Clock::time_point deadline, const std::function<bool()>& cancelled) {
  for (;;) {
    if (cancelled && cancelled()) return "context canceled";
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The remainder is cut to whole milliseconds, so 0.6 ms left counts as expired.
    if (left <= 0) return "i/o timeout";
    pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    // Capped at 50 ms so that cancellation is noticed soon: with 120 ms left the waits are 50, 50
    // and 20 ms, with a check before each.
    int rc = poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
    // Error and hang-up events also land here; the next libpq call reports them.
    if (rc > 0) return "";
    if (rc < 0 && errno != EINTR) return "poll failed";
  }
}

class Conn : public PqConn {
 public:
  explicit Conn(PGconn* c) : c_(c) {}
  ~Conn() override { PQfinish(c_); }

  // broken_ is needed beside the status, since libpq may still report a good connection after
  // Abort.
  bool Usable() override { return !broken_ && PQstatus(c_) == CONNECTION_OK; }

  bool Query(const std::string& sql, const std::vector<std::optional<std::string>>& params, int64_t writeTimeoutMs,
             int64_t readTimeoutMs, const std::function<bool()>& cancelled, PqRows* rows, std::string* err) override {
    // Borrowed pointers into `params`, which must stay unchanged until the send call returns. A
    // null pointer is sent as SQL NULL.
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    if (PQsendQueryParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                          0) != 1) {
      *err = Trimmed(PQerrorMessage(c_));
      return false;
    }
    auto writeDeadline = Clock::now() + std::chrono::milliseconds(writeTimeoutMs);
    for (;;) {
      // 0 means all is sent, 1 that data is still queued, -1 an error.
      int f = PQflush(c_);
      if (f == 0) break;
      if (f < 0) {
        *err = Trimmed(PQerrorMessage(c_));
        return false;
      }
      if (auto why = WaitSocket(PQsocket(c_), true, writeDeadline, cancelled); !why.empty()) return Abort(why, err);
    }
    // Starts only after the flush, so a slow send takes nothing from the reading time. It covers
    // the whole reply, not each wait.
    auto readDeadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs);
    std::string failure;
    for (;;) {
      // PQgetResult would block past the deadline if called while libpq is busy.
      while (PQisBusy(c_) == 1) {
        if (auto why = WaitSocket(PQsocket(c_), false, readDeadline, cancelled); !why.empty()) return Abort(why, err);
        if (PQconsumeInput(c_) != 1) {
          *err = Trimmed(PQerrorMessage(c_));
          return false;
        }
      }
      PGresult* r = PQgetResult(c_);
      // Results are read until null even after a failure, because libpq accepts no new query
      // before that.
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
            // Must be asked first: PQgetvalue gives an empty string for NULL too.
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
      // Frees the result's memory, so the values above are copied out before.
      PQclear(r);
    }
    if (!failure.empty()) {
      *err = failure;
      return false;
    }
    return true;
  }

 private:
  // Cancels the running query; the connection is not used again (its
  // state is unknown).
  bool Abort(const std::string& why, std::string* err) {
    if (PGcancel* cancel = PQgetCancel(c_)) {
      char buf[256];
      PQcancel(cancel, buf, sizeof buf);
      PQfreeCancel(cancel);
    }
    broken_ = true;
    *err = why;
    return false;
  }
  PGconn* c_;
  bool broken_ = false;
};

}  // namespace

}  // namespace morvelin::certificate::discovery

extern "C" __attribute__((visibility("default"))) morvelin::certificate::discovery::PqConn* morvelin_pq_connect_v1(
    const std::string* conninfo, int64_t timeoutMs, const std::function<bool()>* cancelled, std::string* err) {
  using namespace morvelin::certificate::discovery;
  PGconn* c = PQconnectStart(conninfo->c_str());
  if (c == nullptr) {
    *err = "out of memory";
    return nullptr;
  }
  if (PQstatus(c) == CONNECTION_BAD) {
    *err = Trimmed(PQerrorMessage(c));
    // libpq requires PQfinish on a failed connection as well.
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
    // The socket is fetched anew each turn because libpq may replace it while connecting.
    if (auto why = WaitSocket(PQsocket(c), st == PGRES_POLLING_WRITING, deadline, cancelled ? *cancelled : none);
        !why.empty()) {
      *err = why;
      PQfinish(c);
      return nullptr;
    }
  }
  // Without this, sending could block inside libpq, and Query's write deadline would have no
  // effect.
  PQsetnonblocking(c, 1);
  return new Conn(c);
}
