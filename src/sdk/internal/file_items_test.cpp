// Gateway file items: the content goes to the fake gateway with the item's
// settings in the query; the account service only names key and gateway.
#include "sdk/internal/secret_write_testing.h"

namespace morvelin::sdk::internal {
namespace {

class FileItems : public SecretWrite {
 protected:
  void SetUp() override {
    SecretWrite::SetUp();
    protectionKeyType_ = "CLASSIC_KEY";
  }

  // Access credentials naming a classic key at the given gateway.
  void routeAccess(const std::string& keyType, const std::string& gatewayURL) {
    duz::SecretAccessCredsReplyObj out;
    out.ProtectionKeyType = keyType;
    types::ProtectionClassicKeyDetails d;
    d.ClassicKeyItemId = 77;
    d.GatewayUrl = gatewayURL;
    out.ProtectionClassicKeyDetails = d;
    duz_->Route("GET", "/secret-access-creds", Reply::Json(200, json::Marshal(out).value()));
  }

  static types::GatewayFileItemValueInput fileInput() {
    types::GatewayFileItemValueInput in;
    in.Name = "/files/cert.pem";
    in.Value = "file-content";
    in.Metadata = "md";
    in.ProtectionKey = "ck";
    in.Tags = {"a", "b"};
    in.ItemAccessibility = 1;
    in.ItemProtected = false;
    in.Body = types::SetItemRequestBodyParams{};
    in.Body->StaticSecretInfo = types::StaticSecretDetailsInfo{};
    in.Body->StaticSecretInfo->Format = "text";
    return in;
  }
};

std::map<std::string, std::string> flatQuery(const RecordedRequest& r) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : r.query) out[k] = v.empty() ? "" : v[0];
  return out;
}

TEST_F(FileItems, CreateSendsContentAndSettingsToTheGateway) {
  gw_->Route("POST", "/api/item/secret", Reply::Json(201, "{}"));
  auto c = newClient();
  auto out = c->CreateGatewayFileItem(fileInput());
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->ItemID, 0);
  EXPECT_EQ(last("POST", "/item"), nullptr);  // nothing goes to the account service

  const auto* up = last("GET", "/upload-secret-creds");
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(query(*up, "secret_name"), "/files/cert.pem");
  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_TRUE(reqs[0].Header("Authorization").starts_with("Bearer "));
  EXPECT_EQ(flatQuery(reqs[0]), (std::map<std::string, std::string>{{"item_name", "/files/cert.pem"},
                                                                    {"item_type", "STATIC_SECRET"},
                                                                    {"item_sub_type", "file"},
                                                                    {"item_accessibility", "1"},
                                                                    {"item_metadata", "md"},
                                                                    {"tags", "a,b"},
                                                                    {"protection_key_name", "ck"},
                                                                    {"delete_protection", "false"}}));
  const auto m = *json::ParseAny(reqs[0].body).value().As<AnyMap>();
  EXPECT_EQ(*m.at("item_value").As<std::string>(), "file-content");
  EXPECT_EQ(*m.at("static_secret_info").As<AnyMap>()->at("format").As<std::string>(), "text");
  EXPECT_EQ(m.count("item_custom_fields_details"), 0u);
}

TEST_F(FileItems, UpdateSendsNoMetadataNorTagsAndAlwaysTheValue) {
  gw_->Route("PUT", "/api/item/secret/value", Reply::Json(202, "{}"));
  auto c = newClient();
  auto in = fileInput();
  in.Value.clear();
  in.ItemProtected.reset();
  in.Body.reset();
  ASSERT_TRUE(c->UpdateGatewayFileItemValue(in).has_value());
  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(flatQuery(reqs[0]), (std::map<std::string, std::string>{{"item_name", "/files/cert.pem"},
                                                                    {"item_type", "STATIC_SECRET"},
                                                                    {"item_sub_type", "file"},
                                                                    {"item_accessibility", "1"},
                                                                    {"protection_key_name", "ck"}}));
  EXPECT_EQ(reqs[0].body, R"({"item_value":""})");
}

TEST_F(FileItems, ReadTakesTheValueFromTheGateway) {
  routeAccess("CLASSIC_KEY", gw_->BaseUrl());
  gw_->Route("GET", "/api/item/secret/value", Reply::Json(202, R"({"value":"the-content"})"));
  auto c = newClient();
  auto out = c->GetGatewayFileItemValue({.Name = "/files/cert.pem", .Version = 3, .ID = 9});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->Value, "the-content");
  const auto* acc = last("GET", "/secret-access-creds");
  ASSERT_NE(acc, nullptr);
  EXPECT_EQ(query(*acc, "item_name"), "/files/cert.pem");
  EXPECT_EQ(query(*acc, "item_version"), "3");
  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(flatQuery(reqs[0]), (std::map<std::string, std::string>{{"item_sub_type", "file"},
                                                                    {"item_accessibility", "0"},
                                                                    {"item_name", "/files/cert.pem"},
                                                                    {"item_id", "9"},
                                                                    {"item_version", "3"}}));

  // Neither name nor id: only the sub-type and the accessibility.
  gw_->ClearRequests();
  ASSERT_TRUE(c->GetGatewayFileItemValue({}).has_value());
  reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(flatQuery(reqs[0]),
            (std::map<std::string, std::string>{{"item_sub_type", "file"}, {"item_accessibility", "0"}}));
}

TEST_F(FileItems, GatewayUrlOverride) {
  gw_->Route("POST", "/api/item/secret", Reply::Json(201, "{}"));
  auto other = FakeServer::Start();
  other->Route("POST", "/api/item/secret", Reply::Json(201, "{}"));
  auto c = newClient();
  auto in = fileInput();
  in.GatewayUrl = "   ";  // spaces do not override the URL of the credentials
  ASSERT_TRUE(c->CreateGatewayFileItem(in).has_value());
  EXPECT_EQ(gw_->RequestCount(), 1u);
  in.GatewayUrl = " " + other->BaseUrl() + " ";
  ASSERT_TRUE(c->CreateGatewayFileItem(in).has_value());
  EXPECT_EQ(gw_->RequestCount(), 1u);
  EXPECT_EQ(other->RequestCount(), 1u);
}

TEST_F(FileItems, Failures) {
  auto c = newClient();
  struct Case {
    std::string name, keyType, gatewayURL, want;
  };
  for (const auto& tc : std::vector<Case>{
           {"QMX key", "AES256GCM", gw_->BaseUrl(),
            "gateway file item flow requires a classic protection key"},
           {"no gateway", "CLASSIC_KEY", "", "gateway file item flow requires a gateway URL"},
       }) {
    SCOPED_TRACE(tc.name);
    duz::DerivationCredsReplyObj up;
    up.ProtectionKeyType = tc.keyType;
    types::ProtectionClassicKeyDetails d;
    d.GatewayUrl = tc.gatewayURL;
    up.ProtectionClassicKeyDetails = d;
    duz_->Route("GET", "/upload-secret-creds", Reply::Json(200, json::Marshal(up).value()));
    routeAccess(tc.keyType, tc.gatewayURL);
    auto created = c->CreateGatewayFileItem(fileInput());
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().Message(), tc.want);
    auto read = c->GetGatewayFileItemValue({.Name = "/f"});
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().Message(), tc.want);
  }
  EXPECT_EQ(gw_->RequestCount(), 0u);

  duz_->Route("GET", "/secret-access-creds", Reply::Json(403, R"({"error":"Forbidden","message":"no"})"));
  auto refused = c->GetGatewayFileItemValue({.Name = "/f"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(
      refused.error().Message().starts_with("Desc: failed to obtain file item access credentials, Error: "))
      << refused.error().Message();

  routeAccess("CLASSIC_KEY", gw_->BaseUrl());
  gw_->Route("GET", "/api/item/secret/value", Reply::Json(202, "not json"));
  auto bad = c->GetGatewayFileItemValue({.Name = "/f"});
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().Message().find("Failed to unmarshal gateway file item value reply"),
            std::string::npos)
      << bad.error().Message();

  // The read accepts 202 only.
  gw_->Route("GET", "/api/item/secret/value", Reply::Json(200, R"({"value":"x"})"));
  auto wrongStatus = c->GetGatewayFileItemValue({.Name = "/f"});
  ASSERT_FALSE(wrongStatus.has_value());
  EXPECT_NE(wrongStatus.error().Message().find("Failed to send request to /api/item/secret/value"),
            std::string::npos)
      << wrongStatus.error().Message();
}

}  // namespace
}  // namespace morvelin::sdk::internal
