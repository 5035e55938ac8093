// The secret write road's test fixture: a scripted account service that
// keeps what it is sent, real key-fragment fakes and a fake gateway.
#pragma once

#include <gtest/gtest.h>
#include <mutex>

#include "core/json.h"
#include "fake/fake_server.h"
#include "fake/kfm/fake_kfm.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/client_impl_testing.h"
#include "sdk/internal/protected_values_testing.h"
#include "sdk/internal/secret_write_helpers.h"
#include "sdk/internal/secret_write_protect.h"
#include "sdk/internal/static_secret.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::sdk::internal {
namespace {

using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;

// The fixture plays the account service, two key-fragment servers and the customer's gateway for
// the secret write tests. A write first reaches upload() for credentials and then store(), which
// keeps the encrypted text in values_ by item name; access() hands the same text back to a read.
// The upload, derivation and access replies share creds(), so what was encrypted under one can be
// decrypted under another. The handlers read protectionKeyType_ and uploadRefused_ at request
// time, so a test sets them before its call.
std::string query(const RecordedRequest& r, const std::string& k) {
  auto it = r.query.find(k);
  return it == r.query.end() || it->second.empty() ? "" : it->second[0];
}

// The text under the key, "<absent>" when there is none.
inline std::string text(const AnyMap& m, const std::string& k) {
  auto it = m.find(k);
  // A value that is present but is not a string counts as absent too.
  if (it == m.end() || it->second.As<std::string>() == nullptr) return "<absent>";
  return *it->second.As<std::string>();
}

class SecretWrite : public ::testing::Test {
 protected:
  // The servers must run before the routes are set and before creds() asks for their addresses.
  // These routes are defaults that a test may replace.
  void SetUp() override {
    duz_ = FakeServer::Start();
    kfm1_ = fake::FakeKfmServer::Start("w1");
    kfm2_ = fake::FakeKfmServer::Start("w2");
    gw_ = FakeServer::Start();
    duz_->Route("GET", "/upload-secret-creds", [this](const RecordedRequest& r) { return upload(r); });
    duz_->Route("POST", "/item", [this](const RecordedRequest& r) { return store(r, true); });
    duz_->Route("PUT", "/item", [this](const RecordedRequest& r) { return store(r, false); });
    duz_->Route("GET", "/secret-access-creds", [this](const RecordedRequest& r) { return access(r); });
    duz_->Route("GET", "/derivation-creds", [this](const RecordedRequest&) {
      duz::DerivationCredsReplyObj out;
      out.Creds = creds();
      // This reply carries no restricted derivation data, unlike the upload reply, where the
      // client refuses credentials without it.
      out.Creds.RestrictedDerivationData.clear();
      return Reply::Json(200, json::Marshal(out).value());
    });
  }

  duz::FragmentsDerivationsCreds creds() {
    auto c = protecttest::DerivationCreds(kfm1_->BaseUrl(), kfm2_->BaseUrl());
    // Tests compare against this 4, both as the item version of an encryption and as the version
    // byte in a ciphertext.
    c.ItemVersion = 4;
    return c;
  }

  Reply upload(const RecordedRequest& r) {
    if (uploadRefused_) return Reply::Json(404, R"({"error":"ItemNotFound","message":"no such key"})");
    duz::DerivationCredsReplyObj out;
    out.ItemName = query(r, "secret_name");
    out.ProtectionKeyType = protectionKeyType_;
    out.Creds = creds();
    // Only a classic key needs the details; they lead the client to the fake gateway.
    if (protectionKeyType_ == "CLASSIC_KEY") out.ProtectionClassicKeyDetails = protecttest::ClassicKeyDetails(gw_->BaseUrl());
    return Reply::Json(200, json::Marshal(out).value());
  }

  Reply store(const RecordedRequest& r, bool create) {
    duz::CreateItemRequestParams req;
    types::SetItemRequestBodyParams body;
    // The same JSON body is read twice, once for the request's fields and once for the body
    // parameters, because the client sends both in one object.
    EXPECT_TRUE(json::Unmarshal(r.body, req).has_value());
    EXPECT_TRUE(json::Unmarshal(r.body, body).has_value());
    // A create names the item in its body. An update may name it in the query, with the body as
    // the fallback.
    std::string name = create ? req.ItemName : query(r, "item_name");
    if (name.empty()) name = req.ItemName;
    std::lock_guard lock(mu_);
    // A request without a secret value leaves the stored one as it is.
    if (body.SecretValue) values_[name] = body.SecretValue->SecretEncVal;
    return Reply::Json(create ? 201 : 202, create ? R"({"item_id":5,"display_id":"d5"})" : "{}");
  }

  Reply access(const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    auto it = values_.find(query(r, "item_name"));
    if (it == values_.end())
      return Reply::Json(404, R"({"error":"ItemNotFound","message":"item not found"})");
    duz::SecretAccessCredsReplyObj out;
    out.SecretEncVal = it->second;
    out.SecretName = it->first;
    // The same version as in creds(), so the reply agrees with its key credentials.
    out.SecretVersion = 4;
    out.ProtectionKeyDerivationCreds = creds();
    return Reply::Json(200, json::Marshal(out).value());
  }

  std::shared_ptr<ClientImpl> newClient() {
    auto cl = testclient::NewStaticClient(testclient::LiveCreds(), duz_->BaseUrl());
    EXPECT_TRUE(cl.has_value()) << cl.error().Message();
    // A failed start is recorded above and gives null, so a test must not go on to use the client.
    return cl ? *cl : nullptr;
  }

  // A value prepared under the id whose producer then reports the error.
  void routeProducerError(const std::string& valueId, const std::string& error) {
    // Both texts are pasted into the JSON unescaped, so they must hold no quotes or backslashes.
    const std::string prepared = R"({"dynamic_secret_value_id":")" + valueId + R"("})";
    const std::string pulled =
        R"({"dynamic_secret_value_id":")" + valueId + R"(","dynamic_secret_error":")" + error + R"("})";
    duz_->Route("GET", "/prepare-dynamic-secret-value", Reply::Json(200, prepared));
    duz_->Route("GET", "/pull-dynamic-secret-value", Reply::Json(200, pulled));
  }

  const RecordedRequest* last(const std::string& method, const std::string& path) {
    reqs_ = duz_->Requests();
    // Searching from the end finds the newest match. The pointer leads into reqs_ and dies when
    // the list is next replaced.
    for (auto it = reqs_.rbegin(); it != reqs_.rend(); ++it)
      if (it->method == method && it->path == path) return &*it;
    return nullptr;
  }

  // The request's JSON body as a map (empty when there is no request).
  static AnyMap bodyOf(const RecordedRequest* r) {
    // A request that is given must have a JSON object as its body; only a null request is
    // tolerated.
    return r ? *json::ParseAny(r->body).value().As<AnyMap>() : AnyMap{};
  }

  std::unique_ptr<FakeServer> duz_, gw_;
  std::unique_ptr<fake::FakeKfmServer> kfm1_, kfm2_;
  // Guards values_, which the request handlers write and read.
  std::mutex mu_;
  std::map<std::string, std::string> values_;
  std::string protectionKeyType_ = "AES256GCM";
  bool uploadRefused_ = false;
  std::vector<RecordedRequest> reqs_;
};

}  // namespace
}  // namespace morvelin::sdk::internal
