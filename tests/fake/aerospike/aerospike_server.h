// An Aerospike node for tests on 127.0.0.1 (plain, TLS, or TLS that asks
// for a client certificate from a given CA): the admin login of one user,
// whose credential must be the bcrypt hash of its password under the fixed
// salt, and the info names "node" and "partition-generation" (a node set to
// generation -1 never becomes ready). Other info names answer nothing.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "core/testing/loopback_listener.h"
#include "fake/wire_conn.h"
#include "infra/crypto_ex/bcrypt.h"
#include "targets/aerospike_wire.h"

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
  std::atomic<int> connections = 0, open = 0, logins = 0, failedLogins = 0, infoAsks = 0, handshakeFailures = 0;
  std::string LastCredential() {
    std::lock_guard lock(mu_);
    return lastCredential_;
  }

 private:

  void session(int fd) {
    ++connections;
    ++open;
    if (!ServeWireConn(fd, ctx_, [this](WireConn& io) { serve(io); })) ++handshakeFailures;
    --open;
  }


  uint8_t loginResult(const std::string& user, const std::string& credential) {
    if (user_.empty()) return morvelin::targets::aerospike::wire::kSecurityNotEnabled;
    {
      std::lock_guard lock(mu_);
      lastCredential_ = credential;
    }
    if (user != user_) return 60;
    const std::string prefix = "$2a$10$" + std::string(morvelin::targets::aerospike::wire::kPasswordSalt);
    if (!credential.starts_with(prefix) ||
        !morvelin::crypto_ex::bcrypt::CompareHashAndPassword(credential, password_)) {
      return 62;
    }
    return 0;
  }

  void serve(WireConn& io) {
    namespace wire = morvelin::targets::aerospike::wire;
    bool authenticated = user_.empty();
    for (;;) {
      auto m = wire::ReadMessage([&](char* out, size_t n) { return io.read(out, n); });
      if (!m) return;
      std::string reply;
      if (m->type == wire::kTypeAdmin) {
        auto a = wire::DecodeAdmin(m->body);
        if (!a || a->command != wire::kLogin) return;
        const uint8_t result = loginResult(a->fields[wire::kFieldUser], a->fields[wire::kFieldCredential]);
        wire::AdminMessage answer{result, wire::kLogin, {}};
        if (result == 0) {
          authenticated = true;
          ++logins;
          answer.fields = {{wire::kFieldSessionToken, "session-token"}, {wire::kFieldSessionTTL, std::string(4, '\0')}};
        } else if (result != wire::kSecurityNotEnabled) {
          ++failedLogins;
        }
        reply = wire::EncodeAdmin(answer);
      } else if (m->type == wire::kTypeInfo) {
        if (!authenticated) return;
        ++infoAsks;
        std::string body;
        size_t pos = 0;
        while (pos < m->body.size()) {
          size_t nl = m->body.find('\n', pos);
          if (nl == std::string::npos) nl = m->body.size();
          const std::string name = m->body.substr(pos, nl - pos);
          pos = nl + 1;
          if (name == "node") body += "node\tBB9020011AC4202\n";
          if (name == "partition-generation") body += "partition-generation\t" + std::to_string(partitionGeneration) + "\n";
        }
        reply = wire::Header(wire::kTypeInfo, body.size()) + body;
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
  std::optional<morvelin::local_server::LoopbackListener> listener_;
};

}  // namespace fake
