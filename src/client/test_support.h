// Fakes shared by the command-layer tests (included by *_test.cpp only).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "client/headers.h"
#include "client/registry.h"
#include "client/runner.h"
#include "core/urlx.h"
#include "sdk/client.h"

namespace morvelin::client::testing {

class FakeCredsManager : public sdk::SystemAccessStaticCreds {
 public:
  sdk::Credentials creds;
  std::optional<Error> err;
  Result<sdk::Credentials> GetCreds() override {
    if (err) return Fail(*err);
    return creds;
  }
  Result<std::string> GetDUZCreds() override { return creds.DUZAccessCredentials; }
  Result<std::string> GetDUZCredsWithoutValidation() override { return creds.DUZAccessCredentials; }
};

class OtherCredsManager : public sdk::CredsManager {
 public:
  Result<sdk::Credentials> GetCreds() override { return sdk::Credentials{}; }
  Result<std::string> GetDUZCreds() override { return std::string(); }
  Result<std::string> GetDUZCredsWithoutValidation() override { return std::string(); }
};

class FakeAuth : public sdk::AuthApi {
 public:
  sdk::CredsManager* mgr = nullptr;
  sdk::CredsManager* GetCredsManager() override { return mgr; }
};

class FakeClient : public sdk::AdminClient {
 public:
  FakeCredsManager creds;
  FakeAuth auth;
  sdk::Config config;
  std::map<int64_t, std::string> itemsById;
  std::map<std::string, int64_t> itemsByName;
  std::vector<sdk::GwClusterIdentity> gateways;
  std::optional<sdk::GetAccountDetailsOutput> account;
  std::string accessId = "p-access", uniqueId = "uid-1";
  std::string extractToken;
  std::string tempToken;
  int describeCalls = 0;

  FakeClient() { auth.mgr = &creds; }
  sdk::AuthApi* GetAuthApi() override { return &auth; }
  sdk::Config GetConfig() override { return config; }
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
  Result<std::vector<sdk::GwClusterIdentity>> ListGateways(const std::string&) override { return gateways; }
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

}  // namespace morvelin::client::testing

namespace morvelin::client::testing {

// Every test binary of the command layer runs with HOME in a fresh temporary
// folder, so nothing reads or writes the real per-user folder.
class TempHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/mv-client-test-XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    if (dir != nullptr) {
      home_ = dir;
      ::setenv("HOME", dir, 1);
    }
  }
  void TearDown() override {
    if (!home_.empty()) std::system(("rm -rf '" + home_ + "'").c_str());
  }

 private:
  std::string home_;
};
inline ::testing::Environment* const kTempHome = ::testing::AddGlobalTestEnvironment(new TempHomeEnvironment);

}  // namespace morvelin::client::testing
