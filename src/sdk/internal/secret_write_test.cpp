// The secret write road end to end: a scripted account service that keeps
// what it is sent, real key-fragment fakes, real AES-GCM on the client.
#include "sdk/internal/secret_write_testing.h"

#include "infra/crypto_ex/passwords.h"

namespace morvelin::sdk::internal {
namespace {

// The tests run a real ClientImpl against the fixture's scripted servers and check both what the
// client sends and what it returns. A write asks for upload credentials, encrypts the value and
// posts or puts the item; the fixture keeps the encrypted text, and a later read decrypts it
// again. For a classic key the plain value goes to the fake gateway instead. Tests change the
// behaviour by routing a path anew or by setting the fixture's flags before the call. The pointer
// from last() points into the fixture's own request list, so it must be used before that list is
// filled again.
TEST_F(SecretWrite, CreateThenReadBack) {
  auto c = newClient();
  types::CreateSecretInput in;
  in.Name = " /prod / db ";
  in.Value = "s3cr3t-value";
  in.Tags = {"a", "b"};
  auto out = c->CreateSecret(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  // The fake answers a create with item_id 5, yet the output is expected to hold 0: the id in the
  // service's reply is not handed on to the caller.
  EXPECT_EQ(out->ItemID, 0);

  const auto* create = last("POST", "/item");
  ASSERT_NE(create, nullptr);
  auto body = json::ParseAny(create->body).value();
  const auto& m = *body.As<AnyMap>();
  // The name is normalised before it is sent: the blanks at both ends and around the inner slash
  // go, so " /prod / db " becomes "/prod/db".
  EXPECT_EQ(*m.at("item_name").As<std::string>(), "/prod/db");
  EXPECT_EQ(*m.at("item_type").As<std::string>(), "STATIC_SECRET");
  EXPECT_EQ(*m.at("tags").As<std::string>(), "a,b");
  // The value travels encrypted in the body, with the upload credentials.
  EXPECT_EQ(*m.at("upload_secret_creds").As<std::string>(), "");
  // On a create the credentials lie beside the encrypted value inside secret_value, while the
  // request's own field of the same name stays empty. An update carries them at the top level, as
  // the next test expects.
  const auto& sv = *m.at("secret_value").As<AnyMap>();
  EXPECT_EQ(*sv.at("upload_secret_creds").As<std::string>(), "upload-op-creds");
  // Searching the raw body, not one field, catches the plain text wherever in the request it might
  // turn up.
  EXPECT_EQ(create->body.find("s3cr3t-value"), std::string::npos);

  // The read uses the normalised name, since the fixture files the encrypted text under the name
  // it was sent. Getting the plain text back shows that the write and read roads derive the same
  // key.
  auto got = c->GetSecretValue({.Name = "/prod/db"});
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->Value, "s3cr3t-value");
}

// Replaces an existing value and reads it back, pinning how the version options of an update are
// written on the wire.
TEST_F(SecretWrite, UpdateThenReadBack) {
  auto c = newClient();
  ASSERT_TRUE(c->CreateSecret({.Name = "/app/key", .Value = "one"}).has_value());
  types::UpdateSecretValueInput up;
  up.SecretName = "/app/key";
  up.NewSecretValue = "two";
  up.CreateNewVersion = false;
  up.LastVersionNumber = 3;
  auto r = c->UpdateSecretValue(up);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  const auto* put = last("PUT", "/item");
  ASSERT_NE(put, nullptr);
  auto body = json::ParseAny(put->body).value();
  const auto& m = *body.As<AnyMap>();
  // The flag travels as the text "false", not as a JSON boolean, while last_version below is a
  // JSON number and so is read as a double.
  EXPECT_EQ(*m.at("create_new_version").As<std::string>(), "false");
  EXPECT_EQ(*m.at("last_version").As<double>(), 3);
  EXPECT_EQ(*m.at("upload_secret_creds").As<std::string>(), "upload-op-creds");
  // The fixture overwrites the stored text under the same name, so a read that gives "two" proves
  // the new encrypted value arrived and "one" is gone.
  EXPECT_EQ(c->GetSecretValue({.Name = "/app/key"}).value().Value, "two");
}

// Follows the report that goes out beside a password write: when it is sent, what it holds, and
// that its failure does not touch the write. The expected counts are cumulative over the whole
// test.
TEST_F(SecretWrite, PasswordSecurityInfoFollowsAPasswordWrite) {
  // Scoring on, with a policy length of 12 in the account.
  duz_->Route("GET", "/account/", Reply::Json(200, R"({"general_settings":{"password_score":)"
                                                   R"({"enabled":true},"password_policy":{"password_length":12}}})"));
  duz_->Route("PUT", "/security-health/passwords", Reply::Json(202, "{}"));
  auto c = newClient();
  // Gives copies of the reports sent so far. Because they are copies, first and second stay valid
  // although later calls refill reqs_.
  auto sent = [&] {
    reqs_ = duz_->Requests();
    std::vector<RecordedRequest> out;
    for (const auto& r : reqs_)
      if (r.path == "/security-health/passwords") out.push_back(r);
    return out;
  };

  types::CreateSecretInput in;
  in.Name = "/web/login";
  in.SubType = "password";
  // The value is a JSON object with a password field, so the hash must cover that field alone and
  // not the whole text.
  in.Value = R"({"password":"hunter2-Qp7Nd4Gx3V","username":"bob"})";
  ASSERT_TRUE(c->CreateSecret(in));
  auto first = sent();
  ASSERT_EQ(first.size(), 1u);
  // The item name is expected twice, in the query here and in the body below.
  EXPECT_EQ(query(first[0], "item_name"), "/web/login");
  auto m = bodyOf(&first[0]);
  EXPECT_EQ(text(m, "item_name"), "/web/login");
  // Only the breach-detection hash of the password field leaves the client.
  EXPECT_EQ(text(m, "password_hash"), crypto_ex::NewBreachDetectionPasswordHash("hunter2-Qp7Nd4Gx3V"));
  EXPECT_EQ(first[0].body.find("hunter2-Qp7Nd4Gx3V"), std::string::npos);
  // Only the presence of the score is pinned, not its value, so a change in the scoring rules does
  // not break this test.
  EXPECT_EQ(m.count("score_status"), 1u);

  // A new value is reported too; a generic or personal secret is not.
  ASSERT_TRUE(c->UpdateSecretValue({.SecretName = "/web/login", .NewSecretValue = "plain-pass"}));
  auto second = sent();
  ASSERT_EQ(second.size(), 2u);
  // "plain-pass" is no JSON object, so there is no password field to pick out and the whole value
  // is hashed.
  EXPECT_EQ(text(bodyOf(&second[1]), "password_hash"), crypto_ex::NewBreachDetectionPasswordHash("plain-pass"));
  ASSERT_TRUE(c->CreateSecret({.Name = "/g", .Value = "x", .SubType = types::ItemSubType("generic")}));
  // The copy keeps the sub-type and the value of the reported secret; only the name and the
  // accessibility differ, so the accessibility must be what holds the report back.
  types::CreateSecretInput personal = in;
  personal.Name = "/p";
  personal.ItemAccessibility = 1;
  ASSERT_TRUE(c->CreateSecret(personal));
  // Still the two reports from before: one for the first create and one for the update.
  EXPECT_EQ(sent().size(), 2u);

  // Scoring off: nothing is sent, and the write still succeeds.
  duz_->Route("GET", "/account/", Reply::Json(200, R"({"general_settings":{}})"));
  ASSERT_TRUE(c->CreateSecret(in));
  EXPECT_EQ(sent().size(), 2u);
  // A refused report never fails the write.
  duz_->Route("GET", "/account/", Reply::Json(200, R"({"general_settings":{"password_score":)"
                                                   R"({"enabled":true}}})"));
  // Scoring is on again but the report is now answered with a 500; the create must succeed all the
  // same.
  duz_->Route("PUT", "/security-health/passwords", Reply::Json(500, R"({"error":"x","message":"y"})"));
  EXPECT_TRUE(c->CreateSecret(in));
}

// Covers two failures at different stages of a create: a value refused on the client, and upload
// credentials refused by the service.
TEST_F(SecretWrite, FailuresName) {
  auto c = newClient();
  types::CreateSecretInput bad;
  bad.Name = "/j";
  bad.Value = "not json";
  bad.SubType = "generic";
  bad.Body = types::SetItemRequestBodyParams{};
  bad.Body->StaticSecretInfo = types::StaticSecretDetailsInfo{};
  // The declared format is what makes the client check the value; "not json" does not parse as
  // JSON.
  bad.Body->StaticSecretInfo->Format = "json";
  auto r = c->CreateSecret(bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("failed to validate format of secret")) << r.error().Message();
  // The format check comes before the first step of the write, so no upload credentials were asked
  // for.
  EXPECT_EQ(last("GET", "/upload-secret-creds"), nullptr);

  // From here the fixture's upload handler answers 404 with "no such key".
  uploadRefused_ = true;
  r = c->CreateSecret({.Name = "/x", .Value = "v"});
  ASSERT_FALSE(r.has_value());
  // The message is nested: the outer description names the step of the write, and the inner one
  // holds the API call's own description with the status, error code and message of the reply.
  EXPECT_EQ(
      r.error().Message(),
      "Desc: failed to obtain upload secret credentials, Error: Desc: Failed to get upload secret creds. "
      "Status 404 Not Found, Error: ItemNotFound. Message: no such key");
}

TEST_F(SecretWrite, ClassicKeyGoesThroughTheGateway) {
  // Set before the create, because upload() reads it when the request arrives and then adds the
  // classic key details that point at the fake gateway.
  protectionKeyType_ = "CLASSIC_KEY";
  gw_->Route("POST", "/api/item-with-classic-protection-key",
             [](const RecordedRequest&) { return Reply::Json(201, "{}"); });
  auto c = newClient();
  auto r = c->CreateSecret({.Name = "/ck", .Value = "plain"});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // The gateway takes over the creation of the item, so the account service must see no create
  // request of its own.
  EXPECT_EQ(last("POST", "/item"), nullptr);
  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_TRUE(reqs[0].Header("Authorization").starts_with("Bearer "));
  auto body = json::ParseAny(reqs[0].body).value();
  const auto& m = *body.As<AnyMap>();
  EXPECT_EQ(*m.at("item_type").As<std::string>(), "STATIC_SECRET");
  const auto& ck = *m.at("secret_with_classic_key_value").As<AnyMap>();
  // The value is sent unencrypted under "SECRET" inside secret_plain_vals, since the protection is
  // the gateway's work on this road.
  EXPECT_EQ(*ck.at("secret_plain_vals").As<AnyMap>()->at("SECRET").As<std::string>(), "plain");
}

// A value protected by a classic key that comes back from the gateway
// without "SECRET" is no empty secret: the read fails, naming the item.
TEST_F(SecretWrite, AValueMissingFromTheGatewaysReplyFailsTheRead) {
  // Takes the place of the fixture's default handler, which knows only values encrypted under a
  // QMX key.
  duz_->Route("GET", "/secret-access-creds", [this](const RecordedRequest&) {
    duz::SecretAccessCredsReplyObj out;
    out.SecretName = "/empty";
    out.SecretVersion = 2;
    out.ProtectionKeyType = types::ItemType("CLASSIC_KEY");
    out.ProtectionClassicKeyDetails = protecttest::ClassicKeyDetails(gw_->BaseUrl());
    return Reply::Json(200, json::Marshal(out).value());
  });
  // The gateway answers with success but an empty map, so the missing value must be noticed by the
  // client and cannot be read off the status.
  gw_->Route("POST", "/api/decrypt-item-with-classic-protection-key",
             Reply::Json(200, R"({"plain_values":{}})"));
  auto c = newClient();
  auto got = c->GetSecretValue({.Name = "/empty"});
  ASSERT_FALSE(got.has_value()) << got->Value;
  EXPECT_EQ(got.error().Message(), "the reply holds no value for /empty");
  // The payload type lets a caller tell a missing value from other failures without comparing
  // message texts.
  EXPECT_NE(got.error().As<ReplyHoldsNoValue>(), nullptr);
  // One request means that the gateway was really asked and that the empty answer was not tried
  // again.
  EXPECT_EQ(gw_->Requests().size(), 1u);
}

// Checks the preconditions of the helpers that work from credentials: present credentials,
// restricted derivation data and an AES key type, each refused with its own message.
TEST_F(SecretWrite, UploadCredsHelpersRefuse) {
  auto c = newClient();
  duz::DerivationCredsReplyObj creds;
  creds.Creds = this->creds();
  struct Case {
    const duz::DerivationCredsReplyObj* creds;
    std::string type, want;
  };
  // Differs from the good credentials only in the cleared restricted derivation data, which alone
  // is enough to have them count as missing.
  duz::DerivationCredsReplyObj noDd = creds;
  noDd.Creds.RestrictedDerivationData.clear();
  // The last case shows that the key type is compared with its case: "aes256gcm" is refused
  // although "AES256GCM" is accepted below.
  for (const auto& tc : {Case{nullptr, "AES256GCM", "missing upload credentials"},
                         Case{&noDd, "AES256GCM", "missing upload credentials"},
                         Case{&creds, "RSA2048", "protection key is not an AES key"},
                         Case{&creds, "aes256gcm", "protection key is not an AES key"}}) {
    // A fresh copy for each case takes the key type, so the shared objects stay unchanged; the
    // null case gets an empty object that is never passed on.
    duz::DerivationCredsReplyObj in = tc.creds ? *tc.creds : duz::DerivationCredsReplyObj{};
    in.ProtectionKeyType = tc.type;
    auto r =
        encryptSecretBytesWithUploadCreds(*c, tc.creds ? &in : nullptr, crypto_ex::AsBytes("x"), "", true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), tc.want);
  }
  creds.ProtectionKeyType = "AES256GCM";
  auto enc = encryptSecretBytesWithUploadCreds(*c, &creds, crypto_ex::AsBytes("file bytes"), "", true);
  ASSERT_TRUE(enc.has_value()) << enc.error().Message();
  // The second half of the result is the item version of the credentials, which creds() sets to 4.
  EXPECT_EQ(enc->second, 4);
  // Null access credentials must come back as an error and not be dereferenced.
  EXPECT_EQ(secretDecryptInfoFromAccessCreds(*c, nullptr, "", true).error().Message(),
            "missing access credentials");
}

// Encrypts and decrypts directly under a named key, without an item; the key material comes from
// the fixture's /derivation-creds route.
TEST_F(SecretWrite, QmxEncryptRoundTrip) {
  auto c = newClient();
  auto ct = encrypt(*c, "my-key", "", 0, "", crypto_ex::AsBytes("hello"), {});
  ASSERT_TRUE(ct.has_value()) << ct.error().Message();
  ASSERT_GT(ct->size(), 16u);
  // The ciphertext opens with its format version, 1.
  EXPECT_EQ((*ct)[0], 1);
  // The 4 is the ItemVersion that creds() puts into the derivation credentials; in big-endian
  // order its low byte comes last.
  EXPECT_EQ((*ct)[4], 4);  // key version, big-endian
  auto plain = c->decrypt("my-key", "", 0, "", *ct, {});
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_EQ(crypto_ex::ToString(*plain), "hello");
}

// A value that is not found is prepared once more before the call gives up, and the final message
// says that the second try failed as well.
TEST_F(SecretWrite, DynamicValueNotFoundTwice) {
  int prepares = 0;
  duz_->Route("GET", "/prepare-dynamic-secret-value", [&](const RecordedRequest&) {
    prepares++;
    return Reply::Json(404, R"({"error":"ItemNotFound","message":"not found"})");
  });
  auto c = newClient();
  auto r = c->GetDynamicSecretValue({.Name = "/dyn"});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("GetDynamicSecretValue failed after second retry: "))
      << r.error().Message();
  // One first try and one retry; a third request would mean the retry has no end.
  EXPECT_EQ(prepares, 2);
}

// An error reported by the producer is part of a successful result: the call itself succeeds,
// Error holds the text and Value stays empty.
TEST_F(SecretWrite, DynamicProducerErrorIsData) {
  routeProducerError("v1", "producer failed");
  auto c = newClient();
  auto r = c->GetDynamicSecretValue({.Name = "/dyn"});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Error, "producer failed");
  EXPECT_EQ(r->Value, "");
}

TEST_F(SecretWrite, DynamicSecretDetails) {
  auto c = newClient();
  const std::string details = R"({"producer":"mysql","user":"root"})";
  auto enc = c->encryptSecret(creds(), details, "/dyn");
  ASSERT_TRUE(enc.has_value()) << enc.error().Message();
  std::string encDetails = *enc;
  // The handler captures encDetails by reference, so clearing the string further down changes the
  // next reply without a new route.
  duz_->Route("GET", "/dynamic-secret-details-access-creds", [&](const RecordedRequest&) {
    duz::DynamicSecretDetailsAccessCredsReplyObj out;
    out.DynamicSecretEncDetails = encDetails;
    out.DynamicSecretName = "/dyn";
    out.DynamicSecretID = 12;
    out.DynamicSecretType = "mysql";
    out.ProtectionKeyName = "k1";
    out.IsEnabled = true;
    out.Tags = {"a"};
    out.ProtectionKeyDerivationCreds = creds();
    return Reply::Json(200, json::Marshal(out).value());
  });

  auto r = c->GetDynamicSecretDetails({.Name = "/dyn", .ItemID = 12});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->ProducerDetails, details);
  // The summary is taken over the encrypted text, so it can be compared without decrypting; it is
  // not a digest of the details themselves.
  EXPECT_EQ(r->ProducerDetailsSummery, detailsSummary(encDetails));
  EXPECT_EQ(r->ItemName, "/dyn");
  EXPECT_EQ(r->ItemID, 12);
  EXPECT_EQ(r->ItemType, "mysql");
  EXPECT_EQ(r->ProtectionKeyName, "k1");
  EXPECT_TRUE(r->IsEnabled);
  EXPECT_EQ(r->Tags, std::vector<std::string>{"a"});
  const auto* req = last("GET", "/dynamic-secret-details-access-creds");
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(query(*req, "item_name"), "/dyn");
  // The id is sent along with the name when the input gives one.
  EXPECT_EQ(query(*req, "item_id"), "12");

  // No encrypted details: empty producer details, the summary of "".
  encDetails.clear();
  auto empty = c->GetDynamicSecretDetails({.Name = "/dyn"});
  ASSERT_TRUE(empty.has_value()) << empty.error().Message();
  EXPECT_EQ(empty->ProducerDetails, "");
  EXPECT_EQ(empty->ProducerDetailsSummery, "1B2M2Y8AsgTpgAmY7PhCfg==");

  duz_->Route("GET", "/dynamic-secret-details-access-creds",
              Reply::Json(403, R"({"error":"Forbidden","message":"no access"})"));
  auto denied = c->GetDynamicSecretDetails({.Name = "/dyn"});
  ASSERT_FALSE(denied.has_value());
  EXPECT_NE(denied.error().Message().find("failed to obtain dynamic secret details access credentials"),
            std::string::npos)
      << denied.error().Message();
}

// Runs the prepare and the pull as separate calls, where the id from the first reply links the
// two.
TEST_F(SecretWrite, DynamicValueInTwoSteps) {
  routeProducerError("v7", "producer down");
  auto c = newClient();
  types::GetDynamicSecretValueInput in{.Name = "/dyn", .TargetName = "t1"};
  // The arguments are expected below as one JSON object in a single query parameter.
  in.Arguments["ttl"] = Any::Of(std::string("1h"));
  in.Timeout = Seconds(15);
  auto prep = c->PrepareDynamicSecretValue(in);
  ASSERT_TRUE(prep.has_value()) << prep.error().Message();
  EXPECT_EQ(prep->ValueId, "v7");
  const auto* req = last("GET", "/prepare-dynamic-secret-value");
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(query(*req, "item_name"), "/dyn");
  EXPECT_EQ(query(*req, "target_name"), "t1");
  EXPECT_EQ(query(*req, "dynamic_secret_val_preparation_data"), R"({"ttl":"1h"})");

  // The pull takes the prepared output for its value id, and the same input again.
  auto pulled = c->PullDynamicSecretValue(*prep, in);
  ASSERT_TRUE(pulled.has_value()) << pulled.error().Message();
  EXPECT_EQ(pulled->Error, "producer down");
  // The pointer must be fetched anew: last() replaces the list the earlier pointer referred to.
  req = last("GET", "/pull-dynamic-secret-value");
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(query(*req, "dynamic_secret_value_id"), "v7");
}

TEST(AddUsername, KeepsLargeIntegersExact) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; a detour through double would give
  // 9007199254740992. The expected text also pins the four-space indent and the escaping of "<".
  EXPECT_EQ(static_secret::AddUsername(R"({"id":9007199254740993,"password":"p<"})", "u"),
            "{\n    \"id\": 9007199254740993,\n    \"password\": \"p\\u003c\",\n    \"username\": \"u\"\n}");
  // Text that is not a JSON object, plain or an array, has no place for a username and comes back
  // unchanged.
  EXPECT_EQ(static_secret::AddUsername("plain text", "u"), "plain text");
  EXPECT_EQ(static_secret::AddUsername("[1,2]", "u"), "[1,2]");
}

TEST_F(SecretWrite, CacheHitReports) {
  auto c = newClient();
  // A token of blanks counts as none, so the refusal comes from the client itself.
  EXPECT_EQ(ReportSecretCacheHit(*c, "/s", 1, 1, "  ").error().Message(),
            "gateway JWT is required to report a secret cache hit");
  // The token is good here, so only the mode can be the reason for the refusal; the next check
  // turns this round.
  EXPECT_EQ(ReportItemMetadataCacheHit(*c, "other", "/s", 1, 0, "jwt").error().Message(),
            "unsupported item metadata cache hit report mode: \"other\"");
  EXPECT_EQ(ReportItemMetadataCacheHit(*c, kCacheHitReportDescribeItem, "/s", 1, 0, " ").error().Message(),
            "gateway JWT is required to report an item metadata cache hit");

  // A wrapper that unwraps to itself is not followed forever.
  struct SelfWrapper : sdk::testing::ClientStub, ClientUnwrapper {
    std::shared_ptr<Client> UnwrapClient() override { return self.lock(); }
    // A weak pointer, because an object that owned itself through a shared pointer would never be
    // freed.
    std::weak_ptr<Client> self;
  };
  auto w = std::make_shared<SelfWrapper>();
  w->self = w;
  // The search for the ClientImpl behind the wrapper must end with an error instead of looping.
  EXPECT_EQ(ReportItemMetadataCacheHit(*w, kCacheHitReportDescribeItem, "/s", 1, 0, "jwt").error().Message(),
            "invalid client implementation");
  EXPECT_EQ(ReportSecretCacheHit(*w, "/s", 1, 1, "jwt").error().Message(), "invalid client implementation");

  duz_->Route("GET", "/secret-access-creds", [](const RecordedRequest&) { return Reply::Json(200, "{}"); });
  // Blanks around a real token do no harm, and the empty JSON object in the reply is enough for
  // success, since no value is read from it.
  ASSERT_TRUE(ReportSecretCacheHit(*c, "/s", 9, 2, " gw-jwt ").has_value());
  const auto* req = last("GET", "/secret-access-creds");
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(query(*req, "item_name"), "/s");
}

}  // namespace
}  // namespace morvelin::sdk::internal
