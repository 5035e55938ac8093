// AWS on 127.0.0.1 for the tests of the AWS connectors: the SigV4 checks
// (a signed request's scope region, a presigned URL), an STS over TLS from a
// test CA that answers GetCallerIdentity, AssumeRole and
// AssumeRoleWithWebIdentity with expiring credentials, and an instance
// metadata service. While a FakeAwsSts lives, AWS_ENDPOINT_URL_STS and the
// trusted certificates point at it.
//
//   fake::aws::FakeAwsSts sts;                // gateway keys in the environment
//   sts.callerArn = "arn:aws:iam::1:user/a";  // what GetCallerIdentity answers
//   ... sts.Forms() holds every form received, in order ...
#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/scoped_env.h"
#include "core/urlx.h"
#include "fake/aws_sigv4_check.h"
#include "fake/fake_server.h"
#include "platform/aws.h"
#include "platform/common.h"

namespace morvelin::fake::aws {

inline Reply XmlReply(int status, std::string body) {
  Reply r = Reply::Json(status, std::move(body));
  r.contentType = "text/xml";
  return r;
}

inline std::string RFC3339(int64_t t) { return platform::FormatUtc(t, "%Y-%m-%dT%H:%M:%SZ"); }

class FakeAwsSts {
 public:
  // `opts` may ask for TLS 1.2 at most; the TLS and the test CA are always on.
  explicit FakeAwsSts(ServerOptions opts = {}) {
    pki = TestPki::Create().value();
    opts.tls = true;
    opts.pki = &pki;
    server = FakeServer::Start(opts);
    endpoint_ = std::make_unique<testing::ScopedEnv>("AWS_ENDPOINT_URL_STS", server->BaseUrl().c_str());
    trust_ = std::make_unique<testing::ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", pki.caCertPem.c_str());
    server->Route("*", "/*", [this](const RecordedRequest& r) { return Handle(r); });
  }
  // Stops the server first: its workers use the fields below.
  ~FakeAwsSts() { server->Stop(); }
  FakeAwsSts(const FakeAwsSts&) = delete;
  FakeAwsSts& operator=(const FakeAwsSts&) = delete;

  // Every form (query and body parameters) received, in order.
  std::vector<urlx::Values> Forms() {
    std::lock_guard lock(mu);
    return forms;
  }

  // The gateway's keys: they must sign GetCallerIdentity and AssumeRole.
  platform::aws::Credentials gateway{"AKIDGATEWAY", "gateway-secret", ""};
  // What the caller is, and the credentials AssumeRole hands out.
  std::string callerArn = "arn:aws:sts::111122223333:assumed-role/Ops/S";
  platform::aws::Credentials role{"ASIAROLE", "role-secret", "role-session-token"};
  // The web-identity token that AssumeRoleWithWebIdentity accepts and
  // GetWebIdentityToken hands out.
  std::string webIdentityToken = "web-identity-jwt";
  // The regions of the signed requests' scopes, in order.
  std::vector<std::string> signedRegions;
  // How long the handed-out credentials last, in seconds.
  int64_t lifetime = 3600;
  // An AssumeRole error (code, message) to answer instead, when set.
  std::optional<std::pair<std::string, std::string>> refusal;

  TestPki pki;
  std::unique_ptr<FakeServer> server;

 private:
  Reply Credentials(const std::string& action) const {
    return XmlReply(200, "<" + action + "Response><" + action + "Result><Credentials><AccessKeyId>" + role.AccessKeyID +
                             "</AccessKeyId><SecretAccessKey>" + role.SecretAccessKey + "</SecretAccessKey>"
                             "<SessionToken>" + role.SessionToken + "</SessionToken><Expiration>" +
                             RFC3339(std::time(nullptr) + lifetime) + "</Expiration></Credentials></" + action +
                             "Result></" + action + "Response>");
  }
  static Reply Error(int status, const std::string& code, const std::string& message) {
    return XmlReply(status, "<ErrorResponse><Error><Code>" + code + "</Code><Message>" + message +
                                "</Message></Error><RequestId>req-1</RequestId></ErrorResponse>");
  }

  Reply Handle(const RecordedRequest& r) {
    urlx::Values form = urlx::ParseQuery(r.body).value_or(urlx::Values{});
    for (const auto& [k, v] : r.query) form[k] = v;
    std::lock_guard lock(mu);
    forms.push_back(form);
    const std::string action = form.contains("Action") ? form["Action"][0] : "";
    if (action == "AssumeRoleWithWebIdentity") {
      if (form["WebIdentityToken"] != std::vector<std::string>{webIdentityToken})
        return Error(400, "InvalidIdentityToken", "the token is not valid");
      return Credentials(action);
    }
    const auto signedRegion = SignedRegion(r, gateway, "sts");
    if (!signedRegion) return Error(403, "SignatureDoesNotMatch", "bad signature");
    signedRegions.push_back(*signedRegion);
    if (action == "GetWebIdentityToken") {
      return XmlReply(200, "<GetWebIdentityTokenResponse><GetWebIdentityTokenResult><WebIdentityToken>" +
                               webIdentityToken +
                               "</WebIdentityToken></GetWebIdentityTokenResult></GetWebIdentityTokenResponse>");
    }
    if (action == "GetCallerIdentity") {
      return XmlReply(200, "<GetCallerIdentityResponse><GetCallerIdentityResult><Arn>" + callerArn +
                               "</Arn><UserId>AROA:S</UserId><Account>111122223333</Account>"
                               "</GetCallerIdentityResult></GetCallerIdentityResponse>");
    }
    if (action == "AssumeRole") {
      if (refusal) return Error(403, refusal->first, refusal->second);
      return Credentials(action);
    }
    return Error(400, "InvalidAction", "unknown action");
  }

  std::mutex mu;
  std::vector<urlx::Values> forms;
  std::unique_ptr<testing::ScopedEnv> endpoint_, trust_;
};

// The instance metadata service (plain HTTP, as on an instance): IMDSv2
// token, the role's name and its expiring credentials, the region.
class FakeImds {
 public:
  // `expiration`: the credentials' end as RFC 3339; an hour from now when
  // empty.
  explicit FakeImds(std::string expiration = "") {
    server = FakeServer::Start();
    server->Route("PUT", "/latest/api/token", Reply::Json(200, "imds-token"));
    server->Route("GET", "/latest/meta-data/iam/security-credentials/", [](const RecordedRequest& r) {
      return r.Header("X-aws-ec2-metadata-token") == "imds-token" ? Reply::Json(200, "gw-role\n") : Reply::Json(401, "");
    });
    server->Route("GET", "/latest/meta-data/placement/region", [this](const RecordedRequest& r) {
      return r.Header("X-aws-ec2-metadata-token") == "imds-token" ? Reply::Json(200, region + "\n") : Reply::Json(401, "");
    });
    server->Route("GET", "/latest/meta-data/iam/security-credentials/gw-role", [expiration](const RecordedRequest& r) {
      if (r.Header("X-aws-ec2-metadata-token") != "imds-token") return Reply::Json(401, "");
      return Reply::Json(200, R"({"Code":"Success","AccessKeyId":"ASIAIMDS","SecretAccessKey":"imds-secret",)"
                              R"("Token":"imds-token-value","Expiration":")" +
                                  (expiration.empty() ? RFC3339(std::time(nullptr) + 3600) : expiration) + R"("})");
    });
  }
  // The instance's region, as the placement lookup answers it.
  std::string region = "eu-north-1";
  std::unique_ptr<FakeServer> server;
};

}  // namespace morvelin::fake::aws
