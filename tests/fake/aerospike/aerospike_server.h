// An Aerospike node for tests on 127.0.0.1 (plain, TLS, or TLS that asks
// for a client certificate from a given CA), with a codec of its own
// (aerospike_codec.h): the admin login of one user, whose credential must
// be the bcrypt hash of its password under the fixed salt, and the info
// names a client asks of a node of a one-node cluster ("node",
// "partition-generation", "features", the peers, partitions and replicas of
// no namespace; a node set to generation -1 never becomes ready). Other
// info names answer nothing.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/testing/loopback_listener.h"
#include "fake/aerospike/aerospike_codec.h"
#include "fake/wire_conn.h"
#include "infra/crypto_ex/bcrypt.h"

namespace fake {

class AerospikeServer {
 public:
  // With a certificate and its key: TLS only; with a client CA too, the
  // client must present a certificate it issued. An empty user: security
  // off (a login answers "security not enabled").
  AerospikeServer(std::string user, std::string password, X509* cert = nullptr, EVP_PKEY* key = nullptr,
                  X509* clientCa = nullptr)
      : user_(std::move(user)), password_(std::move(password)) {
    if (cert != nullptr) ctx_ = NewServerTlsContext(cert, key, clientCa);
    listener_.emplace([this](int fd) { session(fd); });
  }
  ~AerospikeServer() {
    listener_.reset();
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  std::string Port() const { return std::to_string(listener_->Port()); }

  std::atomic<int> partitionGeneration = 1;
  std::atomic<int> connections = 0, open = 0, logins = 0, failedLogins = 0, infoAsks = 0,
                   handshakeFailures = 0;
  std::string LastCredential() {
    std::lock_guard lock(mu_);
    return lastCredential_;
  }
  // Every info name asked, in order.
  std::vector<std::string> InfoNames() {
    std::lock_guard lock(mu_);
    return infoNames_;
  }

 private:
  void session(int fd) {
    ++connections;
    ++open;
    if (!ServeWireConn(fd, ctx_, [this](WireConn& io) { serve(io); })) ++handshakeFailures;
    --open;
  }

  uint8_t loginResult(const std::string& user, const std::string& credential) {
    namespace c = ascodec;
    if (user_.empty()) return c::kSecurityNotEnabled;
    {
      std::lock_guard lock(mu_);
      lastCredential_ = credential;
    }
    if (user != user_) return c::kInvalidUser;
    const std::string prefix = "$2a$10$" + std::string(c::kSalt);
    if (!credential.starts_with(prefix) ||
        !morvelin::crypto_ex::bcrypt::CompareHashAndPassword(credential, password_)) {
      return c::kInvalidCredential;
    }
    return c::kOk;
  }

  std::string infoValue(const std::string& name) const {
    if (name == "node") return "BB9020011AC4202";
    if (name == "partition-generation") return std::to_string(partitionGeneration);
    if (name == "features")
      return "peers;batch-index;replicas;cdt-list;cdt-map;float;pipelining;geo;truncate-namespace";
    if (name == "peers-generation" || name == "rebalance-generation") return "1";
    if (name.starts_with("peers-")) return "1,3000,[]";
    if (name == "partitions") return "4096";
    if (name == "replicas" || name == "replicas-all" || name == "replicas-master" || name == "cluster-name")
      return "";
    if (name == "build") return "6.4.0.0";
    return "\x01";  // not known: left out of the answer
  }

  void serve(WireConn& io) {
    namespace c = ascodec;
    bool authenticated = user_.empty();
    for (;;) {
      auto m = c::Read([&](char* out, size_t n) { return io.read(out, n); });
      if (!m) return;
      std::string reply;
      if (m->type == c::kTypeAdmin) {
        auto a = c::ParseAdmin(m->body);
        if (!a || a->command != c::kLogin) return;
        const uint8_t result = loginResult(a->fields[c::kUser], a->fields[c::kCredential]);
        c::Admin answer{result, c::kLogin, {}};
        if (result == c::kOk) {
          authenticated = true;
          ++logins;
          std::string ttl;
          c::putBE(ttl, 86400, 4);
          answer.fields = {{c::kSessionToken, "session-token"}, {c::kSessionTTL, ttl}};
        } else if (result != c::kSecurityNotEnabled) {
          ++failedLogins;
        }
        reply = c::AdminMessage(answer);
      } else if (m->type == c::kTypeInfo) {
        if (!authenticated) return;
        ++infoAsks;
        std::string body;
        for (const auto& name : c::InfoNames(m->body)) {
          {
            std::lock_guard lock(mu_);
            infoNames_.push_back(name);
          }
          if (const std::string v = infoValue(name); v != "\x01") body += name + "\t" + v + "\n";
        }
        reply = c::Message(c::kTypeInfo, body);
      } else {
        return;
      }
      if (!io.write(reply)) return;
    }
  }

  std::string user_, password_;
  SSL_CTX* ctx_ = nullptr;
  std::mutex mu_;
  std::string lastCredential_;
  std::vector<std::string> infoNames_;
  std::optional<morvelin::local_server::LoopbackListener> listener_;
};

}  // namespace fake
