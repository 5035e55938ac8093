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
// The text is made by recursion. A container (a list, a map, a record, a
// pointer or a dynamic value) entered kLevelsOnCallersStack values deep (a
// list held by a dynamic value is two) has its whole text made on the
// walk's sized stack (RunOnStackOfItsOwn), which holds kMostLevels, more
// than any value the decoder admits takes, so that a message about what a
// peer sent holds on a thread of a small stack, and a text starts at most
// one thread however wide the value is there. What lies deeper than
// kMostLevels is written "...".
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
  bool crossed = false;  // a container went on to the sized stack
  bool restart = false;  // a second one did: the text is made again there
  StackWalk stack{};     // the text's one sized stack, where it needs one
};

// Whether a value of type `t` holds values of its own (and so may go
// deeper).
bool Nests(const TypeInfo* t) { return t != nullptr && json::detail::KindNests(t->kind); }

void WriteHere(Walk& w, const void* p, const TypeInfo* t);
void Write(Walk& w, const void* p, const TypeInfo* t);

// The text of a whole value: made on the caller's stack, or, when it crosses
// the caller's levels more than once, made again whole on the sized stack,
// where it does not cross.
void WriteTop(Walk& w, const void* p, const TypeInfo* t) {
  const size_t start = w.out.size();
  Write(w, p, t);
  if (!w.restart) return;
  w.restart = false;
  w.out.resize(start);
  auto made = RunOnStackOfItsOwn(json::detail::kWalkStackBytes, [&] {
    OnSizedStackMark mark(tOnStackOfItsOwn);
    Write(w, p, t);
    return true;
  });
  if (!made) w.out += "...";
}

void Write(Walk& w, const void* p, const TypeInfo* t) {
  struct Level {
    int& n;
    explicit Level(int& levels) : n(levels) { ++n; }
    ~Level() { --n; }
  } level(w.levels);
  if (w.restart) return;
  if (w.levels > kMostLevels) {
    w.out += "...";
    return;
  }
  if (w.levels < kLevelsOnCallersStack || tOnStackOfItsOwn || !Nests(t)) return WriteHere(w, p, t);
  // A second container that crosses: the value is wide where it crosses,
  // and its whole text is made again on the sized stack.
  if (w.crossed) {
    w.restart = true;
    return;
  }
  w.crossed = true;
  // (The caller waits: the text goes on where it stands.)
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
