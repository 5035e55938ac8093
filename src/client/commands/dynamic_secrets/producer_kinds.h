// The producer kinds of the dynamic-secret commands, declared once: each row
// names the kind word of `dynamic-secret create|update <kind>`, the type
// word of its command types, the type string the definition carries, the
// flat command word (none: the kind has no flat commands), the four
// descriptions and the switches in which kinds differ. A kind's flags, its
// defaults, its check and its builder are its argument type (the traits of
// producer_commands.h); everything else reads the row.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace morvelin::commands {

enum class dsKind : size_t {
  MySql,
  Aws,
  Azure,
  Gcp,
  AliCloud,
  GoogleWorkspace,
  K8s,
  Eks,
  Gke,
  PostgreSql,
  Redshift,
  MsSql,
  HanaDb,
  OracleDb,
  Cassandra,
  Redis,
  Aerospike,
  Snowflake,
  MongoDb,
};

struct ProducerKind {
  dsKind kind;
  std::string_view word;          // dynamic-secret create <word>
  std::string_view typeWord;      // dynamicSecretCreate<typeWord>
  std::string_view typeString;    // "dynamic_secret_type"
  std::string_view flatWord;      // gateway-create-producer-<flatWord>; "" for none
  std::string_view flatTypeWord;  // gatewayCreateProducer<flatTypeWord>
  std::string_view createDesc;
  std::string_view updateDesc;
  std::string_view flatCreateDesc;
  std::string_view flatUpdateDesc;
  bool groupWarning;      // the group outputs print the credentials warning
  bool flatWarning;       // the flat outputs print it
  bool passwordSettings;  // PreserveExistingPasswordSettings and the policy are sent
};

inline constexpr std::string_view kDsDeprecatedNote = ". [Deprecated: Use dynamic-secret command]";

inline constexpr std::array<ProducerKind, 19> kProducerKinds{{
    {dsKind::MySql, "mysql", "MySql", "mysql", "mysql", "MySQL", "Creates MySQL dynamic secret",
     "Updates MySQL dynamic secret", "Creates MySQL dynamic secret. [Deprecated: Use dynamic-secret command]",
     "Updates MySQL dynamic secret. [Deprecated: Use dynamic-secret command]", true, true, true},
    {dsKind::Aws, "aws", "Aws", "aws", "aws", "Aws", "Creates AWS dynamic secret", "Updates AWS dynamic secret",
     "Creates AWS dynamic secret. [Deprecated: Use dynamic-secret command]",
     "Updates AWS dynamic secret. [Deprecated: Use dynamic-secret command]", true, true, true},
    {dsKind::Azure, "azure", "Azure", "azuread", "azure", "Azure", "Creates Azure AD dynamic secret",
     "Updates Azure AD dynamic secret", "Creates Azure AD dynamic secret. [Deprecated: Use dynamic-secret command]",
     "Updates Azure AD dynamic secret. [Deprecated: Use dynamic-secret command]", true, true, true},
    {dsKind::Gcp, "gcp", "Gcp", "gcp", "gcp", "Gcp", "Creates Google Cloud Provider (GCP) dynamic secret",
     "Updates Google Cloud Provider (GCP) dynamic secret", "Creates Google Cloud Provider (GCP) producer",
     "Updates Google Cloud Provider (GCP) producer. [Deprecated: Use dynamic-secret command]", false, false, false},
    {dsKind::AliCloud, "alicloud", "AliCloud", "alicloud", "", "", "Creates AliCloud dynamic secret",
     "Updates AliCloud dynamic secret", "", "", true, false, true},
    {dsKind::GoogleWorkspace, "google-workspace", "GoogleWorkspace", "google_workspace", "", "",
     "Creates Google Workspace dynamic secret", "Updates a Google Workspace dynamic secret", "", "", false, false,
     false},
    {dsKind::K8s, "k8s", "K8s", "k8s", "k8s", "NativeK8S", "Creates Native Kubernetes Service dynamic secret",
     "Updates Native Kubernetes Service dynamic secret",
     "Creates Native Kubernetes Service producer. [Deprecated: Use dynamic-secret command]",
     "Updates Native Kubernetes Service producer. [Deprecated: Use dynamic-secret command]", false, false, false},
    {dsKind::Eks, "eks", "Eks", "eks", "eks", "Eks",
     "Creates Amazon Elastic Kubernetes Service (Amazon EKS) dynamic secret",
     "Updates Amazon Elastic Kubernetes Service (Amazon EKS) dynamic secret",
     "Creates Amazon Elastic Kubernetes Service (Amazon EKS) producer. [Deprecated: Use dynamic-secret command]",
     "Updates Amazon Elastic Kubernetes Service (Amazon EKS) producer. [Deprecated: Use dynamic-secret command]", true,
     true, false},
    {dsKind::Gke, "gke", "Gke", "gke", "gke", "Gke", "Creates Google Kubernetes Engine (GKE) dynamic secret",
     "Updates Google Kubernetes Engine (GKE) dynamic secret",
     "Creates Google Kubernetes Engine (GKE) producer. [Deprecated: Use dynamic-secret command]",
     "Updates Google Kubernetes Engine (GKE) producer", false, false, false},
    {dsKind::PostgreSql, "postgresql", "PostgreSql", "postgres", "postgresql", "PostgreSQL",
     "Creates PostgreSQL dynamic secret", "Updates PostgreSQL dynamic secret",
     "Creates PostgreSQL dynamic secret. [Deprecated: Use dynamic-secret command]",
     "Updates PostgreSQL dynamic secret. [Deprecated: Use dynamic-secret command]", true, true, true},
    {dsKind::Redshift, "redshift", "Redshift", "redshift", "redshift", "Redshift", "Creates Redshift dynamic secret",
     "Updates Redshift dynamic secret", "Creates Redshift dynamic secret. [Deprecated: Use dynamic-secret command]",
     "Updates Redshift dynamic secret. [Deprecated: Use dynamic-secret command]", true, true, true},
    {dsKind::MsSql, "mssql", "MsSql", "mssql", "mssql", "MSSQL", "Creates Microsoft SQL Server",
     "Updates Microsoft SQL Server", "Creates Microsoft SQL Server",
     "Updates Microsoft SQL Server. [Deprecated: Use dynamic-secret command]", true, true, true},
    {dsKind::HanaDb, "hanadb", "HanaDb", "hana", "hanadb", "HanaDb", "Creates HanaDB dynamic secret",
     "Updates HanaDB dynamic secret", "Creates HanaDB dynamic secret. [Deprecated: Use dynamic-secret command]",
     "Updates HanaDB dynamic secret. [Deprecated: Use dynamic-secret command]", true, true, true},
    {dsKind::OracleDb, "oracledb", "OracleDb", "oracle", "oracle", "OracleDb", "Creates Oracle DB dynamic secret",
     "Updates Oracle DB dynamic secret", "Creates Oracle DB dynamic secret. [Deprecated: Use dynamic-secret command]",
     "Updates Oracle DB dynamic secret. [Deprecated: Use dynamic-secret command]", true, true, true},
    {dsKind::Cassandra, "cassandra", "Cassandra", "cassandra", "cassandra", "Cassandra",
     "Create Cassandra dynamic secret", "Update Cassandra dynamic secret",
     "Create Cassandra dynamic secret. [Deprecated: Use dynamic-secret command]",
     "Update Cassandra dynamic secret. [Deprecated: Use dynamic-secret command]", true, true, true},
    {dsKind::Redis, "redis", "Redis", "redis", "redis", "Redis", "Creates Redis dynamic secret",
     "Update Redis dynamic secret", "Creates Redis dynamic secret. [Deprecated: Use dynamic-secret command]",
     "Update Redis dynamic secret. [Deprecated: Use dynamic-secret command]", true, true, true},
    {dsKind::Aerospike, "aerospike", "Aerospike", "aerospike", "", "", "Creates an Aerospike dynamic secret",
     "Updates an Aerospike dynamic secret", "", "", false, false, true},
    {dsKind::Snowflake, "snowflake", "Snowflake", "snowflake", "snowflake", "Snowflake",
     "Creates Snowflake dynamic secret", "Updates Snowflake dynamic secret",
     "Creates Snowflake producer. [Deprecated: Use dynamic-secret command]", "Updates Snowflake producer", true,
     false, true},
    {dsKind::MongoDb, "mongodb", "MongoDb", "mongodb", "mongo", "Mongo", "Creates a MongoDB/MongoDB Atlas dynamic secret",
     "Updates a MongoDB/MongoDB Atlas dynamic secret",
     "Creates a MongoDB/MongoDB Atlas dynamic secret. [Deprecated: Use dynamic-secret command]",
     "Updates a MongoDB/MongoDB Atlas dynamic secret", true, true, true},
}};

constexpr const ProducerKind& producerKind(dsKind k) { return kProducerKinds[static_cast<size_t>(k)]; }

static_assert([] {
  for (size_t i = 0; i < kProducerKinds.size(); ++i) {
    if (static_cast<size_t>(kProducerKinds[i].kind) != i) return false;
  }
  return true;
}());

}  // namespace morvelin::commands
