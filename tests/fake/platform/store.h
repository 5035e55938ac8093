// What the fake platform keeps: its own secrets (the key that signs the
// operation credentials it issues, each key-fragment server's secret), the
// registered API-key accesses, the items with their encrypted versions, and
// every other kind of object with the associations between objects.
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

// One object of the generic store: any kind the account service keeps by
// name (roles, auth methods, targets, folders...). Its own fields are a JSON
// object; the name, id and dates are kept beside it.
struct StoredObject {
  std::string kind;    // snake_case: "role", "auth_method", "noti_forwarder"
  std::string name;
  int64_t id = 0;      // given by the store, unique across kinds
  std::string record;  // JSON object of the object's fields ("{}" when none)
  int64_t created = 0, modified = 0;  // Unix seconds
};

// An association between two named objects (a role and an auth method, a
// target and an item...), with an id of its own and fields of its own.
struct StoredAssoc {
  std::string id;    // "assoc-" and hex digits, given by the store
  std::string kind;  // "role_auth_method", "target_item"
  std::string ownerKind, ownerName;  // the end that owns it (the role, the target)
  std::string otherKind, otherName;  // the associated end
  std::string record;                // JSON object
  int64_t created = 0;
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
  // Every item by name, with its versions. The list is kept until an item
  // changes, so that the pages of a large listing read the items once.
  Result<std::shared_ptr<const std::vector<StoredItem>>> ListItems();
  // A new item with its first version; "ItemAlreadyExists" when the name is taken.
  Result<StoredItem> CreateItem(StoredItem item, StoredVersion first);
  // Adds the version, or replaces the one with the same number.
  Result<void> PutVersion(int64_t itemId, StoredVersion v, int64_t now);
  // Version 0 removes the item with every version.
  Result<void> DeleteItem(int64_t itemId, int32_t version);
  // Changes an item's name, metadata and tags (associations follow a new name).
  Result<void> UpdateItemFields(const StoredItem& item, const std::string& oldName, int64_t now);

  // Generic objects, keyed by (kind, name). Errors whose message is
  // "AlreadyExists" mean the name is taken.
  Result<StoredObject> CreateObject(StoredObject o);
  Result<std::optional<StoredObject>> GetObject(const std::string& kind, const std::string& name);
  Result<std::optional<StoredObject>> GetObjectById(const std::string& kind, int64_t id);
  // Every object of the kind, by name.
  Result<std::vector<StoredObject>> ListObjects(const std::string& kind);
  // Writes the record, dates and name of `o` (found by kind and id); a new
  // name is carried to its associations.
  Result<void> UpdateObject(const StoredObject& o, const std::string& oldName);
  // Removes the object with its associations; false when there was none.
  Result<bool> DeleteObject(const std::string& kind, const std::string& name);

  // Associations.
  Result<StoredAssoc> CreateAssoc(StoredAssoc a);
  Result<std::optional<StoredAssoc>> GetAssoc(const std::string& id);
  // The associations with the object at either end, oldest first.
  Result<std::vector<StoredAssoc>> AssocsOf(const std::string& kind, const std::string& name);
  Result<void> UpdateAssocRecord(const std::string& id, const std::string& record);
  Result<bool> DeleteAssoc(const std::string& id);
  Result<void> DeleteAssocsOf(const std::string& kind, const std::string& name);

 private:
  Store() = default;
  Result<void> Exec(const char* sql);
  Result<std::vector<StoredVersion>> Versions(int64_t itemId);
  Result<void> RenameAssocEnds(const std::string& kind, const std::string& oldName, const std::string& newName);

  std::mutex mu_;
  sqlite3* db_ = nullptr;
  std::shared_ptr<const std::vector<StoredItem>> listed_;  // dropped by every change to an item
};

}  // namespace morvelin::fake
