#include "core/gofmt.h"

#include "core/json_internal.h"
#include "core/received_text.h"
#include "core/stack_thread.h"
#include "core/strconv.h"

namespace morvelin {
namespace gofmt {

namespace {

using reflect::Kind;
using reflect::TypeInfo;

// ---- the stack of a deep value ----
//
// The text is made by recursion. A text whose walk would enter a container
// (a list, a map, a record, a pointer or a dynamic value)
// kLevelsOnCallersStack values deep (a list held by a dynamic value is two)
// is made whole on the walk's sized stack (RunOnStackOfItsOwn), which holds
// kMostLevels, more than any value the decoder admits takes: decided once,
// at its entry, by a look at the value down to that depth and no deeper
// (CrossesAt), so that a message about what a peer sent holds on a thread of
// a small stack, and a text hands over once however wide the value is
// there. What lies deeper than kMostLevels is written "...".
constexpr int kMostLevels = json::detail::kMostWalkLevels;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kLevelsOnCallersStack = 16;
#else
constexpr int kLevelsOnCallersStack = 64;
#endif
// Whether the thread makes such a text.
thread_local bool tOnStackOfItsOwn = false;

struct Walk {
  std::string& out;
  bool plus;
  int levels = 0;
  StackWalk stack{};  // the text's one sized stack, where it needs one
};

// Whether a value of type `t` holds values of its own (and so may go
// deeper).
bool Nests(const TypeInfo* t) { return t != nullptr && json::detail::KindNests(t->kind); }

// Whether the text's walk of `p` (of type `t`, entered `levels` values
// deep) enters a container on the sized stack's side of
// kLevelsOnCallersStack: the walk's own steps, looked at down to that depth
// and never past it, so that it holds on the caller's stack.
bool Crosses(const void* p, const TypeInfo* t, int levels);

class CrossingFields : public reflect::FieldVisitor {
 public:
  explicit CrossingFields(int levels) : levels_(levels) {}
  void Visit(const reflect::Field& f) override { crosses = crosses || Crosses(f.ptr, f.type, levels_); }
  bool crosses = false;

 private:
  const int levels_;
};

bool Crosses(const void* p, const TypeInfo* t, int levels) {
  if (!Nests(t)) return false;
  if (levels >= kLevelsOnCallersStack) return true;
  if (p == nullptr || t->goString != nullptr) return false;
  void* mp = const_cast<void*>(p);
  switch (t->kind) {
    case Kind::List: {
      if (!Nests(t->elem)) return false;
      const size_t n = t->size(p);
      for (size_t i = 0; i < n; ++i) {
        if (Crosses(t->at(mp, i), t->elem, levels + 1)) return true;
      }
      return false;
    }
    case Kind::Map: {
      if (!Nests(t->key) && !Nests(t->elem)) return false;
      struct Ctx {
        const TypeInfo* t;
        int levels;
        bool crosses;
      } ctx{t, levels + 1, false};
      t->forEach(p, &ctx, [](void* c, const void* k, const void* v) {
        auto* x = static_cast<Ctx*>(c);
        x->crosses = x->crosses || Crosses(k, x->t->key, x->levels) || Crosses(v, x->t->elem, x->levels);
      });
      return ctx.crosses;
    }
    case Kind::Pointer: {
      void* target = t->get(mp);
      if (target == nullptr && t->valueBox) {
        void* zero = t->elem->make();
        const bool crosses = Crosses(zero, t->elem, levels + 1);
        t->elem->destroy(zero);
        return crosses;
      }
      return target != nullptr && Crosses(target, t->elem, levels + 1);
    }
    case Kind::Record: {
      CrossingFields fields(levels + 1);
      t->fields(mp, fields);
      return fields.crosses;
    }
    case Kind::Any: {
      const auto* a = static_cast<const Any*>(p);
      return Crosses(a->Ptr(), a->Type(), levels + 1);
    }
    default:
      return false;
  }
}

void WriteHere(Walk& w, const void* p, const TypeInfo* t);
void Write(Walk& w, const void* p, const TypeInfo* t);

// The text of a whole value: made on the caller's stack, or, where its walk
// would cross, whole on the sized stack. Where the system grants no thread
// for it, made on the caller's stack, what lies past its levels "...".
void WriteTop(Walk& w, const void* p, const TypeInfo* t) {
  if (tOnStackOfItsOwn || !Crosses(p, t, 1)) return Write(w, p, t);
  auto made = RunOnStackOfItsOwn(json::detail::kWalkStackBytes, [&] {
    OnSizedStackMark mark(tOnStackOfItsOwn);
    Write(w, p, t);
    return true;
  });
  if (!made) Write(w, p, t);
}

void Write(Walk& w, const void* p, const TypeInfo* t) {
  struct Level {
    int& n;
    explicit Level(int& levels) : n(levels) { ++n; }
    ~Level() { --n; }
  } level(w.levels);
  if (w.levels > kMostLevels) {
    w.out += "...";
    return;
  }
  if (w.levels < kLevelsOnCallersStack || tOnStackOfItsOwn || !Nests(t)) return WriteHere(w, p, t);
  // Where the walk was judged at its entry, never reached: a container the
  // look at its entry did not foresee still goes on the sized stack, never
  // past the caller's. (The caller waits: the text goes on where it stands.)
  auto made = RunOnStackOfItsOwn(json::detail::kWalkStackBytes, [&] {
    OnSizedStackMark mark(tOnStackOfItsOwn);
    WriteHere(w, p, t);
    return true;
  });
  if (!made) w.out += "...";
}

class RecordWriter : public reflect::FieldVisitor {
 public:
  explicit RecordWriter(Walk& w) : w_(w) {}
  void Visit(const reflect::Field& f) override {
    if (!first_) w_.out.push_back(' ');
    first_ = false;
    if (w_.plus) {
      w_.out += f.name;
      w_.out.push_back(':');
    }
    Write(w_, f.ptr, f.type);
  }

 private:
  Walk& w_;
  bool first_ = true;
};

struct MapCtx {
  Walk* w;
  const TypeInfo* t;
  bool first;
};

void WriteHere(Walk& w, const void* p, const TypeInfo* t) {
  std::string& out = w.out;
  if (t == nullptr || p == nullptr) {
    out += "<nil>";
    return;
  }
  if (t->goString != nullptr) {
    out += t->goString(p);
    return;
  }
  switch (t->kind) {
    case Kind::Bool:
      out += t->getBool(p) ? "true" : "false";
      return;
    case Kind::Int:
      out += std::to_string(t->getInt(p));
      return;
    case Kind::Uint:
      out += std::to_string(t->getUint(p));
      return;
    case Kind::Float:
      out += strconv::FormatFloat(t->getFloat(p), 'g', -1, t->bits == 32 ? 32 : 64);
      return;
    case Kind::String:
      out += t->getString(p);
      return;
    case Kind::List: {
      out.push_back('[');
      size_t n = t->size(p);
      for (size_t i = 0; i < n; ++i) {
        if (i > 0) out.push_back(' ');
        Write(w, t->at(const_cast<void*>(p), i), t->elem);
      }
      out.push_back(']');
      return;
    }
    case Kind::Map: {
      out += "map[";
      MapCtx ctx{&w, t, true};
      t->forEach(p, &ctx, [](void* c, const void* k, const void* v) {
        auto* m = static_cast<MapCtx*>(c);
        if (!m->first) m->w->out.push_back(' ');
        m->first = false;
        Write(*m->w, k, m->t->key);
        m->w->out.push_back(':');
        Write(*m->w, v, m->t->elem);
      });
      out.push_back(']');
      return;
    }
    case Kind::Pointer: {
      void* target = t->get(const_cast<void*>(p));
      if (t->valueBox) {  // prints as its record, held or not
        if (target != nullptr) {
          Write(w, target, t->elem);
        } else {
          void* zero = t->elem->make();
          Write(w, zero, t->elem);
          t->elem->destroy(zero);
        }
        return;
      }
      if (target == nullptr) {
        out += "<nil>";
        return;
      }
      Kind ek = t->elem->kind;
      if (t->elem->goString == nullptr && (ek == Kind::Record || ek == Kind::List || ek == Kind::Map)) {
        out.push_back('&');
      }
      Write(w, target, t->elem);
      return;
    }
    case Kind::Record: {
      out.push_back('{');
      RecordWriter fields(w);
      t->fields(const_cast<void*>(p), fields);
      out.push_back('}');
      return;
    }
    case Kind::Any: {
      const auto* a = static_cast<const Any*>(p);
      Write(w, a->Ptr(), a->Type());
      return;
    }
    case Kind::Opaque:
      if (t->encodeText != nullptr) {
        out += t->encodeText(p);
      } else {
        out += "{}";
      }
      return;
  }
}

}  // namespace

std::string FormatV(const void* p, const reflect::TypeInfo* t) {
  std::string out;
  Walk w{out, false};
  WriteTop(w, p, t);
  return out;
}

std::string FormatPlusV(const void* p, const reflect::TypeInfo* t) {
  std::string out;
  Walk w{out, true};
  WriteTop(w, p, t);
  return out;
}

std::string FormatV(const Any& a) { return FormatV(a.Ptr(), a.Type()); }
std::string FormatPlusV(const Any& a) { return FormatPlusV(a.Ptr(), a.Type()); }

}  // namespace gofmt

std::string ReceivedV(const Any& a) { return CutServerText(gofmt::FormatV(a)); }

namespace gofmt {

std::string TypeName(const Any& a) { return a.IsNil() ? "<nil>" : a.Type()->name; }

std::string QuoteList(const std::vector<std::string>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += strconv::Quote(list[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace gofmt

std::string Q(std::string_view s) { return strconv::Quote(s); }
std::string Q(const std::vector<std::string>& list) { return gofmt::QuoteList(list); }

}  // namespace morvelin
