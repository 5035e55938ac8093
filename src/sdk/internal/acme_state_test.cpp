// The ACME state operations and the encrypted-value fetchers: one request
// each to the account service, its reply or refusal handed back unchanged.
#include <gtest/gtest.h>

#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;
namespace acme = duz::acme;

class AcmeState : public forwardtest::ForwardTest {};

acme::AccountSelectionInput account(const std::string& id) { return acme::AccountSelectionInput{id}; }

TEST_F(AcmeState, EachOperationForwardsOneRequest) {
  acme::GetAccountInput byDigest;
  byDigest.KeyDigest = "dig";
  acme::UpdateAccountInput deactivate;
  deactivate.Selection = account("acc-1");
  deactivate.NewAccountStatus = "deactivated";
  acme::GetOrderInput order;
  order.Selection = account("acc-1");
  order.OrderId = "ord-1";
  acme::UpdateOrderInput updateOrder;
  updateOrder.Selection = account("acc-1");
  updateOrder.OrderId = "ord-1";
  updateOrder.CertificateItemId = 7;
  updateOrder.CertificateItemVersion = 2;
  updateOrder.Status = "valid";
  acme::GetCertificateInfoInput noItem;
  noItem.Selection = account("acc-1");
  acme::GetAuthzInput authz;
  authz.Selection = account("acc-1");
  authz.AuthzId = "az-1";
  acme::CreateAuthzInput newAuthz;
  newAuthz.Selection = account("acc-1");
  newAuthz.Uri = "https://a.example";
  newAuthz.Type = "dns";
  acme::UpdateAuthzInput updateAuthz;
  updateAuthz.Selection = account("acc-1");
  updateAuthz.AuthzId = "az-1";
  updateAuthz.NewStatus = "valid";
  acme::ListOrdersInput orders;
  orders.Selection = account("acc-1");
  acme::CreateOrRotateNonceInput firstNonce;

  const std::string acc = R"({"account":{"account_id":"acc-1","status":"valid"}})";
  const std::string ord = R"({"order":{"order_id":"ord-1","status":"pending"}})";
  const std::string az = R"({"authz":{"authz_id":"az-1","status":"pending"}})";
  Run({
      {"nonce, none before", "AcmeCreateOrRotateNonce",
       [&](AdminClient& c) { return AsJson(c.AcmeCreateOrRotateNonce("iss-1", firstNonce)); }, "POST",
       "/acme/create-or-rotate-nonce", "display_id=iss-1", "{}", R"({"new_nonce":"n2"})", {R"("n2")"}},
      {"create account", "AcmeCreateAccount",
       [&](AdminClient& c) { return AsJson(c.AcmeCreateAccount("iss-1", acme::CreateAccountInput{})); }, "POST",
       "/acme/account", "display_id=iss-1", "{}", acc, {"acc-1"}},
      {"list accounts", "AcmeListAccounts", [](AdminClient& c) { return AsJson(c.AcmeListAccounts("iss-1")); },
       "GET", "/acme/accounts", "display_id=iss-1", std::nullopt, R"({"accounts":[{"account_id":"acc-1"}]})",
       {"acc-1"}},
      {"get account by digest only", "AcmeGetAccount",
       [&](AdminClient& c) { return AsJson(c.AcmeGetAccount("iss-1", byDigest)); }, "GET", "/acme/account",
       "acme_key_digest=dig&display_id=iss-1", std::nullopt, acc, {"acc-1"}},
      {"get account with neither", "AcmeGetAccount",
       [&](AdminClient& c) { return AsJson(c.AcmeGetAccount("iss-1", acme::GetAccountInput{})); }, "GET",
       "/acme/account", "display_id=iss-1", std::nullopt, acc, {"acc-1"}},
      {"deactivate sends the id and the status only", "AcmeUpdateAccount",
       [&](AdminClient& c) { return AsJson(c.AcmeUpdateAccount("iss-1", deactivate)); }, "PUT", "/acme/account",
       "display_id=iss-1", R"({"acme_account_id":"acc-1","new_account_status":"deactivated"})", acc, {"acc-1"}},
      {"delete account", "AcmeDeleteAccount",
       [](AdminClient& c) { return AsJson(c.AcmeDeleteAccount("iss-1", "acc-1")); }, "DELETE", "/acme/account",
       "acme_account_id=acc-1&display_id=iss-1", std::nullopt, "", {}},
      {"create order", "AcmeCreateOrder",
       [&](AdminClient& c) { return AsJson(c.AcmeCreateOrder("iss-1", acme::CreateOrderInput{})); }, "POST",
       "/acme/order", "display_id=iss-1", std::nullopt, ord, {"ord-1"}},
      {"update order", "AcmeUpdateOrder",
       [&](AdminClient& c) { return AsJson(c.AcmeUpdateOrder("iss-1", updateOrder)); }, "PUT", "/acme/order",
       "display_id=iss-1",
       R"({"acme_account_id":"acc-1","order_id":"ord-1","certificate_item_id":7,"certificate_item_version":2,"status":"valid"})",
       ord, {"ord-1"}},
      {"get order", "AcmeGetOrder", [&](AdminClient& c) { return AsJson(c.AcmeGetOrder("iss-1", order)); },
       "GET", "/acme/order", "acme_account_id=acc-1&acme_order_id=ord-1&display_id=iss-1", std::nullopt, ord,
       {"ord-1"}},
      {"list orders", "AcmeListOrders", [&](AdminClient& c) { return AsJson(c.AcmeListOrders("iss-1", orders)); },
       "GET", "/acme/orders", "acme_account_id=acc-1&display_id=iss-1", std::nullopt,
       R"({"orders":[{"order_id":"ord-1"}]})", {"ord-1"}},
      {"certificate info without an item id sends no item", "AcmeGetCertificateInfo",
       [&](AdminClient& c) { return AsJson(c.AcmeGetCertificateInfo("iss-1", noItem)); }, "GET",
       "/acme/certificate-info", "acme_account_id=acc-1&display_id=iss-1", std::nullopt,
       R"({"CertificateItemId":9,"OrderStatus":"valid"})", {R"("OrderStatus":"valid")"}},
      {"get authz", "AcmeGetAuthz", [&](AdminClient& c) { return AsJson(c.AcmeGetAuthz("iss-1", authz)); },
       "GET", "/acme/authz", "acme_account_id=acc-1&acme_authz_id=az-1&display_id=iss-1", std::nullopt, az,
       {"az-1"}},
      {"create authz", "AcmeCreateAuthz",
       [&](AdminClient& c) { return AsJson(c.AcmeCreateAuthz("iss-1", newAuthz)); }, "POST", "/acme/authz",
       "display_id=iss-1", R"({"acme_account_id":"acc-1","uri":"https://a.example","type":"dns"})", az, {"az-1"}},
      {"update authz", "AcmeUpdateAuthz",
       [&](AdminClient& c) { return AsJson(c.AcmeUpdateAuthz("iss-1", updateAuthz)); }, "PUT", "/acme/authz",
       "display_id=iss-1", R"({"acme_account_id":"acc-1","authz_id":"az-1","new_status":"valid"})", az, {"az-1"}},
      {"external account binding", "AcmeGenerateExternalAccountBinding",
       [](AdminClient& c) { return AsJson(c.AcmeGenerateExternalAccountBinding("iss-1")); }, "POST",
       "/acme/external-account-binding", "display_id=iss-1", std::nullopt,
       R"({"external_account_binding":{"kid":"k1","key":"a2V5"}})", {R"("kid":"k1")"}},
  });
}

TEST_F(AcmeState, ANotFoundReplyKeepsItsCode) {
  duz_->Server().Enqueue(fake::Reply::Json(404, R"({"error":"NotFound","message":"no such account"})"));
  auto got = client_->AcmeGetAccount("iss-1", acme::GetAccountInput{account("gone")});
  ASSERT_FALSE(got);
  const auto* api = As<common::ApiError>(got.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->ErrorCode, 7);
}

TEST_F(AcmeState, EncryptedValueFetchersForwardNameAndVersion) {
  using Fetch = Result<std::optional<duz::GetEncryptedSecretReplyObj>> (AdminClient::*)(const std::string&, int32_t);
  struct Row {
    const char* op;
    Fetch fetch;
    const char* path;
  };
  const std::vector<Row> rows = {
      {"GetStaticSecretEncryptedValue", &AdminClient::GetStaticSecretEncryptedValue, "/encrypted-value/static-secret"},
      {"GetDynamicSecretEncryptedValue", &AdminClient::GetDynamicSecretEncryptedValue,
       "/encrypted-value/dynamic-secret"},
      {"GetRotatedSecretEncryptedValue", &AdminClient::GetRotatedSecretEncryptedValue,
       "/encrypted-value/rotated-secret"},
      {"GetTargetEncryptedValue", &AdminClient::GetTargetEncryptedValue, "/encrypted-value/target"},
      {"GetNotiForwarderEncryptedValue", &AdminClient::GetNotiForwarderEncryptedValue,
       "/encrypted-value/noti-forwarder"},
      {"GetClassicKeyEncryptedValue", &AdminClient::GetClassicKeyEncryptedValue, "/encrypted-value/classic-key"},
      {"GetCertificateEncryptedValue", &AdminClient::GetCertificateEncryptedValue, "/encrypted-value/certificate"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.op);
    duz_->Server().ClearRequests();
    duz_->Server().Enqueue(fake::Reply::Json(200, R"({"encrypted_values":{"SECRET":"enc"}})"));
    auto got = ((*client_).*(r.fetch))("/obj", 3);
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->EncryptedValues.at("SECRET"), "enc");
    auto reqs = duz_->Server().Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, r.path);
    EXPECT_NE(reqs[0].rawQuery.find("3"), std::string::npos) << reqs[0].rawQuery;
    EXPECT_NE(reqs[0].rawQuery.find("obj"), std::string::npos) << reqs[0].rawQuery;

    duz_->Server().Enqueue(fake::Reply::Json(403, R"({"error":"Forbidden","message":"not for you"})"));
    auto refused = ((*client_).*(r.fetch))("/obj", 3);
    ASSERT_FALSE(refused);
    EXPECT_NE(As<common::ApiError>(refused.error()), nullptr);
  }
}

}  // namespace
}  // namespace morvelin::sdk::internal
