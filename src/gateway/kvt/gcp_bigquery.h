// The GCP project of a secret and whether its service account may use the
// BigQuery tools: the project the agent's requests act on by default, the
// default "projectId" of BigQuery tool calls, and one Cloud Resource Manager
// permission test that decides which BigQuery tools are offered.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/target_details_clouds.h"

namespace morvelin::kvt {

// "Cloud Resource Manager API is not enabled on the project".
const Error& ErrCloudResourceManagerDisabled();

// Whether the text is a project id: 6 to 30 characters, a lower-case letter
// first, lower-case letters, digits and hyphens, no hyphen last.
bool isGCPProjectID(std::string_view id);

// The first valid project id of: the encoded key of the credentials JSON,
// the target's key, its base64 key, its service-account e-mail. "" for none.
std::string gcpProjectID(std::string_view credentialsJSON, const types::GcpTargetDetails* details);
// A key JSON's "project_id" ("" when the bytes are no such record).
std::string projectIDFromKeyJSON(std::string_view key);

// {"projectId": <project>} for BigQuery tool calls, or none without a project.
std::optional<std::map<std::string, std::string>> bigQueryArgDefaults(std::string_view credentialsJSON,
                                                                     const types::GcpTargetDetails* details);

// "Default GCP project: P. A request that names no project acts on P." for a
// "gcp" target with a project; "" otherwise.
std::string ServicePromptContext(std::string_view targetType, const types::GcpTargetDetails* details,
                                 std::string_view credentialsJSON);

struct bigQueryPermissions {
  bool toolUse = false;      // "mcp.tools.call"
  bool tableWrites = false;  // "bigquery.tables.updateData"
  bool any = false;          // at least one of the five
};
// One testIamPermissions request, bounded by 2 seconds.
Result<bigQueryPermissions> checkBigQueryAccess(const http_ex::CancelContext& ctx, const std::string& accessToken,
                                                const std::string& projectID);

struct bigQueryToolDecision {
  bool offer = true;
  std::vector<std::string> hidden;
};
// Every failure of the check offers all tools; only an answer that lacks a
// permission withholds the server or "execute_sql".
bigQueryToolDecision bigQueryToolAccess(const http_ex::CancelContext& ctx, const std::string& accessToken,
                                        std::string_view credentialsJSON, const types::GcpTargetDetails* details);

// The client of the permission test, and its base URL (tests point it at a fake).
http_ex::HttpClient& gcpCRMHTTPClient();
void SetCloudResourceManagerURLForTesting(std::string base);

}  // namespace morvelin::kvt
