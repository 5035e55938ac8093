#include "remote/sqldb/postgres/pq_driver.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "remote/common/slice_wait.h"
#include "remote/sqldb/postgres/cancel_child.h"
#include "remote/sqldb/postgres/cancel_key.h"
#include "remote/sqldb/postgres/libpq_cancel.h"
#include "remote/sqldb/postgres/libpq_text.h"

namespace morvelin::sqldb {

namespace {

using Clock = std::chrono::steady_clock;

using libpq::Trimmed;

// Waits for the socket through the one sliced wait; "" when ready, else
// the reason.
std::string WaitSocket(int fd, bool forWrite, Clock::time_point deadline, const std::function<bool()>& cancelled) {
  if (remote::WaitReady(fd, forWrite ? POLLOUT : POLLIN, deadline, cancelled)) return "";
  return cancelled && cancelled() ? "context canceled" : "i/o timeout";
}

// The longest a cancel lives once it has started (a connection of its own:
// the connect, the request, and the server's close), and the longest it
// waits for a place on the program's line of cancels; also the longest the caller
// waits for it, and the least it is given when its time is already up: the
// statement is still worth ending on the server.
constexpr std::chrono::milliseconds kCancelBound{2000};
constexpr std::chrono::milliseconds kCancelGrace{500};

// Drives a connection libpq has begun (PQconnectStart*) until it is made,
// then leaves it non-blocking; false with the reason, the connection left
// to the caller to finish.
bool Connect(PGconn* c, Clock::time_point deadline, const std::function<bool()>& cancelled, std::string* err) {
  if (PQstatus(c) == CONNECTION_BAD) {
    *err = Trimmed(PQerrorMessage(c));
    return false;
  }
  for (;;) {
    const PostgresPollingStatusType st = PQconnectPoll(c);
    if (st == PGRES_POLLING_OK) {
      PQsetnonblocking(c, 1);  // fails only the other way, for want of a flush
      return true;
    }
    if (st == PGRES_POLLING_FAILED) {
      *err = Trimmed(PQerrorMessage(c));
      return false;
    }
    // The socket may change on the way (another address, or TLS refused
    // and tried again without).
    if (auto why = WaitSocket(PQsocket(c), st == PGRES_POLLING_WRITING, deadline, cancelled); !why.empty()) {
      *err = why;
      return false;
    }
  }
}

// The servers a cancel of connection `c` to `reached` (host:port) counts
// against: the host and port as configured (a name may reach several
// addresses), then the address reached (several names may reach one).
std::vector<std::string> CancelServers(PGconn* c, const std::string& reached) {
  return {ConfiguredServer(c), reached};
}

// Ends the statement that connection `c` runs by the protocol's cancel
// request, which carries the session's secret key: a pooler forwards it to
// the server session behind, and a request that reaches any other session
// is ignored. It goes to the address the connection was made to, never
// through the descriptor the road put under libpq: with libpq 15, whose
// PGcancel the road reads, from a child process of its own
// (SendCancelInChild); with any other, by libpq's own calls (LibpqCancel);
// either way bounded at kCancelBound. It waits its turn aside, on the
// program's line of cancels (a place, shared by server, for at most
// kCancelBound; then it is given up), and gives its place back once its
// request is known to be sent. The caller waits for its end (a pooler acts
// on the request only while the session it names is still there) until
// `until`, and no longer. A cancel that cannot be sent is told to the
// program's log, with why.
void CancelStatement(PGconn* c, int serverFd, Clock::time_point until, const PqProgram& program) {
  const auto notSent = program.cancelNotSent;
  CancelRequest request;
  std::string server, why;
  // On its place, given what gives the place back once the request is sent;
  // its answer changes nothing: the connection is given up.
  std::function<void(const std::function<void()>& sent)> send;
  switch (CancelRequestOf(c, serverFd, LibpqVersionOfCancels(), &request, &why)) {
    case CancelKey::Read:
      server = CancelServer(request);
      send = [request, notSent](const std::function<void()>& requestSent) {
        const CancelOutcome sent = SendCancelInChild(request, kCancelBound, requestSent);
        if (!CancelWasSent(sent) && notSent) notSent(CancelNotSentWhy(request, sent, kCancelBound));
      };
      break;
    case CancelKey::NoKey:
      if (notSent) notSent(why);
      return;
    case CancelKey::NotReadable: {
      std::shared_ptr<LibpqCancel> cancel = LibpqCancel::Of(c, serverFd, &why);
      if (cancel == nullptr) {
        if (notSent) notSent(why);
        return;
      }
      server = cancel->Server();
      send = [cancel, notSent](const std::function<void()>& requestSent) {
        std::string why;
        if (!cancel->Send(kCancelBound, &why, requestSent) && notSent) notSent(why);
      };
      break;
    }
  }
  if (!program.cancels) return;
  struct Outcome {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto outcome = std::make_shared<Outcome>();
  program.cancels(CancelServers(c, server), Clock::now() + kCancelBound, [send, outcome](PqCancelPlace* place) {
    if (place != nullptr) send([place] { place->Release(); });
    {
      std::lock_guard lock(outcome->mu);
      outcome->done = true;
    }
    outcome->cv.notify_all();
  });
  std::unique_lock lock(outcome->mu);
  outcome->cv.wait_until(lock, until, [&] { return outcome->done; });
}

// The most the road reads of the server's socket at a time, and so moves
// into libpq's socket pair at once (which holds that much while libpq's end
// is empty).
constexpr size_t kChunk = 64 << 10;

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
  bool RowPastLimit() const override;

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
  std::string failure_;          // why the first row failed, for Next
  std::string copyFailure_;      // why a COPY the statement began was ended
  bool done_ = false;
};

// A connection whose libpq reads and writes a socket pair of ours, never
// the server's socket: the road moves the bytes between the two itself
// (TLS records as they are), and so hands libpq no more of a row than the
// row bound lets it. libpq takes a message in whole before anything can
// look at it, and reads what comes as long as it comes: on loopback one
// PQconsumeInput read a row of 190 MB in one call, the server refilling the
// socket as fast as it was read.
class PgConn : public PqConn {
 public:
  // Made as soon as libpq has begun the connection, so that what the server
  // says from its first message on comes here: libpq's own receiver and
  // processor (a blocking print on standard error, without bound) never get
  // a notice.
  PgConn(PGconn* c, const PqProgram& program) : c_(c), program_(program) {
    PQsetNoticeReceiver(c_, &PgConn::Noticed, this);
    PQsetNoticeProcessor(c_, &PgConn::NoticeText, this);
  }
  ~PgConn() override {
    EndNotices();
    PQfinish(c_);  // its goodbye (TLS's too) goes into the pair
    if (inner_ >= 0) {
      if (!broken_) Drain(false, Clock::now(), nullptr);
      close(inner_);
    }
    if (server_ >= 0) close(server_);
  }

  // Puts the pair between libpq and the server's socket, which libpq's
  // descriptor then no longer names; false with the reason.
  bool Interpose(std::string* err) {
    const int fd = PQsocket(c_);
    int pair[2];
    if (fd < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
      *err = std::string("postgres: cannot make the connection's socket pair: ") + std::strerror(errno);
      return false;
    }
    server_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (server_ < 0 || fcntl(server_, F_SETFL, fcntl(server_, F_GETFL) | O_NONBLOCK) != 0 ||
        dup3(pair[0], fd, O_CLOEXEC) < 0) {
      *err = std::string("postgres: cannot make the connection's socket pair: ") + std::strerror(errno);
      close(pair[0]);
      close(pair[1]);
      if (server_ >= 0) close(server_);
      server_ = -1;
      return false;
    }
    close(pair[0]);
    inner_ = pair[1];
    return true;
  }

  bool Usable() override { return !broken_ && PQstatus(c_) == CONNECTION_OK; }

  bool Query(const std::string& sql, const std::vector<std::optional<std::string>>& params, int64_t writeTimeoutMs,
             int64_t readTimeoutMs, const std::function<bool()>& cancelled, PqRows* rows, std::string* err) override {
    rowBound_ = 0;
    EndNotices();
    struct StatementEnd {
      PgConn& conn;
      ~StatementEnd() { conn.EndNotices(); }
    } statementEnd{*this};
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

  std::unique_ptr<PqRowStream> QueryRows(const std::string& sql, int64_t timeoutMs, uint64_t maxRowBytes,
                                         const std::function<bool()>& cancelled, std::string* err) override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    rowBound_ = maxRowBytes;
    sinceMessage_ = 0;
    pastRowBound_ = false;
    EndNotices();  // the rows end theirs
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

  // Sends what libpq holds on to the server; false with the reason (the
  // query cancelled).
  bool Flush(Clock::time_point deadline, const std::function<bool()>& cancelled, std::string* err) {
    for (;;) {
      const int f = PQflush(c_);  // into the pair, as far as it takes it
      if (f < 0) {
        *err = Trimmed(PQerrorMessage(c_));
        broken_ = true;
        return false;
      }
      if (auto why = Drain(true, deadline, &cancelled); !why.empty()) return Abort(why, err, deadline);
      if (f == 0) return true;
    }
  }

  // Waits until the next result is whole; false with the reason (the
  // query cancelled, or the connection lost).
  bool AwaitResult(Clock::time_point deadline, const std::function<bool()>& cancelled, std::string* err) {
    while (PQisBusy(c_) == 1) {
      if (!Receive(deadline, cancelled, err)) return false;
    }
    messageEnded_ = true;
    return true;
  }

  // The statement's next result once it is whole; null at the end, or
  // with *err set. A COPY to or from the client is ended on the way
  // (EndCopy), and why it was in *copyFailure when the server does not
  // say so itself.
  PGresult* NextResult(Clock::time_point deadline, const std::function<bool()>& cancelled, std::string* err,
                       std::string* copyFailure) {
    for (;;) {
      // Also when libpq holds whole results already, none read from the
      // server on the way.
      if (auto why = Ended(deadline, cancelled); !why.empty()) {
        Abort(why, err, deadline);
        return nullptr;
      }
      if (!AwaitResult(deadline, cancelled, err)) return nullptr;
      PGresult* r = PQgetResult(c_);
      if (r == nullptr) return nullptr;
      const ExecStatusType st = PQresultStatus(r);
      if (st != PGRES_COPY_IN && st != PGRES_COPY_OUT && st != PGRES_COPY_BOTH) return r;
      PQclear(r);
      if (!EndCopy(st, deadline, cancelled, err, copyFailure)) return nullptr;
    }
  }

  // Whether the last query of QueryRows was ended for a row longer than
  // its bound.
  bool PastRowBound() const { return pastRowBound_; }

  // Ends the statement's notices: the count of those not in the log goes
  // there, and the next statement's are counted anew.
  void EndNotices() {
    if (program_.unlogged && notices_ > logged_) program_.unlogged(notices_ - logged_);
    notices_ = logged_ = 0;
  }

  // Cancels the running query; the connection is not used again (its
  // state is unknown). The cancel ends by the caller's deadline or
  // kCancelBound, whichever is sooner, but is given kCancelGrace when the
  // deadline is (nearly) past.
  bool Abort(const std::string& why, std::string* err, Clock::time_point deadline) {
    const auto now = Clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (!broken_) CancelStatement(c_, server_, now + std::clamp(left, kCancelGrace, kCancelBound), program_);
    broken_ = true;
    if (err != nullptr) *err = why;
    return false;
  }

 private:
  // Moves what libpq wrote into the pair on to the server; "" once all of
  // it went, else the reason. With `wait`, the server's socket is waited
  // for (until `deadline`); without, what does not go at once stays for
  // the next time.
  std::string Drain(bool wait, Clock::time_point deadline, const std::function<bool()>* cancelled) {
    static const std::function<bool()> never;
    for (;;) {
      if (toServer_.empty()) {
        char buf[kChunk];
        const ssize_t n = read(inner_, buf, sizeof buf);
        if (n <= 0) return "";  // nothing more (or libpq's end closed, its last bytes read)
        toServer_.assign(buf, static_cast<size_t>(n));
      }
      const ssize_t n = send(server_, toServer_.data(), toServer_.size(), MSG_NOSIGNAL);
      if (n > 0) {
        toServer_.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        broken_ = true;
        return std::string("could not send data to server: ") + std::strerror(n < 0 ? errno : EPIPE);
      }
      if (!wait) return "";
      if (auto why = WaitSocket(server_, true, deadline, cancelled ? *cancelled : never); !why.empty()) return why;
    }
  }

  // Why the query must end now, or "": the caller's cancel, or its time.
  static std::string Ended(Clock::time_point deadline, const std::function<bool()>& cancelled) {
    if (cancelled && cancelled()) return "context canceled";
    if (Clock::now() >= deadline) return "i/o timeout";
    return "";
  }

  // Moves the server's next bytes (at most kChunk) into the pair, waiting
  // for them until `deadline`; "" once libpq has bytes to read or the
  // server's end (which libpq then reads as its end), else the reason.
  // *fed: the bytes moved.
  std::string Feed(Clock::time_point deadline, const std::function<bool()>& cancelled, size_t* fed) {
    *fed = 0;
    int unread = 0;
    if (ioctl(PQsocket(c_), FIONREAD, &unread) == 0 && unread > 0) return "";
    if (serverDone_) return "";
    // What libpq's TLS wrote on the way (nothing, as a rule).
    if (auto why = Drain(false, deadline, &cancelled); !why.empty()) return why;
    for (;;) {
      char buf[kChunk];
      const ssize_t n = read(server_, buf, sizeof buf);
      if (n > 0) {
        // libpq's end is empty: the pair takes a chunk whole.
        for (ssize_t at = 0; at < n;) {
          const ssize_t w = write(inner_, buf + at, static_cast<size_t>(n - at));
          if (w > 0) {
            at += w;
          } else if (w < 0 && errno != EINTR) {
            broken_ = true;
            return std::string("postgres: cannot hand the server's bytes to libpq: ") + std::strerror(errno);
          }
        }
        *fed = static_cast<size_t>(n);
        return "";
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (auto why = WaitSocket(server_, false, deadline, cancelled); !why.empty()) return why;
        continue;
      }
      // The server's end, or its socket's failure: libpq reads the end.
      if (n < 0) serverFailure_ = std::strerror(errno);
      serverDone_ = true;
      shutdown(inner_, SHUT_WR);
      return "";
    }
  }

  // Moves the server's next bytes to libpq and has it read them; false with
  // the reason. Under a row bound, what has been moved since the last
  // message libpq handed out whole (a row, a COPY row, a notice) is
  // counted, and past the bound the query is ended.
  bool Receive(Clock::time_point deadline, const std::function<bool()>& cancelled, std::string* err) {
    // Looked at on every pass: a server that never stops sending never
    // lets a read block.
    if (auto why = Ended(deadline, cancelled); !why.empty()) return Abort(why, err, deadline);
    size_t fed = 0;
    if (auto why = Feed(deadline, cancelled, &fed); !why.empty()) return Abort(why, err, deadline);
    if (messageEnded_) {
      sinceMessage_ = 0;
      messageEnded_ = false;
    }
    sinceMessage_ += fed;
    if (rowBound_ != 0 && sinceMessage_ > rowBound_) {
      pastRowBound_ = true;
      return Abort("postgres: a row longer than the " + std::to_string(rowBound_) + " bytes this client takes in",
                   err, deadline);
    }
    if (PQconsumeInput(c_) == 1) return true;
    *err = serverFailure_.empty() ? Trimmed(PQerrorMessage(c_)) : "could not receive data from server: " + serverFailure_;
    broken_ = true;
    return false;
  }

  // A notice is a whole message (for the row bound); the first
  // kPqNoticesLogged of a statement go to the program's log, and the rest
  // are only counted (EndNotices), however many the server sends.
  void Notice(const char* text) {
    messageEnded_ = true;
    if (++notices_ <= kPqNoticesLogged && program_.notice && program_.notice(Trimmed(text))) ++logged_;
  }
  static void Noticed(void* self, const PGresult* r) { static_cast<PgConn*>(self)->Notice(PQresultErrorMessage(r)); }
  // libpq calls the processor only from its own receiver, replaced above:
  // it is set so that no path leads to the default one.
  static void NoticeText(void* self, const char* message) { static_cast<PgConn*>(self)->Notice(message); }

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
        if (n > 0) {
          messageEnded_ = true;
          continue;
        }
        if (n == -1) return true;  // the COPY's own result follows
        if (n < -1) {
          *err = Trimmed(PQerrorMessage(c_));
          broken_ = true;
          return false;
        }
        if (!Receive(deadline, cancelled, err)) return false;
      }
    }
    // Both ways at once: a replication connection's; this client has none.
    return Abort("postgres: COPY BOTH is not supported", err, deadline);
  }

  PGconn* c_;
  PqProgram program_;  // where its cancels run and its notices are logged
  // The notices of the running statement, and how many of them the log has.
  uint64_t notices_ = 0, logged_ = 0;
  bool broken_ = false;
  // The server's socket and our end of the pair (libpq's is PQsocket),
  // what libpq wrote that the server has not taken yet, and whether the
  // server's end (or its socket's failure, named) has been read.
  int server_ = -1, inner_ = -1;
  std::string toServer_;
  bool serverDone_ = false;
  std::string serverFailure_;
  // The row bound of the running QueryRows (0: none), what has been moved
  // to libpq since the last message it handed out whole, whether one was
  // handed out since the last count, and whether the bound ended the query.
  uint64_t rowBound_ = 0;
  uint64_t sinceMessage_ = 0;
  bool messageEnded_ = false;
  bool pastRowBound_ = false;
};

PgRowStream::~PgRowStream() {
  if (pending_ != nullptr) PQclear(pending_);
  // Rows left unread: the query is cancelled, and the connection, out of
  // step, is not used again.
  if (!done_) conn_.Abort("", nullptr, deadline_);
  conn_.EndNotices();
}

bool PgRowStream::RowPastLimit() const { return conn_.PastRowBound(); }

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
    // A first row past the bound fails as a row does, for the caller to
    // tell by RowPastLimit (the columns come with the row, unknown here).
    if (!err->empty() && conn_.PastRowBound()) {
      failure_ = std::move(*err);
      err->clear();
      return true;
    }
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
  if (!failure_.empty()) {
    *err = std::move(failure_);
    failure_.clear();
    return false;
  }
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

extern "C" __attribute__((visibility("default"))) morvelin::sqldb::PqConn* morvelin_pq_connect_v5(
    const std::string* conninfo, int64_t timeoutMs, const std::function<bool()>* cancelled,
    const morvelin::sqldb::PqProgram* program, std::string* err) {
  using namespace morvelin::sqldb;
  PGconn* c = PQconnectStart(conninfo->c_str());
  if (c == nullptr) {
    *err = "out of memory";
    return nullptr;
  }
  auto conn = std::make_unique<PgConn>(c, program != nullptr ? *program : PqProgram{});
  const std::function<bool()> none;
  if (!Connect(c, Clock::now() + std::chrono::milliseconds(timeoutMs), cancelled ? *cancelled : none, err)) {
    return nullptr;  // finished by the connection's end
  }
  if (!conn->Interpose(err)) return nullptr;
  return conn.release();
}
