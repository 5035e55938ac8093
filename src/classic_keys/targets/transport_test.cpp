#include "classic_keys/targets/transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "classic_keys/targets/aws/kms_client.h"
#include "classic_keys/targets/salesforce/connector.h"
#include "core/testing/loopback_listener.h"

namespace morvelin::kms {
namespace {

// The services' hosts all lead to a peer that takes the connection and never
// answers (not even the TLS handshake): each request ends at the transport's
// limit with a message naming the call.
TEST(KeyStoreTransport, EveryRequestEndsAtItsLimitWhenTheServiceNeverAnswers) {
  local_server::LoopbackListener silent(local_server::NeverAnswer);
  const std::string peer = "127.0.0.1:" + std::to_string(silent.Port());
  Transport t;
  t.hosts = {{"kms.us-east-1.amazonaws.com", peer}, {"v.vault.azure.net", peer}, {"org.my.salesforce.com", peer}};
  t.sleep = [](Duration) {};
  t.requestLimit = Milliseconds(300);
  SetTransport(t);
  struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string want;
    int requests;
  } cases[] = {
      {"AWS KMS",
       [] {
         aws::KmsClient c({"AKIDTEST", "secret", ""}, "us-east-1");
         auto r = c.DescribeKey("k-1");
         return r ? "" : r.error().Message();
       },
       "operation error KMS: DescribeKey, https response error: KMS DescribeKey timed out after 300ms", 1},
      {"Key Vault",
       [] {
         http_ex::HttpRequest req;
         req.url = "https://v.vault.azure.net/keys/k-1?api-version=7.4";
         auto r = Send(req);
         return r ? "" : r.error().Message();
       },
       "request to v.vault.azure.net timed out after 300ms", 1},
      {"Salesforce",
       [] {
         types::SalesforceTargetDetails d;
         d.AuthFlow = "USER-PASSWORD";
         d.TenantUrl = "https://org.my.salesforce.com";
         auto r = targets::salesforce::getAuthToken(d);
         return r ? "" : r.error().Message();
       },
       "salesforce failed to get token: send request failed after 3 attempts. Salesforce authorize timed out after "
       "300ms",
       3},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.run(), c.want) << c.name;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(290) * c.requests) << c.name;
    EXPECT_LT(took, std::chrono::seconds(10)) << c.name;
  }
  SetTransport(std::nullopt);
}

}  // namespace
}  // namespace morvelin::kms
