// Kovantis (KVT): the sessions in which AI agents act on targets, the
// dashboard counters, the OAuth records kept for MCP servers configured as
// secrets, the validation rule record, and the choice of the items that an
// agent may use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gotime.h"
#include "infra/types/access_types.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// Outcome of a session: "approved", "blocked", "failed", "overruled".
struct KVTSessionStatus : TextType {
  using TextType::TextType;
  bool IsValid() const;
};

// One model's vote: "allow", "deny", "error", "skipped".
struct KVTModelVoteValue : TextType {
  using TextType::TextType;
  bool IsValid() const;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::KVTSessionStatus)
MORVELIN_TEXT_TYPE(morvelin::types::KVTModelVoteValue)

namespace morvelin::types {

struct Item;

struct AgenticRule {
  std::string Name;
  std::string Rule;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Rule, R"(json:"rule,omitempty")");
  }
};

struct KVTModelVote {
  std::string TargetName;
  std::string TargetType;
  std::string Model;
  std::string Role;
  KVTModelVoteValue Vote;
  std::string Reason;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetName, R"(json:"target_name,omitempty")");
    MV_FIELD(TargetType, R"(json:"target_type,omitempty")");
    MV_FIELD(Model, R"(json:"model")");
    MV_FIELD(Role, R"(json:"role,omitempty")");
    MV_FIELD(Vote, R"(json:"vote")");
    MV_FIELD(Reason, R"(json:"reason,omitempty")");
  }
};

struct KVTSession {
  std::string SessionID;
  std::string AccountID;
  std::string AccessID;
  AccessRulesType AccessType;
  int64_t GWClusterID = 0;
  std::string SecretName;
  int64_t SecretItemID = 0;
  std::string SecretType;
  std::string TargetType;
  int64_t TargetItemID = 0;
  std::string Payload;
  std::string AgentID;
  std::string McpID;
  std::string UniqueIdentifier;
  std::string OriginalUser;
  std::string OriginalPrompt;
  KVTSessionStatus Status;
  std::string ErrorMessage;
  Time CreatedAt;
  std::vector<KVTModelVote> QuorumVotes;
  std::optional<bool> RulesEnabled;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SessionID, R"(json:"session_id")");
    MV_FIELD(AccountID, R"(json:"account_id")");
    MV_FIELD(AccessID, R"(json:"access_id")");
    MV_FIELD(AccessType, R"(json:"access_type,omitempty")");
    MV_FIELD(GWClusterID, R"(json:"gw_cluster_id")");
    MV_FIELD(SecretName, R"(json:"secret_name")");
    MV_FIELD(SecretItemID, R"(json:"secret_item_id,omitempty")");
    MV_FIELD(SecretType, R"(json:"secret_type")");
    MV_FIELD(TargetType, R"(json:"target_type")");
    MV_FIELD(TargetItemID, R"(json:"target_item_id,omitempty")");
    MV_FIELD(Payload, R"(json:"payload")");
    MV_FIELD(AgentID, R"(json:"agent_id,omitempty")");
    MV_FIELD(McpID, R"(json:"mcp_id,omitempty")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier,omitempty")");
    MV_FIELD(OriginalUser, R"(json:"original_user,omitempty")");
    MV_FIELD(OriginalPrompt, R"(json:"original_prompt,omitempty")");
    MV_FIELD(Status, R"(json:"status")");
    MV_FIELD(ErrorMessage, R"(json:"error_message,omitempty")");
    MV_FIELD(CreatedAt, R"(json:"created_at")");
    MV_FIELD(QuorumVotes, R"(json:"quorum_votes,omitempty")");
    MV_FIELD(RulesEnabled, R"(json:"rules_enabled,omitempty")");
  }
};

struct KVTSessionEntry {
  std::string SessionID;
  std::string AccessID;
  std::string SecretName;
  std::string SecretType;
  std::string TargetType;
  KVTSessionStatus Status;
  std::string AgentID;
  std::string UniqueIdentifier;
  Time CreatedAt;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SessionID, R"(json:"session_id")");
    MV_FIELD(AccessID, R"(json:"access_id")");
    MV_FIELD(SecretName, R"(json:"secret_name")");
    MV_FIELD(SecretType, R"(json:"secret_type")");
    MV_FIELD(TargetType, R"(json:"target_type")");
    MV_FIELD(Status, R"(json:"status")");
    MV_FIELD(AgentID, R"(json:"agent_id,omitempty")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier,omitempty")");
    MV_FIELD(CreatedAt, R"(json:"created_at")");
  }
};

struct KVTSessionDetailOutput {
  std::vector<KVTSession> Sessions;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Sessions, R"(json:"sessions")"); }
};

struct SaveKVTSessionInput {
  KVTSession Session;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Session, R"(json:"session")"); }
};

struct ListKVTSessionsInput {
  std::vector<std::string> TargetTypes;
  std::vector<std::string> StatusTypes;
  std::string Search;
  std::string PaginationToken;
  int64_t ItemsPerPage = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetTypes, R"(json:"target_types,omitempty")");
    MV_FIELD(StatusTypes, R"(json:"status_types,omitempty")");
    MV_FIELD(Search, R"(json:"search,omitempty")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token,omitempty")");
    MV_FIELD(ItemsPerPage, R"(json:"items_per_page,omitempty")");
  }
};

struct ListKVTSessionsOutput {
  std::vector<KVTSessionEntry> Sessions;
  std::string NextPage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Sessions, R"(json:"sessions")");
    MV_FIELD(NextPage, R"(json:"next_page")");
  }
};

struct CountKVTSessionsOutput {
  int64_t Count = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Count, R"(json:"count")"); }
};

struct KVTDashboardStatsOutput {
  int64_t SessionCount = 0;
  int64_t AgentCount = 0;
  int64_t BlockedCount = 0;
  int64_t FailedCount = 0;
  int64_t TotalActions = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SessionCount, R"(json:"session_count")");
    MV_FIELD(AgentCount, R"(json:"agent_count")");
    MV_FIELD(BlockedCount, R"(json:"blocked_count")");
    MV_FIELD(FailedCount, R"(json:"failed_count")");
    MV_FIELD(TotalActions, R"(json:"total_actions")");
  }
};

// An item that an agent may use.
struct KVTSecretSummary {
  std::string Name;
  std::string SecretType;
  std::string TargetType;
  std::string Description;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(SecretType, R"(json:"secret_type")");
    MV_FIELD(TargetType, R"(json:"target_type,omitempty")");
    MV_FIELD(Description, R"(json:"description,omitempty")");
  }
};

// A pending OAuth authorisation of an MCP server configured as a secret.
struct KVTOAuthPendingAuth {
  std::string CodeVerifier;
  std::string State;
  std::string TokenEndpoint;
  std::string AuthorizationEndpoint;
  std::string EffectiveRedirectURI;
  Time CreatedAt;
  std::string SecretName;
  std::string TenantScope;
  std::string MCPURL;
  std::string OAuthClientID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CodeVerifier, R"(json:"code_verifier")");
    MV_FIELD(State, R"(json:"state")");
    MV_FIELD(TokenEndpoint, R"(json:"token_endpoint")");
    MV_FIELD(AuthorizationEndpoint, R"(json:"authorization_endpoint")");
    MV_FIELD(EffectiveRedirectURI, R"(json:"effective_redirect_uri")");
    MV_FIELD(CreatedAt, R"(json:"created_at")");
    MV_FIELD(SecretName, R"(json:"secret_name,omitempty")");
    MV_FIELD(TenantScope, R"(json:"tenant_scope,omitempty")");
    MV_FIELD(MCPURL, R"(json:"mcp_url,omitempty")");
    MV_FIELD(OAuthClientID, R"(json:"oauth_client_id,omitempty")");
  }
};

struct KVTOAuthToken {
  std::string AccessToken;
  Time ExpiresAt;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessToken, R"(json:"access_token")");
    MV_FIELD(ExpiresAt, R"(json:"expires_at")");
  }
};

// Whether an agent may reach a target of the kind: a database, a cloud or a
// remote kind.
bool IsKVTSupportedProducerType(std::string_view targetType);

// The items (in order) whose permissions hold "kvt_allow_access" and that an
// agent may use; `accepts` says which target kinds are reachable (none
// without it).
std::vector<KVTSecretSummary> ListKVTSecrets(const std::vector<Item>& items,
                                             const std::function<bool(std::string_view)>& accepts);

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in kovantis.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_KOVANTIS_RECORDS(X)    \
  X(morvelin::types::AgenticRule)             \
  X(morvelin::types::KVTModelVote)            \
  X(morvelin::types::KVTSession)              \
  X(morvelin::types::KVTSessionEntry)         \
  X(morvelin::types::KVTSessionDetailOutput)  \
  X(morvelin::types::SaveKVTSessionInput)     \
  X(morvelin::types::ListKVTSessionsInput)    \
  X(morvelin::types::ListKVTSessionsOutput)   \
  X(morvelin::types::CountKVTSessionsOutput)  \
  X(morvelin::types::KVTDashboardStatsOutput) \
  X(morvelin::types::KVTSecretSummary)        \
  X(morvelin::types::KVTOAuthPendingAuth)     \
  X(morvelin::types::KVTOAuthToken)
MORVELIN_TYPES_KOVANTIS_RECORDS(MORVELIN_REFLECT_EXTERN)
