/*
 * Turns TOML text into nested maps with lower-case keys and answers lookups in them.
 * LoadConfigFile reads the bytes, ParseConfigFile builds a ConfigFile from them, and FileManager
 * holds such files by name and passes each call on to the one it picks. The ConfigFile methods
 * take the file's lock and then use its Reader, which does no locking itself. Values are stored as
 * written; percent-decoding happens in Get and GetFromFirstConfigFile only, and changes stay in
 * memory.
 */
#include "infra/config/manager.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/config/toml_text.h"
#include "infra/fsutil/fsutil.h"

namespace morvelin::infra_config {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string> Path(std::string_view key) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t dot = key.find('.', start);
    out.push_back(Lower(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Expects keys in lower case, as FromToml and Set store them. "log_forwarding.target_log_type" is
// first sought whole, then as the table "log_forwarding" and its member. The pointer leads into m
// and holds only while m is unchanged, so ConfigFile keeps its lock until the text is made.
const Any* Lookup(const SettingsMap& m, std::string_view key) {
  // A key written whole wins over a dotted path.
  if (auto it = m.find(Lower(key)); it != m.end()) return &it->second;
  const SettingsMap* cur = &m;
  auto parts = Path(key);
  for (size_t i = 0; i < parts.size(); ++i) {
    auto it = cur->find(parts[i]);
    if (it == cur->end()) return nullptr;
    if (i + 1 == parts.size()) return &it->second;
    cur = it->second.As<SettingsMap>();
    if (cur == nullptr) return nullptr;
  }
  return nullptr;
}

// Integers from TOML are int64_t; a plain int can come in through Set. Tables and lists give an
// empty string.
std::string ScalarText(const Any& v) {
  if (auto s = v.As<std::string>()) return *s;
  if (auto b = v.As<bool>()) return *b ? "true" : "false";
  if (auto i = v.As<int64_t>()) return std::to_string(*i);
  if (auto i = v.As<int>()) return std::to_string(*i);
  if (auto d = v.As<double>()) return strconv::FormatFloat(*d, 'g', -1, 64);
  return "";
}

Any FromToml(const toml::node& n) {
  if (auto v = n.as_string()) return Any::Of(std::string(v->get()));
  if (auto b = n.as_boolean()) return Any::Of(b->get());
  if (auto i = n.as_integer()) return Any::Of(static_cast<int64_t>(i->get()));
  if (auto f = n.as_floating_point()) return Any::Of(f->get());
  if (auto t = n.as_table()) {
    SettingsMap m;
    // Lowered at each level, so nested keys match too; of keys that differ only in case the last
    // one visited stays.
    for (const auto& [k, v] : *t) m[Lower(k.str())] = FromToml(v);
    return Any::Of(std::move(m));
  }
  if (auto a = n.as_array()) {
    AnyList l;
    for (const auto& v : *a) l.push_back(FromToml(v));
    return Any::Of(std::move(l));
  }
  // What is left are dates, times and date-times, kept as the text the library prints for them.
  std::ostringstream os;
  n.visit([&](auto&& v) { os << v; });
  return Any::Of(os.str());
}

}  // namespace

SettingsReader::SettingsReader(SettingsMap settings) : settings_(std::move(settings)) {}

SettingsMap SettingsReader::AllSettings() const { return settings_; }

std::string SettingsReader::GetString(std::string_view key) const {
  const Any* v = Lookup(settings_, key);
  return v ? ScalarText(*v) : "";
}

// A dotted key is stored whole at the top level, not inside its table. Lookup tries the whole key
// first, so the new value still hides the nested one, which AllSettings goes on showing beside it.
void SettingsReader::Set(std::string_view key, Any value) { settings_[Lower(key)] = std::move(value); }

SettingsMap ConfigFile::AllSettings() {
  std::shared_lock lk(*this);
  return Reader.AllSettings();
}

std::string ConfigFile::getString(std::string_view key) {
  std::shared_lock lk(*this);
  return Reader.GetString(key);
}

void ConfigFile::set(std::string_view key, Any value) {
  std::unique_lock lk(*this);
  Reader.Set(key, std::move(value));
}

void ConfigFile::bulkSet(const SettingsMap& values) {
  std::unique_lock lk(*this);
  // One lock for the batch, so no reader sees half of it.
  for (const auto& [k, v] : values) Reader.Set(k, v);
}

void ConfigFile::addOnReloadCallback(std::function<void()> fn) {
  std::unique_lock lk(*this);
  OnConfigReloadCallbacks.push_back(std::move(fn));
}

void FileManager::AddConfigFile(std::unique_ptr<ConfigFile> file) {
  if (!file) return;
  std::string name = file->Filename;
  configs_[name] = std::move(file);
}

ConfigFile* FileManager::find(std::string_view filename) {
  auto it = configs_.find(filename);
  return it == configs_.end() ? nullptr : it->second.get();
}

std::optional<SettingsMap> FileManager::AllSettings() {
  if (configs_.empty()) return std::nullopt;
  SettingsMap out;
  for (auto& [name, file] : configs_) {
    // Files come in name order and a later one replaces whole top-level values: t = {x, y} in
    // a.toml and t = {z} in b.toml give t = {z}.
    for (auto& [k, v] : file->AllSettings()) out[k] = v;
  }
  return out;
}

Result<SettingsMap> FileManager::AllSettingsByFile(std::string_view filename) {
  ConfigFile* f = find(filename);
  if (!f) return Fail("configuration file {} not found", filename);
  return f->AllSettings();
}

Result<std::string> FileManager::GetRaw(std::string_view key, std::string_view filename) {
  ConfigFile* f = find(filename);
  if (!f) return Fail("Key {} not found in configuration file {}", key, filename);
  return f->getString(key);
}

// An absent key gives an empty string; only a file that is not held is an error. "a%20b" comes
// back as "a b".
Result<std::string> FileManager::Get(std::string_view key, std::string_view filename) {
  MORVELIN_TRY(raw, GetRaw(key, filename));
  // A malformed escape yields an empty value rather than an error.
  auto decoded = urlx::PathUnescape(raw);
  return decoded ? *decoded : std::string();
}

Result<std::string> FileManager::GetRawFromFirstConfigFile(std::string_view key) {
  if (configs_.empty()) return Fail("Key {} not found in configuration files", key);
  // The map is sorted by name, so this is the lowest name and not the first file added; no other
  // file is tried when the key is absent.
  return configs_.begin()->second->getString(key);
}

Result<std::string> FileManager::GetFromFirstConfigFile(std::string_view key) {
  MORVELIN_TRY(raw, GetRawFromFirstConfigFile(key));
  auto decoded = urlx::PathUnescape(raw);
  return decoded ? *decoded : std::string();
}

Result<void> FileManager::Set(std::string_view key, Any value, std::string_view filename) {
  ConfigFile* f = find(filename);
  if (!f) return Fail("configuration file {} not found", filename);
  f->set(key, std::move(value));
  return {};
}

Result<void> FileManager::BulkSet(const SettingsMap& values, std::string_view filename) {
  ConfigFile* f = find(filename);
  if (!f) return Fail("configuration file {} not found", filename);
  f->bulkSet(values);
  return {};
}

void FileManager::AddOnConfigReloadCallback(std::string_view filename, std::function<void()> fn) {
  if (ConfigFile* f = find(filename)) f->addOnReloadCallback(std::move(fn));
}

std::shared_ptr<FileManager> NewFileManager() { return std::make_shared<FileManager>(); }

Result<std::unique_ptr<ConfigFile>> ParseConfigFile(std::string_view text, const std::string& name) {
  MORVELIN_TRY(root, ParseTomlText(text, name));
  SettingsMap m;
  for (const auto& [k, v] : root) m[Lower(k.str())] = FromToml(v);
  auto f = std::make_unique<ConfigFile>();
  f->Filename = name;
  f->ConfigType = "toml";
  f->Reader = SettingsReader(std::move(m));
  return f;
}

Result<std::unique_ptr<ConfigFile>> LoadConfigFile(const std::string& path) {
  // A file the gateway found (its configuration): regular, bounded, never
  // waited on. One that is not there is named by the system's own words.
  auto text = fsutil::ReadOwnFile(path);
  if (!text) {
    // Asked only after the read failed. An errno means the path itself cannot be looked up; zero
    // means it is there but was refused, and then the reader's own message is passed on.
    if (const int err = fsutil::StatErrno(path); err != 0)
      return Fail("open {}: {}", path, std::strerror(err));
    return Fail(text.error());
  }
  return ParseConfigFile(*text, path);
}

}  // namespace morvelin::infra_config
