// OIDC provider configuration and OIDC clients against a scripted account
// service, a scripted authentication service that signs client records, and
// real key-fragment fakes: the secret is encrypted on the client.
#include <crypt.h>

#include "sdk/internal/secret_write_testing.h"

namespace morvelin::sdk::internal {
namespace {

class OidcClients : public SecretWrite {
 protected:
  void SetUp() override {
    SecretWrite::SetUp();
    auth_ = FakeServer::Start();
    auth_->Route("POST", "/oidc/provider/clients/sign-set-request", [this](const RecordedRequest& r) {
      std::lock_guard lock(mu_);
      oidc::OidcSignSetClientRequest req;
      EXPECT_TRUE(json::Unmarshal(r.body, req));
      signedClients_.push_back(req);
      return Reply::Json(200, R"({"signed_set_oidc_client_token":"signed-)" +
                                  std::to_string(signedClients_.size()) + R"("})");
    });
    duz_->Route("GET", "/upload-oidc-client-creds", [this](const RecordedRequest& r) { return upload(r); });
    duz_->Route("GET", "/oidc-client-access-creds", [this](const RecordedRequest& r) { return access(r); });
    // The item as the platform describes it: the last signed record.
    duz_->Route("GET", "/item", [this](const RecordedRequest& r) {
      std::lock_guard lock(mu_);
      types::Item item;
      item.ItemName = query(r, "item_name");
      item.ProtectionKeyName = "my-key";
      if (!signedClients_.empty()) {
        types::OidcClientInfo info;
        info.ClientId = signedClients_.back().Client.ClientId;
        info.ClientSharedParams.RedirectURIs = signedClients_.back().Client.ClientSharedParams.RedirectURIs;
        item.ItemGeneralInfo->OidcClientInfo = info;
      }
      return Reply::Json(200, json::Marshal(item).value());
    });
  }

  std::shared_ptr<ClientImpl> client() {
    auto cl = testclient::NewStaticClient(testclient::LiveCreds(), duz_->BaseUrl(), {}, auth_->BaseUrl());
    EXPECT_TRUE(cl.has_value()) << cl.error().Message();
    return cl ? *cl : nullptr;
  }

  static bool HashMatches(const std::string& secret, const std::string& hash) {
    crypt_data data{};
    const char* again = crypt_rn(secret.c_str(), hash.c_str(), &data, sizeof(data));
    return again != nullptr && hash == again;
  }

  oidc::OidcSignSetClientRequest LastSigned() {
    std::lock_guard lock(mu_);
    return signedClients_.back();
  }

  std::unique_ptr<FakeServer> auth_;
  std::vector<oidc::OidcSignSetClientRequest> signedClients_;
};

bool IsLowerHex(const std::string& s) {
  return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(OidcClients, CreateReadRotateUpdate) {
  auto c = client();
  oidc::CreateClientInput in;
  in.ItemName = " /apps / portal ";
  in.ProtectionKey = "__account-def-secrets-key__";
  in.ClientSharedParams.RedirectURIs = {"https://portal/cb"};
  in.Tags = {"a", "b"};
  auto made = c->CreateOidcClient(in);
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_TRUE(made->ClientId.starts_with("c-"));
  EXPECT_EQ(made->ClientId.size(), 22u);
  EXPECT_EQ(made->ClientSecret.size(), 64u);
  EXPECT_TRUE(IsLowerHex(made->ClientSecret)) << made->ClientSecret;

  // The signed record holds the id and the bcrypt hash, never the secret.
  auto first = LastSigned();
  EXPECT_EQ(first.Client.ClientId, made->ClientId);
  EXPECT_FALSE(first.Update);
  EXPECT_TRUE(first.Client.HashedSecret.starts_with("$2b$10$"));
  EXPECT_TRUE(HashMatches(made->ClientSecret, first.Client.HashedSecret));
  EXPECT_EQ(first.Client.ClientSharedParams.RedirectURIs, std::vector<std::string>{"https://portal/cb"});

  // The upload credentials are asked for the account's default key by its
  // empty name; the item carries the signed record and the encrypted value.
  const auto* up = last("GET", "/upload-oidc-client-creds");
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(query(*up, "secret_name"), "/apps/portal");
  EXPECT_EQ(query(*up, "protection_key_name"), "");
  const auto* create = last("POST", "/item");
  ASSERT_NE(create, nullptr);
  auto body = bodyOf(create);
  EXPECT_EQ(text(body, "item_type"), "OIDC_CLIENT");
  EXPECT_EQ(text(body, "tags"), "a,b");
  EXPECT_EQ(text(*body.at("oidc_client_info").As<AnyMap>(), "set_oidc_client_signed_request"), "signed-1");
  EXPECT_EQ(create->body.find(made->ClientSecret), std::string::npos);

  auto read = c->GetOidcClientSecret("/apps/portal", 0, "", 0);
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(read->ClientSecret, made->ClientSecret);

  // A rotation signs a new hash for the same id, with the stored parameters.
  auto rotated = c->RotateOidcClientSecret("/apps/portal");
  ASSERT_TRUE(rotated) << rotated.error().Message();
  EXPECT_NE(rotated->ClientSecret, made->ClientSecret);
  auto second = LastSigned();
  EXPECT_TRUE(second.Update);
  EXPECT_EQ(second.Client.ClientId, made->ClientId);
  EXPECT_TRUE(HashMatches(rotated->ClientSecret, second.Client.HashedSecret));
  EXPECT_EQ(second.Client.ClientSharedParams.RedirectURIs, std::vector<std::string>{"https://portal/cb"});
  EXPECT_EQ(query(*last("GET", "/upload-oidc-client-creds"), "protection_key_name"), "my-key");
  EXPECT_EQ(c->GetOidcClientSecret("/apps/portal", 0, "", 0)->ClientSecret, rotated->ClientSecret);

  // An update keeps the secret and signs the new parameters.
  oidc::UpdateClientInput upd;
  upd.ItemName = "/apps/portal";
  upd.ProtectionKey = "other-key";
  upd.ClientSharedParams.RedirectURIs = {"https://portal/new"};
  ASSERT_TRUE(c->UpdateOidcClient(upd));
  auto third = LastSigned();
  EXPECT_TRUE(third.Update);
  EXPECT_EQ(third.Client.ClientId, made->ClientId);
  EXPECT_TRUE(HashMatches(rotated->ClientSecret, third.Client.HashedSecret));
  EXPECT_EQ(third.Client.ClientSharedParams.RedirectURIs, std::vector<std::string>{"https://portal/new"});
  EXPECT_EQ(query(*last("GET", "/upload-oidc-client-creds"), "protection_key_name"), "other-key");
  EXPECT_EQ(c->GetOidcClientSecret("/apps/portal", 0, "", 0)->ClientSecret, rotated->ClientSecret);

  // Another client gets its own id and secret.
  in.ItemName = "/apps/other";
  auto other = c->CreateOidcClient(in);
  ASSERT_TRUE(other) << other.error().Message();
  EXPECT_NE(other->ClientId, made->ClientId);
  EXPECT_NE(other->ClientSecret, made->ClientSecret);
}

TEST_F(OidcClients, FailuresAndEmptySecrets) {
  auto c = client();
  // Signing refused: nothing is stored.
  auth_->Route("POST", "/oidc/provider/clients/sign-set-request",
               Reply::Json(403, R"({"error":"Forbidden","message":"no"})"));
  auto refused = c->CreateOidcClient({.ItemName = "/x"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with("failed to sign create oidc client request: "))
      << refused.error().Message();
  EXPECT_EQ(last("POST", "/item"), nullptr);

  // No encrypted value: an empty secret, no error.
  duz_->Route("GET", "/oidc-client-access-creds", Reply::Json(200, R"({"secret_name":"/x"})"));
  auto empty = c->GetOidcClientSecret("/x", 0, "", 0);
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(empty->ClientSecret, "");

  duz_->Route("GET", "/oidc-client-access-creds", Reply::Json(404, R"({"error":"ItemNotFound","message":"gone"})"));
  auto gone = c->GetOidcClientSecret("/x", 0, "", 0);
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().Message().find("failed to obtain oidc client access credentials"), std::string::npos)
      << gone.error().Message();

  duz_->Route("GET", "/item", Reply::Json(404, R"({"error":"ItemNotFound","message":"gone"})"));
  auto missing = c->RotateOidcClientSecret("/x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("cannot retrieve oidc client /x: ")) << missing.error().Message();
}

TEST_F(OidcClients, ProviderConfiguration) {
  auto c = client();
  duz_->Route("GET", "/oidc/configuration",
              Reply::Json(200, R"({"signing_algorithm":"RS256","id_token_ttl":"1h","is_enabled":true})"));
  duz_->Route("POST", "/oidc/configuration", Reply::Json(200, "{}"));
  duz_->Route("DELETE", "/oidc/configuration", Reply::Json(204, ""));

  auto got = c->GetOidcConfiguration();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->IdTokenTtl, "1h");
  EXPECT_TRUE(got->IsEnabled);

  oidc::AuthServerConfiguration cfg;
  cfg.AccessTokenTtl = "15m";
  cfg.IsEnabled = true;
  ASSERT_TRUE(c->SetOidcConfiguration(cfg));
  EXPECT_EQ(last("POST", "/oidc/configuration")->body, R"({"configuration":{"access_token_ttl":"15m","is_enabled":true}})");
  ASSERT_TRUE(c->DeleteOidcConfiguration());
  const auto* del = last("DELETE", "/oidc/configuration");
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->Header("vuvazevuvov-accesscreds").empty(), false);
}

}  // namespace
}  // namespace morvelin::sdk::internal
