// The MongoDB connector: the connection to a regular deployment (the
// MongoDB C driver, mongodb_session.h) with its live check and the JSON-payload query
// executor, and the live check of an Atlas target, one "get project" request of the Atlas
// administration API with HTTP digest authentication (the API public key as
// user, the private key as password). The administration API's address is a
// setting (MORVELIN_MONGODB_ATLAS_BASE_URL, "https://cloud.mongodb.com/").
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/types/target_details.h"
#include "targets/mongodb_session.h"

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

// A connected client of a regular deployment: the record's connection URI
// when set, else MongoComputeSessionURI; logged in and the primary pinged.
// The caller closes it (closeRegular). The look-ups of a mongodb+srv string,
// the connection, the login and the ping are waited for only while ctx
// lasts; once it ends, they fail with its error.
Result<std::unique_ptr<mongo::Client>> MongoDBInitDBConnectionRegular(const http_ex::CancelContext& ctx,
                                                                       const types::MongoDBTargetDetails& d,
                                                                       const std::string& hostOverride = "");
void closeRegular(mongo::Client* client);

// The live check: an Atlas target asks the administration API for its
// project; a regular deployment is connected to and pinged.
Result<void> mongoDbValidate(const types::MongoDBTargetDetails* d);

// A row of a query: field name to value.
using MongoRow = std::map<std::string, nlohmann::json>;

// Runs the one operation the JSON payload describes ("database",
// "collection", "operation", "filter", "pipeline", "field", "command");
// at most maxRows rows and maxBytes bytes of rows in JSON form, else an
// error and no rows. Errors of the payload wrap ErrInvalidUserPayload().
Result<std::vector<MongoRow>> MongoDBExecuteQuery(const http_ex::CancelContext& ctx,
                                                  const types::MongoDBTargetDetails* d, const std::string& payload,
                                                  int maxRows, int64_t maxBytes);

// A payload value as a document, its keys in the payload's order; an
// absent value gives an empty document.
Result<mongo::Doc> toBsonDoc(const mongo::Doc& value);
// A payload pipeline: an array of documents.
Result<std::vector<mongo::Doc>> toBsonPipeline(const mongo::Doc& value);

}  // namespace morvelin::targets
