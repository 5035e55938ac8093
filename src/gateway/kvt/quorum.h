// The model quorum: several models asked in parallel, each outcome
// recorded, and the action denied unless every model accepts. The
// evaluator is generic over the verdict type, which supplies
// verdictDissents(v) and verdictDissentReason(v) -> {reason, category}.
//
//   quorumEvaluator<queryValidationResponse> ev{.ask = ..., .fold = foldQuorumOutcomes, ...};
//   auto r = ev.evaluate(ctx, plan.models);   // r.verdict, r.decision, r.err
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ai_agents/aiconfig/aiconfig.h"
#include "core/duration.h"
#include "core/error.h"
#include "core/thread_start.h"
#include "gateway/kvt/errors.h"
#include "infra/http_ex/context.h"
#include "infra/log/log.h"
#include "infra/types/kovantis.h"
#include "llm/errors.h"

namespace morvelin::kvt {

// The per-model votes of one policy decision, kept with the session.
struct QuorumDecision {
  // One vote per outcome, in the order of the model list.
  std::vector<types::KVTModelVote> Votes;
  bool Overruled = false;  // one model accepted and another rejected
};

// As evaluateOne fills them, accepted and rejected come with a result, error and unavailable with
// an err, and skipped with neither.
enum class outcomeKind { accepted, rejected, error, unavailable, skipped };

template <class V>
struct quorumOutcome {
  std::string target;
  std::string model;
  std::string targetType;
  std::string role;
  std::string roleSuffix;
  // Starts as error, so an outcome that was never filled in counts against the action and not for
  // it.
  outcomeKind kind = outcomeKind::error;
  std::optional<V> result;
  std::optional<Error> err;

  // Gives "target/model", or the bare model name when there is no target name.
  std::string name() const { return target.empty() ? model : target + "/" + model; }

  // The wording for logs and for the failure error. A rejected outcome must hold a result, which
  // is read without a check; model reasons and error texts go through the redaction helpers first.
  std::string describe() const {
    switch (kind) {
      case outcomeKind::accepted:
        return name() + ": accepted";
      case outcomeKind::rejected: {
        auto [reason, category] = verdictDissentReason(*result);
        if (!category.empty()) return name() + ": rejected (category=" + category + "): " + llm::RedactLLMReason(reason);
        return name() + ": rejected: " + llm::RedactLLMReason(reason);
      }
      case outcomeKind::error:
        return name() + ": error (" + llm::RedactErr(err) + ")";
      case outcomeKind::unavailable:
        return name() + ": unavailable (" + llm::RedactErr(err) + ")";
      case outcomeKind::skipped:
        break;
    }
    return name() + ": skipped (the quorum was decided by a rejection before this model answered)";
  }

  // The record kept for the session. It needs a result on a rejected outcome, just as describe()
  // does.
  types::KVTModelVote vote() const {
    types::KVTModelVote v;
    v.TargetName = target;
    v.TargetType = targetType;
    v.Model = model;
    // The suffix is added only in the record. The role field itself stays plain, because the tally
    // and the merge compare it with "default".
    v.Role = role + roleSuffix;
    switch (kind) {
      case outcomeKind::accepted:
        v.Vote = "allow";
        break;
      case outcomeKind::rejected: {
        v.Vote = "deny";
        auto [reason, category] = verdictDissentReason(*result);
        v.Reason = llm::RedactLLMReason(reason);
        // Tested after redaction, so a reason that redaction empties also gets a filler text and a
        // denial is never left unexplained.
        if (v.Reason.empty()) {
          v.Reason = category.empty() ? "rejected but returned no reason"
                                      : "rejected the query (category=" + category + ") but returned no reason text";
        }
        break;
      }
      case outcomeKind::skipped:
        v.Vote = "skipped";
        v.Reason = describe();
        break;
      // Both kinds are stored as "error"; the text from describe() is what still tells them apart.
      case outcomeKind::error:
      case outcomeKind::unavailable:
        v.Vote = "error";
        v.Reason = describe();
        break;
    }
    return v;
  }
};

// The summary the folds decide on. A null firstDissent together with a null firstFailure means
// that all models accepted, unless empty is set.
template <class V>
struct quorumTally {
  bool empty = false;
  int accepted = 0;
  const quorumOutcome<V>* firstDissent = nullptr;
  const quorumOutcome<V>* firstFailure = nullptr;
  const quorumOutcome<V>* consensus = nullptr;
};

// The tally points into `outcomes`, which must outlive it: a temporary list
// is refused.
template <class V>
quorumTally<V> tallyQuorumOutcomes(std::vector<quorumOutcome<V>>&& outcomes) = delete;

// Walks the list once and keeps the first of each kind, so the reported model depends on the list
// order and not on which one answered first.
template <class V>
quorumTally<V> tallyQuorumOutcomes(const std::vector<quorumOutcome<V>>& outcomes) {
  quorumTally<V> t;
  if (outcomes.empty()) {
    t.empty = true;
    return t;
  }
  const quorumOutcome<V>* firstSkipped = nullptr;
  for (const auto& o : outcomes) {
    switch (o.kind) {
      case outcomeKind::accepted:
        ++t.accepted;
        // The first acceptance is held until one from the default model replaces it. For a list of
        // "second" then "default", both accepting, the default's verdict is the consensus.
        if (t.consensus == nullptr || o.role == "default") t.consensus = &o;
        break;
      case outcomeKind::rejected:
        if (t.firstDissent == nullptr) t.firstDissent = &o;
        break;
      case outcomeKind::error:
      case outcomeKind::unavailable:
        if (t.firstFailure == nullptr) t.firstFailure = &o;
        break;
      case outcomeKind::skipped:
        if (firstSkipped == nullptr) firstSkipped = &o;
        break;
    }
  }
  // A skipped model counts as a failure when nothing else explains the denial: one acceptance and
  // one skip must not pass as unanimous.
  if (t.firstDissent == nullptr && t.firstFailure == nullptr) t.firstFailure = firstSkipped;
  return t;
}

// No outcomes give no decision, which differs from a decision with an empty vote list.
template <class V>
std::optional<QuorumDecision> buildQuorumDecision(const std::vector<quorumOutcome<V>>& outcomes) {
  if (outcomes.empty()) return std::nullopt;
  QuorumDecision d;
  bool accepted = false, rejected = false;
  for (const auto& o : outcomes) {
    d.Votes.push_back(o.vote());
    accepted = accepted || o.kind == outcomeKind::accepted;
    rejected = rejected || o.kind == outcomeKind::rejected;
  }
  // An acceptance beside an error or a skip is not an overruling; it takes an actual rejection.
  d.Overruled = accepted && rejected;
  return d;
}

template <class V>
Error quorumFailureError(const quorumOutcome<V>& o) {
  return wrapLead(ErrAIQuorumFailed(),
                  ": " + o.describe() + "; the action was denied because policy evaluation requires every model to agree");
}

template <class V>
void logQuorumDeny(const std::string& label, const std::vector<quorumOutcome<V>>& outcomes, int accepted) {
  std::string lines = "[";
  for (size_t i = 0; i < outcomes.size(); ++i) lines += (i ? " " : "") + outcomes[i].describe();
  lines += "]";
  log::Warnf("{}: quorum denied ({} of {} models accepted): {}", label, accepted, outcomes.size(), lines);
}

// After evaluate exactly one of verdict and err is set, and the verdict may itself be a rejection.
// The decision is missing when the caller cancelled or no model was given.
template <class V>
struct quorumEvaluation {
  std::optional<V> verdict;
  std::optional<QuorumDecision> decision;
  std::optional<Error> err;
};

// Needs ask and fold to be set; onFailure may be empty. Since ask runs on several threads at once,
// whatever it captures has to bear concurrent use. The two other hooks run on the thread that
// called evaluate, after all models have ended.
template <class V>
struct quorumEvaluator {
  // nullopt: the model answered without a verdict.
  std::function<Result<std::optional<V>>(const http_ex::CancelContext&, const aicache::Entry&)> ask;
  std::function<Result<V>(const std::vector<quorumOutcome<V>>&)> fold;
  std::function<void(const voduv::AiModelEntry&, const Error&)> onFailure;
  // Applies to each model's call separately, within the limits of the whole evaluation.
  Duration modelTimeout;
  std::string roleSuffix;

  // Turns every result of asking one model, failures included, into an outcome. The resolved
  // entry's names are preferred, with the configured ones filling in for empty values.
  quorumOutcome<V> evaluateOne(const http_ex::CancelContext& evalCtx, const aiconfig::ResolvedModel& m) const {
    quorumOutcome<V> o;
    const types::Target* t = m.Entry.Details && m.Entry.Details->Target ? &*m.Entry.Details->Target : nullptr;
    o.target = t != nullptr && !t->TargetName.empty() ? t->TargetName : m.Model.TargetName;
    o.model = !m.Entry.ModelName.empty() ? m.Entry.ModelName : m.Model.Model;
    o.targetType = !m.Entry.LLMType.empty() ? m.Entry.LLMType : m.Model.TargetType;
    o.role = m.Model.Role;
    o.roleSuffix = roleSuffix;
    // Without credentials the model is not asked at all.
    if (!m.Entry.HasCreds()) {
      o.kind = outcomeKind::unavailable;
      o.err = Error(m.Entry.Reason);
      return o;
    }
    auto r = ask(evalCtx.WithTimeout(modelTimeout), m.Entry);
    if (!r) {
      // Looks at the shared context, not at the one with the model's own timeout. A model that
      // merely ran out of its own time leaves evalCtx live and is an error; a call that fails once
      // the evaluation was stopped is skipped.
      if (evalCtx.Done()) {
        o.kind = outcomeKind::skipped;
      } else {
        o.kind = outcomeKind::error;
        o.err = r.error();
      }
      return o;
    }
    // An answer without a verdict is no consent, so it is recorded as a failure.
    if (!r->has_value()) {
      o.kind = outcomeKind::error;
      o.err = Error("no verdict");
      return o;
    }
    // The kind has to be worked out before the next line moves the verdict away.
    o.kind = verdictDissents(**r) ? outcomeKind::rejected : outcomeKind::accepted;
    o.result = std::move(**r);
    return o;
  }

  quorumEvaluation<V> evaluate(const http_ex::CancelContext& ctx, const std::vector<aiconfig::ResolvedModel>& models) const {
    // A stop source of this evaluation alone: a rejection can end the other models' calls without
    // cancelling the caller's ctx.
    std::stop_source stop;
    const http_ex::CancelContext evalCtx = ctx.WithStop(stop.get_token());
    // Sized up front so that each task writes its own slot without a lock, and outcomes[i] always
    // belongs to models[i].
    std::vector<quorumOutcome<V>> outcomes(models.size());
    {
      // The tasks hold references to outcomes, stop and evalCtx, so they live in an inner block:
      // the jthread destructors join them there, before anything reads the outcomes.
      std::vector<std::jthread> tasks;
      tasks.reserve(models.size());
      for (size_t i = 0; i < models.size(); ++i) {
        auto one = [this, i, m = models[i], &evalCtx, &outcomes, &stop] {
          quorumOutcome<V> o = evaluateOne(evalCtx, m);
          // One rejection settles the result, so the remaining calls are told to end early.
          if (o.kind == outcomeKind::rejected) stop.request_stop();
          outcomes[i] = std::move(o);
        };
        // A model that gets no thread of its own is asked here.
        if (auto t = StartThread<std::jthread>(one)) tasks.push_back(std::move(*t));
        else one();
      }
    }  // every task has ended
    stop.request_stop();
    quorumEvaluation<V> out;
    // Asks the caller's context, because evalCtx has been stopped by now in every run.
    if (auto cerr = ctx.Err()) {
      // A cancelled request gets the bare error, with no votes and no verdict.
      if (!cerr->Is(http_ex::ErrDeadlineExceeded())) {
        out.err = *cerr;
        return out;
      }
      out.decision = buildQuorumDecision(outcomes);
      // A rejection that arrived before the deadline still decides, so the caller learns the real
      // reason and not just that time ran out.
      if (tallyQuorumOutcomes(outcomes).firstDissent != nullptr) {
        auto v = fold(outcomes);
        if (v) out.verdict = std::move(*v);
        else out.err = v.error();
        return out;
      }
      // Reached even if every model had accepted: an expired deadline without a rejection denies
      // the action.
      out.err = Wrapf(ErrAIQuorumFailed(),
                      "{}: the request deadline expired before the evaluation completed; the action was denied because "
                      "policy evaluation requires every model to agree");
      return out;
    }
    if (onFailure) {
      for (size_t i = 0; i < outcomes.size(); ++i) {
        // Unavailable and skipped models are left out, as their calls did not fail by themselves.
        // The err is present because evaluateOne sets it with this kind.
        if (outcomes[i].kind == outcomeKind::error) onFailure(models[i].Model, *outcomes[i].err);
      }
    }
    auto v = fold(outcomes);
    if (v) out.verdict = std::move(*v);
    else out.err = v.error();
    out.decision = buildQuorumDecision(outcomes);
    return out;
  }
};

// The plan of one policy decision: one model, or the quorum of all models.
struct quorumPlan {
  // Filled, like defaultModel, only when enabled is true.
  std::vector<aiconfig::ResolvedModel> models;
  std::optional<aiconfig::ResolvedModel> defaultModel;
  bool enabled = false;
};
Result<quorumPlan> resolveQuorumModels(bool quorumWanted);

// The evaluator's failure hook: drops that model's cached credentials.
void invalidateModelCacheOnError(const voduv::AiModelEntry& model, const Error& err);

}  // namespace morvelin::kvt
