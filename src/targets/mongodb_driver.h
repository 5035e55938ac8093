// The MongoDB C driver behind an interface of standard types: it lives in
// the module libmorvelin_mongo.so (libmongoc, and the libraries it brings:
// ICU, the TLS library, the compressors), opened by the first MongoDB
// client, so that nothing else loads them. mongodb_session.h builds the
// connector's client on it; this is what the two share.
//
// Documents cross as ordered JSON values (keys in their order on the wire);
// the caller's context crosses as a sqldb::StatementContext.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "remote/sqldb/driver.h"

namespace morvelin::targets::mongo {

using Doc = nlohmann::ordered_json;

// Fields of a reply read without trusting their types: a missing field or
// one of another type reads as false or "".
inline bool BoolField(const Doc& d, std::string_view key) {
  auto it = d.find(key);
  return it != d.end() && it->is_boolean() && it->get<bool>();
}
inline std::string StringField(const Doc& d, std::string_view key) {
  auto it = d.find(key);
  return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Why an operation failed: the caller's context ended first (`ended`: the
// caller says so with the context's own error), else `message`.
struct Failure {
  bool ended = false;
  std::string message;
};

// Connects to host:port within `timeoutMs`: the connected descriptor, or
// -1 with why in *err.
using DialFn = std::function<int(const std::string& host, uint16_t port, int timeoutMs, std::string* err)>;

class DriverCursor {
 public:
  virtual ~DriverCursor() = default;
  // The next document in *doc, none at the end; false with *f on failure.
  virtual bool Next(const sqldb::StatementContext& ctx, std::optional<Doc>* doc, Failure* f) = 0;
  // Whether the command that opened the cursor was answered.
  virtual bool Opened() const = 0;
};

// While it lives, the context it was made with ending shuts the client's
// connections, and reads and writes wait no longer than its deadline.
class DriverWatch {
 public:
  virtual ~DriverWatch() = default;
  // Empty while the watch has its thread (or needs none); else why the
  // system granted none ("cannot start a thread: <reason>").
  virtual std::string Refused() const = 0;
};

class DriverClient {
 public:
  virtual ~DriverClient() = default;
  // `ctx` must outlive the watch.
  virtual std::unique_ptr<DriverWatch> Watch(const sqldb::StatementContext& ctx) = 0;
  // A command on the primary (`read`: a read command, retried once as
  // reads are, with maxTimeMS from the deadline); a reply without ok: 1
  // fails with "(CodeName) errmsg".
  virtual bool Command(const sqldb::StatementContext& ctx, const std::string& database, const Doc& command,
                       bool read, Doc* reply, Failure* f) = 0;
  // Cursors: null with *f when the operation cannot be built.
  virtual std::unique_ptr<DriverCursor> Find(const sqldb::StatementContext& ctx, const std::string& database,
                                             const std::string& collection, const Doc& filter, Failure* f) = 0;
  virtual std::unique_ptr<DriverCursor> Aggregate(const sqldb::StatementContext& ctx, const std::string& database,
                                                  const std::string& collection, const Doc& pipeline,
                                                  Failure* f) = 0;
  virtual std::unique_ptr<DriverCursor> ListCollections(const sqldb::StatementContext& ctx,
                                                        const std::string& database, Failure* f) = 0;
  virtual bool CountDocuments(const sqldb::StatementContext& ctx, const std::string& database,
                              const std::string& collection, const Doc& filter, int64_t* n, Failure* f) = 0;
  // Ends the sessions and closes the connections. Idempotent.
  virtual void Close() = 0;
};

class Driver {
 public:
  // The driver's client for `uri`, nothing dialled yet (a mongodb+srv
  // string's records are looked up here); its connections are made by
  // `dial`. Null with *err when the driver refuses the string, or when it
  // asks for a login other than SCRAM's or names a client key file.
  virtual std::unique_ptr<DriverClient> NewClient(const std::string& uri, DialFn dial, std::string* err) = 0;
  // A document (an object) through BSON and back, as the server would read it.
  virtual bool RoundTrip(const Doc& doc, Doc* out, std::string* err) = 0;

 protected:
  ~Driver() = default;
};

}  // namespace morvelin::targets::mongo

// The module's exported symbol: the driver, which lives as long as the process.
extern "C" morvelin::targets::mongo::Driver* morvelin_mongo_driver_v1();
