// The gateway calls of classic-key protection against a fake gateway: the
// path, method, body and the one accepted status of each, and what the
// caller gets back.
#include "sdk/internal/classic_key_gateway.h"

#include <gtest/gtest.h>

#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/secret_write_testing.h"

namespace morvelin::sdk::internal {
namespace {

class ClassicKeyGateway : public SecretWrite {
 protected:
  types::ProtectionClassicKeyDetails details(const std::string& url) {
    types::ProtectionClassicKeyDetails d;
    d.ClassicKeyItemId = 77;
    d.ClassicKeyVersion = 2;
    d.GatewayUrl = url;
    d.ProtectedItemType = types::ItemType("CERTIFICATE");
    return d;
  }

  AnyMap onlyBody() {
    auto reqs = gw_->Requests();
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? AnyMap{} : *json::ParseAny(reqs.back().body).value().As<AnyMap>();
  }
};

TEST_F(ClassicKeyGateway, ClassicKeyCreationSendsTheValuesAndReturnsTheItem) {
  gw_->Route("POST", "/api/classic-key-with-classic-protection-key",
             Reply::Json(201, R"({"item_name":"/k","item_id":9,"display_id":"d9"})"));
  auto c = newClient();
  duz::CreateItemRequestParams req;
  req.ItemName = "/k";
  req.ItemType = types::ItemType("CLASSIC_KEY");
  types::SetClassicKeyDetailsInfo det;
  det.AutoRotate = true;
  types::BodySecretWithClassicKeyValue values;
  values.ProtectionClassicKeyDetails = details(gw_->BaseUrl());
  values.SecretPlainVals = {{"SECRET", "bWF0ZXJpYWw="}, {"CLASSIC_KEY_CERT", "Y2VydA=="}};
  auto item = GatewayCreateClassicKeyWithClassicKeyProtection(*c, req, det, values, std::nullopt,
                                                              types::CertificateFormat(""), {});
  ASSERT_TRUE(item) << item.error().Message();
  EXPECT_EQ(item->ItemID, 9);
  EXPECT_EQ(item->DisplayId, "d9");

  auto body = onlyBody();
  EXPECT_EQ(text(*body["create_item_req_params"].As<AnyMap>(), "item_name"), "/k");
  EXPECT_EQ(*body["classic_key_details"].As<AnyMap>()->at("auto_rotate").As<bool>(), true);
  const auto& sent = *body["secret_with_classic_key_value"].As<AnyMap>();
  const auto& plain = *sent.at("secret_plain_vals").As<AnyMap>();
  EXPECT_EQ(text(plain, "SECRET"), "bWF0ZXJpYWw=");
  EXPECT_EQ(text(plain, "CLASSIC_KEY_CERT"), "Y2VydA==");
  EXPECT_EQ(body.count("certificate_format"), 0u);  // empty: left out
  EXPECT_EQ(body.count("expiration_events"), 0u);
  EXPECT_EQ(body.count("certificate_template_info"), 1u);
  EXPECT_TRUE(gw_->Requests()[0].Header("Authorization").starts_with("Bearer "));
}

TEST_F(ClassicKeyGateway, ClassicKeyUpdateSendsItsThreeParts) {
  gw_->Route("PUT", "/api/classic-key-with-classic-protection-key", Reply::Json(202, "{}"));
  auto c = newClient();
  duz::UpdateItemRequestParams req;
  req.CurrentItemName = "/k";
  types::BodySecretWithClassicKeyValue values;
  values.ProtectionClassicKeyDetails = details(gw_->BaseUrl());
  types::SetClassicKeyDetailsInfo det;
  det.RotationInterval = 30;
  ASSERT_TRUE(GatewayUpdateClassicKeyWithClassicKeyProtection(*c, req, values, det));
  auto body = onlyBody();
  EXPECT_EQ(body.count("update_item_req_params"), 1u);
  EXPECT_EQ(*body["classic_key_details"].As<AnyMap>()->at("rotation_interval").As<double>(), 30);
  const auto& sent = *body["secret_with_classic_key_value"].As<AnyMap>();
  EXPECT_EQ(sent.count("secret_plain_vals"), 0u);  // no values: left out
  EXPECT_EQ(sent.count("protection_classic_key_details"), 1u);
}

TEST_F(ClassicKeyGateway, OnlyTheOneStatusIsAcceptedAndReplyFailuresAreTyped) {
  auto c = newClient();
  types::BodySecretWithClassicKeyValue values;
  values.ProtectionClassicKeyDetails = details(gw_->BaseUrl());
  struct Case {
    std::string name;
    Reply reply;
    std::string message;
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {"200 for a creation", Reply::Json(200, "{}"),
       "Desc: Failed to send request to /api/classic-key-with-classic-protection-key",
       common::ErrCodeSendFailed},
      {"reply not an item", Reply::Json(201, "[1]"),
       "Desc: Failed to unmarshal create classic key reply object", common::ErrCodeUnmarshal},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    gw_->Route("POST", "/api/classic-key-with-classic-protection-key", tc.reply);
    auto r = GatewayCreateClassicKeyWithClassicKeyProtection(*c, {}, {}, values, std::nullopt, {}, {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Message().starts_with(tc.message)) << r.error().Message();
    const auto* api = As<common::ApiError>(r.error());
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->ErrorCode, tc.code);
  }
  gw_->Route("PUT", "/api/classic-key-with-classic-protection-key", Reply::Json(200, "{}"));
  auto update = GatewayUpdateClassicKeyWithClassicKeyProtection(*c, {}, values, {});
  ASSERT_FALSE(update);
  EXPECT_TRUE(update.error().Message().starts_with(
      "Desc: Failed to send request to /api/classic-key-with-classic-protection-key"));
  EXPECT_EQ(gw_->RequestCount(), 3u);  // a refused status is not tried again
}

TEST_F(ClassicKeyGateway, DecryptionBodyAndTheSecretValue) {
  gw_->Route("POST", "/prefix/api/decrypt-item-with-classic-protection-key",
             Reply::Json(200, R"({"plain_values":{"SECRET":"s3cret","CLASSIC_KEY_CERT":"c"}})"));
  auto c = newClient();
  // A gateway URL with a path puts the request under it.
  auto d = details(gw_->BaseUrl() + "/prefix/");
  auto secret = c->GatewayDecryptItemWithClassicKeyProtectionSecret(5, "/item", 0, "", d);
  ASSERT_TRUE(secret) << secret.error().Message();
  EXPECT_EQ(*secret, "s3cret");
  auto body = onlyBody();
  EXPECT_EQ(*body["item_id"].As<double>(), 5);
  EXPECT_EQ(text(body, "item_name"), "/item");
  EXPECT_EQ(text(body, "item_type"), "CERTIFICATE");  // the details' type when none is given
  EXPECT_EQ(body.count("item_version"), 0u);
  EXPECT_EQ(*body["protection_classic_key_details"].As<AnyMap>()->at("classic_key_item_id").As<double>(), 77);

  gw_->ClearRequests();
  auto values = c->GatewayDecryptItemWithClassicKeyProtection(5, "/item", 4, "TARGET", d);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->at("CLASSIC_KEY_CERT"), "c");
  body = onlyBody();
  EXPECT_EQ(*body["item_version"].As<double>(), 4);
  EXPECT_EQ(text(body, "item_type"), "TARGET");
}

// An item whose value is empty comes back without "SECRET": empty text.
TEST_F(ClassicKeyGateway, DecryptionReplyWithoutTheSecretIsEmptyText) {
  auto c = newClient();
  const auto d = details(gw_->BaseUrl());
  gw_->Route("POST", "/api/decrypt-item-with-classic-protection-key",
             Reply::Json(200, R"({"plain_values":{"TARGET_SECRET":"x"}})"));
  auto missing = c->GatewayDecryptItemWithClassicKeyProtectionSecret(5, "/item", 1, "", d);
  ASSERT_TRUE(missing) << missing.error().Message();
  EXPECT_EQ(*missing, "");
  gw_->Route("POST", "/api/decrypt-item-with-classic-protection-key",
             Reply::Json(200, R"({"plain_values":{}})"));
  EXPECT_EQ(c->GatewayDecryptItemWithClassicKeyProtectionSecret(5, "/item", 1, "", d).value(), "");
  gw_->Route("POST", "/api/decrypt-item-with-classic-protection-key",
             Reply::Json(200, R"({"plain_values":{"SECRET":""}})"));
  EXPECT_EQ(c->GatewayDecryptItemWithClassicKeyProtectionSecret(5, "/item", 1, "", d).value(), "");
  gw_->Route("POST", "/api/decrypt-item-with-classic-protection-key", Reply::Json(200, "not json"));
  EXPECT_EQ(c->GatewayDecryptItemWithClassicKeyProtection(5, "/item", 1, "", d).error().Message(),
            "unable to decode response");
}

TEST_F(ClassicKeyGateway, VaultlessTokenizationWithAClassicKey) {
  gw_->Route("POST", "/api/vaultless-tokenize-with-classic-key",
             Reply::Json(200, R"({"encoded_text":"4111-9999","tweak":"AQI="})"));
  gw_->Route("POST", "/api/vaultless-detokenize-with-classic-key",
             Reply::Json(200, R"({"plain_text":"4111-1111"})"));
  auto c = newClient();
  const auto d = details(gw_->BaseUrl());
  auto tok = GatewayVaultlessTokenizeWithClassicKey(*c, "/tok", "4111-1111", types::Bytes{1, 2}, true, d);
  ASSERT_TRUE(tok) << tok.error().Message();
  EXPECT_EQ(tok->EncodedText, "4111-9999");
  EXPECT_EQ(tok->Tweak, (types::Bytes{1, 2}));
  auto body = onlyBody();
  EXPECT_EQ(text(body, "item_name"), "/tok");
  EXPECT_EQ(text(body, "text"), "4111-1111");
  EXPECT_EQ(text(body, "tweak"), "AQI=");
  EXPECT_EQ(*body["ignore_cache"].As<bool>(), true);
  EXPECT_EQ(*body["classic_key_details"].As<AnyMap>()->at("classic_key_item_id").As<double>(), 77);

  auto detok = GatewayVaultlessDetokenizeWithClassicKey(*c, "/tok", "4111-9999", {}, false, d);
  ASSERT_TRUE(detok) << detok.error().Message();
  EXPECT_EQ(detok->PlainText, "4111-1111");

  gw_->Route("POST", "/api/vaultless-detokenize-with-classic-key", Reply::Json(200, "[]"));
  EXPECT_EQ(GatewayVaultlessDetokenizeWithClassicKey(*c, "/tok", "x", {}, false, d).error().Message(),
            "unable to decode response");
  gw_->Route("POST", "/api/vaultless-tokenize-with-classic-key", Reply::Json(404, "{}"));
  EXPECT_TRUE(GatewayVaultlessTokenizeWithClassicKey(*c, "/tok", "x", {}, false, d)
                  .error()
                  .Message()
                  .starts_with("Desc: Failed to send request to /api/vaultless-tokenize-with-classic-key"));
}

}  // namespace
}  // namespace morvelin::sdk::internal
