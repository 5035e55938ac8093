// A HANA server for tests (127.0.0.1 only) that speaks the connector's
// subset: initialisation, SCRAM-SHA256 authentication of one user, the ping
// statement and disconnect; in the clear or with TLS.
#pragma once

#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/loopback_listener.h"
#include "remote/sqldb/hana.h"
#include "remote/sqldb/hana_wire.h"

namespace morvelin::sqldb::testing {

inline constexpr const char* kHanaUser = "SYSTEM";
// "@", ":" and "/" would redirect an unescaped connection string.
inline constexpr const char* kHanaPassword = "p@ss:w/rd@evil.example:1";

class FakeHana {
 public:
  // With a certificate and its key: TLS only.
  explicit FakeHana(X509* cert = nullptr, EVP_PKEY* key = nullptr) {
    if (cert != nullptr) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate(ctx_, cert);
      SSL_CTX_use_PrivateKey(ctx_, key);
    }
    listener_.emplace([this](int fd) {
      ++connections;
      serve(fd);
    });
  }
  ~FakeHana() {
    listener_.reset();
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  std::string Port() const { return std::to_string(listener_->Port()); }

  std::atomic<int> connections = 0, authenticated = 0, pings = 0;
  // Pings after this many are answered with an error (-1: never).
  std::atomic<int> pingsAnswered = -1;

 private:
  struct Stream : hana::ByteStream {
    int fd;
    SSL* ssl = nullptr;
    bool Write(std::string_view d) override {
      return ssl ? SSL_write(ssl, d.data(), static_cast<int>(d.size())) == static_cast<int>(d.size())
                 : send(fd, d.data(), d.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(d.size());
    }
    bool Read(char* out, size_t n) override {
      size_t done = 0;
      while (done < n) {
        ssize_t got = ssl ? SSL_read(ssl, out + done, static_cast<int>(n - done)) : recv(fd, out + done, n - done, 0);
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
      }
      return true;
    }
  };

  void serve(int fd) {
    Stream s;
    s.fd = fd;
    if (ctx_ != nullptr) {
      s.ssl = SSL_new(ctx_);
      SSL_set_fd(s.ssl, fd);
      if (SSL_accept(s.ssl) != 1) {
        SSL_free(s.ssl);
        close(fd);
        return;
      }
    }
    std::string init(hana::kInitRequestSize, '\0');
    if (s.Read(init.data(), init.size()) && init == hana::InitRequest() && s.Write(hana::InitReply())) {
      std::string clientKey, salt(16, 's'), serverKey(48, '\0');
      RAND_bytes(reinterpret_cast<unsigned char*>(serverKey.data()), 48);
      for (;;) {
        auto m = hana::ReadMessage(s);
        if (!m || m->messageType == hana::kDisconnect) break;
        hana::Message reply;
        reply.segmentKind = hana::kSegmentReply;
        const hana::Part* auth = m->Find(hana::kPartAuthentication);
        auto fields = auth ? hana::DecodeFields(auth->data) : Result<std::vector<std::string>>(Fail("none"));
        if (m->messageType == hana::kAuthenticate && fields && fields->size() == 3) {
          clientKey = (*fields)[2];
          reply.parts.push_back(
              {hana::kPartAuthentication, 1, hana::EncodeFields({"SCRAMSHA256", hana::EncodeFields({salt, serverKey})})});
        } else if (m->messageType == hana::kConnect && fields && fields->size() == 3) {
          auto proof = hana::DecodeFields((*fields)[2]);
          if ((*fields)[0] != kHanaUser || !proof || proof->size() != 1 ||
              (*proof)[0] != HanaClientProof(kHanaPassword, salt, serverKey, clientKey)) {
            reply.segmentKind = hana::kSegmentError;
            reply.parts.push_back({hana::kPartError, 1, hana::EncodeError(10, "authentication failed")});
          } else {
            ++authenticated;
            reply.sessionId = 4711;
            reply.parts.push_back({hana::kPartAuthentication, 1, hana::EncodeFields({"SCRAMSHA256", std::string(32, 'p')})});
          }
        } else if (m->messageType == hana::kExecuteDirect && m->sessionId == 4711 && m->Find(hana::kPartCommand) &&
                   m->Find(hana::kPartCommand)->data == "SELECT 1 FROM DUMMY" &&
                   (pingsAnswered < 0 || pings < pingsAnswered)) {
          ++pings;
        } else {
          reply.segmentKind = hana::kSegmentError;
          reply.parts.push_back({hana::kPartError, 1, hana::EncodeError(257, "sql syntax error")});
        }
        if (!hana::WriteMessage(s, reply, 0)) break;
      }
    }
    if (s.ssl != nullptr) SSL_free(s.ssl);
    close(fd);
  }

  SSL_CTX* ctx_ = nullptr;
  std::optional<local_server::LoopbackListener> listener_;
};

}  // namespace morvelin::sqldb::testing
