// Fakes shared by the command-layer tests (included by *_test.cpp only).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "client/client_cache.h"
// Every test binary of the command layer runs with HOME in a fresh temporary
// folder (config/test_home.h), so nothing reads or writes the real per-user
// folder.
#include "client/config/test_home.h"
#include "client/headers.h"
#include "client/registry.h"
#include "client/runner.h"
#include "core/urlx.h"
#include "sdk/client.h"
#include "sdk/internal/client_impl.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::client::testing {

// The process-wide client cache of a gateway process, in a map.
class MapCache : public Cache {
 public:
  std::map<std::string, Any> m;
  bool online = true;
  std::optional<Any> Get(const std::string& k) override {
    auto it = m.find(k);
    if (it == m.end()) return std::nullopt;
    return it->second;
  }
  void Set(const std::string& k, Any v) override { m[k] = std::move(v); }
  void Remove(const std::string& k) override { m.erase(k); }
  bool HasDUZConnectivity() override { return online; }
};

class FakeCredsManager : public auth::CredsManagerI, public auth::SystemAccessCredsGetter {
 public:
  sdk::Credentials creds;
  std::optional<Error> err;
  Result<sdk::Credentials> GetCreds() override {
    if (err) return Fail(*err);
    return creds;
  }
  Result<std::string> GetAuthCreds() override { return creds.AuthAccessCredentials; }
  Result<std::string> GetKFMCreds() override { return creds.KFMsAccessCredentials; }
  Result<std::string> GetDUZCreds() override { return creds.DUZAccessCredentials; }
  Result<std::string> GetDUZCredsWithoutValidation() override { return creds.DUZAccessCredentials; }
};

// A manager of neither kind that holds whole credentials records.
class OtherCredsManager : public auth::CredsManagerI {
 public:
  Result<std::string> GetAuthCreds() override { return std::string(); }
  Result<std::string> GetKFMCreds() override { return std::string(); }
  Result<std::string> GetDUZCreds() override { return std::string(); }
  Result<std::string> GetDUZCredsWithoutValidation() override { return std::string(); }
};

class FakeClient : public sdk::testing::ClientStub {
 public:
  // Shared with the client's manager slot; a test may point `mgr` elsewhere.
  std::shared_ptr<FakeCredsManager> credsPtr = std::make_shared<FakeCredsManager>();
  FakeCredsManager& creds = *credsPtr;
  std::shared_ptr<auth::CredsManagerI> mgr = credsPtr;
  sdk::Config config;
  std::map<int64_t, std::string> itemsById;
  std::map<std::string, int64_t> itemsByName;
  std::vector<sdk::GwClusterIdentity> gateways;
  std::optional<sdk::GetAccountDetailsOutput> account;
  std::string accessId = "p-access", uniqueId = "uid-1";
  std::string extractToken;
  std::string tempToken;
  int describeCalls = 0;

  std::shared_ptr<auth::CredsManagerI> GetCredsManager() override { return mgr; }
  std::shared_ptr<sdk::Config> GetConfig() override { return std::make_shared<sdk::Config>(config); }
  Result<sdk::AccessIdAndUid> GetAccessIdAndUidWithoutValidation() override {
    return sdk::AccessIdAndUid{accessId, uniqueId};
  }
  Result<sdk::SubClaimsAndIds> GetSubClaimsWithoutValidation() override {
    return sdk::SubClaimsAndIds{{}, accessId, uniqueId};
  }
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    describeCalls++;
    types::Item item;
    if (!in.Name.empty()) {
      auto it = itemsByName.find(in.Name);
      if (it == itemsByName.end()) return Fail("item not found");
      item.ItemName = in.Name;
      item.ItemID = it->second;
    } else {
      auto it = itemsById.find(in.ID);
      if (it == itemsById.end()) return Fail("item not found");
      item.ItemID = in.ID;
      item.ItemName = it->second;
    }
    types::DescribeItemOutput out;
    out.Item = item;
    return out;
  }
  Result<sdk::GetAccountDetailsOutput> GetAccountDetails() override {
    if (!account) return Fail("no account");
    return *account;
  }
  Result<sdk::TempTokenReply> GetTempToken(const sdk::Credentials&) override {
    if (tempToken.empty()) return Fail("no temp token");
    return sdk::TempTokenReply{tempToken};
  }
  Result<std::optional<types::GwClusterIdentityListReplyObj>> ListGateways(const std::string&) override {
    types::GwClusterIdentityListReplyObj out;
    out.GwClusterList = gateways;
    return std::optional<types::GwClusterIdentityListReplyObj>(std::move(out));
  }
  std::string ExtractTtoken() override { return extractToken; }
};

// A root command over a registry, as the program builds it.
inline std::shared_ptr<cli::Command> RootFor(const Registry& reg, CliConfig cfg = {}) {
  auto root = std::make_shared<cli::Command>();
  root->Fn = [](cli::Context&) -> Result<void> { return {}; };
  auto shared = std::make_shared<const CliConfig>(std::move(cfg));
  cli::MustRegisterTree(*root, BuildCommandForest(reg, shared));
  return root;
}

struct RunOutcome {
  std::string out;
  std::optional<Error> err;
};

inline RunOutcome RunLine(const Registry& reg, const std::vector<std::string>& args, CliConfig cfg = {}) {
  auto root = RootFor(reg, std::move(cfg));
  std::ostringstream out;
  auto r = root->RunWith(args, &out, nullptr, {});
  RunOutcome o;
  o.out = out.str();
  if (!r) o.err = r.error();
  return o;
}

// A JWT (unsigned) whose claims are the given JSON.
inline std::string FakeJWT(const std::string& claimsJSON) {
  return urlx::Base64RawURLEncode(R"({"alg":"none"})") + "." + urlx::Base64RawURLEncode(claimsJSON) + ".sig";
}

// Sets the process-wide gateway URL for the scope; cleared after.
class ScopedProcessGatewayURL {
 public:
  explicit ScopedProcessGatewayURL(std::string url) { sdk::internal::SetGatewayURL(std::move(url)); }
  ~ScopedProcessGatewayURL() { sdk::internal::SetGatewayURL(""); }
  ScopedProcessGatewayURL(const ScopedProcessGatewayURL&) = delete;
  ScopedProcessGatewayURL& operator=(const ScopedProcessGatewayURL&) = delete;
};

}  // namespace morvelin::client::testing

