#include "infra/morvelin_api/acme/acme.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvelin::acme {
namespace {

TEST(Authzs, ContainsAValidAuthorisationOfExactlyTheIdentifier) {
  Authzs list{{"1", "example.com", "dns", "valid"},
              {"2", "10.0.0.1", "dns", "valid"},
              {"3", "pending.example.com", "dns", "pending"},
              {"4", "2001:db8::1", "ip", "valid"},
              {"5", "192.0.2.7", "ip", "valid"}};
  struct Case {
    std::string identifier;
    bool want;
  };
  for (const auto& c : std::vector<Case>{{"example.com", true},
                                         {"Example.com", false},
                                         {"10.0.0.1", false},  // recorded as dns: an address expects "ip"
                                         {"pending.example.com", false},
                                         {"2001:db8::1", true},
                                         {"2001:0db8::1", false},  // another text form of the same address
                                         {"192.0.2.7", true},
                                         {"other.example.com", false}}) {
    EXPECT_EQ(list.Contains(c.identifier), c.want) << c.identifier;
  }
  EXPECT_FALSE(Authzs{}.Contains("example.com"));
}

TEST(AcmeRecords, JsonForms) {
  CreateOrderInput in;
  in.Selection.AcmeAccountId = "a1";
  in.Identifiers = {{"dns", "example.com"}};
  EXPECT_EQ(
      *json::Marshal(in),
      R"({"acme_account_id":"a1","not_before":"0001-01-01T00:00:00Z","not_after":"0001-01-01T00:00:00Z",)"
      R"("identifiers":[{"Type":"dns","Value":"example.com"}]})");
  GetOrderOutput out;
  ASSERT_TRUE(
      json::Unmarshal(R"({"order":{"order_id":"o","authz":[{"authz_id":"z","uri":"a.io","type":"dns",)"
                      R"("status":"valid"}],"certificate_item_version":3}})",
                      out));
  EXPECT_TRUE(out.Order.Authz.Contains("a.io"));
  EXPECT_EQ(out.Order.CertificateItemVersion, 3);
  CreateAccountInput acc;
  acc.Jwk.text = R"({"kty":"EC","crv":"P-256"})";
  EXPECT_EQ(*json::Marshal(acc), R"({"jwk":{"kty":"EC","crv":"P-256"}})");
  GetCertificateInfoOutput info;
  ASSERT_TRUE(json::Unmarshal(R"({"certificateitemid":7,"ORDERSTATUS":"valid"})", info));
  EXPECT_EQ(info.CertificateItemId, 7);
  EXPECT_EQ(info.OrderStatus, "valid");
}

}  // namespace
}  // namespace morvelin::acme
