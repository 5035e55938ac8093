/*
 * Fits loosely typed values to the record types described by reflection. Project keeps the members
 * whose keys the type knows and passes each to Coerce, which calls Project again for nested
 * records. Whether a value fits is settled by trial decoding, and the key sets this needs are
 * cached per type for all threads.
 */
#include "fake/platform/shapes.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "core/json.h"
#include "core/tag.h"

namespace morvelin::fake::platform {
namespace {

using Keys = std::map<std::string, const reflect::TypeInfo*>;

// Embedded records without a tag name add their keys with emplace, named fields with
// insert_or_assign, so the outer field wins whichever is visited first.
class KeyCollector : public reflect::FieldVisitor {
 public:
  explicit KeyCollector(Keys& out) : out_(out) {}
  void Visit(const reflect::Field& f) override {
    if (!f.Exported()) return;
    auto tag = reflect::TagLookup(f.tag, "json");
    std::string name = tag ? tag->substr(0, tag->find(',')) : std::string();
    if (tag && *tag == "-") return;
    if (f.embedded && name.empty() && Deref(f.type)->kind == reflect::Kind::Record) {
      for (const auto& [k, t] : KeysOf(Deref(f.type))) out_.emplace(k, t);
      return;
    }
    if (name.empty()) name = std::string(f.name);
    out_.insert_or_assign(name, f.type);
  }

 private:
  Keys& out_;
};

// Tries the value on a scratch object, which is destroyed whether or not decoding succeeds.
bool Decodes(const Any& v, const reflect::TypeInfo* t) {
  if (t->make == nullptr || t->destroy == nullptr) return false;
  auto text = json::Marshal(v);
  if (!text) return false;
  void* p = t->make();
  bool ok = static_cast<bool>(json::UnmarshalValue(*text, p, t));
  t->destroy(p);
  return ok;
}

// Candidates in the order Coerce tries them, the comma list last. "1,2" is no number, as strtod
// stops at the comma, so it yields only the list "1", "2"; an empty string yields an empty list.
std::vector<Any> Readings(const std::string& s) {
  std::vector<Any> out;
  if (!s.empty()) {
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (end == s.c_str() + s.size() && std::isfinite(d)) out.push_back(Any::Of(d));
  }
  if (s == "true" || s == "false") out.push_back(Any::Of(s == "true"));
  if (s.starts_with('{') || s.starts_with('[')) {
    if (auto parsed = json::ParseAny(s)) out.push_back(*parsed);
  }
  AnyList parts;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');) {
    size_t b = part.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    parts.push_back(Any::Of(part.substr(b, part.find_last_not_of(" \t") - b + 1)));
  }
  out.push_back(Any::Of(std::move(parts)));
  return out;
}

}  // namespace

const reflect::TypeInfo* Deref(const reflect::TypeInfo* t) {
  while (t != nullptr && t->kind == reflect::Kind::Pointer && t->elem != nullptr) t = t->elem;
  return t;
}

const Keys& KeysOf(const reflect::TypeInfo* t) {
  static std::mutex mu;
  static std::map<const reflect::TypeInfo*, Keys> cache;
  std::unique_lock lk(mu);
  auto it = cache.find(t);
  if (it != cache.end()) return it->second;
  Keys keys;
  if (t != nullptr && t->kind == reflect::Kind::Record && t->make != nullptr && t->fields != nullptr) {
    void* p = t->make();
    KeyCollector c(keys);
    // Embedded records look their keys up here too: the lock is let go.
    lk.unlock();
    // Visiting may call KeysOf again, and locking this mutex twice on one thread would deadlock.
    t->fields(p, c);
    lk.lock();
    t->destroy(p);
  }
  // If another thread stored the type meanwhile, emplace keeps that entry. Map nodes do not move,
  // so returned references outlast later inserts.
  return cache.emplace(t, std::move(keys)).first->second;
}

std::string Text(const Any& v) {
  if (const auto* s = v.As<std::string>()) return *s;
  if (const auto* b = v.As<bool>()) return *b ? "true" : "false";
  if (const auto* d = v.As<double>()) {
    // Whole numbers print without a fraction or exponent, 3.0 as "3"; the bound keeps the cast
    // within int64_t.
    if (std::floor(*d) == *d && std::fabs(*d) < 9e15) return std::to_string(static_cast<int64_t>(*d));
    return fmt::format("{}", *d);
  }
  return "";
}

// The value as it stands is preferred, then other readings of a string, then a number or bool as
// text. Nothing is returned when none decodes.
std::optional<Any> Coerce(const Any& v, const reflect::TypeInfo* t) {
  if (v.IsNil() || t == nullptr) return std::nullopt;
  // Lists and records are taken member by member: one member that does not
  // fit leaves the others.
  const reflect::TypeInfo* d = Deref(t);
  if (const auto* l = v.As<AnyList>(); l != nullptr && d->kind == reflect::Kind::List) {
    AnyList out;
    for (const auto& e : *l) {
      if (auto c = Coerce(e, d->elem)) out.push_back(std::move(*c));
    }
    return Any::Of(std::move(out));
  }
  if (const auto* m = v.As<AnyMap>(); m != nullptr && d->kind == reflect::Kind::Record) return Any::Of(Project(*m, d));
  if (Decodes(v, t)) return v;
  if (const auto* s = v.As<std::string>()) {
    for (auto& r : Readings(*s)) {
      if (Decodes(r, t)) return r;
    }
    return std::nullopt;
  }
  if (v.As<double>() != nullptr || v.As<bool>() != nullptr) {
    Any text = Any::Of(Text(v));
    if (Decodes(text, t)) return text;
  }
  return std::nullopt;
}

// Keys must match exactly; unknown ones and members that cannot be coerced, nil included, are
// dropped without an error.
AnyMap Project(const AnyMap& record, const reflect::TypeInfo* t) {
  AnyMap out;
  const Keys& keys = KeysOf(Deref(t));
  for (const auto& [k, v] : record) {
    auto key = keys.find(k);
    if (key == keys.end()) continue;
    if (auto c = Coerce(v, key->second)) out[k] = std::move(*c);
  }
  return out;
}

}  // namespace morvelin::fake::platform
