#include "importers/k8s/k8s.h"

#include <fmt/format.h>

namespace morvelin::importer::k8s {
namespace {

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

Result<std::shared_ptr<platform::k8s::Client>> k8sFetcher::createClient() const {
  platform::k8s::RestConfig cfg;
  cfg.Host = Server;
  cfg.CAData = text(CAData);
  cfg.BearerToken = Token;
  if (!Username.empty() && !Password.empty()) {
    cfg.Username = Username;
    cfg.Password = Password;
  }
  if (!ClientCertData.empty() && !ClientKeyData.empty()) {
    cfg.CertData = text(ClientCertData);
    cfg.KeyData = text(ClientKeyData);
  }
  auto client = platform::k8s::Client::New(std::move(cfg));
  if (!client) return Fail(Wrapf(client.error(), "can't create kubernetes client: {}"));
  return *client;
}

Result<void> k8sFetcher::Fetch(FetcherInput in) {
  if (!k8sClient) {
    MORVELIN_TRY(client, createClient());
    k8sClient = std::move(client);
  }
  auto objects = k8sClient->ListSecrets(in.Ctx, Namespace);
  if (!objects) return Fail(Wrapf(objects.error(), "can't list secrets: {}"));
  for (const auto& o : *objects) {
    if (SkipSystem && o.Namespace.size() >= 5 && o.Namespace.starts_with("kube-")) continue;
    for (const auto& [key, value] : o.Data) {
      Secret s;
      s.Name = fmt::format("{}/{}/{}", o.Namespace, o.Name, key);
      s.Versions.push_back(SecretVersion{value, "1"});
      s.LastUpdated = o.CreationTimestamp;
      if (in.Ctx.Done() || !in.Secrets->Send(std::move(s), in.Ctx)) {
        auto err = in.Ctx.Err();
        return Fail(err ? *err : Errorf("the secrets queue is closed"));
      }
    }
  }
  return {};
}

void Register() {
  importer::Register("k8s", [] { return std::make_unique<k8sFetcher>(); });
}

}  // namespace morvelin::importer::k8s
