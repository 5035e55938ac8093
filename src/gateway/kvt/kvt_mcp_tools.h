// The engine's four MCP tools as an agent sees them: names, descriptions
// and input schemas (every parameter a described string). A command bound
// to one secret passes its name: the tools then have no "secret-name" and
// do not ask the agent for one, and "list-secrets" is not offered.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "platform/mcp/server.h"

namespace morvelin::kvt {

// One input of a tool. The type is not stored, since ToolSchema writes string for each parameter.
struct ToolParam {
  std::string name;
  bool required;
  std::string description;
};

// {"type":"object","properties":{...},"required":[...]} with the
// properties in the order given (the required list only when not empty).
inline std::string ToolSchema(const std::vector<ToolParam>& params) {
  // One pass fills both lists, so they keep the same order. A single required parameter a
  // described as x gives
  // {"type":"object","properties":{"a":{"description":"x","type":"string"}},"required":["a"]}.
  std::string props, required;
  for (const ToolParam& p : params) {
    if (!props.empty()) props += ",";
    // Quoting both the name and the description keeps the schema valid JSON when a text holds
    // quotes or backslashes.
    props += json::QuoteString(p.name) + R"(:{"description":)" + json::QuoteString(p.description) +
             R"(,"type":"string"})";
    if (p.required) required += (required.empty() ? "" : ",") + json::QuoteString(p.name);
  }
  std::string out = R"({"type":"object","properties":{)" + props + "}";
  // With no required parameter the key is left out altogether, not written as an empty array.
  if (!required.empty()) out += R"(,"required":[)" + required + "]";
  return out + "}";
}

// query-db and service-execute share these two texts, so an edit changes what the agent reads for
// both tools.
inline constexpr const char* kAgentIdAudit = "Agent identifier for auditing purposes.";
inline constexpr const char* kOriginalUser = "The human end-user behind the agent (for auditing).";

// Only the emptiness of fixedSecret matters here. The name itself does not appear in the tool, so
// the code that handles the call has to supply the bound secret.
inline mcp::Tool NewQueryDBTool(const std::string& fixedSecret) {
  std::string desc =
      "Execute a query against a database using Morvelin secret credentials (dynamic or rotated). Supports MySQL, "
      "PostgreSQL, MSSQL, Oracle, Snowflake, HanaDB, Redshift, MongoDB, Redis, and Cassandra. Returns the query "
      "results as a JSON array of objects.";
  std::vector<ToolParam> params = {
      {"payload", true, "The query or command to execute (e.g. SELECT * FROM users LIMIT 10)."},
      {"agent-id", true, kAgentIdAudit},
      {"original-user", true, kOriginalUser},
      {"original-prompt", true,
       "The user's original natural-language request before the agent translated it into a query."},
  };
  // The request to ask for a name and the parameter that takes it are added together; one without
  // the other would tell the agent to send an argument the schema lacks, or leave a required one
  // unexplained.
  if (fixedSecret.empty()) {
    desc +=
        " IMPORTANT: Always ask the user for the secret name if it was not provided in the conversation, you can use "
        "the list-secrets tool to get the list of available secrets.";
    params.push_back({"secret-name", true,
                      "Full path of the Morvelin secret \u2014 dynamic or rotated (e.g. /MyFolder/my-mysql-ds)."});
  }
  // The tool is filled by position: name, description, input schema, then an empty JSON object.
  return mcp::Tool{"query-db", desc, ToolSchema(params), "{}"};
}

// Builds on the same rule for a bound secret as query-db. The description has to cover two kinds
// of payload, free text for services and a literal command line for remote hosts, and it shows the
// sub-tool call that names a host.
inline mcp::Tool NewServiceExecuteTool(const std::string& fixedSecret) {
  std::string desc =
      "Execute an action against a service (AWS, GCP, Azure, Kubernetes, or GitHub) using Morvelin secret "
      "credentials (dynamic or rotated), or run a single non-interactive command on a remote host: a shell command "
      "over SSH (SSH targets and SSH certificate issuers) or a PowerShell/CMD command over WinRM (Windows and LDAP "
      "items). A remote command returns stdout, stderr, exit_code and cwd. For services the payload can be natural "
      "language or CLI-style (e.g. 'list all S3 buckets', 'kubectl get pods -n default', 'list open PRs'); for "
      "remote hosts it is a literal command line (e.g. 'uptime', 'Get-Service'). To choose the host, the working "
      "directory or the shell, or to upload or download a file, send a remote item a sub-tool call as the payload, "
      "e.g. {\"tool\": \"run\", \"arguments\": {\"command\": \"<command>\", \"host\": \"<host>\"}}; list-sub-tools "
      "returns the remote sub-tools and their arguments. Returns the results as JSON. Credentials are never "
      "exposed.";
  // auth-code and state are the only optional parameters, because an ordinary call has neither.
  // Their names are part of the sign-in dialogue: the reply that carries an authorization URL
  // tells the agent to call service-execute with them, so a rename must change that text too.
  std::vector<ToolParam> params = {
      {"payload", true,
       "The action to execute. Can be natural language (e.g. 'list all S3 buckets') or CLI-style (e.g. 'aws s3 "
       "ls')."},
      {"agent-id", true, kAgentIdAudit},
      {"auth-code", false,
       "OAuth authorization code returned after the user authorizes in the browser. Only needed when the previous "
       "call returned an authorization URL and the browser showed neither 'Authorization complete' nor "
       "'Authorization failed'."},
      {"state", false,
       "OAuth state parameter returned with the authorization URL. Only needed together with auth-code, when the "
       "browser showed neither 'Authorization complete' nor 'Authorization failed'."},
      {"original-user", true, kOriginalUser},
      {"original-prompt", true,
       "The user's original natural-language request before the agent translated it into an action."},
  };
  // As in query-db, the hint and the parameter depend on the same test, and secret-name comes last
  // in the schema.
  if (fixedSecret.empty()) {
    desc +=
        " IMPORTANT: Always ask the user for the secret name if it was not provided. Use the list-secrets tool to "
        "discover available secrets.";
    params.push_back({"secret-name", true,
                      "Full path of the Morvelin secret \u2014 dynamic or rotated (e.g. /MyFolder/my-aws-ds)."});
  }
  return mcp::Tool{"service-execute", desc, ToolSchema(params), "{}"};
}

// Takes no fixedSecret, so leaving this tool out for a bound command is up to the caller. The
// schema is written by hand and equals what ToolSchema returns for an empty list.
inline mcp::Tool NewListSecretsTool() {
  return mcp::Tool{"list-secrets",
                   "List all supported secrets in the account \u2014 both dynamic and rotated (databases and services "
                   "like AWS, GCP, Azure, Kubernetes, GitHub).",
                   R"({"type":"object","properties":{}})", "{}"};
}

// Asks for less than the other tools: no payload, user or prompt, just the agent and, when none is
// bound, the secret.
inline mcp::Tool NewListSubToolsTool(const std::string& fixedSecret) {
  std::string desc =
      "OPTIONAL helper for service secrets and remote items (SSH, Windows, LDAP, SSH certificate issuers); NOT for "
      "database secrets \u2014 query-db does not need this. Lists the sub-tools (and their parameters) that the "
      "service behind the given secret exposes. Calling it is never required: service-execute already accepts "
      "natural-language or CLI-style payloads. Use it to discover the exact sub-tool name and parameters first: "
      "1) list-secrets, 2) (optional) list-sub-tools with the chosen service secret, 3) service-execute with a "
      "payload that invokes the chosen sub-tool with its required parameters.";
  std::vector<ToolParam> params = {
      {"agent-id", true, "Agent identifier for auditing and session-scoped credential caching."},
  };
  // Only the parameter is added here; unlike in the two tools above, the description does not
  // change.
  if (fixedSecret.empty()) {
    params.push_back({"secret-name", true,
                      "Full path of the Morvelin secret. Must be a service secret (e.g. AWS, GCP, Azure, "
                      "Kubernetes, GitHub, custom MCP) \u2014 not a database secret."});
  }
  return mcp::Tool{"list-sub-tools", desc, ToolSchema(params), "{}"};
}

}  // namespace morvelin::kvt
