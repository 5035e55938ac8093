#include "client/commands/gateway/log_destinations.h"

#include <array>
#include <iterator>

namespace morvelin::commands {

namespace {

#define MV_LF_TEXT(record, field) [](LogPart& p) -> std::string* { return &p.record.field; }
#define MV_LF_SWITCH(record, field) [](LogPart& p) -> bool* { return &p.record.field; }

constexpr std::string_view kTcpUdp[] = {"tcp", "udp"};
constexpr std::string_view kTextCef[] = {"text", "cef"};
constexpr std::string_view kTcpHttps[] = {"tcp", "https"};

constexpr std::string_view kUseExisting = "use-existing";

// ---- syslog ----------------------------------------------------------------------

constexpr LogFlag kSyslogFlags[] = {
    {.field = "Network", .flag = "network", .dft = "tcp", .help = "Syslog network [tcp/udp]",
     .merge = LogMerge::Given, .text = MV_LF_TEXT(SyslogConfig, SyslogNetwork), .allowed = kTcpUdp,
     .invalid = "invalid network {}"},
    {.field = "Host", .flag = "host", .help = "Syslog host", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(SyslogConfig, SyslogHost)},
    {.field = "TargetTag", .flag = "target-tag", .dft = kUseExisting, .help = "Syslog target tag",
     .merge = LogMerge::UseExisting, .text = MV_LF_TEXT(SyslogConfig, SyslogTargetTag)},
    {.field = "Formatter", .flag = "formatter", .dft = "text", .help = "Syslog formatter [text/cef]",
     .merge = LogMerge::Given, .text = MV_LF_TEXT(SyslogConfig, SyslogFormatter), .allowed = kTextCef,
     .invalid = "invalid formatter {}"},
    {.field = "EnableTLS", .flag = "enable-tls", .help = "Enable tls relevant only for network type TCP",
     .merge = LogMerge::Switch, .on = MV_LF_SWITCH(SyslogConfig, SyslogEnableTLS)},
    {.field = "CertificateFile", .flag = "certificate-file",
     .help = "Path to a file that contain syslog certificate in PEM format", .merge = LogMerge::CertificateFile},
    {.field = "TlsCertificate", .flag = "tls-certificate", .dft = kUseExisting,
     .help = "Syslog tls certificate (PEM format) in a Base64 format", .merge = LogMerge::Certificate,
     .text = MV_LF_TEXT(SyslogConfig, SyslogTlsCertificate)},
};
constexpr LogRequired kSyslogRequired[] = {
    {MV_LF_TEXT(SyslogConfig, SyslogNetwork), "missing network"},
    {MV_LF_TEXT(SyslogConfig, SyslogHost), "missing host"},
    {MV_LF_TEXT(SyslogConfig, SyslogFormatter), "missing formatter"},
};

// ---- splunk ----------------------------------------------------------------------

constexpr LogFlag kSplunkFlags[] = {
    {.field = "SplunkUrl", .flag = "splunk-url", .help = "Splunk server URL", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(SplunkConfig, SplunkUrl)},
    {.field = "SplunkToken", .flag = "splunk-token", .help = "Splunk token", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(SplunkConfig, SplunkToken), .warns = true, .secret = true},
    {.field = "Source", .flag = "source", .dft = kUseExisting, .help = "Splunk source",
     .merge = LogMerge::UseExisting, .text = MV_LF_TEXT(SplunkConfig, SplunkSource)},
    {.field = "SourceType", .flag = "source-type", .dft = kUseExisting, .help = "Splunk source type",
     .merge = LogMerge::UseExisting, .text = MV_LF_TEXT(SplunkConfig, SplunkSourcetype)},
    {.field = "Index", .flag = "index", .help = "Splunk index", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(SplunkConfig, SplunkIndex)},
    {.field = "EnableTLS", .flag = "enable-tls", .help = "Enable tls", .merge = LogMerge::Switch,
     .on = MV_LF_SWITCH(SplunkConfig, SplunkEnableTLS)},
    {.field = "CertificateFile", .flag = "certificate-file",
     .help = "Path to a file that contain splunk certificate in PEM format", .merge = LogMerge::CertificateFile},
    {.field = "TlsCertificate", .flag = "tls-certificate", .dft = kUseExisting,
     .help = "Splunk tls certificate (PEM format) in a Base64 format", .merge = LogMerge::Certificate,
     .text = MV_LF_TEXT(SplunkConfig, SplunkTlsCertificate)},
    {.field = "EnableBatch", .flag = "enable-batch", .dft = "true", .help = "Enable batch forwarding [true/false]",
     .merge = LogMerge::Batch, .text = MV_LF_TEXT(SplunkConfig, SplunkEnableBatch)},
};
constexpr LogPrompt kSplunkPrompts[] = {{MV_LF_TEXT(SplunkConfig, SplunkToken), "Splunk Token:", "splunk-token"}};
constexpr LogRequired kSplunkRequired[] = {
    {MV_LF_TEXT(SplunkConfig, SplunkUrl), "missing splunk-url"},
    {MV_LF_TEXT(SplunkConfig, SplunkToken), "missing splunk-token"},
    {MV_LF_TEXT(SplunkConfig, SplunkIndex), "missing index"},
};

// ---- logstash --------------------------------------------------------------------

constexpr LogFlag kLogstashFlags[] = {
    {.field = "Dns", .flag = "dns", .help = "Logstash dns", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(LogstashConfig, LogstashDns)},
    {.field = "Protocol", .flag = "protocol", .help = "Logstash protocol [tcp/udp]", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(LogstashConfig, LogstashProtocol), .allowed = kTcpUdp, .invalid = "invalid network {}"},
    {.field = "EnableTLS", .flag = "enable-tls", .help = "Enable tls", .merge = LogMerge::Switch,
     .on = MV_LF_SWITCH(LogstashConfig, LogstashEnableTLS)},
    {.field = "CertificateFile", .flag = "certificate-file",
     .help = "Path to a file that contain logstash certificate in PEM format", .merge = LogMerge::CertificateFile},
    {.field = "TlsCertificate", .flag = "tls-certificate", .dft = kUseExisting,
     .help = "Logstash tls certificate (PEM format) in a Base64 format", .merge = LogMerge::Certificate,
     .text = MV_LF_TEXT(LogstashConfig, LogstashTlsCertificate)},
};
constexpr LogRequired kLogstashRequired[] = {
    {MV_LF_TEXT(LogstashConfig, LogstashDns), "missing dns"},
    {MV_LF_TEXT(LogstashConfig, LogstashProtocol), "missing protocol"},
};

// ---- elasticsearch ---------------------------------------------------------------

constexpr std::string_view kElasticCloud = "elastic-server-cloudId";
constexpr std::string_view kElasticNodes = "elastic-server-nodes";
constexpr std::string_view kElasticApiKey = "elastic-auth-apiKey";
constexpr std::string_view kElasticUsrPwd = "elastic-auth-usrPwd";
constexpr LogValueMap kElasticServerTypes[] = {{"cloud", kElasticCloud}, {"nodes", kElasticNodes}};
constexpr LogValueMap kElasticAuthTypes[] = {{"api_key", kElasticApiKey}, {"password", kElasticUsrPwd}};
constexpr std::string_view kElasticServerWords[] = {"cloud", "nodes"};
constexpr std::string_view kElasticAuthWords[] = {"api_key", "password"};

constexpr LogFlag kElasticsearchFlags[] = {
    {.field = "Index", .flag = "index", .help = "Elasticsearch index", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(Elasticsearch, ElasticsearchIndex)},
    {.field = "ServerType", .flag = "server-type", .help = "Elasticsearch server type [nodes/cloud]",
     .merge = LogMerge::Given, .text = MV_LF_TEXT(Elasticsearch, ElasticsearchServerType),
     .mapping = kElasticServerTypes, .allowed = kElasticServerWords, .invalid = "invalid server type {}"},
    {.field = "Nodes", .flag = "nodes", .help = "Elasticsearch nodes relevant only for nodes server-type",
     .merge = LogMerge::Given, .text = MV_LF_TEXT(Elasticsearch, ElasticsearchNodes)},
    {.field = "CloudId", .flag = "cloud-id", .help = "Elasticsearch cloud id relevant only for cloud server-type",
     .merge = LogMerge::Given, .text = MV_LF_TEXT(Elasticsearch, ElasticsearchCloudId)},
    {.field = "AuthType", .flag = "auth-type", .help = "Elasticsearch auth type [api_key/password]",
     .merge = LogMerge::Given, .text = MV_LF_TEXT(Elasticsearch, ElasticsearchAuthType),
     .mapping = kElasticAuthTypes, .allowed = kElasticAuthWords, .invalid = "invalid auth type {}"},
    {.field = "ApiKey", .flag = "api-key", .help = "Elasticsearch api key relevant only for api_key auth-type",
     .merge = LogMerge::Given, .text = MV_LF_TEXT(Elasticsearch, ElasticsearchApiKey), .warns = true,
     .secret = true},
    {.field = "UserName", .flag = "user-name", .help = "Elasticsearch user name relevant only for password auth-type",
     .merge = LogMerge::Given, .text = MV_LF_TEXT(Elasticsearch, ElasticsearchUserName)},
    {.field = "Password", .flag = "password", .help = "Elasticsearch password relevant only for password auth-type",
     .merge = LogMerge::Given, .text = MV_LF_TEXT(Elasticsearch, ElasticsearchPassword), .warns = true,
     .secret = true},
    {.field = "EnableTLS", .flag = "enable-tls", .help = "Enable tls", .merge = LogMerge::Switch,
     .on = MV_LF_SWITCH(Elasticsearch, ElasticsearchEnableTLS)},
    {.field = "CertificateFile", .flag = "certificate-file",
     .help = "Path to a file that contain elasticsearch certificate in PEM format",
     .merge = LogMerge::CertificateFile},
    {.field = "TlsCertificate", .flag = "tls-certificate", .dft = kUseExisting,
     .help = "Elasticsearch tls certificate (PEM format) in a Base64 format", .merge = LogMerge::Certificate,
     .text = MV_LF_TEXT(Elasticsearch, ElasticsearchTlsCertificate)},
};
constexpr LogPrompt kElasticsearchPrompts[] = {
    {MV_LF_TEXT(Elasticsearch, ElasticsearchApiKey), "Api Key:", "api-key",
     MV_LF_TEXT(Elasticsearch, ElasticsearchAuthType), kElasticApiKey},
    {MV_LF_TEXT(Elasticsearch, ElasticsearchPassword), "Password:", "password",
     MV_LF_TEXT(Elasticsearch, ElasticsearchAuthType), kElasticUsrPwd},
};
constexpr LogRequired kElasticsearchRequired[] = {
    {MV_LF_TEXT(Elasticsearch, ElasticsearchIndex), "missing index"},
    {MV_LF_TEXT(Elasticsearch, ElasticsearchServerType), "missing server-type"},
    {MV_LF_TEXT(Elasticsearch, ElasticsearchAuthType), "missing auth-type"},
    {MV_LF_TEXT(Elasticsearch, ElasticsearchCloudId), "missing cloud-id for server-type cloud",
     MV_LF_TEXT(Elasticsearch, ElasticsearchServerType), kElasticCloud},
    {MV_LF_TEXT(Elasticsearch, ElasticsearchNodes), "missing nodes for server-type nodes",
     MV_LF_TEXT(Elasticsearch, ElasticsearchServerType), kElasticNodes},
    {MV_LF_TEXT(Elasticsearch, ElasticsearchApiKey), "missing api-key for auth-type api_key",
     MV_LF_TEXT(Elasticsearch, ElasticsearchAuthType), kElasticApiKey},
    {MV_LF_TEXT(Elasticsearch, ElasticsearchUserName), "missing user-name for auth-type password",
     MV_LF_TEXT(Elasticsearch, ElasticsearchAuthType), kElasticUsrPwd},
    {MV_LF_TEXT(Elasticsearch, ElasticsearchPassword), "missing password for auth-type password",
     MV_LF_TEXT(Elasticsearch, ElasticsearchAuthType), kElasticUsrPwd},
};

// ---- logz-io ---------------------------------------------------------------------

constexpr LogFlag kLogzIoFlags[] = {
    {.field = "LogzIoToken", .flag = "logz-io-token", .help = "Logz-io token", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(LogzIo, TargetLogzIoToken), .warns = true, .secret = true},
    {.field = "Protocol", .flag = "protocol", .help = "Logz-io protocol [tcp/https]", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(LogzIo, TargetLogzIoProtocol), .allowed = kTcpHttps, .invalid = "invalid protocol {}"},
};
constexpr LogPrompt kLogzIoPrompts[] = {{MV_LF_TEXT(LogzIo, TargetLogzIoToken), "Logz-io Token:", "logz-io-token"}};
constexpr LogRequired kLogzIoRequired[] = {
    {MV_LF_TEXT(LogzIo, TargetLogzIoToken), "missing logz-io-token"},
    {MV_LF_TEXT(LogzIo, TargetLogzIoProtocol), "missing protocol"},
};

// ---- aws-s3 ----------------------------------------------------------------------

constexpr std::string_view kAwsAccessKey = "aws_auth_type_access_key";
constexpr std::string_view kAwsAssumeRole = "aws_auth_type_assume_role";
constexpr LogValueMap kAwsAuthTypes[] = {
    {"access_key", kAwsAccessKey}, {"cloud_id", "aws_auth_type_cloud_id"}, {"assume_role", kAwsAssumeRole}};
constexpr std::string_view kAwsAuthWords[] = {"access_key", "cloud_id", "assume_role"};
constexpr LogOnlyWith kAccessIdOnlyWith[] = {
    {"auth-type", "access_key", "access-id should be used only with auth-type access_key"}};
constexpr LogOnlyWith kAccessKeyOnlyWith[] = {
    {"auth-type", "access_key", "access-key should be used only with auth-type access_key"}};
constexpr LogOnlyWith kRoleArnOnlyWith[] = {
    {"auth-type", "assume_role", "role-arn should be used only with auth-type assume_role"}};

constexpr LogFlag kAwsS3Flags[] = {
    {.field = "LogFolder", .flag = "log-folder", .dft = kUseExisting, .help = "AWS S3 destination folder for logs",
     .merge = LogMerge::UseExisting, .text = MV_LF_TEXT(AwsS3, LogFolder)},
    {.field = "BucketName", .flag = "bucket-name", .help = "AWS S3 bucket name", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(AwsS3, BucketName)},
    {.field = "AuthType", .flag = "auth-type", .help = "AWS auth type [access_key/cloud_id/assume_role]",
     .merge = LogMerge::Given, .text = MV_LF_TEXT(AwsS3, AwsAuthType), .mapping = kAwsAuthTypes,
     .allowed = kAwsAuthWords, .invalid = "invalid auth type {}"},
    {.field = "AccessId", .flag = "access-id", .help = "AWS access id relevant for access_key auth-type",
     .merge = LogMerge::Given, .text = MV_LF_TEXT(AwsS3, AwsAccessId), .onlyWith = kAccessIdOnlyWith},
    {.field = "AccessKey", .flag = "access-key", .help = "AWS access key relevant for access_key auth-type",
     .merge = LogMerge::Given, .text = MV_LF_TEXT(AwsS3, AwsAccessKey), .warns = true, .secret = true,
     .onlyWith = kAccessKeyOnlyWith},
    {.field = "Region", .flag = "region", .help = "AWS region", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(AwsS3, AwsRegion)},
    {.field = "RoleArn", .flag = "role-arn", .help = "AWS role arn relevant for assume_role auth-type",
     .merge = LogMerge::Given, .text = MV_LF_TEXT(AwsS3, AwsRoleARN), .onlyWith = kRoleArnOnlyWith},
};
constexpr LogPrompt kAwsS3Prompts[] = {
    {MV_LF_TEXT(AwsS3, AwsAccessKey), "Access Key:", "access-key", MV_LF_TEXT(AwsS3, AwsAuthType), kAwsAccessKey}};
constexpr LogRequired kAwsS3Required[] = {
    {MV_LF_TEXT(AwsS3, BucketName), "missing bucket-name"},
    {MV_LF_TEXT(AwsS3, AwsAuthType), "missing auth-type"},
    {MV_LF_TEXT(AwsS3, AwsAccessId), "missing access-id for auth-type access_key", MV_LF_TEXT(AwsS3, AwsAuthType),
     kAwsAccessKey},
    {MV_LF_TEXT(AwsS3, AwsAccessKey), "missing access-key for auth-type access_key", MV_LF_TEXT(AwsS3, AwsAuthType),
     kAwsAccessKey},
    {MV_LF_TEXT(AwsS3, AwsRoleARN), "missing role-arn for auth-type assume_role", MV_LF_TEXT(AwsS3, AwsAuthType),
     kAwsAssumeRole},
};

// ---- azure-analytics -------------------------------------------------------------

constexpr LogFlag kAzureAnalyticsFlags[] = {
    {.field = "WorkspaceId", .flag = "workspace-id", .help = "Azure workspace id", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(AzureAnalytics, AzureWorkspaceId)},
    {.field = "WorkspaceKey", .flag = "workspace-key", .help = "Azure workspace key", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(AzureAnalytics, AzureWorkspaceKey), .warns = true, .secret = true},
    {.field = "EnableBatch", .flag = "enable-batch", .dft = "true", .help = "Enable batch forwarding [true/false]",
     .merge = LogMerge::Batch, .text = MV_LF_TEXT(AzureAnalytics, AzureEnableBatch)},
};
constexpr LogPrompt kAzureAnalyticsPrompts[] = {
    {MV_LF_TEXT(AzureAnalytics, AzureWorkspaceKey), "Workspace Key:", "workspace-key"}};
constexpr LogRequired kAzureAnalyticsRequired[] = {
    {MV_LF_TEXT(AzureAnalytics, AzureWorkspaceId), "missing workspace-id"},
    {MV_LF_TEXT(AzureAnalytics, AzureWorkspaceKey), "missing workspace-key"},
};

// ---- datadog ---------------------------------------------------------------------

constexpr LogFlag kDatadogFlags[] = {
    {.field = "Host", .flag = "host", .help = "Datadog host", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(Datadog, DatadogHost)},
    {.field = "ApiKey", .flag = "api-key", .help = "Datadog api key", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(Datadog, DatadogApiKey), .warns = true, .secret = true},
    {.field = "LogSource", .flag = "log-source", .dft = kUseExisting, .help = "Datadog log source",
     .merge = LogMerge::UseExisting, .text = MV_LF_TEXT(Datadog, DatadogLogSource)},
    {.field = "LogTags", .flag = "log-tags", .dft = kUseExisting,
     .help = R"(A comma-separated list of Datadog log tags formatted as \"key:value\" strings)",
     .merge = LogMerge::UseExisting, .text = MV_LF_TEXT(Datadog, DatadogLogTags)},
    {.field = "LogService", .flag = "log-service", .dft = kUseExisting, .help = "Datadog log service",
     .merge = LogMerge::UseExisting, .text = MV_LF_TEXT(Datadog, DatadogLogService)},
};
constexpr LogPrompt kDatadogPrompts[] = {{MV_LF_TEXT(Datadog, DatadogApiKey), "Api Key:", "api-key"}};
constexpr LogRequired kDatadogRequired[] = {
    {MV_LF_TEXT(Datadog, DatadogHost), "missing host"},
    {MV_LF_TEXT(Datadog, DatadogApiKey), "missing api-key"},
};

// ---- sumologic -------------------------------------------------------------------

constexpr LogFlag kSumologicFlags[] = {
    {.field = "Endpoint", .flag = "endpoint", .help = "Sumologic endpoint URL", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(Sumologic, SumologicEndPointURL), .warns = true, .secret = true},
    {.field = "SumologicTags", .flag = "sumologic-tags", .dft = kUseExisting,
     .help = "A comma-separated list of Sumologic tags", .merge = LogMerge::UseExisting,
     .text = MV_LF_TEXT(Sumologic, SumologicTags)},
    {.field = "Host", .flag = "host", .dft = kUseExisting, .help = "Sumologic host", .merge = LogMerge::UseExisting,
     .text = MV_LF_TEXT(Sumologic, SumologicHost)},
};
constexpr LogPrompt kSumologicPrompts[] = {{MV_LF_TEXT(Sumologic, SumologicEndPointURL), "Endpoint:", "endpoint"}};
constexpr LogRequired kSumologicRequired[] = {{MV_LF_TEXT(Sumologic, SumologicEndPointURL), "missing endpoint"}};

// ---- google-chronicle ------------------------------------------------------------

bool isChronicleRegion(std::string_view region) { return voduv::ChronicleRegionBaseURL(region) != nullptr; }

constexpr LogFlag kGoogleChronicleFlags[] = {
    {.field = "ServiceAccountKey", .flag = "gcp-key", .merge = LogMerge::GcpKey,
     .text = MV_LF_TEXT(GoogleChronicle, ServiceAccountKey), .secret = true,
     .notBase64 = "gcp-key should be in base64 format"},
    {.field = "CustomerId", .flag = "customer-id", .help = "Google chronicle customer id", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(GoogleChronicle, CustomerID)},
    {.field = "Region", .flag = "region",
     .help = "Google chronicle region [eu_multi_region/london/us_multi_region/singapore/tel_aviv/toronto/sydney/"
             "frankfurt/zurich/dammam/mumbai/tokyo]",
     .merge = LogMerge::Given, .text = MV_LF_TEXT(GoogleChronicle, Region), .accepts = isChronicleRegion,
     .invalid = "invalid region {}"},
    {.field = "LogType", .flag = "log-type", .help = "Google chronicle log type", .merge = LogMerge::Given,
     .text = MV_LF_TEXT(GoogleChronicle, LogType)},
};
constexpr LogRequired kGoogleChronicleRequired[] = {
    {MV_LF_TEXT(GoogleChronicle, ServiceAccountKey), "missing gcp-key"},
    {MV_LF_TEXT(GoogleChronicle, CustomerID), "missing customer-id"},
    {MV_LF_TEXT(GoogleChronicle, Region), "missing region"},
    {MV_LF_TEXT(GoogleChronicle, LogType), "missing log-type"},
};

#undef MV_LF_TEXT
#undef MV_LF_SWITCH

static_assert(std::size(kSyslogFlags) <= kMaxLogFlags && std::size(kSplunkFlags) <= kMaxLogFlags &&
              std::size(kLogstashFlags) <= kMaxLogFlags && std::size(kElasticsearchFlags) <= kMaxLogFlags &&
              std::size(kLogzIoFlags) <= kMaxLogFlags && std::size(kAwsS3Flags) <= kMaxLogFlags &&
              std::size(kAzureAnalyticsFlags) <= kMaxLogFlags && std::size(kDatadogFlags) <= kMaxLogFlags &&
              std::size(kSumologicFlags) <= kMaxLogFlags && std::size(kGoogleChronicleFlags) <= kMaxLogFlags);

}  // namespace

const LogDestination kLogDestinationSyslog{
    .word = "syslog",
    .targetLogType = "syslog",
    .desc = "Updates Log Forwarding config for syslog",
    .sessionDesc = "Updates Session Log Forwarding config for syslog",
    .flags = kSyslogFlags,
    .required = kSyslogRequired,
    .udpFlag = "network",
};
const LogDestination kLogDestinationSplunk{
    .word = "splunk",
    .targetLogType = "splunk",
    .desc = "Updates Log Forwarding config for splunk",
    .sessionDesc = "Updates Session Log Forwarding config for splunk",
    .flags = kSplunkFlags,
    .prompts = kSplunkPrompts,
    .required = kSplunkRequired,
};
const LogDestination kLogDestinationLogstash{
    .word = "logstash",
    .targetLogType = "logstash",
    .desc = "Updates Log Forwarding config for logstash",
    .sessionDesc = "Updates Session Log Forwarding config for logstash",
    .flags = kLogstashFlags,
    .required = kLogstashRequired,
    .udpFlag = "protocol",
};
const LogDestination kLogDestinationElasticsearch{
    .word = "elasticsearch",
    .targetLogType = "elasticSearch",
    .desc = "Updates Log Forwarding config for elasticsearch",
    .sessionDesc = "Updates Session Log Forwarding config for elasticsearch",
    .flags = kElasticsearchFlags,
    .prompts = kElasticsearchPrompts,
    .required = kElasticsearchRequired,
};
const LogDestination kLogDestinationLogzIo{
    .word = "logz-io",
    .targetLogType = "logz_io",
    .desc = "Updates Log Forwarding config for logz-io",
    .sessionDesc = "Updates Session Log Forwarding config for logz-io",
    .flags = kLogzIoFlags,
    .prompts = kLogzIoPrompts,
    .required = kLogzIoRequired,
};
const LogDestination kLogDestinationAwsS3{
    .word = "aws-s3",
    .targetLogType = "aws_s3",
    .desc = "Updates Log Forwarding config for aws-s3",
    .sessionDesc = "Updates Session Log Forwarding config for aws-s3",
    .flags = kAwsS3Flags,
    .prompts = kAwsS3Prompts,
    .required = kAwsS3Required,
};
const LogDestination kLogDestinationAzureAnalytics{
    .word = "azure-analytics",
    .targetLogType = "azure_log_analytics",
    .desc = "Updates Log Forwarding config for azure-analytics",
    .sessionDesc = "Updates Session Log Forwarding config for azure-analytics",
    .flags = kAzureAnalyticsFlags,
    .prompts = kAzureAnalyticsPrompts,
    .required = kAzureAnalyticsRequired,
};
const LogDestination kLogDestinationDatadog{
    .word = "datadog",
    .targetLogType = "datadog",
    .desc = "Updates Log Forwarding config for datadog",
    .sessionDesc = "Updates Session Log Forwarding config for datadog",
    .flags = kDatadogFlags,
    .prompts = kDatadogPrompts,
    .required = kDatadogRequired,
};
const LogDestination kLogDestinationSumologic{
    .word = "sumologic",
    .targetLogType = "sumo_logic",
    .desc = "Updates Log Forwarding config for sumologic",
    .sessionDesc = "Updates Session Log Forwarding config for sumologic",
    .flags = kSumologicFlags,
    .prompts = kSumologicPrompts,
    .required = kSumologicRequired,
};
const LogDestination kLogDestinationGoogleChronicle{
    .word = "google-chronicle",
    .targetLogType = "google_chronicle",
    .desc = "Updates Log Forwarding config for google-chronicle",
    .sessionDesc = "Updates Session Log Forwarding config for google-chronicle",
    .flags = kGoogleChronicleFlags,
    .required = kGoogleChronicleRequired,
    .gcpKey = true,
};
const LogDestination kLogDestinationStdout{
    .word = "stdout",
    .targetLogType = "std_out",
    .desc = "Updates Log Forwarding config for standard output",
    .sessionDesc = "Updates Session Log Forwarding config for standard output",
};

std::span<const LogDestination* const> LogDestinations() {
  static const std::array<const LogDestination*, 11> kAll{
      &kLogDestinationSyslog,       &kLogDestinationSplunk,         &kLogDestinationLogstash,
      &kLogDestinationElasticsearch, &kLogDestinationLogzIo,         &kLogDestinationAwsS3,
      &kLogDestinationAzureAnalytics, &kLogDestinationDatadog,       &kLogDestinationSumologic,
      &kLogDestinationGoogleChronicle, &kLogDestinationStdout};
  return kAll;
}

void maskLogForwardingSecrets(LogPart& part) {
  for (const LogDestination* d : LogDestinations()) {
    for (const LogFlag& f : d->flags) {
      if (!f.secret || f.text == nullptr) continue;
      std::string* v = f.text(part);
      if (!v->empty()) *v = "*** MASKED ***";
    }
  }
}

}  // namespace morvelin::commands
