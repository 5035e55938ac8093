// Target connection details: the union with one optional member per kind,
// the host-and-port accessors over it, and the details of hosts, databases,
// directories and linked targets with their checks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "core/error.h"
#include "infra/types/target_details_ca.h"
#include "infra/types/target_details_clouds.h"
#include "infra/types/target_types.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "password" or "mtls".
struct LoginType : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

// The namespace is closed around this line because the macro is used at global scope with a fully
// qualified name. It stands ahead of WalletDetails, the first record here with a LoginType field.
MORVELIN_TEXT_TYPE(morvelin::types::LoginType)

namespace morvelin::types {

// The Oracle wallet of a database target with connection type "wallet".
struct WalletDetails {
  // The wallet data is carried as text; this record neither decodes nor checks it.
  std::string P12DataBase64;
  std::string SSODataBase64;
  // The member has the same name as its type, so the type must be qualified; otherwise the name
  // would change meaning inside the struct, which C++ forbids.
  types::LoginType LoginType;
  // The visitor f gets a field's name, the field itself and its tag. The key in the tag is the
  // stored name, and "omitempty" leaves an empty value out of the JSON, so an unset text and an
  // empty one look alike there.
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(P12DataBase64, R"(json:"p12_data_base64,omitempty")");
    MV_FIELD(SSODataBase64, R"(json:"sso_data_base64,omitempty")");
    MV_FIELD(LoginType, R"(json:"login_type,omitempty")");
  }
};

// Relational and key-value databases.
struct DbTargetDetails {
  std::string DbUserName;
  std::string DbHostName;
  std::string DbPwd;
  std::string DbPort;
  std::string DbName;
  std::string SnowflakeAccountName;
  // The three Azure members are stored under the general keys "db_client_id", "db_tenant_id" and
  // "db_client_secret", which don't show that they concern Mssql.
  std::string MssqlAzureClientID;
  std::string MssqlAzureTenantID;
  std::string MssqlAzureClientSecret;
  std::string CloudServiceProvider;
  // The value "wallet" goes with OracleWalletDetails below; nothing in this record enforces the
  // pairing.
  TargetAuthType ConnectionType;
  std::string DbPrivateKey;
  std::string DbPrivateKeyPassphrase;
  std::string DBServerCertificates;
  std::string DBServerName;
  // Text rather than a bool, so an unset value, which is left out of the JSON, can be told from an
  // explicit "false".
  std::string SkipServerNameValidation;
  // Without the initialiser a default-constructed record would hold an indeterminate flag. Since
  // false counts as empty, a switched-off flag is left out of the JSON, and its absence has to
  // read as false.
  bool SSLConnectionMode = false;
  std::string SSLConnectionCertificate;
  bool EnableMTLS = false;
  std::string ClientCertificate;
  std::string ClientPrivateKey;
  std::string ClientKeyPassphrase;
  bool ClusterMode = false;
  // Optional rather than a plain record, so that a database without a wallet writes no
  // "oracle_wallet_details" object.
  std::optional<WalletDetails> OracleWalletDetails;
  // A new member needs a line here as well: a member without one is not seen by the visitor and
  // would be lost when the record is written and read back.
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DbUserName, R"(json:"db_user_name,omitempty")");
    MV_FIELD(DbHostName, R"(json:"db_host_name,omitempty")");
    MV_FIELD(DbPwd, R"(json:"db_pwd,omitempty")");
    MV_FIELD(DbPort, R"(json:"db_port,omitempty")");
    MV_FIELD(DbName, R"(json:"db_name,omitempty")");
    MV_FIELD(SnowflakeAccountName, R"(json:"sf_account,omitempty")");
    MV_FIELD(MssqlAzureClientID, R"(json:"db_client_id,omitempty")");
    MV_FIELD(MssqlAzureTenantID, R"(json:"db_tenant_id,omitempty")");
    MV_FIELD(MssqlAzureClientSecret, R"(json:"db_client_secret,omitempty")");
    MV_FIELD(CloudServiceProvider, R"(json:"cloud_service_provider,omitempty")");
    MV_FIELD(ConnectionType, R"(json:"connection_type,omitempty")");
    MV_FIELD(DbPrivateKey, R"(json:"db_private_key,omitempty")");
    MV_FIELD(DbPrivateKeyPassphrase, R"(json:"db_private_key_passphrase,omitempty")");
    MV_FIELD(DBServerCertificates, R"(json:"db_server_certificates,omitempty")");
    MV_FIELD(DBServerName, R"(json:"db_server_name,omitempty")");
    MV_FIELD(SkipServerNameValidation, R"(json:"skip_server_name_validation,omitempty")");
    MV_FIELD(SSLConnectionMode, R"(json:"ssl_connection_mode,omitempty")");
    MV_FIELD(SSLConnectionCertificate, R"(json:"ssl_connection_certificate,omitempty")");
    MV_FIELD(EnableMTLS, R"(json:"enable_mtls,omitempty")");
    MV_FIELD(ClientCertificate, R"(json:"client_certificate,omitempty")");
    MV_FIELD(ClientPrivateKey, R"(json:"client_private_key,omitempty")");
    MV_FIELD(ClientKeyPassphrase, R"(json:"client_key_passphrase,omitempty")");
    MV_FIELD(ClusterMode, R"(json:"cluster_mode,omitempty")");
    MV_FIELD(OracleWalletDetails, R"(json:"oracle_wallet_details,omitempty")");
  }
  // The accessors that return references point into this record, so a result is valid while the
  // record lives and shows later changes to it.
  const std::string& GetDbHost() const { return DbHostName; }
  const std::string& GetDbPort() const { return DbPort; }
  const std::string& GetDbUserName() const { return DbUserName; }
  const std::string& GetDbPassword() const { return DbPwd; }
  const std::string& GetDbName() const { return DbName; }
  const std::string& GetDBServerCertificates() const { return DBServerCertificates; }
  const std::string& GetDBServerName() const { return DBServerName; }
  bool GetSSLConnectionMode() const { return SSLConnectionMode; }
  const std::string& GetSSLConnectionCertificate() const { return SSLConnectionCertificate; }
  // The connection limits are constants, the same for every record and not stored in the JSON.
  // They are texts like the port, so a caller that needs numbers must convert them.
  std::string GetDbMaxOpenConnections() const { return "150"; }
  std::string GetDbMaxIdleConnections() const { return "50"; }
  std::string GetDbIsolationLevel() const { return "4"; }
  // A constant: this record has no member for a read-only setting.
  bool IsReadonly() const { return false; }
};

// The JSON keys of this record all carry the "aerospike_" prefix, also where the member name lacks
// it: Port is stored as "aerospike_port".
struct AerospikeTargetDetails {
  bool Cloud = false;
  // Hostname and Port are the pair that TargetTypeDetailsInput reads and overwrites for this kind.
  std::string Hostname;
  std::string Port;
  std::string Namespace;
  std::string AdminUsername;
  std::string Password;
  std::string ClusterID;
  // The API key pair is stored under client names, "aerospike_client_id" and
  // "aerospike_client_secret".
  std::string APIKeyID;
  std::string APIKeySecret;
  bool AerospikeSSLConnectionMode = false;
  std::string AerospikeSSLConnectionCertificate;
  bool AerospikeEnableMTLS = false;
  std::string AerospikeClientCertificate;
  std::string AerospikeClientPrivateKey;
  std::string AerospikeDBServerName;
  std::string AerospikeSkipServerNameValidation;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Cloud, R"(json:"aerospike_cloud,omitempty")");
    MV_FIELD(Hostname, R"(json:"aerospike_hostname,omitempty")");
    MV_FIELD(Port, R"(json:"aerospike_port,omitempty")");
    MV_FIELD(Namespace, R"(json:"aerospike_namespace,omitempty")");
    MV_FIELD(AdminUsername, R"(json:"aerospike_admin_username,omitempty")");
    MV_FIELD(Password, R"(json:"aerospike_password,omitempty")");
    MV_FIELD(ClusterID, R"(json:"aerospike_cluster_id,omitempty")");
    MV_FIELD(APIKeyID, R"(json:"aerospike_client_id,omitempty")");
    MV_FIELD(APIKeySecret, R"(json:"aerospike_client_secret,omitempty")");
    MV_FIELD(AerospikeSSLConnectionMode, R"(json:"aerospike_ssl_connection_mode,omitempty")");
    MV_FIELD(AerospikeSSLConnectionCertificate, R"(json:"aerospike_ssl_connection_certificate,omitempty")");
    MV_FIELD(AerospikeEnableMTLS, R"(json:"aerospike_enable_mtls,omitempty")");
    MV_FIELD(AerospikeClientCertificate, R"(json:"aerospike_client_certificate,omitempty")");
    MV_FIELD(AerospikeClientPrivateKey, R"(json:"aerospike_client_private_key,omitempty")");
    MV_FIELD(AerospikeDBServerName, R"(json:"aerospike_db_server_name,omitempty")");
    MV_FIELD(AerospikeSkipServerNameValidation, R"(json:"aerospike_skip_server_name_validation,omitempty")");
  }
};

// Has room for the server as a whole URI, as separate parts and as an Atlas project side by side;
// the record itself does not check that one of these forms is complete.
struct MongoDBTargetDetails {
  std::string MongoDBName;
  std::string MongoDBServerURI;
  std::string MongoDBUsername;
  std::string MongoDBPassword;
  // Host and port share one text here. The host-and-port accessors of the union don't cover this
  // kind, so for a MongoDB target they report that nothing was found.
  std::string MongoDBHostAndPort;
  std::string MongoDBDefaultAuthDB;
  std::string MongoDBURIOptions;
  std::string MongoDBAtlasProjectID;
  std::string MongoDBAtlasAPIPublicKey;
  std::string MongoDBAtlasAPIPrivateKey;
  bool MongoDBAtlas = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MongoDBName, R"(json:"mongodb_db_name,omitempty")");
    MV_FIELD(MongoDBServerURI, R"(json:"mongodb_uri_connection,omitempty")");
    MV_FIELD(MongoDBUsername, R"(json:"mongodb_username,omitempty")");
    MV_FIELD(MongoDBPassword, R"(json:"mongodb_password,omitempty")");
    MV_FIELD(MongoDBHostAndPort, R"(json:"mongodb_host_port,omitempty")");
    MV_FIELD(MongoDBDefaultAuthDB, R"(json:"mongodb_default_auth_db,omitempty")");
    MV_FIELD(MongoDBURIOptions, R"(json:"mongodb_uri_options,omitempty")");
    MV_FIELD(MongoDBAtlasProjectID, R"(json:"mongodb_atlas_project_id,omitempty")");
    MV_FIELD(MongoDBAtlasAPIPublicKey, R"(json:"mongodb_atlas_api_public_key,omitempty")");
    MV_FIELD(MongoDBAtlasAPIPrivateKey, R"(json:"mongodb_atlas_api_private_key,omitempty")");
    MV_FIELD(MongoDBAtlas, R"(json:"mongodb_is_atlas,omitempty")");
  }
};

struct RabbitMQTargetDetails {
  std::string RabbitmqServerUser;
  std::string RabbitmqServerPassword;
  // The server address is one URI, and the union's accessors don't take it apart: a RabbitMQ
  // target yields no host and port.
  std::string RabbitmqServerURI;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RabbitmqServerUser, R"(json:"rabbitmq_server_user,omitempty")");
    MV_FIELD(RabbitmqServerPassword, R"(json:"rabbitmq_server_password,omitempty")");
    MV_FIELD(RabbitmqServerURI, R"(json:"rabbitmq_server_uri,omitempty")");
  }
};

struct SSHTargetDetails {
  // AdminName and AdminPwd are stored under the plain keys "username" and "password".
  std::string AdminName;
  std::string AdminPwd;
  std::string HostName;
  std::string HostPort;
  // When this is set, ResolveAuthType answers "private_key" even if AdminPwd is set too.
  std::string SshPrivateKey;
  std::string SshPrivateKeyPassword;
  // Carried as stored; ResolveAuthType works from the credentials instead and does not read it.
  std::string AuthType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AdminName, R"(json:"username,omitempty")");
    MV_FIELD(AdminPwd, R"(json:"password,omitempty")");
    MV_FIELD(HostName, R"(json:"host,omitempty")");
    MV_FIELD(HostPort, R"(json:"port,omitempty")");
    MV_FIELD(SshPrivateKey, R"(json:"private_key,omitempty")");
    MV_FIELD(SshPrivateKeyPassword, R"(json:"private_key_password,omitempty")");
    MV_FIELD(AuthType, R"(json:"auth_type,omitempty")");
  }
  // A record with only the host and port.
  SSHTargetDetails Endpoint() const;
  const std::string& GetTargetHostName() const { return HostName; }
  const std::string& GetTargetPort() const { return HostPort; }
};
// "private_key", "password" or "" (also for an absent record).
std::string ResolveAuthType(const SSHTargetDetails* d);

struct WindowsTargetDetails {
  std::string Hostname;
  std::string Username;
  std::string DomainName;
  std::string Password;
  // May be empty until WindowsTargetValidateParams fills in the default, so code that relies on a
  // port should read it after that check.
  std::string Port;
  bool UseTLS = false;
  std::string Certificate;
  // A parent-target type frees the record from needing a user name and password in
  // WindowsTargetValidateParams.
  TargetAuthType ConnectionType;
  void Reflect(reflect::DeferredFields auto& f) {
    // The one key of this record without "omitempty": an empty host name is still written.
    MV_FIELD(Hostname, R"(json:"hostname")");
    MV_FIELD(Username, R"(json:"username,omitempty")");
    MV_FIELD(DomainName, R"(json:"domain_name,omitempty")");
    MV_FIELD(Password, R"(json:"password,omitempty")");
    MV_FIELD(Port, R"(json:"port,omitempty")");
    MV_FIELD(UseTLS, R"(json:"use_tls,omitempty")");
    MV_FIELD(Certificate, R"(json:"certificate,omitempty")");
    MV_FIELD(ConnectionType, R"(json:"connection_type,omitempty")");
  }
  const std::string& GetTargetHostName() const { return Hostname; }
  const std::string& GetTargetPort() const { return Port; }
  // "user@domain" when both are set, else the user name.
  std::string GetUsernameWithDomain() const;
};
// Checks the record; an empty port becomes "5986".
Result<void> WindowsTargetValidateParams(WindowsTargetDetails* d);

// A linked target: host to description; the table is always written (null
// when absent, {} when present and empty).
struct LinkedTargetDetails {
  // The map sorts by host and holds one description per host, so a duplicate can't occur and its
  // size is the number of distinct hosts.
  std::optional<std::map<std::string, std::string>> Hosts;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Hosts, R"(json:"hosts")"); }
};
// Used by the check and by its error message, so both change together.
inline constexpr size_t kMaxLinkedTargetHosts = 1000;
// Takes a const pointer because it fills in nothing, unlike the Windows check. A null pointer, an
// absent table and an empty table are all errors.
Result<void> LinkedTargetValidateParams(const LinkedTargetDetails* d);

struct LdapTargetDetails {
  std::string Url;
  std::string BindDn;
  std::string BindPass;
  std::string TokenExpirationInSec;
  std::string Audience;
  std::string Certificate;
  // The one key here without the "ldap_" prefix.
  std::string ImplementationType;
  std::string Username;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Url, R"(json:"ldap_url,omitempty")");
    MV_FIELD(BindDn, R"(json:"ldap_bind_dn,omitempty")");
    MV_FIELD(BindPass, R"(json:"ldap_bind_password,omitempty")");
    MV_FIELD(TokenExpirationInSec, R"(json:"ldap_token_expiration,omitempty")");
    MV_FIELD(Audience, R"(json:"ldap_audience,omitempty")");
    MV_FIELD(Certificate, R"(json:"ldap_certificate,omitempty")");
    MV_FIELD(ImplementationType, R"(json:"implementation_type,omitempty")");
    MV_FIELD(Username, R"(json:"ldap_username,omitempty")");
  }
  // With Username "svc" and BindDn "cn=admin,dc=corp" this gives "svc"; without a user name it
  // gives the bind DN. The result refers to one of the two members, so it must not outlive the
  // record.
  const std::string& GetRotatedSecretUsername() const { return Username.empty() ? BindDn : Username; }
};

struct F5BigIpTargetDetails {
  std::string Url;  // "https://" is assumed when it has no scheme
  // Separate from any user info inside Url; the host-and-port functions leave both in place.
  std::string Username;
  std::string Password;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Url, R"(json:"url,omitempty")");
    MV_FIELD(Username, R"(json:"username,omitempty")");
    MV_FIELD(Password, R"(json:"password,omitempty")");
  }
};
// Each accepts an absent record (empty results, no change).
std::string GetTargetHostName(const F5BigIpTargetDetails* d);
std::string GetTargetPort(const F5BigIpTargetDetails* d);
void SetHostAndPort(F5BigIpTargetDetails* d, std::string_view host, std::string_view port);

struct WebTargetDetails {
  std::string URL;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(URL, R"(json:"url,omitempty")"); }
};

struct CustomTargetDetails {
  // Opaque at this level: the record gives the text no structure and checks nothing.
  std::string Payload;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Payload, R"(json:"payload,omitempty")"); }
};

// The members of the details union in their order: type and JSON key.
#define MORVELIN_TARGET_DETAILS_MEMBERS(X)                           \
  X(SSHTargetDetails, "ssh_target_details")                          \
  X(WebTargetDetails, "web_target_details")                          \
  X(AWSTargetDetails, "aws_target_details")                          \
  X(AliCloudTargetDetails, "alicloud_target_details")                \
  X(RabbitMQTargetDetails, "rabbit_mq_target_details")               \
  X(MongoDBTargetDetails, "mongo_db_target_details")                 \
  X(AerospikeTargetDetails, "aerospike_target_details")              \
  X(ArtifactoryTargetDetails, "artifactory_target_details")          \
  X(AzureTargetDetails, "azure_target_details")                      \
  X(ChefTargetDetails, "chef_target_details")                        \
  X(EKSTargetDetails, "eks_target_details")                          \
  X(GKETargetDetails, "gke_target_details")                          \
  X(GcpTargetDetails, "gcp_target_details")                          \
  X(NativeK8sTargetDetails, "native_k8s_target_details")             \
  X(VenafiTargetDetails, "venafi_target_details")                    \
  X(DbTargetDetails, "db_target_details")                            \
  X(LdapTargetDetails, "ldap_target_details")                        \
  X(CustomTargetDetails, "custom_target_details")                    \
  X(GithubTargetDetails, "github_target_details")                    \
  X(GitlabTargetDetails, "gitlab_target_details")                    \
  X(AtlassianTargetDetails, "atlassian_target_details")              \
  X(DockerhubTargetDetails, "dockerhub_target_details")              \
  X(CloudflareTargetDetails, "cloudflare_target_details")            \
  X(CustomDnsTargetDetails, "custom_dns_target_details")             \
  X(SalesforceTargetDetails, "salesforce_target_details")            \
  X(PingTargetDetails, "ping_target_details")                        \
  X(LinkedTargetDetails, "linked_target_details")                    \
  X(WindowsTargetDetails, "windows_target_details")                  \
  X(ZeroSSLTargetDetails, "zerossl_target_details")                  \
  X(GlobalSignGCCTargetDetails, "globalsign_target_details")         \
  X(GlobalSignAtlasTargetDetails, "globalsign_atlas_target_details") \
  X(GodaddyTargetDetails, "godaddy_target_details")                  \
  X(SectigoTargetDetails, "sectigo_target_details")                  \
  X(HashiVaultTargetDetails, "hashi_vault_target_details")           \
  X(OpenAITargetDetails, "openai_target_details")                    \
  X(GeminiTargetDetails, "gemini_target_details")                    \
  X(AnthropicTargetDetails, "anthropic_target_details")              \
  X(GrokTargetDetails, "grok_target_details")                        \
  X(BedrockTargetDetails, "bedrock_target_details")                  \
  X(CustomLLMTargetDetails, "custom_llm_target_details")             \
  X(LetsEncryptTargetDetails, "letsencrypt_target_details")          \
  X(GoogleTrustTargetDetails, "google_trust_target_details")         \
  X(DigiCertTargetDetails, "digicert_target_details")                \
  X(SplunkTargetDetails, "splunk_target_details")                    \
  X(OktaTargetDetails, "okta_target_details")                        \
  X(KeycloakTargetDetails, "keycloak_target_details")                \
  X(F5BigIpTargetDetails, "f5_big_ip_target_details")

// The connection details of a target: the member of its kind is present.
struct TargetTypeDetailsInput {
// Turns a list entry into an optional member named like its type, such as
// std::optional<types::SSHTargetDetails> SSHTargetDetails. Inside this struct the plain name
// therefore means the member, and the type needs "types::". The key is not used in this expansion.
#define MORVELIN_DETAILS_MEMBER(Type, key) std::optional<types::Type> Type;
  // One list drives both the members and their reflection, so a new kind is added in one place and
  // the two can't drift apart. The struct does not stop several members from being present at
  // once; the accessors then take the first in their own order, not in list order.
  MORVELIN_TARGET_DETAILS_MEMBERS(MORVELIN_DETAILS_MEMBER)
#undef MORVELIN_DETAILS_MEMBER

  void Reflect(reflect::DeferredFields auto& f) {
// "#Type" gives the member's name as text, and the adjacent literals join into one tag, such as
// json:"web_target_details,omitempty".
#define MORVELIN_DETAILS_REFLECT(Type, key) f(#Type, Type, "json:\"" key ",omitempty\"");
    // Absent members are left out, so a target with one member present is written as an object
    // with one key.
    MORVELIN_TARGET_DETAILS_MEMBERS(MORVELIN_DETAILS_REFLECT)
#undef MORVELIN_DETAILS_REFLECT
  }

  // (host, port, found) from the first present of the database, Aerospike,
  // SSH, Windows and F5 members.
  std::tuple<std::string, std::string, bool> GetHostAndPort() const;
  // Writes into that same member; false (and no change) without one.
  bool SetHostAndPort(std::string_view host, std::string_view port);
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in target_details.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_TARGET_DETAILS_RECORDS(X) \
  X(morvelin::types::WalletDetails)              \
  X(morvelin::types::DbTargetDetails)            \
  X(morvelin::types::AerospikeTargetDetails)     \
  X(morvelin::types::MongoDBTargetDetails)       \
  X(morvelin::types::RabbitMQTargetDetails)      \
  X(morvelin::types::SSHTargetDetails)           \
  X(morvelin::types::WindowsTargetDetails)       \
  X(morvelin::types::LinkedTargetDetails)        \
  X(morvelin::types::LdapTargetDetails)          \
  X(morvelin::types::F5BigIpTargetDetails)       \
  X(morvelin::types::WebTargetDetails)           \
  X(morvelin::types::CustomTargetDetails)        \
  X(morvelin::types::TargetTypeDetailsInput)
// The same list feeds the instantiation in target_details.cpp, so adding a record to it once keeps
// declaration and definition in step.
MORVELIN_TYPES_TARGET_DETAILS_RECORDS(MORVELIN_REFLECT_EXTERN)
