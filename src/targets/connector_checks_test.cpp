// The MongoDB, LDAP and Vault rows of the target-type table.
#include <gtest/gtest.h>

#include <string>

#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

// Success becomes the empty string and failure its message, so one string comparison covers both
// outcomes and `want == ""` in a row means the record must be accepted. The record goes in by
// non-const pointer, so the validator can write to it.
std::string errorOf(std::string_view type, Details& d) {
  auto r = ValidateTargetRequiredParams(type, &d);
  return r ? "" : r.error().Message();
}

// Two rule sets share the "mongodb" type, and `MongoDBAtlas` picks between them. With the flag
// set, a regular user name counts for nothing and the missing project ID is reported; without it,
// a server URI alone replaces user, password and address.
TEST(ConnectorChecks, MongoDB) {
  // Messages are compared exactly, spacing included: the Atlas rows expect "ProjectID" straight
  // after the prefix but " PublicKey" and " PrivateKey" with one more space.
  constexpr const char* kRegular = "validation error, cannot create mongodb target as some required parameters are empty: ";
  constexpr const char* kAtlas =
      "validation error, cannot create mongodb atlas producer as some required parameters are empty: ";
  struct Case {
    const char* name;
    types::MongoDBTargetDetails m;
    std::string want;
  } cases[] = {
      {"regular, complete", {.MongoDBUsername = "u", .MongoDBPassword = "p", .MongoDBHostAndPort = "h:27017"}, ""},
      {"regular, a URI is enough", {.MongoDBServerURI = "mongodb://h"}, ""},
      {"regular, no user", {.MongoDBPassword = "p", .MongoDBHostAndPort = "h:1"}, std::string(kRegular) + "username"},
      {"regular, no password", {.MongoDBUsername = "u", .MongoDBHostAndPort = "h:1"},
       std::string(kRegular) + "password"},
      {"regular, no address", {.MongoDBUsername = "u", .MongoDBPassword = "p"}, std::string(kRegular) + "host:port"},
      {"atlas, complete",
       {.MongoDBAtlasProjectID = "p", .MongoDBAtlasAPIPublicKey = "k", .MongoDBAtlasAPIPrivateKey = "s",
        .MongoDBAtlas = true},
       ""},
      {"atlas ignores the regular fields", {.MongoDBUsername = "u", .MongoDBAtlas = true},
       std::string(kAtlas) + "ProjectID"},
      {"atlas, no public key", {.MongoDBAtlasProjectID = "p", .MongoDBAtlasAPIPrivateKey = "s", .MongoDBAtlas = true},
       std::string(kAtlas) + " PublicKey"},
      {"atlas, no private key", {.MongoDBAtlasProjectID = "p", .MongoDBAtlasAPIPublicKey = "k", .MongoDBAtlas = true},
       std::string(kAtlas) + " PrivateKey"},
  };
  for (const auto& c : cases) {
    // A new record per row keeps a field set by one row from satisfying the check of the next.
    Details d;
    d.MongoDBTargetDetails = c.m;
    EXPECT_EQ(errorOf("mongodb", d), c.want) << c.name;
  }
  EXPECT_EQ(MongoTargetValidateParams(nullptr).error().Message(), "Invalid empty Mongo Db target");
  // Going through the type table with no MongoDB details set gives a different message from the
  // direct null call above, so the two paths are pinned separately.
  Details none;
  EXPECT_EQ(errorOf("mongodb", none), "invalid MongoDB target");
}

// The expiration is text parsed as an integer with Go-style prefixes and underscores: "0x3c" is
// 60, "1_800" is 1800 and "0o17" is 15. A unit suffix as in "60s" is refused, and leaving the
// field unset is accepted.
TEST(ConnectorChecks, Ldap) {
  struct Case {
    const char* name;
    types::LdapTargetDetails l;
    std::string want;
  } cases[] = {
      {"complete", {.Url = "ldap://h", .BindDn = "cn=a", .BindPass = "p"}, ""},
      {"no url", {.BindDn = "cn=a", .BindPass = "p"}, "missing required parameter - url"},
      {"no bind dn", {.Url = "ldap://h", .BindPass = "p"}, "missing required parameter - bind_dn"},
      {"no bind password", {.Url = "ldap://h", .BindDn = "cn=a"}, "missing required parameter - bind_password"},
      {"hexadecimal expiration", {.Url = "u", .BindDn = "b", .BindPass = "p", .TokenExpirationInSec = "0x3c"}, ""},
      {"underscored expiration", {.Url = "u", .BindDn = "b", .BindPass = "p", .TokenExpirationInSec = "1_800"}, ""},
      {"octal expiration", {.Url = "u", .BindDn = "b", .BindPass = "p", .TokenExpirationInSec = "0o17"}, ""},
      {"not an integer", {.Url = "u", .BindDn = "b", .BindPass = "p", .TokenExpirationInSec = "60s"},
       R"(failed to parse token expiration. Error: strconv.ParseInt: parsing "60s": invalid syntax)"},
  };
  for (const auto& c : cases) {
    Details d;
    d.LdapTargetDetails = c.l;
    EXPECT_EQ(errorOf("ldap", d), c.want) << c.name;
  }
  EXPECT_EQ(LdapValidateTargetParams(nullptr).error().Message(), "empty LDAP target");
}

// `VaultNamespaces` is a comma-separated list. Root, repeated names and blanks pass, while "*" is
// valid only as the sole entry, so "*,a" fails. The URL "u" passes too, so these rows ask for a
// value, not for a well-formed address.
TEST(ConnectorChecks, Vault) {
  struct Case {
    const char* name;
    types::HashiVaultTargetDetails v;
    std::string want;
  } cases[] = {
      {"no namespaces", {.VaultURL = "https://v:8200", .VaultToken = "t"}, ""},
      {"root and a name twice", {.VaultURL = "u", .VaultToken = "t", .VaultNamespaces = "/,a,a"}, ""},
      {"blanks only", {.VaultURL = "u", .VaultToken = "t", .VaultNamespaces = "  "}, ""},
      {"wildcard alone", {.VaultURL = "u", .VaultToken = "t", .VaultNamespaces = "*"}, ""},
      {"wildcard with a name", {.VaultURL = "u", .VaultToken = "t", .VaultNamespaces = "*,a"},
       "invalid vault namespaces: '*' must be used as the only namespace value"},
      {"no url", {.VaultToken = "t"}, "missing required parameter - url"},
      {"no token", {.VaultURL = "u"}, "missing required parameter - root token"},
  };
  for (const auto& c : cases) {
    Details d;
    d.HashiVaultTargetDetails = c.v;
    EXPECT_EQ(errorOf("hashi_vault", d), c.want) << c.name;
  }
  Details none;
  EXPECT_EQ(errorOf("hashi_vault", none), "invalid Hashi-Vault target");
}

}  // namespace
}  // namespace morvelin::targets
