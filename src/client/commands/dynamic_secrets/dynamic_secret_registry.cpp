// Registration of the dynamic-secret commands: the group, its create and
// update nodes, one create and one update member per kind of the kind table
// (with their flat aliases), the kinds' older flat commands, the producer
// management commands and the temporary-credential commands.
#include "client/commands/common/families.h"
#include "client/commands/dynamic_secrets/create_dynamic_secret.h"
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/get_dynamic_secret_value.h"
#include "client/commands/dynamic_secrets/kubeconfig_generate.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/commands/dynamic_secrets/producer_management.h"
#include "client/commands/dynamic_secrets/tmp_creds.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterDynamicSecretCommands(client::Registry& r) {
  r.Register("dynamic-secret", makeDsRunner<dynamicSecretCommand>());
  r.RegisterMember({"dynamic-secret", "create"}, makeDsRunner<dynamicSecretCreateCommand>(),
                   {"dynamic-secret-create"});
  r.RegisterMember({"dynamic-secret", "update"}, makeDsRunner<dynamicSecretUpdateCommand>(),
                   {"dynamic-secret-update"});
  registerDsSqlKind(r, dsKind::MySql);
  registerDsCloudKind(r, dsKind::Aws);
  registerDsCloudKind(r, dsKind::Azure);
  registerDsCloudKind(r, dsKind::Gcp);
  registerDsCloudKind(r, dsKind::AliCloud);
  registerDsCloudKind(r, dsKind::GoogleWorkspace);
  registerDsK8sKind(r, dsKind::K8s);
  registerDsK8sKind(r, dsKind::Eks);
  registerDsK8sKind(r, dsKind::Gke);
  registerDsSqlKind(r, dsKind::PostgreSql);
  registerDsSqlKind(r, dsKind::Redshift);
  registerDsEnterpriseSqlKind(r, dsKind::MsSql);
  registerDsEnterpriseSqlKind(r, dsKind::HanaDb);
  registerDsEnterpriseSqlKind(r, dsKind::OracleDb);
  registerDsDataStoreKind(r, dsKind::Cassandra);
  registerDsDataStoreKind(r, dsKind::Redis);
  registerDsDataStoreKind(r, dsKind::Aerospike);
  registerDsDataStoreKind(r, dsKind::Snowflake);
  registerDsDataStoreKind(r, dsKind::MongoDb);
  registerDsSaasKind(r, dsKind::Github);
  registerDsSaasKind(r, dsKind::Gitlab);
  registerDsSaasKind(r, dsKind::OpenAI);
  registerDsDirectoryKind(r, dsKind::Ldap);
  registerDsDirectoryKind(r, dsKind::Rdp);
  registerDsBrokerArtifactKind(r, dsKind::RabbitMQ);
  registerDsBrokerArtifactKind(r, dsKind::Artifactory);
  registerDsBrokerArtifactKind(r, dsKind::Dockerhub);
  registerDsSaasKind(r, dsKind::Chef);
  registerDsIdentityKind(r, dsKind::Venafi);
  registerDsIdentityKind(r, dsKind::Ping);
  registerDsIdentityKind(r, dsKind::Custom);

  r.RegisterMember({"dynamic-secret", "list"}, makeDsRunner<dynamicSecretList>(), {"dynamic-secret-list"});
  r.RegisterMember({"dynamic-secret", "get"}, makeDsRunner<dynamicSecretGet>(), {"dynamic-secret-get"});
  r.RegisterMember({"dynamic-secret", "delete"}, makeDsRunner<dynamicSecretDelete>(),
                   {"dynamic-secret-delete"});
  r.Register("gateway-list-producers", makeDsRunner<gatewayListProducers>());
  r.Register("gateway-get-producer", makeDsRunner<gatewayGetProducer>());
  r.Register("gateway-delete-producer", makeDsRunner<gatewayDeleteProducer>());
  r.Register("gateway-start-producer", makeDsRunner<gatewayStartProducer>());
  r.Register("gateway-stop-producer", makeDsRunner<gatewayStopProducer>());

  r.RegisterMember({"dynamic-secret", "tmp-creds"}, makeDsRunner<dynamicSecretTmpCredsCommand>(),
                   {"dynamic-secret-tmp-creds"});
  r.RegisterMember({"dynamic-secret", "tmp-creds", "get"}, makeDsRunner<dynamicSecretTmpCredsGet>(),
                   {"dynamic-secret-tmp-creds-get"});
  r.RegisterMember({"dynamic-secret", "tmp-creds", "update"}, makeDsRunner<dynamicSecretTmpCredsUpdate>(),
                   {"dynamic-secret-tmp-creds-update"});
  r.RegisterMember({"dynamic-secret", "tmp-creds", "delete"}, makeDsRunner<dynamicSecretTmpCredsDelete>(),
                   {"dynamic-secret-tmp-creds-delete"});
  r.Register("create-dynamic-secret", makeDsRunner<createDynamicSecret>());
  r.Register("kubeconfig-generate", makeDsRunner<KubeconfigGenerate>());
  r.RegisterMember({"dynamic-secret", "get-value"}, makeDsRunner<dynamicSecretGetValue>(),
                   {"dynamic-secret-get-value"});
  r.Register("get-dynamic-secret-value", makeDsRunner<getDynamicSecretValue>());
  r.Register("gateway-get-producer-tmp-creds", makeDsRunner<gatewayGetTmpUsers>());
  r.Register("gateway-update-producer-tmp-creds", makeDsRunner<gatewayUpdateTmpUsers>());
  r.Register("gateway-revoke-producer-tmp-creds", makeDsRunner<gatewayRevokeTmpUsers>());
}

}  // namespace morvelin::commands
