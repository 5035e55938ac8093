#include "client/commands/auth_methods/auth_method_read.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvelin::commands {
namespace {

TEST(PrepareAuthMethodForDisplay, ShowsTheAccessHourAndMasksTheGatewaySecrets) {
  types::AuthMethod am;
  am.AuthMethodName = "/krb";
  am.ObjStatInfo.AccessDate = *ParseRFC3339("2024-03-05T14:30:00Z");
  types::KerberosAuthMethodInfo krb;
  krb.KerberosKeytab = "BQIAAABHAAIAC0VYQU1QTEUuQ09N";
  krb.LdapBindPassword = "hunter2";
  krb.LdapBindDn = "cn=reader";
  am.AdditionalData = types::AuthMethodAdditionalData{krb};

  prepareAuthMethodForDisplay(am);
  const std::string text = json::Marshal(am).value_or("");
  EXPECT_NE(text.find(R"("access_date_display":"2024-03-05T14Z")"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"("access_date":)"), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_EQ(text.find("BQIAAABHAAIAC0VYQU1QTEUuQ09N"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("ldap_bind_password":"********")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("ldap_bind_dn":"cn=reader")"), std::string::npos) << text;

  // Nothing to mask, no access date: neither key appears.
  types::AuthMethod plain;
  prepareAuthMethodForDisplay(plain);
  const std::string plainText = json::Marshal(plain).value_or("");
  EXPECT_EQ(plainText.find("access_date"), std::string::npos) << plainText;
  EXPECT_EQ(plainText.find("kerberos_data"), std::string::npos) << plainText;
}

}  // namespace
}  // namespace morvelin::commands
