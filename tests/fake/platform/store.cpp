/*
 * Runs the fake platform's storage as plain SQL over one SQLite connection. Open prepares the
 * file, the connection and the tables, and each later call takes mu_, prepares a short-lived Stmt,
 * binds, steps and turns rows into the Stored structs. The private helpers Exec, Versions and
 * RenameAssocEnds do not lock, because mu_ is not recursive and their callers after Open already
 * hold it. Item writes drop the cached list in listed_ before they touch the tables, so the next
 * ListItems reads afresh. Associations refer to their ends by kind and name, which is why renames
 * and object deletions also touch assocs.
 */
#include "fake/platform/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <unordered_map>
#include <utility>

namespace morvelin::fake {
namespace {

// IF NOT EXISTS lets a reopened file keep its rows, and also means that a column changed here does
// not reach a table that already exists. The UNIQUE constraints are what the create and update
// methods rely on to detect a taken name. AUTOINCREMENT keeps the id of a deleted item or object
// from being given out again.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accesses(access_id TEXT PRIMARY KEY, public_key_pem TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS items(
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, type TEXT NOT NULL, sub_type TEXT NOT NULL,
  metadata TEXT NOT NULL, tags TEXT NOT NULL, protection_key TEXT NOT NULL, accessibility INTEGER NOT NULL,
  created INTEGER NOT NULL, modified INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS item_versions(
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE, version INTEGER NOT NULL,
  enc_val TEXT NOT NULL, restricted_dd TEXT NOT NULL, created INTEGER NOT NULL, PRIMARY KEY(item_id, version));
CREATE TABLE IF NOT EXISTS objects(
  id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, name TEXT NOT NULL, record TEXT NOT NULL,
  created INTEGER NOT NULL, modified INTEGER NOT NULL, UNIQUE(kind, name));
CREATE TABLE IF NOT EXISTS assocs(
  id TEXT PRIMARY KEY, kind TEXT NOT NULL, owner_kind TEXT NOT NULL, owner_name TEXT NOT NULL,
  other_kind TEXT NOT NULL, other_name TEXT NOT NULL, record TEXT NOT NULL, created INTEGER NOT NULL);
)sql";

// One prepared statement, finalised on scope exit.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    // A failed prepare leaves the statement null, which ok() reports; the reason stays on the
    // connection for Err to read.
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) st_ = nullptr;
  }
  // Finalising a null statement is a harmless no-op, so a failed prepare needs no special case.
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return st_ != nullptr; }
  Stmt& Bind(int i, const std::string& v) {
    // Parameters count from 1, while the columns read by Text and Int count from 0.
    // SQLITE_TRANSIENT makes SQLite take its own copy, so `v` may be gone before Step runs.
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Bind(int i, int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return sqlite3_step(st_); }
  // The length comes from SQLite rather than from a terminator, so text with an embedded zero byte
  // survives. It is asked for after the text pointer, when it counts the bytes of that UTF-8 form.
  // SQL NULL reads as an empty string.
  std::string Text(int col) const {
    const unsigned char* p = sqlite3_column_text(st_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(st_, col)))
             : std::string();
  }
  int64_t Int(int col) const { return sqlite3_column_int64(st_, col); }
  // The message is the connection's latest one, so this must be called before anything else runs
  // on the same connection.
  Error Err(std::string_view what) const { return Errorf("store: {}: {}", what, sqlite3_errmsg(db_)); }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

// Finishes a statement that returns no rows; a row counts as a failure here just as an error code
// does. Callers skip binding when the prepare failed and leave it to this function to report that.
Result<void> Done(Stmt& s, std::string_view what) {
  if (!s.ok()) return Fail(s.Err(what));
  if (s.Step() != SQLITE_DONE) return Fail(s.Err(what));
  return {};
}

// A version from its columns version, enc_val, restricted_dd and created,
// the first at `first`.
StoredVersion VersionFromRow(const Stmt& s, int first) {
  return {static_cast<int32_t>(s.Int(first)), s.Text(first + 1), s.Text(first + 2), s.Int(first + 3)};
}

// Reads by position, so the order must match kItemColumns. The versions stay empty for the caller
// to fill.
StoredItem ItemFromRow(const Stmt& s) {
  StoredItem it;
  it.id = s.Int(0);
  it.name = s.Text(1);
  it.type = s.Text(2);
  it.subType = s.Text(3);
  it.metadata = s.Text(4);
  it.tags = s.Text(5);
  it.protectionKey = s.Text(6);
  it.accessibility = static_cast<int>(s.Int(7));
  it.created = s.Int(8);
  it.modified = s.Int(9);
  return it;
}

// The values fill StoredObject in its declaration order, so the struct, this list and
// kObjectColumns must change together.
StoredObject ObjectFromRow(const Stmt& s) {
  return {s.Text(0), s.Text(1), s.Int(2), s.Text(3), s.Int(4), s.Int(5)};
}

constexpr const char* kObjectColumns = "SELECT kind, name, id, record, created, modified FROM objects";

// Positional like ObjectFromRow: the order is that of both StoredAssoc and kAssocColumns.
StoredAssoc AssocFromRow(const Stmt& s) {
  return {s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5), s.Text(6), s.Int(7)};
}

constexpr const char* kAssocColumns =
    "SELECT id, kind, owner_kind, owner_name, other_kind, other_name, record, created FROM assocs";

// The rows of a query that binds nothing but `binds`, read by `row`.
template <class T, class... B>
Result<std::vector<T>> Rows(sqlite3* db, const std::string& sql, std::string_view what, T (*row)(const Stmt&),
                            const B&... binds) {
  Stmt s(db, sql.c_str());
  if (!s.ok()) return Fail(s.Err(what));
  // The fold below runs left to right, so the binds get the numbers 1, 2 and so on in argument
  // order. Each argument's type picks the text or the integer Bind.
  int i = 0;
  (s.Bind(++i, binds), ...);
  std::vector<T> out;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) out.push_back(row(s));
  // A loop that ended on an error discards the rows read so far instead of passing off a partial
  // list as complete.
  if (rc != SQLITE_DONE) return Fail(s.Err(what));
  return out;
}

// Turns a lookup by a unique key, which yields at most one row, into an optional.
template <class T>
std::optional<T> First(std::vector<T> rows) {
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

// The text ends without a space, so a clause appended to it has to begin with one.
constexpr const char* kItemColumns =
    "SELECT id, name, type, sub_type, metadata, tags, protection_key, accessibility, created, modified FROM "
    "items";

}  // namespace

Result<std::unique_ptr<Store>> Store::Open(const std::string& path) {
  // The file is made before SQLite sees the path, since SQLite would otherwise create it with its
  // own default mode. The descriptor is closed again before SQLite opens the file, because closing
  // any descriptor of a file drops the POSIX locks the process holds on it.
  if (!path.empty()) {
    // The file holds the platform's secrets: only its owner may read it.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Fail("store: cannot open {}: {}", path, std::strerror(errno));
    ::close(fd);
  }
  // The constructor is private, so make_unique cannot be used. Owning the store from here on means
  // each early return below closes the connection through the destructor.
  std::unique_ptr<Store> s(new Store());
  const std::string name = path.empty() ? std::string(":memory:") : path;
  if (sqlite3_open_v2(name.c_str(), &s->db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when the open fails, and the message is read from
    // it; a null handle means that it could not be allocated.
    return Fail("store: cannot open {}: {}", name, s->db_ ? sqlite3_errmsg(s->db_) : "out of memory");
  }
  // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
  sqlite3_busy_timeout(s->db_, 5000);
  // Foreign key enforcement is a setting of each connection, not of the file. The ON DELETE
  // CASCADE that DeleteItem depends on does nothing without it.
  MORVELIN_TRY_VOID(s->Exec("PRAGMA foreign_keys = ON;"));
  MORVELIN_TRY_VOID(s->Exec(kSchema));
  return s;
}

// sqlite3_close refuses while a statement is still open, so a Stmt must not outlive the call that
// made it. A null handle is accepted.
Store::~Store() { sqlite3_close(db_); }

// Takes no lock: Open runs it before anyone else has the store, and CreateItem runs it with mu_
// held.
Result<void> Store::Exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    // The error copies the text first, because the message belongs to SQLite and is freed on the
    // next line.
    Error e = Errorf("store: {}", msg ? msg : "failed");
    sqlite3_free(msg);
    return Fail(std::move(e));
  }
  return {};
}

// A missing key is a success holding an empty optional; an error means that the read itself
// failed.
Result<std::optional<std::string>> Store::GetMeta(const std::string& key) {
  std::lock_guard lk(mu_);
  Stmt s(db_, "SELECT value FROM meta WHERE key = ?");
  if (!s.ok()) return Fail(s.Err("read"));
  s.Bind(1, key);
  int rc = s.Step();
  if (rc == SQLITE_ROW) return std::optional<std::string>(s.Text(0));
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  return Fail(s.Err("read"));
}

Result<void> Store::SetMeta(const std::string& key, const std::string& value) {
  std::lock_guard lk(mu_);
  Stmt s(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
  if (s.ok()) s.Bind(1, key).Bind(2, value);
  return Done(s, "write");
}

Result<std::vector<std::pair<std::string, std::string>>> Store::Accesses() {
  std::lock_guard lk(mu_);
  Stmt s(db_, "SELECT access_id, public_key_pem FROM accesses ORDER BY access_id");
  if (!s.ok()) return Fail(s.Err("read accesses"));
  std::vector<std::pair<std::string, std::string>> out;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) out.emplace_back(s.Text(0), s.Text(1));
  if (rc != SQLITE_DONE) return Fail(s.Err("read accesses"));
  return out;
}

Result<void> Store::AddAccess(const std::string& accessId, const std::string& publicKeyPem) {
  std::lock_guard lk(mu_);
  Stmt s(db_, "INSERT OR REPLACE INTO accesses(access_id, public_key_pem) VALUES(?, ?)");
  if (s.ok()) s.Bind(1, accessId).Bind(2, publicKeyPem);
  return Done(s, "write access");
}

// Called with the lock held. An item without versions gives an empty list, not an error.
Result<std::vector<StoredVersion>> Store::Versions(int64_t itemId) {
  Stmt s(db_,
         "SELECT version, enc_val, restricted_dd, created FROM item_versions WHERE item_id = ? ORDER BY "
         "version");
  if (!s.ok()) return Fail(s.Err("read versions"));
  s.Bind(1, itemId);
  std::vector<StoredVersion> out;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) out.push_back(VersionFromRow(s, 0));
  if (rc != SQLITE_DONE) return Fail(s.Err("read versions"));
  return out;
}

Result<std::optional<StoredItem>> Store::GetItem(const std::string& name) {
  std::lock_guard lk(mu_);
  Stmt s(db_, (std::string(kItemColumns) + " WHERE name = ?").c_str());
  if (!s.ok()) return Fail(s.Err("read item"));
  s.Bind(1, name);
  int rc = s.Step();
  if (rc == SQLITE_DONE) return std::optional<StoredItem>();
  if (rc != SQLITE_ROW) return Fail(s.Err("read item"));
  StoredItem it = ItemFromRow(s);
  MORVELIN_TRY(versions, Versions(it.id));
  it.versions = std::move(versions);
  return std::optional<StoredItem>(std::move(it));
}

Result<std::shared_ptr<const std::vector<StoredItem>>> Store::ListItems() {
  std::lock_guard lk(mu_);
  // Callers share one immutable list. A later item change only drops the store's own reference, so
  // a caller still paging through the old list keeps it intact.
  if (listed_) return listed_;
  auto out = std::make_shared<std::vector<StoredItem>>();
  {
    Stmt s(db_, (std::string(kItemColumns) + " ORDER BY name").c_str());
    if (!s.ok()) return Fail(s.Err("list items"));
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) out->push_back(ItemFromRow(s));
    if (rc != SQLITE_DONE) return Fail(s.Err("list items"));
  }
  // Every version in one pass, each to its item.
  std::unordered_map<int64_t, size_t> at;
  at.reserve(out->size());
  // Maps an item's id to its position in the name-ordered list. With items "a" (id 7) and "b" (id
  // 3) it holds 7 -> 0 and 3 -> 1, so a version row with item_id 3 goes to the second item.
  for (size_t i = 0; i < out->size(); ++i) at.emplace((*out)[i].id, i);
  // Ordering by version within an item keeps each versions list ascending, as StoredItem requires.
  Stmt s(db_, "SELECT item_id, version, enc_val, restricted_dd, created FROM item_versions ORDER BY item_id, version");
  if (!s.ok()) return Fail(s.Err("read versions"));
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    auto item = at.find(s.Int(0));
    if (item == at.end()) continue;
    (*out)[item->second].versions.push_back(VersionFromRow(s, 1));
  }
  if (rc != SQLITE_DONE) return Fail(s.Err("read versions"));
  // Cached only after both reads succeeded, so a failed listing is tried again on the next call.
  listed_ = std::move(out);
  return listed_;
}

// The item and its first version are written in one transaction, so a failure in either insert
// leaves neither behind. The id in `item` is ignored and replaced by the one the store gives.
Result<StoredItem> Store::CreateItem(StoredItem item, StoredVersion first) {
  std::lock_guard lk(mu_);
  listed_.reset();
  // IMMEDIATE takes SQLite's write lock at the start, so waiting for another writer happens here
  // and not between the two inserts.
  MORVELIN_TRY_VOID(Exec("BEGIN IMMEDIATE"));
  // The caller builds the Error before this runs, so it still describes the failed statement and
  // not the ROLLBACK, whose own result is dropped.
  auto rollback = [this](Error e) {
    (void)Exec("ROLLBACK");
    return Fail(std::move(e));
  };
  {
    Stmt s(db_,
           "INSERT INTO items(name, type, sub_type, metadata, tags, protection_key, accessibility, created, "
           "modified) "
           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!s.ok()) return rollback(s.Err("create item"));
    s.Bind(1, item.name)
        .Bind(2, item.type)
        .Bind(3, item.subType)
        .Bind(4, item.metadata)
        .Bind(5, item.tags)
        .Bind(6, item.protectionKey)
        .Bind(7, int64_t{item.accessibility})
        .Bind(8, item.created)
        .Bind(9, item.modified);
    int rc = s.Step();
    if (rc == SQLITE_CONSTRAINT) return rollback(Errorf("ItemAlreadyExists"));
    if (rc != SQLITE_DONE) return rollback(s.Err("create item"));
  }
  // Must be read before the version is inserted, as that insert would set the connection's last
  // rowid to its own.
  item.id = sqlite3_last_insert_rowid(db_);
  {
    Stmt s(
        db_,
        "INSERT INTO item_versions(item_id, version, enc_val, restricted_dd, created) VALUES(?, ?, ?, ?, ?)");
    if (s.ok())
      s.Bind(1, item.id).Bind(2, int64_t{first.version}).Bind(3, first.encVal).Bind(4, first.restrictedDd);
    if (s.ok()) s.Bind(5, first.created);
    if (auto r = Done(s, "create item version"); !r) return rollback(r.error());
  }
  MORVELIN_TRY_VOID(Exec("COMMIT"));
  item.versions = {std::move(first)};
  return item;
}

// An itemId without an item fails at the first insert through the foreign key, before the update
// is reached. Replacing a version overwrites its created time too, with the one in `v`.
Result<void> Store::PutVersion(int64_t itemId, StoredVersion v, int64_t now) {
  std::lock_guard lk(mu_);
  listed_.reset();
  {
    Stmt s(db_,
           "INSERT OR REPLACE INTO item_versions(item_id, version, enc_val, restricted_dd, created) "
           "VALUES(?, ?, ?, ?, ?)");
    if (s.ok()) s.Bind(1, itemId).Bind(2, int64_t{v.version}).Bind(3, v.encVal).Bind(4, v.restrictedDd);
    if (s.ok()) s.Bind(5, v.created);
    MORVELIN_TRY_VOID(Done(s, "add item version"));
  }
  Stmt s(db_, "UPDATE items SET modified = ? WHERE id = ?");
  if (s.ok()) s.Bind(1, now).Bind(2, itemId);
  return Done(s, "update item");
}

// Removing the item row takes its versions along through the cascade. Removing a single version
// leaves the item in place, even when that was its last one. An id or version that does not exist
// still succeeds, because a DELETE matching no row also ends in SQLITE_DONE.
Result<void> Store::DeleteItem(int64_t itemId, int32_t version) {
  std::lock_guard lk(mu_);
  listed_.reset();
  if (version == 0) {
    Stmt s(db_, "DELETE FROM items WHERE id = ?");
    if (s.ok()) s.Bind(1, itemId);
    return Done(s, "delete item");
  }
  Stmt s(db_, "DELETE FROM item_versions WHERE item_id = ? AND version = ?");
  if (s.ok()) s.Bind(1, itemId).Bind(2, int64_t{version});
  return Done(s, "delete item version");
}

}  // namespace morvelin::fake

namespace morvelin::fake {

// The row is found by item.id, so item.name can already be the new name. Type, protection key and
// the other fields of `item` are not written.
Result<void> Store::UpdateItemFields(const StoredItem& item, const std::string& oldName, int64_t now) {
  std::lock_guard lk(mu_);
  listed_.reset();
  Stmt s(db_, "UPDATE items SET name = ?, metadata = ?, tags = ?, modified = ? WHERE id = ?");
  if (s.ok()) s.Bind(1, item.name).Bind(2, item.metadata).Bind(3, item.tags).Bind(4, now).Bind(5, item.id);
  if (!s.ok()) return Fail(s.Err("update item"));
  int rc = s.Step();
  if (rc == SQLITE_CONSTRAINT) return Fail("AlreadyExists");
  if (rc != SQLITE_DONE) return Fail(s.Err("update item"));
  // Runs under the lock taken above, as RenameAssocEnds requires. Items take part in associations
  // under the kind "item".
  return RenameAssocEnds("item", oldName, item.name);
}

// Leaves listed_ alone, since the cached list covers items and not generic objects.
Result<StoredObject> Store::CreateObject(StoredObject o) {
  std::lock_guard lk(mu_);
  Stmt s(db_, "INSERT INTO objects(kind, name, record, created, modified) VALUES(?, ?, ?, ?, ?)");
  if (s.ok()) s.Bind(1, o.kind).Bind(2, o.name).Bind(3, o.record).Bind(4, o.created).Bind(5, o.modified);
  if (!s.ok()) return Fail(s.Err("create object"));
  int rc = s.Step();
  if (rc == SQLITE_CONSTRAINT) return Fail("AlreadyExists");
  if (rc != SQLITE_DONE) return Fail(s.Err("create object"));
  o.id = sqlite3_last_insert_rowid(db_);
  return o;
}

Result<std::optional<StoredObject>> Store::GetObject(const std::string& kind, const std::string& name) {
  std::lock_guard lk(mu_);
  MORVELIN_TRY(rows, Rows(db_, std::string(kObjectColumns) + " WHERE kind = ? AND name = ?", "read object",
                          &ObjectFromRow, kind, name));
  return First(std::move(rows));
}

// Ids are unique across kinds, so the kind acts as a check: asking for a role with the id of a
// target finds nothing.
Result<std::optional<StoredObject>> Store::GetObjectById(const std::string& kind, int64_t id) {
  std::lock_guard lk(mu_);
  MORVELIN_TRY(rows, Rows(db_, std::string(kObjectColumns) + " WHERE kind = ? AND id = ?", "read object",
                          &ObjectFromRow, kind, id));
  return First(std::move(rows));
}

Result<std::vector<StoredObject>> Store::ListObjects(const std::string& kind) {
  std::lock_guard lk(mu_);
  return Rows(db_, std::string(kObjectColumns) + " WHERE kind = ? ORDER BY name", "list objects", &ObjectFromRow,
              kind);
}

// Kind and id select the row, so the kind of an object cannot be changed here. `oldName` must be
// the name its associations still carry, or they will not follow the new one.
Result<void> Store::UpdateObject(const StoredObject& o, const std::string& oldName) {
  std::lock_guard lk(mu_);
  Stmt s(db_, "UPDATE objects SET name = ?, record = ?, created = ?, modified = ? WHERE kind = ? AND id = ?");
  if (s.ok()) s.Bind(1, o.name).Bind(2, o.record).Bind(3, o.created).Bind(4, o.modified);
  if (s.ok()) s.Bind(5, o.kind).Bind(6, o.id);
  if (!s.ok()) return Fail(s.Err("update object"));
  int rc = s.Step();
  if (rc == SQLITE_CONSTRAINT) return Fail("AlreadyExists");
  if (rc != SQLITE_DONE) return Fail(s.Err("update object"));
  return RenameAssocEnds(o.kind, oldName, o.name);
}

// The inner block releases mu_ before DeleteAssocsOf, which locks it again; calling that with the
// lock held would deadlock.
Result<bool> Store::DeleteObject(const std::string& kind, const std::string& name) {
  {
    std::lock_guard lk(mu_);
    Stmt s(db_, "DELETE FROM objects WHERE kind = ? AND name = ?");
    if (s.ok()) s.Bind(1, kind).Bind(2, name);
    MORVELIN_TRY_VOID(Done(s, "delete object"));
    // The count belongs to the connection's latest write, so it is read under the same lock as the
    // DELETE. When no object was there, associations under that name are left as they are.
    if (sqlite3_changes(db_) == 0) return false;
  }
  MORVELIN_TRY_VOID(DeleteAssocsOf(kind, name));
  return true;
}

Result<StoredAssoc> Store::CreateAssoc(StoredAssoc a) {
  // One generator per thread, seeded on the thread's first call, so drawing from it needs no lock.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard lk(mu_);
  // Any id the caller set is replaced. The number is padded to 16 hex digits: 255 becomes
  // "assoc-00000000000000ff".
  a.id = fmt::format("assoc-{:016x}", rng());
  Stmt s(db_,
         "INSERT INTO assocs(id, kind, owner_kind, owner_name, other_kind, other_name, record, created) "
         "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  if (s.ok()) s.Bind(1, a.id).Bind(2, a.kind).Bind(3, a.ownerKind).Bind(4, a.ownerName);
  if (s.ok()) s.Bind(5, a.otherKind).Bind(6, a.otherName).Bind(7, a.record).Bind(8, a.created);
  MORVELIN_TRY_VOID(Done(s, "create association"));
  return a;
}

Result<std::optional<StoredAssoc>> Store::GetAssoc(const std::string& id) {
  std::lock_guard lk(mu_);
  MORVELIN_TRY(rows,
               Rows(db_, std::string(kAssocColumns) + " WHERE id = ?", "read association", &AssocFromRow, id));
  return First(std::move(rows));
}

// The pair is bound twice, once for each end. An association with the same object at both ends
// still comes back once, as it is one row. Equal created seconds fall back to rowid, which follows
// insertion order.
Result<std::vector<StoredAssoc>> Store::AssocsOf(const std::string& kind, const std::string& name) {
  std::lock_guard lk(mu_);
  return Rows(db_,
              std::string(kAssocColumns) +
                  " WHERE (owner_kind = ? AND owner_name = ?) OR (other_kind = ? AND other_name = ?) "
                  "ORDER BY created, rowid",
              "read associations", &AssocFromRow, kind, name, kind, name);
}

// An unknown id changes nothing and is not reported as an error.
Result<void> Store::UpdateAssocRecord(const std::string& id, const std::string& record) {
  std::lock_guard lk(mu_);
  Stmt s(db_, "UPDATE assocs SET record = ? WHERE id = ?");
  if (s.ok()) s.Bind(1, record).Bind(2, id);
  return Done(s, "update association");
}

Result<bool> Store::DeleteAssoc(const std::string& id) {
  std::lock_guard lk(mu_);
  Stmt s(db_, "DELETE FROM assocs WHERE id = ?");
  if (s.ok()) s.Bind(1, id);
  MORVELIN_TRY_VOID(Done(s, "delete association"));
  return sqlite3_changes(db_) > 0;
}

// Takes the lock itself, so it must not be called from a method that holds it. Finding nothing to
// delete is a success.
Result<void> Store::DeleteAssocsOf(const std::string& kind, const std::string& name) {
  std::lock_guard lk(mu_);
  Stmt s(db_, "DELETE FROM assocs WHERE (owner_kind = ? AND owner_name = ?) OR (other_kind = ? AND other_name = ?)");
  if (s.ok()) s.Bind(1, kind).Bind(2, name).Bind(3, kind).Bind(4, name);
  return Done(s, "delete associations");
}

// Called with the lock held.
Result<void> Store::RenameAssocEnds(const std::string& kind, const std::string& oldName,
                                    const std::string& newName) {
  if (oldName == newName) return {};
  // An object can be the owner in one association and the other end in another, so both columns
  // are updated.
  for (const char* sql : {"UPDATE assocs SET owner_name = ? WHERE owner_kind = ? AND owner_name = ?",
                          "UPDATE assocs SET other_name = ? WHERE other_kind = ? AND other_name = ?"}) {
    Stmt s(db_, sql);
    if (s.ok()) s.Bind(1, newName).Bind(2, kind).Bind(3, oldName);
    MORVELIN_TRY_VOID(Done(s, "rename association"));
  }
  return {};
}

}  // namespace morvelin::fake
