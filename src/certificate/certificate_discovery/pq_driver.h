// What the search database's source needs of libpq: connections that run
// one parameterised query at a time under a deadline, cancellable. libpq
// lives in the module libmorvelin_pq.so, opened on first use, so this
// interface passes standard-library types only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvelin::certificate::discovery {

struct PqRows {
  std::vector<std::vector<std::optional<std::string>>> values;  // nullopt: SQL NULL
  // The result's column names and their type OIDs, in column order.
  std::vector<std::string> columns;
  std::vector<unsigned> columnTypes;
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
  // False once the connection is broken.
  virtual bool Usable() = 0;
};

}  // namespace morvelin::certificate::discovery

// The module's one exported symbol: a connection made within timeoutMs, or
// null with *err set.
extern "C" morvelin::certificate::discovery::PqConn* morvelin_pq_connect_v1(
    const std::string* conninfo, int64_t timeoutMs, const std::function<bool()>* cancelled, std::string* err);
