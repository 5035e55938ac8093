// Ids, look-ups, the reply form, updates and deletes of the migrations part.
// Every operation walks the kinds in an order of its own; the orders are the
// arrays below, so the operations differ only where their orders do. The
// server-inventory and certificate kinds come last in each: they were added
// later, and leaving them out would make their entries impossible to change
// or remove once stored.
#include <algorithm>
#include <array>

#include "core/json.h"
#include "core/tag.h"
#include "infra/morvelin_api/voduv/gwconf/migration_order.h"
#include "infra/morvelin_api/voduv/gwconf/migrations_part.h"

namespace morvelin::voduv {

namespace {

using K = MigrationKind;

// Order in which GenerateIdIfNeeded hands out ids. A kind missing here would keep its empty ids,
// since the loop visits just what is listed.
constexpr std::array kIdOrder = {K::AWS,   K::ActiveDirectory, K::GCP,    K::Azure,           K::K8S,
                                 K::Hashi, K::OnePassword,     K::Conjur, K::Mock,            K::ServerInventory,
                                 K::Certificate};
// Order of the list returned by GetAllMigrationsIDs. It differs from kNameOrder in one place:
// OnePassword comes before ActiveDirectory.
constexpr std::array kAllIdsOrder = {K::Hashi,  K::AWS,  K::GCP,             K::K8S,        K::Azure,
                                     K::OnePassword, K::ActiveDirectory, K::Conjur, K::Mock, K::ServerInventory,
                                     K::Certificate};
// Decides which entry wins when kinds share a name: if a Hashi and an AWS entry are both called
// "prod", the Hashi id is returned.
constexpr std::array kNameOrder = {K::Hashi,       K::AWS,    K::GCP,  K::K8S,             K::Azure,
                                   K::ActiveDirectory, K::OnePassword, K::Conjur, K::Mock, K::ServerInventory,
                                   K::Certificate};
// Order in which updates are applied, and so the order of the ids that UpdateMigrationsWithFields
// reports.
constexpr std::array kUpdateOrder = {K::Hashi, K::ActiveDirectory, K::AWS,    K::GCP,  K::K8S,
                                     K::Azure, K::OnePassword,     K::Conjur, K::Mock, K::ServerInventory,
                                     K::Certificate};

// Returns a pointer into the list, or null when no entry has the id; the first match wins. Adding
// or erasing entries can invalidate the pointer, so use it at once.
template <class List>
auto* FindById(List& list, std::string_view id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.General.Id == id; });
  return it == list.end() ? nullptr : &*it;
}

template <class List>
std::vector<std::string> Ids(const List& list) {
  std::vector<std::string> ids;
  ids.reserve(list.size());
  for (const auto& e : list) ids.push_back(e.General.Id);
  return ids;
}

// Resets a payload to its defaults. For GCPPayload the non-template overload below is the better
// match, so its other fields survive.
template <class P>
void ClearPayload(P& p) {
  p = P{};
}
// The project is no secret and the reply shows it.
void ClearPayload(GCPPayload& p) { p.Key.clear(); }

// General case: the stored entry is replaced whole and the field set is ignored. Active Directory
// entries take the non-template overload below, which merges field by field. Returns false, adding
// nothing, when the id is unknown.
template <class E>
bool UpdateEntry(std::vector<E>& list, const E& m, const MigrationFieldSet&) {
  E* stored = FindById(list, m.General.Id);
  if (stored == nullptr) return false;
  *stored = m;
  return true;
}

// A name mapped to false counts the same as a name that is absent.
bool Selected(const MigrationFieldSet& fields, std::string_view name) {
  auto it = fields.find(name);
  return it != fields.end() && it->second;
}

bool UpdateEntry(std::vector<ActiveDirectoryMigration>& list, const ActiveDirectoryMigration& m,
                 const MigrationFieldSet& fields) {
  ActiveDirectoryMigration* stored = FindById(list, m.General.Id);
  if (stored == nullptr) return false;
  // An empty incoming string never erases a stored one: with "prefix" selected, a stored "a/" and
  // an incoming "" leave "a/".
  auto take = [&](std::string_view name, std::string& dst, const std::string& src) {
    if (Selected(fields, name) && !src.empty()) dst = src;
  };
  take("name", stored->General.Name, m.General.Name);
  take("prefix", stored->General.Prefix, m.General.Prefix);
  take("protection_key", stored->General.ProtectionKey, m.General.ProtectionKey);
  take("new_name", stored->General.NewName, m.General.NewName);
  stored->Payload.MergeWith(fields, m.Payload);
  return true;
}

// Collects a record's fields in declaration order.
struct FieldList : reflect::FieldVisitor {
  std::vector<reflect::Field> fields;
  void Visit(const reflect::Field& f) override { fields.push_back(f); }
};

// The fields point into the record, so the record must outlive any use of their ptr.
std::vector<reflect::Field> FieldsOf(void* record, const reflect::TypeInfo* type) {
  FieldList list;
  type->fields(record, list);
  return std::move(list.fields);
}

}  // namespace

// Built once on first use and shared afterwards. It names every JSON field of the Active Directory
// payload plus the four general fields that can be updated.
const MigrationFieldSet& FullMigrationFieldSet() {
  static const MigrationFieldSet full = [] {
    MigrationFieldSet set;
    ActiveDirectoryPayload p;
    for (const reflect::Field& f : FieldsOf(&p, reflect::TypeOf<ActiveDirectoryPayload>())) {
      std::string key = reflect::TagGet(f.tag, "json");
      // The key is the tag up to its first comma, so "x,omitempty" gives "x"; without a comma,
      // find returns npos and the whole tag is kept.
      set[key.substr(0, key.find(','))] = true;
    }
    // These live outside the payload, so reflection does not find them. They must match the names
    // UpdateEntry passes to take.
    for (const char* name : {"name", "prefix", "protection_key", "new_name"}) set[name] = true;
    return set;
  }();
  return full;
}

// Copies the selected fields of other over this payload. Both field lists come from the same type
// in declaration order, so index i is the same field in each. Unlike the general fields, an empty
// string is not skipped here and does replace the stored one.
void ActiveDirectoryPayload::MergeWith(const MigrationFieldSet& fields, const ActiveDirectoryPayload& other) {
  const auto* type = reflect::TypeOf<ActiveDirectoryPayload>();
  auto mine = FieldsOf(this, type);
  // The fields are only read; the walk needs a mutable record.
  auto theirs = FieldsOf(const_cast<ActiveDirectoryPayload*>(&other), type);
  for (size_t i = 0; i < mine.size(); ++i) {
    std::string key = reflect::TagGet(mine[i].tag, "json");
    // Without a comma find returns npos, and resizing to that would throw; min keeps the full
    // length instead.
    key.resize(std::min(key.size(), key.find(',')));
    if (!Selected(fields, key)) continue;
    // A zero target id is taken as not given, so the stored id stays.
    if (key == "active_directory_target_id" && other.ActiveDirectoryTargetID == 0) continue;
    // A field is copied through its JSON form, the one value-copy every
    // reflected type offers; the values came from JSON in the first place.
    auto text = json::MarshalValue(theirs[i].ptr, theirs[i].type);
    // Encoding comes before the reset below, so a field that cannot be encoded keeps its stored
    // value.
    if (!text) continue;
    // Start from zero so that nothing of the old value, such as earlier entries of a container,
    // can mix with the decoded one.
    mine[i].type->setZero(mine[i].ptr);
    (void)json::UnmarshalValue(*text, mine[i].ptr, mine[i].type);
  }
}

// Merges key by key: other's value wins for a shared key, and keys found only here stay. Merging
// {b:3} into {a:1, b:2} gives {a:1, b:3}. All three maps exist afterwards, even if other has none.
void MigrationStatus::Update(const MigrationStatus& other) {
  auto merge = [](auto& into, const auto& from) {
    if (!into) into.emplace();
    if (from) {
      for (const auto& [k, v] : *from) (*into)[k] = v;
    }
  };
  merge(LastStatuses, other.LastStatuses);
  merge(LastReports, other.LastReports);
  merge(LastMessages, other.LastMessages);
}

// Stamps out the id list, look-up and update methods for each kind. The update passes the full
// field set, which matters just for Active Directory, where empty general strings are still
// skipped.
#define MORVELIN_X_OPS(kind, list, listKey, Entry, typeName, Payload, field, key)              \
  std::vector<std::string> MigrationsConfigPart::Get##kind##MigrationsIDs() const { return Ids(list); } \
  Entry* MigrationsConfigPart::Get##kind##Migration(std::string_view id) { return FindById(list, id); }  \
  bool MigrationsConfigPart::Update##kind##Migration(const Entry& m) {                          \
    return UpdateEntry(list, m, FullMigrationFieldSet());                                        \
  }
// A kind added to this table gets its methods here, but must also be added to the four order
// arrays above.
MORVELIN_MIGRATION_KINDS(MORVELIN_X_OPS)
#undef MORVELIN_X_OPS

Result<void> MigrationsConfigPart::GenerateIdIfNeeded(const RandomText& random) {
  for (MigrationKind k : kIdOrder) {
    Result<void> r;
    WithMigrationList(*this, k, [&](auto& list) {
      for (auto& e : list) {
        // Existing ids are kept, so calling this again changes nothing once every entry has one.
        if (!e.General.Id.empty()) continue;
        auto id = random(32);
        if (!id) {
          r = Fail(id.error());
          // Leaves only the lambda; the check of r after it stops the outer loop. Ids assigned
          // before the failure remain.
          return;
        }
        e.General.Id = std::move(*id);
      }
    });
    if (!r) return r;
  }
  return {};
}

std::vector<std::string> MigrationsConfigPart::GetAllMigrationsIDs() const {
  std::vector<std::string> all;
  for (MigrationKind k : kAllIdsOrder) {
    WithMigrationList(*this, k, [&](const auto& list) {
      for (const auto& e : list) all.push_back(e.General.Id);
    });
  }
  return all;
}

std::string MigrationsConfigPart::GetMigrationIDByMigrationName(std::string_view name) const {
  for (MigrationKind k : kNameOrder) {
    // The optional separates "found, with an empty id" from "not found", so a match ends the
    // search even when its id is empty.
    std::optional<std::string> id;
    WithMigrationList(*this, k, [&](const auto& list) {
      auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.General.Name == name; });
      if (it != list.end()) id = it->General.Id;
    });
    if (id) return *id;
  }
  // An unknown name gives an empty string, which looks the same as a match whose id has not been
  // generated yet.
  return "";
}

MigrationDetails MigrationsConfigPart::GetMigrationDetailsByMigrationID(std::string_view id) const {
  for (MigrationKind k : kMigrationTableOrder) {
    MigrationDetails d;
    WithMigrationList(*this, k, [&](const auto& list) {
      if (const auto* e = FindById(list, id)) {
        d.General = e->General;
        d.Payload = Any::Of(e->Payload);
        d.Type = MigrationTypeName(k);
      }
    });
    // General is filled just when the id was found, so it serves as the flag that stops the
    // search. An unknown id gives details with General unset.
    if (d.General) return d;
  }
  return {};
}

// Changes the stored entries themselves by wiping their payloads, so it belongs on a part that is
// about to be sent, not on one that will be saved.
void MigrationsConfigPart::AdjustStatusForResponse() {
  for (MigrationKind k : kMigrationTableOrder) {
    WithMigrationList(*this, k, [&](auto& list) {
      for (auto& e : list) {
        ClearPayload(e.Payload);
        // The comparison is case-sensitive and expects the stored spelling. A second call would
        // turn "Running" into "Not running".
        e.General.Status = e.General.Status == "running" ? "Running" : "Not running";
      }
    });
  }
}

bool MigrationsConfigPart::UpdateActiveDirectoryMigrationWithFields(const MigrationFieldSet& fields,
                                                                    const ActiveDirectoryMigration& m) {
  return UpdateEntry(ActiveDirectoryMigrations, m, fields);
}

// Applies each entry of update to the stored entry with the same kind and id, and returns the ids
// that were found. Entries with unknown ids are skipped, not added.
std::vector<std::string> MigrationsConfigPart::UpdateMigrationsWithFields(const MigrationFieldSetsById* fieldSets,
                                                                          const MigrationsConfigPart& update) {
  std::vector<std::string> applied;
  for (MigrationKind k : kUpdateOrder) {
    WithMigrationList(*this, k, [&](auto& stored) {
      WithMigrationList(update, k, [&](const auto& changes) {
        // The inner lambda is compiled for every pairing of list types, and UpdateEntry fits only
        // equal ones. Both calls use the same k, so at run time the types agree.
        if constexpr (std::is_same_v<std::decay_t<decltype(stored)>, std::decay_t<decltype(changes)>>) {
          for (const auto& m : changes) {
            const MigrationFieldSet* fields = &FullMigrationFieldSet();
            // A null map, or an id missing from it, means the full field set; an id that maps to
            // an empty set selects no field of an Active Directory entry.
            if (fieldSets != nullptr) {
              if (auto it = fieldSets->find(m.General.Id); it != fieldSets->end()) fields = &it->second;
            }
            if (UpdateEntry(stored, m, *fields)) applied.push_back(m.General.Id);
          }
        }
      });
    });
  }
  return applied;
}

// Removes every entry whose id is listed, in all kinds; ids that match nothing are ignored.
void MigrationsConfigPart::DeleteMigrations(const std::vector<std::string>& ids) {
  for (MigrationKind k : kMigrationTableOrder) {
    WithMigrationList(*this, k, [&](auto& list) {
      std::erase_if(list, [&](const auto& e) {
        return std::find(ids.begin(), ids.end(), e.General.Id) != ids.end();
      });
    });
  }
}

// Expands to one type-name test per kind and returns the payload field belonging to the first
// match, or an empty Any for an unknown type.
Any Migration::GetPayload() const {
#define MORVELIN_X_PAYLOAD(kind, list, listKey, Entry, typeName, Payload, field, key) \
  if (General.Type == typeName) return Any::Of(field);
  MORVELIN_MIGRATION_KINDS(MORVELIN_X_PAYLOAD)
#undef MORVELIN_X_PAYLOAD
  return {};
}

bool Migration::UsesHashiTargetRef() const {
  // HPayload is tested before it is read, as it may be unset even when the type is "vault". A
  // target id of 0 counts as no reference.
  return General.Type == "vault" && HPayload && HPayload->HashiTargetID > 0;
}

}  // namespace morvelin::voduv
