#include "importers/cloud/secretsmanager.h"

#include <fmt/format.h>

#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/page_tokens.h"
#include "infra/http_ex/http_client.h"
#include "infra/http_ex/retry.h"
#include "platform/aws.h"

namespace morvelin::importer::cloud {
namespace {

using nlohmann::json;

// The two JSON 1.1 calls of the service, signed for "secretsmanager".
class smClient {
 public:
  smClient(platform::aws::Credentials creds, std::string region, std::string endpoint, bool insecure)
      : creds_(std::move(creds)), region_(std::move(region)), endpoint_(std::move(endpoint)) {
    if (endpoint_.empty()) endpoint_ = "https://secretsmanager." + region_ + ".amazonaws.com";
    while (endpoint_.ends_with('/')) endpoint_.pop_back();
    http_ex::ClientOptions o;
    o.tls = http_ex::GetHttpTransportTlsConf();
    o.tls.insecureSkipVerify = insecure;
    http_ = std::make_shared<http_ex::HttpClient>(o);
  }

  Result<json> call(const http_ex::CancelContext& ctx, const std::string& operation, const json& body) {
    platform::aws::Request req;
    req.method = "POST";
    req.url = endpoint_ + "/";
    req.headers["Content-Type"] = {"application/x-amz-json-1.1"};
    req.headers["X-Amz-Target"] = {"secretsmanager." + operation};
    req.body = body.dump();
    const std::string prefix = fmt::format("operation error Secrets Manager: {}, ", operation);
    if (auto s = platform::aws::SignV4(req, creds_, region_, "secretsmanager", std::time(nullptr)); !s) {
      return Fail(Wrapf(s.error(), "{}failed to sign request: {}", prefix));
    }
    auto resp = http_->Do(ctx, platform::aws::ToHttpRequest(std::move(req)));
    if (!resp) return Fail(Wrapf(resp.error(), "{}https response error: {}", prefix));
    json j = json::parse(resp->body, nullptr, false);
    if (resp->status == 200) {
      if (!j.is_object()) return Fail("{}deserialization failed: the reply is not a JSON object", prefix);
      return j;
    }
    std::string code, message;
    if (j.is_object()) {
      if (auto t = j.find("__type"); t != j.end() && t->is_string()) code = t->get<std::string>();
      if (auto hash = code.rfind('#'); hash != std::string::npos) code = code.substr(hash + 1);
      for (const char* k : {"message", "Message"}) {
        if (auto m = j.find(k); m != j.end() && m->is_string()) message = m->get<std::string>();
      }
    }
    if (code.empty()) code = resp->status >= 500 ? "InternalFailure" : "UnknownError";
    return Fail("{}https response error StatusCode: {}, RequestID: {}, {}: {}", prefix, resp->status,
                resp->Get("X-Amzn-Requestid"), code, message);
  }

 private:
  platform::aws::Credentials creds_;
  std::string region_, endpoint_;
  std::shared_ptr<http_ex::HttpClient> http_;
};

std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Result<void> awsSMFetcher::Fetch(FetcherInput in) {
  if (AWSRegion.empty()) return Fail("failed to setup aws config: a region is required");
  smClient client({AWSKey, AWSSecret, ""}, AWSRegion, AWSEndpoint, AWSDisableSSL);
  json request = json::object();
  PageTokens seen;
  while (true) {
    auto page = client.call(in.Ctx, "ListSecrets", request);
    if (!page) return Fail(Wrapf(page.error(), "can't list secrets: {}"));
    auto list = page->find("SecretList");
    if (list != page->end() && !list->is_null() && !list->is_array()) {
      return Fail("can't list secrets: SecretList is not a list");
    }
    if (list != page->end() && list->is_array()) {
      for (const auto& entry : *list) {
        if (!entry.is_object()) continue;
        const std::string arn = text(entry, "ARN");
        auto value = client.call(in.Ctx, "GetSecretValue", json{{"SecretId", arn}});
        if (!value) {
          in.Logger->Errorf(value.error().Message());
          continue;
        }
        Secret s;
        s.Name = text(*value, "Name");
        s.Versions.push_back(SecretVersion{text(*value, "SecretString"), "1"});
        s.Metadata = arn;
        if (in.Ctx.Done() || !in.Secrets->Send(std::move(s), in.Ctx)) {
          auto err = in.Ctx.Err();
          return Fail(err ? *err : Errorf("the secrets queue is closed"));
        }
      }
    }
    const std::string next = text(*page, "NextToken");
    if (next.empty()) return {};
    if (auto again = seen.Next(next, "list secrets"); !again) return Fail(Wrapf(again.error(), "can't list secrets: {}"));
    request = json{{"NextToken", next}};
  }
}

void RegisterSecretsManager() {
  importer::Register("secretsmanager", [] { return std::make_unique<awsSMFetcher>(); });
}

}  // namespace morvelin::importer::cloud
