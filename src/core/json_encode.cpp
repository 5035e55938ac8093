// The JSON encoder: reflected values to Go's encoding/json output.
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>

#include "core/gotime.h"
#include "core/json.h"
#include "core/json_hook.h"
#include "core/json_internal.h"
#include "core/json_stream.h"
#include "core/stack_thread.h"
#include "core/strconv.h"
#include "core/urlx.h"

namespace morvelin::json {

namespace {

using detail::FieldInfo;
using reflect::Kind;
using reflect::TypeInfo;

constexpr int kMaxPointerDepth = 1000;

// ---- the stack of a deep value ----
//
// The encoder walks a value by recursion. A walk that would enter a
// container (a list, a map, a record, a pointer, an Any or a marshaler's
// value) detail::kEncodeLevelsOnCallersStack values deep (a list held by an
// Any is two) is carried out whole on the walk's sized stack
// (RunOnStackOfItsOwn), which holds detail::kMostWalkLevels, more than any
// value the decoder admits. Whether it would is decided once, at the walk's
// entry, by a look at the value down to that depth and no deeper
// (CrossesAt), before anything is written: a thread of a small stack
// encodes what the program reads, an encoding hands over once however wide
// the value is where it crosses and however much of its text has gone out,
// and no value is walked past its stack: a deeper one fails.
constexpr int kMostLevels = detail::kMostWalkLevels;
// Whether the thread runs such a walk.
thread_local bool tOnStackOfItsOwn = false;

// Whether a value of type `t` holds values of its own (and so may go
// deeper).
bool Nests(const TypeInfo* t) { return t->marshalJSON != nullptr || detail::KindNests(t->kind); }

// Go's isEmptyValue, for omitempty: a record is never empty.
bool IsEmpty(const void* p, const TypeInfo* t) {
  switch (t->kind) {
    case Kind::Bool:
      return !t->getBool(p);
    case Kind::Int:
      return t->getInt(p) == 0;
    case Kind::Uint:
      return t->getUint(p) == 0;
    case Kind::Float:
      return t->getFloat(p) == 0;
    case Kind::String:
      return t->getString(p).empty();
    case Kind::List:
    case Kind::Map:
      return t->size(p) == 0;
    case Kind::Pointer:
      // A value box stands for its record, which is never empty.
      if (t->valueBox) return false;
      return !t->has(p);
    case Kind::Any:
      return static_cast<const Any*>(p)->IsNil();
    case Kind::Record:
      return false;
    case Kind::Opaque:
      // A time is a record in Go; other hook types stand for scalars.
      if (t == reflect::TypeOf<Time>()) return false;
      return t->isZero != nullptr && t->isZero(p);
  }
  return false;
}

Error Unsupported(std::string what) {
  return Error::WithPayload("json: unsupported value: " + what, UnsupportedValueError{what});
}

class Encoder;

// The marshaler call under way on this thread: the encoding that made it and
// the value it was made on, for EncodeInMarshalersPlace.
struct MarshalerCall {
  Encoder* encoder = nullptr;
  const void* self = nullptr;
  const TypeInfo* type = nullptr;
  bool written = false;  // the marshaler had its value written in its place
};
thread_local MarshalerCall* tCurrentMarshaler = nullptr;

// Makes `call` the one under way for its scope (null: none), even where
// what runs within it throws.
class MarshalerCallScope {
 public:
  explicit MarshalerCallScope(MarshalerCall* call) : outer_(tCurrentMarshaler) { tCurrentMarshaler = call; }
  ~MarshalerCallScope() { tCurrentMarshaler = outer_; }
  MarshalerCallScope(const MarshalerCallScope&) = delete;
  MarshalerCallScope& operator=(const MarshalerCallScope&) = delete;

 private:
  MarshalerCall* outer_;
};

// An empty list or map the encoder writes as [] or {} without entering it
// (held present, EmptyPresent).
bool WrittenEmpty(const void* p, const TypeInfo* t) {
  return t->marshalJSON == nullptr && (t->kind == Kind::List || t->kind == Kind::Map) && t->size(p) == 0;
}

// The levels at which the encoder's walk of `p` (of type `t`, entered
// `levels` values deep) first enters a container on the sized stack's side
// of detail::kEncodeLevelsOnCallersStack; 0 where it never does. The walk's
// own steps, looked at down to that depth and never past it, so that it
// holds on the caller's stack: what the encoder would enter there, it
// enters here (a marshaler's text is its own: where it has a value written
// in its place, that value is looked at there, InMarshalersPlace).
int CrossesAt(const void* p, const TypeInfo* t, int levels) {
  if (!Nests(t)) return 0;
  if (levels >= detail::kEncodeLevelsOnCallersStack) return levels;
  if (t->marshalJSON != nullptr) return 0;
  void* mp = const_cast<void*>(p);
  switch (t->kind) {
    case Kind::List: {
      const size_t n = t->size(p);
      if (!Nests(t->elem) || (t->elem->kind == Kind::Uint && t->elem->bits == 8 && t->elem->marshalJSON == nullptr))
        return 0;
      for (size_t i = 0; i < n; ++i) {
        if (const int at = CrossesAt(t->at(mp, i), t->elem, levels + 1)) return at;
      }
      return 0;
    }
    case Kind::Map: {
      if (t->size(p) == 0 || !Nests(t->elem)) return 0;
      struct Ctx {
        const TypeInfo* elem;
        int levels;
        int at;
      } ctx{t->elem, levels + 1, 0};
      t->forEach(p, &ctx, [](void* c, const void*, const void* v) {
        auto* x = static_cast<Ctx*>(c);
        if (x->at == 0) x->at = CrossesAt(v, x->elem, x->levels);
      });
      return ctx.at;
    }
    case Kind::Pointer: {
      void* target = t->get(mp);
      if (target == nullptr && t->valueBox) {
        void* zero = t->elem->make();
        const int at = CrossesAt(zero, t->elem, levels + 1);
        t->elem->destroy(zero);
        return at;
      }
      if (target == nullptr || WrittenEmpty(target, t->elem)) return 0;
      return CrossesAt(target, t->elem, levels + 1);
    }
    case Kind::Any: {
      const auto* a = static_cast<const Any*>(p);
      if (a->IsNil() || WrittenEmpty(a->Ptr(), a->Type())) return 0;
      return CrossesAt(a->Ptr(), a->Type(), levels + 1);
    }
    case Kind::Record: {
      const detail::RecordFields& rf = detail::FieldsFor(t, mp);
      detail::FieldResolver res(t, mp);
      for (const FieldInfo& f : rf.list) {
        if (!Nests(f.type)) continue;
        void* fp = res.Resolve(f.index, false);
        if (fp == nullptr) continue;
        if (f.omitEmpty && IsEmpty(fp, f.type)) continue;
        if (f.omitZero && f.type->isZero != nullptr && f.type->isZero(fp)) continue;
        if (const int at = CrossesAt(fp, f.type, levels + 1)) return at;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// What the walk `f` gives (a Result<void>), carried out on the sized stack,
// the marshaler call under way kept there; a walk that would cross there
// `levels` deep.
template <class F>
Result<void> OnStackOfItsOwn(int levels, F&& f) {
  MarshalerCall* const call = tCurrentMarshaler;
  auto r = RunOnStackOfItsOwn(detail::kWalkStackBytes, [&] {
    OnSizedStackMark mark(tOnStackOfItsOwn);
    MarshalerCallScope scope(call);
    return f();
  });
  if (!r) return Fail("json: a value nested {} levels deep cannot be encoded: {}", levels, r.error());
  return std::move(*r);
}

// The walk `f` of `p` (of type `t`, entered `levels` deep), carried out on
// the caller's stack where it never crosses, else whole on the sized stack:
// decided once, here.
template <class F>
Result<void> Walked(const void* p, const TypeInfo* t, int levels, F&& f) {
  if (tOnStackOfItsOwn) return f();
  const int at = CrossesAt(p, t, levels);
  if (at == 0) return f();
  return OnStackOfItsOwn(at, std::forward<F>(f));
}

class Encoder {
 public:
  // `check`: only what can fail is done (numbers that JSON cannot hold,
  // marshalers, types it cannot write, cycles) and nothing is written, in
  // the order the text would be written, so that the first error is the one
  // encoding would meet first.
  explicit Encoder(bool escapeHTML, bool check = false) : escapeHTML_(escapeHTML), check_(check) {}
  std::string out;
  // Set, it takes what `out` holds whenever that reaches a piece's size
  // between the elements of a list or a map, and `out` starts again empty:
  // a large value is then never held encoded whole. Nothing written to `out`
  // is ever taken back, so a piece handed over is final.
  std::function<Result<void>(std::string_view)> piece;

  Result<void> Value(const void* p, const TypeInfo* t, bool quoted) {
    struct Level {
      int& n;
      explicit Level(int& levels) : n(levels) { ++n; }
      ~Level() { --n; }
    } level(levels_);
    if (levels_ > kMostLevels) return Fail("json: a value nested deeper than {} levels cannot be encoded", kMostLevels);
    if (levels_ >= detail::kEncodeLevelsOnCallersStack && !tOnStackOfItsOwn && Nests(t)) {
      // Where the walk was judged at its entry, never reached: a container
      // the look at its entry did not foresee still goes on the sized
      // stack, never past the caller's.
      return OnStackOfItsOwn(levels_, [&] { return ValueHere(p, t, quoted); });
    }
    return ValueHere(p, t, quoted);
  }

  // The encoding of a whole value (`p` of type `t`): on the caller's stack,
  // or, where the walk would cross, whole on the sized stack.
  Result<void> Top(const void* p, const TypeInfo* t) {
    return Walked(p, t, 1, [&] { return Value(p, t, false); });
  }

  Result<void> ValueHere(const void* p, const TypeInfo* t, bool quoted) {
    if (t->marshalJSON != nullptr) {
      if (t == reflect::TypeOf<EncodedList>()) return Encoded(*static_cast<const EncodedList*>(p));
      return Marshaler(p, t);
    }
    switch (t->kind) {
      case Kind::Bool:
        if (check_) return {};
        Quoted(quoted, t->getBool(p) ? "true" : "false");
        return {};
      case Kind::Int:
        if (check_) return {};
        Quoted(quoted, std::to_string(t->getInt(p)));
        return {};
      case Kind::Uint:
        if (check_) return {};
        Quoted(quoted, std::to_string(t->getUint(p)));
        return {};
      case Kind::Float:
        return Float(t->getFloat(p), t->bits == 32 ? 32 : 64, quoted);
      case Kind::String:
        if (check_) return {};
        if (quoted) {
          std::string inner;
          detail::AppendString(inner, t->getString(p), escapeHTML_);
          detail::AppendString(out, inner, false);
          return {};
        }
        return String(t->getString(p));
      case Kind::List:
        return List(p, t);
      case Kind::Map:
        return Map(p, t);
      case Kind::Pointer: {
        void* target = t->get(const_cast<void*>(p));
        if (target == nullptr && t->valueBox) return ZeroOf(t->elem, quoted);
        if (target == nullptr) {
          if (!check_) out += "null";
          return {};
        }
        if (++depth_ > kMaxPointerDepth) return Fail(Unsupported("encountered a cycle via " + t->name));
        if (EmptyPresent(target, t->elem)) {
          --depth_;
          return {};
        }
        auto r = Value(target, t->elem, quoted);
        --depth_;
        return r;
      }
      case Kind::Any: {
        const auto* a = static_cast<const Any*>(p);
        if (a->IsNil()) {
          if (!check_) out += "null";
          return {};
        }
        if (EmptyPresent(a->Ptr(), a->Type())) return {};
        return Value(a->Ptr(), a->Type(), false);
      }
      case Kind::Record:
        return Record(p, t);
      case Kind::Opaque:
        if (t->encodeText != nullptr) {
          if (check_) return {};
          detail::AppendString(out, t->encodeText(p), escapeHTML_);
          return {};
        }
        return Fail(Error("json: unsupported type: " + detail::GoTypeName(t)));
    }
    return {};
  }

  // The value written in the place of the marshaler `call` is made within.
  Result<void> InMarshalersPlace(MarshalerCall& call, const void* p, const TypeInfo* t) {
    call.written = true;
    // Marshal's text, which a marshaler's stands for, is HTML escaped; then
    // compacted with this encoding's escaping, which changes nothing more.
    const bool escaping = escapeHTML_;
    escapeHTML_ = true;
    // The value is a walk of its own from here, judged once as the whole
    // value is at its entry (the marshaler's text was not looked into).
    auto r = Walked(p, t, levels_ + 1, [&] { return Value(p, t, false); });
    escapeHTML_ = escaping;
    return r;
  }

 private:
  // `text` handed over to `piece`: final from now on.
  Result<void> Hand(std::string_view text) { return piece(text); }

  Result<void> HandOver() {
    if (!piece || out.size() < detail::kIndentPieceBytes) return {};
    MORVELIN_TRY_VOID(Hand(out));
    out.clear();
    return {};
  }

  // A record's zero value, as an empty ValueBox is written.
  Result<void> ZeroOf(const TypeInfo* t, bool quoted) {
    void* zero = t->make();
    auto r = Value(zero, t, quoted);
    t->destroy(zero);
    return r;
  }

  // An empty list or map that is present (behind an engaged optional, or
  // held by an Any, as decoded `[]` and `{}` are) is written as [] / {};
  // a bare empty one is Go's nil and written as null.
  bool EmptyPresent(const void* p, const TypeInfo* t) {
    if (t->marshalJSON != nullptr || (t->kind != Kind::List && t->kind != Kind::Map) || t->size(p) != 0) {
      return false;
    }
    if (check_) return true;
    if (t->kind == Kind::Map) {
      out += "{}";
    } else if (t->elem->kind == Kind::Uint && t->elem->bits == 8) {
      out += "\"\"";
    } else {
      out += "[]";
    }
    return true;
  }

  void Quoted(bool quoted, std::string_view text) {
    if (quoted) out.push_back('"');
    out += text;
    if (quoted) out.push_back('"');
  }

  // One quoted string of printable ASCII with nothing escaped in it and
  // nothing HTML escaping changes: the text compacting it would give.
  static bool plainQuoted(std::string_view s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    for (char ch : s.substr(1, s.size() - 2)) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') return false;
    }
    return true;
  }

  // A string's literal; with its text handed over in pieces, a long one in
  // pieces of its own.
  Result<void> String(std::string_view s) {
    if (!piece || s.size() <= detail::kIndentPieceBytes) {
      detail::AppendString(out, s, escapeHTML_);
      return {};
    }
    out.push_back('"');
    for (size_t i = 0; i < s.size();) {
      const size_t end = detail::StringPieceEnd(s, i, detail::kIndentPieceBytes);
      detail::AppendStringBody(out, s.substr(i, end - i), escapeHTML_);
      i = end;
      MORVELIN_TRY_VOID(HandOver());
    }
    out.push_back('"');
    return {};
  }

  // An encoded list's text, handed over in the pieces it is held in.
  Result<void> Encoded(const EncodedList& l) {
    if (check_) return {};
    if (l.size() == 0) {
      out += "null";
      return {};
    }
    out.push_back('[');
    for (const std::string& text : l.Pieces()) {
      if (!piece) {
        out += text;
        continue;
      }
      if (!out.empty()) {
        MORVELIN_TRY_VOID(Hand(out));
        out.clear();
      }
      MORVELIN_TRY_VOID(Hand(text));
    }
    out.push_back(']');
    return {};
  }

  Result<void> Marshaler(const void* p, const TypeInfo* t) {
    auto prefix = [&] { return "json: error calling MarshalJSON for type " + detail::GoTypeName(t) + ": "; };
    MarshalerCall call{this, p, t};
    Result<std::string> r = [&] {
      MarshalerCallScope scope(&call);
      return t->marshalJSON(p);
    }();
    if (!r) return Fail(Error(prefix() + r.error().Message(), r.error()));
    if (call.written) return {};
    if (check_) {
      // The marshaler's text must still be JSON.
      if (plainQuoted(*r)) return {};
      auto c = detail::CheckValid(*r);
      if (!c) return Fail(Error(prefix() + c.error().Message(), c.error()));
      return {};
    }
    if (plainQuoted(*r)) {
      // Already compact, and nothing in it to escape: a time, a name.
      out += *r;
      return {};
    }
    auto c = detail::AppendCompact(out, *r, escapeHTML_);
    if (!c) return Fail(Error(prefix() + c.error().Message(), c.error()));
    return {};
  }

  Result<void> Float(double f, int bits, bool quoted) {
    if (std::isnan(f) || std::isinf(f)) return Fail(Unsupported(strconv::FormatFloat(f, 'g', -1, bits)));
    if (check_) return {};
    double a = std::fabs(f);
    char fmt = 'f';
    if (a != 0) {
      if (bits == 64 && (a < 1e-6 || a >= 1e21)) fmt = 'e';
      if (bits == 32 && (static_cast<float>(a) < 1e-6f || static_cast<float>(a) >= 1e21f)) fmt = 'e';
    }
    std::string s = strconv::FormatFloat(f, fmt, -1, bits);
    if (fmt == 'e') {
      // e-07 -> e-7
      size_t n = s.size();
      if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    }
    Quoted(quoted, s);
    return {};
  }

  Result<void> List(const void* p, const TypeInfo* t) {
    size_t n = t->size(p);
    if (n == 0) {
      if (!check_) out += "null";
      return {};
    }
    void* mp = const_cast<void*>(p);
    if (t->elem->kind == Kind::Uint && t->elem->bits == 8 && t->elem->marshalJSON == nullptr) {
      if (check_) return {};
      std::string bytes;
      bytes.reserve(n);
      for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(t->elem->getUint(t->at(mp, i))));
      out.push_back('"');
      out += urlx::Base64StdEncode(bytes);
      out.push_back('"');
      return {};
    }
    if (check_) {
      for (size_t i = 0; i < n; ++i) MORVELIN_TRY_VOID(Value(t->at(mp, i), t->elem, false));
      return {};
    }
    out.push_back('[');
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) out.push_back(',');
      MORVELIN_TRY_VOID(HandOver());
      MORVELIN_TRY_VOID(Value(t->at(mp, i), t->elem, false));
    }
    out.push_back(']');
    return {};
  }

  Result<void> Map(const void* p, const TypeInfo* t) {
    if (t->size(p) == 0) {
      if (!check_) out += "null";
      return {};
    }
    const TypeInfo* kt = t->key;
    if (kt->kind != Kind::String && kt->kind != Kind::Int && kt->kind != Kind::Uint &&
        kt->encodeText == nullptr) {
      return Fail(Error("json: unsupported type: " + t->name));
    }
    if (check_ && kt->kind == Kind::String) {
      // A map of texts is already in the order of its keys' bytes.
      std::vector<const void*> values;
      values.reserve(t->size(p));
      t->forEach(p, &values, [](void* c, const void*, const void* v) {
        static_cast<std::vector<const void*>*>(c)->push_back(v);
      });
      for (const void* v : values) MORVELIN_TRY_VOID(Value(v, t->elem, false));
      return {};
    }
    struct Entry {
      std::string key;
      const void* value;
    };
    std::vector<Entry> entries;
    entries.reserve(t->size(p));
    struct Ctx {
      std::vector<Entry>* entries;
      const TypeInfo* kt;
    } ctx{&entries, kt};
    t->forEach(p, &ctx, [](void* c, const void* k, const void* v) {
      auto* x = static_cast<Ctx*>(c);
      x->entries->push_back(Entry{detail::MapKeyText(x->kt, k).value_or(std::string()), v});
    });
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    if (check_) {
      for (const Entry& e : entries) MORVELIN_TRY_VOID(Value(e.value, t->elem, false));
      return {};
    }
    out.push_back('{');
    bool first = true;
    for (const Entry& e : entries) {
      if (!first) out.push_back(',');
      first = false;
      MORVELIN_TRY_VOID(HandOver());
      detail::AppendString(out, e.key, escapeHTML_);
      out.push_back(':');
      MORVELIN_TRY_VOID(Value(e.value, t->elem, false));
    }
    out.push_back('}');
    return {};
  }

  Result<void> Record(const void* p, const TypeInfo* t) {
    void* mp = const_cast<void*>(p);
    const detail::RecordFields& rf = detail::FieldsFor(t, mp);
    detail::FieldResolver res(t, mp);
    if (!check_) out.push_back('{');
    bool first = true;
    for (const FieldInfo& f : rf.list) {
      void* fp = res.Resolve(f.index, false);
      if (fp == nullptr) continue;  // behind an absent embedded reference
      if (f.omitEmpty && IsEmpty(fp, f.type)) continue;
      if (f.omitZero && f.type->isZero != nullptr && f.type->isZero(fp)) continue;
      if (check_) {
        MORVELIN_TRY_VOID(Value(fp, f.type, f.quoted));
        continue;
      }
      if (!first) out.push_back(',');
      first = false;
      out += escapeHTML_ ? f.keyHTML : f.keyPlain;
      MORVELIN_TRY_VOID(Value(fp, f.type, f.quoted));
    }
    if (!check_) out.push_back('}');
    return {};
  }

  bool escapeHTML_;
  bool check_;
  int depth_ = 0;
  int levels_ = 0;  // the values entered and not left
  StackWalk walk_;  // the encoding's one sized stack, where it needs one
};

}  // namespace

Result<std::string> MarshalValue(const void* p, const reflect::TypeInfo* t, const Options& opts) {
  Encoder e(opts.escapeHTML);
  if (p == nullptr || t == nullptr) return std::string("null");
  MORVELIN_TRY_VOID(e.Top(p, t));
  return std::move(e.out);
}

Result<void> WriteIndentValue(std::ostream& w, const void* p, const reflect::TypeInfo* t, std::string_view prefix,
                              std::string_view indent, const Options& opts) {
  if (p == nullptr || t == nullptr) {
    w << "null";
    return {};
  }
  StackWalk walk;  // both passes' one sized stack
  // Both passes decided once: where the walk crosses, both go there whole.
  return Walked(p, t, 1, [&]() -> Result<void> {
    // A value that cannot be encoded writes nothing: a first pass, which
    // writes nothing, finds that out before anything goes to `w`.
    {
      Encoder check(opts.escapeHTML, true);
      MORVELIN_TRY_VOID(check.Top(p, t));
    }
    detail::IndentStream st(prefix, indent, true);
    std::string indented;
    const auto write = [&](std::string_view compact) -> Result<void> {
      indented.clear();
      MORVELIN_TRY_VOID(st.Feed(compact, indented));
      w << indented;
      return {};
    };
    Encoder e(opts.escapeHTML);
    e.piece = write;
    MORVELIN_TRY_VOID(e.Top(p, t));
    MORVELIN_TRY_VOID(write(e.out));
    return st.End();
  });
}

std::optional<Result<void>> EncodeInMarshalersPlace(const void* self, const reflect::TypeInfo* selfType, const void* p,
                                                    const reflect::TypeInfo* t) {
  MarshalerCall* call = tCurrentMarshaler;
  // A value and its first member share an address: the type tells them apart.
  if (call == nullptr || call->self != self || call->type != selfType || call->written) return std::nullopt;
  // The value's own marshalers, if any, are calls of their own.
  MarshalerCallScope none(nullptr);
  return call->encoder->InMarshalersPlace(*call, p, t);
}

Result<void> EncodedList::Append(const void* p, const reflect::TypeInfo* t) {
  StackWalk walk;  // both passes' one sized stack
  // Both passes decided once: where the walk crosses, both go there whole.
  return Walked(p, t, 1, [&]() -> Result<void> {
    {
      Encoder check(true, true);
      MORVELIN_TRY_VOID(check.Top(p, t));
    }
    Encoder e(true);
    if (count_ > 0) e.out.push_back(',');
    e.piece = [this](std::string_view text) -> Result<void> {
      Keep(text);
      return {};
    };
    MORVELIN_TRY_VOID(e.Top(p, t));
    Keep(e.out);
    ++count_;
    return {};
  });
}

void EncodedList::Keep(std::string_view text) {
  if (text.empty()) return;
  // The last piece fills up to its room; a text longer than that is a
  // piece of its own, of its own size.
  if (!pieces_.empty() && pieces_.back().size() + text.size() <= detail::kIndentPieceBytes) {
    pieces_.back().append(text);
    return;
  }
  if (text.size() >= detail::kIndentPieceBytes) {
    pieces_.emplace_back(text);
    return;
  }
  std::string& next = pieces_.emplace_back();
  next.reserve(detail::kIndentPieceBytes);
  next.append(text);
}

Result<std::string> EncodedList::MarshalJSON() const {
  Encoder e(true);
  MORVELIN_TRY_VOID(e.Top(this, reflect::TypeOf<EncodedList>()));
  return std::move(e.out);
}

Result<std::string> MarshalIndentValue(const void* p, const reflect::TypeInfo* t, std::string_view prefix,
                                       std::string_view indent, const Options& opts) {
  MORVELIN_TRY(compact, MarshalValue(p, t, opts));
  std::string out;
  MORVELIN_TRY_VOID(detail::AppendIndent(out, compact, prefix, indent));
  return out;
}

namespace {

// `n` and the lengths of the values `left` (the last written first),
// counted a value at a time, the values yet to be counted kept on the heap
// in the order the text writes them, so that a value nested as deep as the
// decoder admits is counted on any thread's stack.
Result<size_t> SizeOfValues(std::vector<const Any*> left, size_t n, const Options& opts) {
  while (!left.empty()) {
    const Any& at = *left.back();
    left.pop_back();
    if (at.IsNil()) {
      n += 4;  // null
    } else if (const auto* s = at.As<std::string>()) {
      n += QuotedSize(*s, opts.escapeHTML);
    } else if (const auto* b = at.As<bool>()) {
      n += *b ? 4 : 5;
    } else if (const auto* num = at.As<Number>(); num != nullptr && (num->text.empty() || IsNumber(num->text))) {
      n += num->text.empty() ? 1 : num->text.size();  // 0 for an empty one
    } else if (const auto* list = at.As<AnyList>()) {
      // An empty list held by an Any is written [].
      n += 2 + (list->empty() ? 0 : list->size() - 1);
      for (auto e = list->rbegin(); e != list->rend(); ++e) left.push_back(&*e);
    } else if (const auto* m = at.As<AnyMap>()) {
      // {}, the commas, each key and its colon.
      n += 2 + (m->empty() ? 0 : m->size() - 1);
      for (const auto& [key, value] : *m) n += QuotedSize(key, opts.escapeHTML) + 1;
      for (auto e = m->rbegin(); e != m->rend(); ++e) left.push_back(&e->second);
    } else {
      MORVELIN_TRY(text, Marshal(at, opts));
      n += text.size();
    }
  }
  return n;
}

}  // namespace

Result<size_t> MarshaledSize(const Any& v, const Options& opts) { return SizeOfValues({&v}, 0, opts); }

Result<std::string> MarshalSized(const Any& v, size_t size, const Options& opts) {
  Encoder e(opts.escapeHTML);
  e.out.reserve(size);
  MORVELIN_TRY_VOID(e.Top(&v, reflect::TypeOf<Any>()));
  return std::move(e.out);
}

Result<size_t> MarshaledSize(const AnyMap& m, const Options& opts) {
  if (m.empty()) return 4;  // a bare empty map is null
  // {}, the commas, each key and its colon, and the values.
  size_t n = 2 + (m.size() - 1);
  std::vector<const Any*> values;
  values.reserve(m.size());
  for (auto e = m.rbegin(); e != m.rend(); ++e) {
    n += QuotedSize(e->first, opts.escapeHTML) + 1;
    values.push_back(&e->second);
  }
  return SizeOfValues(std::move(values), n, opts);
}

bool IsNumber(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

Result<std::string> Number::MarshalJSON() const {
  if (text.empty()) return std::string("0");
  if (!IsNumber(text)) return Fail("json: invalid number literal {}", QuoteString(text));
  return text;
}

namespace detail {
bool OmittedAsEmpty(const void* p, const TypeInfo* t) { return IsEmpty(p, t); }

std::optional<std::string> MapKeyText(const TypeInfo* kt, const void* k) {
  switch (kt->kind) {
    case Kind::String:
      return kt->getString(k);
    case Kind::Int:
      return std::to_string(kt->getInt(k));
    case Kind::Uint:
      return std::to_string(kt->getUint(k));
    default:
      if (kt->encodeText == nullptr) return std::nullopt;
      return kt->encodeText(k);
  }
}
}  // namespace detail

}  // namespace morvelin::json
