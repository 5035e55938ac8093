// The kinds of rotated secret, declared once: each row names the kind word of
// `rotated-secret create|update <kind>`, the target type a create requires
// (and the details carry as the rotator target type), whether the kind has an
// update command, its two descriptions and its rotator-type vocabulary. The
// registration order, the flat aliases and the help order of the kinds are
// the table's order. A kind's flags, its checks and its builders are its
// traits (sql_kinds.h for the database kinds); a row whose traits are not
// built yet registers no command.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace morvelin::commands {

enum class rsKind : size_t {
  Aws,
  Alicloud,
  Azure,
  Cassandra,
  Custom,
  Dockerhub,
  Gcp,
  Openai,
  Hanadb,
  Ldap,
  Mongodb,
  Mssql,
  Mysql,
  Oracledb,
  Postgresql,
  Redis,
  Redshift,
  HashiVault,
  Aerospike,
  Snowflake,
  Ssh,
  Windows,
  Splunk,
  F5BigIp,
  Okta,
};

// Which words --rotator-type takes.
enum class rsVocabulary {
  Shared,    // adjustRotatorType
  AliCloud,  // adjustAliCloudRotatorType
  Fixed,     // no --rotator-type: the kind sends one type
};

struct RotatorKind {
  rsKind kind;
  std::string_view word;        // rotated-secret create <word>
  std::string_view targetType;  // the target's type; "rotator_target_type"
  bool hasUpdate;
  std::string_view createDesc;
  std::string_view updateDesc;  // "" without an update
  rsVocabulary vocabulary;
};

inline constexpr std::array<RotatorKind, 25> kRotatorKinds{{
    {rsKind::Aws, "aws", "aws", true, "Creates new aws rotated secret item. ",
     "Updates new aws rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Alicloud, "alicloud", "alicloud", true, "Creates new alicloud rotated secret item. ",
     "Updates an alicloud rotated secret item. ", rsVocabulary::AliCloud},
    {rsKind::Azure, "azure", "azure", true, "Creates new azure rotated secret item. ",
     "Updates new azure rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Cassandra, "cassandra", "cassandra", true, "Creates new cassandra rotated secret item. ",
     "Updates new cassandra rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Custom, "custom", "web", true, "Creates new custom rotated secret item. ",
     "Updates new custom rotated secret item. ", rsVocabulary::Fixed},
    {rsKind::Dockerhub, "dockerhub", "dockerhub", true, "Creates new dockerhub rotated secret item. ",
     "Updates new dockerhub rotated secret item. ", rsVocabulary::Fixed},
    {rsKind::Gcp, "gcp", "gcp", true, "Creates new gcp rotated secret item. ",
     "Updates new gcp rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Openai, "openai", "openai", true,
     "Creates new openai rotated secret item that rotates the target's admin API key.",
     "Updates openai rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Hanadb, "hanadb", "hanadb", true, "Creates new hanadb rotated secret item. ",
     "Updates new hanadb rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Ldap, "ldap", "ldap", true, "Creates new ldap rotated secret item. ",
     "Updates new ldap rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Mongodb, "mongodb", "mongodb", true, "Creates new mongodb rotated secret item. ",
     "Updates new mongodb rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Mssql, "mssql", "mssql", true, "Creates new mssql rotated secret item. ",
     "Updates new mssql rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Mysql, "mysql", "mysql", true, "Creates new mysql rotated secret item. ",
     "Updates new mysql rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Oracledb, "oracledb", "oracle", true, "Creates new oracledb rotated secret item. ",
     "Updates new oracledb rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Postgresql, "postgresql", "postgres", true, "Creates new postgresql rotated secret item. ",
     "Updates new postgresql rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Redis, "redis", "redis", true, "Creates new redis rotated secret item. ",
     "Updates new redis rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Redshift, "redshift", "redshift", true, "Creates new redshift rotated secret item. ",
     "Updates new redshift rotated secret item. ", rsVocabulary::Shared},
    {rsKind::HashiVault, "hashi-vault", "hashi_vault", true,
     "Creates new HashiCorp Vault rotated secret item. ", "Updates new HashiCorp Vault rotated secret item. ",
     rsVocabulary::Fixed},
    {rsKind::Aerospike, "aerospike", "aerospike", true, "Creates new aerospike rotated secret item.",
     "Updates new aerospike rotated secret item.", rsVocabulary::Shared},
    {rsKind::Snowflake, "snowflake", "snowflake", true, "Creates new snowflake rotated secret item. ",
     "Updates new snowflake rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Ssh, "ssh", "ssh", true, "Creates new ssh rotated secret item. ",
     "Updates new ssh rotated secret item. ", rsVocabulary::Shared},
    {rsKind::Windows, "windows", "windows", true, "Creates new windows rotated secret item. ",
     "Updates new windows rotated secret item.", rsVocabulary::Shared},
    {rsKind::Splunk, "splunk", "splunk", true, "Creates new splunk rotated secret item. ",
     "Updates new splunk rotated secret item. ", rsVocabulary::Shared},
    {rsKind::F5BigIp, "f5-big-ip", "f5-big-ip", false, "Creates new f5-big-ip rotated secret item. ", "",
     rsVocabulary::Shared},
    {rsKind::Okta, "okta", "okta", true, "Creates a rotated secret for an Okta user password.",
     "Updates an Okta rotated secret item", rsVocabulary::Fixed},
}};

constexpr const RotatorKind& rotatorKind(rsKind k) { return kRotatorKinds[static_cast<size_t>(k)]; }

static_assert([] {
  for (size_t i = 0; i < kRotatorKinds.size(); ++i) {
    if (static_cast<size_t>(kRotatorKinds[i].kind) != i) return false;
  }
  return true;
}());

}  // namespace morvelin::commands
