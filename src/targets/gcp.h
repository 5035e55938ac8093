// The GCP target connector: the service-account key of a record, its
// credentials, and the access token of a self-signed JWT bearer grant that
// the GKE checks use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/types/target_details_clouds.h"
#include "platform/gcp.h"

namespace morvelin::targets::gcp {

// The key's bytes: its standard base64 decoding, else the text itself
// (a plain JSON key).
std::string getKey(std::string_view key);
// The gateway's default credentials, or the record's key once it reads as
// a JSON object ("invalid Service Account credentials data supplied, error: %v").
Result<platform::gcp::Credentials> GcpGetCreds(const types::GcpTargetDetails& d);
// What the live check builds: the IAM client's credentials. No call to Google
// is made for a key.
Result<platform::gcp::Credentials> GcpIAMService(const types::GcpTargetDetails& d);
// The signed claims: "aud" the token endpoint, "exp" = "iat" + 3600, "iss",
// "scope" the cloud-platform scope.
Result<std::string> getSignedJWT(const std::string& email, const std::string& privateKeyPem, int64_t unixTime);
// The access token of the JWT bearer grant, three attempts one second apart
// on transport failures and 502/503.
Result<std::string> gcpGetTokenWithSignedJWT(const std::string& signedJWT);
Result<std::string> GCPOauth2AccessToken(const std::string& email, const std::string& privateKeyPem);
// "P" of "name@P.iam.gserviceaccount.com"; "" otherwise.
std::string projectIdFromServiceAccountEmail(std::string_view email);

}  // namespace morvelin::targets::gcp
