#include "core/gofmt.h"

#include "core/strconv.h"

namespace morvelin {
namespace gofmt {

namespace {

using reflect::Kind;
using reflect::TypeInfo;

void Write(std::string& out, const void* p, const TypeInfo* t, bool plus);

class RecordWriter : public reflect::FieldVisitor {
 public:
  RecordWriter(std::string& out, bool plus) : out_(out), plus_(plus) {}
  void Visit(const reflect::Field& f) override {
    if (!first_) out_.push_back(' ');
    first_ = false;
    if (plus_) {
      out_ += f.name;
      out_.push_back(':');
    }
    Write(out_, f.ptr, f.type, plus_);
  }

 private:
  std::string& out_;
  bool plus_;
  bool first_ = true;
};

struct MapCtx {
  std::string* out;
  const TypeInfo* t;
  bool plus;
  bool first;
};

void Write(std::string& out, const void* p, const TypeInfo* t, bool plus) {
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
        Write(out, t->at(const_cast<void*>(p), i), t->elem, plus);
      }
      out.push_back(']');
      return;
    }
    case Kind::Map: {
      out += "map[";
      MapCtx ctx{&out, t, plus, true};
      t->forEach(p, &ctx, [](void* c, const void* k, const void* v) {
        auto* m = static_cast<MapCtx*>(c);
        if (!m->first) m->out->push_back(' ');
        m->first = false;
        Write(*m->out, k, m->t->key, m->plus);
        m->out->push_back(':');
        Write(*m->out, v, m->t->elem, m->plus);
      });
      out.push_back(']');
      return;
    }
    case Kind::Pointer: {
      void* target = t->get(const_cast<void*>(p));
      if (t->valueBox) {  // prints as its record, held or not
        if (target != nullptr) {
          Write(out, target, t->elem, plus);
        } else {
          void* zero = t->elem->make();
          Write(out, zero, t->elem, plus);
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
      Write(out, target, t->elem, plus);
      return;
    }
    case Kind::Record: {
      out.push_back('{');
      RecordWriter w(out, plus);
      t->fields(const_cast<void*>(p), w);
      out.push_back('}');
      return;
    }
    case Kind::Any: {
      const auto* a = static_cast<const Any*>(p);
      Write(out, a->Ptr(), a->Type(), plus);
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
  Write(out, p, t, false);
  return out;
}

std::string FormatPlusV(const void* p, const reflect::TypeInfo* t) {
  std::string out;
  Write(out, p, t, true);
  return out;
}

std::string FormatV(const Any& a) { return FormatV(a.Ptr(), a.Type()); }
std::string FormatPlusV(const Any& a) { return FormatPlusV(a.Ptr(), a.Type()); }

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
