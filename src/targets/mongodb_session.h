// A MongoDB client of our own over OP_MSG: the connection string, TCP or
// TLS, the hello handshake, SCRAM-SHA-256 and SCRAM-SHA-1 authentication,
// commands and their cursors. One connection, to the first seed that is (or
// names) the primary; no pooling, no monitoring, no retries.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "remote/sqldb/wire_stream.h"
#include "targets/mongodb_wire.h"

namespace morvelin::targets::mongo {

using mongowire::Doc;

struct ConnectionString {
  std::vector<std::pair<std::string, std::string>> hosts;  // host, port
  std::string srvHost;  // a mongodb+srv string's host, whose records give the hosts
  std::optional<std::string> user;
  std::string password;
  std::string database;    // the path's database, may be empty
  std::string authSource;  // empty: the path's database, else "admin"
  std::string mechanism;   // empty: negotiated
  bool tls = false;
  std::string caFile;  // empty: the system's trusted roots
  int connectTimeoutMs = 10000;
  int socketTimeoutMs = 0;  // 0: none of our own
};

// "mongodb://[user[:password]@]host[:port][,host...][/[database]][?options]",
// or "mongodb+srv://[user[:password]@]host[/[database]][?options]" (one host
// of at least three labels, no port; TLS unless the options turn it off),
// whose hosts ResolveSeedList then looks up. The user and password are
// percent-decoded; option names are matched without regard to case; options
// this client has no use for are ignored.
Result<ConnectionString> ParseURI(const std::string& uri);

// For a mongodb+srv string: the hosts are the targets of the SRV records of
// "_mongodb._tcp.<host>", each of which must lie in the host's parent domain
// (the host less its first label); the host's one TXT record, when there is
// one, may give authSource and replicaSet, the string's own options winning.
// Anything else a TXT record sets, a second TXT record, no SRV record or a
// failed look-up fails. A mongodb:// string is left as it is. The look-ups
// are waited for only while `ctx` lasts.
Result<void> ResolveSeedList(const http_ex::CancelContext& ctx, ConnectionString& cs);

class Client {
 public:
  // Dials, says hello and logs in when the string names a user.
  static Result<std::unique_ptr<Client>> Connect(const ConnectionString& cs);
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Runs `command` (its keys in order) on `database`; a reply without
  // ok: 1 fails with "(CodeName) errmsg".
  Result<Doc> Command(const http_ex::CancelContext& ctx, const std::string& database, Doc command);
  // Idempotent.
  void Close();

 private:
  Client() = default;
  Result<Doc> roundTrip(const http_ex::CancelContext& ctx, const std::string& database, Doc command);
  Result<void> authenticate(const ConnectionString& cs, const Doc& hello);
  sqldb::WireStream socket_;
  int socketTimeoutSeconds_ = 0;
  int32_t requestID_ = 0;
  bool closed_ = false;
};

// A command cursor ("cursor": {"id", "ns", "firstBatch"}), read on with
// getMore and killed on Close when the server still holds it.
class Cursor {
 public:
  static Result<Cursor> From(Client& client, const std::string& database, const Doc& reply);
  Cursor(Cursor&& o) noexcept
      : client_(std::exchange(o.client_, nullptr)),
        database_(std::move(o.database_)),
        collection_(std::move(o.collection_)),
        id_(std::exchange(o.id_, 0)),
        batch_(std::move(o.batch_)),
        next_(o.next_) {}
  Cursor& operator=(Cursor&&) = delete;
  ~Cursor();
  // The next document, none at the end.
  Result<std::optional<Doc>> Next(const http_ex::CancelContext& ctx);
  void Close(const http_ex::CancelContext& ctx);

 private:
  Cursor() = default;
  Client* client_ = nullptr;
  std::string database_, collection_;
  int64_t id_ = 0;
  Doc batch_ = Doc::array();
  size_t next_ = 0;
};

}  // namespace morvelin::targets::mongo
