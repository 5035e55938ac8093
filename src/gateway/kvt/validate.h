// Query validation: before a payload runs, one model or a quorum reviews it
// against the reviewer's fixed scope (prompt injection and code execution on
// the gateway) and the administrator's numbered input rules. Every failure
// of the review blocks the payload.
//
//   auto r = ValidateQuery(ctx, payload, "postgres", rules, tools, quorum, "");
//   if (r.decision) session.QuorumVotes += r.decision->Votes;
//   if (r.err) ... blocked (or overruled when r.decision->Overruled)
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway/kvt/verdicts.h"
#include "llm/client.h"

namespace morvelin::kvt {

// The read-only schema tools a reviewer may call, and how many lookups they
// served.
struct ValidationTools {
  std::vector<std::shared_ptr<llm::agent::Tool>> tools;
  std::function<int()> schemaRoundTripsUsed;
};

struct PolicyResult {
  std::optional<QuorumDecision> decision;  // whenever quorum mode ran
  std::optional<Error> err;                // none: accepted
};

PolicyResult ValidateQuery(const http_ex::CancelContext& ctx, const std::string& payload, const std::string& targetType,
                           const std::vector<types::AgenticRule>& inputRules, const ValidationTools& tools,
                           bool quorumEnabled, const std::string& promptContext);

// The first inconsistency of a verdict against the number of input rules.
std::optional<Error> validateVerdictConsistency(const queryValidationResponse& v, size_t ruleCount);

}  // namespace morvelin::kvt
