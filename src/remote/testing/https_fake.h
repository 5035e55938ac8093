// An HTTPS server on 127.0.0.1 for the remote clients' tests: a private CA,
// a server certificate for 127.0.0.1 and localhost, and a cpp-httplib server
// on a free port, run on a thread of its own and stopped with the object.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::remote_testing {

struct TestCA {
  pki_testing::TestKey caKey = pki_testing::NewEcKey();
  pki_testing::TestCert ca;
  pki_testing::TestKey serverKey = pki_testing::NewEcKey();
  pki_testing::TestCert server;

  explicit TestCA(const std::string& name = "Test CA") {
    pki_testing::CertSpec caSpec;
    caSpec.commonName = name;
    caSpec.ca = true;
    ca = pki_testing::MakeCert(caKey, caSpec);
    pki_testing::CertSpec serverSpec;
    serverSpec.commonName = "localhost";
    serverSpec.serial = 2;
    serverSpec.subjectAltName = "IP:127.0.0.1,DNS:localhost";
    server = pki_testing::MakeCert(serverKey, serverSpec, &caKey, &ca);
  }
};

class HttpsFake {
 public:
  explicit HttpsFake(const TestCA& ca)
      : server_(ca.server.x509.get(), ca.serverKey.pkey.get()) {
    // Stopping waits for kept-alive connections; keep that short.
    server_.set_keep_alive_timeout(1);
  }
  ~HttpsFake() { Stop(); }
  HttpsFake(const HttpsFake&) = delete;
  HttpsFake& operator=(const HttpsFake&) = delete;

  httplib::Server& server() { return server_; }
  // Binds a free port and serves; returns the port.
  int Start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
    return port_;
  }
  void Stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace morvelin::remote_testing
