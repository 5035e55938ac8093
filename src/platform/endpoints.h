// Where the cloud metadata and token services are. Each address has the
// cloud's well-known default; the variable that the cloud's own tools read
// overrides it where there is one (AWS_EC2_METADATA_SERVICE_ENDPOINT,
// AZURE_AUTHORITY_HOST, GCE_METADATA_HOST), and SetEndpoints overrides both
// (tests point them at fakes on 127.0.0.1).
#pragma once

#include <optional>
#include <string>

namespace morvelin::platform {

struct Endpoints {
  std::string awsImds;         // "http://169.254.169.254"
  std::string aliEcsMetadata;  // "http://100.100.100.200"
  std::string azureImds;       // "http://169.254.169.254"
  std::string azureAuthority;  // "https://login.microsoftonline.com"
  std::string gcpMetadata;     // "http://metadata.google.internal"
  std::string ociMetadata;     // "http://169.254.169.254"
  std::string azureChinaAuthority;  // "https://login.chinacloudapi.cn"
  std::string azureUSGovAuthority;  // "https://login.microsoftonline.us"
  std::string gcpOAuthToken;        // "https://oauth2.googleapis.com/token"
  std::string aliSts;               // "": the STS host a call names, over https
};

// The addresses in force, without a trailing "/".
Endpoints GetEndpoints();
// Replaces every address (empty members fall back to the defaults);
// std::nullopt restores the defaults.
void SetEndpoints(std::optional<Endpoints> e);

}  // namespace morvelin::platform
