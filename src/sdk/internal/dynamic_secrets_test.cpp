// Dynamic-secret details written through the client: the requests sent, the
// encrypted details that decrypt back, and the producer-side calls.
#include "sdk/internal/secret_write_testing.h"

namespace morvelin::sdk::internal {
namespace {

// Drives the client's dynamic-secret calls against fake servers and then inspects the requests
// those servers recorded. SetUp adds an upload-credentials handler and a fixed item reply to the
// servers the base fixture starts, so the base SetUp has to run first. A create or update asks for
// upload credentials, encrypts the details, writes the item and returns a result. The tests
// decrypt what was sent with the fixture's own creds() to prove the round trip. Routes and flags
// can be changed in the middle of a test, and the next request sees the change.
class DynamicSecrets : public SecretWrite {
 protected:
  void SetUp() override {
    SecretWrite::SetUp();
    // The handler calls upload() on each request instead of holding a ready reply, so a test can
    // set uploadRefused_ after SetUp and still change the outcome.
    duz_->Route("GET", "/upload-dynamic-secret-details-creds",
                [this](const RecordedRequest& r) { return upload(r); });
    // This reply answers the read-back that follows a create, and it is where the id 42 expected
    // by the create tests comes from.
    duz_->Route("GET", "/item", Reply::Json(200, R"({"item_id":42,"item_name":"/a/dyn"})"));
  }

  AnyMap lastBody(const std::string& method, const std::string& path) { return bodyOf(last(method, path)); }
};

TEST_F(DynamicSecrets, DetailsAndValueHelpersRoundTrip) {
  auto c = newClient();
  // The user name is distinctive on purpose: finding it in the encrypted text would show that the
  // details leaked through unencrypted.
  const std::string details = R"({"user":"root-Mw6Tc3Kp9X"})";
  auto enc = c->EncryptDetails(creds(), crypto_ex::AsBytes(details));
  ASSERT_TRUE(enc.has_value()) << enc.error().Message();
  EXPECT_EQ(enc->find("root-Mw6Tc3Kp9X"), std::string::npos);
  auto plain = c->DecryptDetails(creds(), crypto_ex::AsBytes(*enc));
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_EQ(*plain, details);
  // Details decrypt with an empty last argument, while the value below is encrypted and decrypted
  // with "/a/dyn". value_or turns a failed decryption into a plain mismatch.
  EXPECT_EQ(c->decryptSecret(creds(), *enc, "").value_or(""), details);

  auto value = c->EncryptDynamicSecretValue(creds(), "v4lue", "/a/dyn");
  ASSERT_TRUE(value.has_value()) << value.error().Message();
  EXPECT_EQ(c->decryptSecret(creds(), *value, "/a/dyn").value_or(""), "v4lue");

  // Text that is not a ciphertext fails, never crashes.
  for (const std::string& bad : std::vector<std::string>{"not base64!", "AAAA", enc->substr(0, enc->size() / 2)})
    EXPECT_FALSE(c->DecryptDetails(creds(), crypto_ex::AsBytes(bad)).has_value()) << bad;
}

TEST_F(DynamicSecrets, CreateEncryptsDetailsAndReturnsTheNewId) {
  auto c = newClient();
  const std::string details = R"({"user":"root-Mw6Tc3Kp9X","password":"pw"})";
  types::CreateDynamicSecretInput in;
  // Blanks are removed inside the name as well as around it: " /a / dyn " has to reach the service
  // as "/a/dyn" in the credentials request, the item body and the read-back.
  in.Name = " /a / dyn ";
  // The default-key marker sits between other characters here, so containing it is enough; the
  // update test passes the bare marker and expects the same empty key name.
  in.ProtectionKey = "x__account-def-secrets-key__y";
  in.ProducerType = "mysql";
  in.ProducerMetadata = "meta";
  in.ProducerDetails = details;
  in.Tags = {"t1", "t2"};
  in.ItemProtected = true;
  in.Body = types::SetItemRequestBodyParams{};
  in.Body->DynamicSecretProducerInfo.ProducerStatus = types::ProducerStatus("ProducerActive");

  auto out = c->CreateDynamicSecret(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->ItemID, 42);

  const auto* creds = last("GET", "/upload-dynamic-secret-details-creds");
  ASSERT_NE(creds, nullptr);
  EXPECT_EQ(query(*creds, "dynamic_secret_name"), "/a/dyn");
  EXPECT_EQ(query(*creds, "protection_key_name"), "");  // the default-key marker names the default key
  // The item does not exist yet, so the credentials are requested with id 0; an update sends the
  // real id instead.
  EXPECT_EQ(query(*creds, "item_id"), "0");

  const auto* create = last("POST", "/item");
  ASSERT_NE(create, nullptr);
  // The search covers the raw body, so the plain user name would be found in whichever field it
  // appeared.
  EXPECT_EQ(create->body.find("root-Mw6Tc3Kp9X"), std::string::npos);
  const AnyMap m = lastBody("POST", "/item");
  EXPECT_EQ(text(m, "item_name"), "/a/dyn");
  EXPECT_EQ(text(m, "item_type"), "DYNAMIC_SECRET");
  // The list {"t1", "t2"} travels as one comma-joined string.
  EXPECT_EQ(text(m, "tags"), "t1,t2");
  EXPECT_EQ(*m.at("delete_protection").As<bool>(), true);
  EXPECT_EQ(text(m, "upload_dynamic_secret_details_creds"), "upload-op-creds");
  // The local pointer named creds hides the fixture's method, hence the explicit this.
  auto plain = c->decryptSecret(this->creds(), text(m, "dynamic_secret_enc_details"), "");
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_EQ(*plain, details);
  // The producer starts inactive whatever the caller's body said.
  const auto& producer = *m.at("dynamic_secret_producer_details").As<AnyMap>();
  EXPECT_EQ(text(producer, "producer_status"), "ProducerInActive");
  EXPECT_EQ(text(producer, "producer_type"), "mysql");
  EXPECT_EQ(text(producer, "producer_metadata"), "meta");

  const auto* readBack = last("GET", "/item");
  ASSERT_NE(readBack, nullptr);
  EXPECT_EQ(query(*readBack, "item_name"), "/a/dyn");
}

TEST_F(DynamicSecrets, CreateWithoutBodyAndWithClassicKey) {
  // With a classic protection key the write goes to the gateway's own endpoint instead of POST
  // /item, and the details travel in plain form inside secret_plain_vals.
  protectionKeyType_ = "CLASSIC_KEY";
  gw_->Route("POST", "/api/item-with-classic-protection-key", Reply::Json(201, "{}"));
  auto c = newClient();
  // Body stays unset, yet the producer block must still be sent with its inactive status.
  auto out = c->CreateDynamicSecret({.Name = "/a/dyn", .ProducerType = "pg", .ProducerDetails = "{\"k\":1}"});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  // The gateway answered with an empty object, so 42 can come only from the read-back through GET
  // /item.
  EXPECT_EQ(out->ItemID, 42);
  EXPECT_EQ(last("POST", "/item"), nullptr);
  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The map is copied out because the parsed document is a temporary that ends with this
  // statement; ck below then refers into the copy.
  const auto m = *json::ParseAny(reqs[0].body).value().As<AnyMap>();
  const auto& ck = *m.at("secret_with_classic_key_value").As<AnyMap>();
  EXPECT_EQ(text(*ck.at("secret_plain_vals").As<AnyMap>(), "SECRET"), "{\"k\":1}");
  EXPECT_EQ(text(*m.at("dynamic_secret_producer_details").As<AnyMap>(), "producer_status"),
            "ProducerInActive");
}

TEST_F(DynamicSecrets, CreateFailures) {
  auto c = newClient();
  // The item exists once created; a failed read-back is still reported.
  duz_->Route("GET", "/item", Reply::Json(404, R"({"error":"ItemNotFound","message":"gone"})"));
  auto r = c->CreateDynamicSecret({.Name = "/a/dyn", .ProducerDetails = "{}"});
  ASSERT_FALSE(r.has_value());
  // The POST was recorded, so the failure comes from the read-back and the item was already
  // written when the caller saw the error.
  EXPECT_NE(last("POST", "/item"), nullptr);

  // The first create left a POST in the log; without clearing it, the closing check that nothing
  // was posted would fail.
  duz_->ClearRequests();
  uploadRefused_ = true;
  r = c->CreateDynamicSecret({.Name = "/a/dyn", .ProducerDetails = "{}"});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with(
      "Desc: failed to obtain upload dynamic secret details credentials, Error: "))
      << r.error().Message();
  // Credentials are obtained before the item is written, so a refusal leaves nothing created.
  EXPECT_EQ(last("POST", "/item"), nullptr);
}

TEST_F(DynamicSecrets, UpdateSummaryMatchesTheNextRead) {
  auto c = newClient();
  const std::string details = R"({"user":"admin"})";
  types::UpdateDynamicSecretDetailsInput in;
  in.Name = "/a/dyn";
  in.ItemID = 42;
  in.ProtectionKey = "__account-def-secrets-key__";
  in.ProducerDetails = details;
  in.UserTtl = "60m";
  in.Metadata = "md";
  auto out = c->UpdateDynamicSecretDetails(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();

  const auto* creds = last("GET", "/upload-dynamic-secret-details-creds");
  ASSERT_NE(creds, nullptr);
  EXPECT_EQ(query(*creds, "item_id"), "42");
  EXPECT_EQ(query(*creds, "protection_key_name"), "");
  const AnyMap m = lastBody("PUT", "/item");
  EXPECT_EQ(text(m, "item_name"), "/a/dyn");
  // Without a NewName the current name is repeated as the new one, so the field is present in
  // either case.
  EXPECT_EQ(text(m, "new_item_name"), "/a/dyn");
  EXPECT_EQ(text(m, "item_metadata"), "md");
  EXPECT_EQ(text(*m.at("dynamic_secret_producer_details").As<AnyMap>(), "user_ttl"), "60m");
  const std::string enc = text(m, "dynamic_secret_enc_details");
  EXPECT_EQ(c->decryptSecret(this->creds(), enc, "").value_or("<failed>"), details);
  // The summary is computed from the encrypted text, not the plain details, which lets a later
  // read of the same ciphertext arrive at the same value.
  EXPECT_EQ(out->ProducerDetailsSummery, detailsSummary(enc));

  // The handler refers to the local enc, so it may run only while this test body is active. It
  // returns exactly the ciphertext the update sent, with the matching derivation credentials.
  duz_->Route("GET", "/dynamic-secret-details-access-creds", [&](const RecordedRequest&) {
    duz::DynamicSecretDetailsAccessCredsReplyObj r;
    r.DynamicSecretEncDetails = enc;
    r.DynamicSecretName = "/a/dyn";
    r.ProtectionKeyDerivationCreds = this->creds();
    return Reply::Json(200, json::Marshal(r).value());
  });
  auto read = c->GetDynamicSecretDetails({.Name = "/a/dyn"});
  ASSERT_TRUE(read.has_value()) << read.error().Message();
  EXPECT_EQ(read->ProducerDetails, details);
  EXPECT_EQ(read->ProducerDetailsSummery, out->ProducerDetailsSummery);

  // A rename asks under the old name and sends the new one.
  in.NewName = "/a/dyn2";
  // Empty details give an empty summary, though the update itself still goes through and still
  // asks for upload credentials.
  in.ProducerDetails.clear();
  out = c->UpdateDynamicSecretDetails(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->ProducerDetailsSummery, "");
  EXPECT_EQ(text(lastBody("PUT", "/item"), "new_item_name"), "/a/dyn2");
  EXPECT_EQ(query(*last("GET", "/upload-dynamic-secret-details-creds"), "dynamic_secret_name"), "/a/dyn");

  uploadRefused_ = true;
  // The same input succeeded just before, so the refused credentials are the sole cause of this
  // failure.
  auto refused = c->UpdateDynamicSecretDetails(in);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Message().starts_with(
      "Desc: failed to obtain upload dynamic secret details credentials, Error: "))
      << refused.error().Message();
}

TEST_F(DynamicSecrets, ProducerCredsAndPush) {
  duz_->Route("GET", "/dynamic-secret-producer-cred",
              Reply::Json(200, R"({"producer_protection_key_derivation_creds":"pc","expiry":99})"));
  duz_->Route("POST", "/push-dynamic-secret-value", Reply::Json(201, "{}"));
  auto c = newClient();
  // The arguments map in order to the item id, value id, consumer credentials and receipt handle
  // checked below; the item is addressed by id, and its name stays empty.
  auto creds = c->GetDynamicSecretProducerCreds(42, "v1", "consumer", "handle");
  ASSERT_TRUE(creds.has_value()) << creds.error().Message();
  EXPECT_EQ(creds->ProducerProtectionKeyDerivationCreds, "pc");
  EXPECT_EQ(creds->Expiry, 99);
  const auto* get = last("GET", "/dynamic-secret-producer-cred");
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(query(*get, "item_id"), "42");
  EXPECT_EQ(query(*get, "item_name"), "");
  EXPECT_EQ(query(*get, "dynamic_secret_value_id"), "v1");
  EXPECT_EQ(query(*get, "consumer_protection_key_derivation_creds"), "consumer");
  EXPECT_EQ(query(*get, "message_receipt_handle"), "handle");

  duz::PushDynamicSecretValueReqParams push;
  push.ItemName = "/a/dyn";
  push.ItemID = 42;
  push.ValueId = "v1";
  push.Value = "ZW5j";
  push.ProducerProtectionKeyDerivationCreds = "pc";
  ASSERT_TRUE(c->PushDynamicSecretValue(push).has_value());
  const AnyMap m = lastBody("POST", "/push-dynamic-secret-value");
  EXPECT_EQ(text(m, "dynamic_secret_value_id"), "v1");
  // The pushed value arrives exactly as given: the client neither encrypts nor re-encodes it here.
  EXPECT_EQ(text(m, "dynamic_secret_value"), "ZW5j");
  EXPECT_EQ(text(m, "producer_protection_key_derivation_creds"), "pc");

  // This route takes the place of the 201 above, so the identical push now fails and must carry
  // the service's error code in its message.
  duz_->Route("POST", "/push-dynamic-secret-value",
              Reply::Json(403, R"({"error":"Forbidden","message":"no"})"));
  auto refused = c->PushDynamicSecretValue(push);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().Message().find("Forbidden"), std::string::npos) << refused.error().Message();
}

}  // namespace
}  // namespace morvelin::sdk::internal
