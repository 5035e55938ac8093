// A fake key-fragment server on 127.0.0.1. It derives fragments for real
// (HMAC-SHA-256 of the derivation data under the server's own secret, so
// each server gives its own fragment), checks that the operation credentials
// header is present, and can be made slow or failing.
//
//   auto kfm = fake::FakeKfmServer::Start("secret-1");
//   kfm->SetDelay(std::chrono::milliseconds(3000));   // slower than the caller's deadline
//   kfm->SetStatus(500);                              // every operation answers 500
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "fake/fake_server.h"

namespace morvelin::fake {

class FakeKfmServer {
 public:
  static std::unique_ptr<FakeKfmServer> Start(std::string secret, ServerOptions opts = {});
  ~FakeKfmServer();

  FakeServer& Server() { return *server_; }
  std::string BaseUrl() const { return server_->BaseUrl(); }

  void SetDelay(std::chrono::milliseconds delay);
  // 0: each operation's own success status.
  void SetStatus(int status);

  // The fragment this server derives for `data` (hex), to compare with.
  std::string Derive(const std::string& data, bool doubleDerivation) const;

 private:
  FakeKfmServer() = default;
  Reply Answer(int okStatus, std::string body) const;

  std::unique_ptr<FakeServer> server_;
  std::string secret_;
  mutable std::mutex mu_;
  std::chrono::milliseconds delay_{0};
  int status_ = 0;
};

}  // namespace morvelin::fake
