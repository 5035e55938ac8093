// The agent: its settings from agent.toml, the choice of secret store, and
// the run loop that ties the log, the locks, the store and the renderer
// together until a stop is requested.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "client/agent/direct_store.h"
#include "client/agent/renderer.h"
#include "client/agent/store.h"
#include "core/any.h"
#include "core/duration.h"

namespace morvelin::agent {

struct LoggingConfig {
  std::string LogFile;
  int LogLevel = 0;
  std::string OutputFormat;
  int64_t MaxSizeBytes = 0;
};

class Agent {
 public:
  // Reads the settings file, whose name must end in "agent.toml".
  static Result<std::unique_ptr<Agent>> New(const std::string& path);

  // Blocks until a stop is requested; every failure is logged and recorded
  // as the last error. A failure that ends the agent before its stop (the
  // run lock taken, a bad setting, a template source that cannot be read)
  // is returned too. `started`, when given, is called once the agent holds
  // the run lock, its settings and templates were read and the rendering
  // was started.
  Result<void> Run(const std::function<void()>& started = {});

  std::string GetLogFilePath() const;
  int64_t GetLogFileMaxSizeBytes() const;
  Duration TryGetDuration(const std::string& key, Duration dflt) const;
  bool TryGetBool(const std::string& key, bool dflt) const;
  std::string GetString(const std::string& key) const;
  Duration GetDuration(const std::string& key) const;
  int64_t GetInt(const std::string& key) const;
  std::optional<Any> GetAny(const std::string& key) const;

  // Run's steps before the render: the settings checked and the store
  // built (tests call them one by one).
  Result<void> Init();
  Result<void> LoadTemplatesConfig();
  const RendererConfig& Renderer() const { return rendererConf_; }
  const AuthConfig& Auth() const { return authConf_; }
  const LoggingConfig& Logging() const { return loggingConf_; }
  void LoadLoggingConfig();
  std::shared_ptr<Store> SecretStore() const { return secretStore_; }

 private:
  Agent() = default;
  Result<void> initSecretStore();
  // The log writers set up; the file writer is kept for closing.
  Result<void> setupLogger();

  AnyMap conf_;
  mutable std::shared_mutex mu_;
  std::shared_ptr<Store> secretStore_;
  AuthConfig authConf_;
  LoggingConfig loggingConf_;
  RendererConfig rendererConf_;
  std::shared_ptr<class SizeRotatingWriter> logFile_;
};

// The default base path of the agent log: agent.log in the agent folder.
std::string GetDefaultLogFilePath();

}  // namespace morvelin::agent
