// Test support: the fake platform started in the test's process with seeded
// objects, and a real client on it whose login the test can switch between
// registered accesses.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fake/platform/platform.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/kfm/kfm.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal::platformtest {

// The credentials of one of several logins, chosen by `current`.
class SwitchingCreds : public auth::CredsManagerI, public auth::SystemAccessCredsGetter {
 public:
  std::vector<auth::SystemAccessCredentialsReplyObj> logins;
  size_t current = 0;
  Result<std::string> GetAuthCreds() override { return logins.at(current).AuthAccessCredentials; }
  Result<std::string> GetKFMCreds() override { return logins.at(current).KFMsAccessCredentials; }
  Result<std::string> GetDUZCreds() override { return logins.at(current).DUZAccessCredentials; }
  Result<std::string> GetDUZCredsWithoutValidation() override { return GetDUZCreds(); }
  Result<auth::SystemAccessCredentialsReplyObj> GetCreds() override { return logins.at(current); }
};

class PlatformClient {
 public:
  // Starts the platform with the seed (a JSON list, see FakePlatform) and
  // logs in with the platform's own access.
  // `itemsPageSize`: the most items one page of an item listing holds;
  // `itemDelay`: every item request is answered after it.
  explicit PlatformClient(const std::string& seedJson, int kfmCount = 2, int64_t itemsPageSize = 1000,
                          std::chrono::milliseconds itemDelay = {}) {
    dir_ = std::filesystem::temp_directory_path() /
           ("platform-client-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir_);
    const std::string seed = (dir_ / "seed.json").string();
    std::ofstream(seed) << seedJson;
    auto p = fake::FakePlatform::Start(
        {.kfmCount = kfmCount, .seedFile = seed, .itemDelay = itemDelay, .itemsPageSize = itemsPageSize});
    EXPECT_TRUE(p) << p.error().Message();
    if (!p) return;
    platform = std::move(*p);
    creds = std::make_shared<SwitchingCreds>();
    creds->logins.push_back(Login(platform->Access().accessId, platform->Access().accessKey));
    client = std::make_shared<ClientImpl>(auth::NewAPI(platform->AuthUrl()), kfm::NewAPI(),
                                          duz::NewAPI(platform->AccountUrl(), {duz::WithMaxAttempts(1)}), creds,
                                          NewConfig(platform->AccountUrl()));
  }
  ~PlatformClient() {
    if (platform) platform->Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  PlatformClient(const PlatformClient&) = delete;
  PlatformClient& operator=(const PlatformClient&) = delete;

  auth::SystemAccessCredentialsReplyObj Login(const std::string& accessId, const std::string& accessKey) {
    auto seed = crypto_ex::Base64Decode(accessKey);
    EXPECT_TRUE(seed);
    if (!seed) return {};
    auto key = crypto_ex::SharedCryptoAdapter().Ecdsa()->RestoreKeyFromSeed(*seed, crypto_ex::Curve::P256);
    EXPECT_TRUE(key);
    if (!key) return {};
    auto sys = auth::NewAPI(platform->AuthUrl())
                   ->AuthenticateDuzAPIKeyAccess(accessId, auth::PrivateKey::FromPkey(key->pkey()), 3600, true,
                                                 std::nullopt);
    EXPECT_TRUE(sys) << sys.error().Message();
    return sys ? *sys : auth::SystemAccessCredentialsReplyObj{};
  }

  // Registers another access with the platform and logs it in.
  auth::SystemAccessCredentialsReplyObj NewIdentity(const std::string& accessId) {
    const auto& adapter = crypto_ex::SharedCryptoAdapter();
    for (int attempt = 0; attempt < 8; ++attempt) {
      auto raw = adapter.Rand()->GenerateRandomBytes(32);
      if (!raw) continue;
      auto key = adapter.Ecdsa()->RestoreKeyFromSeed(*raw, crypto_ex::Curve::P256);
      if (!key) continue;  // a scalar outside the curve's order
      auto pem = adapter.Ecdsa()->ConvertPublicKeyToPEM(key->Public());
      EXPECT_TRUE(pem);
      if (!pem) return {};
      EXPECT_TRUE(platform->AddApiKeyAccess(accessId, *pem));
      return Login(accessId, crypto_ex::Base64Encode(*raw));
    }
    ADD_FAILURE() << "no API key could be made";
    return {};
  }

  // Requests the account service received on that path.
  std::vector<fake::RecordedRequest> Received(const std::string& method, const std::string& path) const {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : platform->Account().Server().Requests()) {
      if (r.method == method && r.path == path) out.push_back(std::move(r));
    }
    return out;
  }

  std::unique_ptr<fake::FakePlatform> platform;
  std::shared_ptr<SwitchingCreds> creds;
  std::shared_ptr<ClientImpl> client;

 private:
  std::filesystem::path dir_;
};

}  // namespace morvelin::sdk::internal::platformtest
