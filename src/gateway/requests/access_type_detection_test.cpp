/*
 * Checks how an access id is classified, using a local fake server in place of the authentication
 * service's login pages. LoginPages serves the replies and points the shared runtime hooks at its
 * own server, so a test creates it first and then fills its saml and oidc maps by access id. The
 * table test compares both the verdict and whether the server was asked at all. The other tests
 * cover an absent service and the single probe request.
 */
#include "gateway/requests/access_type_detection.h"

#include <gtest/gtest.h>

#include "fake/fake_server.h"
#include "gateway/requests/runtime_hooks.h"
#include "gateway/requests/test_support.h"

namespace morvelin::gateway::requests {
namespace {

// The authentication service's login pages: the reply depends on the
// access id, as the platform's does.
struct LoginPages {
  std::unique_ptr<fake::FakeServer> srv = fake::FakeServer::Start();
  std::map<std::string, std::pair<int, std::string>> saml, oidc;

  LoginPages() {
    // The handler holds a pointer to the map, so replies added after construction are served too.
    // An id with no entry gets a 500, which both probes take as a no.
    auto page = [](const std::map<std::string, std::pair<int, std::string>>* replies) {
      return [replies](const fake::RecordedRequest& r) {
        auto it = replies->find(r.query.count("access_id") ? r.query.at("access_id").front() : "");
        if (it == replies->end()) return fake::Reply::Json(500, R"({"error":"internal"})");
        return fake::Reply::Json(it->second.first, it->second.second);
      };
    };
    srv->Route("GET", "/saml-login", page(&saml));
    srv->Route("GET", "/oidc-login", page(&oidc));
    // A page that moves, then fails.
    srv->Route("GET", "/moved", [](const fake::RecordedRequest&) {
      fake::Reply r;
      r.status = 302;
      r.headers.emplace_back("Location", "/gone");
      return r;
    });
    srv->Route("GET", "/gone", fake::Reply::Json(500, "{}"));
    Install(srv->BaseUrl());
  }
  // The hooks outlive this object, so the host is emptied and they stop naming its server.
  ~LoginPages() { Install(""); }

  static void Install(const std::string& host) {
    UpdateHooks([host](RuntimeHooks& h) {
      h.AuthDNS = [host] { return host; };
      h.SamlLoginURL = [](const std::string& base, const std::string& id) -> Result<std::string> {
        if (id == "p-moved0000000000") return base + "/moved";
        return base + "/saml-login?access_id=" + id;
      };
      h.OidcLoginURL = [](const std::string& base, const std::string& id) -> Result<std::string> {
        return base + "/oidc-login?access_id=" + id;
      };
      // The tag at the fifteenth character, as access ids carry it.
      h.GetAccessTypeFromId = [](const std::string& id) -> std::pair<std::string, bool> {
        // "p-0123456789abk" has 15 characters with the k at index 14, so its tag alone settles it
        // as k8s.
        if (id.size() > 14 && id[14] == 'k') return {"k8s", true};
        return {"", false};
      };
    });
  }
};

// A SAML 400 with MissingRelayState still counts as SAML, while a 400 with InvalidAccessId does
// not. For p-oidc-400 the SAML page gives 500 and the OIDC page 400, so the lookup falls back to
// api_key.
TEST(FindAccessType, ClassifiesIdsByTagEmailAndLoginPages) {
  LoginPages pages;
  pages.saml["p-saml-ok"] = {200, "<html></html>"};
  pages.saml["p-saml-400"] = {400, R"({"error":"MissingRelayState"})"};
  pages.saml["p-oidc-only"] = {400, R"({"error":"InvalidAccessId"})"};
  pages.oidc["p-oidc-only"] = {200, "<html></html>"};
  pages.oidc["p-oidc-400"] = {400, R"({"error":"InvalidAccessId"})"};

  struct Case {
    std::string id, want;
    bool asks;
  } cases[] = {
      {"someone@example.com", "email_pass", false},
      {"plain-word", "", false},
      {"p-0123456789abk", "k8s", false},
      {"p-saml-ok", "saml2", true},
      {"p-saml-400", "saml2", true},
      {"p-oidc-only", "oidc", true},
      {"p-oidc-400", "api_key", true},
      {"p-unknown", "api_key", true},
      {"p-moved0000000000", "api_key", true},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the count below belongs to this id alone.
    pages.srv->ClearRequests();
    EXPECT_EQ(FindAccessType(c.id), c.want) << c.id;
    EXPECT_EQ(pages.srv->RequestCount() > 0, c.asks) << c.id;
  }
  // The redirect was followed before the status was judged.
  pages.srv->ClearRequests();
  EXPECT_FALSE(IsSamlAccess("p-moved0000000000"));
  EXPECT_EQ(pages.srv->Requests().back().path, "/gone");
  EXPECT_EQ(pages.srv->Requests().back().Header("Connection"), "close");
}

// An empty host makes both probes log and answer no, which leaves the api_key fallback.
TEST(FindAccessType, WithoutAnAuthenticationServiceProbesAnswerNo) {
  LoginPages::Install("");
  cache::testing::LogCapture logs;
  EXPECT_EQ(FindAccessType("p-unknown"), "api_key");
  EXPECT_TRUE(logs->Has("[isSamlAccess] failed to get auth dns"));
  EXPECT_TRUE(logs->Has("[isOidcAccess] failed to get auth dns"));
}

// The same 404 is an error when 200 is expected and a plain body when the expected status is 0.
TEST(SendRequest, ReturnsTheBodyOrTheUnexpectedStatus) {
  auto srv = fake::FakeServer::Start();
  srv->Route("GET", "/x", fake::Reply::Json(404, "nope"));
  EXPECT_EQ(testing::ErrorOf(sendRequest("GET", srv->BaseUrl() + "/x", "", 200)),
            "Unexpected StatusCode 404 respBody nope");
  EXPECT_EQ(*sendRequest("GET", srv->BaseUrl() + "/x", "", 0), "nope");
}

}  // namespace
}  // namespace morvelin::gateway::requests
