// A Cassandra node for tests on 127.0.0.1 (plain or TLS) speaking native
// protocol v4: STARTUP, the password authenticator for one user, and
// queries: "SELECT ..." serves the table in pages of the client's size,
// "INSERT ..." answers without columns, "FAIL ..." with an invalid-query
// error, and any other statement with a syntax error.
#pragma once

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "core/testing/loopback_listener.h"
#include "fake/wire_conn.h"
#include "targets/cassandra_wire.h"

namespace fake {

class CassandraServer {
 public:
  using Row = std::vector<std::optional<std::string>>;
  struct Column {
    std::string name;
    morvelin::targets::cql::Type type;
  };

  // With a certificate and its key: TLS only.
  CassandraServer(std::string user, std::string password, X509* cert = nullptr, EVP_PKEY* key = nullptr)
      : user_(std::move(user)), password_(std::move(password)) {
    if (cert != nullptr) ctx_ = NewServerTlsContext(cert, key);
    listener_.emplace([this](int fd) { session(fd); });
  }
  ~CassandraServer() {
    listener_.reset();
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  std::string Port() const { return std::to_string(listener_->Port()); }

  // The table the SELECT statements read; set before the first query.
  std::vector<Column> columns;
  std::vector<Row> rows;

  // When set, the request with this opcode is answered with these raw bytes
  // (a hostile or cut reply; empty: no answer at all) and the connection
  // is then held open until the client leaves.
  uint8_t rawOpcode = 0xff;
  std::string rawReply;

  std::atomic<int> connections = 0, open = 0, logins = 0, queries = 0;
  std::atomic<int> lastPageSize = 0;

 private:

  void session(int fd) {
    ++connections;
    ++open;
    (void)ServeWireConn(fd, ctx_, [this](WireConn& io) { serve(io); });
    --open;
  }


  static std::string errorBody(int32_t code, const std::string& message) {
    std::string b;
    morvelin::targets::cql::PutInt(b, code);
    morvelin::targets::cql::PutString(b, message);
    return b;
  }

  std::string rowsBody(size_t from, size_t count, bool more) {
    namespace cql = morvelin::targets::cql;
    std::string b;
    cql::PutInt(b, cql::kResultRows);
    cql::PutInt(b, cql::kRowsGlobalTableSpec | (more ? cql::kRowsHasMorePages : 0));
    cql::PutInt(b, int32_t(columns.size()));
    if (more) {
      std::string state;
      cql::PutInt(state, int32_t(from + count));
      cql::PutBytes(b, state);
    }
    cql::PutString(b, "ks");
    cql::PutString(b, "things");
    for (const auto& c : columns) {
      cql::PutString(b, c.name);
      cql::PutType(b, c.type);
    }
    cql::PutInt(b, int32_t(count));
    for (size_t i = from; i < from + count; ++i) {
      for (const auto& v : rows[i]) cql::PutBytes(b, v);
    }
    return b;
  }

  void serve(WireConn& io) {
    namespace cql = morvelin::targets::cql;
    bool authenticated = false;
    for (;;) {
      auto f = cql::ReadFrame([&](char* out, size_t n) { return io.read(out, n); });
      if (!f || f->version != cql::kRequestVersion) return;
      if (f->opcode == rawOpcode) {
        if (!rawReply.empty() && !io.write(rawReply)) return;
        char sink;
        while (io.read(&sink, 1)) {
        }
        return;
      }
      cql::Frame reply{.version = cql::kResponseVersion, .stream = f->stream};
      cql::Cursor c(f->body);
      if (f->opcode == cql::kStartup) {
        const auto options = c.StringMap();
        if (!c.ok() || options.count("CQL_VERSION") == 0) return;
        reply.opcode = cql::kAuthenticate;
        cql::PutString(reply.body, "PasswordAuthenticator");
      } else if (f->opcode == cql::kAuthResponse) {
        const auto token = c.Bytes();
        if (token && *token == std::string(1, '\0') + user_ + std::string(1, '\0') + password_) {
          authenticated = true;
          ++logins;
          reply.opcode = cql::kAuthSuccess;
          cql::PutBytes(reply.body, std::nullopt);
        } else {
          reply.opcode = cql::kError;
          reply.body = errorBody(0x0100, "Provided username and/or password are incorrect");
        }
      } else if (f->opcode == cql::kQuery && authenticated) {
        ++queries;
        const std::string statement = c.LongString();
        c.Short();
        const uint8_t flags = c.Byte();
        const int32_t pageSize = (flags & cql::kQueryPageSize) ? c.Int() : 5000;
        size_t from = 0;
        if (flags & cql::kQueryPagingState) {
          auto state = c.Bytes();
          if (state) from = size_t(cql::Cursor(*state).Int());
        }
        lastPageSize = pageSize;
        reply.opcode = cql::kResult;
        if (statement.starts_with("SELECT")) {
          from = std::min(from, rows.size());
          const size_t count = std::min(rows.size() - from, size_t(pageSize > 0 ? pageSize : 5000));
          reply.body = rowsBody(from, count, from + count < rows.size());
        } else if (statement.starts_with("INSERT")) {
          cql::PutInt(reply.body, cql::kResultVoid);
        } else if (statement.starts_with("FAIL")) {
          reply.opcode = cql::kError;
          reply.body = errorBody(0x2200, "unconfigured table nothing");
        } else {
          reply.opcode = cql::kError;
          reply.body = errorBody(0x2000, "line 1:0 no viable alternative at input");
        }
      } else {
        reply.opcode = cql::kError;
        reply.body = errorBody(0x000a, "protocol error");
      }
      if (!io.write(cql::EncodeFrame(reply))) return;
    }
  }

  std::string user_, password_;
  SSL_CTX* ctx_ = nullptr;
  std::optional<morvelin::local_server::LoopbackListener> listener_;
};

}  // namespace fake
