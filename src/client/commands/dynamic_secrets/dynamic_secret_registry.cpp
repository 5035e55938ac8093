// Registration of the dynamic-secret commands: the group, its create and
// update nodes, one create and one update member per kind of the kind table
// (with their flat aliases), the kinds' older flat commands, the producer
// management commands and the temporary-credential commands.
#include "client/commands/common/families.h"
#include "client/commands/dynamic_secrets/aerospike_producer.h"
#include "client/commands/dynamic_secrets/cassandra_redis_producers.h"
#include "client/commands/dynamic_secrets/certificate_identity_producers.h"
#include "client/commands/dynamic_secrets/cloud_producers.h"
#include "client/commands/dynamic_secrets/create_dynamic_secret.h"
#include "client/commands/dynamic_secrets/custom_producer.h"
#include "client/commands/dynamic_secrets/directory_producers.h"
#include "client/commands/dynamic_secrets/get_dynamic_secret_value.h"
#include "client/commands/dynamic_secrets/k8s_producers.h"
#include "client/commands/dynamic_secrets/kubeconfig_generate.h"
#include "client/commands/dynamic_secrets/mysql_producer.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/commands/dynamic_secrets/producer_management.h"
#include "client/commands/dynamic_secrets/saas_producers.h"
#include "client/commands/dynamic_secrets/snowflake_mongo_producers.h"
#include "client/commands/dynamic_secrets/sql_producers.h"
#include "client/commands/dynamic_secrets/tmp_creds.h"
#include "client/registry.h"

namespace morvelin::commands {

// The command types, named as the registry's ledger names them.
struct dynamicSecretCreateMySql : dsProducerCmd<mysqlKind, false, false> {};
struct dynamicSecretUpdateMySql : dsProducerCmd<mysqlKind, true, false> {};
struct gatewayCreateProducerMySQL : dsProducerCmd<mysqlKind, false, true> {};
struct gatewayUpdateProducerMySQL : dsProducerCmd<mysqlKind, true, true> {};
struct dynamicSecretCreateAws : dsProducerCmd<awsKind, false, false> {};
struct dynamicSecretUpdateAws : dsProducerCmd<awsKind, true, false> {};
struct gatewayCreateProducerAws : dsProducerCmd<awsKind, false, true> {};
struct gatewayUpdateProducerAws : dsProducerCmd<awsKind, true, true> {};
struct dynamicSecretCreateAzure : dsProducerCmd<azureKind, false, false> {};
struct dynamicSecretUpdateAzure : dsProducerCmd<azureKind, true, false> {};
struct gatewayCreateProducerAzure : dsProducerCmd<azureKind, false, true> {};
struct gatewayUpdateProducerAzure : dsProducerCmd<azureKind, true, true> {};
struct dynamicSecretCreateGcp : dsProducerCmd<gcpProducerKind, false, false> {};
struct dynamicSecretUpdateGcp : dsProducerCmd<gcpProducerKind, true, false> {};
struct gatewayCreateProducerGcp : dsProducerCmd<gcpProducerKind, false, true> {};
struct gatewayUpdateProducerGcp : dsProducerCmd<gcpProducerKind, true, true> {};
struct dynamicSecretCreateAliCloud : dsProducerCmd<aliCloudKind, false, false> {};
struct dynamicSecretUpdateAliCloud : dsProducerCmd<aliCloudKind, true, false> {};
struct dynamicSecretCreateGoogleWorkspace : dsProducerCmd<googleWorkspaceKind, false, false> {};
struct dynamicSecretUpdateGoogleWorkspace : dsProducerCmd<googleWorkspaceKind, true, false> {};
struct dynamicSecretCreateK8s : dsProducerCmd<k8sKind, false, false> {};
struct dynamicSecretUpdateK8s : dsProducerCmd<k8sKind, true, false> {};
struct gatewayCreateProducerNativeK8S : dsProducerCmd<k8sKind, false, true> {};
struct gatewayUpdateProducerNativeK8S : dsProducerCmd<k8sKind, true, true> {};
struct dynamicSecretCreateEks : dsProducerCmd<eksKind, false, false> {};
struct dynamicSecretUpdateEks : dsProducerCmd<eksKind, true, false> {};
struct gatewayCreateProducerEks : dsProducerCmd<eksKind, false, true> {};
struct gatewayUpdateProducerEks : dsProducerCmd<eksKind, true, true> {};
struct dynamicSecretCreateGke : dsProducerCmd<gkeKind, false, false> {};
struct dynamicSecretUpdateGke : dsProducerCmd<gkeKind, true, false> {};
struct gatewayCreateProducerGke : dsProducerCmd<gkeKind, false, true> {};
struct gatewayUpdateProducerGke : dsProducerCmd<gkeKind, true, true> {};
struct dynamicSecretCreatePostgreSql : dsProducerCmd<postgresqlKind, false, false> {};
struct dynamicSecretUpdatePostgreSql : dsProducerCmd<postgresqlKind, true, false> {};
struct gatewayCreateProducerPostgreSQL : dsProducerCmd<postgresqlKind, false, true> {};
struct gatewayUpdateProducerPostgreSQL : dsProducerCmd<postgresqlKind, true, true> {};
struct dynamicSecretCreateRedshift : dsProducerCmd<redshiftKind, false, false> {};
struct dynamicSecretUpdateRedshift : dsProducerCmd<redshiftKind, true, false> {};
struct gatewayCreateProducerRedshift : dsProducerCmd<redshiftKind, false, true> {};
struct gatewayUpdateProducerRedshift : dsProducerCmd<redshiftKind, true, true> {};
struct dynamicSecretCreateMsSql : dsProducerCmd<mssqlKind, false, false> {};
struct dynamicSecretUpdateMsSql : dsProducerCmd<mssqlKind, true, false> {};
struct gatewayCreateProducerMSSQL : dsProducerCmd<mssqlKind, false, true> {};
struct gatewayUpdateProducerMSSQL : dsProducerCmd<mssqlKind, true, true> {};
struct dynamicSecretCreateHanaDb : dsProducerCmd<hanadbKind, false, false> {};
struct dynamicSecretUpdateHanaDb : dsProducerCmd<hanadbKind, true, false> {};
struct gatewayCreateProducerHanaDb : dsProducerCmd<hanadbKind, false, true> {};
struct gatewayUpdateProducerHanaDb : dsProducerCmd<hanadbKind, true, true> {};
struct dynamicSecretCreateOracleDb : dsProducerCmd<oracleKind, false, false> {};
struct dynamicSecretUpdateOracleDb : dsProducerCmd<oracleKind, true, false> {};
struct gatewayCreateProducerOracleDb : dsProducerCmd<oracleKind, false, true> {};
struct gatewayUpdateProducerOracleDb : dsProducerCmd<oracleKind, true, true> {};
struct dynamicSecretCreateCassandra : dsProducerCmd<cassandraKind, false, false> {};
struct dynamicSecretUpdateCassandra : dsProducerCmd<cassandraKind, true, false> {};
struct gatewayCreateProducerCassandra : dsProducerCmd<cassandraKind, false, true> {};
struct gatewayUpdateProducerCassandra : dsProducerCmd<cassandraKind, true, true> {};
struct dynamicSecretCreateRedis : dsProducerCmd<redisKind, false, false> {};
struct dynamicSecretUpdateRedis : dsProducerCmd<redisKind, true, false> {};
struct gatewayCreateProducerRedis : dsProducerCmd<redisKind, false, true> {};
struct gatewayUpdateProducerRedis : dsProducerCmd<redisKind, true, true> {};
struct dynamicSecretCreateAerospike : dsProducerCmd<aerospikeKind, false, false> {};
struct dynamicSecretUpdateAerospike : dsProducerCmd<aerospikeKind, true, false> {};
struct dynamicSecretCreateSnowflake : dsProducerCmd<snowflakeKind, false, false> {};
struct dynamicSecretUpdateSnowflake : dsProducerCmd<snowflakeKind, true, false> {};
struct gatewayCreateProducerSnowflake : dsProducerCmd<snowflakeKind, false, true> {};
struct gatewayUpdateProducerSnowflake : dsProducerCmd<snowflakeKind, true, true> {};
struct dynamicSecretCreateMongoDb : dsProducerCmd<mongoKind, false, false> {};
struct dynamicSecretUpdateMongoDb : dsProducerCmd<mongoKind, true, false> {};
struct gatewayCreateProducerMongo : dsProducerCmd<mongoKind, false, true> {};
struct gatewayUpdateProducerMongo : dsProducerCmd<mongoKind, true, true> {};
struct dynamicSecretCreateGithub : dsProducerCmd<githubKind, false, false> {};
struct dynamicSecretUpdateGithub : dsProducerCmd<githubKind, true, false> {};
struct gatewayCreateProducerGithub : dsProducerCmd<githubKind, false, true> {};
struct gatewayUpdateProducerGithub : dsProducerCmd<githubKind, true, true> {};
struct dynamicSecretCreateGitlab : dsProducerCmd<gitlabKind, false, false> {};
struct dynamicSecretUpdateGitlab : dsProducerCmd<gitlabKind, true, false> {};
struct dynamicSecretCreateOpenAI : dsProducerCmd<openAIKind, false, false> {};
struct dynamicSecretUpdateOpenAI : dsProducerCmd<openAIKind, true, false> {};
struct dynamicSecretCreateLdap : dsProducerCmd<ldapKind, false, false> {};
struct dynamicSecretUpdateLdap : dsProducerCmd<ldapKind, true, false> {};
struct gatewayCreateProducerLdap : dsProducerCmd<ldapKind, false, true> {};
struct gatewayUpdateProducerLdap : dsProducerCmd<ldapKind, true, true> {};
struct dynamicSecretCreateRdp : dsProducerCmd<rdpKind, false, false> {};
struct dynamicSecretUpdateRdp : dsProducerCmd<rdpKind, true, false> {};
struct gatewayCreateProducerRdp : dsProducerCmd<rdpKind, false, true> {};
struct gatewayUpdateProducerRdp : dsProducerCmd<rdpKind, true, true> {};
struct dynamicSecretCreateRabbitMq : dsProducerCmd<rabbitMQKind, false, false> {};
struct dynamicSecretUpdateRabbitMq : dsProducerCmd<rabbitMQKind, true, false> {};
struct gatewayCreateProducerRabbitMQ : dsProducerCmd<rabbitMQKind, false, true> {};
struct gatewayUpdateProducerRabbitMQ : dsProducerCmd<rabbitMQKind, true, true> {};
struct dynamicSecretCreateArtifactory : dsProducerCmd<artifactoryKind, false, false> {};
struct dynamicSecretUpdateArtifactory : dsProducerCmd<artifactoryKind, true, false> {};
struct gatewayCreateProducerArtifactory : dsProducerCmd<artifactoryKind, false, true> {};
struct gatewayUpdateProducerArtifactory : dsProducerCmd<artifactoryKind, true, true> {};
struct dynamicSecretCreateDockerhub : dsProducerCmd<dockerhubKind, false, false> {};
struct dynamicSecretUpdateDockerhub : dsProducerCmd<dockerhubKind, true, false> {};
struct gatewayCreateProducerDockerhub : dsProducerCmd<dockerhubKind, false, true> {};
struct gatewayUpdateProducerDockerhub : dsProducerCmd<dockerhubKind, true, true> {};
struct dynamicSecretCreateChef : dsProducerCmd<chefKind, false, false> {};
struct dynamicSecretUpdateChef : dsProducerCmd<chefKind, true, false> {};
struct gatewayCreateProducerChef : dsProducerCmd<chefKind, false, true> {};
struct gatewayUpdateProducerChef : dsProducerCmd<chefKind, true, true> {};
struct dynamicSecretCreateVenafi : dsProducerCmd<venafiKind, false, false> {};
struct dynamicSecretUpdateVenafi : dsProducerCmd<venafiKind, true, false> {};
struct gatewayCreateProducerVenafi : dsProducerCmd<venafiKind, false, true> {};
struct gatewayUpdateProducerVenafi : dsProducerCmd<venafiKind, true, true> {};
struct dynamicSecretCreatePing : dsProducerCmd<pingKind, false, false> {};
struct dynamicSecretUpdatePing : dsProducerCmd<pingKind, true, false> {};
struct gatewayCreateProducerPing : dsProducerCmd<pingKind, false, true> {};
struct gatewayUpdateProducerPing : dsProducerCmd<pingKind, true, true> {};
struct dynamicSecretCreateCustom : dsProducerCmd<customKind, false, false> {};
struct dynamicSecretUpdateCustom : dsProducerCmd<customKind, true, false> {};
struct gatewayCreateProducerCustom : dsProducerCmd<customKind, false, true> {};
struct gatewayUpdateProducerCustom : dsProducerCmd<customKind, true, true> {};

namespace {

template <class T>
client::RunnerFactory make() {
  return [] { return std::make_unique<T>(); };
}

// One kind's four commands, under the words of its table row.
template <class Create, class Update, class FlatCreate, class FlatUpdate>
void registerKind(client::Registry& r, dsKind kind) {
  const ProducerKind& row = producerKind(kind);
  const std::string word(row.word);
  r.RegisterMember({"dynamic-secret", "create", word}, make<Create>(), {"dynamic-secret-create-" + word});
  r.RegisterMember({"dynamic-secret", "update", word}, make<Update>(), {"dynamic-secret-update-" + word});
  if constexpr (!std::is_void_v<FlatCreate>) {
    r.Register("gateway-create-producer-" + std::string(row.flatWord), make<FlatCreate>());
    r.Register("gateway-update-producer-" + std::string(row.flatWord), make<FlatUpdate>());
  }
}

}  // namespace

void RegisterDynamicSecretCommands(client::Registry& r) {
  r.Register("dynamic-secret", make<dynamicSecretCommand>());
  r.RegisterMember({"dynamic-secret", "create"}, make<dynamicSecretCreateCommand>(), {"dynamic-secret-create"});
  r.RegisterMember({"dynamic-secret", "update"}, make<dynamicSecretUpdateCommand>(), {"dynamic-secret-update"});
  registerKind<dynamicSecretCreateMySql, dynamicSecretUpdateMySql, gatewayCreateProducerMySQL,
               gatewayUpdateProducerMySQL>(r, dsKind::MySql);
  registerKind<dynamicSecretCreateAws, dynamicSecretUpdateAws, gatewayCreateProducerAws, gatewayUpdateProducerAws>(
      r, dsKind::Aws);
  registerKind<dynamicSecretCreateAzure, dynamicSecretUpdateAzure, gatewayCreateProducerAzure,
               gatewayUpdateProducerAzure>(r, dsKind::Azure);
  registerKind<dynamicSecretCreateGcp, dynamicSecretUpdateGcp, gatewayCreateProducerGcp, gatewayUpdateProducerGcp>(
      r, dsKind::Gcp);
  registerKind<dynamicSecretCreateAliCloud, dynamicSecretUpdateAliCloud, void, void>(r, dsKind::AliCloud);
  registerKind<dynamicSecretCreateGoogleWorkspace, dynamicSecretUpdateGoogleWorkspace, void, void>(
      r, dsKind::GoogleWorkspace);
  registerKind<dynamicSecretCreateK8s, dynamicSecretUpdateK8s, gatewayCreateProducerNativeK8S,
               gatewayUpdateProducerNativeK8S>(r, dsKind::K8s);
  registerKind<dynamicSecretCreateEks, dynamicSecretUpdateEks, gatewayCreateProducerEks, gatewayUpdateProducerEks>(
      r, dsKind::Eks);
  registerKind<dynamicSecretCreateGke, dynamicSecretUpdateGke, gatewayCreateProducerGke, gatewayUpdateProducerGke>(
      r, dsKind::Gke);
  registerKind<dynamicSecretCreatePostgreSql, dynamicSecretUpdatePostgreSql, gatewayCreateProducerPostgreSQL,
               gatewayUpdateProducerPostgreSQL>(r, dsKind::PostgreSql);
  registerKind<dynamicSecretCreateRedshift, dynamicSecretUpdateRedshift, gatewayCreateProducerRedshift,
               gatewayUpdateProducerRedshift>(r, dsKind::Redshift);
  registerKind<dynamicSecretCreateMsSql, dynamicSecretUpdateMsSql, gatewayCreateProducerMSSQL,
               gatewayUpdateProducerMSSQL>(r, dsKind::MsSql);
  registerKind<dynamicSecretCreateHanaDb, dynamicSecretUpdateHanaDb, gatewayCreateProducerHanaDb,
               gatewayUpdateProducerHanaDb>(r, dsKind::HanaDb);
  registerKind<dynamicSecretCreateOracleDb, dynamicSecretUpdateOracleDb, gatewayCreateProducerOracleDb,
               gatewayUpdateProducerOracleDb>(r, dsKind::OracleDb);
  registerKind<dynamicSecretCreateCassandra, dynamicSecretUpdateCassandra, gatewayCreateProducerCassandra,
               gatewayUpdateProducerCassandra>(r, dsKind::Cassandra);
  registerKind<dynamicSecretCreateRedis, dynamicSecretUpdateRedis, gatewayCreateProducerRedis,
               gatewayUpdateProducerRedis>(r, dsKind::Redis);
  registerKind<dynamicSecretCreateAerospike, dynamicSecretUpdateAerospike, void, void>(r, dsKind::Aerospike);
  registerKind<dynamicSecretCreateSnowflake, dynamicSecretUpdateSnowflake, gatewayCreateProducerSnowflake,
               gatewayUpdateProducerSnowflake>(r, dsKind::Snowflake);
  registerKind<dynamicSecretCreateMongoDb, dynamicSecretUpdateMongoDb, gatewayCreateProducerMongo,
               gatewayUpdateProducerMongo>(r, dsKind::MongoDb);
  registerKind<dynamicSecretCreateGithub, dynamicSecretUpdateGithub, gatewayCreateProducerGithub,
               gatewayUpdateProducerGithub>(r, dsKind::Github);
  registerKind<dynamicSecretCreateGitlab, dynamicSecretUpdateGitlab, void, void>(r, dsKind::Gitlab);
  registerKind<dynamicSecretCreateOpenAI, dynamicSecretUpdateOpenAI, void, void>(r, dsKind::OpenAI);
  registerKind<dynamicSecretCreateLdap, dynamicSecretUpdateLdap, gatewayCreateProducerLdap,
               gatewayUpdateProducerLdap>(r, dsKind::Ldap);
  registerKind<dynamicSecretCreateRdp, dynamicSecretUpdateRdp, gatewayCreateProducerRdp,
               gatewayUpdateProducerRdp>(r, dsKind::Rdp);
  registerKind<dynamicSecretCreateRabbitMq, dynamicSecretUpdateRabbitMq, gatewayCreateProducerRabbitMQ,
               gatewayUpdateProducerRabbitMQ>(r, dsKind::RabbitMQ);
  registerKind<dynamicSecretCreateArtifactory, dynamicSecretUpdateArtifactory, gatewayCreateProducerArtifactory,
               gatewayUpdateProducerArtifactory>(r, dsKind::Artifactory);
  registerKind<dynamicSecretCreateDockerhub, dynamicSecretUpdateDockerhub, gatewayCreateProducerDockerhub,
               gatewayUpdateProducerDockerhub>(r, dsKind::Dockerhub);
  registerKind<dynamicSecretCreateChef, dynamicSecretUpdateChef, gatewayCreateProducerChef,
               gatewayUpdateProducerChef>(r, dsKind::Chef);
  registerKind<dynamicSecretCreateVenafi, dynamicSecretUpdateVenafi, gatewayCreateProducerVenafi,
               gatewayUpdateProducerVenafi>(r, dsKind::Venafi);
  registerKind<dynamicSecretCreatePing, dynamicSecretUpdatePing, gatewayCreateProducerPing,
               gatewayUpdateProducerPing>(r, dsKind::Ping);
  registerKind<dynamicSecretCreateCustom, dynamicSecretUpdateCustom, gatewayCreateProducerCustom,
               gatewayUpdateProducerCustom>(r, dsKind::Custom);

  r.RegisterMember({"dynamic-secret", "list"}, make<dynamicSecretList>(), {"dynamic-secret-list"});
  r.RegisterMember({"dynamic-secret", "get"}, make<dynamicSecretGet>(), {"dynamic-secret-get"});
  r.RegisterMember({"dynamic-secret", "delete"}, make<dynamicSecretDelete>(), {"dynamic-secret-delete"});
  r.Register("gateway-list-producers", make<gatewayListProducers>());
  r.Register("gateway-get-producer", make<gatewayGetProducer>());
  r.Register("gateway-delete-producer", make<gatewayDeleteProducer>());
  r.Register("gateway-start-producer", make<gatewayStartProducer>());
  r.Register("gateway-stop-producer", make<gatewayStopProducer>());

  r.RegisterMember({"dynamic-secret", "tmp-creds"}, make<dynamicSecretTmpCredsCommand>(),
                   {"dynamic-secret-tmp-creds"});
  r.RegisterMember({"dynamic-secret", "tmp-creds", "get"}, make<dynamicSecretTmpCredsGet>(),
                   {"dynamic-secret-tmp-creds-get"});
  r.RegisterMember({"dynamic-secret", "tmp-creds", "update"}, make<dynamicSecretTmpCredsUpdate>(),
                   {"dynamic-secret-tmp-creds-update"});
  r.RegisterMember({"dynamic-secret", "tmp-creds", "delete"}, make<dynamicSecretTmpCredsDelete>(),
                   {"dynamic-secret-tmp-creds-delete"});
  r.Register("create-dynamic-secret", make<createDynamicSecret>());
  r.Register("kubeconfig-generate", make<KubeconfigGenerate>());
  r.RegisterMember({"dynamic-secret", "get-value"}, make<dynamicSecretGetValue>(), {"dynamic-secret-get-value"});
  r.Register("get-dynamic-secret-value", make<getDynamicSecretValue>());
  r.Register("gateway-get-producer-tmp-creds", make<gatewayGetTmpUsers>());
  r.Register("gateway-update-producer-tmp-creds", make<gatewayUpdateTmpUsers>());
  r.Register("gateway-revoke-producer-tmp-creds", make<gatewayRevokeTmpUsers>());
}

}  // namespace morvelin::commands
