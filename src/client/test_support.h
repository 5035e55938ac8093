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
#include "sdk/client.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::client::testing {

// The process-wide client cache of a gateway process, in a map.
class MapCache : public Cache {
 public:
  MapCache();
  ~MapCache() override;
  std::map<std::string, Any> m;
  bool online = true;
  std::optional<Any> Get(const std::string& k) override;
  void Set(const std::string& k, Any v) override;
  void Remove(const std::string& k) override;
  bool HasDUZConnectivity() override;
};

class FakeCredsManager : public auth::CredsManagerI, public auth::SystemAccessCredsGetter {
 public:
  FakeCredsManager();
  ~FakeCredsManager() override;
  sdk::Credentials creds;
  std::optional<Error> err;
  Result<sdk::Credentials> GetCreds() override;
  Result<std::string> GetAuthCreds() override;
  Result<std::string> GetKFMCreds() override;
  Result<std::string> GetDUZCreds() override;
  Result<std::string> GetDUZCredsWithoutValidation() override;
};

// A manager of neither kind that holds whole credentials records.
class OtherCredsManager : public auth::CredsManagerI {
 public:
  OtherCredsManager();
  ~OtherCredsManager() override;
  Result<std::string> GetAuthCreds() override;
  Result<std::string> GetKFMCreds() override;
  Result<std::string> GetDUZCreds() override;
  Result<std::string> GetDUZCredsWithoutValidation() override;
};

// The members are defined in test_support.cpp, so that a test's own
// platform (a class derived from this one) does not compile them again.
class FakeClient : public sdk::testing::ClientStub {
 public:
  FakeClient();
  ~FakeClient() override;

  // Shared with the client's manager slot; a test may point `mgr` elsewhere.
  std::shared_ptr<FakeCredsManager> credsPtr;
  FakeCredsManager& creds;
  std::shared_ptr<auth::CredsManagerI> mgr;
  sdk::Config config;
  std::map<int64_t, std::string> itemsById;
  std::map<std::string, int64_t> itemsByName;
  std::vector<sdk::GwClusterIdentity> gateways;
  std::optional<sdk::GetAccountDetailsOutput> account;
  std::string accessId = "p-access", uniqueId = "uid-1";
  std::string extractToken;
  std::string tempToken;
  int describeCalls = 0;

  std::shared_ptr<auth::CredsManagerI> GetCredsManager() override;
  std::shared_ptr<sdk::Config> GetConfig() override;
  Result<sdk::AccessIdAndUid> GetAccessIdAndUidWithoutValidation() override;
  Result<sdk::SubClaimsAndIds> GetSubClaimsWithoutValidation() override;
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override;
  Result<sdk::GetAccountDetailsOutput> GetAccountDetails() override;
  Result<sdk::TempTokenReply> GetTempToken(const sdk::Credentials&) override;
  Result<std::optional<types::GwClusterIdentityListReplyObj>> ListGateways(const std::string&) override;
  std::string ExtractTtoken() override;
};

// A root command over a registry, as the program builds it.
std::shared_ptr<cli::Command> RootFor(const Registry& reg, CliConfig cfg = {});

struct RunOutcome {
  std::string out;
  std::optional<Error> err;
};

RunOutcome RunLine(const Registry& reg, const std::vector<std::string>& args, CliConfig cfg = {});

// A JWT (unsigned) whose claims are the given JSON.
std::string FakeJWT(const std::string& claimsJSON);

// Sets the process-wide gateway URL for the scope; cleared after.
class ScopedProcessGatewayURL {
 public:
  explicit ScopedProcessGatewayURL(std::string url);
  ~ScopedProcessGatewayURL();
  ScopedProcessGatewayURL(const ScopedProcessGatewayURL&) = delete;
  ScopedProcessGatewayURL& operator=(const ScopedProcessGatewayURL&) = delete;
};

}  // namespace morvelin::client::testing

