/*
 * Runs the secret fields of the log forwarding settings through a caller's function, in place and
 * in a fixed order, and looks up the ingestion address for a Chronicle region. The same walk
 * serves encryption and decryption, so the function passed in decides the direction.
 */
#include "infra/morvelin_api/voduv/gwconf/log_forwarding.h"

#include <functional>
#include <map>

namespace morvelin::voduv {

// The list holds pointers so that each result replaces the field itself. A new secret field has to
// be added here, or it is stored as it was entered.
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
    // Unset fields are skipped. The first error ends the walk, leaving earlier fields converted
    // and later ones untouched.
    MORVELIN_TRY_VOID(ProcessIfSet(f, *field));
  }
  return {};
}

// Names match exactly, so "london" is found and "London" gives null.
const std::string* ChronicleRegionBaseURL(std::string_view region) {
  // Being static, the map outlives the call, so the returned pointer stays valid. The transparent
  // std::less<> lets find take a string_view without building a string.
  static const std::map<std::string, std::string, std::less<>> kRegions = {
      {"eu_multi_region", "https://europe-malachiteingestion-pa.googleapis.com"},
      {"us_multi_region", "https://malachiteingestion-pa.googleapis.com"},
      {"london", "https://europe-west2-malachiteingestion-pa.googleapis.com"},
      {"frankfurt", "https://europe-west3-malachiteingestion-pa.googleapis.com"},
      {"zurich", "https://europe-west6-malachiteingestion-pa.googleapis.com"},
      {"tel_aviv", "https://me-west1-malachiteingestion-pa.googleapis.com"},
      {"dammam", "https://me-central2-malachiteingestion-pa.googleapis.com"},
      {"mumbai", "https://asia-south1-malachiteingestion-pa.googleapis.com"},
      {"singapore", "https://asia-southeast1-malachiteingestion-pa.googleapis.com"},
      {"tokyo", "https://asia-northeast1-malachiteingestion-pa.googleapis.com"},
      {"sydney", "https://australia-southeast1-malachiteingestion-pa.googleapis.com"},
      {"toronto", "https://northamerica-northeast2-malachiteingestion-pa.googleapis.com"},
  };
  auto it = kRegions.find(region);
  return it == kRegions.end() ? nullptr : &it->second;
}

}  // namespace morvelin::voduv

MORVELIN_VODUV_GWCONF_LOG_FORWARDING_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
