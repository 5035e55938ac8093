/*
 * Gives C++ types their Go-style names, supplies the parts of type descriptions that need no
 * template, and copies and frees dynamic values. A name is made by demangling, parsing the result
 * into a tree and mapping that tree to Go's spelling; text that does not parse falls back to the
 * short name. Record helpers pass a small visitor to the record's own field reporter. Nested
 * dynamic lists and maps are freed through a per-thread queue, so that deep nesting does not
 * become deep recursion.
 */
#include "core/reflect.h"

#include <cxxabi.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/any.h"

namespace morvelin::reflect {

namespace {

// The demangler's buffer comes from malloc, hence std::free once its text is copied. When
// demangling fails, the mangled name is returned.
std::string Demangled(const std::type_info& t) {
  int status = 0;
  char* dem = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string full = (status == 0 && dem != nullptr) ? dem : t.name();
  std::free(dem);
  return full;
}

}  // namespace

std::string ShortTypeName(const std::type_info& t) {
  std::string full = Demangled(t);
  // Drop template arguments and namespaces: "ns::Item<x>" -> "Item".
  if (auto lt = full.find('<'); lt != std::string::npos) full.resize(lt);
  // Correct only with the arguments already gone: in "a::Item<b::X>" the last "::" would be the
  // one inside them, leaving "X>".
  if (auto pos = full.rfind("::"); pos != std::string::npos) full = full.substr(pos + 2);
  return full;
}

namespace {

// A demangled C++ type read back as a tree: "std::map<K, V, ...>" is the
// name "std::map" with its arguments; a trailing "*" or " const" is kept in
// `suffix`.
struct CppType {
  std::string name;
  std::vector<CppType> args;
  std::string suffix;
};

class CppTypeReader {
 public:
  explicit CppTypeReader(std::string_view s) : s_(s) {}
  // Succeeds only if the whole text was consumed; a stray '>' or ',' at the top level gives
  // nullopt.
  std::optional<CppType> Read() {
    auto t = Type();
    if (!t || pos_ != s_.size()) return std::nullopt;
    return t;
  }

 private:
  // Reads one type and stops at the ',' or '>' that ends it, leaving that character for the
  // caller, which is this same method one level up.
  std::optional<CppType> Type() {
    CppType t;
    int depth = 0;  // inside (), {} or [] of a lambda or function type
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      // Inside brackets these characters belong to the name, so "void (int, char)" stays one
      // argument.
      if (depth == 0 && (c == '<' || c == '>' || c == ',')) break;
      if (c == '(' || c == '{' || c == '[') ++depth;
      if ((c == ')' || c == '}' || c == ']') && depth > 0) --depth;
      t.name += c;
      ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '<') {
      ++pos_;
      for (;;) {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
        auto arg = Type();
        if (!arg) return std::nullopt;
        t.args.push_back(std::move(*arg));
        if (pos_ >= s_.size()) return std::nullopt;
        if (s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (s_[pos_] != '>') return std::nullopt;
        ++pos_;
        break;
      }
      // What follows the arguments: "::nested", " const", "*".
      while (pos_ < s_.size() && s_[pos_] != ',' && s_[pos_] != '>') t.suffix += s_[pos_++];
    }
    // Split a pointer or const suffix off a plain name ("char const*").
    while (!t.name.empty() && (t.name.back() == '*' || t.name.back() == ' ')) {
      // Characters come off the end in reverse, so each goes to the front: "char const*" ends as
      // name "char" with suffix " const*".
      t.suffix.insert(t.suffix.begin(), t.name.back());
      t.name.pop_back();
    }
    if (t.name.ends_with(" const")) {
      t.suffix.insert(0, " const");
      t.name.resize(t.name.size() - 6);
    }
    return t;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

// Matches the demangler's exact spelling. An empty result means the type is no scalar.
std::string_view ScalarGoName(std::string_view cpp) {
  static constexpr std::pair<std::string_view, std::string_view> kScalars[] = {
      {"bool", "bool"},          {"int", "int"},
      {"unsigned int", "uint"},  {"long", "int64"},
      {"long long", "int64"},    {"unsigned long", "uint64"},
      {"unsigned long long", "uint64"}, {"short", "int16"},
      {"unsigned short", "uint16"}, {"char", "int8"},
      {"signed char", "int8"},   {"unsigned char", "uint8"},
      {"float", "float32"},      {"double", "float64"},
      {"long double", "float64"}, {"decltype(nullptr)", "<nil>"},
      {"void", "<nil>"},
  };
  for (const auto& [c, go] : kScalars) {
    if (c == cpp) return go;
  }
  return {};
}

// Skips a "::" inside brackets: "a::f(b::C)" gives "f(b::C)", not "C)".
std::string LastComponent(std::string_view name) {
  int depth = 0;
  size_t cut = 0;
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    char c = name[i];
    if (c == '(' || c == '{' || c == '[') ++depth;
    if ((c == ')' || c == '}' || c == ']') && depth > 0) --depth;
    if (depth == 0 && c == ':' && name[i + 1] == ':') cut = i + 2;
  }
  return std::string(name.substr(cut));
}

// Recurses into the arguments that matter and ignores the rest, such as allocators: a std::map
// from std::string to std::vector<long> becomes "map[string][]int64". An argument that is absent
// prints as "?".
std::string GoName(const CppType& t) {
  const bool pointer = t.suffix.find('*') != std::string::npos;
  const std::string& n = t.name;
  auto arg = [&](size_t i) { return i < t.args.size() ? GoName(t.args[i]) : std::string("?"); };
  std::string base;
  if (n == "std::__cxx11::basic_string" || n == "std::basic_string" || n == "std::basic_string_view") {
    base = "string";
  } else if (n == "char" && pointer) {
    // Returns at once, since the last line would add a "*" for the pointer.
    return "string";  // a C string literal
  } else if (n == "std::vector") {
    base = "[]" + arg(0);
  } else if (n == "std::map" || n == "std::unordered_map") {
    base = "map[" + arg(0) + "]" + arg(1);
  } else if (n == "std::optional" || n == "std::shared_ptr" || n == "std::unique_ptr" || n == "morvelin::Box") {
    base = "*" + arg(0);
  } else if (n == "morvelin::ValueBox") {
    base = arg(0);
  } else if (n == "morvelin::Any") {
    base = "interface {}";
  } else if (auto scalar = ScalarGoName(n); !scalar.empty()) {
    base = std::string(scalar);
  } else {
    base = LastComponent(n);
  }
  return pointer ? "*" + base : base;
}

}  // namespace

std::string GoTypeName(const std::type_info& t) {
  const std::string full = Demangled(t);
  if (auto parsed = CppTypeReader(full).Read()) return GoName(*parsed);
  return ShortTypeName(t);
}

std::string GoTypeName(const std::any& v) { return v.has_value() ? GoTypeName(v.type()) : "<nil>"; }

namespace {

// A field whose type has no isZero hook counts as zero. The reporter cannot be stopped early, so
// later visits just return.
class ZeroCheck : public FieldVisitor {
 public:
  bool zero = true;
  void Visit(const Field& f) override {
    if (!zero) return;
    if (f.type->isZero != nullptr && !f.type->isZero(f.ptr)) zero = false;
  }
};

class Collect : public FieldVisitor {
 public:
  std::vector<Field> out;
  void Visit(const Field& f) override { out.push_back(f); }
};

}  // namespace

namespace detail {

bool RecordIsZero(const TypeInfo* t, const void* p) {
  ZeroCheck z;
  t->fields(const_cast<void*>(p), z);
  return z.zero;
}

// Built once and never freed, so its address can serve as the type's identity for as long as the
// program runs.
const TypeInfo* AnyTypeInfo() {
  static const TypeInfo* ti = [] {
    auto* t = new TypeInfo();
    t->kind = Kind::Any;
    t->name = "interface {}";
    t->cpp = &typeid(Any);
    t->byteSize = sizeof(Any);
    t->make = []() -> void* { return new Any(); };
    t->destroy = [](void* p) { delete static_cast<Any*>(p); };
    t->copy = [](const void* p) -> void* { return new Any(*static_cast<const Any*>(p)); };
    t->setZero = [](void* p) { *static_cast<Any*>(p) = Any(); };
    t->isZero = [](const void* p) { return static_cast<const Any*>(p)->IsNil(); };
    return t;
  }();
  return ti;
}

}  // namespace detail

// Each returned Field points into `record`, so the result must not be used after the record is
// gone.
std::vector<Field> FieldsOf(const TypeInfo* t, void* record) {
  Collect c;
  t->fields(record, c);
  return std::move(c.out);
}

}  // namespace morvelin::reflect

namespace morvelin {

// Holds a copy of *p, so the source may go away afterwards. An Any is returned as it is rather
// than wrapped in a second one, and a null pointer or type gives a nil Any. Other types need their
// copy hook set.
Any Any::FromTyped(const void* p, const reflect::TypeInfo* t) {
  if (t == nullptr || p == nullptr) return Any();
  if (t->kind == reflect::Kind::Any) return *static_cast<const Any*>(p);
  void* c = t->copy(p);
  auto destroy = t->destroy;
  // If shared_ptr cannot allocate its control block, it calls the deleter on c, so the copy does
  // not leak.
  return Any(std::shared_ptr<void>(c, [destroy](void* q) { destroy(q); }), t);
}

}  // namespace morvelin

namespace morvelin {

struct AnyValues {
  // Whether letting go of `a` destroys a dynamic list or map: its last
  // holder, and one of those.
  static bool LastOfAnys(const Any& a) noexcept {
    return a.type_ != nullptr && a.ptr_.use_count() == 1 &&
           (a.type_ == reflect::TypeOf<AnyList>() || a.type_ == reflect::TypeOf<AnyMap>() ||
            a.type_ == reflect::TypeOf<AnyRow>());
  }
};

namespace {

// The values the thread's outermost list or map being destroyed has yet to
// let go of: a list or map destroyed meanwhile hands its own over here
// rather than destroying them within itself.
thread_local std::vector<Any>* tLetGoOf = nullptr;

// The outermost call owns the queue and drains it; calls made while it drains only add to that
// queue and return. A list nested 100,000 deep is thus freed one level per turn of the loop.
// Values that are shared or are no list or map stay for their container to destroy.
template <class C, class ValueOf>
void LetGoOf(C& values, ValueOf valueOf) noexcept {
  std::vector<Any> mine;
  std::vector<Any>* pending = tLetGoOf != nullptr ? tLetGoOf : &mine;
  for (auto& e : values) {
    Any& a = valueOf(e);
    if (!AnyValues::LastOfAnys(a)) continue;
    try {
      pending->push_back(std::move(a));
    } catch (...) {
      break;  // out of memory: the rest go where they stand
    }
  }
  if (pending != &mine) return;
  tLetGoOf = &mine;
  while (!mine.empty()) {
    // Taken off the queue before it is destroyed at the end of the turn, because its destruction
    // may push to `mine` and move the vector's elements.
    Any last = std::move(mine.back());
    mine.pop_back();
  }
  // `mine` is about to go out of scope, and the thread's next outermost destruction must find null
  // here.
  tLetGoOf = nullptr;
}

}  // namespace

void detail::LetGoOfValues(AnyList& list) noexcept {
  LetGoOf(list, [](Any& a) -> Any& { return a; });
}
// Only the mapped values are handed over; the keys stay with the map.
void detail::LetGoOfValues(AnyMap& map) noexcept {
  LetGoOf(map, [](auto& kv) -> Any& { return kv.second; });
}
void detail::LetGoOfValues(AnyRow& row) noexcept {
  LetGoOf(row, [](auto& kv) -> Any& { return kv.second; });
}

}  // namespace morvelin
