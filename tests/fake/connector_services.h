// Small HTTPS services (test CA) that the gateway's target checks talk to:
// a Splunk management API, an F5 BIG-IP management interface and an
// Artifactory server's ping. Each knows one account (kUser / kPassword) and
// records every request. Trust CaCertPath() (for example through
// MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE) where the check verifies the server.
#pragma once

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

}  // namespace morvelin::fake
