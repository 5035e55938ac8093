// A Cassandra node for tests on 127.0.0.1 (plain or TLS) speaking native
// protocol v4 with a codec of its own (cql_codec.h): OPTIONS, STARTUP, the
// password authenticator for one user, REGISTER, the system tables drivers
// read at connect (system.local, system.peers), and queries: "USE <ks>"
// sets the keyspace, any other "SELECT ..." serves the table in pages of
// the client's size, "INSERT ..." answers without columns, "FAIL ..." with
// an invalid-query error, and any other statement with a syntax error.
// Requests of another protocol version are refused as a node refuses them.
#pragma once

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/testing/loopback_listener.h"
#include "fake/cassandra/cql_codec.h"
#include "fake/wire_conn.h"

namespace fake {

class CassandraServer {
 public:
  using Json = cqlcodec::Json;
  using Row = std::vector<Json>;  // values in the terms of cql_codec.h
  struct Column {
    std::string name;
    cqlcodec::CqlType type;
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
  // When above zero, a query for the page that starts at this row answers
  // a read time-out.
  size_t failPageAt = 0;

  // When set, the request with this opcode is answered with these raw bytes
  // (a hostile or cut reply; empty: no answer at all) and the connection
  // is then held open until the client leaves.
  uint8_t rawOpcode = 0xff;
  std::string rawReply;

  std::atomic<int> connections = 0, open = 0, logins = 0, failedLogins = 0, queries = 0;
  std::atomic<int> lastPageSize = 0;

  // The statements of the table's queries, in order.
  std::vector<std::string> Statements() {
    std::lock_guard lock(mu_);
    return statements_;
  }

 private:
  using CqlType = cqlcodec::CqlType;

  void session(int fd) {
    ++connections;
    ++open;
    (void)ServeWireConn(fd, ctx_, [this](WireConn& io) { serve(io); });
    --open;
  }

  // A Rows result of these columns (keyspace ks, table `table`).
  static std::string rowsBody(const std::string& ks, const std::string& table,
                              const std::vector<Column>& cols, const std::vector<Row>& data, size_t from,
                              size_t count, bool more) {
    namespace c = cqlcodec;
    std::string b;
    c::Int(b, 2);  // Rows
    c::Int(b, 0x01 | (more ? 0x02 : 0));
    c::Int(b, static_cast<int32_t>(cols.size()));
    if (more) {
      std::string state;
      c::Int(state, static_cast<int32_t>(from + count));
      c::Bytes(b, &state);
    }
    c::String(b, ks);
    c::String(b, table);
    for (const auto& col : cols) {
      c::String(b, col.name);
      c::TypeOption(b, col.type);
    }
    c::Int(b, static_cast<int32_t>(count));
    for (size_t i = from; i < from + count; ++i) {
      for (size_t j = 0; j < cols.size(); ++j) {
        const Json& v = data[i][j];
        if (v.is_null()) {
          c::Bytes(b, nullptr);
        } else {
          const std::string bytes = c::Value(cols[j].type, v);
          c::Bytes(b, &bytes);
        }
      }
    }
    return b;
  }

  static std::string systemLocal() {
    using namespace cqlcodec;
    const CqlType text{kVarchar}, uuid{kUuid}, inet{kInet};
    const std::vector<Column> cols = {{"key", text},
                                      {"bootstrapped", text},
                                      {"broadcast_address", inet},
                                      {"cluster_name", text},
                                      {"cql_version", text},
                                      {"data_center", text},
                                      {"host_id", uuid},
                                      {"listen_address", inet},
                                      {"partitioner", text},
                                      {"rack", text},
                                      {"release_version", text},
                                      {"rpc_address", inet},
                                      {"schema_version", uuid},
                                      {"tokens", SetOf(text)}};
    const Row row = {"local",
                     "COMPLETED",
                     "127.0.0.1",
                     "Test Cluster",
                     "3.4.6",
                     "dc1",
                     "2f7b1a3c-4d5e-4f60-8a9b-0c1d2e3f4a5b",
                     "127.0.0.1",
                     "org.apache.cassandra.dht.Murmur3Partitioner",
                     "rack1",
                     "4.1.3",
                     "127.0.0.1",
                     "5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a8b9",
                     Json::array({"0"})};
    return rowsBody("system", "local", cols, {row}, 0, 1, false);
  }
  static std::string systemPeers() {
    using namespace cqlcodec;
    const CqlType text{kVarchar}, uuid{kUuid}, inet{kInet};
    const std::vector<Column> cols = {
        {"peer", inet},         {"data_center", text},    {"host_id", uuid},
        {"preferred_ip", inet}, {"rack", text},           {"release_version", text},
        {"rpc_address", inet},  {"schema_version", uuid}, {"tokens", SetOf(text)}};
    return rowsBody("system", "peers", cols, {}, 0, 0, false);
  }

  // The reply (opcode, body) to a QUERY.
  std::pair<uint8_t, std::string> query(cqlcodec::Reader& r) {
    namespace c = cqlcodec;
    const std::string statement = r.LongString();
    r.Short();  // consistency
    const uint8_t flags = r.Byte();
    if (flags & 0x01) {
      for (uint16_t n = r.Short(); n > 0; --n) {
        if (flags & 0x40) r.String();
        r.Bytes();
      }
    }
    const int32_t pageSize = (flags & 0x04) ? r.Int() : 5000;
    size_t from = 0;
    if (flags & 0x08) {
      if (auto state = r.Bytes(); state && state->size() == 4)
        from = static_cast<size_t>(c::Reader(*state).Int());
    }
    std::string lower;
    for (char ch : statement)
      lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    if (lower.starts_with("select") && lower.find("from system.local") != std::string::npos) {
      return {c::kResult, systemLocal()};
    }
    if (lower.starts_with("select") && lower.find("from system.peers_v2") != std::string::npos) {
      return {c::kError, c::ErrorBody(0x2200, "unconfigured table peers_v2")};
    }
    if (lower.starts_with("select") && lower.find("from system.peers") != std::string::npos) {
      return {c::kResult, systemPeers()};
    }
    if (lower.starts_with("use ")) {
      std::string b;
      c::Int(b, 3);  // Set_keyspace
      c::String(b, statement.substr(4));
      return {c::kResult, b};
    }
    ++queries;
    lastPageSize = pageSize;
    {
      std::lock_guard lock(mu_);
      statements_.push_back(statement);
    }
    if (statement.starts_with("SELECT")) {
      from = std::min(from, rows.size());
      if (failPageAt > 0 && from == failPageAt) {
        std::string b = c::ErrorBody(0x1200, "Operation timed out - received only 0 responses.");
        c::Short(b, 0x0001);  // consistency ONE
        c::Int(b, 0);         // received
        c::Int(b, 1);         // block for
        b.push_back(0);       // data present
        return {c::kError, b};
      }
      const size_t count = std::min(rows.size() - from, static_cast<size_t>(pageSize > 0 ? pageSize : 5000));
      return {c::kResult, rowsBody("ks", "things", columns, rows, from, count, from + count < rows.size())};
    }
    if (statement.starts_with("INSERT")) {
      std::string b;
      c::Int(b, 1);  // Void
      return {c::kResult, b};
    }
    if (statement.starts_with("FAIL")) return {c::kError, c::ErrorBody(0x2200, "unconfigured table nothing")};
    return {c::kError, c::ErrorBody(0x2000, "line 1:0 no viable alternative at input")};
  }

  void serve(WireConn& io) {
    namespace c = cqlcodec;
    bool authenticated = false;
    for (;;) {
      c::Request f;
      if (!c::ReadRequest([&](char* out, size_t n) { return io.read(out, n); }, f)) return;
      if (f.version != 0x04) {
        // Refused in the framing of the version asked for when it is older, else of ours.
        const uint8_t v = static_cast<uint8_t>(0x80 | std::min<uint8_t>(f.version & 0x7f, 0x04));
        (void)io.write(c::Frame(f.stream, c::kError,
                                c::ErrorBody(0x000A, "Invalid or unsupported protocol version (" +
                                                         std::to_string(f.version & 0x7f) +
                                                         "); supported versions are (3/v3, 4/v4)"),
                                v));
        continue;
      }
      if (f.opcode == rawOpcode) {
        if (!rawReply.empty() && !io.write(rawReply)) return;
        char sink;
        while (io.read(&sink, 1)) {
        }
        return;
      }
      uint8_t opcode = c::kError;
      std::string body;
      try {
        c::Reader r(f.body);
        if (f.opcode == c::kOptions) {
          opcode = c::kSupported;
          c::Short(body, 2);
          c::String(body, "CQL_VERSION");
          c::StringList(body, {"3.4.6"});
          c::String(body, "COMPRESSION");
          c::StringList(body, {});
        } else if (f.opcode == c::kStartup) {
          const auto options = r.StringMap();
          if (options.count("CQL_VERSION") == 0) return;
          opcode = c::kAuthenticate;
          c::String(body, "org.apache.cassandra.auth.PasswordAuthenticator");
        } else if (f.opcode == c::kAuthResponse) {
          const auto token = r.Bytes();
          if (token && *token == std::string(1, '\0') + user_ + std::string(1, '\0') + password_) {
            authenticated = true;
            ++logins;
            opcode = c::kAuthSuccess;
            c::Bytes(body, nullptr);
          } else {
            ++failedLogins;
            body = c::ErrorBody(0x0100, "Provided username and/or password are incorrect");
          }
        } else if (!authenticated) {
          body = c::ErrorBody(0x0100, "Authentication is required");
        } else if (f.opcode == c::kRegister) {
          opcode = c::kReady;
        } else if (f.opcode == c::kQuery) {
          std::tie(opcode, body) = query(r);
        } else {
          body = c::ErrorBody(0x000A, "unexpected opcode " + std::to_string(f.opcode));
        }
      } catch (const std::exception& e) {
        opcode = c::kError;
        body = c::ErrorBody(0x000A, e.what());
      }
      if (!io.write(c::Frame(f.stream, opcode, body))) return;
    }
  }

  std::string user_, password_;
  SSL_CTX* ctx_ = nullptr;
  std::mutex mu_;
  std::vector<std::string> statements_;
  std::optional<morvelin::local_server::LoopbackListener> listener_;
};

}  // namespace fake
