// The transport against the fake gateway: what is sent, the server table,
// authorisation from the context, reply handling and the debug dump.
#include "api_client/client.h"

#include <gtest/gtest.h>

#include <thread>

#include "api_client/operations.h"
#include "core/json.h"
#include "core/stack_thread.h"
#include "core/testing/nested_json.h"
#include "api_client/api_client_testing.h"
#include "fake/gateway/fake_gateway.h"

namespace morvelin::api_client {
namespace {

using fake::FakeGateway;
using fake::Reply;

// Adds nothing to the shared fixture; it gives the tests here their suite name.
class ApiClientTest : public apitest::FakeGatewayClientTest {};
using apitest::ErrText;

TEST_F(ApiClientTest, RequestAsSent) {
  cfg_.UserAgent = "mcp/0.0";
  // "Accept" is also set by the operation, which shows that a default header is added to the
  // existing value and does not replace it. The lower-case name shows the canonical spelling
  // applied on sending.
  cfg_.DefaultHeader = {{"morvelinclienttype", "mcp"}, {"Accept", "text/plain"}};
  CreateSecret body;
  body.SetName("/a");
  body.SetToken("t-1");
  auto out = api().CreateSecretExecute({.body = &body});
  ASSERT_FALSE(out.err) << ErrText(out.err);
  ASSERT_NE(out.response, nullptr);
  EXPECT_EQ(out.response->status, 200);
  auto sent = gw_->V2Requests("CreateSecret");
  ASSERT_EQ(sent.size(), 1u);
  const auto& r = sent[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/v2/create-secret");
  // "value" was not set, yet it is sent as an empty string. The line feed at the end comes from
  // setBody.
  EXPECT_EQ(r.body, "{\"name\":\"/a\",\"token\":\"t-1\",\"value\":\"\"}\n");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  // The operation's own value comes first, because the defaults are appended after the other
  // headers.
  EXPECT_EQ(r.HeaderValues("Accept"), (std::vector<std::string>{"application/json", "text/plain"}));
  EXPECT_EQ(r.Header("User-Agent"), "mcp/0.0");
  EXPECT_EQ(r.Header("Morvelinclienttype"), "mcp");
  EXPECT_FALSE(r.HasHeader("Authorization"));
}

TEST_F(ApiClientTest, NoUserAgentWhenEmpty) {
  DeleteItem body;
  body.SetName("x");
  auto out = api().DeleteItemExecute({.body = &body});
  ASSERT_FALSE(out.err) << ErrText(out.err);
  auto sent = gw_->V2Requests("DeleteItem");
  ASSERT_EQ(sent.size(), 1u);
  // The transport adds none of its own either.
  EXPECT_EQ(sent[0].Header("User-Agent"), "");
}

TEST_F(ApiClientTest, MissingBodySendsNothing) {
  auto out = api().CreateSecretExecute({});
  // This error is raised before there is any reply, so it has neither a GenericOpenAPIError
  // payload nor a response.
  EXPECT_EQ(ErrText(out.err), "body is required and must be specified");
  EXPECT_EQ(out.err->Payload<GenericOpenAPIError>(), nullptr);
  EXPECT_EQ(out.response, nullptr);
  EXPECT_EQ(gw_->Server().RequestCount(), 0u);
}

TEST_F(ApiClientTest, EmptyServersFailBeforeAnyRequest) {
  cfg_.Servers.clear();
  CreateSecret body;
  auto out = api().CreateSecretExecute({.body = &body});
  // The list is empty, so the last valid index in the message is 0 - 1 = -1. Unlike a missing
  // body, this failure does carry a GenericOpenAPIError, with an empty body and no model.
  EXPECT_EQ(ErrText(out.err), "Index 0 out of range -1");
  const auto* g = out.err->Payload<GenericOpenAPIError>();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Body(), "");
  EXPECT_EQ(g->Model(), nullptr);
  // A URL error wins over a missing body.
  EXPECT_EQ(ErrText(api().CreateSecretExecute({}).err), "Index 0 out of range -1");
  EXPECT_EQ(gw_->Server().RequestCount(), 0u);
}

TEST(ApiServers, Table) {
  // "region" is limited to a list, "stage" takes any value, and "{other}" is not declared, so it
  // must stay in the result.
  ServerConfigurations servers = {
      {.URL = "https://{region}.example/{stage}/{other}",
       .Variables = {{"region", {.DefaultValue = "eu", .EnumValues = {"eu", "us"}}},
                     {"stage", {.DefaultValue = "v2"}}}},
  };
  using Vars = std::map<std::string, std::string>;
  // `want` is the URL on success and the message on failure; the two are compared by the same line
  // below. Without `vars` a null pointer is passed, which leaves the defaults in force.
  struct Case {
    const char* name;
    int64_t index;
    std::optional<Vars> vars;
    const char* want;
  } cases[] = {
      {"defaults, unknown placeholder kept", 0, std::nullopt, "https://eu.example/v2/{other}"},
      {"allowed value", 0, Vars{{"region", "us"}}, "https://us.example/v2/{other}"},
      {"any value without a list", 0, Vars{{"stage", "x y"}}, "https://eu.example/x y/{other}"},
      {"value outside the list", 0, Vars{{"region", "ap"}},
       "The variable region in the server URL has invalid value ap. Must be [eu us]"},
      {"index past the end", 1, std::nullopt, "Index 1 out of range 0"},
      {"negative index", -1, std::nullopt, "Index -1 out of range 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = servers.URL(c.index, c.vars ? &*c.vars : nullptr);
    EXPECT_EQ(r ? *r : r.error().Message(), c.want);
  }
}

TEST(ApiServers, ContextValues) {
  Configuration cfg;
  cfg.Servers = {{.URL = "http://a/{v}", .Variables = {{"v", {.DefaultValue = "d"}}}}, {.URL = "http://b/{v}"}};
  // A list of its own for one operation, which must win over the general servers for that key and
  // leave other keys alone.
  cfg.OperationServers["V2ApiService.QjnList"] = {{.URL = "http://q"}};
  using Vars = std::map<std::string, std::string>;
  const std::string key = "V2ApiService.CreateSecret";
  // The contexts hold values in a std::any, which is matched by exact type. That is why the valid
  // indices are written int64_t{1}, while the case with a plain 1 expects an error.
  struct Case {
    const char* name;
    Context ctx;
    std::string key;
    std::string want;
  } cases[] = {
      {"no values", Context(), key, "http://a/d"},
      {"server index", Context().With(ContextServerIndex, int64_t{1}), key, "http://b/{v}"},
      {"operation index wins", Context().With(ContextServerIndex, int64_t{1})
                                    .With(ContextOperationServerIndices, std::map<std::string, int64_t>{{key, 0}}),
       key, "http://a/d"},
      {"operation index of another key", Context().With(ContextServerIndex, int64_t{1})
                                              .With(ContextOperationServerIndices, std::map<std::string, int64_t>{{"x", 0}}),
       key, "http://b/{v}"},
      {"variables", Context().With(ContextServerVariables, Vars{{"v", "s"}}), key, "http://a/s"},
      {"operation variables win",
       Context().With(ContextServerVariables, Vars{{"v", "s"}})
           .With(ContextOperationServerVariables, std::map<std::string, Vars>{{key, {{"v", "o"}}}}),
       key, "http://a/o"},
      {"operation servers", Context(), "V2ApiService.QjnList", "http://q"},
      // The wrong kind of value is named as the messages name types.
      {"index of the wrong type", Context().With(ContextServerIndex, std::string("1")), key,
       "Invalid type string should be int"},
      {"index given as a switch", Context().With(ContextServerIndex, true), key, "Invalid type bool should be int"},
      {"index given as a plain int", Context().With(ContextServerIndex, 1), key, "Invalid type int should be int"},
      {"index given as a record", Context().With(ContextServerIndex, BasicAuth{}), key,
       "Invalid type BasicAuth should be int"},
      {"indices of the wrong type", Context().With(ContextOperationServerIndices, int64_t{1}), key,
       "Invalid type int64 should be map[string]int"},
      {"indices given as a list", Context().With(ContextOperationServerIndices, std::vector<std::string>{"0"}), key,
       "Invalid type []string should be map[string]int"},
      {"variables of the wrong type", Context().With(ContextServerVariables, int64_t{1}), key,
       "ctx value of ContextServerVariables has invalid type int64 should be map[string]string"},
      {"variables given as a text", Context().With(ContextServerVariables, std::string("v=s")), key,
       "ctx value of ContextServerVariables has invalid type string should be map[string]string"},
      {"operation variables of the wrong type", Context().With(ContextOperationServerVariables, Vars{}), key,
       "ctx value of ContextOperationServerVariables has invalid type map[string]string should be "
       "map[string]map[string]string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = cfg.ServerURLWithContext(&c.ctx, c.key);
    EXPECT_EQ(r ? *r : r.error().Message(), c.want);
  }
  // Without a context the first server is used with its variables' defaults.
  EXPECT_EQ(*cfg.ServerURLWithContext(nullptr, key), "http://a/d");
  EXPECT_EQ(ContextServerIndex.String(), "auth serverIndex");
}

TEST_F(ApiClientTest, HostAndSchemeOverride) {
  // The ".invalid" name does not resolve, so the request can arrive only if Host and Scheme both
  // replace their parts of this URL. The path "/api/v2" is still taken from it.
  cfg_.Servers = {{.URL = "https://elsewhere.invalid:1/api/v2"}};
  cfg_.Host = gw_->Server().HostPort();
  cfg_.Scheme = "http";
  DeleteItem body;
  auto out = api().DeleteItemExecute({.body = &body});
  ASSERT_FALSE(out.err) << ErrText(out.err);
  EXPECT_EQ(gw_->V2Requests("DeleteItem").size(), 1u);
}

TEST_F(ApiClientTest, TrailingSlashGivesDoubleSlash) {
  // The server URL and the operation's path are joined as they are. A base ending in "/" and a
  // path beginning with "/" give "//", which is kept and not collapsed, so the fake needs a route
  // under that exact path.
  cfg_.Servers = {{.URL = gw_->V2BaseUrl() + "/"}};
  gw_->Server().Route("POST", "/api/v2//delete-item", Reply::Json(200, "{}"));
  DeleteItem body;
  auto out = api().DeleteItemExecute({.body = &body});
  ASSERT_FALSE(out.err) << ErrText(out.err);
  EXPECT_EQ(gw_->Server().Requests().at(0).path, "/api/v2//delete-item");
}

// Hands out the same token on each call.
class FixedTokens : public TokenSource {
 public:
  explicit FixedTokens(OAuthToken t) : t_(std::move(t)) {}
  Result<OAuthToken> Token() override { return t_; }

 private:
  OAuthToken t_;
};
// Stands for a token source that cannot deliver, to show that the request is then given up.
class FailingTokens : public TokenSource {
 public:
  Result<OAuthToken> Token() override { return Fail("token endpoint down"); }
};

TEST_F(ApiClientTest, AuthorisationFromContext) {
  // The variable is declared with the base type on purpose. The context lookup asks the std::any
  // for exactly std::shared_ptr<TokenSource>, so a pointer stored as std::shared_ptr<FixedTokens>
  // would be passed over.
  std::shared_ptr<TokenSource> src = std::make_shared<FixedTokens>(OAuthToken{.AccessToken = "oa", .TokenType = "mac"});
  // `want` lists the Authorization values in order. The token type "mac" is sent as "MAC". With
  // all three set, the basic credentials replace the token, "u:p" becoming "dTpw" in Base64, and
  // the access token follows as a second value. A string under the basic key is of the wrong type
  // and adds no header.
  struct Case {
    const char* name;
    Context ctx;
    std::vector<std::string> want;
  } cases[] = {
      {"token source", Context().With(ContextTokenSource, src), {"MAC oa"}},
      {"all three", Context().With(ContextTokenSource, src)
                        .With(ContextBasicAuth, BasicAuth{.UserName = "u", .Password = "p"})
                        .With(ContextAccessToken, std::string("at")),
       {"Basic dTpw", "Bearer at"}},
      {"values of other kinds ignored", Context().With(ContextBasicAuth, std::string("u:p")), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The gateway keeps requests across the loop; without clearing them the count of one below
    // would fail from the second case on.
    gw_->Server().ClearRequests();
    DeleteItem body;
    auto out = api().DeleteItemExecute({.ctx = c.ctx, .body = &body});
    ASSERT_FALSE(out.err) << ErrText(out.err);
    auto sent = gw_->V2Requests("DeleteItem");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].HeaderValues("Authorization"), c.want);
  }
  gw_->Server().ClearRequests();
  DeleteItem body;
  // Again typed as the base, or the source would be ignored and the request sent without a token.
  std::shared_ptr<TokenSource> failing = std::make_shared<FailingTokens>();
  auto out = api().DeleteItemExecute({.ctx = Context().With(ContextTokenSource, failing), .body = &body});
  // The token source's own message comes through, and the request count shows that nothing was
  // sent.
  EXPECT_EQ(ErrText(out.err), "token endpoint down");
  EXPECT_EQ(gw_->Server().RequestCount(), 0u);
}

TEST_F(ApiClientTest, ReplyHandling) {
  // Starts from a JSON reply and changes only its content type, so that the type and the body can
  // be combined freely.
  auto typed = [](int status, std::string ct, std::string body) {
    Reply r = Reply::Json(status, std::move(body));
    r.contentType = std::move(ct);
    return r;
  };
  // `model` tells whether the payload holds a decoded JSONError. An undecodable type gives the
  // decoder's message and no model. An empty body counts as decoded whatever its type, so the 503
  // case keeps its status text and has a model with an empty error.
  struct Case {
    const char* name;
    Reply reply;
    const char* error;  // "" when none
    bool model;
    const char* modelError;
  } cases[] = {
      {"404 with an error member", Reply::Json(404, R"({"error":"no such item"})"), "404 Not Found", true,
       "no such item"},
      {"text/plain error", typed(500, "text/plain", "boom"), "undefined response type", false, ""},
      {"problem+json error", typed(400, "application/problem+json", R"({"error":"x"})"), "undefined response type",
       false, ""},
      {"HTML 500 page", typed(500, "text/html", "<html><body>oops</body></html>"), "undefined response type", false,
       ""},
      {"empty error body", typed(503, "text/plain", ""), "503 Service Unavailable", true, ""},
      {"vendor JSON type", typed(409, "Application/Vnd.Example+JSON; charset=utf-8", R"({"error":"c"})"),
       "409 Conflict", true, "c"},
      {"XML error", typed(400, "text/XML", "<e/>"), "XML replies are not supported", false, ""},
      {"empty success body", typed(200, "text/plain", ""), "", false, ""},
      {"success reply", Reply::Json(200, R"({"item_name":"n","extra":1})"), "", false, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = c.reply.body;
    gw_->SetV2Reply("DeleteItem", c.reply);
    DeleteItem req;
    auto out = api().DeleteItemExecute({.body = &req});
    // A response is expected in all cases, failed ones included, because the gateway did answer.
    ASSERT_NE(out.response, nullptr);
    EXPECT_EQ(ErrText(out.err), c.error);
    // What follows checks the error payload, which the successful cases do not have.
    if (!out.err) continue;
    // On failure the typed result must be left empty.
    EXPECT_EQ(*out.value.MarshalJSON(), "{}");
    const auto* g = out.err->Payload<GenericOpenAPIError>();
    ASSERT_NE(g, nullptr);
    // The payload keeps the reply body exactly as received, even when it could not be decoded.
    EXPECT_EQ(g->Body(), body);
    EXPECT_EQ(g->Model() != nullptr, c.model);
    if (g->Model()) {
      EXPECT_EQ(g->Model()->GetError(), c.modelError);
    }
  }
  // The loop checks only that success gives no error; this call checks that the value is decoded
  // and that the unknown member "extra" is tolerated.
  gw_->SetV2Reply("DeleteItem", Reply::Json(200, R"({"item_name":"n","extra":1})"));
  DeleteItem req;
  auto out = api().DeleteItemExecute({.body = &req});
  EXPECT_EQ(out.value.GetItemName(), "n");
}

TEST_F(ApiClientTest, MoveObjectsArrayReply) {
  // The reply is read into a map of free-form values, so an array cannot fit. The operation fails
  // despite status 200, and the raw body is kept in the payload.
  gw_->SetV2Reply("MoveObjects", Reply::Json(200, R"([1,2])"));
  MoveObjects body;
  body.SetSource("/a");
  body.SetTarget("/b");
  auto out = api().MoveObjectsExecute({.body = &body});
  EXPECT_EQ(ErrText(out.err), "json: cannot unmarshal array into Go value of type map[string]interface {}");
  ASSERT_NE(out.err->Payload<GenericOpenAPIError>(), nullptr);
  EXPECT_EQ(out.err->Payload<GenericOpenAPIError>()->Body(), "[1,2]");
  EXPECT_EQ(gw_->V2Requests("MoveObjects").at(0).body, "{\"source\":\"/a\",\"target\":\"/b\"}\n");

  gw_->SetV2Reply("MoveObjects", Reply::Json(200, R"({"moved":2})"));
  out = api().MoveObjectsExecute({.body = &body});
  ASSERT_FALSE(out.err) << ErrText(out.err);
  // A number in a free-form reply is held as a double, even when written as an integer. The
  // pointer is checked first because the next line dereferences it.
  ASSERT_NE(out.value["moved"].As<double>(), nullptr);
  EXPECT_EQ(*out.value["moved"].As<double>(), 2);
}

TEST_F(ApiClientTest, DebugDumpMasksSecrets) {
  cfg_.Debug = true;
  // One secret sits at the top level and three lie inside "x", so the test fails if masking stops
  // at the first level.
  gw_->SetV2Reply("CreateSecret",
                  Reply::Json(200, R"({"name":"/a","client_secret":"cs1-Qn4Vd8Lx2W","x":{"ldap_bind_password":"lb1-Hj7Tc3Rm9K",)"
                                   R"("kerberos_keytab":"kt1-Zw5Pb2Ny6F","hash_pass":"hp1-Gv8Ks4Xq3D"}})"));
  CreateSecret body;
  body.SetName("/visible-name");
  // The value, the token, the password and the access token of this request share a common part,
  // so one search of the log covers all four.
  body.SetValue("s3cr3t-Kp9Vx4Wn7B-value");
  body.SetToken("t-s3cr3t-Kp9Vx4Wn7B");
  body.SetPassword("pw-s3cr3t-Kp9Vx4Wn7B");
  testing::internal::CaptureStderr();
  auto out = api().CreateSecretExecute({.ctx = Context().With(ContextAccessToken, std::string("at-s3cr3t-Kp9Vx4Wn7B")),
                                        .body = &body});
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(out.err) << ErrText(out.err);
  // These two finds prove that a dump was written at all. Without them the searches for secrets
  // would also pass on an empty log.
  EXPECT_NE(log.find("/visible-name"), std::string::npos) << log;
  EXPECT_NE(log.find("POST /api/v2/create-secret"), std::string::npos) << log;
  for (const char* secret : {"s3cr3t-Kp9Vx4Wn7B", "cs1-Qn4Vd8Lx2W", "lb1-Hj7Tc3Rm9K", "kt1-Zw5Pb2Ny6F", "hp1-Gv8Ks4Xq3D"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
  }
  // The request went out unmasked.
  EXPECT_NE(gw_->V2Requests("CreateSecret").at(0).body.find("s3cr3t-Kp9Vx4Wn7B-value"), std::string::npos);

  // The client reads the setting anew for each call, so switching it off in cfg_ is enough; after
  // that nothing at all may reach stderr.
  cfg_.Debug = false;
  testing::internal::CaptureStderr();
  out = api().CreateSecretExecute({.body = &body});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ApiClientTest, HostileReplies) {
  // 100,000 opening brackets that are never closed; the decoder must return an error and not
  // exhaust the stack.
  std::string deep(100000, '[');
  // The digit 1 followed by 400 nines is a number of 401 digits, beyond the range of 64-bit
  // integers and of double.
  std::string huge = R"({"item_id":1)" + std::string(400, '9') + "}";
  // 40u << 20 is 41,943,040 characters, so the reply is a little over 40 MiB and must still be
  // accepted.
  std::string bigName = R"({"item_name":")" + std::string(40u << 20, 'a') + "\"}";
  // `ok` tells whether the operation should end without an error. Invalid UTF-8 and sheer size are
  // accepted; bad JSON and a broken connection are not.
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
  } cases[] = {
      {"deeply nested", Reply::Json(200, deep), false},
      {"huge number", Reply::Json(200, huge), false},
      {"invalid UTF-8", Reply::Json(200, "{\"item_name\":\"\xff\xfe\"}"), true},
      {"tens of MiB", Reply::Json(200, bigName), true},
      {"connection closed", Reply{.fault = Reply::Fault::CloseBeforeReply}, false},
      {"body cut", Reply{.body = R"({"item_name":"abcdefgh"})", .fault = Reply::Fault::CutBody}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    gw_->SetV2Reply("DeleteItem", c.reply);
    DeleteItem body;
    auto out = api().DeleteItemExecute({.body = &body});
    EXPECT_EQ(!out.err, c.ok) << ErrText(out.err);
  }
}

TEST(ApiClientTls, HttpsFakeGateway) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  // The gateway takes its certificates from `pki` by pointer, so `pki` is declared first and
  // outlives it.
  auto gw = FakeGateway::Start({.tls = true, .pki = &*pki});
  ASSERT_NE(gw, nullptr);
  Configuration cfg;
  cfg.Servers = {{.URL = gw->V2BaseUrl()}};
  http_ex::ClientOptions opts;
  // The test authority has to be given as a root, since its certificate is made for this run and
  // is not among the system's roots.
  opts.tls.rootsPem = pki->caCertPem;
  opts.timeout = Seconds(55);
  // Set before MakeAPIClient, which creates a default HTTP client only when none is present and so
  // keeps this one with its roots.
  cfg.HTTPClient = std::make_shared<http_ex::HttpClient>(opts);
  auto client = MakeAPIClient(cfg);
  CreateSecret body;
  auto out = client->V2Api->CreateSecretExecute({.body = &body});
  ASSERT_FALSE(out.err) << ErrText(out.err);
  EXPECT_EQ(gw->V2Requests("CreateSecret").size(), 1u);
}

TEST_F(ApiClientTest, SlowReplyEndsWithTheContext) {
  Reply slow = Reply::Json(200, "{}");
  // The reply takes 3000 ms and the context allows 200 ms, so the deadline must end the call well
  // before the reply arrives.
  slow.delay = std::chrono::milliseconds(3000);
  gw_->SetV2Reply("DeleteItem", slow);
  DeleteItem body;
  auto ctx = Context(http_ex::CancelContext::Background().WithTimeout(Milliseconds(200)));
  auto out = api().DeleteItemExecute({.ctx = ctx, .body = &body});
  ASSERT_TRUE(out.err);
  EXPECT_NE(ErrText(out.err).find("context deadline exceeded"), std::string::npos) << ErrText(out.err);
  // No payload: the exchange itself failed, and there is no reply body to report. Callers can tell
  // this apart from an error sent by the gateway.
  EXPECT_EQ(out.err->Payload<GenericOpenAPIError>(), nullptr);
}

TEST(ApiContentTypes, Patterns) {
  EXPECT_TRUE(IsJSONContentType("text/JSON"));
  EXPECT_TRUE(IsJSONContentType("application/vnd.example+json; charset=utf-8"));
  // "+json" counts only after a "vnd." prefix, so this registered JSON type is still refused.
  EXPECT_FALSE(IsJSONContentType("application/problem+json"));
  EXPECT_TRUE(IsXMLContentType("Text/Xml"));
  EXPECT_EQ(selectHeaderAccept({}), "");
  // The match ignores case, and the result is the lower-case spelling, not the entry from the
  // list. The other types are dropped.
  EXPECT_EQ(selectHeaderAccept({"text/plain", "Application/JSON"}), "application/json");
  EXPECT_EQ(selectHeaderAccept({"text/plain", "text/csv"}), "text/plain,text/csv");
  EXPECT_EQ(SniffContentType("<!DOCTYPE html><p>"), "text/html; charset=utf-8");
  EXPECT_EQ(SniffContentType(std::string("\x89PNG\r\n\x1a\n", 8)), "image/png");
  // The length is given because the text holds a zero byte; built from the bare literal, the
  // string would stop after "a". That zero byte is what marks the data as binary.
  EXPECT_EQ(SniffContentType(std::string("a\0b", 3)), "application/octet-stream");
  EXPECT_EQ(SniffContentType("plain words"), "text/plain; charset=utf-8");
}

TEST(ApiSettings, JSONForm) {
  Configuration cfg;
  // Empty and false settings are left out, so a fresh Configuration is an empty object.
  EXPECT_EQ(*json::Marshal(cfg), "{}");
  cfg.UserAgent = "mcp/0.0";
  cfg.DefaultHeader = {{"morvelinclienttype", "mcp"}};
  cfg.Debug = true;
  cfg.Servers = {{.URL = "http://x"}};
  // Members come in the order in which Reflect names them, and the server set above does not
  // appear.
  EXPECT_EQ(*json::Marshal(cfg), R"({"defaultHeader":{"morvelinclienttype":"mcp"},"userAgent":"mcp/0.0","debug":true})");
  // The empty password is left out, not written as "".
  EXPECT_EQ(*json::Marshal(BasicAuth{.UserName = "u"}), R"({"userName":"u"})");
}

TEST(ApiBody, SetBodyAndForms) {
  Configuration cfg;
  auto client = MakeAPIClient(cfg);
  // An empty text is refused, and the message ends in a line feed.
  EXPECT_EQ(setBody(Body{.kind = Body::Kind::Text, .data = ""}, "text/plain").error().Message(),
            "Invalid body type text/plain\n");
  Body text{.kind = Body::Kind::Text, .data = "x"};
  // A body and a form field under a multipart type claim the same place, so the build must fail
  // and not choose one.
  auto both = client->prepareRequest(nullptr, "http://h/p", "POST", &text, {{"Content-Type", "multipart/form-data"}},
                                     {}, {{"f", {"1"}}}, "", "", "");
  EXPECT_EQ(both.error().Message(), "Cannot specify postBody and multipart form at the same time.");
  auto both2 = client->prepareRequest(nullptr, "http://h/p", "POST", &text,
                                      {{"Content-Type", "application/x-www-form-urlencoded"}}, {}, {{"f", {"1"}}}, "",
                                      "", "");
  EXPECT_EQ(both2.error().Message(), "Cannot specify postBody and x-www-form-urlencoded form at the same time.");
  // The path already has a query and `a` has two values, to show that both sources are merged.
  // Keys come out sorted, so the result does not depend on the order given here: "a=2&a=3&z=1" in
  // the URL and "a=1&b=x+y" in the body, where the space becomes "+".
  auto form = client->prepareRequest(nullptr, "http://h/p?z=1", "POST", nullptr,
                                     {{"Content-Type", "application/x-www-form-urlencoded"}}, {{"a", {"2", "3"}}},
                                     {{"b", {"x y"}}, {"a", {"1"}}}, "", "", "");
  ASSERT_TRUE(form) << form.error().Message();
  EXPECT_EQ(form->body, "a=1&b=x+y");
  EXPECT_EQ(form->url, "http://h/p?a=2&a=3&z=1");
  EXPECT_EQ(form->header.at("Content-Type"), std::vector<std::string>{"application/x-www-form-urlencoded"});

  // Covers a field and a file together. Fields are written first and the file last, under the base
  // name "data.bin" of its path. The bytes are passed in, so the path need not exist.
  auto multi = client->prepareRequest(nullptr, "http://h/p", "POST", nullptr, {{"Content-Type", "multipart/form-data"}},
                                      {}, {{"note", {"n1"}}}, "upload", "/tmp/dir/data.bin", "BYTES");
  ASSERT_TRUE(multi) << multi.error().Message();
  const std::string& ct = multi->header.at("Content-Type").at(0);
  ASSERT_TRUE(ct.starts_with("multipart/form-data; boundary=")) << ct;
  // The boundary is random, so it is read back from the header, after the first "=", and used to
  // build the expected body.
  std::string boundary = ct.substr(ct.find('=') + 1);
  EXPECT_EQ(multi->body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nn1\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"data.bin\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\nBYTES\r\n--" + boundary + "--\r\n");
  // The "@" makes the value a path to read. The file is missing, so the read error comes back
  // unchanged as the result of the build.
  auto missing = client->prepareRequest(nullptr, "http://h/p", "POST", nullptr,
                                        {{"Content-Type", "multipart/form-data"}}, {}, {{"@f", {"/nonexistent/x"}}}, "",
                                        "", "");
  EXPECT_EQ(missing.error().Message(), "open /nonexistent/x: no such file or directory");
}

// A dumped body nested as deep as the decoder admits is masked on a thread
// of a small stack, its secret member deep inside it too.
TEST(MaskBody, ABodyNestedAsDeepAsTheDecoderAdmitsIsMaskedOnASmallStack) {
  // Builds both the input and the expected text, so the two differ in the masked value alone.
  const auto nested = [](std::string_view inner) { return test_env::NestedInObjectsAndLists(4999, inner); };
  const std::string body = nested(R"({"token":"SECRET-MARKER-7f3a9c2e"})");
  std::string masked;
  // 256 << 10 is 262,144 bytes of stack. A recursive walk could run out of it at this depth, while
  // MaskAny keeps its list of pending values on the heap.
  auto t = StartStackThread(size_t{256} << 10, [&](std::stop_token) { masked = MaskBody(body); });
  ASSERT_TRUE(t) << t.error();
  // `masked` is written by the other thread, so it may be read only after the join.
  t->join();
  EXPECT_EQ(masked, nested(R"({"token":"********"})"));
}

}  // namespace
}  // namespace morvelin::api_client
