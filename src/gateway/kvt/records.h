// Records of the AI engine's tools: what a tool call carries to the gateway
// and what comes back, and what other gateway parts keep.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/reflect.h"

namespace morvelin::kvt {

// One sub-tool that the service behind a secret exposes.
struct ListSubToolsTool {
  std::string Name;
  std::string Description;
  // The sub-tool's input schema as its server gave it (any JSON value).
  Any InputSchema;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("Description", Description, R"(json:"description,omitempty")");
    f("InputSchema", InputSchema, R"(json:"input_schema,omitempty")");
  }
};

// The body of one target query ("query-db" or "service-execute"): the four
// first members are always written.
struct TargetQueryRequest {
  std::string SecretName;
  std::string Payload;
  std::string McpId;  // the relaying process's id (36-character UUID text)
  std::string AgentId;
  std::string AuthCode;
  std::string State;
  std::string OriginalUser;
  std::string OriginalPrompt;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecretName", SecretName, R"(json:"secret_name")");
    f("Payload", Payload, R"(json:"payload")");
    f("McpId", McpId, R"(json:"mcp_id")");
    f("AgentId", AgentId, R"(json:"agent_id")");
    f("AuthCode", AuthCode, R"(json:"auth_code,omitempty")");
    f("State", State, R"(json:"state,omitempty")");
    f("OriginalUser", OriginalUser, R"(json:"original_user,omitempty")");
    f("OriginalPrompt", OriginalPrompt, R"(json:"original_prompt,omitempty")");
  }
};

// The answer of a target query: rows of column name to value, or the
// browser authorisation to do first.
struct TargetQueryResponse {
  std::string TargetType;
  std::vector<AnyRow> Results;
  std::string AuthorizationURL;
  std::string State;
  void Reflect(reflect::DeferredFields auto& f) {
    f("TargetType", TargetType, R"(json:"target_type")");
    f("Results", Results, R"(json:"results")");
    f("AuthorizationURL", AuthorizationURL, R"(json:"authorization_url,omitempty")");
    f("State", State, R"(json:"state,omitempty")");
  }
};

struct ListSubToolsRequest {
  std::string SecretName;
  std::string McpId;
  std::string AgentId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecretName", SecretName, R"(json:"secret_name")");
    f("McpId", McpId, R"(json:"mcp_id,omitempty")");
    f("AgentId", AgentId, R"(json:"agent_id,omitempty")");
  }
};

struct ListSubToolsResponse {
  std::string TargetType;
  std::vector<ListSubToolsTool> Tools;
  std::string AuthorizationURL;
  std::string State;
  void Reflect(reflect::DeferredFields auto& f) {
    f("TargetType", TargetType, R"(json:"target_type")");
    f("Tools", Tools, R"(json:"tools")");
    f("AuthorizationURL", AuthorizationURL, R"(json:"authorization_url,omitempty")");
    f("State", State, R"(json:"state,omitempty")");
  }
};

}  // namespace morvelin::kvt
