#include "gateway/kvt/static_mcp.h"

#include <gtest/gtest.h>

#include <random>

#include "gateway/kvt/testing/oauth_fixture.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/oauth.h"

namespace morvelin::kvt {
namespace {

const http_ex::CancelContext bg = http_ex::CancelContext::Background();

struct ParseCase {
  const char* name;
  const char* doc;
  const char* error;  // nullptr: accepted
  const char* authType = "";
  const char* headerName = "";
  const char* headerValue = "";
  const char* url = "";
  std::vector<std::string> scopes = {};
};

TEST(ParseStaticMCPConfig, DocumentsAndTheirErrors) {
  const ParseCase cases[] = {
      {"lower-case header name", R"({"mcp_url":"https://m.example/mcp","auth_type":"header","header_name":"authorization","header_value":"Bearer t0k"})",
       nullptr, "header", "authorization", "Bearer t0k", "https://m.example/mcp"},
      {"api-key header", R"({"mcp_url":"https://m.example","auth_type":"header","header_name":"X-API-Key","header_value":"k"})",
       "target query client input: header_name must be \"Authorization\" (the MCP client currently only supports Bearer auth), got \"X-API-Key\""},
      {"header without value", R"({"mcp_url":"https://m.example","auth_type":"header","header_name":"Authorization"})",
       "target query client input: header_name and header_value are required when auth_type is \"header\""},
      {"friendly bearer with blanks", R"({"url":"https://f.example/mcp","type":"bearer_token","bearer_token":"  abc  "})",
       nullptr, "header", "Authorization", "Bearer abc", "https://f.example/mcp"},
      {"friendly bearer already prefixed", R"({"url":"https://f.example","type":"bearer_token","bearer_token":"bearer xyz"})",
       nullptr, "header", "Authorization", "bearer xyz"},
      {"mcp_url wins over url", R"({"mcp_url":"https://a.example","url":"https://b.example"})", nullptr, "none", "", "",
       "https://a.example"},
      {"list scopes ignore the friendly keys", R"({"url":"https://f.example","type":"bearer_token","bearer_token":"t","oauth_scopes":["a"]})",
       "target query client input: mcp_url is required in static secret value"},
      {"string scopes split at blank runs", R"({"mcp_url":"https://a.example","oauth_scopes":"a  b c"})", nullptr, "none", "", "", "",
       {"a", "b", "c"}},
      {"list scope keeps its blank", R"({"mcp_url":"https://a.example","oauth_scopes":["a b"]})", nullptr, "none", "", "", "",
       {"a b"}},
      {"empty auth_type is none", R"({"mcp_url":"https://a.example","auth_type":""})", nullptr, "none"},
      {"basic refused", R"({"mcp_url":"https://a.example","auth_type":"basic"})",
       "target query client input: unsupported auth_type: basic"},
      {"code flow needs a client id", R"({"mcp_url":"https://a.example","auth_type":"oauth_authorization_code"})",
       "target query client input: oauth_client_id is required when auth_type is \"oauth_authorization_code\""},
      {"client credentials need the secret", R"({"mcp_url":"https://a.example","auth_type":"oauth_client_credentials","oauth_client_id":"c"})",
       "target query client input: oauth_client_id and oauth_client_secret are required when auth_type is \"oauth_client_credentials\""},
      {"friendly client credentials", R"({"url":"https://a.example","type":"oauth_client_credentials","oauth_client_id":"c","oauth_client_secret":"s"})",
       nullptr, "oauth_client_credentials"},
      {"not JSON", "{", "target query client input: failed to parse static secret as MCP config: unexpected end of JSON input"},
      {"scopes of a wrong type", R"({"mcp_url":"https://a.example","oauth_scopes":7})",
       "target query client input: failed to parse static secret as MCP config: json: cannot unmarshal number into Go struct field StaticMCPConfig.oauth_scopes of type oauthScopes"},
      {"unknown keys ignored", R"({"mcp_url":"https://a.example","colour":"blue"})", nullptr, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cfg = ParseStaticMCPConfig(c.doc);
    if (c.error != nullptr) {
      ASSERT_FALSE(cfg);
      EXPECT_EQ(cfg.error().Message(), c.error);
      EXPECT_TRUE(cfg.error().Is(ErrTargetQueryClientInput()));
      continue;
    }
    ASSERT_TRUE(cfg) << cfg.error().Message();
    EXPECT_EQ((*cfg)->AuthType, c.authType);
    if (*c.headerName) { EXPECT_EQ((*cfg)->HeaderName, c.headerName); }
    if (*c.headerValue) { EXPECT_EQ((*cfg)->HeaderValue, c.headerValue); }
    if (*c.url) { EXPECT_EQ((*cfg)->MCPURL, c.url); }
    if (!c.scopes.empty()) { EXPECT_EQ((*cfg)->OAuthScopes.list, c.scopes); }
  }
}

TEST(ParseStaticMCPConfig, CallerFieldsNeverComeFromTheDocument) {
  auto cfg = ParseStaticMCPConfig(R"({"mcp_url":"https://a.example","TenantScope":"acc|item","SecretName":"n"})");
  ASSERT_TRUE(cfg);
  EXPECT_EQ((*cfg)->TenantScope, "");
  EXPECT_EQ((*cfg)->SecretName, "");
}

// Mangled documents (bytes flipped, cut, spliced) give a configuration or a
// client-input error, never anything else.
TEST(ParseStaticMCPConfig, MangledDocuments) {
  const std::string seeds[] = {
      R"({"mcp_url":"https://a.example/mcp","auth_type":"header","header_name":"Authorization","header_value":"Bearer t"})",
      R"({"url":"https://f.example","type":"bearer_token","bearer_token":" t ","oauth_scopes":"a b"})",
      R"({"mcp_url":"https://a.example","auth_type":"oauth_client_credentials","oauth_client_id":"c","oauth_client_secret":"s","oauth_scopes":["x","y"]})",
  };
  static const char kAlphabet[] = "{}[]\",:\\ 0123456789abcnultrue\x00\xff\xc3";
  const std::string alphabet(kAlphabet, sizeof(kAlphabet) - 1);
  std::mt19937 rng(1234);
  for (int i = 0; i < 3000; ++i) {
    std::string doc = seeds[i % 3];
    int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits && !doc.empty(); ++e) {
      size_t at = rng() % doc.size();
      switch (rng() % 4) {
        case 0: doc[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: doc.erase(at, 1 + rng() % 8); break;
        case 2: doc.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        default: doc.resize(at); break;
      }
    }
    auto cfg = ParseStaticMCPConfig(doc);
    if (!cfg) {
      EXPECT_TRUE(cfg.error().Is(ErrTargetQueryClientInput())) << doc << ": " << cfg.error().Message();
    } else {
      EXPECT_FALSE((*cfg)->MCPURL.empty()) << doc;
      EXPECT_LE(DeriveMCPType(cfg->get()).size(), 32u);
    }
  }
}

TEST(DeriveMCPType, Labels) {
  struct Case {
    const char* type;
    const char* url;
    const char* want;
  } cases[] = {
      {"Linear_App!", "", "linearapp"},
      {"  ", "https://mcp.linear.app/sse", "linear"},
      {"", "https://mcphost:8443/mcp", "mcphost"},
      {"", "https://a.b.c.example.com/x", "example"},
      {"", "not a url", ""},
      {"", "", ""},
      {"abcdefghijklmnopqrstuvwxyz0123456789-extra", "", "abcdefghijklmnopqrstuvwxyz012345"},
      {"Grüße-Ä1", "", "gre-1"},
  };
  for (const auto& c : cases) {
    StaticMCPConfig cfg;
    cfg.MCPType = c.type;
    cfg.MCPURL = c.url;
    EXPECT_EQ(DeriveMCPType(&cfg), c.want) << c.type << " " << c.url;
  }
  EXPECT_EQ(DeriveMCPType(nullptr), "");
}

TEST(StaticMCPBearerToken, FixedHeaderTokens) {
  struct Case {
    const char* url;
    const char* value;
    const char* want;    // nullptr: refused
  } cases[] = {
      {"https://m.example/mcp", "Bearer abc-Wt6Kq2Zr9D", "abc-Wt6Kq2Zr9D"},
      {"https://m.example/mcp", "bearer abc-Wt6Kq2Zr9D", "abc-Wt6Kq2Zr9D"},
      {"https://m.example/mcp", "abc-Wt6Kq2Zr9D", "abc-Wt6Kq2Zr9D"},
      {"http://127.0.0.1:9/mcp", "Bearer abc-Wt6Kq2Zr9D", "abc-Wt6Kq2Zr9D"},
      {"http://localhost:9/mcp", "Bearer abc-Wt6Kq2Zr9D", "abc-Wt6Kq2Zr9D"},
      {"http://m.example/mcp", "Bearer abc-Wt6Kq2Zr9D", nullptr},
  };
  for (const auto& c : cases) {
    StaticMCPConfig cfg;
    cfg.MCPURL = c.url;
    cfg.AuthType = "header";
    cfg.HeaderName = "Authorization";
    cfg.HeaderValue = c.value;
    auto tok = StaticMCPBearerToken(bg, cfg, "", "", nullptr);
    if (c.want == nullptr) {
      ASSERT_FALSE(tok);
      EXPECT_EQ(tok.error().Message(),
                "target query client input: refusing to send credentials to \"http://m.example/mcp\": the URL must use https");
      EXPECT_EQ(tok.error().Message().find("abc-Wt6Kq2Zr9D"), std::string::npos);
    } else {
      ASSERT_TRUE(tok) << tok.error().Message();
      EXPECT_EQ(*tok, c.want);
    }
  }
  StaticMCPConfig none;
  none.MCPURL = "http://m.example/mcp";
  none.AuthType = "none";
  EXPECT_EQ(StaticMCPBearerToken(bg, none, "", "", nullptr).value_or("x"), "");
}

class ClientCredentials : public testing::OAuthTest {
 protected:
  void SetUp() override {
    OAuthTest::SetUp();
    if (IsSkipped()) return;
    cfg.AuthType = "oauth_client_credentials";
    cfg.OAuthScopes.list = {"read", "write"};
  }
  void expectSecretsNotLogged() {
    for (const auto& l : logs->Lines()) EXPECT_EQ(l.find("s3cret-client"), std::string::npos) << l;
  }
};

TEST_F(ClientCredentials, ExplicitEndpointAuthenticatesInTheFormBody) {
  cfg.OAuthTokenURL = as->TokenURL();
  auto tok = StaticMCPBearerToken(bg, cfg, "", "", nullptr);
  ASSERT_TRUE(tok) << tok.error().Message();
  EXPECT_TRUE(tok->starts_with("at-"));
  auto calls = as->TokenCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].basic);
  EXPECT_EQ(calls[0].form, "client_id=client-1&client_secret=s3cret-client&grant_type=client_credentials&scope=read+write");
  // Only the token endpoint was asked: no discovery.
  EXPECT_EQ(as->Server().RequestCount(), 1u);
  // Every connection asks for a new token.
  auto again = StaticMCPBearerToken(bg, cfg, "", "", nullptr);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *tok);
}

TEST_F(ClientCredentials, DiscoveredMethodsDecideTheClientAuthentication) {
  struct Case {
    std::vector<std::string> methods;
    bool acceptPost, acceptBasic;
    std::vector<bool> basicCalls;  // the token requests made, in order
  } cases[] = {
      {{"client_secret_basic", "client_secret_post"}, true, false, {false}},
      {{"client_secret_basic"}, false, true, {true}},
      {{}, true, false, {true, false}},
      {{"private_key_jwt"}, true, true, {true}},
  };
  for (const auto& c : cases) {
    as->Configure([&](auto& o) {
      o.authMethods = c.methods;
      o.acceptPost = c.acceptPost;
      o.acceptBasic = c.acceptBasic;
    });
    size_t before = as->TokenCalls().size();
    auto tok = StaticMCPBearerToken(bg, cfg, "", "", nullptr);
    ASSERT_TRUE(tok) << tok.error().Message();
    auto calls = as->TokenCalls();
    std::vector<bool> got;
    for (size_t i = before; i < calls.size(); ++i) got.push_back(calls[i].basic);
    EXPECT_EQ(got, c.basicCalls);
  }
  expectSecretsNotLogged();
}

TEST_F(ClientCredentials, Failures) {
  as->Configure([](auto& o) {
    o.acceptPost = false;
    o.acceptBasic = false;
  });
  cfg.OAuthTokenURL = as->TokenURL();
  auto tok = StaticMCPBearerToken(bg, cfg, "", "", nullptr);
  ASSERT_FALSE(tok);
  EXPECT_EQ(tok.error().Message(), "failed to obtain OAuth token from " + as->TokenURL() + ": token endpoint returned HTTP 401");

  as->Configure([](auto& o) {
    o.acceptPost = true;
    o.omitAccessToken = true;
  });
  tok = StaticMCPBearerToken(bg, cfg, "", "", nullptr);
  ASSERT_FALSE(tok);
  EXPECT_EQ(tok.error().Message(), "failed to obtain OAuth token from " + as->TokenURL() + ": token response carried no access_token");

  cfg.OAuthTokenURL = "http://auth.example/token";
  tok = StaticMCPBearerToken(bg, cfg, "", "", nullptr);
  ASSERT_FALSE(tok);
  EXPECT_EQ(tok.error().Message(),
            "failed to obtain OAuth token from http://auth.example/token: target query client input: refusing to send "
            "credentials to \"http://auth.example/token\": the URL must use https");

  cfg.OAuthTokenURL.clear();
  cfg.MCPURL = as->BaseURL() + "/other";
  tok = StaticMCPBearerToken(bg, cfg, "", "", nullptr);
  ASSERT_FALSE(tok);
  EXPECT_TRUE(tok.error().Message().starts_with("oauth_token_url not provided and auto-discovery failed for " + cfg.MCPURL +
                                                ": failed to fetch oauth-protected-resource from "))
      << tok.error().Message();
  expectSecretsNotLogged();
}

}  // namespace
}  // namespace morvelin::kvt
