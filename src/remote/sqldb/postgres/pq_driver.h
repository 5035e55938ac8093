// What the PostgreSQL roads need of libpq: connections that run one query
// at a time under a deadline, cancellable, read whole (parameterised, for
// the search database of certificate discovery) or row by row as the
// server sends them (the query engine's database targets). libpq lives in
// the module libmorvelin_pq.so, opened on first use, so this interface
// passes standard-library types only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvelin::sqldb {

struct PqRows {
  std::vector<std::vector<std::optional<std::string>>> values;  // nullopt: SQL NULL
  // The result's column names and their type OIDs, in column order.
  std::vector<std::string> columns;
  std::vector<unsigned> columnTypes;
};

// A query's rows as the server sends them, each in text form. The
// connection is not used for anything else while they live; dropped
// before their end, they cancel the query and the connection is broken.
class PqRowStream {
 public:
  virtual ~PqRowStream() = default;
  // The column names and type OIDs (empty for a statement without rows).
  virtual const std::vector<std::string>& Columns() const = 0;
  virtual const std::vector<unsigned>& ColumnTypes() const = 0;
  // The next row; false at the end (*err empty) or with the reason.
  virtual bool Next(std::vector<std::optional<std::string>>* row, std::string* err) = 0;
  // True once Next failed on a row longer than the query's maxRowBytes.
  virtual bool RowPastLimit() const = 0;
};

class PqConn {
 public:
  virtual ~PqConn() = default;
  // Text parameters (nullopt: NULL) and text results. The query is sent
  // within `writeTimeoutMs` and its reply read within `readTimeoutMs`;
  // `cancelled` is polled meanwhile and a true answer cancels the query.
  // False with the reason in *err ("i/o timeout", "context canceled" or
  // the server's message).
  virtual bool Query(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                     int64_t writeTimeoutMs, int64_t readTimeoutMs, const std::function<bool()>& cancelled,
                     PqRows* rows, std::string* err) = 0;
  // The same without parameters, its rows read as they come, all within
  // `timeoutMs` (the reasons as above); `cancelled` must outlive the rows.
  // With maxRowBytes (0: no bound), a row of which the connection has read
  // more than that many bytes (its wire form, TLS included) ends the query
  // as it comes, never read whole. Null with *err set when the query fails
  // before its first row.
  virtual std::unique_ptr<PqRowStream> QueryRows(const std::string& sql, int64_t timeoutMs, uint64_t maxRowBytes,
                                                 const std::function<bool()>& cancelled, std::string* err) = 0;
  // False once the connection is broken.
  virtual bool Usable() = 0;
};

// A running cancel's place on the program's line of cancels.
class PqCancelPlace {
 public:
  // Gives the place back while the cancel goes on to its end (its request
  // is sent; what is left is the wait for the server's close); false when
  // the place is kept until then. Once at most, on the cancel's thread.
  virtual bool Release() = 0;

 protected:
  ~PqCancelPlace() = default;
};
// A statement's cancel as the program runs it: called once, with its place
// when it has one to run, or with null when it is not to run (the program
// has said why in its log).
using PqCancelWork = std::function<void(PqCancelPlace* place)>;
// Runs a statement's cancel aside, on a bounded pool of the program's own
// that the end of the process knows of, once it has a place there and if
// that is by `startBy`. Its places are shared by server: `servers` names
// those of the cancel, "host:port" each (the host and port as configured
// first, then the address reached). The module's statement cancels run
// there, so that a cancel holds no caller and no thread of the module's
// own.
using PqAside = std::function<void(const std::vector<std::string>& servers,
                                   std::chrono::steady_clock::time_point startBy, PqCancelWork work)>;

// The most notices of one statement that a connection hands to the
// program's log; the rest are counted there once the statement ends.
inline constexpr uint64_t kPqNoticesLogged = 20;

// What the program lends the module's connections.
struct PqProgram {
  // Where the cancels run.
  PqAside cancels;
  // Writes a line of the program's log, without ever waiting, that gives a
  // notice's text as the server sent it (its line ends and control bytes
  // escaped, cut to a bound); false when the line was not written.
  std::function<bool(const std::string& text)> notice;
  // Writes a line that counts the notices of a statement that are not in
  // the log (past the bound, or not written).
  std::function<void(uint64_t count)> unlogged;
  // Writes a line of the program's log, without ever waiting, that says a
  // statement's cancel was not sent, and why.
  std::function<void(const std::string& why)> cancelNotSent;
};

// The program's side for every PostgreSQL connection: cancels on a pool of
// 64 places, at most two of them to one server, a place given back once the
// cancel's request is sent, the servers' cancels served in turn, at most
// 256 waiting, each given up (and told) when it cannot start within its
// bound; notices, and the cancels not sent, on standard error
// through the writer that never waits.
const PqProgram& PqProgramSide();

}  // namespace morvelin::sqldb

// The module's one exported symbol: a connection made within timeoutMs,
// whose cancels and notices go to `program`, or null with *err set.
extern "C" morvelin::sqldb::PqConn* morvelin_pq_connect_v5(const std::string* conninfo, int64_t timeoutMs,
                                                           const std::function<bool()>* cancelled,
                                                           const morvelin::sqldb::PqProgram* program,
                                                           std::string* err);
