// Alibaba Cloud STS on 127.0.0.1 over TLS from a test CA: it recomputes the
// RPC signature (HMAC-SHA1) of each GetCallerIdentity with the test key's
// secret and answers the identity type set, or an error with a code and a
// request id. While it lives the STS setting and the product's trusted
// certificates point at it.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/scoped_env.h"
#include "fake/fake_server.h"
#include "platform/alicloud.h"
#include "platform/endpoints.h"

namespace morvelin::fake {

class FakeAliSts {
 public:
  FakeAliSts() {
    pki = TestPki::Create().value();
    server = FakeServer::Start({.tls = true, .pki = &pki});
    trust_ = std::make_unique<testing::ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", pki.caCertPem.c_str());
    platform::SetEndpoints(platform::Endpoints{.aliSts = server->BaseUrl()});
    server->Route("POST", "/", [this](const RecordedRequest& r) { return Handle(r); });
  }
  ~FakeAliSts() { platform::SetEndpoints(std::nullopt); }

  std::string accessKeyId = "LTAIRAMUSER", secret = "ram-secret";
  std::string identityType = "RAMUser";
  // An error (code; request id, "" for none) to answer instead, when set.
  std::optional<std::pair<std::string, std::string>> error;
  TestPki pki;
  std::unique_ptr<FakeServer> server;

 private:
  Reply Handle(const RecordedRequest& r) {
    std::map<std::string, std::string> params;
    for (const auto& [k, v] : r.query)
      if (k != "Signature" && !v.empty()) params[k] = v[0];
    auto sig = r.query.find("Signature");
    if (params["AccessKeyId"] != accessKeyId || params["Action"] != "GetCallerIdentity" || sig == r.query.end() ||
        sig->second.at(0) != platform::alicloud::RpcSignature("POST", params, secret))
      return Reply::Json(400, R"({"RequestId":"req-sig","Code":"SignatureDoesNotMatch","Message":"The request )"
                              R"(signature does not conform to Aliyun standards. StringToSign is ..."})");
    if (error) {
      nlohmann::json e{{"Code", error->first}, {"Message", "Specified access key " + accessKeyId + " is disabled"}};
      if (!error->second.empty()) e["RequestId"] = error->second;
      return Reply::Json(403, e.dump());
    }
    return Reply::Json(200, nlohmann::json{{"RequestId", "req-ok"}, {"AccountId", "1234567890"},
                                           {"IdentityType", identityType}, {"UserId", "2001"},
                                           {"Arn", "acs:ram::1234567890:user/ci"}}.dump());
  }
  std::unique_ptr<testing::ScopedEnv> trust_;
};

}  // namespace morvelin::fake
