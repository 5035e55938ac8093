// The scripted models of the engine's tests, compiled once.
#include "gateway/kvt/testing/scripted_models.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "llm/testing/fake_providers.h"

namespace morvelin::kvt::testing {
namespace {

// Null covers both an absent key and a value of another type, so serve() can test one pointer for
// either. The pointer leads into the map and is good only while the parsed body lives; the same
// goes for object() and list().
const std::string* text(const AnyMap& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : it->second.As<std::string>();
}

const AnyMap* object(const AnyMap& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : it->second.As<AnyMap>();
}

const AnyList* list(const AnyMap& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : it->second.As<AnyList>();
}

// A value that is not held as a double counts as absent, so a test sees nullopt rather than 0 for
// a parameter that was not sent.
std::optional<double> number(const AnyMap& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->second.As<double>()) return std::nullopt;
  return *it->second.As<double>();
}

}  // namespace

// Returns null when the server does not start. The route and the observer keep the raw pointer,
// which stays good when the unique_ptr moves to the caller because the object itself does not
// move.
std::unique_ptr<ScriptedModels> ScriptedModels::Start() {
  auto sm = std::unique_ptr<ScriptedModels>(new ScriptedModels());
  sm->fp_ = llm::testing::FakeProviders::Start();
  if (!sm->fp_) return nullptr;
  ScriptedModels* self = sm.get();
  sm->fp_->srv->Route("POST", "*", [self](const fake::RecordedRequest& r) { return self->serve(r); });
  SetAttemptSleepForTesting([](const http_ex::CancelContext&, Duration) {});
  // Counts the tools instead of keeping them, and takes mu_ because Asked() may read from the
  // test's thread while a request is being made.
  SetModelRequestObserverForTesting([self](const llm::LLMRequest& req) {
    std::lock_guard lock(self->mu_);
    self->asked_[req.ModelName].push_back({req.MaxIterations, req.DisableMemory, req.OrgID, req.Tools.size()});
  });
  // A test that never calls UseModels still has one default model with a key; a later UseModels
  // replaces this configuration whole.
  sm->UseModels({{"gpt-default", "default", "", ""}});
  return sm;
}

ScriptedModels::~ScriptedModels() {
  // The server goes first: a request it is still reading (one a finished
  // quorum gave up on) would otherwise reach serve() after the queues and
  // their lock are gone.
  fp_.reset();
  // The observer and the configuration hold lambdas that capture this object, so they are taken
  // out here, before the members they use are destroyed.
  SetModelRequestObserverForTesting(nullptr);
  SetAIConfigForTesting(std::nullopt);
  SetAttemptSleepForTesting(nullptr);
}

// A model with a reason gets neither a provider type nor a key. Details stays null without a
// target name, which differs from a target whose name is empty.
aicache::Entry ScriptedModels::EntryFor(const Model& m) {
  aicache::Entry e;
  e.ModelName = m.name;
  e.Reason = m.reason;
  if (m.reason.empty()) {
    e.LLMType = m.provider;
    e.APIKey = kModelKey;
  }
  if (!m.targetName.empty()) {
    e.Details = std::make_shared<types::GetTargetDetailsOutput>();
    e.Details->Target = types::Target{};
    e.Details->Target->TargetName = m.targetName;
  }
  return e;
}

void ScriptedModels::UseModels(const std::vector<Model>& models) {
  std::vector<aiconfig::ResolvedModel> resolved;
  aicache::Entry def;
  // Stays in place when no model has the role "default", so getDefault then answers with this
  // reason and no key.
  def.Reason = "no AI target configured";
  for (const Model& m : models) {
    aiconfig::ResolvedModel rm;
    rm.Model.Model = m.name;
    rm.Model.Role = m.role;
    rm.Model.TargetName = "cfg-" + m.name;
    rm.Model.TargetType = m.provider;
    rm.Entry = EntryFor(m);
    if (m.role == "default" && def.ModelName.empty()) def = rm.Entry;
    resolved.push_back(std::move(rm));
  }
  AIConfig cfg;
  // The lambdas hold copies of the list and of the default entry, so the caller's vector may go
  // away after the call.
  cfg.getAll = [resolved] { return Result<std::vector<aiconfig::ResolvedModel>>(resolved); };
  cfg.getDefault = [def] { return def; };
  // Records the fixed word "account" where the per-model hook below records the model's name, so
  // Invalidated() shows which of the two was called. A call without an error leaves no trace.
  cfg.invalidateOnError = [this](const std::optional<Error>& err) {
    if (!err) return;
    std::lock_guard lock(mu_);
    invalidated_.push_back("account");
  };
  cfg.invalidateModelOnError = [this](const voduv::AiModelEntry& m, const std::optional<Error>& err) {
    if (!err) return;
    std::lock_guard lock(mu_);
    invalidated_.push_back(m.Model);
  };
  SetAIConfigForTesting(cfg);
}

// Changes only getAll in a copy of the current configuration, so the default entry and the
// recorders remain. It belongs after UseModels, which would put a working list back.
void ScriptedModels::FailModelList(const std::string& message) {
  AIConfig cfg = aiConfig();
  cfg.getAll = [message] { return Result<std::vector<aiconfig::ResolvedModel>>(Fail(Error(message))); };
  SetAIConfigForTesting(cfg);
}

// The path picks the provider's shape, the body fills a SeenRequest, and the model's queue gives
// the answer. A body that is not a JSON object gets a 400 and is not recorded.
fake::Reply ScriptedModels::serve(const fake::RecordedRequest& r) {
  auto body = json::ParseAny(r.body);
  const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
  if (m == nullptr) return llm::testing::OpenAIError(400, "bad_request", "unreadable request");
  std::string provider = "openai", model;
  SeenRequest seen;
  seen.topP = number(*m, "top_p");
  seen.temperature = number(*m, "temperature");
  if (const AnyList* tools = list(*m, "tools")) seen.tools = tools->size();
  if (r.path.starts_with("/v1beta/models/")) {
    provider = "gemini";
    // The prefix is 15 characters long: in "/v1beta/models/g1:x" the colon is at 17, so 17 - 15 =
    // 2 characters give "g1".
    model = r.path.substr(15, r.path.find(':') - 15);
    if (const AnyMap* si = object(*m, "systemInstruction"); si && list(*si, "parts") && !list(*si, "parts")->empty()) {
      if (const AnyMap* p = list(*si, "parts")->front().As<AnyMap>(); p && text(*p, "text")) seen.system = *text(*p, "text");
    }
    if (const AnyMap* gc = object(*m, "generationConfig")) {
      seen.topP = number(*gc, "topP");
      seen.temperature = number(*gc, "temperature");
    }
    for (const Any& c : list(*m, "contents") ? *list(*m, "contents") : AnyList{}) {
      const AnyMap* cm = c.As<AnyMap>();
      if (!cm || !text(*cm, "role") || *text(*cm, "role") != "user" || !list(*cm, "parts")) continue;
      // Each user text overwrites the one before, so seen.user ends as the last one sent.
      for (const Any& part : *list(*cm, "parts")) {
        if (const AnyMap* pm = part.As<AnyMap>(); pm && text(*pm, "text")) seen.user = *text(*pm, "text");
      }
    }
  } else {
    if (r.path == "/v1/messages") provider = "anthropic";
    if (const std::string* mv = text(*m, "model")) model = *mv;
    if (provider == "anthropic" && text(*m, "system")) seen.system = *text(*m, "system");
    if (const AnyMap* rf = object(*m, "response_format")) {
      if (const AnyMap* js = object(*rf, "json_schema"); js && text(*js, "name")) seen.formatName = *text(*js, "name");
    }
    for (const Any& msg : list(*m, "messages") ? *list(*m, "messages") : AnyList{}) {
      const AnyMap* mm = msg.As<AnyMap>();
      // Content that is a list of parts is not a string, so text() gives null and the message is
      // skipped.
      if (!mm || !text(*mm, "role") || !text(*mm, "content")) continue;
      if (*text(*mm, "role") == "system") seen.system = *text(*mm, "content");
      if (*text(*mm, "role") == "user") seen.user = *text(*mm, "content");
    }
  }
  // One lock covers both the record and the taking of the answer, so the n-th SeenRequest of a
  // model goes with its n-th scripted answer. A request that finds the queue empty is recorded
  // too.
  std::lock_guard lock(mu_);
  seen_[model].push_back(seen);
  auto& q = queues_[model];
  if (q.empty()) return llm::testing::OpenAIError(400, "no_script", "no scripted answer left for " + model);
  Scripted next = std::move(q.front());
  q.pop_front();
  // A raw reply goes out as it stands, without the provider's shape or delayMs.
  if (next.raw) return std::move(*next.raw);
  fake::Reply reply = provider == "anthropic" ? llm::testing::AnthropicText(next.text)
                      : provider == "gemini"  ? llm::testing::GeminiText(next.text)
                                              : llm::testing::OpenAIText(next.text);
  reply.delay = std::chrono::milliseconds(next.delayMs);
  return reply;
}

}  // namespace morvelin::kvt::testing
