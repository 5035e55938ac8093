#include <gtest/gtest.h>

#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;

class Certs : public forwardtest::ForwardTest {};

TEST_F(Certs, EachOperationForwardsOneRequest) {
  Run({
      {"certificates to renew", "GetCertificatesToRenew",
       [](AdminClient& c) { return AsJson(c.GetPKICertificatesToRenew({.GatewayClusterId = 12})); }, "GET",
       "/get-certificates-to-renew", "gateway_id=12", std::nullopt, R"({"body":{"item_ids":[5,9]}})",
       {R"("item_ids":[5,9])"}},
  });
}

}  // namespace
}  // namespace morvelin::sdk::internal
