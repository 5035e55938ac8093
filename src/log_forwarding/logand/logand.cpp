/*
 * Turns the forwarding settings into a working log target. InitTarget reads the target kind and
 * passes control to one builder, which reads its own keys, if it has any, and hands the values to
 * the sink's constructor; the result pairs a logger with an optional closer. A key that cannot be
 * read comes through as empty text, so it causes an error only where a check or a constructor
 * refuses empty text. Overridden service addresses sit in mutex-guarded state that builders copy,
 * so they must be set before InitTarget runs.
 */
#include "log_forwarding/logand/logand.h"

#include <mutex>

#include <fmt/format.h>

#include "core/gofmt.h"
#include "core/urlx.h"
#include "infra/log/structured.h"
#include "infra/morvelin_api/voduv/gwconf/log_forwarding.h"
#include "infra/log/structured_log_ex.h"
#include "log_forwarding/sinks/aws_s3.h"
#include "log_forwarding/sinks/azure_analytics.h"
#include "log_forwarding/sinks/chronicle.h"
#include "log_forwarding/sinks/datadog.h"
#include "log_forwarding/sinks/elasticsearch.h"
#include "log_forwarding/sinks/logstash.h"
#include "log_forwarding/sinks/sinks.h"
#include "log_forwarding/sinks/splunk.h"
#include "log_forwarding/sinks/syslog_target.h"

namespace morvelin::logand {

using infra_config::Manager;

// The value is percent-decoded: "a%2Bb" gives "a+b", a plain "+" stays, and text that cannot be
// decoded, such as "50%", counts as a failure. Callers cannot tell a missing key from an empty
// one.
std::string read(Manager& cfg, std::string_view key) {
  auto v = cfg.GetFromFirstConfigFile(key);
  if (!v) {
    log::Error(v.error(), fmt::format("failed to read {} from configs files. Error: {}", key, v.error().Message()));
    return "";
  }
  return *v;
}

// For secrets in which a percent sequence is part of the value: "a%2Bb" stays as it is.
std::string readRow(Manager& cfg, std::string_view key) {
  auto v = cfg.GetRawFromFirstConfigFile(key);
  if (!v) {
    log::Error(v.error(), "failed to read from configs files");
    return "";
  }
  return *v;
}

Result<std::optional<log::TlsConfiguration>> getTlsConfiguration(std::string_view certificate,
                                                                 std::string_view enable) {
  static const std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  bool on = false;
  for (auto t : kTrue) on = on || enable == t;
  // With TLS off the certificate is not looked at, so a malformed one does not fail the set-up.
  if (!on) return std::optional<log::TlsConfiguration>();
  log::TlsConfiguration rec;
  rec.EnableTLS = true;
  auto pem = urlx::Base64StdDecode(certificate);
  if (!pem) return Fail(Wrapf(pem.error(), "can't decode {} value, Error: {}", certificate));
  // Only the marker of a PEM block is looked for; the block's content is not parsed here. Empty
  // text passes and leaves the default trust.
  if (!pem->empty() && pem->find("-----BEGIN ") == std::string::npos) {
    return Fail("failed to parse PEM certificate");
  }
  rec.TlsCertificate = *pem;
  return std::optional<log::TlsConfiguration>(std::move(rec));
}

namespace {

std::mutex addressesMu;
std::optional<ServiceAddresses> addresses;

// Returns a copy, so a builder works on one consistent set without holding the lock. A later
// SetServiceAddresses is seen by the next call only.
ServiceAddresses Addresses() {
  std::lock_guard lk(addressesMu);
  return addresses.value_or(ServiceAddresses{});
}

Result<Target> initStdOut() {
  auto lib = std::make_shared<log::StructuredLogger>();
  // Descriptor 2 is standard error, whatever the kind's name suggests.
  lib->SetOutput(log::FdOutput(2));
  return Target{std::make_shared<log::structuredLogEx>(lib), nullptr};
}

Result<Target> initAwsS3(Manager& cfg) {
  auto prefix = read(cfg, "target_s3_folder_prefix");
  auto bucket = read(cfg, "target_s3_bucket_name");
  auto accessID = read(cfg, "target_s3_aws_access_id");
  // Read raw: decoding would turn a secret such as "se%2Bcret" into "se+cret", and the credentials
  // would no longer match.
  auto secret = readRow(cfg, "target_s3_aws_access_key");
  auto region = read(cfg, "target_s3_aws_region");
  // This flag needs the exact text "true"; the wider list of getTlsConfiguration does not apply,
  // so "1" means off.
  bool cloudIdentity = read(cfg, "target_s3_aws_use_gateway_cloud_identity") == "true";
  auto authType = read(cfg, "target_s3_aws_auth_type");
  auto roleArn = read(cfg, "target_s3_aws_role_arn");
  bool json = read(cfg, "ridir_json_output") == "true";
  auto where = Addresses();
  log::AwsS3Options opts;
  opts.endpoint = where.s3Endpoint;
  opts.stsEndpoint = where.stsEndpoint;
  // Assigned only when set, because an empty value would overwrite the default that AwsS3Options
  // brings along.
  if (!where.s3BaseFolder.empty()) opts.baseFolder = where.s3BaseFolder;
  if (where.clock) opts.clock = where.clock;
  MORVELIN_TRY(built,
               log::NewAwsS3(prefix, bucket, accessID, secret, region, authType, roleArn, json, cloudIdentity, opts));
  return Target{std::move(built.first), std::move(built.second)};
}

Result<Target> initSplunk(Manager& cfg) {
  splunk::Settings s;
  s.index = read(cfg, "target_splunk_index");
  s.source = read(cfg, "target_splunk_source");
  s.sourceType = read(cfg, "target_splunk_sourcetype");
  s.url = read(cfg, "target_splunk_url");
  s.token = read(cfg, "target_splunk_token");
  auto cert = read(cfg, "target_splunk_tls_certificate");
  auto enable = read(cfg, "target_splunk_enable_tls");
  MORVELIN_TRY(tls, getTlsConfiguration(cert, enable));
  s.tls = tls;
  MORVELIN_TRY(built, splunk::NewSplunk(s));
  return Target{std::move(built.first), std::move(built.second)};
}

Result<Target> initSyslog(Manager& cfg) {
  log::SyslogSettings s;
  s.network = read(cfg, "target_syslog_network");
  s.host = read(cfg, "target_syslog_host");
  s.tag = read(cfg, "target_syslog_tag");
  s.formatter = read(cfg, "target_syslog_formatter");
  // Exact match: empty is allowed, "TEXT" is refused. This comes before the certificate check, so
  // a wrong formatter is reported first.
  if (s.formatter != "" && s.formatter != "text" && s.formatter != "cef") {
    return Fail("format type is invalid {}", s.formatter);
  }
  auto cert = read(cfg, "target_syslog_tls_certificate");
  auto enable = read(cfg, "target_syslog_enable_tls");
  MORVELIN_TRY(tls, getTlsConfiguration(cert, enable));
  // Stays unset when TLS is off. Of the record, only the certificate is passed on, and it may be
  // empty.
  if (tls) s.tls = log::TlsDial{tls->TlsCertificate};
  MORVELIN_TRY(logger, log::NewSyslogLog(s));
  return Target{std::move(logger), nullptr};
}

Result<Target> initDatadog(Manager& cfg) {
  auto host = read(cfg, "target_datadog_host");
  auto apiKey = read(cfg, "target_datadog_api_key");
  auto source = read(cfg, "target_datadog_log_source");
  auto tags = read(cfg, "target_datadog_log_tags");
  auto service = read(cfg, "target_datadog_log_service");
  MORVELIN_TRY(built, log::NewDatadogLog(host, apiKey, source, tags, service));
  return Target{std::move(built.first), std::move(built.second)};
}

Result<Target> initLogzIO(Manager& cfg) {
  auto token = read(cfg, "target_logz_io_token");
  auto protocol = read(cfg, "target_logz_io_protocol");
  auto where = Addresses();
  log::LogzioTcpOptions opts;
  if (!where.logzTcpAddress.empty()) opts.address = where.logzTcpAddress;
  if (!where.logzHttpsURL.empty()) opts.httpsURL = where.logzHttpsURL;
  // Unlike the addresses, this may be copied when empty: then only the system's authorities are
  // trusted.
  opts.rootsPem = where.logzRootsPem;
  MORVELIN_TRY(built, log::NewLogzIO(token, protocol, "", {}, opts));
  return Target{std::move(built.first), std::move(built.second)};
}

Result<Target> initLogstash(Manager& cfg) {
  auto dns = read(cfg, "target_logstash_dns");
  auto protocol = read(cfg, "target_logstash_protocol");
  auto cert = read(cfg, "target_logstash_tls_certificate");
  auto enable = read(cfg, "target_logstash_enable_tls");
  MORVELIN_TRY(tls, getTlsConfiguration(cert, enable));
  // Gives no Result: a server that is down does not stop the set-up.
  auto built = log::NewLogstashLog(dns, protocol, tls);
  return Target{std::move(built.first), std::move(built.second)};
}

Result<Target> initSumologic(Manager& cfg) {
  auto endpoint = read(cfg, "target_sumologic_endpoint_url");
  auto tags = read(cfg, "target_sumologic_tags");
  auto host = read(cfg, "target_sumologic_host");
  MORVELIN_TRY(built, log::NewSumologicLog(endpoint, tags, host));
  return Target{std::move(built.first), std::move(built.second)};
}

Result<Target> initElasticSearch(Manager& cfg) {
  auto index = read(cfg, "target_elasticsearch_index");
  auto serverType = read(cfg, "target_elasticsearch_server_type");
  // Keys outside the chosen server and auth type are not read and stay empty, so leftover settings
  // do not reach the constructor. With "elastic-server-cloudId", for example, a configured node
  // list is ignored.
  std::string nodes, cloudID, apiKey, user, password;
  if (serverType == "elastic-server-nodes") {
    nodes = read(cfg, "target_elasticsearch_nodes");
  } else if (serverType == "elastic-server-cloudId") {
    cloudID = read(cfg, "target_elasticsearch_cloud_id");
  } else {
    return Fail("invalid server type {}", serverType);
  }
  auto authType = read(cfg, "target_elasticsearch_auth_type");
  if (authType == "elastic-auth-apiKey") {
    apiKey = read(cfg, "target_elasticsearch_api_key");
  } else if (authType == "elastic-auth-usrPwd") {
    user = read(cfg, "target_elasticsearch_user_name");
    password = read(cfg, "target_elasticsearch_password");
  } else {
    return Fail("invalid auth type {}", authType);
  }
  auto cert = read(cfg, "target_elasticsearch_tls_certificate");
  auto enable = read(cfg, "target_elasticsearch_enable_tls");
  MORVELIN_TRY(tls, getTlsConfiguration(cert, enable));
  MORVELIN_TRY(built, log::NewElasticsearch(nodes, cloudID, apiKey, user, password, index, tls));
  return Target{std::move(built.first), std::move(built.second)};
}

Result<google_chronicle::HookConfig> chronicleHookCfgFromCfgManager(Manager& cfg) {
  // Two layers come off: percent-decoding in read, then Base64, which yields the credentials text.
  auto key = urlx::Base64StdDecode(read(cfg, "target_google_chronicle_service_account_key"));
  if (!key) return Fail(Wrapf(key.error(), "encoding_ex.Base64Decode failed: {}"));
  google_chronicle::HookConfig s;
  s.ServiceAccountCredsRaw = *key;
  s.CustomerID = read(cfg, "target_google_chronicle_customer_id");
  // Checked before the log type and the region, so with several of these wrong the customer id is
  // the one reported.
  if (s.CustomerID.empty()) return Fail("empty customer_id supplied");
  auto region = read(cfg, "target_google_chronicle_region");
  s.LogType = read(cfg, "target_google_chronicle_log_type");
  if (s.LogType.empty()) return Fail("empty log_type supplied");
  // Null for an unknown region. The match is exact: "london" is found, "London" is refused.
  const std::string* base = voduv::ChronicleRegionBaseURL(region);
  if (!base) return Fail("unexpected region: {}", Q(region));
  s.BaseURL = *base;
  if (auto where = Addresses(); !where.chronicleBaseURL.empty()) s.BaseURL = where.chronicleBaseURL;
  s.IsJSONFormat = read(cfg, "ridir_json_output") == "true";
  return s;
}

Result<Target> initGoogleChronicleLogger(Manager& cfg) {
  MORVELIN_TRY(s, chronicleHookCfgFromCfgManager(cfg));
  MORVELIN_TRY(built, google_chronicle::NewGoogleChronicleLogger(std::move(s)));
  return Target{std::move(built.first), std::move(built.second)};
}

Result<Target> initAzureLogAnalytics(Manager& cfg) {
  azure_analytics::Settings s;
  s.workspaceID = read(cfg, "target_azure_workspace_id");
  // Read raw, so a percent sign reaches the Base64 decoder as written and is refused there:
  // "abc%2Bdef" fails at byte 3.
  s.workspaceKey = readRow(cfg, "target_azure_workspace_key");
  s.enableBatch = read(cfg, "target_azure_enable_batch");
  // Batching is on unless the setting says otherwise; a missing key also reads as empty and lands
  // here.
  if (s.enableBatch.empty()) s.enableBatch = "true";
  s.baseURL = Addresses().azureBaseURL;
  MORVELIN_TRY(built, azure_analytics::NewAzureLogAnalytics(s));
  return Target{std::move(built.first), std::move(built.second)};
}

}  // namespace

// Replaces the whole set; members given in an earlier call are not merged in.
void SetServiceAddresses(std::optional<ServiceAddresses> a) {
  std::lock_guard lk(addressesMu);
  addresses = std::move(a);
}

Result<Target> InitTarget(Manager& cfg) {
  // A missing key reads as empty text, matches no kind and ends in the error below with nothing
  // after "invalid".
  auto kind = read(cfg, "target_log_type");
  if (kind == "aws_s3") return initAwsS3(cfg);
  if (kind == "splunk") return initSplunk(cfg);
  if (kind == "syslog") return initSyslog(cfg);
  if (kind == "datadog") return initDatadog(cfg);
  if (kind == "logz_io") return initLogzIO(cfg);
  if (kind == "std_out") return initStdOut();
  if (kind == "logstash") return initLogstash(cfg);
  if (kind == "sumo_logic") return initSumologic(cfg);
  if (kind == "elasticSearch") return initElasticSearch(cfg);
  if (kind == "google_chronicle") return initGoogleChronicleLogger(cfg);
  if (kind == "azure_log_analytics") return initAzureLogAnalytics(cfg);
  return Fail("log type is invalid {}", kind);
}

}  // namespace morvelin::logand
