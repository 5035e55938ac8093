// The Kubernetes importer: the Secret objects of one namespace or of all,
// one secret per data entry named "namespace/object/key".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/reflect.h"
#include "importers/importer.h"
#include "platform/k8s.h"

namespace morvelin::importer::k8s {

class k8sFetcher final : public Fetcher {
 public:
  // Built from the settings on first use when not set.
  std::shared_ptr<platform::k8s::Client> k8sClient;

  std::string Server;
  bool SkipSystem = false;
  std::string Namespace;
  std::vector<uint8_t> CAData;
  std::string Username;
  std::string Password;
  std::string Token;
  std::vector<uint8_t> ClientCertData;
  std::vector<uint8_t> ClientKeyData;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Server, R"(json:"server")");
    MV_FIELD(SkipSystem, R"(json:"skip_system")");
    MV_FIELD(Namespace, R"(json:"namespace")");
    MV_FIELD(CAData, R"(json:"ca")");
    MV_FIELD(Username, R"(json:"username")");
    MV_FIELD(Password, R"(json:"password")");
    MV_FIELD(Token, R"(json:"token")");
    MV_FIELD(ClientCertData, R"(json:"client_cert")");
    MV_FIELD(ClientKeyData, R"(json:"client_key")");
  }

  Result<void> Fetch(FetcherInput in) override;
  std::string GetFetcherType() override { return "Kubernetes"; }

  // The API client of the settings.
  Result<std::shared_ptr<platform::k8s::Client>> createClient() const;
};

// Registers the importer under "k8s".
void Register();

}  // namespace morvelin::importer::k8s
