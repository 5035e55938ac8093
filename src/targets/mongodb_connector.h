// The MongoDB connector: the connection URI of a regular deployment and the
// live check of an Atlas target, one "get project" request of the Atlas
// administration API with HTTP digest authentication (the API public key as
// user, the private key as password). The administration API's address is a
// setting (MORVELIN_MONGODB_ATLAS_BASE_URL, "https://cloud.mongodb.com/").
#pragma once

#include <string>

#include "core/error.h"
#include "infra/types/target_details.h"

namespace morvelin::targets {

std::string MongoDBAtlasBaseURL();

// "mongodb://user:password@host/authdb[?options]" with the host override
// when given, else the record's host and port. The user name and the
// password are percent-encoded as URL user information, so an "@", ":" or
// "/" in either stays part of it.
std::string MongoComputeSessionURI(const types::MongoDBTargetDetails& d, const std::string& hostOverride = "");

// The Atlas project of the record, read with its API keys; the failure
// names the status and the server's own detail, never the keys.
Result<void> mongoAtlasGetProject(const types::MongoDBTargetDetails& d);

// The live check: an Atlas target asks the administration API for its
// project; a regular deployment cannot be reached from this build.
Result<void> mongoDbValidate(const types::MongoDBTargetDetails* d);

}  // namespace morvelin::targets
