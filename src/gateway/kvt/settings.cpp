/*
 * Holds the engine's process-wide settings and the test seams in function-local statics, each
 * created on first use and guarded by one mutex. Getters hand out copies taken under that lock, so
 * callers go on working with their copy after it is released. A model call runs from
 * askEngineModel, which shows the request to the observer, to a client that engineClient builds
 * anew from the current settings. The mutex is not recursive: code that holds it must not call
 * another function here that takes it.
 */
#include "gateway/kvt/settings.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "core/env_count.h"
#include "core/strconv.h"
#include "infra/log/log.h"

namespace morvelin::kvt {

Duration parseDurationEnv(const char* name, Duration def) {
  // Far above honest use of a time-out: past it, the bound is taken.
  constexpr Duration kMaxTimeout = Hours(24);
  const char* v = std::getenv(name);
  if (v == nullptr) return def;
  auto d = ParseDuration(v);
  // "0s", "-5s" and text that does not parse give the default without a warning; a warning is
  // logged only when WithinEnvBound fills one in, as the 24-hour bound is applied.
  if (!d || d->ns <= 0) return def;
  std::string warning;
  const Duration within = WithinEnvBound(name, v, *d, kMaxTimeout, &warning);
  if (!warning.empty()) log::Warn(warning);
  return within;
}

bool parseBoolEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return false;
  auto b = strconv::ParseBool(v);
  // Text that does not parse counts as off, the same as an unset variable.
  return b && *b;
}

EngineSettings readEngineSettings() {
  EngineSettings s;
  s.quorumModelTimeout = parseDurationEnv("KVT_QUORUM_MODEL_TIMEOUT", Seconds(180));
  s.aiAttemptTimeout = parseDurationEnv("KVT_AI_ATTEMPT_TIMEOUT", Seconds(70));
  s.validatorConfirmAccepts = parseBoolEnv("KVT_VALIDATOR_CONFIRM_ACCEPTS");
  return s;
}

namespace {
std::mutex& stateMu() {
  static std::mutex mu;
  return mu;
}
EngineSettings& settingsSlot() {
  // The environment is read when this line first runs. Later changes to the KVT_ variables have no
  // effect on the stored settings.
  static EngineSettings s = readEngineSettings();
  return s;
}
std::function<void(const http_ex::CancelContext&, Duration)>& sleepSlot() {
  static std::function<void(const http_ex::CancelContext&, Duration)> f;
  return f;
}
std::function<void(const llm::LLMRequest&)>& observerSlot() {
  static std::function<void(const llm::LLMRequest&)> f;
  return f;
}
aiconfig::Sources& hooksSlot() {
  static aiconfig::Sources s;
  return s;
}
std::optional<AIConfig>& testConfigSlot() {
  static std::optional<AIConfig> c;
  return c;
}
}  // namespace

EngineSettings engineSettings() {
  std::lock_guard lock(stateMu());
  return settingsSlot();
}
void SetEngineSettingsForTesting(const EngineSettings& s) {
  std::lock_guard lock(stateMu());
  settingsSlot() = s;
}

Duration engineBackoff(int attempt, const std::optional<Error>&, const std::string&) {
  if (attempt < 0) attempt = 0;
  // Attempts 0, 1, 2, 3 and 4 wait 1, 2, 4, 8 and 16 s. From 5 on the wait is 30 s, and returning
  // here also keeps a large attempt number from shifting past the width of int64_t.
  if (attempt >= 5) return Seconds(30);
  return std::min(Seconds(int64_t{1} << attempt), Seconds(30));
}

Result<std::string> engineGate(const llm::AttemptWork& work) { return work(); }

llm::Client engineClient(const std::string& logPrefix) {
  llm::Client c;
  c.MaxAttempts = 4;
  c.Backoff = engineBackoff;
  c.Gate = engineGate;
  c.LogPrefix = logPrefix;
  // engineSettings() takes the state lock itself, so it has to run before the lock below; the
  // other order would deadlock.
  c.AttemptTimeout = engineSettings().aiAttemptTimeout;
  std::lock_guard lock(stateMu());
  c.SleepForTesting = sleepSlot();
  return c;
}

Result<std::string> askEngineModel(const std::string& logPrefix, const http_ex::CancelContext& ctx,
                                   const llm::LLMRequest& req) {
  std::function<void(const llm::LLMRequest&)> observe;
  {
    // The lock covers only the copy. The observer then runs unlocked and may call the setters, and
    // engineClient can take the same lock afterwards.
    std::lock_guard lock(stateMu());
    observe = observerSlot();
  }
  if (observe) observe(req);
  return engineClient(logPrefix).Ask(ctx, req);
}

void SetModelRequestObserverForTesting(std::function<void(const llm::LLMRequest&)> observe) {
  std::lock_guard lock(stateMu());
  observerSlot() = std::move(observe);
}

llm::LLMRequest requestForModel(const aicache::Entry& e) {
  llm::LLMRequest r;
  r.LLMType = e.LLMType;
  r.APIKey = e.APIKey;
  r.ModelName = e.ModelName;
  r.BaseURL = e.BaseURL;
  r.ChatGPTOAuth = e.ChatGPTOAuth;
  r.AnthropicWIF = e.AnthropicWIF;
  return r;
}

void SetAttemptSleepForTesting(std::function<void(const http_ex::CancelContext&, Duration)> sleep) {
  std::lock_guard lock(stateMu());
  sleepSlot() = std::move(sleep);
}

void SetAIConfigHooks(aiconfig::Sources hooks) {
  std::lock_guard lock(stateMu());
  // The engine never passes an account-id getter: the administrating
  // account is the one served.
  hooks.accountIDFn = nullptr;
  hooksSlot() = std::move(hooks);
}

AIConfig aiConfig() {
  std::lock_guard lock(stateMu());
  // A configuration set for tests wins outright; the installed hooks are not consulted.
  if (testConfigSlot()) return *testConfigSlot();
  // The closures below each capture their own copy of the hooks. An AIConfig already handed out
  // therefore keeps its hooks when SetAIConfigHooks installs others.
  aiconfig::Sources src = hooksSlot();
  AIConfig c;
  c.getAll = [src] { return aiconfig::GetAll(src); };
  c.getDefault = [src] { return aiconfig::GetWithFreshness(src).first; };
  c.invalidateOnError = [src](const std::optional<Error>& err) { aiconfig::InvalidateOnError(src, err); };
  c.invalidateModelOnError = [src](const voduv::AiModelEntry& m, const std::optional<Error>& err) {
    aiconfig::InvalidateModelOnError(src, err, m);
  };
  return c;
}

void SetAIConfigForTesting(std::optional<AIConfig> cfg) {
  std::lock_guard lock(stateMu());
  testConfigSlot() = std::move(cfg);
}

}  // namespace morvelin::kvt
