// The socket of our own database wire protocols (Oracle, HANA, Aerospike)
// against a loopback peer that is slow to read and to answer, while the
// reading thread is interrupted by signals: a read or write cut short by a
// signal before any byte moved is made again, in the clear and under TLS.
#include "remote/sqldb/wire_stream.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/testing/local_server.h"
#include "fake/fake_server.h"
#include "fake/signal_storm.h"

namespace morvelin::sqldb {
namespace {

constexpr size_t kRequest = 8 << 20;  // more than the socket buffers hold
const std::string kAnswer = "the answer, after a pause";

// Accepts one connection (under TLS when pki is given), waits, reads the
// whole request, waits again, then answers.
class SlowPeer {
 public:
  explicit SlowPeer(const fake::TestPki* pki) {
    listener_ = local_server::BindLoopback(&port_);
    listen(listener_, 1);
    thread_ = std::thread([this, pki] { serve(pki); });
  }
  ~SlowPeer() {
    thread_.join();
    close(listener_);
  }
  std::string Port() const { return std::to_string(port_); }
  size_t Received() const { return received_; }

 private:
  void serve(const fake::TestPki* pki) {
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    if (pki != nullptr) {
      ctx = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_chain_file(ctx, pki->serverCertPath.c_str());
      SSL_CTX_use_PrivateKey_file(ctx, pki->serverKeyPath.c_str(), SSL_FILETYPE_PEM);
      ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) received_ = size_t(-1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char buf[65536];
    while (received_ < kRequest) {
      const int n = ssl != nullptr ? SSL_read(ssl, buf, sizeof buf) : static_cast<int>(recv(fd, buf, sizeof buf, 0));
      if (n <= 0) break;
      received_ += static_cast<size_t>(n);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (ssl != nullptr) {
      SSL_write(ssl, kAnswer.data(), static_cast<int>(kAnswer.size()));
      SSL_shutdown(ssl);
      SSL_free(ssl);
      SSL_CTX_free(ctx);
    } else {
      send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
    }
    close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  size_t received_ = 0;
  std::thread thread_;
};

TEST(WireStream, SignalsDuringAWriteAndAReadDoNotEndTheConnection) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "under TLS" : "in the clear");
    SlowPeer peer(tls ? &*pki : nullptr);
    WireStream s;
    ASSERT_TRUE(s.Dial("127.0.0.1", peer.Port(), 10));
    if (tls) {
      auto started = s.StartTLS({.rootsPem = pki->caCertPem, .serverName = "127.0.0.1"});
      ASSERT_TRUE(started) << started.error().Message();
    }
    const std::string request(kRequest, 'q');
    std::string answer(kAnswer.size(), '\0');
    fake::SignalStorm storm(pthread_self());
    const bool wrote = s.Write(request);
    const bool read = wrote && s.Read(answer.data(), answer.size());
    EXPECT_GT(storm.Stop(), 10);
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(read);
    EXPECT_EQ(answer, kAnswer);
    s.Close();
    // The peer has read the request whole before it answered.
    if (read) {
      EXPECT_EQ(peer.Received(), kRequest);
    }
  }
}

}  // namespace
}  // namespace morvelin::sqldb
