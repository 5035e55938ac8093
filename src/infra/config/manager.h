// The settings-file manager: several named settings files read (and
// overridden in memory) through one object. Each file's settings sit behind
// their own read-write lock; lookups either name the file or take the first
// one held. LoadConfigFile fills a ConfigFile from a TOML file.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"

namespace morvelin::infra_config {

// Nested tables are values that are themselves SettingsMaps.
using SettingsMap = AnyMap;

// One file's parsed settings. Keys are matched without regard to case and
// may name a nested key with dots ("section.key").
class SettingsReader {
 public:
  SettingsReader() = default;
  explicit SettingsReader(SettingsMap settings);
  // Overrides applied over the file's own settings.
  SettingsMap AllSettings() const;
  // The value as text: texts as they are, booleans "true"/"false", numbers
  // in decimal; empty when absent or not a single value.
  std::string GetString(std::string_view key) const;
  void Set(std::string_view key, Any value);

 private:
  SettingsMap settings_;
};

using Converter = std::function<Result<std::string>(std::string_view)>;
using Validator = std::function<void(const SettingsReader&)>;

class ConfigFile {
 public:
  // Guards Reader and OnConfigReloadCallbacks.
  void lock() { mu_.lock(); }
  void unlock() { mu_.unlock(); }
  bool try_lock() { return mu_.try_lock(); }
  void lock_shared() { mu_.lock_shared(); }
  void unlock_shared() { mu_.unlock_shared(); }
  bool try_lock_shared() { return mu_.try_lock_shared(); }

  std::string Filename;
  Converter Convert;
  SettingsReader Reader;
  std::vector<std::function<void()>> OnConfigReloadCallbacks;
  Validator Validation;
  bool PrintToLogs = false;
  std::string ConfigType;

  SettingsMap AllSettings();
  std::string getString(std::string_view key);
  void set(std::string_view key, Any value);
  void bulkSet(const SettingsMap& values);
  void addOnReloadCallback(std::function<void()> fn);

 private:
  std::shared_mutex mu_;
};

class Manager {
 public:
  virtual ~Manager() = default;
  virtual std::optional<SettingsMap> AllSettings() = 0;
  virtual Result<SettingsMap> AllSettingsByFile(std::string_view filename) = 0;
  virtual Result<void> BulkSet(const SettingsMap& values, std::string_view filename) = 0;
  virtual Result<void> Close() = 0;
  virtual Result<std::string> Get(std::string_view key, std::string_view filename) = 0;
  virtual Result<std::string> GetFromFirstConfigFile(std::string_view key) = 0;
  virtual Result<std::string> GetRaw(std::string_view key, std::string_view filename) = 0;
  virtual Result<std::string> GetRawFromFirstConfigFile(std::string_view key) = 0;
  virtual Result<void> Set(std::string_view key, Any value, std::string_view filename) = 0;
};

class FileManager : public Manager {
 public:
  // Holds `file` under its Filename (replacing one of the same name).
  void AddConfigFile(std::unique_ptr<ConfigFile> file);

  std::optional<SettingsMap> AllSettings() override;
  Result<SettingsMap> AllSettingsByFile(std::string_view filename) override;
  Result<void> BulkSet(const SettingsMap& values, std::string_view filename) override;
  // No file watching is done here, so there is nothing to close.
  Result<void> Close() override { return {}; }
  Result<std::string> Get(std::string_view key, std::string_view filename) override;
  Result<std::string> GetFromFirstConfigFile(std::string_view key) override;
  Result<std::string> GetRaw(std::string_view key, std::string_view filename) override;
  Result<std::string> GetRawFromFirstConfigFile(std::string_view key) override;
  Result<void> Set(std::string_view key, Any value, std::string_view filename) override;
  // A file that isn't held is ignored.
  void AddOnConfigReloadCallback(std::string_view filename, std::function<void()> fn);
  void SetWatchCallback(std::function<void()> fn) { watchCallBack_ = std::move(fn); }

 private:
  ConfigFile* find(std::string_view filename);
  std::map<std::string, std::unique_ptr<ConfigFile>, std::less<>> configs_;
  std::function<void()> watchCallBack_;
};

// An empty manager: every lookup fails.
std::shared_ptr<FileManager> NewFileManager();

// Reads a TOML settings file into a ConfigFile named by its path.
Result<std::unique_ptr<ConfigFile>> LoadConfigFile(const std::string& path);
// The same from TOML text (tests, callers that already hold the bytes).
Result<std::unique_ptr<ConfigFile>> ParseConfigFile(std::string_view text, const std::string& name);

}  // namespace morvelin::infra_config
