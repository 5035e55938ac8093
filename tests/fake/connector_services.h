// Small HTTPS services (test CA) that the gateway's target checks talk to:
// a Splunk management API, an F5 BIG-IP management interface, an
// Artifactory server's ping, an Okta users API, a Keycloak token endpoint
// and PingFederate's administrative API. Each knows one account (kUser / kPassword) and
// records every request. Trust CaCertPath() (for example through
// MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE) where the check verifies the server.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "core/urlx.h"
#include "fake/fake_server.h"

namespace morvelin::fake {

// The shared start-up of the three: a test CA and an HTTPS server.
class HttpsService {
 public:
  static constexpr const char* kUser = "svc-admin";
  static constexpr const char* kPassword = "svc-Passw0rd";
  // A user who logs in but may do nothing (403).
  static constexpr const char* kViewer = "svc-viewer";

  std::string BaseUrl() const { return server_->BaseUrl(); }
  const std::string& CaCertPath() const { return pki_->caCertPath; }
  FakeServer& Server() { return *server_; }
  const FakeServer& Server() const { return *server_; }
  const TestPki& Pki() const { return *pki_; }

  static std::string Basic(std::string_view user, std::string_view password) {
    return "Basic " + urlx::Base64StdEncode(std::string(user) + ":" + std::string(password));
  }

 protected:
  // Empty text on success, else why the server did not start.
  std::string StartServer(const char* what) {
    auto pki = TestPki::Create();
    if (!pki) return pki.error().Message();
    pki_ = std::make_unique<TestPki>(std::move(*pki));
    server_ = FakeServer::Start({.tls = true, .pki = pki_.get()});
    if (!server_) return std::string(what) + " did not start";
    return "";
  }
  // 200 for the account, 403 for the viewer, 401 for anything else.
  static int StatusFor(const RecordedRequest& r) {
    const std::string auth = r.Header("Authorization");
    if (auth == Basic(kUser, kPassword)) return 200;
    if (auth == Basic(kViewer, kPassword)) return 403;
    return 401;
  }

 private:
  std::unique_ptr<TestPki> pki_;
  std::unique_ptr<FakeServer> server_;
};

// GET /services/server/info (also below "/splunk"): the account by basic
// authentication or by "Authorization: Splunk <kToken>"; other paths 404.
class SplunkService : public HttpsService {
 public:
  static constexpr const char* kToken = "splunk-token-0123";

  std::string Start() {
    if (auto why = StartServer("the Splunk service"); !why.empty()) return why;
    Server().Route("GET", "/*", [](const RecordedRequest& r) {
      if (r.path != "/services/server/info" && r.path != "/splunk/services/server/info") return Reply::Json(404, R"({"messages":[]})");
      const int status = r.Header("Authorization") == std::string("Splunk ") + kToken ? 200 : StatusFor(r);
      return Reply::Json(status, status == 200 ? R"({"entry":[{"name":"server-info"}]})" : R"({"messages":[]})");
    });
    return "";
  }
};

// GET /mgmt/tm/sys/version; a path starting "/moved" answers 302, others 404.
class F5Device : public HttpsService {
 public:
  std::string Start() {
    if (auto why = StartServer("the F5 device"); !why.empty()) return why;
    Server().Route("GET", "/*", [](const RecordedRequest& r) {
      if (r.path.starts_with("/moved")) {
        Reply redirect = Reply::Json(302, "");
        redirect.headers = {{"Location", "/login"}};
        return redirect;
      }
      if (r.path != "/mgmt/tm/sys/version") return Reply::Json(404, "{}");
      const int status = StatusFor(r);
      return Reply::Json(status, status == 200 ? R"({"kind":"tm:sys:version:versionstats"})" : "{}");
    });
    return "";
  }
};

// GET /api/system/ping (also below "/artifactory") answers "OK" to the
// account.
class ArtifactoryServer : public HttpsService {
 public:
  std::string Start() {
    if (auto why = StartServer("the Artifactory server"); !why.empty()) return why;
    Server().Route("GET", "/*", [](const RecordedRequest& r) {
      if (r.path != "/api/system/ping" && r.path != "/artifactory/api/system/ping") return Reply::Json(404, "{}");
      const int status = StatusFor(r) == 200 ? 200 : 401;
      Reply reply = Reply::Json(status, status == 200 ? "OK" : R"({"errors":[{"status":401}]})");
      if (status == 200) reply.contentType = "text/plain";
      return reply;
    });
    return "";
  }
};

// A failed answer's body longer than the 8192 bytes a check reads, ending
// in a marker the tests look for.
inline std::string LongErrorBody() { return std::string(9000, 'x') + "END-OF-BODY"; }

// GET /api/v1/users (also below "/okta"): 200 for "SSWS <kToken>", 403 for
// "SSWS <kViewerToken>", 500 for "SSWS <kBrokenToken>", 401 otherwise; the
// failures carry LongErrorBody().
class OktaService : public HttpsService {
 public:
  static constexpr const char* kToken = "okta-token-0123";
  static constexpr const char* kViewerToken = "okta-viewer-0123";
  static constexpr const char* kBrokenToken = "okta-broken-0123";

  std::string Start() {
    if (auto why = StartServer("the Okta service"); !why.empty()) return why;
    Server().Route("GET", "/*", [](const RecordedRequest& r) {
      if (r.path != "/api/v1/users" && r.path != "/okta/api/v1/users") return Reply::Json(404, "{}");
      const std::string auth = r.Header("Authorization");
      const int status = auth == std::string("SSWS ") + kToken         ? 200
                         : auth == std::string("SSWS ") + kViewerToken ? 403
                         : auth == std::string("SSWS ") + kBrokenToken ? 500
                                                                       : 401;
      return Reply::Json(status, status == 200 ? R"([{"id":"00u1"}])" : LongErrorBody());
    });
    return "";
  }
};

// POST /realms/<realm>/protocol/openid-connect/token with the form of a
// client-credentials grant: 200 for kClientID / kSecret, 403 for
// kViewerClientID, 500 for kBrokenClientID, 401 otherwise; the failures
// carry LongErrorBody() with blanks around it.
class KeycloakService : public HttpsService {
 public:
  static constexpr const char* kClientID = "kc-client";
  static constexpr const char* kViewerClientID = "kc-viewer";
  static constexpr const char* kBrokenClientID = "kc-broken";
  static constexpr const char* kSecret = "kc-S3cret +/&";

  std::string Start() {
    if (auto why = StartServer("the Keycloak service"); !why.empty()) return why;
    Server().Route("POST", "/realms/*", [](const RecordedRequest& r) {
      if (!r.path.ends_with("/protocol/openid-connect/token")) return Reply::Json(404, "{}");
      auto form = urlx::ParseQuery(r.body);
      auto field = [&](const std::string& k) {
        return form && form->contains(k) && !form->at(k).empty() ? form->at(k)[0] : std::string();
      };
      int status = 401;
      if (r.Header("Content-Type") == "application/x-www-form-urlencoded" &&
          field("grant_type") == "client_credentials" && field("client_secret") == kSecret) {
        const std::string id = field("client_id");
        status = id == kClientID ? 200 : id == kViewerClientID ? 403 : id == kBrokenClientID ? 500 : 401;
      }
      return Reply::Json(status, status == 200 ? R"({"access_token":"kc-access","token_type":"Bearer"})"
                                               : "  " + LongErrorBody() + "\n");
    });
    return "";
  }
};

// GET /pf-admin-api/v1/administrativeAccounts/<name>: the account of that
// name for Basic kUser / kPassword with "X-XSRF-Header: PingFederate", else
// 401 with a result message. FailNext(n) answers the next n requests with a
// 500 "boom". Trust it through PING_FEDERATE_CERTIFICATE = CaCertBase64().
class PingFederateService : public HttpsService {
 public:
  std::string Start() {
    if (auto why = StartServer("the PingFederate service"); !why.empty()) return why;
    Server().Route("GET", "/pf-admin-api/v1/administrativeAccounts/*", [this](const RecordedRequest& r) {
      if (r.Header("Authorization") != Basic(kUser, kPassword) || r.Header("X-XSRF-Header") != "PingFederate") {
        return Reply::Json(401, R"({"resultId":"unauthorized","message":"bad credentials"})");
      }
      if (failures_ > 0) {
        --failures_;
        Reply boom = Reply::Json(500, "boom");
        boom.contentType = "text/plain";
        return boom;
      }
      const std::string name = r.path.substr(r.path.rfind('/') + 1);
      return Reply::Json(200, R"({"username":")" + name +
                                  R"(","description":"admin","auditor":false,"active":true,"roles":["ADMINISTRATOR"]})");
    });
    return "";
  }
  void FailNext(int n) { failures_ = n; }
  int Port() const { return Server().Port(); }
  std::string CaCertBase64() const { return urlx::Base64StdEncode(Pki().caCertPem); }

 private:
  std::atomic<int> failures_ = 0;
};

// The Aerospike Cloud API and its token endpoint on one server: POST
// /oauth/token with the JSON client-credentials request of kKeyID /
// kKeySecret answers kToken (others 401); GET /v1/database/clusters/<id>
// with "Bearer <kToken>" answers 200 for kClusterID, 404 for any other id,
// 401 without the token.
class AerospikeCloud : public HttpsService {
 public:
  static constexpr const char* kKeyID = "as-key-id";
  static constexpr const char* kKeySecret = "as-key-secret-0123";
  static constexpr const char* kToken = "as-access-token";
  static constexpr const char* kClusterID = "c-0123";

  std::string Start() {
    if (auto why = StartServer("the Aerospike Cloud API"); !why.empty()) return why;
    Server().Route("POST", "/oauth/token", [](const RecordedRequest& r) {
      const std::string want = std::string(R"({"client_id":")") + kKeyID + R"(","client_secret":")" + kKeySecret +
                               R"(","grant_type":"client_credentials"})";
      if (r.Header("Content-Type") != "application/json" || r.body != want) return Reply::Json(401, R"({"error":"invalid_client"})");
      return Reply::Json(200, std::string(R"({"access_token":")") + kToken + R"(","token_type":"Bearer"})");
    });
    Server().Route("GET", "/v1/database/clusters/*", [](const RecordedRequest& r) {
      if (r.Header("Authorization") != std::string("Bearer ") + kToken) return Reply::Json(401, "{}");
      if (r.path != std::string("/v1/database/clusters/") + kClusterID) return Reply::Json(404, R"({"error":"not found"})");
      return Reply::Json(200, std::string(R"({"id":")") + kClusterID + R"(","health":{"status":"Running"}})");
    });
    return "";
  }
};

}  // namespace morvelin::fake
