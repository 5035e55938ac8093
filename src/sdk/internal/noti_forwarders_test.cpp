// Forwarders whose secret settings are protected on the client, against a
// fake account service, fake key-fragment servers and a fake gateway.
#include <gtest/gtest.h>

#include <mutex>

#include "core/json.h"
#include "fake/fake_server.h"
#include "fake/kfm/fake_kfm.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/management_forward_testing.h"
#include "sdk/internal/protected_values_testing.h"

namespace morvelin::sdk::internal {
namespace {

using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;

// The first test searches the request body for the tail "secret-path" to see whether the settings
// were sent in the clear.
constexpr const char* kWebhook = "https://hooks.example/T0/secret-path";

// Connects a client to four fakes: the account service, two key-fragment servers and a gateway.
// The account service reports keyType_, which sends the client down the encryption or the gateway
// path. Ciphertext it receives is kept in stored_ and handed out again on a read, so a test can
// write settings and read them back.
class NotiForwarders : public ::testing::Test {
 protected:
  void SetUp() override {
    duz_ = FakeServer::Start();
    kfm1_ = fake::FakeKfmServer::Start("w1");
    kfm2_ = fake::FakeKfmServer::Start("w2");
    gw_ = FakeServer::Start();
    // The handler reads keyType_ when a request arrives, not when the route is set up, so a test
    // can still change it after SetUp.
    duz_->Route("GET", "/upload-noti-forwarder-creds", [this](const RecordedRequest&) {
      duz::DerivationCredsReplyObj out;
      out.ProtectionKeyType = keyType_;
      out.Creds = creds();
      // Key details come only with a classic key. They are built from the address of gw_, which is
      // how the client finds the gateway.
      if (keyType_ == "CLASSIC_KEY") out.ProtectionClassicKeyDetails = classic();
      return Reply::Json(200, json::Marshal(out).value());
    });
    duz_->Route("POST", "/noti-forwarder", [this](const RecordedRequest& r) {
      keep(r);
      return Reply::Json(201, R"({"noti_forwarder_id":31})");
    });
    duz_->Route("PUT", "/noti-forwarder/", [this](const RecordedRequest& r) {
      keep(r);
      return Reply::Json(202, "");
    });
    duz_->Route("GET", "/noti-forwarder-secret-access-creds", [this](const RecordedRequest&) {
      // The lock pairs with the one in keep, which writes stored_ while handling another request.
      std::lock_guard lock(mu_);
      duz::NotiForwarderSecretAccessCredsReplyObj out;
      out.EncNotiForwarderDetails = stored_;
      out.ProtectionKeyType = keyType_;
      out.ProtectionKeyDerivationCreds = creds();
      if (keyType_ == "CLASSIC_KEY") out.ProtectionClassicKeyDetails = classic();
      return Reply::Json(200, json::Marshal(out).value());
    });
    // The ID differs from the 31 of the account service, so the ID in a result shows which server
    // made the forwarder.
    gw_->Route("POST", "/api/noti-forwarder-with-classic-protection-key",
               [](const RecordedRequest&) { return Reply::Json(201, R"({"noti_forwarder_id":44})"); });
    gw_->Route("PUT", "/api/noti-forwarder-with-classic-protection-key",
               [](const RecordedRequest&) { return Reply::Json(202, "{}"); });
  }

  duz::FragmentsDerivationsCreds creds() {
    return protecttest::DerivationCreds(kfm1_->BaseUrl(), kfm2_->BaseUrl());
  }

  types::ProtectionClassicKeyDetails classic() { return protecttest::ClassicKeyDetails(gw_->BaseUrl()); }

  // Saves the ciphertext of the latest create or update. There is one slot for all names, so a
  // later write replaces an earlier one. The body is parsed before the lock is taken, as only
  // stored_ needs it.
  void keep(const RecordedRequest& r) {
    duz::SetNotiForwarderRequestParams req;
    EXPECT_TRUE(json::Unmarshal(r.body, req).has_value());
    std::lock_guard lock(mu_);
    stored_ = req.EncNotiForwarderDetails;
  }

  std::shared_ptr<AdminClient> newClient() {
    auto cl = NewClient(NewConfig(duz_->BaseUrl(), {WithStaticCreds(forwardtest::StaticCreds(), "p-static"),
                                                    WithAuthURL("http://127.0.0.1:9")}));
    EXPECT_TRUE(cl.has_value()) << cl.error().Message();
    return *cl;
  }

  std::vector<RecordedRequest> sent(FakeServer& s, const std::string& method, const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : s.Requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }

  // The key given here is just a name in the request; whether it acts as a classic key is decided
  // by keyType_.
  static types::CreateNotiForwarderInput slackForwarder(const std::string& key) {
    types::CreateNotiForwarderInput in;
    in.NotiForwarderName = "/alerts/slack";
    in.ProtectionKeyName = key;
    in.NotiForwarderType = "slack";
    // emplace returns a reference to the new details, so their Slack part can be set in the same
    // statement.
    in.NotiForwarderDetails.emplace().SlackDetails =
        types::SlackNotiForwarderDetails{.EndpointURL = kWebhook};
    return in;
  }

  std::unique_ptr<FakeServer> duz_, gw_;
  std::unique_ptr<fake::FakeKfmServer> kfm1_, kfm2_;
  std::mutex mu_;
  std::string stored_;
  // Not the classic type, so a test takes the encryption path unless it changes this before its
  // first call.
  std::string keyType_ = "AES256GCM";
};

// Follows one forwarder through create, read, update and read. Each read depends on what the write
// before it left in stored_, so the order of the steps matters.
TEST_F(NotiForwarders, SettingsAreEncryptedAndReadBack) {
  auto c = newClient();
  auto out = c->CreateNotiForwarder(slackForwarder("/keys/k1"));
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->NotiForwarderID, 31);
  auto creates = sent(*duz_, "POST", "/noti-forwarder");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].body.find("secret-path"), std::string::npos) << creates[0].body;
  // The credentials handed out in the upload reply must come back with the create request.
  EXPECT_NE(creates[0].body.find(R"("upload_secret_creds":"upload-op-creds")"), std::string::npos)
      << creates[0].body;

  // The access route answers with the ciphertext kept from the create, so a matching address shows
  // that the client can decrypt what it encrypted.
  auto back = c->GetNotiForwarderDetails("/alerts/slack", 0, false, "");
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  // Both levels are optional, and both must be present before the address is read.
  ASSERT_TRUE(back->Value && back->Value->SlackDetails);
  EXPECT_EQ(back->Value->SlackDetails->EndpointURL, kWebhook);

  // An update re-encrypts the new settings.
  types::NotiForwarderDetailsInput changed;
  changed.SlackDetails = types::SlackNotiForwarderDetails{.EndpointURL = "https://hooks.example/new"};
  // Overwrites stored_, so the next read finds the new address only if the update sent fresh
  // ciphertext.
  ASSERT_TRUE(c->UpdateNotiForwarderDetails("/alerts/slack", "/keys/k1", true, changed).has_value());
  auto again = c->GetNotiForwarderDetails("/alerts/slack", 0, false, "");
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  EXPECT_EQ(again->Value->SlackDetails->EndpointURL, "https://hooks.example/new");
}

TEST_F(NotiForwarders, ClassicKeySettingsGoToTheGatewayOnly) {
  // Must be set before the create, because the key type arrives with the upload credentials.
  keyType_ = "CLASSIC_KEY";
  auto c = newClient();
  auto out = c->CreateNotiForwarder(slackForwarder("/keys/classic"));
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->NotiForwarderID, 44);
  // The result alone would not show a second copy sent to the account service, so its create
  // requests are checked as well.
  EXPECT_TRUE(sent(*duz_, "POST", "/noti-forwarder").empty());
  auto toGw = sent(*gw_, "POST", "/api/noti-forwarder-with-classic-protection-key");
  ASSERT_EQ(toGw.size(), 1u);
  duz::SetNotiForwarderRequestParams req;
  ASSERT_TRUE(json::Unmarshal(toGw[0].body, req).has_value());
  ASSERT_TRUE(req.SecretWithClassicKeyValue.has_value());
  // Unlike on the encryption path, the webhook must be found here in full, inside the JSON text of
  // the entry.
  EXPECT_NE(req.SecretWithClassicKeyValue->SecretPlainVals["NOTI_FORWARDER_SECRET"].find(kWebhook),
            std::string::npos);

  // Leaves both optional arguments unset: the update must still reach the gateway once.
  ASSERT_TRUE(c->UpdateNotiForwarderDetails("/alerts/slack", "/keys/classic", std::nullopt, std::nullopt)
                  .has_value());
  auto updates = sent(*gw_, "PUT", "/api/noti-forwarder-with-classic-protection-key");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].rawQuery, "noti_forwarder_name=%2Falerts%2Fslack");
  EXPECT_TRUE(sent(*duz_, "PUT", "/noti-forwarder/").empty());
}

TEST_F(NotiForwarders, RefusedUploadCredentialsNameTheStep) {
  // Set after SetUp has installed its own handler for the same path; the test relies on this one
  // answering.
  duz_->Route("GET", "/upload-noti-forwarder-creds", [](const RecordedRequest&) {
    return Reply::Json(403, R"({"error":"Forbidden","message":"no"})");
  });
  auto c = newClient();
  auto out = c->CreateNotiForwarder(slackForwarder("/keys/k1"));
  ASSERT_FALSE(out.has_value());
  // The service's message is just "no", so the added text is what tells the caller which step was
  // refused.
  EXPECT_NE(out.error().Message().find("failed to obtain upload secret credentials"), std::string::npos)
      << out.error().Message();
  // A refusal in the first step must end the call before any forwarder is created.
  EXPECT_TRUE(sent(*duz_, "POST", "/noti-forwarder").empty());
}

}  // namespace
}  // namespace morvelin::sdk::internal
