// What the fake platform keeps: its own secrets (the key that signs the
// operation credentials it issues, each key-fragment server's secret), the
// registered API-key accesses, and the items with their encrypted versions.
// SQLite holds it all, in memory or in a file (created 0600), so a demo can
// stop and start again without losing its items. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

struct sqlite3;

namespace morvelin::fake {

struct StoredVersion {
  int32_t version = 0;
  std::string encVal;        // the value as the client uploaded it (base64 ciphertext)
  std::string restrictedDd;  // the derivation data its key is bound to
  int64_t created = 0;       // Unix seconds
};

struct StoredItem {
  int64_t id = 0;
  std::string name, type, subType, metadata, tags, protectionKey;
  int accessibility = 0;
  int64_t created = 0, modified = 0;
  std::vector<StoredVersion> versions;  // ascending
};

class Store {
 public:
  // An empty path keeps everything in memory.
  static Result<std::unique_ptr<Store>> Open(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  Result<std::optional<std::string>> GetMeta(const std::string& key);
  Result<void> SetMeta(const std::string& key, const std::string& value);

  // access id -> public key PEM
  Result<std::vector<std::pair<std::string, std::string>>> Accesses();
  Result<void> AddAccess(const std::string& accessId, const std::string& publicKeyPem);

  Result<std::optional<StoredItem>> GetItem(const std::string& name);
  Result<std::vector<StoredItem>> ListItems();
  // A new item with its first version; "ItemAlreadyExists" when the name is taken.
  Result<StoredItem> CreateItem(StoredItem item, StoredVersion first);
  // Adds the version, or replaces the one with the same number.
  Result<void> PutVersion(int64_t itemId, StoredVersion v, int64_t now);
  // Version 0 removes the item with every version.
  Result<void> DeleteItem(int64_t itemId, int32_t version);

 private:
  Store() = default;
  Result<void> Exec(const char* sql);
  Result<std::vector<StoredVersion>> Versions(int64_t itemId);

  std::mutex mu_;
  sqlite3* db_ = nullptr;
};

}  // namespace morvelin::fake
