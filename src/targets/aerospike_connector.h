// The live check of an Aerospike Cloud target: an access token for the API
// key, then the cluster resource. The service's addresses are settings:
// MORVELIN_AEROSPIKE_CLOUD_API_URL ("https://api.aerospike.cloud") and
// MORVELIN_AEROSPIKE_CLOUD_TOKEN_URL
// ("https://auth.control.aerospike.cloud/oauth/token").
#pragma once

#include <string>

#include "core/error.h"
#include "infra/types/target_details.h"

namespace morvelin::targets::aerospike {

std::string CloudAPIBaseURL();
std::string CloudTokenURL();

Result<std::string> GetCloudBearerToken(const std::string& keyID, const std::string& keySecret);

// Cloud targets: the token, then GET <api>/v1/database/clusters/<id> (the
// id escaped as one path segment). Self-managed clusters are not reached
// from this build.
Result<void> ValidateAuth(const types::AerospikeTargetDetails* d);

}  // namespace morvelin::targets::aerospike
