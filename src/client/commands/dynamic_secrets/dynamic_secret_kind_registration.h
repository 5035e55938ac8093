// The registration of the producer kinds' create and update commands, one
// unit per group of kinds (dynamic_secret_registry_<group>.cpp), so that the
// command types of the groups are compiled side by side. Each group's
// function registers the four commands (two where a kind has no flat
// commands) of one kind of its group; RegisterDynamicSecretCommands calls
// them in the order of the kind table. A group's unit declares each kind's
// command types with one line (MORVELIN_DS_KIND).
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

// A kind's command types, named as the registry's ledger names them: the
// create and update members dynamicSecretCreate<Type> and
// dynamicSecretUpdate<Type>, and for a kind with flat commands
// gatewayCreateProducer<FlatType> and gatewayUpdateProducer<FlatType>, the
// words of its table row. One of the two macros below declares them in the
// unit of the kind's group, with the kind's dsKindCommands.
template <class K>
struct dsKindCommands;

#define MORVELIN_DS_KIND_MEMBERS_(K, Type)                              \
  struct dynamicSecretCreate##Type : dsProducerCmd<K, false, false> {}; \
  struct dynamicSecretUpdate##Type : dsProducerCmd<K, true, false> {};  \
  static_assert(producerKind(K::kKind).typeWord == #Type, "the kind table names the type " #Type);
#define MORVELIN_DS_KIND(K, Type, FlatType)                                                           \
  MORVELIN_DS_KIND_MEMBERS_(K, Type)                                                                  \
  struct gatewayCreateProducer##FlatType : dsProducerCmd<K, false, true> {};                          \
  struct gatewayUpdateProducer##FlatType : dsProducerCmd<K, true, true> {};                           \
  static_assert(producerKind(K::kKind).flatTypeWord == #FlatType, "the kind table names " #FlatType); \
  template <>                                                                                         \
  struct dsKindCommands<K> {                                                                          \
    using Create = dynamicSecretCreate##Type;                                                         \
    using Update = dynamicSecretUpdate##Type;                                                         \
    using FlatCreate = gatewayCreateProducer##FlatType;                                               \
    using FlatUpdate = gatewayUpdateProducer##FlatType;                                               \
  };
#define MORVELIN_DS_KIND_WITHOUT_FLAT(K, Type)                                                            \
  MORVELIN_DS_KIND_MEMBERS_(K, Type)                                                                      \
  static_assert(producerKind(K::kKind).flatWord.empty(), "the kind table gives " #Type " flat commands"); \
  template <>                                                                                             \
  struct dsKindCommands<K> {                                                                              \
    using Create = dynamicSecretCreate##Type;                                                             \
    using Update = dynamicSecretUpdate##Type;                                                             \
    using FlatCreate = void;                                                                              \
    using FlatUpdate = void;                                                                              \
  };

// One kind's commands, under the words of its table row.
template <class K>
void registerDsKind(client::Registry& r) {
  using C = dsKindCommands<K>;
  const ProducerKind& row = producerKind(K::kKind);
  const std::string word(row.word);
  r.RegisterMember({"dynamic-secret", "create", word}, makeDsRunner<typename C::Create>(),
                   {"dynamic-secret-create-" + word});
  r.RegisterMember({"dynamic-secret", "update", word}, makeDsRunner<typename C::Update>(),
                   {"dynamic-secret-update-" + word});
  if constexpr (!std::is_void_v<typename C::FlatCreate>) {
    r.Register("gateway-create-producer-" + std::string(row.flatWord),
               makeDsRunner<typename C::FlatCreate>());
    r.Register("gateway-update-producer-" + std::string(row.flatWord),
               makeDsRunner<typename C::FlatUpdate>());
  }
}

// Registers the kind among Kinds (the argument types of a group's kinds)
// that `kind` names; nothing for a kind of another group.
template <class... Kinds>
void registerDsKindOf(client::Registry& r, dsKind kind) {
  ((Kinds::kKind == kind ? registerDsKind<Kinds>(r) : void()), ...);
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
