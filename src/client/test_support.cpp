#include "client/test_support.h"

#include <sstream>
#include <utility>

#include "core/urlx.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::client::testing {

MapCache::MapCache() = default;
MapCache::~MapCache() = default;
std::optional<Any> MapCache::Get(const std::string& k) {
  auto it = m.find(k);
  if (it == m.end()) return std::nullopt;
  return it->second;
}
void MapCache::Set(const std::string& k, Any v) { m[k] = std::move(v); }
void MapCache::Remove(const std::string& k) { m.erase(k); }
bool MapCache::HasDUZConnectivity() { return online; }

FakeCredsManager::FakeCredsManager() = default;
FakeCredsManager::~FakeCredsManager() = default;
Result<sdk::Credentials> FakeCredsManager::GetCreds() {
  if (err) return Fail(*err);
  return creds;
}
Result<std::string> FakeCredsManager::GetAuthCreds() { return creds.AuthAccessCredentials; }
Result<std::string> FakeCredsManager::GetKFMCreds() { return creds.KFMsAccessCredentials; }
Result<std::string> FakeCredsManager::GetDUZCreds() { return creds.DUZAccessCredentials; }
Result<std::string> FakeCredsManager::GetDUZCredsWithoutValidation() { return creds.DUZAccessCredentials; }

OtherCredsManager::OtherCredsManager() = default;
OtherCredsManager::~OtherCredsManager() = default;
Result<std::string> OtherCredsManager::GetAuthCreds() { return std::string(); }
Result<std::string> OtherCredsManager::GetKFMCreds() { return std::string(); }
Result<std::string> OtherCredsManager::GetDUZCreds() { return std::string(); }
Result<std::string> OtherCredsManager::GetDUZCredsWithoutValidation() { return std::string(); }

FakeClient::FakeClient() : credsPtr(std::make_shared<FakeCredsManager>()), creds(*credsPtr), mgr(credsPtr) {}
FakeClient::~FakeClient() = default;

std::shared_ptr<auth::CredsManagerI> FakeClient::GetCredsManager() { return mgr; }
std::shared_ptr<sdk::Config> FakeClient::GetConfig() { return std::make_shared<sdk::Config>(config); }
Result<sdk::AccessIdAndUid> FakeClient::GetAccessIdAndUidWithoutValidation() {
  return sdk::AccessIdAndUid{accessId, uniqueId};
}
Result<sdk::SubClaimsAndIds> FakeClient::GetSubClaimsWithoutValidation() {
  return sdk::SubClaimsAndIds{{}, accessId, uniqueId};
}
Result<types::DescribeItemOutput> FakeClient::DescribeItem(const sdk::DescribeItemInput& in) {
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
Result<sdk::GetAccountDetailsOutput> FakeClient::GetAccountDetails() {
  if (!account) return Fail("no account");
  return *account;
}
Result<sdk::TempTokenReply> FakeClient::GetTempToken(const sdk::Credentials&) {
  if (tempToken.empty()) return Fail("no temp token");
  return sdk::TempTokenReply{tempToken};
}
Result<std::optional<types::GwClusterIdentityListReplyObj>> FakeClient::ListGateways(const std::string&) {
  types::GwClusterIdentityListReplyObj out;
  out.GwClusterList = gateways;
  return std::optional<types::GwClusterIdentityListReplyObj>(std::move(out));
}
std::string FakeClient::ExtractTtoken() { return extractToken; }

std::shared_ptr<cli::Command> RootFor(const Registry& reg, CliConfig cfg) {
  auto root = std::make_shared<cli::Command>();
  root->Fn = [](cli::Context&) -> Result<void> { return {}; };
  auto shared = std::make_shared<const CliConfig>(std::move(cfg));
  cli::MustRegisterTree(*root, BuildCommandForest(reg, shared));
  return root;
}

RunOutcome RunLine(const Registry& reg, const std::vector<std::string>& args, CliConfig cfg) {
  auto root = RootFor(reg, std::move(cfg));
  std::ostringstream out;
  auto r = root->RunWith(args, &out, nullptr, {});
  RunOutcome o;
  o.out = out.str();
  if (!r) o.err = r.error();
  return o;
}

std::string FakeJWT(const std::string& claimsJSON) {
  return urlx::Base64RawURLEncode(R"({"alg":"none"})") + "." + urlx::Base64RawURLEncode(claimsJSON) + ".sig";
}

ScopedProcessGatewayURL::ScopedProcessGatewayURL(std::string url) { sdk::internal::SetGatewayURL(std::move(url)); }
ScopedProcessGatewayURL::~ScopedProcessGatewayURL() { sdk::internal::SetGatewayURL(""); }

}  // namespace morvelin::client::testing
