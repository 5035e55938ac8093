// The JSON decoder: Go's encoding/json assignment rules over reflected
// values. The whole input is syntax-checked first, so the walk below can
// trust the text's shape.
#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

#include "core/json.h"
#include "core/json_hook.h"
#include "core/json_internal.h"
#include "core/received_text.h"
#include "core/stack_thread.h"
#include "core/strconv.h"
#include "core/urlx.h"

namespace morvelin::json {

namespace {

using detail::FieldInfo;
using reflect::Kind;
using reflect::TypeInfo;

int Unhex4(std::string_view s) {
  if (s.size() < 4) return -1;
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return -1;
    v = v * 16 + d;
  }
  return v;
}

// The contents of a JSON string literal (with its quotes), with invalid
// UTF-8 and lone surrogates replaced by U+FFFD.
std::optional<std::string> UnquoteJSON(std::string_view lit) {
  if (lit.size() < 2 || lit.front() != '"' || lit.back() != '"') return std::nullopt;
  std::string_view s = lit.substr(1, lit.size() - 2);
  std::string out;
  out.reserve(s.size());
  size_t r = 0;
  while (r < s.size()) {
    // A run of plain ASCII is copied as it is.
    size_t plain = detail::PlainStringEnd(s, r, true);
    if (plain > r) {
      out.append(s.substr(r, plain - r));
      r = plain;
      if (r == s.size()) break;
    }
    auto c = static_cast<unsigned char>(s[r]);
    if (c == '\\') {
      if (r + 1 >= s.size()) return std::nullopt;
      char e = s[r + 1];
      switch (e) {
        case '"':
        case '\\':
        case '/':
        case '\'':
          out.push_back(e);
          r += 2;
          break;
        case 'b':
          out.push_back('\b');
          r += 2;
          break;
        case 'f':
          out.push_back('\f');
          r += 2;
          break;
        case 'n':
          out.push_back('\n');
          r += 2;
          break;
        case 'r':
          out.push_back('\r');
          r += 2;
          break;
        case 't':
          out.push_back('\t');
          r += 2;
          break;
        case 'u': {
          int rr = Unhex4(s.substr(r + 2));
          if (rr < 0) return std::nullopt;
          r += 6;
          char32_t rune = static_cast<char32_t>(rr);
          if (rr >= 0xD800 && rr < 0xE000) {
            rune = strconv::kRuneError;
            if (rr < 0xDC00 && r + 1 < s.size() && s[r] == '\\' && s[r + 1] == 'u') {
              int rr1 = Unhex4(s.substr(r + 2));
              if (rr1 >= 0xDC00 && rr1 < 0xE000) {
                rune = 0x10000 + ((static_cast<char32_t>(rr) - 0xD800) << 10) +
                       (static_cast<char32_t>(rr1) - 0xDC00);
                r += 6;
              }
            }
          }
          strconv::AppendRune(out, rune);
          break;
        }
        default:
          return std::nullopt;
      }
      continue;
    }
    if (c == '"' || c < 0x20) return std::nullopt;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++r;
      continue;
    }
    size_t n;
    char32_t rune = strconv::DecodeRune(s.substr(r), &n);
    if (rune == strconv::kRuneError && n == 1) {
      strconv::AppendRune(out, strconv::kRuneError);
    } else {
      out.append(s.substr(r, n));
    }
    r += n;
  }
  return out;
}

bool FitsInt(int64_t v, int bits) {
  if (bits == 0 || bits >= 64) return true;
  int64_t lim = int64_t{1} << (bits - 1);
  return v >= -lim && v < lim;
}

bool FitsUint(uint64_t v, int bits) {
  if (bits == 0 || bits >= 64) return true;
  return v < (uint64_t{1} << bits);
}

// What the standard library allocates beside the room the decoder charges:
// a string's characters past its inline room, a map node's links, a shared
// value's count block (each with the allocator's own header).
const size_t kInlineString = std::string().capacity();
constexpr size_t kMapNodeLinks = 48;
constexpr size_t kSharedBlock = 32;

size_t StringRoom(size_t capacity) { return capacity > kInlineString ? capacity + 1 : 0; }

// The room of one map entry beside what its key and value hold.
size_t MapEntryRoom(size_t keySize, size_t valueSize) { return kMapNodeLinks + keySize + valueSize; }

// The budget of the decoding running on this thread, which a hook's own
// decoding charges too.
thread_local DecodeBudget* tCurrentBudget = nullptr;

Error SpentError(size_t bound) {
  return Error::WithPayload("json: the decoded value would hold more than " + std::to_string(bound) + " bytes",
                            DecodeBudgetSpent{bound});
}

class Decoder {
 public:
  Decoder(std::string_view data, DecodeBudget* budget) : data_(data), budget_(budget) {}

  Result<void> Top(void* p, const TypeInfo* t) {
    MORVELIN_TRY_VOID(Value(p, t));
    if (spent_) return Fail(Spent());
    if (saved_) return Fail(*saved_);
    return {};
  }

  // A dynamic value; Any() once the budget is spent (spent_ tells). The
  // lists and maps being filled are kept on the heap, as the scanner keeps
  // its levels: a value nested as deep as the scanner admits takes no more
  // stack than a flat one, on any thread.
  Any ValueInterface() {
    struct Level {
      bool isMap;
      AnyMap map;
      AnyList list;
      std::string key;  // of the map's entry being read
    };
    std::vector<Level> levels;
    // Before an entry's value: its key read and its room charged, or the
    // list's room grown; false once the budget is spent.
    const auto enter = [&](Level& at) {
      if (at.isMap) {
        SkipSpace();
        at.key = ReadString();
        SkipSpace();
        ++off_;  // ':'
        return at.map.contains(at.key) ||
               Charged(MapEntryRoom(sizeof(std::string), sizeof(Any)) + StringRoom(at.key.size()));
      }
      if (at.list.size() == at.list.capacity()) {
        const size_t grown = Grown(at.list.capacity());
        if (!Charged((grown - at.list.capacity()) * sizeof(Any))) return false;
        at.list.reserve(grown);
      }
      return true;
    };
    while (true) {
      // A value begins.
      Any done;
      SkipSpace();
      const char c = data_[off_];
      if (c == '{' || c == '[') {
        ++off_;
        SkipSpace();
        if (data_[off_] != (c == '{' ? '}' : ']')) {
          levels.push_back(Level{c == '{', {}, {}, {}});
          if (!enter(levels.back())) return Any();
          continue;
        }
        ++off_;
        done = c == '{' ? Made(AnyMap()) : Made(AnyList());
        if (spent_) return Any();
      } else {
        done = LiteralInterface(ReadLiteral());
        if (const auto* str = done.As<std::string>()) {
          if (!Charged(kSharedBlock + sizeof(std::string) + StringRoom(str->capacity()))) return Any();
        } else if (!done.IsNil() && !Charged(kSharedBlock + sizeof(double))) {
          return Any();
        }
      }
      // The value ends, and with it every list and map it was the last of.
      while (true) {
        if (levels.empty()) return done;
        Level& at = levels.back();
        if (at.isMap) {
          at.map[at.key] = std::move(done);
        } else {
          at.list.push_back(std::move(done));
        }
        SkipSpace();
        const char next = data_[off_++];
        if (next == ',') {
          if (!enter(at)) return Any();
          break;
        }
        done = at.isMap ? Made(std::move(at.map)) : Made(std::move(at.list));
        levels.pop_back();
        if (spent_) return Any();
      }
    }
  }

 private:
  // ---- the budget ----

  // The room a full list grows to: twice what it had, as the standard
  // library grows it (a list of one element holds room for one).
  static size_t Grown(size_t capacity) { return capacity == 0 ? 1 : capacity * 2; }

  // Counts n bytes about to be held; false, with spent_ set, past the bound.
  bool Charged(size_t n) {
    if (budget_ == nullptr || n == 0) return true;
    if (budget_->Charge(n)) return true;
    spent_ = true;
    return false;
  }
  Result<void> Charge(size_t n) {
    if (Charged(n)) return {};
    return Fail(Spent());
  }
  Error Spent() const { return SpentError(budget_->Bound()); }

  // A dynamic list or map made a value, its count block charged.
  template <class V>
  Any Made(V&& v) {
    if (!Charged(kSharedBlock + sizeof(V))) return Any();
    return Any::Of(std::forward<V>(v));
  }

  // A new last element of the list at p, the list's new room charged first.
  Result<void*> Append(void* p, const TypeInfo* t) {
    const size_t capacity = t->capacity(p);
    if (t->size(p) == capacity) {
      const size_t grown = Grown(capacity);
      MORVELIN_TRY_VOID(Charge((grown - capacity) * t->elem->byteSize));
      t->reserve(p, grown);
    }
    return t->append(p);
  }

  // Makes the target of the pointer at p present, charging the room of a
  // target held apart.
  Result<void*> Present(void* p, const TypeInfo* t) {
    if (void* target = t->get(p)) return target;
    if (t->targetApart) MORVELIN_TRY_VOID(Charge(t->elem->byteSize));
    return t->emplace(p);
  }

  // ---- reading valid JSON ----

  void SkipSpace() {
    while (off_ < data_.size()) {
      char c = data_[off_];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
      ++off_;
    }
  }

  // A string literal with its quotes, or a number/true/false/null.
  std::string_view ReadLiteral() {
    SkipSpace();
    size_t start = off_;
    if (data_[off_] == '"') {
      // The document is valid: the string ends at the first '"' that no
      // '\\' escapes.
      off_ = detail::PlainStringEnd(data_, off_ + 1);
      while (data_[off_] == '\\') off_ = detail::PlainStringEnd(data_, off_ + 2);
      ++off_;
    } else {
      while (off_ < data_.size()) {
        char c = data_[off_];
        if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
        ++off_;
      }
    }
    return data_.substr(start, off_ - start);
  }

  std::string ReadString() { return UnquoteJSON(ReadLiteral()).value_or(""); }

  // The raw text of the next value, skipped.
  std::string_view SkipValue() {
    SkipSpace();
    size_t start = off_;
    char c = data_[off_];
    if (c != '{' && c != '[') return ReadLiteral();
    int depth = 0;
    while (off_ < data_.size()) {
      char d = data_[off_];
      if (d == '"') {
        ReadLiteral();
        continue;
      }
      ++off_;
      if (d == '{' || d == '[') {
        ++depth;
      } else if (d == '}' || d == ']') {
        if (--depth == 0) break;
      }
    }
    return data_.substr(start, off_ - start);
  }

  // ---- errors ----

  void Save(Error e) {
    if (!saved_) saved_ = std::move(e);
  }

  Error TypeError(std::string value, const TypeInfo* t) {
    UnmarshalTypeError e;
    e.value = std::move(value);
    e.type = detail::GoTypeName(t);
    e.offset = static_cast<int64_t>(off_);
    if (record_ != nullptr || !stack_.empty()) {
      e.record = record_ != nullptr ? detail::GoTypeName(record_) : "";
      for (size_t i = 0; i < stack_.size(); ++i) {
        if (i > 0) e.field.push_back('.');
        e.field += stack_[i];
      }
      std::string msg = "json: cannot unmarshal " + e.value + " into Go struct field " + e.record + "." +
                        e.field + " of type " + e.type;
      return Error::WithPayload(std::move(msg), std::move(e));
    }
    std::string msg = "json: cannot unmarshal " + e.value + " into Go value of type " + e.type;
    return Error::WithPayload(std::move(msg), std::move(e));
  }

  static Error InvalidStringUse(std::string_view item, const TypeInfo* t) {
    return Error("json: invalid use of ,string struct tag, trying to unmarshal " + QuoteReceived(item) +
                 " into " + detail::GoTypeName(t));
  }

  // Runs the decoding hook of the value at p on its text. The text is
  // charged first (the hook may keep it), and the hook's own decoding
  // charges as it allocates, so that its temporaries too stay within the
  // bound. Once it returns, a type that tells what it holds is charged
  // just that: what the hook's decoding charged is given back, and the
  // room the value gained charged in its place.
  Result<void> Hook(void* p, const TypeInfo* t, std::string_view text) {
    const bool measured = budget_ != nullptr && t->heldBytes != nullptr;
    const size_t mark = measured ? budget_->Held() : 0;
    const size_t had = measured ? t->heldBytes(p) : 0;
    MORVELIN_TRY_VOID(Charge(StringRoom(text.size())));
    auto r = t->unmarshalJSON(p, text);
    if (measured) {
      const size_t charged = budget_->Held();
      budget_->Refund(charged > mark ? charged - mark : 0);
      const size_t has = t->heldBytes(p);
      if (has > had) MORVELIN_TRY_VOID(Charge(has - had));
    }
    return HookResult(std::move(r), t);
  }

  // A hook's failure: a type mismatch it reports is recorded with our
  // context and decoding goes on (as for the plain value it stands for);
  // anything else stops decoding.
  Result<void> HookResult(Result<void> r, const TypeInfo* t) {
    if (r) return {};
    if (const auto* te = r.error().Payload<UnmarshalTypeError>()) {
      Save(TypeError(te->value, t));
      return {};
    }
    return Fail(r.error());
  }

  // ---- assignment ----

  Result<void> Value(void* p, const TypeInfo* t) {
    SkipSpace();
    char c = data_[off_];
    if (t->kind == Kind::Pointer) {
      if (c == 'n') {
        ReadLiteral();
        // null leaves a record held by value as it was.
        if (!t->valueBox) t->reset(p);
        return {};
      }
      const bool made = t->get(p) == nullptr;
      MORVELIN_TRY(target, Present(p, t));
      auto r = Value(target, t->elem);
      // A value box keeps no record that reads as zero.
      if (r && t->valueBox && t->isZero(p)) {
        t->reset(p);
        if (made && budget_ != nullptr) budget_->Refund(t->elem->byteSize);
      }
      return r;
    }
    if (t->unmarshalJSON != nullptr) return Hook(p, t, SkipValue());
    if (t->kind == Kind::Any) {
      *static_cast<Any*>(p) = ValueInterface();
      if (spent_) return Fail(Spent());
      return {};
    }
    if (c == '{') return Object(p, t);
    if (c == '[') return Array(p, t);
    return Literal(ReadLiteral(), p, t, false);
  }

  Result<void> Array(void* p, const TypeInfo* t) {
    if (t->kind != Kind::List) {
      Save(TypeError("array", t));
      SkipValue();
      return {};
    }
    t->clear(p);
    ++off_;  // '['
    SkipSpace();
    if (data_[off_] == ']') {
      ++off_;
      return {};
    }
    while (true) {
      MORVELIN_TRY(e, Append(p, t));
      MORVELIN_TRY_VOID(Value(e, t->elem));
      SkipSpace();
      if (data_[off_++] == ']') break;
    }
    return {};
  }

  // Converts a JSON key to a map key value held in `key`; false (with the
  // error saved later by the caller) when it does not fit.
  std::optional<Error> MapKey(const TypeInfo* kt, const std::string& s, void* key) {
    switch (kt->kind) {
      case Kind::String:
        kt->setString(key, s);
        return std::nullopt;
      case Kind::Int: {
        auto n = strconv::ParseInt(s, 10, 64);
        if (!n || !FitsInt(*n, kt->bits)) return TypeError("number " + CutReceived(s), kt);
        kt->setInt(key, *n);
        return std::nullopt;
      }
      case Kind::Uint: {
        auto n = strconv::ParseUint(s, 10, 64);
        if (!n || !FitsUint(*n, kt->bits)) return TypeError("number " + CutReceived(s), kt);
        kt->setUint(key, *n);
        return std::nullopt;
      }
      default: {
        auto r = kt->decodeText(key, s);
        if (!r) return r.error();
        return std::nullopt;
      }
    }
  }

  Result<void> Object(void* p, const TypeInfo* t) {
    const detail::RecordFields* fields = nullptr;
    std::optional<detail::FieldResolver> resolver;
    if (t->kind == Kind::Map) {
      const TypeInfo* kt = t->key;
      if (kt->kind != Kind::String && kt->kind != Kind::Int && kt->kind != Kind::Uint &&
          kt->decodeText == nullptr) {
        Save(TypeError("object", t));
        SkipValue();
        return {};
      }
    } else if (t->kind == Kind::Record) {
      fields = &detail::FieldsFor(t, p);
      resolver.emplace(t, p);
    } else {
      Save(TypeError("object", t));
      SkipValue();
      return {};
    }
    ++off_;  // '{'
    SkipSpace();
    if (data_[off_] == '}') {
      ++off_;
      return {};
    }
    while (true) {
      SkipSpace();
      std::string key = ReadString();
      SkipSpace();
      ++off_;  // ':'
      if (t->kind == Kind::Map) {
        MORVELIN_TRY_VOID(MapEntry(p, t, key));
      } else {
        MORVELIN_TRY_VOID(RecordEntry(t, *fields, *resolver, key));
      }
      SkipSpace();
      if (data_[off_++] == '}') break;
    }
    return {};
  }

  Result<void> MapEntry(void* p, const TypeInfo* t, const std::string& key) {
    const TypeInfo* kt = t->key;
    void* k = t->newKey();
    std::optional<Error> keyErr = MapKey(kt, key, k);
    Result<void> r;
    if (keyErr) {
      // Go decodes the value before it looks at the key.
      if (t->elem->make != nullptr) {
        void* tmp = t->elem->make();
        r = Value(tmp, t->elem);
        t->elem->destroy(tmp);
      } else {
        SkipValue();
      }
      if (r) Save(*keyErr);
    } else {
      const size_t entries = t->size(p);
      void* slot = t->slot(p, k);
      if (t->size(p) > entries) {
        const size_t keyRoom = kt->kind == Kind::String ? StringRoom(key.size()) : 0;
        r = Charge(MapEntryRoom(kt->byteSize, t->elem->byteSize) + keyRoom);
      }
      if (r) {
        if (t->elem->setZero != nullptr) t->elem->setZero(slot);
        r = Value(slot, t->elem);
      }
    }
    t->deleteKey(k);
    return r;
  }

  Result<void> RecordEntry(const TypeInfo* t, const detail::RecordFields& fields, detail::FieldResolver& res,
                           const std::string& key) {
    const FieldInfo* f = nullptr;
    for (const FieldInfo& fi : fields.list) {
      if (fi.name == key) {
        f = &fi;
        break;
      }
    }
    if (f == nullptr) {
      std::string folded = detail::FoldName(key);
      for (const FieldInfo& fi : fields.list) {
        if (fi.foldedName == folded) {
          f = &fi;
          break;
        }
      }
    }
    if (f == nullptr) {
      SkipValue();
      return {};
    }
    void* fp = res.Resolve(f->index, true);
    if (fp == nullptr) {
      SkipValue();
      return {};
    }
    const TypeInfo* savedRecord = record_;
    size_t depth = stack_.size();
    stack_.push_back(f->name);
    record_ = t;
    Result<void> r;
    if (f->quoted) {
      r = Destring(fp, f->type);
    } else {
      r = Value(fp, f->type);
    }
    stack_.resize(depth);
    record_ = savedRecord;
    return r;
  }

  // A field with the ",string" option: the value is a JSON string holding
  // the literal.
  Result<void> Destring(void* p, const TypeInfo* t) {
    SkipSpace();
    char c = data_[off_];
    if (c == 'n') {
      ReadLiteral();
      return Literal("null", p, t, false);
    }
    if (c == '"') {
      std::string inner = ReadString();
      return Literal(inner, p, t, true);
    }
    SkipValue();
    Save(Error("json: invalid use of ,string struct tag, trying to unmarshal unquoted value into " +
               detail::GoTypeName(t)));
    return {};
  }

  Any LiteralInterface(std::string_view item) {
    switch (item[0]) {
      case 'n':
        return Any();
      case 't':
        return Any::Of(true);
      case 'f':
        return Any::Of(false);
      case '"':
        return Any::Of(UnquoteJSON(item).value_or(""));
      default: {
        auto f = strconv::ParseFloat(item, 64);
        if (!f) {
          Save(TypeError("number " + CutReceived(item), reflect::TypeOf<double>()));
          return Any();
        }
        return Any::Of(*f);
      }
    }
  }

  Result<void> Literal(std::string_view item, void* p, const TypeInfo* t, bool fromQuoted) {
    if (item.empty()) {
      if (fromQuoted) return Fail(InvalidStringUse(item, t));
      return {};
    }
    bool isNull = item[0] == 'n';
    if (t->kind == Kind::Pointer) {
      if (isNull) {
        if (!t->valueBox) t->reset(p);
        return {};
      }
      MORVELIN_TRY(target, Present(p, t));
      return Literal(item, target, t->elem, fromQuoted);
    }
    if (t->unmarshalJSON != nullptr) return Hook(p, t, item);
    switch (item[0]) {
      case 'n':
        if (fromQuoted && item != "null") {
          Save(InvalidStringUse(item, t));
          return {};
        }
        switch (t->kind) {
          case Kind::Any:
            *static_cast<Any*>(p) = Any();
            break;
          case Kind::List:
          case Kind::Map:
            t->clear(p);
            break;
          default:
            break;  // null leaves other values as they are
        }
        return {};
      case 't':
      case 'f': {
        bool value = item[0] == 't';
        if (fromQuoted && item != "true" && item != "false") {
          Save(InvalidStringUse(item, t));
          return {};
        }
        if (t->kind == Kind::Bool) {
          t->setBool(p, value);
        } else if (t->kind == Kind::Any) {
          *static_cast<Any*>(p) = Any::Of(value);
        } else if (fromQuoted) {
          Save(InvalidStringUse(item, t));
        } else {
          Save(TypeError("bool", t));
        }
        return {};
      }
      case '"': {
        std::optional<std::string> s = UnquoteJSON(item);
        if (!s) {
          if (fromQuoted) return Fail(InvalidStringUse(item, t));
          return {};
        }
        switch (t->kind) {
          case Kind::String:
            MORVELIN_TRY_VOID(Charge(StringRoom(s->capacity())));
            t->setString(p, std::move(*s));
            return {};
          case Kind::Any:
            MORVELIN_TRY_VOID(Charge(kSharedBlock + sizeof(std::string) + StringRoom(s->capacity())));
            *static_cast<Any*>(p) = Any::Of(std::move(*s));
            return {};
          case Kind::List:
            if (t->elem->kind == Kind::Uint && t->elem->bits == 8) {
              auto bytes = urlx::Base64StdDecode(*s);
              if (!bytes) {
                Save(bytes.error());
                return {};
              }
              t->clear(p);
              if (bytes->size() > t->capacity(p)) {
                MORVELIN_TRY_VOID(Charge((bytes->size() - t->capacity(p)) * t->elem->byteSize));
                t->reserve(p, bytes->size());
              }
              for (char b : *bytes) t->elem->setUint(t->append(p), static_cast<unsigned char>(b));
              return {};
            }
            break;
          case Kind::Opaque:
            if (t->decodeText != nullptr) return t->decodeText(p, *s);
            break;
          default:
            break;
        }
        Save(TypeError("string", t));
        return {};
      }
      default:
        break;
    }
    // A number.
    if (item[0] != '-' && (item[0] < '0' || item[0] > '9')) {
      if (fromQuoted) return Fail(InvalidStringUse(item, t));
      return {};
    }
    switch (t->kind) {
      case Kind::Any:
        *static_cast<Any*>(p) = LiteralInterface(item);
        return {};
      case Kind::Int: {
        auto n = strconv::ParseInt(item, 10, 64);
        if (!n || !FitsInt(*n, t->bits)) {
          Save(TypeError("number " + CutReceived(item), t));
          return {};
        }
        t->setInt(p, *n);
        return {};
      }
      case Kind::Uint: {
        auto n = strconv::ParseUint(item, 10, 64);
        if (!n || !FitsUint(*n, t->bits)) {
          Save(TypeError("number " + CutReceived(item), t));
          return {};
        }
        t->setUint(p, *n);
        return {};
      }
      case Kind::Float: {
        auto f = strconv::ParseFloat(item, t->bits == 32 ? 32 : 64);
        if (!f) {
          Save(TypeError("number " + CutReceived(item), t));
          return {};
        }
        t->setFloat(p, *f);
        return {};
      }
      default:
        if (fromQuoted) return Fail(InvalidStringUse(item, t));
        Save(TypeError("number", t));
        return {};
    }
  }

  std::string_view data_;
  DecodeBudget* budget_;
  bool spent_ = false;
  size_t off_ = 0;
  std::optional<Error> saved_;
  const TypeInfo* record_ = nullptr;
  std::vector<std::string> stack_;
};

}  // namespace

size_t HeldRoom(const std::string& s) { return StringRoom(s.capacity()); }

size_t HeldRoomOfText(size_t length) { return StringRoom(length); }

Result<void> ChargeWithinDecoding(size_t bytes) {
  if (tCurrentBudget == nullptr || bytes == 0 || tCurrentBudget->Charge(bytes)) return {};
  return Fail(SpentError(tCurrentBudget->Bound()));
}

size_t HeldRoom(const std::map<std::string, std::string>& m) {
  size_t n = 0;
  for (const auto& [k, v] : m) n += MapEntryRoom(sizeof(std::string), sizeof(std::string)) + HeldRoom(k) + HeldRoom(v);
  return n;
}

namespace {

// ---- the stack of a deep value ----
//
// A dynamic value (Any) keeps its levels on the heap. A typed value is
// walked by recursion, each level of a record that holds records of its own
// kind (a tree of tokens, a chain of file versions) about a kilobyte of
// stack: a document nested deeper than kLevelsOnCallersStack is decoded
// whole, decided once at its entry, on a sized stack that holds every level
// of it (RunOnStackOfItsOwn: the walk's, or a thread of its own), so that a
// thread of a small stack decodes all that the scanner admits and nothing
// decodes past its stack.
constexpr size_t kLevelsOnCallersStack = 64;
// Whether the thread runs such a decoding (a hook's decoding within it has
// the room of the document it is part of).
thread_local bool tOnStackOfItsOwn = false;

Result<void> Decode(std::string_view data, void* p, const reflect::TypeInfo* t, DecodeBudget* budget) {
  struct Current {
    DecodeBudget* saved;
    explicit Current(DecodeBudget* b) : saved(tCurrentBudget) { tCurrentBudget = b; }
    ~Current() { tCurrentBudget = saved; }
  } current(budget);
  Decoder d(data, budget);
  return d.Top(p, t);
}

Result<void> DecodeOnStackOfItsOwn(std::string_view data, void* p, const reflect::TypeInfo* t,
                                   DecodeBudget* budget, size_t depth) {
  auto r = RunOnStackOfItsOwn(std::max(detail::DecodeStackBytes(depth), detail::kWalkStackBytes), [&] {
    OnSizedStackMark mark(tOnStackOfItsOwn);
    return Decode(data, p, t, budget);
  });
  if (!r) return Fail("json: a value nested {} levels deep cannot be decoded: {}", depth, r.error());
  return std::move(*r);
}

}  // namespace

size_t detail::DecodeStackBytes(size_t depth) { return kDecodeStackBase + depth * kDecodeStackPerLevel; }

Result<void> UnmarshalValue(std::string_view data, void* p, const reflect::TypeInfo* t, DecodeBudget* budget) {
  size_t depth = 0;
  MORVELIN_TRY_VOID(detail::CheckValid(data, &depth));
  if (p == nullptr || t == nullptr) return Fail("json: Unmarshal(nil)");
  if (budget == nullptr) budget = tCurrentBudget;
  if (depth > kLevelsOnCallersStack && t->kind != reflect::Kind::Any && !tOnStackOfItsOwn)
    return DecodeOnStackOfItsOwn(data, p, t, budget, depth);
  return Decode(data, p, t, budget);
}

Result<Any> ParseAny(std::string_view data) {
  Any a;
  MORVELIN_TRY_VOID(UnmarshalValue(data, &a, reflect::TypeOf<Any>()));
  return a;
}

}  // namespace morvelin::json
