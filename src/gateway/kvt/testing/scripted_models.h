// Test support: OpenAI-shaped fake models on one TLS server of 127.0.0.1,
// each scripted with its own queue of answers and keeping what it was sent,
// and the engine's AI configuration pointed at them.
//
//   auto sm = ScriptedModels::Start();
//   sm->Script("m1", {Verdict(R"({"valid":true,...})")});
//   sm->UseModels({{"m1", "default"}, {"m2", "quorum"}});
//   ... ValidateQuery(...); sm->Seen("m1")[0].user
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "gateway/kvt/settings.h"
#include "llm/testing/fake_providers.h"

namespace morvelin::kvt::testing {

inline constexpr const char* kModelKey = "sk-test-model-key-0123456789";

// What one model was sent.
struct SeenRequest {
  std::string system;
  std::string user;
  std::optional<double> topP;
  std::optional<double> temperature;
  std::string formatName;
  size_t tools = 0;
};

inline fake::Reply Answer(const std::string& text, int delayMs = 0) {
  fake::Reply r = llm::testing::OpenAIText(text);
  r.delay = std::chrono::milliseconds(delayMs);
  return r;
}

class ScriptedModels {
 public:
  struct Model {
    std::string name;
    std::string role;
    std::string targetName;  // empty: none
    std::string reason;      // not empty: the model has no credentials
  };

  static std::unique_ptr<ScriptedModels> Start() {
    auto sm = std::unique_ptr<ScriptedModels>(new ScriptedModels());
    sm->fp_ = llm::testing::FakeProviders::Start();
    if (!sm->fp_) return nullptr;
    ScriptedModels* self = sm.get();
    sm->fp_->srv->Route("POST", "*", [self](const fake::RecordedRequest& r) { return self->serve(r); });
    SetAttemptSleepForTesting([](const http_ex::CancelContext&, Duration) {});
    sm->UseModels({{"gpt-default", "default", "", ""}});
    return sm;
  }
  ~ScriptedModels() {
    SetAIConfigForTesting(std::nullopt);
    SetAttemptSleepForTesting(nullptr);
  }

  void Script(const std::string& model, std::vector<fake::Reply> replies) {
    std::lock_guard lock(mu_);
    for (auto& r : replies) queues_[model].push_back(std::move(r));
  }
  std::vector<SeenRequest> Seen(const std::string& model) const {
    std::lock_guard lock(mu_);
    auto it = seen_.find(model);
    return it == seen_.end() ? std::vector<SeenRequest>{} : it->second;
  }
  size_t Remaining(const std::string& model) const {
    std::lock_guard lock(mu_);
    auto it = queues_.find(model);
    return it == queues_.end() ? 0 : it->second.size();
  }
  std::vector<std::string> Invalidated() const {
    std::lock_guard lock(mu_);
    return invalidated_;
  }

  static aicache::Entry EntryFor(const Model& m) {
    aicache::Entry e;
    e.ModelName = m.name;
    e.Reason = m.reason;
    if (m.reason.empty()) {
      e.LLMType = "openai";
      e.APIKey = kModelKey;
    }
    if (!m.targetName.empty()) {
      e.Details = std::make_shared<types::GetTargetDetailsOutput>();
      e.Details->Target = types::Target{};
      e.Details->Target->TargetName = m.targetName;
    }
    return e;
  }

  // The configured models, in order; the first "default" one is also the
  // account's model of single-model mode.
  void UseModels(const std::vector<Model>& models) {
    std::vector<aiconfig::ResolvedModel> resolved;
    aicache::Entry def;
    def.Reason = "no AI target configured";
    for (const Model& m : models) {
      aiconfig::ResolvedModel rm;
      rm.Model.Model = m.name;
      rm.Model.Role = m.role;
      rm.Model.TargetName = "cfg-" + m.name;
      rm.Model.TargetType = "openai";
      rm.Entry = EntryFor(m);
      if (m.role == "default" && def.ModelName.empty()) def = rm.Entry;
      resolved.push_back(std::move(rm));
    }
    AIConfig cfg;
    cfg.getAll = [resolved] { return Result<std::vector<aiconfig::ResolvedModel>>(resolved); };
    cfg.getDefault = [def] { return def; };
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
  void FailModelList(const std::string& message) {
    AIConfig cfg = aiConfig();
    cfg.getAll = [message] { return Result<std::vector<aiconfig::ResolvedModel>>(Fail(Error(message))); };
    SetAIConfigForTesting(cfg);
  }

 private:
  ScriptedModels() = default;

  fake::Reply serve(const fake::RecordedRequest& r) {
    auto body = json::ParseAny(r.body);
    const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
    if (m == nullptr) return llm::testing::OpenAIError(400, "bad_request", "unreadable request");
    SeenRequest seen;
    std::string model;
    if (auto it = m->find("model"); it != m->end() && it->second.As<std::string>()) model = *it->second.As<std::string>();
    if (auto it = m->find("top_p"); it != m->end() && it->second.As<double>()) seen.topP = *it->second.As<double>();
    if (auto it = m->find("temperature"); it != m->end() && it->second.As<double>()) {
      seen.temperature = *it->second.As<double>();
    }
    if (auto it = m->find("tools"); it != m->end() && it->second.As<AnyList>()) seen.tools = it->second.As<AnyList>()->size();
    if (auto it = m->find("response_format"); it != m->end() && it->second.As<AnyMap>()) {
      const AnyMap& rf = *it->second.As<AnyMap>();
      if (auto js = rf.find("json_schema"); js != rf.end() && js->second.As<AnyMap>()) {
        const AnyMap& j = *js->second.As<AnyMap>();
        if (auto n = j.find("name"); n != j.end() && n->second.As<std::string>()) seen.formatName = *n->second.As<std::string>();
      }
    }
    if (auto it = m->find("messages"); it != m->end() && it->second.As<AnyList>()) {
      for (const Any& msg : *it->second.As<AnyList>()) {
        const AnyMap* mm = msg.As<AnyMap>();
        if (mm == nullptr) continue;
        auto role = mm->find("role");
        auto content = mm->find("content");
        if (role == mm->end() || content == mm->end() || !role->second.As<std::string>() ||
            !content->second.As<std::string>())
          continue;
        if (*role->second.As<std::string>() == "system") seen.system = *content->second.As<std::string>();
        if (*role->second.As<std::string>() == "user") seen.user = *content->second.As<std::string>();
      }
    }
    std::lock_guard lock(mu_);
    seen_[model].push_back(seen);
    auto& q = queues_[model];
    if (q.empty()) return llm::testing::OpenAIError(400, "no_script", "no scripted answer left for " + model);
    fake::Reply reply = std::move(q.front());
    q.pop_front();
    return reply;
  }

  std::unique_ptr<llm::testing::FakeProviders> fp_;
  mutable std::mutex mu_;
  std::map<std::string, std::deque<fake::Reply>> queues_;
  std::map<std::string, std::vector<SeenRequest>> seen_;
  std::vector<std::string> invalidated_;
};

}  // namespace morvelin::kvt::testing
