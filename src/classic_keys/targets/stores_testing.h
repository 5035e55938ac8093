// Helpers of the key-store tests: a TLS fake on 127.0.0.1 with a test CA
// made at test time, the transport pointed at it (real host names mapped to
// the fake, every wait recorded instead of slept), and the openssl command
// as an independent check of what the stores receive.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "classic_keys/targets/transport.h"
#include "fake/fake_server.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::kms::testing {

class StoreHarness {
 public:
  explicit StoreHarness(std::vector<std::string> realHosts = {}) {
    pki = fake::TestPki::Create().value();
    srv = fake::FakeServer::Start({.tls = true, .pki = &pki});
    Transport t;
    t.rootsPem = pki.caCertPem;
    for (const auto& h : realHosts) t.hosts[h] = srv->HostPort();
    t.sleep = [this](Duration d) {
      std::lock_guard lock(mu);
      sleeps.push_back(d);
    };
    t.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    SetTransport(t);
  }
  ~StoreHarness() { SetTransport(std::nullopt); }
  std::vector<Duration> Sleeps() {
    std::lock_guard lock(mu);
    return sleeps;
  }

  fake::TestPki pki;
  std::unique_ptr<fake::FakeServer> srv;

 private:
  std::mutex mu;
  std::vector<Duration> sleeps;
};

// `openssl pkeyutl -decrypt` of an RSA-OAEP ciphertext with the hash for
// both OAEP and MGF1 ("sha1", "sha256").
inline std::string OpensslOaepDecrypt(const pki_testing::TestKey& key, std::string_view ciphertext,
                                      const std::string& md) {
  pki_testing::TempDir dir;
  const auto keyPath = dir.Write("key.pem", key.PrivatePem(true));
  const auto in = dir.Write("in.bin", ciphertext);
  auto [out, status] = pki_testing::RunCommand("openssl pkeyutl -decrypt -inkey " + keyPath + " -in " + in +
                                               " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:" + md +
                                               " -pkeyopt rsa_mgf1_md:" + md);
  EXPECT_EQ(status, 0) << out;
  return out;
}

inline nlohmann::json Json(std::string_view body) { return nlohmann::json::parse(body, nullptr, false); }

}  // namespace morvelin::kms::testing
