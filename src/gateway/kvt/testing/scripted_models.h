// Test support: OpenAI-shaped fake models on one TLS server of 127.0.0.1,
// each scripted with its own queue of answers and keeping what it was sent,
// and the engine's AI configuration pointed at them.
//
//   auto sm = ScriptedModels::Start();
//   sm->Script("m1", {Verdict(R"({"valid":true,...})")});
//   sm->UseModels({{"m1", "default"}, {"m2", "quorum"}});
//   ... ValidateQuery(...); sm->Seen("m1")[0].user; sm->Asked("m1")[0].maxIterations
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gateway/kvt/settings.h"
#include "fake/fake_server.h"

namespace morvelin::llm::testing {
struct FakeProviders;
}  // namespace morvelin::llm::testing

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

// What the engine asked of one model, as it made the request (the parts
// that no provider is sent).
struct AskedRequest {
  int maxIterations = 0;
  bool disableMemory = false;
  std::string orgID;
  size_t tools = 0;
};

// One scripted answer: a text in the shape of the model's provider, or a
// reply as it stands (an error, a cut connection).
struct Scripted {
  std::string text;
  int delayMs = 0;
  std::optional<fake::Reply> raw;
  Scripted(std::string t, int delay = 0) : text(std::move(t)), delayMs(delay) {}
  Scripted(fake::Reply r) : raw(std::move(r)) {}
};
inline Scripted Answer(const std::string& text, int delayMs = 0) { return Scripted(text, delayMs); }

class ScriptedModels {
 public:
  struct Model {
    std::string name;
    std::string role;
    std::string targetName;  // empty: none
    std::string reason;      // not empty: the model has no credentials
    std::string provider = "openai";  // "anthropic", "gemini"
  };

  static std::unique_ptr<ScriptedModels> Start();
  ~ScriptedModels();

  void Script(const std::string& model, std::vector<Scripted> replies) {
    std::lock_guard lock(mu_);
    for (auto& r : replies) queues_[model].push_back(std::move(r));
  }
  std::vector<SeenRequest> Seen(const std::string& model) const {
    std::lock_guard lock(mu_);
    auto it = seen_.find(model);
    return it == seen_.end() ? std::vector<SeenRequest>{} : it->second;
  }
  // One per request the engine put to the model (each of its attempts and
  // tool rounds is a SeenRequest of its own).
  std::vector<AskedRequest> Asked(const std::string& model) const {
    std::lock_guard lock(mu_);
    auto it = asked_.find(model);
    return it == asked_.end() ? std::vector<AskedRequest>{} : it->second;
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

  static aicache::Entry EntryFor(const Model& m);

  // The configured models, in order; the first "default" one is also the
  // account's model of single-model mode.
  void UseModels(const std::vector<Model>& models);
  void FailModelList(const std::string& message);

 private:
  ScriptedModels() = default;

  fake::Reply serve(const fake::RecordedRequest& r);

  std::unique_ptr<llm::testing::FakeProviders> fp_;
  mutable std::mutex mu_;
  std::map<std::string, std::deque<Scripted>> queues_;
  std::map<std::string, std::vector<SeenRequest>> seen_;
  std::map<std::string, std::vector<AskedRequest>> asked_;
  std::vector<std::string> invalidated_;
};

}  // namespace morvelin::kvt::testing
