// The caller's identity and credentials as the client reads them: claims of
// the account-service credentials, the default key's derivation credentials
// with their funnel, the order of key-fragment hosts.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "fake/fake_server.h"
#include "sdk/internal/client_impl_testing.h"

namespace morvelin::sdk::internal {
namespace {

using fake::FakeServer;
using fake::Reply;

using testclient::UnsignedJWT;
Credentials credsWith(const std::string& duz) { return testclient::LiveCreds(duz); }

std::shared_ptr<ClientImpl> newClient(const Credentials& creds,
                                      const std::string& duzURL = "http://127.0.0.1:9",
                                      const std::string& authURL = "http://127.0.0.1:9") {
  auto c = testclient::NewStaticClient(creds, duzURL, {}, authURL);
  EXPECT_TRUE(c.has_value()) << c.error().Message();
  return c ? *c : nullptr;
}

TEST(Identity, ClaimsOfTheCredentials) {
  const std::string prefix = "[getClientAccessIdAndUidWithoutValidation] ";
  struct Case {
    const char* name;
    std::string duz;
    std::string wantAccessId, wantUid, wantErr;
  };
  const Case cases[] = {
      {"claims", UnsignedJWT({{"access_id", "p-1"}, {"unique_id", "u-1"}, {"attaches", "{}"}}), "p-1", "u-1",
       ""},
      {"no access id", UnsignedJWT({{"unique_id", "u-1"}}), "", "", prefix + "missing accessId"},
      {"not a token", "duz-creds", "", "", prefix + "failed to parse claims from creds "},
  };
  for (const auto& k : cases) {
    auto c = newClient(credsWith(k.duz));
    ASSERT_NE(c, nullptr);
    auto r = c->GetAccessIdAndUidWithoutValidation();
    if (k.wantErr.empty()) {
      ASSERT_TRUE(r.has_value()) << k.name << ": " << r.error().Message();
      EXPECT_EQ(r->accessId, k.wantAccessId);
      EXPECT_EQ(r->uniqueId, k.wantUid);
      auto s = c->GetSubClaims();
      ASSERT_TRUE(s.has_value()) << s.error().Message();
      EXPECT_EQ(s->accessId, k.wantAccessId);
      EXPECT_EQ(s->uniqueId, k.wantUid);
      EXPECT_TRUE(s->subClaims.empty());
    } else {
      ASSERT_FALSE(r.has_value()) << k.name;
      EXPECT_EQ(r.error().Message().substr(0, k.wantErr.size()), k.wantErr) << k.name;
    }
  }

  // Attachments that are not JSON fail the claims even without subject
  // parameters.
  auto bad = newClient(credsWith(UnsignedJWT({{"access_id", "p-1"}, {"attaches", "{"}})));
  ASSERT_NE(bad, nullptr);
  EXPECT_FALSE(bad->GetSubClaims().has_value());
  EXPECT_FALSE(bad->GetSubClaimsWithoutValidation().has_value());

  // Static credentials that carry the identity themselves are used as they
  // are, nothing parsed.
  Credentials st = credsWith("");
  st.AccessId = "p-st";
  st.UniqueId = "u-st";
  st.SubClaims = {{"group", {"a", "b"}}};
  auto sc = newClient(st);
  ASSERT_NE(sc, nullptr);
  auto s = sc->GetSubClaims();
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_EQ(s->accessId, "p-st");
  EXPECT_EQ(s->uniqueId, "u-st");
  EXPECT_EQ(s->subClaims, st.SubClaims);
}

TEST(Identity, KeyFragmentHostsInNumericOrder) {
  auto c = newClient(credsWith("duz-creds"));
  ASSERT_NE(c, nullptr);
  auto r = c->extractKFMHostsDNS({{"10", "h10"}, {"2", "h2"}, {"1", "h1"}});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->first, (std::vector<std::string>{"h1", "h2", "h10"}));
  EXPECT_EQ(r->second, "kfm-creds");
  auto bad = c->extractKFMHostsDNS({{"1", "h1"}, {"x", "hx"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), R"(invalid KFM id, error: strconv.Atoi: parsing "x": invalid syntax)");
}

TEST(Identity, DefaultKeyDerivationCredentials) {
  auto duz = FakeServer::Start();
  auto auth = FakeServer::Start();
  ASSERT_NE(duz, nullptr);
  ASSERT_NE(auth, nullptr);
  std::atomic<int64_t> expiry = 4102444800;
  // The authentication service's clock decides how much time is left.
  std::atomic<int64_t> authNow = 1000;
  auth->Route("GET", "/time", [&](const fake::RecordedRequest&) {
    return Reply::Json(200, R"({"time":)" + std::to_string(authNow.load()) + "}");
  });
  duz->Route("GET", "/get-def-key-derivation-creds", [&](const fake::RecordedRequest&) {
    return Reply::Json(200, R"({"item_name":"def","item_id":7,"credential":"op","expiry":)" +
                                std::to_string(expiry.load()) + "}");
  });
  auto origFlag = [&](size_t i) {
    auto q = duz->Requests().at(i).query;
    return q.count("orig_def_key") ? q.at("orig_def_key")[0] : std::string();
  };

  // Far from expiry: the funnel's reply serves every call with the same
  // credentials and flag; the flag is part of the key.
  auto c = newClient(credsWith("duz-creds"), duz->BaseUrl(), auth->BaseUrl());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->GetDefKeyDerivationCreds(false).value().ItemName, "def");
  ASSERT_TRUE(c->GetDefKeyDerivationCreds(false).has_value());
  EXPECT_EQ(duz->RequestCount(), 1u);
  ASSERT_TRUE(c->GetDefKeyDerivationCreds(true).has_value());
  ASSERT_EQ(duz->RequestCount(), 2u);
  EXPECT_EQ(origFlag(1), "true");

  EXPECT_EQ(auth->RequestCount(), 3u);  // the clock is asked at every call

  // Nine minutes left: never served from the funnel, asked again directly
  // with the same flag.
  authNow = expiry - 540;
  auto d = newClient(credsWith("duz-creds-2"), duz->BaseUrl(), auth->BaseUrl());
  ASSERT_NE(d, nullptr);
  duz->ClearRequests();
  ASSERT_TRUE(d->GetDefKeyDerivationCreds(true).has_value());
  ASSERT_TRUE(d->GetDefKeyDerivationCreds(true).has_value());
  ASSERT_EQ(duz->RequestCount(), 3u);  // one for the funnel, one direct per call
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(origFlag(i), "true") << i;
}

}  // namespace
}  // namespace morvelin::sdk::internal
