// What a service's own MCP server needs to run with a secret's credentials:
// the environment of a local server program (and the temporary kubeconfig
// file it reads), and the bearer tokens of hosted servers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "gateway/kvt/mcp_client.h"
#include "infra/http_ex/context.h"
#include "infra/types/target_details.h"

namespace morvelin::kvt {

// A local server program.
struct ServiceMCPServerConfig {
  std::string Command;
  std::vector<std::string> Args;
};

// The local program serving a target type; nullptr for none.
const ServiceMCPServerConfig* serviceMCPProgram(std::string_view targetType);

struct serviceEnv {
  std::vector<std::string> env;        // "NAME=value"
  std::vector<std::string> tempFiles;  // to delete when the server is done
};

// The entries that carry the secret's credentials to the target type's
// local server. Entries and files hold secrets: never log them.
Result<serviceEnv> BuildEnvVars(const http_ex::CancelContext& ctx, std::string_view targetType,
                                const types::TargetTypeDetailsInput* details, std::string_view credentialsJSON);

// The target's AWS details with the secret's three keys.
Result<types::AWSTargetDetails> MergeAWSTargetDetailsFromDS(const types::TargetTypeDetailsInput* details,
                                                            std::string_view credentialsJSON);

// A kubeconfig (one cluster, user and context) in a new owner-only file of
// the temporary folder; the caller deletes it.
Result<std::string> WriteKubeconfig(const std::string& server, const std::string& caCertBase64, const std::string& token);

Result<std::string> parseGithubTokenFromDSValue(const http_ex::CancelContext& ctx, std::string_view credentialsJSON);
// The secret's access token, or one obtained for its service-account key.
Result<std::string> gcpAccessTokenFromDS(const http_ex::CancelContext& ctx, std::string_view credentialsJSON);

// A service's MCP server for one call and the clean-up action the caller
// runs once when done (closes the servers, deletes the temporary files).
struct ServiceMCPServer {
  std::shared_ptr<MCPServerConn> server;
  std::function<void()> cleanup;
};

// The hosted endpoints the services' servers are reached at.
struct ServiceMCPEndpoints {
  std::string github;  // set by the gateway's configuration
  std::string bigquery = "https://bigquery.googleapis.com/mcp";
  Duration bigqueryConnectTimeout = Seconds(5);
};
ServiceMCPEndpoints& serviceMCPEndpoints();

// Starts the target type's MCP server with the secret's credentials: a local
// program over stdio ("failed to start service MCP server %s: %w") or the
// hosted endpoint, with the type's extra servers joined to it.
Result<ServiceMCPServer> SpawnServiceMCPServer(const http_ex::CancelContext& ctx, std::string_view targetType,
                                               const types::TargetTypeDetailsInput* details,
                                               std::string_view credentialsJSON);

// The optional servers' connects run on one pool of this many threads.
inline constexpr size_t kServiceMCPAttachThreads = 8;

// The gateway's shutdown: the connects of optional servers still running
// are cancelled and waited for up to `bound`; those left are logged as a
// warning and named in the result. Later connects are refused.
std::vector<std::string> ShutdownServiceMCPAttaches(Duration bound);

// Deletes the files, ignoring failures.
void removeTempFiles(const std::vector<std::string>& files);

}  // namespace morvelin::kvt
