// How the JSON codec sees a record: its keys, options and embedded-field
// promotion, computed once per type.
#include <algorithm>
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

std::string FoldName(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string GoTypeName(const TypeInfo* t) {
  if (t == reflect::TypeOf<Duration>()) return "time.Duration";
  if (t == reflect::TypeOf<Time>()) return "time.Time";
  if (t == reflect::TypeOf<json::Number>()) return "json.Number";
  return t->name;
}

namespace {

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

bool IndexLess(const std::vector<int>& a, const std::vector<int>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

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
    count.swap(nextCount);
    nextCount.clear();
    for (const Pending& pf : current) {
      if (visited[pf.type]) continue;
      visited[pf.type] = true;
      if (pf.instance == nullptr) continue;
      std::vector<reflect::Field> direct = reflect::FieldsOf(pf.type, pf.instance);
      for (size_t i = 0; i < direct.size(); ++i) {
        const reflect::Field& sf = direct[i];
        const TypeInfo* ft = sf.type;
        if (ft->kind == Kind::Pointer) ft = ft->elem;
        if (sf.embedded) {
          if (!sf.Exported() && ft->kind != Kind::Record) continue;
        } else if (!sf.Exported()) {
          continue;
        }
        std::optional<std::string> tagv = reflect::TagLookup(sf.tag, "json");
        std::string tag = tagv.value_or("");
        if (tag == "-") continue;
        std::string_view name = tag, opts;
        if (size_t comma = name.find(','); comma != std::string_view::npos) {
          opts = std::string_view(tag).substr(comma + 1);
          name = std::string_view(tag).substr(0, comma);
        }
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
          if (inst == nullptr && ft->make != nullptr) {
            inst = ft->make();
            owned.push_back(std::unique_ptr<Owned>(new Owned(ft, inst)));
          }
          next.push_back(Pending{ft, inst, std::move(index)});
        }
      }
    }
  }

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
    if (fields[i].index.size() == fields[i + 1].index.size() && fields[i].tagged == fields[i + 1].tagged)
      continue;
    out.push_back(std::move(fields[i]));
  }
  std::sort(out.begin(), out.end(),
            [](const FieldInfo& a, const FieldInfo& b) { return IndexLess(a.index, b.index); });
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

const RecordFields& FieldsFor(const TypeInfo* t, void* sample) {
  static std::shared_mutex mu;
  static std::unordered_map<const TypeInfo*, std::unique_ptr<RecordFields>> cache;
  {
    std::shared_lock lock(mu);
    auto it = cache.find(t);
    if (it != cache.end()) return *it->second;
  }
  auto built = Build(t, sample);
  std::unique_lock lock(mu);
  auto [it, inserted] = cache.emplace(t, std::move(built));
  return *it->second;
}

FieldResolver::FieldResolver(const TypeInfo* t, void* record) : type_(t), record_(record) {}

const std::vector<reflect::Field>& FieldResolver::FieldsAt(void* record, const TypeInfo* t) {
  // Keyed by type too: an embedded record may share its parent's address.
  for (const Level& l : cache_) {
    if (l.ptr == record && l.type == t) return l.fields;
  }
  cache_.push_back(Level{record, t, reflect::FieldsOf(t, record)});
  return cache_.back().fields;
}

void* FieldResolver::Resolve(const std::vector<int>& index, bool allocate) {
  void* p = record_;
  const TypeInfo* t = type_;
  for (size_t k = 0; k < index.size(); ++k) {
    const std::vector<reflect::Field>& fs = FieldsAt(p, t);
    size_t i = static_cast<size_t>(index[k]);
    if (i >= fs.size()) return nullptr;
    const reflect::Field& f = fs[i];
    if (k + 1 == index.size()) return f.ptr;
    p = f.ptr;
    t = f.type;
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
