#include "targets/ldap_connector.h"

#include <gtest/gtest.h>

#include "core/testing/skip.h"
#include "remote/ldap/slapd_testing.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

using remote::ldap::testing::Slapd;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

TEST(LdapConnector, TheConfigurationComesFromTheTarget) {
  types::LdapTargetDetails d{.Url = "ldaps://dir.example", .BindDn = "cn=admin,dc=corp,dc=com", .BindPass = "pw",
                             .Audience = "aud", .Certificate = "PEM"};
  struct Case {
    std::string expiration;
    int64_t seconds;
    std::string err;
  } cases[] = {
      {"", 60, ""},
      {"0x10", 16, ""},
      {"0o17", 15, ""},
      {"1_000", 1000, ""},
      {"ten", 0, "failed to parse token expiration. Error: strconv.ParseInt: parsing \"ten\": invalid syntax"},
  };
  for (const auto& c : cases) {
    d.TokenExpirationInSec = c.expiration;
    auto cfg = LdapConfigFromTarget(d);
    if (!c.err.empty()) {
      EXPECT_EQ(cfg ? "" : cfg.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(cfg) << cfg.error().Message();
    EXPECT_EQ(cfg->TokenToSign.TokenExpirationInSec, c.seconds) << c.expiration;
    EXPECT_TRUE(cfg->Enable);
    EXPECT_EQ(cfg->Url, "ldaps://dir.example");
    EXPECT_EQ(cfg->BindDn, "cn=admin,dc=corp,dc=com");
    EXPECT_EQ(cfg->BindPass, "pw");
    EXPECT_EQ(cfg->Certificate, "PEM");
    EXPECT_EQ(cfg->UserAttr, "cn");
    EXPECT_EQ(cfg->GroupFilter, "(|(memberUid={{.Username}})(member={{.UserDN}})(uniqueMember={{.UserDN}}))");
    EXPECT_FALSE(cfg->AnonymousSearch);
    EXPECT_EQ(cfg->TokenToSign.Audience, "aud");
    EXPECT_EQ(cfg->UserDn, "");
    EXPECT_EQ(cfg->GroupDn, "");
  }
}

TEST(LdapConnector, TheLiveCheckBindsAgainstSlapd) {
  Slapd& slapd = Slapd::Get();
  if (!slapd.error.empty()) MORVELIN_SKIP_UNLESS_CI(slapd.error);
  struct Case {
    std::string name, url, password, cert, implementation, wantImplementation;
    bool ok;
  } cases[] = {
      {"plain", slapd.ldapUrl(), "adminpw-Lv8Kq2Dy6J", "", "", "OpenLDAP", true},
      {"tls with the CA", slapd.ldapsUrl(), "adminpw-Lv8Kq2Dy6J", slapd.caPem, "ActiveDirectory", "ActiveDirectory", true},
      {"tls without the CA", slapd.ldapsUrl(), "adminpw-Lv8Kq2Dy6J", "", "OpenLDAP", "OpenLDAP", false},
      {"wrong password", slapd.ldapUrl(), "not-the-password", "", "other", "OpenLDAP", false},
      {"nobody listening", "ldap://127.0.0.1:1", "adminpw-Lv8Kq2Dy6J", "", "", "OpenLDAP", false},
  };
  for (const auto& c : cases) {
    Details d;
    d.LdapTargetDetails = types::LdapTargetDetails{.Url = c.url, .BindDn = "cn=admin,dc=corp,dc=com",
                                                   .BindPass = c.password, .Certificate = c.cert,
                                                   .ImplementationType = c.implementation};
    const std::string err = errorOf(validateTargetByType("ldap", &d, false));
    EXPECT_EQ(err.empty(), c.ok) << c.name << ": " << err;
    EXPECT_EQ(err.find(c.password), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(d.LdapTargetDetails->ImplementationType, c.wantImplementation) << c.name;
  }
}

}  // namespace
}  // namespace morvelin::targets
