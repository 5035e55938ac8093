// Client types, the relay reply, gateway-issued token claims and gateway
// cluster identities.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/json.h"
#include "infra/types/client_types.h"
#include "infra/types/gateway_clusters.h"
#include "infra/types/gateway_tokens.h"
#include "infra/types/relay_reply.h"

namespace morvelin::types {
namespace {

template <class T>
std::string ToJSON(const T& v) {
  auto r = json::Marshal(v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : "";
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::ranges::sort(v);
  return v;
}

TEST(ClientTypes, HeaderNormalisation) {
  EXPECT_EQ(GetClientTypeFromHeader("  Console-WebUI \t"), "ui");
  EXPECT_EQ(GetClientTypeFromHeader(" Go "), "sdk");
  EXPECT_EQ(GetClientTypeFromHeader("  My-Tool "), "My-Tool");
  EXPECT_EQ(InternalClientTypeBucket(" Gateway "), (std::pair<std::string, bool>{"gateway-admin", true}));
  EXPECT_FALSE(InternalClientTypeBucket("other").second);
  EXPECT_TRUE(IsUndeclaredClientType(" API-Undeclared "));
  EXPECT_FALSE(IsUndeclaredClientType("curl_proxy-undeclared"));
  EXPECT_TRUE(IsProxyUndeclaredClientType("Curl_Proxy-Undeclared"));
  EXPECT_TRUE(IsSupportedClientTypeLimit("CLI"));
  EXPECT_TRUE(IsSupportedClientTypeLimit("terraform"));
  EXPECT_FALSE(IsSupportedClientTypeLimit("web"));
}

TEST(ClientTypes, ValidateAgainstAccessType) {
  struct Case {
    std::vector<std::string> in;
    const char* accessType;
    bool filter;
    std::vector<std::string> want;
    const char* err;
  };
  const std::vector<std::string> all{"cli", "extension", "gateway-admin", "mobile", "sdk", "ui"};
  const Case cases[] = {
      {{"CLI"}, "api_key", false, {"cli"}, ""},
      {{"cli", "mobile"}, "k8s", false, {}, "not allowed client type: mobile"},
      {{"cli", "mobile"}, "k8s", true, {"cli"}, ""},
      {{""}, "", false, all, ""},
      {{""}, "api_key", false, all, ""},
      {{""}, "k8s", false, {"cli", "sdk"}, ""},
      {{"cli", "CLI", ""}, "", false, {"cli"}, ""},
      {{"cli"}, "nosuch", true, {}, "invalid access type: nosuch"},
      {{""}, "nosuch", false, {}, "access rule not found: nosuch"},
      {{"cli", "web"}, "", false, {}, "invalid client type: web"},
      {{"Console-WebUI"}, "", false, {"console-webui"}, ""},
  };
  for (const Case& c : cases) {
    auto r = ValidateClientTypes(c.in, c.accessType, c.filter);
    SCOPED_TRACE(std::string(c.accessType) + " " + (c.in.empty() ? "" : c.in[0]));
    if (*c.err) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), c.err);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_EQ(Sorted(*r), Sorted(c.want));
    }
  }
}

TEST(ClientTypes, LockNeedsCliOrConsole) {
  const std::string msg = "Lock can only be enabled if either CLI or WebUI client type is selected.";
  EXPECT_TRUE(ValidateMinimulAccountSettingsAllowedClientType({"sdk"}, false).has_value());
  EXPECT_EQ(ValidateMinimulAccountSettingsAllowedClientType({"sdk"}, true).error().Message(), msg);
  EXPECT_EQ(ValidateMinimulAccountSettingsAllowedClientType({"CLI"}, true).error().Message(), msg);
  EXPECT_TRUE(ValidateMinimulAccountSettingsAllowedClientType({"sdk", "ui"}, true).has_value());
}

TEST(CurlResponse, SendWritesIndentedJSONWithNA) {
  CurlResponse r;
  r.Status = "success";
  r.Command = "list-items";
  r.Response = *json::ParseAny(R"({"items":[]})");
  std::ostringstream out;
  ASSERT_TRUE(r.Send(out).has_value());
  EXPECT_EQ(out.str(),
            "{\n  \"status\": \"success\",\n  \"command\": \"list-items\",\n  \"response\": {\n"
            "    \"items\": []\n  },\n  \"token\": \"N/A\",\n  \"required_mfa\": \"\"\n}\n");

  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  auto failed = r.Send(broken);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().Message().starts_with("can't write response: "));
}

TEST(AuthViaGwConfig, EnabledByTrimmedName) {
  EXPECT_FALSE(AuthViaGwConfig{" \t"}.IsEnabled());
  EXPECT_TRUE(AuthViaGwConfig{" gw "}.IsEnabled());
}

TEST(GatewayTokens, ClaimsCheckedBeforeTokenType) {
  constexpr int64_t now = 1714572000;
  KubernetesClaims k;
  k.TokenType = "ldap";
  k.StandardClaims.ExpiresAt = now - 10;
  EXPECT_EQ(k.Valid(now).error().Message(), "token is expired by 10s");
  k.StandardClaims.ExpiresAt = now + 10;
  EXPECT_EQ(k.Valid(now).error().Message(), "unsupported token type: ldap");
  k.TokenType = "k8s";
  EXPECT_TRUE(k.Valid(now).has_value());

  LDAPClaims l;
  l.TokenType = "k8s";
  EXPECT_EQ(l.Valid(now).error().Message(), "unsupported token type: k8s");
  l.TokenType = "ldap";
  EXPECT_TRUE(l.Valid(now).has_value());
}

TEST(GatewayTokens, EmbeddedClaimsAtTopLevel) {
  KubernetesClaims k;
  k.AccessID = "p-k";
  k.TokenType = "k8s";
  k.KubernetesResourceParams.PodName = "pod";
  k.StandardClaims.ExpiresAt = 5;
  EXPECT_EQ(ToJSON(k),
            R"({"access_id":"p-k","nonce":"","token_type":"k8s","service_account_name":"",)"
            R"("service_account_uid":"","pod_name":"pod","pod_uid":"","service_account_secret_name":"",)"
            R"("namespace":"","config_name":"","config_id":"","k8s_id":"","exp":5})");
  LDAPClaims l;
  EXPECT_EQ(ToJSON(l),
            R"({"access_id":"","signing_key_id":"","nonce":"","token_type":"","custom_claims":null})");
}

TEST(GwClusterIdentity, AlwaysWrittenKeys) {
  GwClusterIdentity id;
  EXPECT_EQ(ToJSON(id),
            R"({"status":"","status_description":"","display_name":"","allowed":false,)"
            R"("default_protection_key_id":0,"default_secret_location":"","allowed_access_ids":null})");
  id.ActionAllowed = false;
  id.CustomerFragments = {CfInfo{"cf-1", "frag", "", ""}};
  const std::string text = ToJSON(id);
  EXPECT_NE(text.find(R"("customer_fragments":[{"id":"cf-1","cf_name":"frag"}])"), std::string::npos);
  EXPECT_NE(text.find(R"("action_allowed":false)"), std::string::npos);
  EXPECT_EQ(ToJSON(GwClusterIdentityListReplyObj{}), "{}");
}

TEST(ClientTypeRecords, SmallRecords) {
  EXPECT_EQ(ToJSON(FeedbackRequest{}), R"({"data":""})");
  EXPECT_EQ(ToJSON(EmailEntry{}), R"({"to_email":"","to_name":""})");
  EXPECT_EQ(ToJSON(InitiationContext{}), "{}");
  EXPECT_EQ(ToJSON(UnauthorizedRequestReqParams{"p-1", "/x", "GET"}),
            R"({"access_id":"p-1","path":"/x","method":"GET"})");
  EXPECT_EQ(ToJSON(ProducerAnalyticInfo{"p", 3, "mysql", true, ""}),
            R"({"name":"p","id":3,"type":"mysql","active":true})");
}

}  // namespace
}  // namespace morvelin::types
