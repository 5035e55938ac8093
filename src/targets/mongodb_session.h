// The MongoDB client of the connector: the MongoDB C driver built from a
// connection string with the driver's defaults (server discovery and
// selection, replica sets, retryable reads, mongodb+srv, SCRAM with
// SASLprep), over TCP connections of our own that the driver is handed, so
// that a caller's context ending shuts them and the operation under way
// ends with it. The driver lives in the module libmorvelin_mongo.so
// (mongodb_driver.h), opened by the first client. Documents cross as
// ordered JSON values (keys in their order on the wire).
//
// Encoding: a signed integer that fits 32 bits is an int32, any other
// integer (and every unsigned one) an int64; binary values keep their
// subtype (0 when they have none). Decoding: int32 and int64 become
// integers, ObjectIds their 24 hex digits, dates RFC 3339 text in UTC,
// binary data a binary value with its subtype, timestamps {"T","I"},
// decimals their decimal text, regular expressions {"Pattern","Options"},
// DB pointers {"DB","Pointer"}, code with scope {"Code","Scope"}; nesting is
// bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "targets/mongodb_driver.h"

namespace morvelin::targets::mongo {

// A document (an object) through BSON and back, as the server would read it.
Result<Doc> RoundTrip(const Doc& doc);

class Cursor;

class Client {
 public:
  // The driver's client for `uri`, nothing dialled yet. A string the driver
  // refuses fails with its reason; one that asks for a login other than
  // SCRAM's fails with "authentication mechanism \"X\" is not supported", and
  // one naming a client key file of this host with "connection string
  // option \"X\" is not supported".
  static Result<std::unique_ptr<Client>> New(const std::string& uri);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // While the returned guard lives, `ctx` ending shuts the client's
  // connections (the operation under way fails with the context's error)
  // and reads and writes wait no longer than its deadline. Fails with
  // "cannot start a thread: <reason>" where the system grants no thread.
  class Guard {
   public:
    virtual ~Guard() = default;
  };
  Result<std::unique_ptr<Guard>> Watch(const http_ex::CancelContext& ctx);

  // `command` (its keys in order) on `database` as given, on the primary; a
  // reply without ok: 1 fails with "(CodeName) errmsg".
  Result<Doc> Command(const http_ex::CancelContext& ctx, const std::string& database, const Doc& command);
  // A read command, retried once as reads are.
  Result<Doc> ReadCommand(const http_ex::CancelContext& ctx, const std::string& database, const Doc& command);
  Result<Cursor> Find(const http_ex::CancelContext& ctx, const std::string& database, const std::string& collection,
                      const Doc& filter);
  Result<Cursor> Aggregate(const http_ex::CancelContext& ctx, const std::string& database,
                           const std::string& collection, const Doc& pipeline);
  Result<Cursor> ListCollections(const http_ex::CancelContext& ctx, const std::string& database);
  Result<int64_t> CountDocuments(const http_ex::CancelContext& ctx, const std::string& database,
                                 const std::string& collection, const Doc& filter);
  // Ends the sessions and closes the connections. Idempotent.
  void Close();

 private:
  explicit Client(std::unique_ptr<DriverClient> d) : d_(std::move(d)) {}
  std::unique_ptr<DriverClient> d_;
};

// The documents of a cursor, read batch by batch as they are asked for; a
// cursor left before its end is killed on the server.
class Cursor {
 public:
  Cursor(Cursor&& o) noexcept;
  Cursor& operator=(Cursor&&) = delete;
  ~Cursor();
  // The next document, none at the end. The first call sends the command
  // that opens the cursor.
  Result<std::optional<Doc>> Next(const http_ex::CancelContext& ctx);
  // Whether the command that opened the cursor was answered.
  bool Opened() const { return opened_; }
  void Close();

 private:
  friend class Client;
  explicit Cursor(std::unique_ptr<DriverCursor> c) : c_(std::move(c)) {}
  std::unique_ptr<DriverCursor> c_;
  bool opened_ = false;
};

}  // namespace morvelin::targets::mongo
