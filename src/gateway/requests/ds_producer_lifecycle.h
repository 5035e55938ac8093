// The gateway side of a stored dynamic-secret definition: the Venafi
// connector it reads a zone through for the producer metadata, and the old
// stored form with its conversion. The life-cycle operations themselves
// (load, reload, update, the TTL and the metadata) are members of
// DSProducerDetails.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"
#include "gateway/requests/ds_producer_details.h"
#include "infra/types/cert_issuers.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::gateway::requests {

// The error every load of a definition that runs in another cluster carries.
inline constexpr const char* kProducerNotInClusterError = "ProducerNotInClusterError";

// ---- the Venafi zone read ---------------------------------------------------------

struct VenafiZonePolicy {
  std::vector<std::string> SubjectCNRegexes;
  std::vector<std::string> SubjectORegexes;
  std::vector<std::string> SubjectOURegexes;
  std::vector<std::string> SubjectSTRegexes;
  std::vector<std::string> SubjectLRegexes;
  std::vector<std::string> SubjectCRegexes;
  std::vector<std::string> SubjectAltNamesDNSRegexes;
  bool AllowWildcards = false;
};
struct VenafiZoneConfiguration {
  VenafiZonePolicy Policy;
};

// A connector of the Venafi certificate service for one target.
class VenafiConnector {
 public:
  virtual ~VenafiConnector() = default;
  virtual Result<VenafiZoneConfiguration> ReadZoneConfiguration() = 0;
};

using VenafiClientFunc = std::function<Result<std::shared_ptr<VenafiConnector>>(const types::VenafiTargetDetails&)>;
// The connector the metadata opens; the target connectors register theirs,
// tests a double. Null restores "none".
void SetVenafiClient(VenafiClientFunc f);
Result<std::shared_ptr<VenafiConnector>> VenafiClient(const types::VenafiTargetDetails& details);

// The Venafi producer metadata.
struct VenafiProducerDetailsForMetadata {
  std::string VenafiMode;
  std::string VenafiSignerKeyName;
  std::optional<types::CertificateIssueInfo> VenafiCertificateIssuerInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(VenafiMode, R"(json:"venafi_mode,omitempty")");
    MV_FIELD(VenafiSignerKeyName, R"(json:"venafi_signer_key_name,omitempty")");
    MV_FIELD(VenafiCertificateIssuerInfo, R"(json:"venafi_certificate_issuer_info,omitempty")");
  }
};

// ---- the old stored form ----------------------------------------------------------

struct ChefProducerDetailsOld {
  std::string ChefServerAccessMode;
  std::string ChefServerUsername;
  std::string ChefServerKey;
  std::string ChefServerURL;
  std::string ChefSkipSSL;
  std::string ChefServerHostName;
  std::string ChefServerPort;
  std::string ChefOrganizations;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ChefServerAccessMode, R"(json:"chef_server_access_mode")");
    MV_FIELD(ChefServerUsername, R"(json:"chef_server_username")");
    MV_FIELD(ChefServerKey, R"(json:"chef_server_key")");
    MV_FIELD(ChefServerURL, R"(json:"chef_server_url")");
    MV_FIELD(ChefSkipSSL, R"(json:"chef_skip_ssl")");
    MV_FIELD(ChefServerHostName, R"(json:"chef_server_host_name")");
    MV_FIELD(ChefServerPort, R"(json:"chef_server_port")");
    MV_FIELD(ChefOrganizations, R"(json:"chef_organizations")");
  }
};

struct AWSProducerDetailsOld {
  std::string AWSAccessId;
  std::string AWSSecretAccessKey;
  std::string AWSSessionToken;
  std::string AWSRegion;
  std::string AWSUserPolicies;
  std::string AWSUserGroups;
  std::string AWSUserProgAccess;
  std::string AWSUserConsoleAccess;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AWSAccessId, R"(json:"aws_access_key_id")");
    MV_FIELD(AWSSecretAccessKey, R"(json:"aws_secret_access_key")");
    MV_FIELD(AWSSessionToken, R"(json:"aws_session_token")");
    MV_FIELD(AWSRegion, R"(json:"aws_region")");
    MV_FIELD(AWSUserPolicies, R"(json:"aws_user_policies")");
    MV_FIELD(AWSUserGroups, R"(json:"aws_user_groups")");
    MV_FIELD(AWSUserProgAccess, R"(json:"aws_user_programmatic_access")");
    MV_FIELD(AWSUserConsoleAccess, R"(json:"aws_user_console_access")");
  }
};

struct OldDSProducerConfigForMigration {
  requests::DSProducer DSProducer;
  requests::AdminCredsRotation AdminCredsRotation;
  requests::MysqlProducerDetails MysqlProducerDetails;
  requests::DbProducerDetails DbProducerDetails;
  requests::MSSQLProducerDetails MSSQLProducerDetails;
  requests::RDPProducerDetails RDPProducerDetails;
  requests::RabbitMQProducerDetails RabbitMQProducerDetails;
  requests::MongoDBProducerDetails MongoDBProducerDetails;
  requests::ArtifactoryProducerDetails ArtifactoryProducerDetails;
  requests::ChefProducerDetailsOld ChefProducerDetailsOld;
  requests::AWSProducerDetailsOld AWSProducerDetailsOld;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(DSProducer);
    MV_EMBED(AdminCredsRotation);
    MV_EMBED(MysqlProducerDetails);
    MV_EMBED(DbProducerDetails);
    MV_EMBED(MSSQLProducerDetails);
    MV_EMBED(RDPProducerDetails);
    MV_EMBED(RabbitMQProducerDetails);
    MV_EMBED(MongoDBProducerDetails);
    MV_EMBED(ArtifactoryProducerDetails);
    MV_EMBED(ChefProducerDetailsOld);
    MV_EMBED(AWSProducerDetailsOld);
  }
  // Into `into`: the common part and the records the forms share as they
  // are, the Chef and AWS records rebuilt from the old texts.
  void ConvertInto(DSProducerDetails& into) const;
};

}  // namespace morvelin::gateway::requests
