#include "remote/ldap/dn.h"

#include <gtest/gtest.h>

namespace morvelin::remote::ldap {
namespace {

TEST(GetCN, FirstCnOrTheText) {
  struct Case {
    std::string dn, want;
  } cases[] = {
      {"CN=Admins,OU=Groups,DC=example,DC=com", "Admins"},
      {"uid=jo,cn=Smith\\, John,dc=x", "Smith, John"},
      {"OU=a,DC=b", "OU=a,DC=b"},
      {"not a dn", "not a dn"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(getCN(c.dn), c.want) << c.dn;
}

TEST(GetDC, FirstDomainComponent) {
  EXPECT_EQ(getDC("CN=a,OU=b,dc=corp,DC=com").value(), "corp");
  auto empty = getDC("");
  ASSERT_FALSE(empty.has_value());
  EXPECT_TRUE(empty.error().Message().starts_with("failed to parse DN: ")) << empty.error().Message();
  auto bad = getDC("=junk,");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Message().starts_with("failed to parse DN: ")) << bad.error().Message();
  auto none = getDC("CN=a,OU=b");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "failed to find domain in DN: CN=a,OU=b");
}

TEST(ExtractUserAndDomain, UserEvenWhenDomainFails) {
  auto ok = ExtractUserAndDomain("CN=svc-ldap,OU=Service,DC=corp,DC=example,DC=com");
  EXPECT_EQ(ok.User, "svc-ldap");
  EXPECT_EQ(ok.Domain, "corp");
  EXPECT_FALSE(ok.Err.has_value());
  auto noDn = ExtractUserAndDomain("plainname");
  EXPECT_EQ(noDn.User, "plainname");
  ASSERT_TRUE(noDn.Err.has_value());
}

TEST(GetOUNames, FromTheBaseDown) {
  struct Case {
    std::string dn, base;
    std::vector<std::string> want;
    std::string err;
  } cases[] = {
      {"CN=PC1,OU=Servers,OU=Paris,DC=corp,DC=com", "DC=corp,DC=com", {"Paris", "Servers"}, ""},
      {"CN=x,OU=A,DC=corp,DC=com", "dc=CORP,dc=com", {"A"}, ""},
      {"CN=PC2,CN=Computers,OU=Lyon,DC=corp,DC=com", "DC=corp,DC=com", {"Lyon"}, ""},
      {"CN=PC3,DC=corp,DC=com", "DC=corp,DC=com", {}, ""},
      {"DC=corp,DC=com", "DC=corp,DC=com", {}, "DN is not under the base DN: DC=corp,DC=com"},
      {"CN=x,DC=other,DC=com", "DC=corp,DC=com", {}, "DN is not under the base DN: DC=corp,DC=com"},
  };
  for (const auto& c : cases) {
    auto got = GetOUNames(c.dn, c.base);
    if (c.err.empty()) {
      ASSERT_TRUE(got.has_value()) << c.dn << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.dn;
    } else {
      ASSERT_FALSE(got.has_value()) << c.dn;
      EXPECT_EQ(got.error().Message(), c.err);
    }
  }
  auto bad = GetOUNames("CN=x,DC=a", "=,");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Message().starts_with("failed to parse base DN: ")) << bad.error().Message();
}

TEST(ExtractDomainNameFromActiveDirectoryUserDN, DottedName) {
  struct Case {
    std::string dn, want;
  } cases[] = {
      {"CN=John Smith,OU=Users,DC=corp,DC=example,DC=com", "corp.example.com"},
      {"cn=john,dc=corp,dc=com", "corp.com"},
      {"CN=Admin", "CN=Admin"},
      {"CN=a b,DC=my corp,DC=com", "mycorp.com"},
      {"CN=a,DC=corp,Dc=com", "corp,Dc=com"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractDomainNameFromActiveDirectoryUserDN(c.dn), c.want) << c.dn;
}

TEST(TruncateBaseDnToDomainBaseDN, KeepsDomainComponents) {
  EXPECT_EQ(truncateBaseDnToDomainBaseDN("OU=Groups,DC=corp,DC=com").value(), "DC=corp,DC=com");
  EXPECT_EQ(truncateBaseDnToDomainBaseDN("ou=x,dc=Corp").value(), "dc=Corp");
  struct Case {
    std::string base;
    const Error* want;
  } cases[] = {
      {"", &ErrEmptyBaseDN},
      {"OU=x, DC=corp", &ErrNoDomainComponent},
      {"DC=", &ErrInvalidDomainBaseDN},
  };
  for (const auto& c : cases) {
    auto got = truncateBaseDnToDomainBaseDN(c.base);
    ASSERT_FALSE(got.has_value()) << c.base;
    EXPECT_TRUE(got.error().Is(*c.want)) << c.base << ": " << got.error().Message();
  }
  EXPECT_EQ(ErrNoDomainComponent.Message(), "base DN does not contain any domain component (DC)");
  EXPECT_EQ(ErrInvalidDomainBaseDN.Message(), "invalid domain base DN");
  EXPECT_EQ(ErrEmptyBaseDN.Message(), "got empty BaseDN");
}

TEST(Escape, FilterAndRdnValues) {
  EXPECT_EQ(EscapeFilter("a*b(c)d\\e"), "a\\2ab\\28c\\29d\\5ce");
  EXPECT_EQ(EscapeRDNValue(" a,b+c=\"d\" "), "\\ a\\,b\\+c\\=\\\"d\\\"\\ ");
  EXPECT_EQ(EscapeRDNValue("#x"), "\\#x");
}

}  // namespace
}  // namespace morvelin::remote::ldap
