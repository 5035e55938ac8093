/*
 * Pins the order of the cached checks, the exact messages and the effect of strict mode. The first
 * tests go through the cached entry point or the range check alone; the strict-mode test mostly
 * calls the client-type check directly and passes the flag as an argument. Cases that depend on
 * the environment variable set it through a guard object that lives for one scope.
 */
#include "infra/authentication/validation/validation.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/gotime.h"

namespace morvelin::validation {
namespace {

// Success becomes a text too, so one comparison covers passing and failing.
std::string Msg(const Result<void>& r) { return r ? "<ok>" : r.error().Message(); }

// Holds the variable at v, or unset for null, during its lifetime. The destructor unsets it and
// does not bring back an earlier value, so nested guards would not restore the outer one.
struct StrictEnv {
  explicit StrictEnv(const char* v) {
    if (v == nullptr) {
      unsetenv("AUTH_CLIENT_TYPE_STRICT_UNKNOWN");
    } else {
      setenv("AUTH_CLIENT_TYPE_STRICT_UNKNOWN", v, 1);
    }
  }
  ~StrictEnv() { unsetenv("AUTH_CLIENT_TYPE_STRICT_UNKNOWN"); }
};

TEST(Restrictions, ExpiryComesBeforeTheAddress) {
  types::AuthMethodAccessInfo info;
  info.AccessExpires = Time::Now().UnixSeconds() - 1;
  // The address used below is outside this range as well, so the first message shows which check
  // ran first.
  info.CIDRWhitelist = "10.0.0.0/8";
  EXPECT_EQ(Msg(ValidateCachedAuthMethodRestrictions(&info, "192.168.1.1", "cli")), "auth method expired");
  info.AccessExpires = 0;  // never expires
  EXPECT_EQ(Msg(ValidateCachedAuthMethodRestrictions(&info, "192.168.1.1", "cli")),
            "Client IP 192.168.1.1 is not allowed access");
  info.AccessExpires = Time::Now().UnixSeconds() + 60;
  // The empty client type passes because info has neither an allowed list nor an access type, so
  // that check is not reached.
  EXPECT_EQ(Msg(ValidateCachedAuthMethodRestrictions(&info, "10.1.1.1", "")), "<ok>");
  EXPECT_EQ(Msg(ValidateCachedAuthMethodRestrictions(nullptr, "x", "y")), "<ok>");
}

TEST(Restrictions, ClientAddressRanges) {
  struct Case {
    std::string ip, cidrs, want;
  } cases[] = {
      {"10.1.2.3, 192.168.1.1", "10.0.0.0/8", "Client IP 10.1.2.3, 192.168.1.1 is not allowed access"},
      {"10.1.2.3, 192.168.1.1", "10.0.0.0/8,192.168.0.0/16", "<ok>"},
      {"192.168.1.1", "10.0.0.0/8, 192.168.0.0/16", "Failed to parse CIDR  192.168.0.0/16. Error: "},
      {"10.1.2.3", "10.0.0.0/8, 192.168.0.0/16", "<ok>"},  // the first block answers
      {"anything", "", "<ok>"},
      {"not-an-ip", "10.0.0.0/8", "Failed to parse IP not-an-ip"},
  };
  // Only the start is compared, as long as want, because a parse error goes on with the parser's
  // own text. The third row keeps the blank before its second block and fails there, since the
  // first block did not match.
  for (const Case& c : cases) {
    std::string got = Msg(ValidateClientIPAgainstCIDR(c.ip, c.cidrs));
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.ip << " / " << c.cidrs;
  }
  types::AuthMethodAccessInfo k8s;
  k8s.CIDRWhitelist = "10.0.0.0/8";
  k8s.KubernetesAccessRules.emplace();
  EXPECT_EQ(Msg(ValidateCachedAuthMethodRestrictions(&k8s, "8.8.8.8", "cli")), "<ok>");
}

TEST(Restrictions, ClientTypes) {
  // Starts from a known state, whatever the environment of the test run holds.
  StrictEnv off(nullptr);
  types::AuthMethodAccessInfo info;
  info.AllowedClientTypes = {"cli"};
  info.EnforceClientType = true;
  info.AccessRulesType = "api_key";
  EXPECT_EQ(Msg(ValidateCachedAuthMethodRestrictions(&info, "", "console-webui")),
            "client is not authorized to use Console");
  EXPECT_EQ(Msg(ValidateCachedAuthMethodRestrictions(&info, "", "cli")), "<ok>");
  // Same list and client as the refused case; without enforcement the list is not applied.
  info.EnforceClientType = false;
  EXPECT_EQ(Msg(ValidateCachedAuthMethodRestrictions(&info, "", "console-webui")), "<ok>");

  // No list: the access type's defaults; an unknown type fails the lookup.
  types::AuthMethodAccessInfo oidc;
  oidc.AccessRulesType = "oidc";
  oidc.EnforceClientType = true;
  EXPECT_EQ(Msg(ValidateCachedAuthMethodRestrictions(&oidc, "", "gateway-admin")),
            "client is not authorized to use Gateway Admin");
  oidc.OIDCAccessRules.emplace();
  oidc.AccessRulesType = "";  // told by the rules present
  EXPECT_EQ(Msg(ValidateCachedAuthMethodRestrictions(&oidc, "", "gateway-admin")),
            "client is not authorized to use Gateway Admin");
  // A stored type is used even though OIDC rules are present, so the lookup fails instead of
  // falling back to "oidc".
  oidc.AccessRulesType = "no-such-type";
  EXPECT_EQ(Msg(ValidateCachedAuthMethodRestrictions(&oidc, "", "cli")), "access rule not found: no-such-type");
}

TEST(Restrictions, StrictModeForUndeclaredClients) {
  std::vector<std::string> narrow = {"cli"};
  // The spellings of true that the parser takes.
  for (const char* on : {"1", "t", "T", "TRUE", "true", "True"}) {
    StrictEnv env(on);
    EXPECT_TRUE(isClientTypeStrictUnknownEnabled()) << on;
    EXPECT_EQ(Msg(ValidateClientTypeRestriction("", narrow, "api_key", true, isClientTypeStrictUnknownEnabled(), "p")),
              "p a missing client type");
    // Under an explicit restriction a proxy's undeclared client gets the same message as an empty
    // type.
    EXPECT_EQ(Msg(ValidateClientTypeRestriction("curl_proxy-undeclared", narrow, "api_key", true, true, "p")),
              "p a missing client type");
    EXPECT_EQ(Msg(ValidateClientTypeRestriction("robot", narrow, "api_key", true, true, "p")),
              "p an unrecognized client type");
    // The defaults in full are no explicit restriction.
    EXPECT_EQ(Msg(ValidateClientTypeRestriction("", {"cli", "sdk", "ui", "gateway-admin", "mobile", "extension"},
                                                "api_key", true, true, "p")),
              "<ok>");
  }
  // "0" and "false" parse as false; "yes" and the empty text do not parse, and both ways strict
  // mode is off.
  for (const char* off : {"0", "false", "yes", ""}) {
    StrictEnv env(off);
    EXPECT_FALSE(isClientTypeStrictUnknownEnabled()) << off;
  }
  StrictEnv none(nullptr);
  EXPECT_FALSE(isClientTypeStrictUnknownEnabled());
  // The same empty type and list that fail in strict mode pass without it.
  EXPECT_EQ(Msg(ValidateClientTypeRestriction("", narrow, "api_key", true, false, "p")), "<ok>");
  // An unknown access type has no defaults, so a list that is set is explicit.
  EXPECT_TRUE(IsExplicitClientTypeRestriction({"CLI "}, "no-such-type"));
  EXPECT_FALSE(IsExplicitClientTypeRestriction({""}, "api_key"));
  // Case and outer blanks are ignored when defaults are looked for in the list.
  EXPECT_FALSE(IsExplicitClientTypeRestriction({"CLI", " sdk"}, "k8s"));
}

}  // namespace
}  // namespace morvelin::validation
