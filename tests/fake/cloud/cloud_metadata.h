// The clouds' instance-metadata services on 127.0.0.1, for the tests of
// cloud-identity proofs: one server answers as the Azure instance-metadata
// service (a managed-identity token for an object id) and as the GCP
// metadata server (an identity JWT for an audience). While it lives the
// process's cloud endpoints point at it; nothing reaches a metadata address.
//
//   auto md = fake::FakeCloudMetadata::Start();
//   md->AzureToken("obj-1", "az-token");
//   md->GcpIdentity(jwt);
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "fake/fake_server.h"
#include "platform/endpoints.h"

namespace morvelin::fake {

class FakeCloudMetadata {
 public:
  static std::unique_ptr<FakeCloudMetadata> Start() {
    auto server = FakeServer::Start();
    if (!server) return nullptr;
    std::unique_ptr<FakeCloudMetadata> md(new FakeCloudMetadata(std::move(server)));
    const std::string base = md->server_->BaseUrl();
    platform::SetEndpoints(platform::Endpoints{.awsImds = base,
                                               .aliEcsMetadata = base,
                                               .azureImds = base,
                                               .azureAuthority = base,
                                               .gcpMetadata = base,
                                               .ociMetadata = base});
    Reply hello = Reply::Json(200, "");
    hello.headers = {{"Metadata-Flavor", "Google"}};
    md->server_->Route("GET", "/computeMetadata/v1/", hello);
    return md;
  }
  ~FakeCloudMetadata() {
    platform::SetEndpoints(std::nullopt);
    server_->Stop();
  }
  FakeCloudMetadata(const FakeCloudMetadata&) = delete;
  FakeCloudMetadata& operator=(const FakeCloudMetadata&) = delete;

  // The managed-identity token for requests that name `objectId`; any other
  // request is answered 400 as the service does for an unknown identity.
  void AzureToken(const std::string& objectId, const std::string& token) {
    server_->Route("GET", "/metadata/identity/oauth2/token", [objectId, token](const RecordedRequest& r) {
      auto it = r.query.find("object_id");
      if (r.Header("Metadata") != "true" || it == r.query.end() || it->second != std::vector<std::string>{objectId})
        return Reply::Json(400, R"({"error":"invalid_request","error_description":"Identity not found"})");
      return Reply::Json(200, R"({"access_token":")" + token + R"(","token_type":"Bearer"})");
    });
  }
  // The identity token the default service account gets for any audience.
  void GcpIdentity(const std::string& jwt) {
    server_->Route("GET", "/computeMetadata/v1/instance/service-accounts/default/identity", Reply::Json(200, jwt));
  }

  FakeServer& Server() { return *server_; }

 private:
  explicit FakeCloudMetadata(std::unique_ptr<FakeServer> s) : server_(std::move(s)) {}
  std::unique_ptr<FakeServer> server_;
};

}  // namespace morvelin::fake
