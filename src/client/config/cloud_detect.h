// Which cloud the machine runs on, for cloud-identity logins when the user
// names none: first the environment and the machine's hardware description,
// then the clouds' instance-metadata services, asked at once with short time
// limits so that a machine outside any cloud answers "unknown" within about
// two seconds.
//
//   std::string provider = DetermineProvider(logger);   // "amazon", "azure", "google", "alibaba", "unknown"
#pragma once

#include <chrono>
#include <string>

#include "infra/cloud_provider/cloud_provider.h"
#include "infra/log/log.h"

namespace morvelin::config {

using cloud_provider::kProviderAlibaba;
using cloud_provider::kProviderAmazon;
using cloud_provider::kProviderAzure;
using cloud_provider::kProviderGoogle;
using cloud_provider::kProviderUnknown;
using cloud_provider::ProviderFromAdminAccessIDType;

// Where detection looks. The defaults are the clouds' own addresses and
// limits; tests point the probes at local servers.
struct CloudDetectOptions {
  // The hardware description folder, with its trailing "/".
  std::string dmiDir = "/sys/class/dmi/id/";
  // The shared instance-metadata address (Amazon and Azure).
  std::string instanceMetadataURL = "http://169.254.169.254";
  std::string alibabaMetadataURL = "http://100.100.100.200";
  std::string googleMetadataURL = "http://metadata.google.internal";
  // The limit of the probes' own HTTP client.
  std::chrono::milliseconds probeTimeout{1000};
  // The Amazon token probe's client.
  std::chrono::milliseconds tokenProbeTimeout{5000};
  // After this a wrapped probe counts as "unknown".
  std::chrono::milliseconds wrappedProbeLimit{2000};
};

// The provider name, or "unknown". Probe failures are written to `logger`.
std::string DetermineProvider(log::LoggerI& logger, const CloudDetectOptions& opts = {});

// Web-identity (AWS_ROLE_ARN and AWS_WEB_IDENTITY_TOKEN_FILE) or container
// (AWS_CONTAINER_CREDENTIALS_RELATIVE_URI) credentials are set: Amazon, where
// the metadata service may be out of reach.
bool isLikelyAwsWithoutEc2Metadata();

// The fast identifier of one provider: its hardware-description file holds
// the provider's marker. Unreadable file: "unknown" (and the error logged).
std::string IdentifyFromDMI(std::string_view provider, log::LoggerI& logger,
                            const CloudDetectOptions& opts = {});

// The five metadata probes, concurrently; "alibaba" wins over any other
// answer, otherwise the first known answer in arrival order.
class IdentifySlow {
 public:
  IdentifySlow(log::LoggerI& logger, CloudDetectOptions opts = {})
      : logger_(logger), opts_(std::move(opts)) {}
  std::string Identify();

 private:
  log::LoggerI& logger_;
  CloudDetectOptions opts_;
};

}  // namespace morvelin::config
