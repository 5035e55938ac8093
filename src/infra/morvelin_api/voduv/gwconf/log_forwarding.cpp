#include "infra/morvelin_api/voduv/gwconf/log_forwarding.h"

namespace morvelin::voduv {

Result<void> LogForwardingConfigPart::Encrypt(const EncDecFunc& f) {
  // The Logz.io shipping token is a credential like the others, so it is
  // never stored in the clear either.
  for (std::string* field : {
           &SplunkConfig.SplunkToken,
           &SplunkConfig.SplunkTlsCertificate,
           &AwsS3.AwsAccessKey,
           &AzureAnalytics.AzureWorkspaceKey,
           &Datadog.DatadogApiKey,
           &Sumologic.SumologicEndPointURL,
           &Elasticsearch.ElasticsearchApiKey,
           &Elasticsearch.ElasticsearchPassword,
           &Elasticsearch.ElasticsearchTlsCertificate,
           &SyslogConfig.SyslogTlsCertificate,
           &LogstashConfig.LogstashTlsCertificate,
           &GoogleChronicle.ServiceAccountKey,
           &LogzIo.TargetLogzIoToken,
       }) {
    MORVELIN_TRY_VOID(ProcessIfSet(f, *field));
  }
  return {};
}

}  // namespace morvelin::voduv

MORVELIN_VODUV_GWCONF_LOG_FORWARDING_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
