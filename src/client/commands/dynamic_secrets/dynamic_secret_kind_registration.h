// The registration of the producer kinds' create and update commands, one
// unit per group of kinds (dynamic_secret_registry_<group>.cpp), so that the
// command types of the groups are compiled side by side. Each group's
// function registers the four commands (two where a kind has no flat
// commands) of one kind of its group; RegisterDynamicSecretCommands calls
// them in the order of the kind table.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "client/commands/dynamic_secrets/producer_kinds.h"
#include "client/registry.h"

namespace morvelin::commands {

template <class T>
client::RunnerFactory makeDsRunner() {
  return [] { return std::make_unique<T>(); };
}

// One kind's commands, under the words of its table row.
template <class Create, class Update, class FlatCreate, class FlatUpdate>
void registerDsKind(client::Registry& r, dsKind kind) {
  const ProducerKind& row = producerKind(kind);
  const std::string word(row.word);
  r.RegisterMember({"dynamic-secret", "create", word}, makeDsRunner<Create>(),
                   {"dynamic-secret-create-" + word});
  r.RegisterMember({"dynamic-secret", "update", word}, makeDsRunner<Update>(),
                   {"dynamic-secret-update-" + word});
  if constexpr (!std::is_void_v<FlatCreate>) {
    r.Register("gateway-create-producer-" + std::string(row.flatWord), makeDsRunner<FlatCreate>());
    r.Register("gateway-update-producer-" + std::string(row.flatWord), makeDsRunner<FlatUpdate>());
  }
}

// The groups: MySQL, PostgreSQL and Redshift; SQL Server, HANA and Oracle;
// the cloud accounts; the Kubernetes clusters; Cassandra, Redis, Aerospike,
// Snowflake and MongoDB; GitHub, GitLab, OpenAI and Chef; RabbitMQ,
// Artifactory and Docker Hub; LDAP and RDP; Venafi, Ping and the custom
// webhook.
void registerDsSqlKind(client::Registry& r, dsKind kind);
void registerDsEnterpriseSqlKind(client::Registry& r, dsKind kind);
void registerDsCloudKind(client::Registry& r, dsKind kind);
void registerDsK8sKind(client::Registry& r, dsKind kind);
void registerDsDataStoreKind(client::Registry& r, dsKind kind);
void registerDsSaasKind(client::Registry& r, dsKind kind);
void registerDsBrokerArtifactKind(client::Registry& r, dsKind kind);
void registerDsDirectoryKind(client::Registry& r, dsKind kind);
void registerDsIdentityKind(client::Registry& r, dsKind kind);

}  // namespace morvelin::commands
