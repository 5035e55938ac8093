/*
 * Checks how the auth-method get and delete commands treat Kerberos methods, and how a record is
 * prepared for display. The first test calls prepareAuthMethodForDisplay directly and reads the
 * JSON it leads to. The others run whole commands through a fixture that joins two fakes: an
 * in-memory platform, which says what kind a method is, and an HTTP gateway, which holds the
 * Kerberos settings. The platform's list of deletions and the gateway's list of requests show
 * which side a command reached.
 */
#include "client/commands/auth_methods/auth_method_read.h"

#include <gtest/gtest.h>

#include "client/commands/common/families.h"
#include "client/commands/common/items_read_test_support.h"
#include "core/json.h"
#include "fake/fake_server.h"

namespace morvelin::commands {
namespace {

TEST(PrepareAuthMethodForDisplay, ShowsTheAccessHourAndMasksTheGatewaySecrets) {
  types::AuthMethod am;
  am.AuthMethodName = "/krb";
  // Half past the hour shows that the display value is cut, not rounded: 14:30 becomes 14Z.
  am.ObjStatInfo.AccessDate = *ParseRFC3339("2024-03-05T14:30:00Z");
  types::KerberosAuthMethodInfo krb;
  krb.KerberosKeytab = "BQIAAABHAAIAC0VYQU1QTEUuQ09N";
  krb.LdapBindPassword = "hunter2-Qp7Nd4Gx3V";
  krb.LdapBindDn = "cn=reader";
  am.AdditionalData = types::AuthMethodAdditionalData{krb};

  prepareAuthMethodForDisplay(am);
  const std::string text = json::Marshal(am).value_or("");
  EXPECT_NE(text.find(R"("access_date_display":"2024-03-05T14Z")"), std::string::npos) << text;
  // The closing quote and colon matter here: without them the search would also match
  // access_date_display, which has to be present.
  EXPECT_EQ(text.find(R"("access_date":)"), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter2-Qp7Nd4Gx3V"), std::string::npos) << text;
  EXPECT_EQ(text.find("BQIAAABHAAIAC0VYQU1QTEUuQ09N"), std::string::npos) << text;
  // Marshal writes no space after the colon, while the command output searched further down has
  // one, so the two kinds of search string are not interchangeable.
  EXPECT_NE(text.find(R"("ldap_bind_password":"********")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("ldap_bind_dn":"cn=reader")"), std::string::npos) << text;

  // Nothing to mask, no access date: neither key appears.
  types::AuthMethod plain;
  prepareAuthMethodForDisplay(plain);
  const std::string plainText = json::Marshal(plain).value_or("");
  // This search leaves out the quote and colon on purpose: access_date is also the start of
  // access_date_display, so one search rules out both keys.
  EXPECT_EQ(plainText.find("access_date"), std::string::npos) << plainText;
  EXPECT_EQ(plainText.find("kerberos_data"), std::string::npos) << plainText;
}

// A platform holding the Kerberos auth method "/krb" and an API-key one
// "/ak"; deletions are recorded.
class KerberosPlatform : public client::testing::FakeClient {
 public:
  KerberosPlatform() { creds.creds.DUZAccessCredentials = "duz-creds"; }
  std::vector<std::string> deleted;
  Result<types::GetAuthMethodOutput> GetAuthMethod(const types::GetAuthMethodInput& in) override {
    if (in.Name != "/krb" && in.Name != "/ak") return Fail("auth method not found");
    types::AuthMethod am;
    am.AuthMethodName = in.Name;
    // The rules type is what tells the two methods apart; the rest of the record is the same but
    // for the name.
    am.AccessInfo.AccessRulesType = in.Name == "/krb" ? "kerberos" : "api_key";
    return types::GetAuthMethodOutput{am};
  }
  Result<sdk::DeleteAuthMethodOutput> DeleteAuthMethod(const types::DeleteAuthMethodInput& in) override {
    deleted.push_back(in.Name);
    return sdk::DeleteAuthMethodOutput{};
  }
};

class KerberosRead : public testing::ItemCommandTest<KerberosPlatform, RegisterAuthMethodCommands> {
 protected:
  void SetUp() override {
    // This override hides the base SetUp, so it has to be called explicitly, and it comes first.
    ItemCommandTest::SetUp();
    gw_ = fake::FakeServer::Start();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use gw_ without
    // checking it again.
    ASSERT_TRUE(gw_);
    url_.emplace(gw_->BaseUrl());
  }
  // Members are destroyed in reverse order, so url_ goes before gw_ and the URL override ends
  // while the server object still exists. Keep them declared in this order.
  std::unique_ptr<fake::FakeServer> gw_;
  // Optional because the URL is known only once the server has started.
  std::optional<client::testing::ScopedProcessGatewayURL> url_;
};

// get reads a Kerberos method's settings from the gateway and shows them
// with its secrets masked; a gateway that does not know the method fails
// the command with its reason.
TEST_F(KerberosRead, GetAddsTheGatewaysSettingsMasked) {
  gw_->Route("GET", "/api/auth-method/kerberos",
             fake::Reply::Json(200, R"({"auth_method_name":"/krb","access_info":{"kerberos_access_rules":)"
                                    R"({"kerberos_keytab":"S0VZVEFCLVBnN0h4Mms5V3E=","ldap_bind_password":"hunter2-Qp7Nd4Gx3V",)"
                                    R"("ldap_bind_dn":"cn=reader"}}})"));
  auto r = Run({"auth-method", "get", "-n", "/krb"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_NE(r.out.find(R"("ldap_bind_dn": "cn=reader")"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("hunter2-Qp7Nd4Gx3V"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("S0VZVEFCLVBnN0h4Mms5V3E="), std::string::npos) << r.out;
  auto reqs = gw_->Requests();
  // Asserted rather than expected, because the next line indexes the first request.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].query.at("auth_method_name")[0], "/krb");

  // Routes the same method and path again, so the second get receives a 404 where the first
  // received settings.
  gw_->Route("GET", "/api/auth-method/kerberos", fake::Reply::Json(404, R"({"error":"not found"})"));
  auto missing = Run({"auth-method", "get", "-n", "/krb"});
  ASSERT_TRUE(missing.err);
  // Only the prefix is compared; what follows it is left open.
  EXPECT_TRUE(missing.err->Message().starts_with(
      "failed to obtain kerberos information: failed to get kerberos auth method gateway config: "))
      << missing.err->Message();
}

// delete of a Kerberos method goes to the gateway alone (the gateway removes
// it from the platform); other kinds are deleted at the platform.
TEST_F(KerberosRead, DeleteOfAKerberosMethodGoesToTheGatewayOnly) {
  gw_->Route("DELETE", "/api/auth-method/kerberos", fake::Reply::Json(204, ""));
  auto r = Run({"auth-method", "delete", "-n", "/krb"});
  ASSERT_FALSE(r.err) << r.err->Message();
  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "DELETE");
  EXPECT_EQ(reqs[0].query.at("auth_method_name")[0], "/krb");
  EXPECT_TRUE(platform->deleted.empty());

  ASSERT_FALSE(Run({"auth-method", "delete", "-n", "/ak"}).err);
  EXPECT_EQ(platform->deleted, std::vector<std::string>{"/ak"});
  // The count is still the one from the Kerberos deletion, so deleting "/ak" sent nothing to the
  // gateway.
  EXPECT_EQ(gw_->Requests().size(), 1u);
}

}  // namespace
}  // namespace morvelin::commands
