// The "LogForwarding" part: whether and where the cluster's gateways
// forward their logs, with one settings record per kind of target.
#pragma once

#include <string>
#include <string_view>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/voduv/gwconf/part.h"
#include "infra/types/text_types.h"

namespace morvelin::voduv {

// Settings for a Splunk target. SplunkToken and SplunkTlsCertificate go through Encrypt and
// Decrypt; the URL, source and index fields are stored as given.
struct SplunkLogForwardingConfig {
  std::string SplunkUrl, SplunkToken, SplunkSource, SplunkSourcetype, SplunkIndex;
  bool SplunkEnableTLS = false;
  // SplunkEnableBatch is text, unlike the TLS switch, so an unset value (empty) stays distinct
  // from an explicit "false".
  std::string SplunkTlsCertificate, SplunkEnableBatch;
  // The name in each tag is the key in stored JSON, so renaming a member is harmless but changing
  // its tag cuts off values already stored. With omitempty, empty strings and false are left out,
  // and a fresh record that lacks the key keeps its default.
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SplunkUrl, R"(json:"splunk_url,omitempty")");
    MV_FIELD(SplunkToken, R"(json:"splunk_token,omitempty")");
    MV_FIELD(SplunkSource, R"(json:"splunk_source,omitempty")");
    MV_FIELD(SplunkSourcetype, R"(json:"splunk_sourcetype,omitempty")");
    MV_FIELD(SplunkIndex, R"(json:"splunk_index,omitempty")");
    MV_FIELD(SplunkEnableTLS, R"(json:"splunk_enable_tls,omitempty")");
    MV_FIELD(SplunkTlsCertificate, R"(json:"splunk_tls_certificate,omitempty")");
    MV_FIELD(SplunkEnableBatch, R"(json:"splunk_enable_batch,omitempty")");
  }
};

// Settings for a syslog target. The TLS certificate is the one field here that is encrypted.
struct SyslogLogForwardingConfig {
  std::string SyslogNetwork, SyslogHost, SyslogTargetTag, SyslogFormatter;
  // False is dropped from the JSON, so a stored record without syslog_enable_tls loads with TLS
  // off.
  bool SyslogEnableTLS = false;
  std::string SyslogTlsCertificate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SyslogNetwork, R"(json:"syslog_network,omitempty")");
    MV_FIELD(SyslogHost, R"(json:"syslog_host,omitempty")");
    MV_FIELD(SyslogTargetTag, R"(json:"syslog_target_tag,omitempty")");
    MV_FIELD(SyslogFormatter, R"(json:"syslog_formatter,omitempty")");
    MV_FIELD(SyslogEnableTLS, R"(json:"syslog_enable_tls,omitempty")");
    MV_FIELD(SyslogTlsCertificate, R"(json:"syslog_tls_certificate,omitempty")");
  }
};

// Settings for a Logstash target. As with syslog, just the TLS certificate is encrypted; the
// address and protocol stay readable in the stored record.
struct LogstashLogForwardingConfig {
  std::string LogstashDns, LogstashProtocol;
  bool LogstashEnableTLS = false;
  std::string LogstashTlsCertificate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(LogstashDns, R"(json:"logstash_dns,omitempty")");
    MV_FIELD(LogstashProtocol, R"(json:"logstash_protocol,omitempty")");
    MV_FIELD(LogstashEnableTLS, R"(json:"logstash_enable_tls,omitempty")");
    MV_FIELD(LogstashTlsCertificate, R"(json:"logstash_tls_certificate,omitempty")");
  }
};

// Settings for an Elasticsearch target, with room for both an API key and a user name with
// password. Encrypt treats the key, the password and the TLS certificate as secrets whatever
// ElasticsearchAuthType says, so a value left over from another way of signing in is encrypted as
// well.
struct ElasticsearchLogForwardingConfig {
  // The user name, cloud id and node list are not in the secret walk and are stored as entered.
  std::string ElasticsearchIndex, ElasticsearchNodes, ElasticsearchCloudId, ElasticsearchApiKey,
      ElasticsearchUserName, ElasticsearchPassword, ElasticsearchServerType, ElasticsearchAuthType;
  bool ElasticsearchEnableTLS = false;
  std::string ElasticsearchTlsCertificate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ElasticsearchIndex, R"(json:"elasticsearch_index,omitempty")");
    MV_FIELD(ElasticsearchNodes, R"(json:"elasticsearch_nodes,omitempty")");
    MV_FIELD(ElasticsearchCloudId, R"(json:"elasticsearch_cloud_id,omitempty")");
    MV_FIELD(ElasticsearchApiKey, R"(json:"elasticsearch_api_key,omitempty")");
    MV_FIELD(ElasticsearchUserName, R"(json:"elasticsearch_user_name,omitempty")");
    MV_FIELD(ElasticsearchPassword, R"(json:"elasticsearch_password,omitempty")");
    MV_FIELD(ElasticsearchServerType, R"(json:"elasticsearch_server_type,omitempty")");
    MV_FIELD(ElasticsearchAuthType, R"(json:"elasticsearch_auth_type,omitempty")");
    MV_FIELD(ElasticsearchEnableTLS, R"(json:"elasticsearch_enable_tls,omitempty")");
    MV_FIELD(ElasticsearchTlsCertificate, R"(json:"elasticsearch_tls_certificate,omitempty")");
  }
};

// Settings for a Logz.io target. The token is encrypted and the protocol is not.
struct LogzIoLogForwardingConfig {
  std::string TargetLogzIoToken, TargetLogzIoProtocol;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetLogzIoToken, R"(json:"target_logz_io_token,omitempty")");
    MV_FIELD(TargetLogzIoProtocol, R"(json:"target_logz_io_protocol,omitempty")");
  }
};

// Settings for an S3 target. AwsAccessKey is the one encrypted field; AwsAccessId, its public
// half, and the role ARN stay in the clear.
struct AwsS3LogForwardingConfig {
  std::string LogFolder, BucketName, AwsAccessId, AwsAccessKey, AwsRegion;
  // This flag has no effect on encryption: an AwsAccessKey that is set is still processed when the
  // flag is true.
  bool AwsUseGatewayCloudIdentity = false;
  std::string AwsAuthType, AwsRoleARN;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(LogFolder, R"(json:"log_folder,omitempty")");
    MV_FIELD(BucketName, R"(json:"bucket_name,omitempty")");
    MV_FIELD(AwsAccessId, R"(json:"aws_access_id,omitempty")");
    MV_FIELD(AwsAccessKey, R"(json:"aws_access_key,omitempty")");
    MV_FIELD(AwsRegion, R"(json:"aws_region,omitempty")");
    MV_FIELD(AwsUseGatewayCloudIdentity, R"(json:"aws_use_gateway_cloud_identity,omitempty")");
    MV_FIELD(AwsAuthType, R"(json:"aws_auth_type,omitempty")");
    MV_FIELD(AwsRoleARN, R"(json:"aws_role_arn,omitempty")");
  }
};

// Settings for an Azure Log Analytics target. The workspace key is encrypted, while the workspace
// id is stored as given.
struct AzureLogAnalyticsForwardingConfig {
  // AzureEnableBatch is text like SplunkEnableBatch, so empty means not set.
  std::string AzureWorkspaceId, AzureWorkspaceKey, AzureEnableBatch;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AzureWorkspaceId, R"(json:"azure_workspace_id,omitempty")");
    MV_FIELD(AzureWorkspaceKey, R"(json:"azure_workspace_key,omitempty")");
    MV_FIELD(AzureEnableBatch, R"(json:"azure_enable_batch,omitempty")");
  }
};

// Settings for a Datadog target. The API key is encrypted; host, source, tags and service are
// plain labels and stay readable.
struct DatadogForwardingConfig {
  std::string DatadogHost, DatadogApiKey, DatadogLogSource, DatadogLogTags, DatadogLogService;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DatadogHost, R"(json:"datadog_host,omitempty")");
    MV_FIELD(DatadogApiKey, R"(json:"datadog_api_key,omitempty")");
    MV_FIELD(DatadogLogSource, R"(json:"datadog_log_source,omitempty")");
    MV_FIELD(DatadogLogTags, R"(json:"datadog_log_tags,omitempty")");
    MV_FIELD(DatadogLogService, R"(json:"datadog_log_service,omitempty")");
  }
};

// Settings for a Sumo Logic target. The whole endpoint URL is handled as a secret, so it must be
// decrypted before it can be used as an address.
struct SumologicLogForwardingConfig {
  std::string SumologicEndPointURL, SumologicTags, SumologicHost;
  void Reflect(reflect::DeferredFields auto& f) {
    // The stored keys in this record do not follow the member names: SumologicEndPointURL is kept
    // as sumo_logic_endpoint.
    MV_FIELD(SumologicEndPointURL, R"(json:"sumo_logic_endpoint,omitempty")");
    MV_FIELD(SumologicTags, R"(json:"sumo_logic_tags,omitempty")");
    MV_FIELD(SumologicHost, R"(json:"sumo_logic_host,omitempty")");
  }
};

// Settings for a Google Chronicle target. The service account key is encrypted; Region is plain
// text that this record does not check, and ChronicleRegionBaseURL returns null for a name it does
// not know.
struct GoogleChronicleForwardingConfig {
  std::string ServiceAccountKey, CustomerID, Region, LogType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ServiceAccountKey, R"(json:"service_account_key,omitempty")");
    MV_FIELD(CustomerID, R"(json:"customer_id,omitempty")");
    MV_FIELD(Region, R"(json:"region,omitempty")");
    MV_FIELD(LogType, R"(json:"log_type,omitempty")");
  }
};

// Holds the settings of every target side by side, so switching TargetLogType does not discard
// what was entered for another one. Scan loads the stored form with its secrets still encrypted,
// and Decrypt must run before they are read.
struct LogForwardingConfigPart {
  bool RidirEnable = false;
  bool JsonOutput = false;
  std::string RidirURLConfig;
  std::string TargetLogType;
  // The interval is kept as text and not parsed here, so an unset interval (empty, left out of the
  // JSON) differs from "0".
  std::string PullIntervalSec;
  SplunkLogForwardingConfig SplunkConfig;
  SyslogLogForwardingConfig SyslogConfig;
  LogstashLogForwardingConfig LogstashConfig;
  ElasticsearchLogForwardingConfig Elasticsearch;
  LogzIoLogForwardingConfig LogzIo;
  AwsS3LogForwardingConfig AwsS3;
  AzureLogAnalyticsForwardingConfig AzureAnalytics;
  DatadogForwardingConfig Datadog;
  SumologicLogForwardingConfig Sumologic;
  GoogleChronicleForwardingConfig GoogleChronicle;
  void Reflect(reflect::DeferredFields auto& f) {
    // There is no omitempty on this tag, so a disabled part is still written with an explicit
    // false.
    MV_FIELD(RidirEnable, R"(json:"ridir_enable")");
    MV_FIELD(JsonOutput, R"(json:"json_output,omitempty")");
    MV_FIELD(RidirURLConfig, R"(json:"ridir_url,omitempty")");
    MV_FIELD(TargetLogType, R"(json:"target_log_type,omitempty")");
    MV_FIELD(PullIntervalSec, R"(json:"pull_interval_sec,omitempty")");
    // The target records lack omitempty as well: an untouched one appears as an empty object, not
    // as a missing key.
    MV_FIELD(SplunkConfig, R"(json:"splunk_config")");
    MV_FIELD(SyslogConfig, R"(json:"syslog_config")");
    MV_FIELD(LogstashConfig, R"(json:"logstash_config")");
    MV_FIELD(Elasticsearch, R"(json:"elasticsearch_config")");
    MV_FIELD(LogzIo, R"(json:"logz_io_config")");
    MV_FIELD(AwsS3, R"(json:"aws_s3_config")");
    MV_FIELD(AzureAnalytics, R"(json:"azure_analytics_config")");
    MV_FIELD(Datadog, R"(json:"datadog_config")");
    MV_FIELD(Sumologic, R"(json:"sumo_logic_config")");
    MV_FIELD(GoogleChronicle, R"(json:"google_chronicle_config")");
  }
  // Fills this record from the stored value and does no decryption.
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this); }
  // Each target's secret fields that are set, whatever target is in use.
  Result<void> Encrypt(const EncDecFunc& f);
  // Both directions need the same fields in the same order, so the walk is shared and f alone
  // decides what happens. Running it twice with an encrypting f would encrypt twice.
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
};

// The twelve regions of the Chronicle target: region name -> base address of
// that region's ingestion service; null for any other name. The gateway's
// sink sends there, the log forwarding commands accept only these names.
const std::string* ChronicleRegionBaseURL(std::string_view region);

}  // namespace morvelin::voduv

// The type descriptions of these records are compiled once, in log_forwarding.cpp;
// every other unit calls them.
#define MORVELIN_VODUV_GWCONF_LOG_FORWARDING_RECORDS(X) \
  X(morvelin::voduv::SplunkLogForwardingConfig)         \
  X(morvelin::voduv::SyslogLogForwardingConfig)         \
  X(morvelin::voduv::LogstashLogForwardingConfig)       \
  X(morvelin::voduv::ElasticsearchLogForwardingConfig)  \
  X(morvelin::voduv::LogzIoLogForwardingConfig)         \
  X(morvelin::voduv::AwsS3LogForwardingConfig)          \
  X(morvelin::voduv::AzureLogAnalyticsForwardingConfig) \
  X(morvelin::voduv::DatadogForwardingConfig)           \
  X(morvelin::voduv::SumologicLogForwardingConfig)      \
  X(morvelin::voduv::GoogleChronicleForwardingConfig)   \
  X(morvelin::voduv::LogForwardingConfigPart)
// A new target record needs its own line in the list above, as both this expansion and the one in
// log_forwarding.cpp are driven by it.
MORVELIN_VODUV_GWCONF_LOG_FORWARDING_RECORDS(MORVELIN_REFLECT_EXTERN)
