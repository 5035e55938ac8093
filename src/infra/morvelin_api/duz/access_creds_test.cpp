// The main road: access credentials of items and the item operations, with
// realistic replies of the fake account service, its refusals (404, 412
// "ItemLocked") and the transaction headers; the dynamic-secret pull loop;
// account creation that keeps what the service issued; storage documents.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake/duz/fake_duz.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/duz/api.h"

namespace morvelin::duz {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Shared by several tests. It carries a key the decoder does not know, which must be passed over,
// and the derivation credentials as a nested object.
constexpr std::string_view kSecretReply = R"({
  "secret_enc_val": "AQIDBAUGBwgJ",
  "classicKey_enc_cert": "",
  "secret_name": "/prod/db-password",
  "secret_id": 981,
  "secret_version": 3,
  "secret_type": "STATIC_SECRET",
  "username": "svc",
  "protection_key_derivation_creds": {
    "credential": "kfm-op-creds",
    "expiry": 1714572600,
    "KFMsHostsDNSMap": {"1": "kfm1.example", "2": "kfm2.example", "10": "kfm10.example"},
    "restricted_dd": "ZGQ=",
    "item_version": 1,
    "item_type": "AES256SIV",
    "item_size": 64,
    "customer_fragment_id": "cf-1"
  },
  "protection_key_type": "AES256SIV",
  "lock_on_read": true,
  "unknown_key": {"ignored": true}
})";

// Gives each test its own fake account service and a client pointed at it. A test sets the reply
// by operation name, makes the call through api_, and then inspects Last() to see what was really
// sent.
class AccessCredsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    duz_ = fake::FakeDuz::Start();
    ASSERT_NE(duz_, nullptr);
    // With one attempt a scripted refusal comes back at once. The zero duration is the wait
    // between two pulls of a dynamic secret, so the pull loop does not slow the tests down.
    api_ = NewAPI(duz_->BaseUrl(), {WithMaxAttempts(1), WithDynamicSecretConfig(Duration(0))});
  }
  fake::FakeServer& Srv() { return duz_->Server(); }
  // Returns a copy of the newest request, which stays valid after further calls. At least one
  // request must have been recorded, since back() on an empty list is undefined.
  fake::RecordedRequest Last() { return Srv().Requests().back(); }
  std::unique_ptr<fake::FakeDuz> duz_;
  std::shared_ptr<API> api_;
};

TEST_F(AccessCredsTest, SecretAccessCredentialsDecodeARealisticReply) {
  duz_->SetReply("GetSecretAccessCredentials", fake::Reply::Json(200, std::string(kSecretReply)));
  GetSecretAccessCredsReqParams req;
  req.ItemName = "/prod/db-password";
  req.ItemVersion = 3;
  req.ItemAccessibility = 0;
  req.Id = 981;
  auto reply = api_->GetSecretAccessCredentials("duz-creds", req);
  ASSERT_TRUE(reply) << reply.error().Message();
  // The result has two layers: the outer one tells success from failure, the inner one whether a
  // reply object came with it. Both are checked before the double dereference below.
  ASSERT_TRUE(reply->has_value());
  const auto& r = **reply;
  EXPECT_EQ(r.SecretEncVal, "AQIDBAUGBwgJ");
  EXPECT_EQ(r.SecretName, "/prod/db-password");
  EXPECT_EQ(r.SecretId, 981);
  EXPECT_EQ(r.SecretVersion, 3);
  EXPECT_EQ(r.Username, "svc");
  EXPECT_TRUE(r.LockOnRead);
  EXPECT_EQ(r.ProtectionKeyType, "AES256SIV");
  EXPECT_EQ(r.ProtectionKeyDerivationCreds.Credentials, "kfm-op-creds");
  EXPECT_EQ(r.ProtectionKeyDerivationCreds.KFMsHostsDNSMap.size(), 3u);
  EXPECT_EQ(r.ProtectionKeyDerivationCreds.RestrictedDerivationData, "ZGQ=");
  EXPECT_EQ(r.ProtectionKeyDerivationCreds.CustomerFragmentId, "cf-1");
  // The reply holds no such details, so the field stays empty and is not filled with a default
  // object.
  EXPECT_FALSE(r.ProtectionClassicKeyDetails.has_value());

  auto sent = Last();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.path, "/secret-access-creds");
  // Keys are sorted. The expiry and the accessibility are sent even when they are 0, while options
  // left unset, such as the token unwrapping, do not appear.
  EXPECT_EQ(sent.rawQuery,
            "creds_expiry=0&item_accessibility=0&item_id=981&item_name=%2Fprod%2Fdb-password&item_version=3");
  EXPECT_EQ(sent.Header("vuvazevuvov-accesscreds"), "duz-creds");
  EXPECT_EQ(sent.Header("Morvelin-Transaction-Level"), "1");
  // No gateway token was set, so the header is absent and not merely empty.
  EXPECT_FALSE(sent.HasHeader("morvelinproxyjwt"));
  // The method is written back into the caller's record.
  EXPECT_EQ(req.RequestedHttpMethod, "GET");
}

// The gateway token is trimmed before use: blanks around gw.jwt are removed, and a token of blanks
// alone counts as none. InternalUse goes out under both spellings of its header. It also lowers
// the transaction level to 0, except for the cache-hit report of a secret, which stays at 1.
TEST_F(AccessCredsTest, SecretAccessCredentialsInternalUseAndGatewayToken) {
  struct Case {
    std::string internalUse, gwJWT;
    std::string level;  // "" for the layer's default "1"
    bool proxy;
  };
  std::vector<Case> cases = {
      {"cache_hit_report_get_secret_value", "  gw.jwt  ", "1", true},
      {"background_refresh", "", "0", false},
      {"", "   ", "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.internalUse);
    // Made anew for each case, because the call writes the chosen method back into the record and
    // a reused one would carry it into the next case.
    GetSecretAccessCredsReqParams req;
    req.ItemName = "/s";
    req.InternalUse = c.internalUse;
    req.GwJWT = c.gwJWT;
    req.UnwrapToken = true;
    ASSERT_TRUE(api_->GetSecretAccessCredentials("c", req));
    auto sent = Last();
    EXPECT_EQ(sent.Header("Morvelin-Transaction-Level"), c.level);
    EXPECT_EQ(sent.Header("morvelin_internal_header"), c.internalUse);
    EXPECT_EQ(sent.Header("morvelin-internal-header"), c.internalUse);
    EXPECT_EQ(sent.HasHeader("morvelinproxyjwt"), c.proxy);
    if (c.proxy) {
      EXPECT_EQ(sent.Header("morvelinproxyjwt"), "gw.jwt");
    }
    EXPECT_THAT(sent.rawQuery, HasSubstr("unwrap_token=true"));
  }
}

// GET is only the default for an empty method. One set by the caller is used as it stands and is
// still there afterwards, so a record can be used again without changing its meaning.
TEST_F(AccessCredsTest, SecretAccessCredentialsUseTheRequestedMethod) {
  Srv().Route("POST", "/secret-access-creds", fake::Reply::Json(200, std::string(kSecretReply)));
  GetSecretAccessCredsReqParams req;
  req.ItemName = "/s";
  req.RequestedHttpMethod = "POST";
  ASSERT_TRUE(api_->GetSecretAccessCredentials("c", req));
  EXPECT_EQ(Last().method, "POST");
  EXPECT_EQ(req.RequestedHttpMethod, "POST");
}

// The status picks the code, but 412 needs the error word too: ItemLocked gives ErrCodeItemLocked,
// and VersionMismatch gives the general precondition code.
TEST_F(AccessCredsTest, RefusalsKeepTheirCodes) {
  struct Case {
    int status;
    std::string body;
    uint32_t code;
    std::string message;
  };
  std::vector<Case> cases = {
      {404, R"({"error":"ItemNotFound","message":"item /s not found"})", common::ErrCodeNotFound,
       "Desc: Failed to get secret access creds. Status 404 Not Found, Error: ItemNotFound. Message: item /s "
       "not found"},
      {412, R"({"error":"ItemLocked","message":"item is locked for read"})", common::ErrCodeItemLocked,
       "Desc: Failed to get secret access creds. Status 412 Precondition Failed, Error: ItemLocked. Message: "
       "item is "
       "locked for read"},
      {412, R"({"error":"VersionMismatch","message":"stale"})", common::ErrCodePreconditionFailed,
       "Desc: Failed to get secret access creds. Status 412 Precondition Failed, Error: VersionMismatch. "
       "Message: "
       "stale"},
      {403, R"({"error":"Forbidden","message":"no read"})", common::ErrCodeForbidden,
       "Desc: Failed to get secret access creds. Status 403 Forbidden, Error: Forbidden. Message: no read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    duz_->SetReply("GetSecretAccessCredentials", fake::Reply::Json(c.status, c.body));
    GetSecretAccessCredsReqParams req;
    req.ItemName = "/s";
    auto r = api_->GetSecretAccessCredentials("c", req);
    ASSERT_FALSE(r);
    const auto* e = As<common::ApiError>(r.error());
    // Stops the test when the error is not an ApiError, since e is dereferenced on the next line.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ErrorCode, c.code);
    EXPECT_EQ(r.error().Message(), c.message);
    // The HTTP status can be recovered from the error value alone, so callers that only pass the
    // error on do not lose it.
    EXPECT_EQ(common::ExtractHttpErrorCode(r.error(), 0), c.status);
  }
  // The same refusal for the classic-key and item reads.
  duz_->SetReply("GetItem", fake::Reply::Json(412, R"({"error":"ItemLocked","message":"locked"})"));
  auto item = api_->GetItem("c", types::DescribeItemInput{});
  ASSERT_FALSE(item);
  EXPECT_EQ(As<common::ApiError>(item.error())->ErrorCode, common::ErrCodeItemLocked);
}

// The reply is a JSON array made of the shared reply twice. The negative version is passed through
// to the query unchanged. Unlike the single read, this call sends no gateway token even though one
// is set in the record.
TEST_F(AccessCredsTest, SeveralVersionsComeAsAList) {
  std::string two = "[" + std::string(kSecretReply) + "," + std::string(kSecretReply) + "]";
  duz_->SetReply("GetSecretsAccessCredentials", fake::Reply::Json(200, two));
  GetSecretAccessCredsReqParams req;
  req.ItemName = "/s";
  req.ItemVersion = -2;
  req.GwJWT = "not sent";
  auto list = api_->GetSecretsAccessCredentials("c", req);
  ASSERT_TRUE(list) << list.error().Message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].SecretVersion, 3);
  EXPECT_THAT(Last().rawQuery, HasSubstr("item_version=-2"));
  EXPECT_FALSE(Last().HasHeader("morvelinproxyjwt"));
  EXPECT_EQ(req.RequestedHttpMethod, "GET");
}

// Reads a classic key twice with one record to show which flags become headers. Signing and code
// signing can go out together, but the signing header gives way when the KMIP flag is set as well.
TEST_F(AccessCredsTest, ClassicKeyCredentialsCarryOneTransactionKind) {
  GetSecretAccessCredsReqParams req;
  req.ItemName = "/k";
  req.PublicKeyOnly = true;
  req.IsSignOperation = true;
  req.ForCodeSigning = true;
  req.InternalUse = "cache_hit_report_get_secret_value";  // exempt only for secrets
  ASSERT_TRUE(api_->GetClassicKeyAccessCredentials("c", req));
  auto sent = Last();
  // The signing flags are missing here because they travel as headers; of the flags set above,
  // only the public-key one belongs to the query.
  EXPECT_EQ(sent.rawQuery,
            "classic_public_key_only=true&creds_expiry=0&item_accessibility=0&item_name=%2Fk&item_version=0");
  EXPECT_EQ(sent.Header("kms-signing-transaction"), "sdk");
  EXPECT_EQ(sent.Header("kms-code-sign"), "sdk");
  EXPECT_EQ(sent.Header("Morvelin-Transaction-Level"), "0");
  // This word is the exempt one for classic keys, so the level goes back from 0 to 1. The record
  // is reused and IsSignOperation is still true, which lets the KMIP flag set next prove that it
  // wins.
  req.InternalUse = "cache_hit_report_classic_key";
  req.IsKmipOperation = true;
  ASSERT_TRUE(api_->GetClassicKeyAccessCredentials("c", req));
  sent = Last();
  EXPECT_EQ(sent.Header("kms-kmip-transaction"), "sdk");
  EXPECT_FALSE(sent.HasHeader("kms-signing-transaction"));
  EXPECT_EQ(sent.Header("Morvelin-Transaction-Level"), "1");
}

// An item can be named in several ways, but the query carries one selector. A name wins over an
// id, a display id wins over an id, and the id is used when it stands alone.
TEST_F(AccessCredsTest, DerivationCredentialsSendOneSelector) {
  struct Case {
    GetItemDerivationCredsReqParams p;
    std::string selector;
  };
  GetItemDerivationCredsReqParams nameAndId;
  nameAndId.ItemName = "/k";
  nameAndId.ItemId = 4;
  GetItemDerivationCredsReqParams displayAndId;
  displayAndId.DisplayId = "d1";
  displayAndId.ItemId = 4;
  GetItemDerivationCredsReqParams idOnly;
  idOnly.ItemId = 4;
  idOnly.TdeInstanceID = "tde-1";
  idOnly.IsEncryptionOperation = true;
  for (const auto& [p, selector] : std::vector<Case>{
           {nameAndId, "item_name=%2Fk"}, {displayAndId, "display_id=d1"}, {idOnly, "item_id=4"}}) {
    SCOPED_TRACE(selector);
    duz_->SetReply(
        "GetDerivationCredentials",
        fake::Reply::Json(200, R"({"item_name":"/k","item_id":4,"credential":"dc","KFMsHostsDNSMap":{"1":"h"},
                                             "restricted_dd":"rdd","item_version":2})"));
    auto r = api_->GetDerivationCredentials("c", p);
    ASSERT_TRUE(r && r->has_value());
    // This reply has the credential fields flat beside item_name, not in a nested object as in a
    // secret's reply, yet they are decoded into the Creds member.
    EXPECT_EQ((*r)->Creds.Credentials, "dc");
    EXPECT_EQ((*r)->Creds.RestrictedDerivationData, "rdd");
    // The restricted derivation data is sent even when empty, in contrast to the selectors that
    // lost, which are left out.
    EXPECT_EQ(Last().rawQuery, "creds_expiry=0&" + selector + "&item_version=0&restricted_derivation_data=");
  }
  // The TDE instance wins over the encryption flag.
  EXPECT_EQ(Last().Header("kms-tde-instance"), "tde-1");
  // Last() is still the request of the loop's final pass, idOnly, the one case with both the
  // instance and the encryption flag set.
  EXPECT_FALSE(Last().HasHeader("kms-encryption-transaction"));
}

TEST_F(AccessCredsTest, CertificateIssuerQueries) {
  GetSSHCertIssuerAccessCredsReqParams ssh;
  ssh.ItemName = "/ssh";
  ssh.ClientPubKey = "cHVi";
  ssh.Username = {"root", "admin", "ops"};
  ssh.OnBehalf.OnBehalfAccessID = "p-1";
  ASSERT_TRUE(api_->GetSSHCertIssuerAccessCredentials("c", ssh));
  // Each user name repeats the key cert_username. The names keep the caller's order root, admin,
  // ops; sorting applies to the keys alone.
  EXPECT_EQ(
      Last().rawQuery,
      "cert_username=root&cert_username=admin&cert_username=ops&client_pub_key=cHVi&creds_expiry=0&item_name="
      "%2Fssh&on_behalf_access_id=p-1");

  GetPKICertIssuerAccessCredsReqParams pki;
  pki.ItemName = "/pki";
  // Filled in to show that the private key stays behind: the query and the body are both compared
  // in full below, and neither contains it.
  pki.ClientPrvKey = "never sent";
  // Zero is a value in its own right here and is sent as mpl=0.
  pki.MaxPathLen = 0;
  // The whole map travels as one encoded query value, whose trailing equals signs are escaped as
  // %3D.
  pki.ExtraExtensions = {{"1.2.3", "v"}};
  pki.ScepSubordinate = true;
  ASSERT_TRUE(api_->PostPKICertIssuerAccessCredentials("c", pki, std::nullopt));
  auto sent = Last();
  EXPECT_EQ(
      sent.rawQuery,
      "client_pub_key=&common_name=&creds_expiry=0&ext_key_usage=&extra_extensions=eyIxLjIuMyI6InYifQ%3D%3D"
      "&ip_sans=&item_name=%2Fpki&mpl=0&scep_issuer_name=&scep_signer_key_name=&scep_subordinate=true"
      "&subject_alt_names=&uris_sans=");
  // The challenge and the transaction id go in the body and not in the query, and both keys are
  // present even when empty.
  EXPECT_EQ(sent.body, R"({"scep_challenge":"","scep_transaction_id":""})");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
}

TEST_F(AccessCredsTest, CreateItemChoosesItsStatusFromTheFileOperation) {
  CreateItemRequestParams params;
  params.ItemName = "/f";
  params.ItemType = "FILE";
  params.IdempotencyKey = "idem-1";
  // Becomes the kms-kmip-transaction header and leaves no key in the query.
  params.IsKmipOperation = true;
  // Goes out under another name, as delete_protection=true in the query.
  params.ItemProtected = true;
  types::SetItemRequestBodyParams body;
  body.FileOp = "complete";
  // A finished upload is answered 200; 201 is then a failure.
  duz_->SetReply("CreateItem", fake::Reply::Json(201, R"({"item-id":5,"display-id":"d5"})"));
  // The reply is a well-formed item, so the status alone makes this call fail.
  auto refused = api_->CreateItem("c", params, body, std::nullopt);
  ASSERT_FALSE(refused);
  duz_->SetReply("CreateItem", fake::Reply::Json(200, R"({"item-id":5,"display-id":"d5"})"));
  auto done = api_->CreateItem("c", params, body, std::nullopt);
  ASSERT_TRUE(done) << done.error().Message();
  auto sent = Last();
  EXPECT_EQ(sent.rawQuery,
            "delete_protection=true&item_accessibility=0&item_name=%2Ff&item_sub_type=&item_type=FILE"
            "&signer_key_name=");
  EXPECT_EQ(sent.Header("Idempotency-Key"), "idem-1");
  EXPECT_EQ(sent.Header("kms-kmip-transaction"), "sdk");
  EXPECT_THAT(sent.body, StartsWith(R"({"item_name":"/f","item_type":"FILE",)"));
  EXPECT_THAT(sent.body, HasSubstr(R"("file_op":"complete")"));
  // The idempotency key belongs in its header only; the body must not repeat it.
  EXPECT_THAT(sent.body, ::testing::Not(HasSubstr("idem-1")));
  // Without details only 201 is accepted.
  duz_->SetReply("CreateItem", fake::Reply::Json(201, R"({"item-id":6})"));
  ASSERT_TRUE(api_->CreateItem("c", params, std::nullopt, std::nullopt));
}

TEST_F(AccessCredsTest, GetItemQueryAndHeaders) {
  types::DescribeItemInput in;
  in.Name = "/i";
  in.ID = 7;
  in.InternalUse = "cache_hit_report_describe_item";
  // Nothing but whitespace, which counts as no token, so the proxy header is expected to be
  // absent.
  in.GwJWT = " \t ";
  in.IsSignOperation = true;
  ASSERT_TRUE(api_->GetItem("c", in));
  auto sent = Last();
  // Name and id are both sent here, unlike the derivation call, which picks one. The flags are
  // written out even when false.
  EXPECT_EQ(sent.rawQuery,
            "all_item_versions=false&item_accessibility=0&item_id=7&item_name=%2Fi&item_version=0"
            "&with_bastion_details=false&with_custom_fields_details=false&with_download_url=false"
            "&with_extended_certificate_statuses=false&with_gateway_details=false&with_qjn_sync_details=false"
            "&with_services_details=false");
  EXPECT_EQ(sent.Header("morvelin_internal_header"), "cache_hit_report_describe_item");
  // The describe-item word is the exempt one for this call, so the level stays at 1 although
  // InternalUse is set.
  EXPECT_EQ(sent.Header("Morvelin-Transaction-Level"), "1");
  EXPECT_EQ(sent.Header("kms-signing-transaction"), "sdk");
  EXPECT_FALSE(sent.HasHeader("morvelinproxyjwt"));
}

// A 404 means that the value is not ready yet, so the call asks again. The first two requests get
// 404 and the third brings the value, which makes three recorded requests.
TEST_F(AccessCredsTest, PullWaitsForTheValue) {
  // The counter sits behind a shared pointer, so copies of the handler go on counting together.
  duz_->SetHandler("PullDynamicSecretValue", [n = std::make_shared<int>(0)](const fake::RecordedRequest&) {
    if (++*n < 3) return fake::Reply::Json(404, R"({"error":"NotFound","message":"not yet"})");
    return fake::Reply::Json(200, R"({"dynamic_secret_value_id":"v1","dynamic_secret_value":"ZW5j"})");
  });
  auto r = api_->PullDynamicSecretValue("c", {"/ds", "v1", "consumer"}, 3);
  ASSERT_TRUE(r && r->has_value()) << (r ? "" : r.error().Message());
  EXPECT_EQ((*r)->Value, "ZW5j");
  EXPECT_EQ(Srv().RequestCount(), 3u);
  EXPECT_EQ(Last().rawQuery,
            "consumer_protection_key_derivation_creds=consumer&dynamic_secret_value_id=v1&item_name=%2Fds");
}

// A 403 ends the loop after one request although five tries were allowed, because waiting does not
// help against a refusal. The second half covers a loop with no tries at all.
TEST_F(AccessCredsTest, PullStopsOnOtherRefusalsAndCountsItsAttempts) {
  duz_->SetReply("PullDynamicSecretValue", fake::Reply::Json(403, R"({"error":"Forbidden","message":"no"})"));
  auto forbidden = api_->PullDynamicSecretValue("c", {"/ds", "v1", ""}, 5);
  ASSERT_FALSE(forbidden);
  EXPECT_EQ(As<common::ApiError>(forbidden.error())->ErrorCode, common::ErrCodeForbidden);
  EXPECT_EQ(Srv().RequestCount(), 1u);

  // A client of its own, since the latency it is given is quoted in the expected message as 1ms.
  auto api = NewAPI(duz_->BaseUrl(), {WithMaxAttempts(1), WithDynamicSecretConfig(Milliseconds(1))});
  auto none = api->PullDynamicSecretValue("c", {"/ds", "v9", ""}, 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(),
            "Failed to fetch dynamic secret value after 0 retries with latency 1ms. Name=/ds. ID=v9");
  // Still the one request of the forbidden call: with zero tries nothing is sent, and the call
  // reports that it gave up.
  EXPECT_EQ(Srv().RequestCount(), 1u);
}

// An answer of 304 is a success without a matrix, so the result holds but its inner value is
// empty. A caller must check both before reading. The zero time and the empty last argument are
// left out of the query.
TEST_F(AccessCredsTest, ReverseRbacMatrixNotModified) {
  duz_->SetReply("ReverseRBACMatrix", fake::Reply::Json(304, ""));
  auto r = api_->ReverseRBACMatrix("c", "/p", "item", Time{}, "");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(Last().rawQuery, "path=%2Fp&rule_type=item");
}

TEST_F(AccessCredsTest, AccountCreationKeepsWhatTheServiceIssued) {
  // The body lacks its closing brace, so it cannot be decoded although the status says that the
  // account was created. Dropping it would lose the only copy of what was issued to the caller.
  duz_->SetReply(
      "CreateAccount",
      fake::Reply::Json(201, R"({"account_id":"acc-1","admin_access_id":"p-1","admin_access_key":"k")"));
  auto r = api_->CreateAccount("create-creds", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(As<common::ApiError>(r.error())->ErrorCode, common::ErrCodeUnmarshal);
  EXPECT_THAT(r.error().Message(), StartsWith("Desc: Failed to unmarshal create account reply object"));
  // The error text must not show the reply's fields; the raw body is reached through the attached
  // record below.
  EXPECT_THAT(r.error().Message(), ::testing::Not(HasSubstr("admin_access_key")));
  // The same error answers to two types: ApiError gives the code, and CreatedAccountReply gives
  // the raw body, from which the access id can still be read.
  const auto* kept = As<CreatedAccountReply>(r.error());
  ASSERT_NE(kept, nullptr);
  EXPECT_THAT(kept->Body, HasSubstr(R"("admin_access_id":"p-1")"));

  duz_->SetReply("CreateAccount", fake::Reply::Json(201, R"({"account_id":"acc-1","admin_access_id":"p-1",
      "creds":{"auth_creds":"a","duz_creds":"d","kfm_creds":"k","expiry":1,"token":"t"},"pass":"cGFzcw=="})"));
  auto ok = api_->CreateAccount("create-creds", std::nullopt);
  ASSERT_TRUE(ok && ok->has_value());
  EXPECT_EQ((*ok)->AccountID, "acc-1");
  EXPECT_EQ((*ok)->SystemAccessCreds->DUZAccessCredentials, "d");
  // Pass holds decoded bytes and not the base64 text of the reply, so it is turned into a string
  // for the comparison.
  EXPECT_EQ(std::string((*ok)->Pass.begin(), (*ok)->Pass.end()), "pass");
}

// A known type name gives its own struct when the JSON fits it, and anything else that is an
// object falls back to a generic map. A password_length of 16 is typed, while the same number as a
// string is not an error but ends up generic.
TEST_F(AccessCredsTest, StorageDocumentsDecodeByType) {
  struct Case {
    std::string type, reply;
    bool typed;
  };
  std::vector<Case> cases = {
      {"password_policy", R"({"use_numbers":true,"password_length":16})", true},
      {"password_policy", R"({"password_length":"16"})", false},  // does not fit: generic
      {"favorites", "{}", true},
      {"Favorites", "{}", false},  // exact type names only
      {"user_tags", R"({"user_tags":["a"]})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.reply);
    duz_->SetReply("GetStorage", fake::Reply::Json(200, c.reply));
    auto r = api_->GetStorage("c", c.type, "");
    ASSERT_TRUE(r) << r.error().Message();
    // AnyMap is the generic form, so a null pointer here means that a typed struct was chosen.
    EXPECT_EQ(r->As<AnyMap>() == nullptr, c.typed);
  }
  duz_->SetReply("GetStorage", fake::Reply::Json(200, R"({"use_numbers":true,"password_length":16})"));
  auto policy = api_->GetStorage("c", "password_policy", "s1");
  ASSERT_TRUE(policy);
  ASSERT_NE(policy->As<StoragePasswordPolicy>(), nullptr);
  EXPECT_EQ(policy->As<StoragePasswordPolicy>()->PasswordLength, 16);
  EXPECT_EQ(Last().rawQuery, "ai_insights_session_id=s1&type=password_policy");
  // An array does not fit the generic map either, so no fallback is left and the call has to fail.
  duz_->SetReply("GetStorage", fake::Reply::Json(200, "[1]"));
  auto bad = api_->GetStorage("c", "other", "");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Message(), StartsWith("Desc: Failed to unmarshal get storage reply object"));
}

}  // namespace
}  // namespace morvelin::duz
