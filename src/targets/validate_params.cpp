/*
 * Checks targets in two ways, both driven by the table kRows: ValidateTargetRequiredParams looks
 * at the fields, and validateTargetByType runs the live check, which for many kinds builds a
 * client or connects. The parameter checks stop at the first fault and return its message; some
 * also write defaults or normalized values back into the details. Database kinds share one member
 * and go live through validateDbTargetType, which opens a connection and closes it again. The
 * table's functions dereference optional members without a test, so presence has to be settled
 * before they run.
 */
#include "targets/validate_params.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

#include "certificate/ca_targets/acme_targets.h"
#include "certificate/ca_targets/globalsign.h"
#include "certificate/ca_targets/godaddy.h"
#include "certificate/ca_targets/sectigo.h"
#include "certificate/ca_targets/zerossl.h"
#include "cli/request_uri.h"
#include "llm/provider_probes.h"
#include "llm/target_checks.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/utils/vault_namespaces.h"
#include "platform/alicloud_regions.h"
#include "platform/aws_regions.h"
#include "platform/azure.h"
#include "platform/common.h"
#include "targets/aerospike_connector.h"
#include "targets/atlassian.h"
#include "targets/alicloud.h"
#include "targets/aws.h"
#include "targets/azure.h"
#include "targets/gcp.h"
#include "targets/kubernetes.h"
#include "targets/atlassian_connection.h"
#include "targets/ca_params.h"
#include "targets/cassandra_connector.h"
#include "targets/oracle_connector.h"
#include "targets/eks_describe.h"
#include "targets/http_connectors.h"
#include "targets/ldap_connector.h"
#include "targets/db_connections.h"
#include "targets/mongodb_connector.h"
#include "targets/mysql_connector.h"
#include "targets/postgres_connector.h"
#include "targets/saas_checks.h"
#include "targets/service_checks.h"
#include "targets/snowflake_connector.h"
#include "targets/ssh_connector.h"
#include "targets/vault_venafi.h"

namespace morvelin::targets {

// Two ways to be valid. With the default identity neither the key pair nor the region is looked
// at, and the external ID options decide; otherwise both keys and an allowed region are needed.
Result<void> AWSTargetValidateParams(const types::AWSTargetDetails* d) {
  if (d == nullptr) return Fail("Empty AWS target");
  if (d->AWSUseDefaultIdentity) return d->DefaultIdentityExternalIdOpt.Validate();
  if (d->AWSAccessKeyID.empty() || d->AWSSecretAccessKey.empty()) return Fail("Invalid AWS Target Details");
  // Quoted, so an empty region or one with stray blanks can be seen in the message.
  if (!platform::aws::IsAllowedAwsRegion(d->AWSRegion)) return Fail("Invalid AWS Region {}", strconv::Quote(d->AWSRegion));
  return {};
}

// Either the default identity or a service account key is enough. The key is tested for being
// there, not for being readable.
Result<void> GCPTargetValidateParams(const types::GcpTargetDetails* d) {
  if (d == nullptr) return Fail("empty gcp target");
  if (d->GCPUseDefaultIdentity || !d->GCPServiceAccountKey.empty()) return {};
  return Fail("invalid gcp target details");
}

// Serves as the live check of its row too, so a passing Docker Hub target says that both fields
// are filled and not that the login works.
Result<void> DockerhubValidateTarget(const types::DockerhubTargetDetails& d) {
  if (d.UserName.empty()) return Fail("missing DockerHub User name");
  if (d.Password.empty()) return Fail("missing DockerHub password");
  return {};
}

// The last step for the EKS and GKE targets and for native clusters with their own credentials.
// The certificate has to be base64; what it decodes to is not examined.
Result<void> KubernetesValidateParams(const std::string& endpoint, const std::string& caCert) {
  if (endpoint.empty()) return Fail("Cluster Endpoint cannot be empty!");
  if (!cli::ParseRequestURI(endpoint)) return Fail("Cluster Endpoint must be a valid URL");
  if (caCert.empty()) return Fail("Cluster CA Certificate cannot be empty!");
  // `ca` lives as long as the if statement, so the decoder's own reason can go into the message.
  if (auto ca = urlx::Base64StdDecode(caCert); !ca) {
    return Fail("failed to decode Cluster CA Certificate from base64: {}", ca.error().Message());
  }
  return {};
}

bool IsValidAzureCloud(std::string_view cloud) { return platform::azure::IsValidAzureCloud(cloud); }

Result<void> AzureTargetValidateParams(const types::AzureTargetDetails* d) {
  if (d == nullptr) return Fail("Invalid Azure target");
  // Comes before the identity shortcuts, so an unknown cloud is refused for the default identity
  // as well.
  if (!IsValidAzureCloud(d->AzureCloud)) {
    return Fail("Invalid Azure target - Unsupported azure_cloud value: {}", d->AzureCloud);
  }
  // These two bring their credentials from elsewhere, so the client fields may stay empty.
  if (d->ConnectionType.IsCloudId() || d->AzureUseDefaultIdentity) return {};
  // With all three missing one general message is given; otherwise the first gap is named in the
  // order id, secret, tenant. With just the tenant set, the message is about azure_client_id.
  if (d->AzureClientID.empty() && d->AzureTenantID.empty() && d->AzureClientSecret.empty()) {
    return Fail("Invalid Azure target - Missing required parameters");
  }
  if (d->AzureClientID.empty()) return Fail("Invalid Azure target - Missing required parameter - azure_client_id");
  if (d->AzureClientSecret.empty()) {
    return Fail("Invalid Azure target - Missing required parameter - azure_client_secret");
  }
  if (d->AzureTenantID.empty()) return Fail("Invalid Azure target - Missing required parameter - azure_tenant_id");
  return {};
}

// Takes the details by a writable pointer because it fills in a missing cluster name, which the
// caller then finds in its own object.
Result<void> GKEValidateParams(types::GKETargetDetails* d) {
  if (d == nullptr) return Fail("Empty gke target");
  if (d->GKEClusterEndpoint.empty()) return Fail("GKE Cluster Endpoint cannot be empty");
  if (d->GKEClusterCACertificate.empty()) return Fail("GKE Cluster Certificate cannot be empty");
  if (d->GKEClusterName.empty()) {
    const std::string& account = d->GKEServiceAccountName;
    d->GKEClusterName = "gke-cluster-" + account.substr(0, account.find('@'));
  }
  // With the default identity the account's key and name are not needed; endpoint and certificate
  // still are.
  if (!d->GKEUseDefaultIdentity) {
    if (d->GKEServiceAccountKey.empty()) return Fail("GKE Service Account Key cannot be empty");
    if (d->GKEServiceAccountName.empty()) return Fail("GKE Service Account Name cannot be empty");
  }
  return KubernetesValidateParams(d->GKEClusterEndpoint, d->GKEClusterCACertificate);
}

// May change the details: with the default identity a missing endpoint or certificate is looked up
// and stored. With access keys the caller has to give both, and KubernetesValidateParams reports
// what is missing.
Result<void> EKSValidateParams(types::EKSTargetDetails* d) {
  if (d == nullptr) return Fail("Empty eks target");
  if (!d->EKSUseDefaultIdentity) {
    if (d->EKSAccessID.empty()) return Fail("missing EKS Access Key ID");
    if (d->EKSSecretAccessKey.empty()) return Fail("missing EKS Secret Access Key");
  }
  // Name and region are required before the lookup below, which finds the cluster by them.
  if (d->EKSClusterName.empty()) return Fail("cluster name cannot be empty");
  if (d->EKSRegion.empty()) return Fail("missing EKS Region");
  // One lookup answers for both fields, and it is skipped when both are given. A failed lookup
  // ends the check with its error.
  if (d->EKSUseDefaultIdentity && (d->EKSClusterEndpoint.empty() || d->EKSClusterCACertificate.empty())) {
    MORVELIN_TRY(described, EKSDescribeCluster(d->EKSClusterName, d->EKSRegion));
    // Fills gaps only: an endpoint given by the caller stays, even if the lookup returned another.
    if (d->EKSClusterEndpoint.empty()) d->EKSClusterEndpoint = described.endpoint;
    if (d->EKSClusterCACertificate.empty()) d->EKSClusterCACertificate = described.caCertificate;
  }
  return KubernetesValidateParams(d->EKSClusterEndpoint, d->EKSClusterCACertificate);
}

Result<void> NativeValidateParams(const types::NativeK8sTargetDetails* d) {
  if (d == nullptr) return Fail("Empty native k8s target");
  // Returns before the endpoint is looked at, so with the default identity an empty endpoint
  // passes as well.
  if (d->K8sUseDefaultIdentity) return {};
  // The comparison is exact, so "Client_Cert" ends at the invalid auth type below.
  if (d->K8sAuthType == "client_cert") {
    if (d->K8sClientCertData.empty()) return Fail("K8S client certificate cannot be empty");
    // Certificate and key are tested for base64 here, each with its own message. Whether the two
    // belong together is not checked.
    if (auto c = urlx::Base64StdDecode(d->K8sClientCertData); !c) {
      return Fail("failed to decode k8s client certificate from base64, Error: {}", c.error().Message());
    }
    if (d->K8sClientKeyData.empty()) return Fail("K8S client key cannot be empty");
    if (auto k = urlx::Base64StdDecode(d->K8sClientKeyData); !k) {
      return Fail("failed to decode k8s client key from base64, Error: {}", k.error().Message());
    }
    return KubernetesValidateParams(d->K8sClusterEndpoint, d->K8sClusterCACertificate);
  }
  // An empty auth type counts as a bearer token, so details that name no type are judged by their
  // token.
  if (d->K8sAuthType.empty() || d->K8sAuthType == "bearer_token") {
    if (d->K8sBearerToken.empty()) return Fail("K8S bearer token cannot be empty");
    return KubernetesValidateParams(d->K8sClusterEndpoint, d->K8sClusterCACertificate);
  }
  return Fail("K8S invalid auth type");
}

// Also called by SSHClient before it touches known_hosts or the network, so these messages reach
// the callers of the connector too.
Result<void> SSHTargetValidateParams(const types::SSHTargetDetails* d) {
  if (d == nullptr) return Fail("Empty ssh target");
  if (d->HostName.empty()) return Fail("Missing required parameter - host");
  if (d->HostPort.empty()) return Fail("Missing required parameter - port");
  if (d->AdminName.empty()) return Fail("Missing required parameter - username");
  // One of the two is enough, and having both is accepted. The passphrase of a key is not asked
  // for here.
  if (d->SshPrivateKey.empty() && d->AdminPwd.empty()) return Fail("Missing required parameter - privateKey/password");
  return {};
}

Result<void> splunkValidateRequiredParams(const types::SplunkTargetDetails* d) {
  if (d == nullptr) return Fail("splunk target details must be non-nil");
  if (d->SplunkURL.empty()) return Fail("missing splunk url");
  // Tests the form of the address; nothing is contacted.
  if (auto u = cli::ParseRequestURI(d->SplunkURL); !u) return Fail("invalid splunk url: {}", u.error().Message());
  std::string mode = d->AuthMode;
  // Works on a copy, so the details keep their spelling. The lambda takes unsigned char because
  // tolower is undefined for negative values, which a plain char can hold.
  std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return std::tolower(c); });
  // No mode means user name and password. "UserName" arrives here as "username" and takes this way
  // too.
  if (mode.empty() || mode == "username") {
    if (d->Username.empty()) return Fail("missing username for splunk target");
    if (d->Password.empty()) return Fail("missing password for splunk target");
    return {};
  }
  if (mode == "token") {
    if (d->Token.empty()) return Fail("missing token for splunk target");
    return {};
  }
  // Prints the mode as the caller wrote it, not the lowered copy.
  return Fail("invalid auth_mode for splunk target: {}", d->AuthMode);
}

namespace {

// The part common to the general and the Oracle check. Presence is all that is asked: the port may
// be text of any form here.
Result<void> dbAddress(const types::DbTargetDetails& d) {
  if (d.DbHostName.empty()) return Fail("invalid DB Target Details: missing host");
  if (d.DbPort.empty()) return Fail("invalid DB Target Details: missing port");
  if (d.DbName.empty()) return Fail("invalid DB Target Details: missing db name");
  return {};
}

// The sizes are compared first, because std::equal with three iterators reads as many bytes from b
// as a has. Folds byte by byte, so "Azure" equals "azure".
bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

// Walks the text by hand. "acs:ram::123:role/dev" loses its prefix, then its 3 digits, and leaves
// ":role/dev", which starts with ":role/" and has 9 characters, more than 6, so there is a role
// name.
Result<void> ValidateAliCloudRoleARN(std::string_view arn) {
  constexpr std::string_view kPrefix = "acs:ram::";
  bool ok = arn.starts_with(kPrefix);
  if (ok) {
    std::string_view rest = arn.substr(kPrefix.size());
    // Stays 0 when no account id is given: "acs:ram:::role/dev" is refused for that.
    size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    rest.remove_prefix(digits);
    // ":role/" alone has 6 characters, so the size test asks for at least one character of name. A
    // line break in the rest is refused.
    ok = digits > 0 && rest.starts_with(":role/") && rest.size() > 6 &&
         rest.find('\n') == std::string_view::npos;
  }
  if (!ok) return Fail("invalid AliCloud role ARN {}, expected acs:ram::<account-id>:role/<role-name>", strconv::Quote(arn));
  return {};
}

Result<void> AliCloudTargetValidateParams(types::AliCloudTargetDetails* d) {
  if (d == nullptr) return Fail("invalid alicloud target");
  // Written back, so the region that is validated here is the one later steps read from the
  // details.
  d->Region = platform::alicloud::NormalizeAliCloudRegion(d->Region);
  MORVELIN_TRY_VOID(platform::alicloud::ValidateRegion(d->Region));
  // Optional, but checked when given, for access keys as well as for the gateway's identity.
  if (!d->DefaultIdentityExternalIdOpt.RoleARN.empty()) {
    MORVELIN_TRY_VOID(ValidateAliCloudRoleARN(d->DefaultIdentityExternalIdOpt.RoleARN));
  }
  if (d->UseGatewayCloudIdentity) {
    // Keys beside the gateway identity are an error and not silently ignored, as it would be
    // unclear which of the two applies.
    if (!d->AccessKeyID.empty() || !d->AccessKey.empty() || !d->SessionToken.empty()) {
      return Fail("access keys must not be set when using the gateway cloud identity");
    }
    return d->DefaultIdentityExternalIdOpt.Validate();
  }
  // The session token is not asked for, so a plain key pair passes.
  if (d->AccessKeyID.empty()) return Fail("access key id is required for alicloud target");
  if (d->AccessKey.empty()) return Fail("access key is required for alicloud target");
  return {};
}

// Checks in an order that later steps lean on: the port gets its default before it is parsed, the
// needs of the cloud or own server come next, then those of TLS and mTLS, and last the encoding.
// The details are writable for the sake of the port.
Result<void> AerospikeTargetValidateParams(types::AerospikeTargetDetails* d) {
  if (d == nullptr) return Fail("invalid empty Aerospike target");
  // A text field with three accepted values: empty, "true" and "false", in lower case.
  if (!d->AerospikeSkipServerNameValidation.empty() && d->AerospikeSkipServerNameValidation != "true" &&
      d->AerospikeSkipServerNameValidation != "false") {
    return Fail("invalid DB Target Details: skip-server-name-validation should be true/false");
  }
  constexpr std::string_view kEmpty = "validation error, cannot create Aerospike target as some required parameters are empty: ";
  constexpr std::string_view kCloudEmpty =
      "validation error, cannot create Aerospike Cloud target as some required parameters are empty: ";
  // The result of Fail is returned as it is and turns into a Result<void> at each return below.
  auto missing = [](std::string_view prefix, std::string_view what) { return Fail("{}{}", prefix, what); };
  if (d->Hostname.empty()) return missing(kEmpty, "hostname");
  // The default is stored in the details, where the connection finds it: 4000 for the cloud, 3000
  // for an own server. It then passes the same range test as a given port.
  if (d->Port.empty()) d->Port = d->Cloud ? "4000" : "3000";
  // Parsed with 64 bits, so "70000" is read as a number and then refused by the range, as is "0".
  // The message quotes the text, not the number.
  auto port = strconv::ParseInt(d->Port, 10, 64);
  if (!port || *port < 1 || *port > 65535) {
    return Fail("validation error, invalid Aerospike target port: {}", strconv::Quote(d->Port));
  }
  if (d->Namespace.empty()) return missing(kEmpty, "namespace");
  // The cloud is identified by cluster id and API key and needs TLS with a certificate; an own
  // server takes user name and password, and TLS is its choice.
  if (d->Cloud) {
    if (d->ClusterID.empty()) return missing(kCloudEmpty, "aerospike-cluster-id");
    if (d->APIKeyID.empty()) return missing(kCloudEmpty, "aerospike-client-id");
    if (d->APIKeySecret.empty()) return missing(kCloudEmpty, "aerospike-client-secret");
    if (!d->AerospikeSSLConnectionMode) return Fail("validation error, Aerospike Cloud target requires ssl=true");
    if (d->AerospikeSSLConnectionCertificate.empty()) return missing(kCloudEmpty, "ssl-certificate");
  } else {
    if (d->AdminUsername.empty()) return missing(kEmpty, "admin-username");
    if (d->Password.empty()) return missing(kEmpty, "password");
  }
  // Matters for an own server, as the cloud branch has already asked for the certificate. It
  // stands before the mTLS block, so a missing certificate is reported ahead of a missing
  // ssl=true.
  if ((d->AerospikeSSLConnectionMode || d->AerospikeEnableMTLS) && d->AerospikeSSLConnectionCertificate.empty()) {
    return missing(kEmpty, "ssl-certificate");
  }
  if (d->AerospikeEnableMTLS) {
    // The client certificate is presented within the TLS connection, so mTLS without TLS has
    // nothing to work on.
    if (!d->AerospikeSSLConnectionMode) {
      return Fail("validation error, Aerospike target requires ssl=true when enable-mtls=true");
    }
    if (d->AerospikeClientCertificate.empty()) return missing(kEmpty, "client-certificate");
    if (d->AerospikeClientPrivateKey.empty()) return missing(kEmpty, "client-private-key");
  }
  // Pointers to the fields, so the long texts are not copied for the loop.
  const std::pair<const std::string*, const char*> encoded[] = {
      {&d->AerospikeSSLConnectionCertificate, "ssl certificate is not encoded in base64"},
      {&d->AerospikeClientCertificate, "client certificate is not encoded in base64"},
      {&d->AerospikeClientPrivateKey, "client private key is not encoded in base64"},
  };
  for (const auto& [value, message] : encoded) {
    // Empty values pass, as the rules above have already asked for those that are needed. A value
    // given without need is still tested, also with TLS switched off. Just the encoding is
    // checked, not what it holds.
    if (!value->empty() && !urlx::Base64StdDecode(*value)) return Fail(Error(message));
  }
  return {};
}

// Called for connections by cloud id, by the general and the Oracle check alike. The provider's
// case does not matter; after it the three values of an Azure application are required, secret
// first.
Result<void> DBTargetValidateAzureCloudServiceProvider(const types::DbTargetDetails& d) {
  if (!equalFold(d.CloudServiceProvider, "azure")) {
    return Fail("Invalid Cloud Provider: supports only Azure cloud provider for mssql cloud connection");
  }
  if (d.MssqlAzureClientSecret.empty()) {
    return Fail("invalid DB Target Details for azure cloud service: missing azure client secret");
  }
  if (d.MssqlAzureTenantID.empty()) return Fail("invalid DB Target Details for azure cloud service: missing azure tenant id");
  if (d.MssqlAzureClientID.empty()) return Fail("invalid DB Target Details for azure cloud service: missing azure client id");
  return {};
}

// The order decides what a kind of connection has to bring: host, port and name from all of them,
// after that nothing more from a parent target, the Azure values from a cloud id, and a user name
// from the rest.
Result<void> DBTargetValidateParams(const types::DbTargetDetails* d) {
  if (d == nullptr) return Fail("empty DB target");
  if (!d->SkipServerNameValidation.empty() && d->SkipServerNameValidation != "true" &&
      d->SkipServerNameValidation != "false") {
    return Fail("invalid DB Target Details: skip-server-name-validation should be true/false");
  }
  MORVELIN_TRY_VOID(dbAddress(*d));
  // The address has been checked by now; user and credentials are not asked of a parent target.
  if (d->ConnectionType.IsParentTarget()) return {};
  if (d->ConnectionType.IsCloudId()) return DBTargetValidateAzureCloudServiceProvider(*d);
  // The password is not looked at, so a target without one passes here and the server gives the
  // verdict at the live check.
  if (d->DbUserName.empty()) return Fail("invalid DB Target Details: missing user name");
  return {};
}

// Compares exactly, so "MTLS" is refused.
Result<void> ValidOracleLoginType(std::string_view loginType) {
  if (loginType == "password" || loginType == "mtls") return {};
  return Fail("{} is not a valid oracle login type", loginType);
}

// Two separate sets of rules: without a wallet the user name and password are needed, with one the
// wallet's data and login type decide. A null wallet means there is none.
Result<void> ValidateConnectionDetails(const std::string& user, const std::string& password, bool tls,
                                       const types::WalletDetails* wallet) {
  if (wallet == nullptr) {
    if (user.empty()) return Fail("missing db user name");
    if (password.empty()) return Fail("missing db pwd");
    return {};
  }
  // The wallet has to be complete: having one of its two forms is not enough.
  if (wallet->P12DataBase64.empty() || wallet->SSODataBase64.empty()) return Fail("missing wallet data");
  // The user name is asked for by the password login alone; an mTLS wallet login needs TLS
  // instead, since the certificate is shown during its handshake.
  if (wallet->LoginType == "password" && user.empty()) return Fail("dbUserName is required with password wallet login");
  if (wallet->LoginType == "mtls" && !tls) return Fail("tls is required with mtls wallet login");
  return {};
}

Result<void> DBTargetOracleValidateParams(const types::DbTargetDetails* d) {
  if (d == nullptr) return Fail("empty DB target");
  MORVELIN_TRY_VOID(dbAddress(*d));
  if (d->ConnectionType.IsCloudId()) return DBTargetValidateAzureCloudServiceProvider(*d);
  // Turns the optional into a pointer, null for no wallet. It points into the caller's details and
  // is used within this call.
  const types::WalletDetails* wallet = d->OracleWalletDetails ? &*d->OracleWalletDetails : nullptr;
  if (auto r = ValidateConnectionDetails(d->DbUserName, d->DbPwd, d->SSLConnectionMode, wallet); !r) {
    // Adds the prefix of the other messages: "missing db pwd" becomes "invalid DB Target Details:
    // missing db pwd".
    return Fail(Wrapf(r.error(), "invalid DB Target Details: {}"));
  }
  return {};
}

// One message for the three fields, so it does not say which is missing. A database name is not
// required.
Result<void> CassandraDBTargetValidateParams(const types::DbTargetDetails* d) {
  if (d == nullptr) return Fail("Empty DB target");
  if (d->DbHostName.empty() || d->DbPort.empty() || d->DbUserName.empty()) {
    return Fail("Invalid Cassandra DB Target Details");
  }
  return {};
}

// Asks for an account name where the other databases need host and port. SnowflakeGetDBConnection
// reports the same message for a password together with a key.
Result<void> SnowflakeTargetValidateParams(const types::DbTargetDetails* d) {
  if (d == nullptr) return Fail("Empty DB target");
  if (d->DbUserName.empty()) return Fail("Missing username");
  if (d->SnowflakeAccountName.empty()) return Fail("Missing Snowflake Account Name");
  if (d->DbName.empty()) return Fail("Missing db name");
  // This test and the next together leave exactly one credential: neither is refused here, both
  // are refused below.
  if (d->DbPwd.empty() && d->DbPrivateKey.empty()) return Fail("Missing password or private key");
  if (!d->DbPwd.empty() && !d->DbPrivateKey.empty()) {
    return Fail("please select one of the following options: pwd or private-key");
  }
  // By now a missing key means that the password is in use, and a passphrase has nothing to open
  // there.
  if (!d->DbPrivateKeyPassphrase.empty() && d->DbPrivateKey.empty()) {
    return Fail("private key passphrase requires a private key");
  }
  return {};
}

// Used for both checks of the redis row, so its live check too looks at the fields and contacts no
// server.
Result<void> redisChecks(const types::DbTargetDetails& d) {
  if (d.DbHostName.empty()) return Fail("redis server host is required");
  if (d.DbPort.empty()) return Fail("redis server port is required");
  if (d.DbUserName.empty()) return Fail("redis username is required");
  if (d.DbPwd.empty()) return Fail("redis password is required");
  return {};
}

// Atlas is managed through its API, so a project id and a key pair are asked for; a server URI or
// database user plays no part.
Result<void> MongoDbValidateAtlas(const types::MongoDBTargetDetails& d) {
  constexpr std::string_view kEmpty =
      "validation error, cannot create mongodb atlas producer as some required parameters are empty: ";
  if (d.MongoDBAtlasProjectID.empty()) return Fail("{}ProjectID", kEmpty);
  if (d.MongoDBAtlasAPIPublicKey.empty()) return Fail("{} PublicKey", kEmpty);
  if (d.MongoDBAtlasAPIPrivateKey.empty()) return Fail("{} PrivateKey", kEmpty);
  return {};
}

Result<void> MongoDbValidateRegular(const types::MongoDBTargetDetails& d) {
  // A full URI settles it: user, password and host are not looked at, as the URI can hold them.
  if (!d.MongoDBServerURI.empty()) return {};
  constexpr std::string_view kEmpty =
      "validation error, cannot create mongodb target as some required parameters are empty: ";
  if (d.MongoDBUsername.empty()) return Fail("{}username", kEmpty);
  if (d.MongoDBPassword.empty()) return Fail("{}password", kEmpty);
  if (d.MongoDBHostAndPort.empty()) return Fail("{}host:port", kEmpty);
  return {};
}

// The Atlas flag alone picks the rules. Details filled for the other kind are judged by the flag,
// whatever else they contain.
Result<void> MongoTargetValidateParams(const types::MongoDBTargetDetails* d) {
  if (d == nullptr) return Fail("Invalid empty Mongo Db target");
  return d->MongoDBAtlas ? MongoDbValidateAtlas(*d) : MongoDbValidateRegular(*d);
}

Result<void> LdapValidateTargetParams(const types::LdapTargetDetails* d) {
  if (d == nullptr) return Fail("empty LDAP target");
  if (d->Url.empty()) return Fail("missing required parameter - url");
  if (d->BindDn.empty()) return Fail("missing required parameter - bind_dn");
  if (d->BindPass.empty()) return Fail("missing required parameter - bind_password");
  // Optional, so empty passes. A given value has to read as a 64-bit integer; the number itself is
  // thrown away and the details keep the text.
  if (!d->TokenExpirationInSec.empty()) {
    if (auto n = strconv::ParseInt(d->TokenExpirationInSec, 0, 64); !n) {
      return Fail("failed to parse token expiration. Error: {}", n.error().Message());
    }
  }
  return {};
}

Result<void> VaultValidateTargetParams(const std::string& url, const std::string& token,
                                       const std::string& namespaces) {
  if (url.empty()) return Fail("missing required parameter - url");
  if (token.empty()) return Fail("missing required parameter - root token");
  // The normalized list is dropped: what counts here is that it can be made, and its error is
  // returned as it stands.
  if (auto ns = vault::NormalizeVaultNamespaces(namespaces); !ns) return Fail(ns.error());
  return {};
}

namespace {

// A live check that builds a client: the client is dropped.
template <class T>
Result<void> dropValue(Result<T> r) {
  // The value goes out of scope with this call, so the check leaves no client behind.
  if (!r) return Fail(r.error());
  return {};
}

// For kinds whose details have an ApiKey member. An empty key is caught here without a call;
// whether a given key works is left to the live check.
template <class T>
Result<void> apiKeyOnly(const T& d) {
  if (d.ApiKey.empty()) return Fail("missing api key");
  return {};
}

// Runs the parameter check first because it fills in the default port, which ValidateAuth then
// finds in the same details. It also covers callers that go live without a parameter check.
Result<void> aerospikeLive(types::AerospikeTargetDetails& d) {
  MORVELIN_TRY_VOID(AerospikeTargetValidateParams(&d));
  return aerospike::ValidateAuth(&d);
}

// The lambda captures nothing, so it converts to a plain function pointer. Testing presence is its
// whole job; it does not look inside the member.
#define HAS(Member) [](const Details& d) { return d.Member.has_value(); }
// The body refers to the parameter as `d`, so that name must stay. A comma outside parentheses in
// a body would split the macro's argument. `Result<void>()` as the body is a plain success, which
// is how the web row passes once its member is there.
#define CHECK(body) [](Details& d) -> Result<void> { return body; }

// A live check that builds a client keeps only its error.
template <class T>
Result<void> dropClient(Result<T> built) {
  // Serves the clients of the certificate authorities, with the error handed on unchanged.
  if (!built) return Fail(built.error());
  return {};
}

// Rows whose check is null are checked for their member only, until the
// kind's own check is built.
const std::array<TargetTypeRow, 54> kRows{{
    {"aws", HAS(AWSTargetDetails), CHECK(AWSTargetValidateParams(&*d.AWSTargetDetails)), "invalid aws target",
     "invalid aws target", "AWSTargetValidateParams", CHECK(dropValue(AWSCreateIAMClientFromTarget(*d.AWSTargetDetails)))},
    {"eks", HAS(EKSTargetDetails), CHECK(EKSValidateParams(&*d.EKSTargetDetails)), "invalid eks target", "invalid eks target", "EKSValidateParams",
     CHECK(eksValidation(*d.EKSTargetDetails, ""))},
    {"gcp", HAS(GcpTargetDetails), CHECK(GCPTargetValidateParams(&*d.GcpTargetDetails)), "invalid gcp target",
     "invalid gcp target", "GCPTargetValidateParams", CHECK(dropValue(gcp::GcpIAMService(*d.GcpTargetDetails)))},
    {"gke", HAS(GKETargetDetails), CHECK(GKEValidateParams(&*d.GKETargetDetails)), "invalid gke target", "invalid gke target", "GKEValidateParams",
     CHECK(gkeValidation(*d.GKETargetDetails))},
    {"k8s", HAS(NativeK8sTargetDetails), CHECK(NativeValidateParams(&*d.NativeK8sTargetDetails)),
     "invalid native k8s target", "invalid native k8s target",
     "NativeValidateParams", CHECK(nativeValidation(*d.NativeK8sTargetDetails))},
    {"ssh", HAS(SSHTargetDetails), CHECK(SSHTargetValidateParams(&*d.SSHTargetDetails)), "invalid ssh target", "invalid ssh target", "SSHTargetValidateParams",
     CHECK(sshValidation(*d.SSHTargetDetails))},
    {"web", HAS(WebTargetDetails), CHECK(Result<void>()), "invalid Web target", "invalid Web target", "", CHECK(Result<void>())},
    {"chef", HAS(ChefTargetDetails), CHECK(ChefTargetValidateParams(&*d.ChefTargetDetails)), "invalid chef target", "invalid chef target",
     "ChefTargetValidateParams", CHECK(ChefValidation(*d.ChefTargetDetails))},
    {"grok", HAS(GrokTargetDetails), CHECK(apiKeyOnly(*d.GrokTargetDetails)), "invalid grok target",
     "invalid grok target", "",
     CHECK(llm::GrokTargetValidate(d.GrokTargetDetails->BaseURL, d.GrokTargetDetails->ApiKey, d.GrokTargetDetails->TeamID))},
    {"ldap", HAS(LdapTargetDetails), CHECK(LdapValidateTargetParams(&*d.LdapTargetDetails)), "invalid ldap target", "invalid ldap target",
     "LdapValidateTargetParams", CHECK(ldapValidation(*d.LdapTargetDetails))},
    {"okta", HAS(OktaTargetDetails), CHECK(okta::ValidateTargetParams(&*d.OktaTargetDetails)), "invalid okta target", "invalid okta target", "",
     CHECK(okta::ValidateTargetConnection(&*d.OktaTargetDetails))},
    {"ping", HAS(PingTargetDetails), CHECK(ping::ValidateTargetParams(&*d.PingTargetDetails)), "invalid ping target", "invalid ping target",
     "PingValidateTargetParams", CHECK(dropValue(ping::GetPingFederateAdminAccountDetails(&*d.PingTargetDetails)))},
    {"azure", HAS(AzureTargetDetails), CHECK(AzureTargetValidateParams(&*d.AzureTargetDetails)), "invalid AzureT target", "invalid AzureT target",
     "AzureTargetValidateParams", CHECK(dropValue(azure::TokenFromTarget(&*d.AzureTargetDetails)))},
    {"mssql", HAS(DbTargetDetails), CHECK(DBTargetValidateParams(&*d.DbTargetDetails)), "invalid DB target", "invalid DB target", "DBTargetValidateParams",
     CHECK(validateDbTargetType("mssql", d))},
    {"mysql", HAS(DbTargetDetails), CHECK(DBTargetValidateParams(&*d.DbTargetDetails)), "invalid DB target", "invalid DB target", "DBTargetValidateParams",
     CHECK(validateDbTargetType("mysql", d))},
    {"hanadb", HAS(DbTargetDetails), CHECK(DBTargetValidateParams(&*d.DbTargetDetails)), "invalid DB target", "invalid DB target", "DBTargetValidateParams",
     CHECK(validateDbTargetType("hanadb", d))},
    {"postgres", HAS(DbTargetDetails), CHECK(DBTargetValidateParams(&*d.DbTargetDetails)), "invalid DB target", "invalid DB target",
     "DBTargetValidateParams", CHECK(validateDbTargetType("postgres", d))},
    {"redshift", HAS(DbTargetDetails), CHECK(DBTargetValidateParams(&*d.DbTargetDetails)), "invalid DB target", "invalid DB target",
     "DBTargetValidateParams", CHECK(validateDbTargetType("redshift", d))},
    {"oracle", HAS(DbTargetDetails), CHECK(DBTargetOracleValidateParams(&*d.DbTargetDetails)), "invalid DB target", "invalid DB target",
     "DBTargetOracleValidateParams", CHECK(validateDbTargetType("oracle", d))},
    {"snowflake", HAS(DbTargetDetails), CHECK(SnowflakeTargetValidateParams(&*d.DbTargetDetails)), "invalid DB target", "invalid DB target",
     "SnowflakeTargetValidateParams", CHECK(validateDbTargetType("snowflake", d))},
    {"cassandra", HAS(DbTargetDetails), CHECK(CassandraDBTargetValidateParams(&*d.DbTargetDetails)), "invalid DB target", "invalid DB target",
     "CassandraDBTargetValidateParams", CHECK(validateDbTargetType("cassandra", d))},
    {"redis", HAS(DbTargetDetails), CHECK(redisChecks(*d.DbTargetDetails)), "redis target details is required",
     "redis target details is required", "", CHECK(redisChecks(*d.DbTargetDetails))},
    {"splunk", HAS(SplunkTargetDetails), CHECK(splunkValidateRequiredParams(&*d.SplunkTargetDetails)),
     "invalid splunk target", "invalid splunk target", "", CHECK(SplunkTargetValidateWithConnectivity(&*d.SplunkTargetDetails))},
    {"venafi", HAS(VenafiTargetDetails), CHECK(VenafiValidateParams(&*d.VenafiTargetDetails)), "invalid venafi target", "invalid venafi target",
     "VenafiValidateParams", CHECK(dropValue(VenafiClient(*d.VenafiTargetDetails)))},
    {"linked", HAS(LinkedTargetDetails), CHECK(types::LinkedTargetValidateParams(&*d.LinkedTargetDetails)),
     "invalid Linked target", "invalid Linked target", "", CHECK(types::LinkedTargetValidateParams(&*d.LinkedTargetDetails))},
    {"openai", HAS(OpenAITargetDetails), CHECK(llm::OpenAITargetValidateParams(*d.OpenAITargetDetails)), "invalid openai target", "invalid openai target",
     "OpenAITargetValidateParams", CHECK(llm::OpenAITargetValidateParams(*d.OpenAITargetDetails))},
    {"github", HAS(GithubTargetDetails), CHECK(GithubTargetValidateParams(&*d.GithubTargetDetails)), "invalid Github target", "invalid github target",
     "GithubTargetValidateParams", CHECK(dropValue(GithubClientFromTarget(&*d.GithubTargetDetails)))},
    {"gitlab", HAS(GitlabTargetDetails), CHECK(GitlabTargetValidateParams(*d.GitlabTargetDetails)), "invalid Gitlab target", "invalid gitlab target",
     "GitlabTargetValidateParams", CHECK(dropValue(GitlabClientFromTarget(&*d.GitlabTargetDetails)))},
    {"gemini", HAS(GeminiTargetDetails), CHECK(apiKeyOnly(*d.GeminiTargetDetails)), "invalid gemini target",
     "invalid gemini target", "", CHECK(llm::GeminiTargetValidate(d.GeminiTargetDetails->BaseURL, d.GeminiTargetDetails->ApiKey))},
    {"sectigo", HAS(SectigoTargetDetails), CHECK(certificate::ca_targets::sectigo::ValidateParams(&*d.SectigoTargetDetails)), "invalid sectigo target", "invalid sectigo target", "",
     CHECK(dropClient(certificate::ca_targets::sectigo::initClient(&*d.SectigoTargetDetails,
                                                                   certificate::ca_targets::sectigo::BaseURL(), {})))},
    {"windows", HAS(WindowsTargetDetails), CHECK(types::WindowsTargetValidateParams(&*d.WindowsTargetDetails)),
     "invalid Windows target", "invalid Windows target", "WindowsTargetValidateParams",
     CHECK(windows::ValidateTargetConnection(&*d.WindowsTargetDetails))},
    {"zerossl", HAS(ZeroSSLTargetDetails), CHECK(certificate::ca_targets::zerossl::ValidateParams(&*d.ZeroSSLTargetDetails)), "invalid zerossl target", "invalid zerossl target", "",
     CHECK(dropClient(certificate::ca_targets::zerossl::NewClient(&*d.ZeroSSLTargetDetails, {})))},
    {"bedrock", HAS(BedrockTargetDetails), CHECK(apiKeyOnly(*d.BedrockTargetDetails)), "invalid bedrock target",
     "invalid bedrock target", "", CHECK(llm::BedrockTargetValidate(d.BedrockTargetDetails->BaseURL, d.BedrockTargetDetails->ApiKey))},
    {"godaddy", HAS(GodaddyTargetDetails), CHECK(certificate::ca_targets::godaddy::ValidateParams(&*d.GodaddyTargetDetails)), "invalid godaddy target", "invalid godaddy target", "",
     CHECK(dropClient(certificate::ca_targets::mock::NewClient("godaddy", {})))},
    {"mongodb", HAS(MongoDBTargetDetails), CHECK(MongoTargetValidateParams(&*d.MongoDBTargetDetails)), "invalid MongoDB target", "invalid MongoDB target",
     "MongoTargetValidateParams", CHECK(mongoDbValidate(&*d.MongoDBTargetDetails))},
    {"alicloud", HAS(AliCloudTargetDetails), CHECK(AliCloudTargetValidateParams(&*d.AliCloudTargetDetails)), "invalid alicloud target", "invalid alicloud target",
     "AliCloudTargetValidateParams", CHECK(aliCloudValidateTarget(*d.AliCloudTargetDetails))},
    {"digicert", HAS(DigiCertTargetDetails),
     CHECK(certificate::ca_targets::digicert::ValidateParams(&*d.DigiCertTargetDetails)), "invalid digicert target", "invalid digicert target", "",
     CHECK(types::validateDigiCertTargetDetails(&*d.DigiCertTargetDetails))},
    {"keycloak", HAS(KeycloakTargetDetails), CHECK(keycloak::ValidateTargetParams(&*d.KeycloakTargetDetails)), "invalid keycloak target", "invalid keycloak target", "",
     CHECK(keycloak::ValidateTargetConnection(&*d.KeycloakTargetDetails))},
    {"rabbitmq", HAS(RabbitMQTargetDetails), CHECK(RabbitMQTargetValidateParams(&*d.RabbitMQTargetDetails)), "invalid RabbitMQ target", "invalid RabbitMQ target",
     "RabbitMQTargetValidateParams", CHECK(rabbitMQClientVliation(&*d.RabbitMQTargetDetails))},
    {"aerospike", HAS(AerospikeTargetDetails), CHECK(AerospikeTargetValidateParams(&*d.AerospikeTargetDetails)), "invalid Aerospike target", "invalid Aerospike target",
     "AerospikeTargetValidateParams", CHECK(aerospikeLive(*d.AerospikeTargetDetails))},
    {"anthropic", HAS(AnthropicTargetDetails), CHECK(llm::AnthropicTargetValidateParams(*d.AnthropicTargetDetails)), "invalid anthropic target", "invalid anthropic target",
     "", nullptr},
    {"atlassian", HAS(AtlassianTargetDetails), CHECK(AtlassianTargetValidateParams(&*d.AtlassianTargetDetails)), "invalid Atlassian target", "invalid atlassian target",
     "", CHECK(AtlassianValidateTargetConnection(*d.AtlassianTargetDetails))},
    {"f5-big-ip", HAS(F5BigIpTargetDetails), CHECK(F5BigIpTargetValidateParams(&*d.F5BigIpTargetDetails)),
     "invalid f5-big-ip target", "invalid f5-big-ip target", "F5BigIpTargetValidateParams",
     CHECK(F5BigIpTargetValidateWithConnectivity(&*d.F5BigIpTargetDetails))},
    {"dockerhub", HAS(DockerhubTargetDetails), CHECK(DockerhubValidateTarget(*d.DockerhubTargetDetails)),
     "invalid dockerhub target", "invalid dockerhub target", "DockerhubValidateTarget", CHECK(DockerhubValidateTarget(*d.DockerhubTargetDetails))},
    {"globalsign", HAS(GlobalSignGCCTargetDetails), CHECK(certificate::ca_targets::gcc::ValidateParams(&*d.GlobalSignGCCTargetDetails)), "invalid globalsign-gcc target",
     "invalid globalsign target", "", CHECK(certificate::ca_targets::gcc::ValidateParams(&*d.GlobalSignGCCTargetDetails))},
    {"salesforce", HAS(SalesforceTargetDetails), CHECK(salesforce::ValidateTarget(*d.SalesforceTargetDetails)), "invalid salesforce target", "invalid salesforce target",
     "", CHECK(salesforce::ValidateTarget(*d.SalesforceTargetDetails))},
    {"cloudflare", HAS(CloudflareTargetDetails), CHECK(cloudflare::ValidateTargetParams(&*d.CloudflareTargetDetails)), "invalid cloudflare target", "invalid cloudflare target",
     "", CHECK(cloudflare::ValidateTargetParams(&*d.CloudflareTargetDetails))},
    {"custom-dns", HAS(CustomDnsTargetDetails),
     CHECK(customdns::ValidateTargetParams(&*d.CustomDnsTargetDetails)), "invalid custom-dns target", "invalid custom-dns target",
     "", CHECK(customdns::ValidateTargetParams(&*d.CustomDnsTargetDetails))},
    {"custom-llm", HAS(CustomLLMTargetDetails),
     CHECK(llm::CustomLLMTargetValidateParams(d.CustomLLMTargetDetails->BaseURL, d.CustomLLMTargetDetails->ApiKey)), "invalid custom-llm target", "invalid custom-llm target",
     "", CHECK(llm::CustomLLMTargetValidateParams(d.CustomLLMTargetDetails->BaseURL, d.CustomLLMTargetDetails->ApiKey))},
    {"artifactory", HAS(ArtifactoryTargetDetails), CHECK(ArtifactoryTargetValidateParams(&*d.ArtifactoryTargetDetails)), "invalid Artifactory target",
     "invalid Artifactory target", "ArtifactoryTargetValidateParams",
     CHECK(dropValue(ArtifactoryClientFromTarget(&*d.ArtifactoryTargetDetails)))},
    {"hashi_vault", HAS(HashiVaultTargetDetails),
     CHECK(VaultValidateTargetParams(d.HashiVaultTargetDetails->VaultURL, d.HashiVaultTargetDetails->VaultToken,
                                     d.HashiVaultTargetDetails->VaultNamespaces)), "invalid Hashi-Vault target",
     "invalid hashi-vault target", "",
     CHECK(VaultValidateTarget(d.HashiVaultTargetDetails->VaultURL, d.HashiVaultTargetDetails->VaultToken,
                               d.HashiVaultTargetDetails->VaultNamespaces))},
    {"google-trust", HAS(GoogleTrustTargetDetails),
     CHECK(certificate::ca_targets::googletrust::ValidateParams(&*d.GoogleTrustTargetDetails)), "invalid google-trust target",
     "invalid google-trust target", "", CHECK(types::validateGoogleTrustTargetDetails(&*d.GoogleTrustTargetDetails))},
    {"lets-encrypt", HAS(LetsEncryptTargetDetails),
     CHECK(certificate::ca_targets::letsencrypt::ValidateParams(&*d.LetsEncryptTargetDetails)), "invalid letsencrypt target",
     "invalid letsencrypt target", "", CHECK(types::validateLetsEncryptTargetDetails(&*d.LetsEncryptTargetDetails))},
    {"globalsign_atlas", HAS(GlobalSignAtlasTargetDetails),
     CHECK(certificate::ca_targets::atlas::ValidateParams(&*d.GlobalSignAtlasTargetDetails)), "invalid globalsign-atlas target",
     "invalid globalsign_atlas target", "", CHECK(dropClient(certificate::ca_targets::atlas::NewClient(&*d.GlobalSignAtlasTargetDetails, {})))},
}};

#undef CHECK
#undef HAS

}  // namespace

Result<void> azure::ValidateVaultName(std::string_view name) {
  // The size is tested first, so front() and back() are not reached for an empty name. "a-1"
  // passes with its 3 characters; "-ab" and "ab" do not.
  const bool ok = name.size() >= 3 && name.size() <= 24 && name.front() != '-' && name.back() != '-' &&
                  std::all_of(name.begin(), name.end(),
                              [](unsigned char c) { return std::isalnum(c) || c == '-'; });
  if (!ok) {
    return Fail(
        "invalid key vault name {}: must be 3-24 characters, containing only letters, digits, and hyphens, and must "
        "not start or end with a hyphen",
        strconv::Quote(name));
  }
  return {};
}

// Points at the table itself, which lives as long as the program, so the caller may keep it.
std::span<const TargetTypeRow> TargetTypeTable() { return kRows; }

// Looks for an exact match from the top: "AWS" finds nothing. The pointer leads into the table and
// stays good; null stands for an unknown type, which both entry points turn into an error.
const TargetTypeRow* FindTargetTypeRow(std::string_view type) {
  for (const auto& row : kRows)
    if (row.type == type) return &row;
  return nullptr;
}

// Read from the environment at each call, so a change takes effect at once. "TRUE" counts and "1"
// does not; an unset variable means no bypass.
bool isBypassDryRun() {
  const char* v = std::getenv("BYPASS_DRY_RUN");
  if (v == nullptr) return false;
  std::string s(v);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s == "true";
}

// The same object comes back from each call, so its identity can be compared.
const Error& ErrMissingTargetPermission() {
  static const Error e("missing target permission");
  return e;
}

// The checks come in an order the table needs: bypass, known type, details present, live check
// available, and then the call. Details are writable because some checks fill in defaults.
Result<void> validateTargetByType(std::string_view targetType, Details* details, bool skip) {
  // Comes before the type lookup, so a skipped check succeeds for an unknown type and for null
  // details too.
  if (skip || isBypassDryRun()) return {};
  const TargetTypeRow* row = FindTargetTypeRow(targetType);
  if (row == nullptr) return Fail("Invalid target type {}", targetType);
  // The kinds whose live check is validateDbTargetType. Redis keeps its data in the same member
  // but is not listed, because its check dereferences that member directly and so needs the
  // presence test below.
  static constexpr std::string_view kDbTypes[] = {"mssql",    "mysql",    "hanadb",    "oracle",
                                                  "postgres", "redshift", "cassandra", "snowflake"};
  const bool db = std::find(std::begin(kDbTypes), std::end(kDbTypes), targetType) != std::end(kDbTypes);
  // Null details fail for all kinds. A database kind without its member goes on, as
  // validateDbTargetType tests for it and answers "invalid DB target".
  if (details == nullptr || (!db && !row->has(*details))) return Fail(Error(std::string(row->liveAbsentMessage)));
  // A null here means that the check cannot be done, and that is an error: the anthropic row ends
  // this way. ValidateTargetRequiredParams treats a null parameter check as passed instead.
  if (row->liveCheck == nullptr) return Fail("live validation of {} targets is not available", targetType);
  return row->liveCheck(*details);
}

// Each branch follows one pattern: open with the kind's connector, return its error if that fails,
// close at once if it worked. No connection outlives the check.
Result<void> validateDbTargetType(std::string_view targetType, Details& details) {
  // Has to come first: validateTargetByType lets database kinds through without testing for the
  // member.
  if (!details.DbTargetDetails) return Fail("invalid DB target");
  const types::DbTargetDetails& d = *details.DbTargetDetails;
  // A success without a connection: a parent target is not tried here, whatever its type.
  if (d.ConnectionType.IsParentTarget()) return {};
  if (targetType == "mysql") {
    auto db = MySqlDbConnectionFromTarget(d);
    if (!db) return Fail(db.error());
    (*db)->Close();
    return {};
  }
  // Redshift is reached through the Postgres connector, so both kinds fail with the same messages.
  if (targetType == "postgres" || targetType == "redshift") {
    auto c = PostgresDbConnectionFromTarget(d);
    if (!c) return Fail(c.error());
    // This connector returns a cleanup step beside the pool, and both have to run; closing the
    // pool alone would leave the cleanup undone.
    c->cleanup();
    c->pool->Close();
    return {};
  }
  if (targetType == "mssql") {
    auto pool = MSSQLDbConnectionFromTarget(d);
    if (!pool) return Fail(pool.error());
    (*pool)->Close();
    return {};
  }
  // The connector runs the field checks itself, so a bad combination of credentials is reported
  // here before a login is tried.
  if (targetType == "snowflake") {
    auto pool = SnowflakeGetDBConnection(d);
    if (!pool) return Fail(pool.error());
    (*pool)->Close();
    return {};
  }
  if (targetType == "cassandra") {
    auto session = CassandraDbConnectionFromTarget(d);
    if (!session) return Fail(session.error());
    (*session)->Close();
    return {};
  }
  // Fails in the connector for faults in the wallet or the login alike; its message is passed on
  // as it is.
  if (targetType == "oracle") {
    auto pool = OracleDBConnection(d);
    if (!pool) return Fail(pool.error());
    (*pool)->Close();
    return {};
  }
  if (targetType == "hanadb") {
    auto db = HanaDbConnectionFromTarget(d);
    if (!db) return Fail(db.error());
    (*db)->Close();
    return {};
  }
  // Reached by a type that no branch names. A new database kind needs a branch here as well as its
  // row and its entry in kDbTypes.
  return Fail("live validation of {} targets is not available", targetType);
}

// Looks at the fields and not at BYPASS_DRY_RUN, so the bypass does not spare a caller these
// checks. The details may come back changed, for example with Aerospike's default port or a
// normalized AliCloud region.
Result<void> ValidateTargetRequiredParams(std::string_view targetType, Details* details) {
  const TargetTypeRow* row = FindTargetTypeRow(targetType);
  if (row == nullptr) return Fail("Invalid target type {}", targetType);
  // Has to come before the check, which dereferences the member. The message is taken from the row
  // and can differ from the live one, as in "invalid Github target" and "invalid github target".
  if (details == nullptr || !row->has(*details)) return Fail(Error(std::string(row->absentMessage)));
  // Without a check of its own a kind passes as soon as its member is present.
  if (row->check == nullptr) return {};
  return row->check(*details);
}

}  // namespace morvelin::targets
