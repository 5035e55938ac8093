// How the JSON codec sees a record: its keys, options and embedded-field
// promotion, computed once per type.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "core/duration.h"
#include "core/gotime.h"
#include "core/json.h"
#include "core/json_internal.h"
#include "core/tag.h"

namespace morvelin::json::detail {

using reflect::Kind;
using reflect::TypeInfo;

// Lowers ASCII letters alone, by adding 32: "ID" becomes "id", while bytes of non-ASCII letters
// stay as they are.
std::string FoldName(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Types are told apart by the address of their TypeInfo. Three get a fixed name with a package
// prefix, as in the error text for json.Number; others keep the name they report.
std::string GoTypeName(const TypeInfo* t) {
  if (t == reflect::TypeOf<Duration>()) return "time.Duration";
  if (t == reflect::TypeOf<Time>()) return "time.Time";
  if (t == reflect::TypeOf<json::Number>()) return "json.Number";
  return t->name;
}

namespace {

// Refuses an empty name and ASCII characters such as quotes, backslash and controls; bytes from
// 0x80 up pass without a UTF-8 check. For a refused name, Build falls back to the member's own.
bool IsValidTagName(std::string_view s) {
  if (s.empty()) return false;
  static constexpr std::string_view kPunct = "!#$%&()*+-./:;<=>?@[]^_{|}~ ";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (kPunct.find(ch) != std::string_view::npos) continue;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80) continue;
    return false;
  }
  return true;
}

// Compares whole comma-separated pieces, so "omitempty,string" has the option string, but
// "strings" does not.
bool HasOption(std::string_view opts, std::string_view name) {
  while (!opts.empty()) {
    size_t comma = opts.find(',');
    std::string_view o = opts.substr(0, comma);
    if (o == name) return true;
    if (comma == std::string_view::npos) break;
    opts.remove_prefix(comma + 1);
  }
  return false;
}

// Orders by declaration: {0, 2} comes before {1}, and a path comes before its own extensions.
bool IndexLess(const std::vector<int>& a, const std::vector<int>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Owns an instance made by the type's make and destroys it through the same type. Copying is
// disabled because two owners would destroy it twice.
struct Owned {
  const TypeInfo* t;
  void* p;
  Owned(const TypeInfo* type, void* ptr) : t(type), p(ptr) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (p != nullptr) t->destroy(p);
  }
};

// An embedded record waiting to be explored; index is the path of field positions leading to it
// from the root.
struct Pending {
  const TypeInfo* type;  // a record type
  void* instance;
  std::vector<int> index;
};

std::unique_ptr<RecordFields> Build(const TypeInfo* root, void* sample) {
  std::vector<FieldInfo> fields;
  std::vector<std::unique_ptr<Owned>> owned;
  std::map<const TypeInfo*, bool> visited;
  std::vector<Pending> current, next{{root, sample, {}}};
  std::map<const TypeInfo*, int> count, nextCount;

  while (!next.empty()) {
    current.swap(next);
    next.clear();
    // What was counted while queuing this depth becomes count, and nextCount starts afresh for the
    // one below.
    count.swap(nextCount);
    nextCount.clear();
    for (const Pending& pf : current) {
      // A type is explored once, at the shallowest depth it occurs, which also ends the walk for a
      // type that embeds itself.
      if (visited[pf.type]) continue;
      visited[pf.type] = true;
      if (pf.instance == nullptr) continue;
      std::vector<reflect::Field> direct = reflect::FieldsOf(pf.type, pf.instance);
      for (size_t i = 0; i < direct.size(); ++i) {
        const reflect::Field& sf = direct[i];
        const TypeInfo* ft = sf.type;
        if (ft->kind == Kind::Pointer) ft = ft->elem;
        if (sf.embedded) {
          // An unexported embedded record is still explored, since its exported fields are
          // promoted.
          if (!sf.Exported() && ft->kind != Kind::Record) continue;
        } else if (!sf.Exported()) {
          continue;
        }
        std::optional<std::string> tagv = reflect::TagLookup(sf.tag, "json");
        std::string tag = tagv.value_or("");
        // Just the bare "-" drops the field; "-," leaves the name "-", which is valid and becomes
        // the key.
        if (tag == "-") continue;
        std::string_view name = tag, opts;
        if (size_t comma = name.find(','); comma != std::string_view::npos) {
          opts = std::string_view(tag).substr(comma + 1);
          name = std::string_view(tag).substr(0, comma);
        }
        // The options are already split off, so they still apply when the name is refused.
        if (!IsValidTagName(name)) name = {};
        std::vector<int> index = pf.index;
        index.push_back(static_cast<int>(i));

        if (!name.empty() || !sf.embedded || ft->kind != Kind::Record) {
          FieldInfo fi;
          fi.tagged = !name.empty();
          fi.name = name.empty() ? std::string(sf.name) : std::string(name);
          fi.index = std::move(index);
          fi.type = sf.type;
          fi.omitEmpty = HasOption(opts, "omitempty");
          fi.omitZero = HasOption(opts, "omitzero");
          // Judged on the pointed-to type, so a pointer to a number is quoted too; on lists, maps
          // and records the option has no effect.
          if (HasOption(opts, "string")) {
            switch (ft->kind) {
              case Kind::Bool:
              case Kind::Int:
              case Kind::Uint:
              case Kind::Float:
              case Kind::String:
                fi.quoted = true;
                break;
              default:
                break;
            }
          }
          fields.push_back(std::move(fi));
          // One extra copy is enough for any count, as the pass below compares just the first two
          // entries of a name.
          if (count[pf.type] > 1) {
            // Two embeddings of the same type at one depth: a duplicate makes
            // the dominance pass drop the name.
            fields.push_back(fields.back());
          }
          continue;
        }
        // An embedded record: explore at the next depth.
        if (++nextCount[ft] == 1) {
          void* inst = nullptr;
          if (sf.type->kind == Kind::Pointer) {
            inst = sf.type->get(sf.ptr);
          } else {
            inst = sf.ptr;
          }
          // The result is cached for the type, so a null pointer in this sample must not hide the
          // fields behind it; a blank instance stands in.
          if (inst == nullptr && ft->make != nullptr) {
            inst = ft->make();
            owned.push_back(std::unique_ptr<Owned>(new Owned(ft, inst)));
          }
          next.push_back(Pending{ft, inst, std::move(index)});
        }
      }
    }
  }

  // Puts the possible winner first within each name: shallowest, then tagged, then earliest
  // declared.
  std::sort(fields.begin(), fields.end(), [](const FieldInfo& a, const FieldInfo& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.index.size() != b.index.size()) return a.index.size() < b.index.size();
    if (a.tagged != b.tagged) return a.tagged;
    return IndexLess(a.index, b.index);
  });
  // Go's rules for embedded fields: per name, the shallowest wins; at equal
  // depth a tagged field beats untagged ones; otherwise the name is dropped.
  std::vector<FieldInfo> out;
  for (size_t i = 0, adv = 0; i < fields.size(); i += adv) {
    adv = 1;
    while (i + adv < fields.size() && fields[i + adv].name == fields[i].name) ++adv;
    if (adv == 1) {
      out.push_back(std::move(fields[i]));
      continue;
    }
    // The first two tie in depth and tagging, so the name is dropped altogether. Paths {1} and {0,
    // 1} do not tie, and {1} wins.
    if (fields[i].index.size() == fields[i + 1].index.size() && fields[i].tagged == fields[i + 1].tagged)
      continue;
    out.push_back(std::move(fields[i]));
  }
  // Back to declaration order, with promoted fields at the place of their embedded record: {0, 0},
  // {0, 1}, {1}.
  std::sort(out.begin(), out.end(),
            [](const FieldInfo& a, const FieldInfo& b) { return IndexLess(a.index, b.index); });
  // Keys are encoded ahead with quotes and colon, in both escaping modes, so a record's keys need
  // no escaping later.
  for (FieldInfo& f : out) {
    f.foldedName = FoldName(f.name);
    f.keyHTML.clear();
    AppendString(f.keyHTML, f.name, true);
    f.keyHTML.push_back(':');
    AppendString(f.keyPlain, f.name, false);
    f.keyPlain.push_back(':');
  }
  auto rf = std::make_unique<RecordFields>();
  rf->list = std::move(out);
  return rf;
}

}  // namespace

// Returned references stay valid because entries are held by pointer and nothing here erases them.
const RecordFields& FieldsFor(const TypeInfo* t, void* sample) {
  static std::shared_mutex mu;
  static std::unordered_map<const TypeInfo*, std::unique_ptr<RecordFields>> cache;
  {
    std::shared_lock lock(mu);
    auto it = cache.find(t);
    if (it != cache.end()) return *it->second;
  }
  // Built without the lock, so two threads may both build; emplace keeps the first result, and
  // both return that one.
  auto built = Build(t, sample);
  std::unique_lock lock(mu);
  auto [it, inserted] = cache.emplace(t, std::move(built));
  return *it->second;
}

// The fields of every record of a type as offsets from its start (in
// Field::ptr), found once from the first record decoded or encoded; none
// where a field the type reports lies outside the record itself, whose
// fields are then gathered from each record.
struct RecordLayout {
  // When true, Field::ptr holds a distance and must be added to a record's address before use;
  // when false, fields is empty.
  bool inPlace = false;
  std::vector<reflect::Field> fields;
};

namespace {

const RecordLayout* LayoutOf(const TypeInfo* t, void* sample) {
  // The types a thread met last, so that a listing of many records takes
  // no lock for each.
  struct Recent {
    const TypeInfo* type = nullptr;
    const RecordLayout* layout = nullptr;
  };
  // One slot per hash of the type's address; a colliding type simply replaces the entry. The
  // stored layout pointers stay good because the shared cache erases nothing.
  thread_local std::array<Recent, 64> recent;
  Recent& slot = recent[(reinterpret_cast<uintptr_t>(t) >> 4) % recent.size()];
  if (slot.type == t) return slot.layout;

  static std::shared_mutex mu;
  static std::unordered_map<const TypeInfo*, std::unique_ptr<RecordLayout>> cache;
  const RecordLayout* found = nullptr;
  {
    std::shared_lock lock(mu);
    if (auto it = cache.find(t); it != cache.end()) found = it->second.get();
  }
  if (found == nullptr) {
    auto built = std::make_unique<RecordLayout>();
    built->fields = reflect::FieldsOf(t, sample);
    const auto* start = static_cast<const char*>(sample);
    built->inPlace = true;
    for (auto& f : built->fields) {
      const auto* at = static_cast<const char*>(f.ptr);
      // A field must start and end within the record. The name that Outside reports in the tests
      // fails this, so its layout is marked as not in place.
      if (at < start || at + f.type->byteSize > start + t->byteSize) {
        built->inPlace = false;
        break;
      }
      f.ptr = reinterpret_cast<void*>(static_cast<uintptr_t>(at - start));
    }
    // Some entries may already be offsets while others are still the sample's addresses, so the
    // mixture is thrown away.
    if (!built->inPlace) built->fields.clear();
    std::unique_lock lock(mu);
    found = cache.emplace(t, std::move(built)).first->second.get();
  }
  slot = {t, found};
  return found;
}

}  // namespace

FieldResolver::FieldResolver(const TypeInfo* t, void* record) : type_(t), record_(record) {}

const FieldResolver::Level& FieldResolver::LevelAt(void* record, const TypeInfo* t) {
  // Keyed by type too: an embedded record may share its parent's address.
  for (const Level& l : cache_) {
    if (l.ptr == record && l.type == t) return l;
  }
  const RecordLayout* layout = LayoutOf(t, record);
  // An in-place level needs just the shared offsets; otherwise the fields are gathered from this
  // very record, with real addresses.
  if (layout->inPlace) return cache_.emplace_back(Level{record, t, layout, {}});
  return cache_.emplace_back(Level{record, t, nullptr, reflect::FieldsOf(t, record)});
}

// Follows the path to a field's address, or gives null for a position out of range. On a null
// embedded pointer, allocate decides between creating the target and returning null.
void* FieldResolver::Resolve(const std::vector<int>& index, bool allocate) {
  if (index.size() == 1) {
    // A field of the record's own, the common case: no level to look up.
    if (!topKnown_) {
      top_ = LevelAt(record_, type_).layout;
      topKnown_ = true;
    }
    // A null top_ means the layout is not in place, and the walk below handles the field.
    if (top_ != nullptr) {
      const size_t i = static_cast<size_t>(index[0]);
      if (i >= top_->fields.size()) return nullptr;
      return static_cast<char*>(record_) + reinterpret_cast<uintptr_t>(top_->fields[i].ptr);
    }
  }
  void* p = record_;
  const TypeInfo* t = type_;
  for (size_t k = 0; k < index.size(); ++k) {
    const size_t i = static_cast<size_t>(index[k]);
    const Level& level = LevelAt(p, t);
    const std::vector<reflect::Field>& fs = level.layout != nullptr ? level.layout->fields : level.fields;
    if (i >= fs.size()) return nullptr;
    void* ptr = level.layout != nullptr ? static_cast<char*>(p) + reinterpret_cast<uintptr_t>(fs[i].ptr) : fs[i].ptr;
    // The last step returns the member's own address, even if it is a pointer; just those on the
    // way are followed.
    if (k + 1 == index.size()) return ptr;
    p = ptr;
    t = fs[i].type;
    if (t->kind == Kind::Pointer) {
      void* target = t->get(p);
      if (target == nullptr) {
        if (!allocate) return nullptr;
        target = t->emplace(p);
      }
      p = target;
      t = t->elem;
    }
  }
  return p;
}

}  // namespace morvelin::json::detail
