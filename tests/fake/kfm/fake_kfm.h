// A fake key-fragment server on 127.0.0.1. It derives fragments for real
// (HMAC-SHA-256 of the derivation data under the server's own secret, so
// each server gives its own fragment), checks that the operation credentials
// header is present, and can be made slow or failing.
//
// RSA fragments: the platform binds a key's modulus to the credentials it
// issues for that key; here whoever issues them registers that binding with
// RegisterRsaCredential. Under a registered credential an upload stores the
// fragment exponent fd of its key and answers test_message^fd mod n, and a
// decryption answers cipher^fd mod n (404 "FragmentNotFound" before any
// upload). Under an unregistered credential both routes answer an HMAC of
// their input, which only shows that the request arrived.
//
//   auto kfm = fake::FakeKfmServer::Start("secret-1");
//   kfm->SetDelay(std::chrono::milliseconds(3000));   // slower than the caller's deadline
//   kfm->SetStatus(500);                              // every operation answers 500
//   kfm->RegisterRsaCredential("upload-op-cred", "key-7", modulusBigEndian);
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
  // What SetDelay and SetStatus set last, for a server whose routes are
  // answered elsewhere (the platform's fragment derivation).
  std::chrono::milliseconds Delay() const;
  int Status() const;

  // The fragment this server derives for `data` (hex), to compare with.
  std::string Derive(const std::string& data, bool doubleDerivation) const;

  // Operations under `credential` act on the RSA key `keyId` of modulus
  // `modulus` (unsigned big-endian).
  void RegisterRsaCredential(const std::string& credential, const std::string& keyId,
                             std::vector<uint8_t> modulus);
  // The fragment exponent uploaded for `keyId` (minimal big-endian; empty
  // when none was uploaded).
  std::vector<uint8_t> RsaFragment(const std::string& keyId) const;

 private:
  struct RsaBinding {
    std::string keyId;
    std::vector<uint8_t> modulus;
  };
  FakeKfmServer() = default;
  Reply Answer(int okStatus, std::string body) const;
  Reply RsaUpload(const RecordedRequest& r);
  Reply RsaDecrypt(const RecordedRequest& r);

  std::unique_ptr<FakeServer> server_;
  std::string secret_;
  mutable std::mutex mu_;
  std::chrono::milliseconds delay_{0};
  int status_ = 0;
  std::map<std::string, RsaBinding> rsaCreds_;               // by credential
  std::map<std::string, std::vector<uint8_t>> rsaFragments_;  // fd by key id
};

}  // namespace morvelin::fake
