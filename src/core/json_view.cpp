/*
 * Reads a typed value in the shape of its JSON. Settle follows hooks, Anys and pointers until it
 * reaches a value it can show, then records its form along with its place and type, or a text
 * computed for it. The readers test that form first and make views of the parts through Child.
 * Values made on the way are held in `kept_`, which passes on to those parts, so a part may
 * outlive the view it came from.
 */
#include "core/json_view.h"

#include <algorithm>

#include "core/json.h"
#include "core/json_internal.h"
#include "core/urlx.h"

namespace morvelin::json {

using reflect::Kind;
using reflect::TypeInfo;

namespace {

// The values the walk of one view made, held together.
struct Made {
  std::vector<std::shared_ptr<const void>> values;
};

}  // namespace

View::View(const void* p, const TypeInfo* t) { Settle(p, t, false, false); }

View View::Of(const Any& v) {
  View out;
  // Starting at the Any itself makes its content count as held, so an empty map in it is an
  // Object.
  out.Settle(&v, reflect::TypeOf<Any>(), false, false);
  return out;
}

View View::Child(const void* p, const TypeInfo* t, bool quoted) const {
  View out;
  out.kept_ = kept_;
  out.Settle(p, t, false, quoted);
  return out;
}

// Follows `p` of type `t` to the value its JSON form shows. `held`: the
// value is reached through an Any or a pointer, where an empty list or map
// is written as [] or {} (as the encoder's EmptyPresent writes it), not as
// null.
void View::Settle(const void* p, const TypeInfo* t, bool held, bool quoted) {
  // A new holder is made each time, as the old one may be shared with other views. It takes the
  // old one in, so a text computed inside a hook's document keeps that document alive.
  auto keep = [this](std::shared_ptr<const void> v) {
    auto made = std::make_shared<Made>();
    if (kept_) made->values.push_back(kept_);
    made->values.push_back(std::move(v));
    kept_ = std::move(made);
  };
  auto settleText = [&](std::string text) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    text_ = owned.get();
    keep(owned);
    form_ = Form::Text;
  };
  // A turn either ends the walk or takes one step through a hook, an Any or a pointer. The limit
  // ends a chain that leads back to itself, which then reads as null.
  for (int depth = 0; depth < 1000; ++depth) {
    form_ = Form::Null;
    if (t == nullptr || p == nullptr) return;
    // The hook is tried before the kind is looked at. If it fails or its text does not parse, the
    // view stays null.
    if (t->marshalJSON != nullptr) {
      auto text = t->marshalJSON(p);
      if (!text) return;
      auto doc = ParseAny(*text);
      if (!doc) return;
      auto owned = std::make_shared<const Any>(std::move(*doc));
      keep(owned);
      p = owned.get();
      t = reflect::TypeOf<Any>();
      continue;
    }
    // `quoted` lasts through the steps of the walk, so a pointer to an int tagged `,string` gives
    // a text as well: 42 becomes "42".
    if (quoted && (t->kind == Kind::Bool || t->kind == Kind::Int || t->kind == Kind::Uint ||
                   t->kind == Kind::Float || t->kind == Kind::String)) {
      // ",string": the scalar's JSON text, as a text.
      auto text = MarshalValue(p, t);
      if (text) settleText(std::move(*text));
      return;
    }
    switch (t->kind) {
      case Kind::Bool:
        form_ = Form::Bool;
        break;
      case Kind::Int:
      case Kind::Uint:
      case Kind::Float:
        form_ = Form::Number;
        break;
      case Kind::String:
        form_ = Form::Text;
        text_ = &t->getString(p);
        break;
      case Kind::List: {
        const size_t n = t->size(p);
        // Tested before the bytes below, so an empty byte list held directly is null, while one
        // held by an Any goes on and gives an empty text.
        if (n == 0 && !held) return;
        // A hook on the element type turns this off, and the list is then read element by element.
        // Otherwise bytes 00 ff 10 give the text "AP8Q".
        if (t->elem->kind == Kind::Uint && t->elem->bits == 8 && t->elem->marshalJSON == nullptr) {
          std::string bytes;
          bytes.reserve(n);
          void* mp = const_cast<void*>(p);
          for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(t->elem->getUint(t->at(mp, i))));
          settleText(urlx::Base64StdEncode(bytes));
          return;
        }
        form_ = Form::List;
        break;
      }
      case Kind::Map:
        if (t->size(p) == 0 && !held) return;
        form_ = Form::Object;
        break;
      case Kind::Pointer: {
        void* target = t->get(const_cast<void*>(p));
        if (target == nullptr) {
          if (!t->valueBox || t->elem->make == nullptr) return;
          // An absent box stands for its target's zero value.
          std::shared_ptr<void> zero(t->elem->make(), t->elem->destroy);
          // `zero` goes out of scope at `continue`, so it must be kept before the walk moves on to
          // it.
          keep(zero);
          p = zero.get();
          t = t->elem;
          // The zero value counts as held directly: an empty list in it is null, not [].
          held = false;
          continue;
        }
        p = target;
        t = t->elem;
        held = true;
        continue;
      }
      case Kind::Any: {
        const auto* a = static_cast<const Any*>(p);
        p = a->Ptr();
        t = a->Type();
        held = true;
        continue;
      }
      case Kind::Record:
        form_ = Form::Object;
        break;
      case Kind::Opaque:
        if (t->encodeText != nullptr) settleText(t->encodeText(p));
        return;
    }
    // A computed text returns before this and leaves both null, so readers must test `form_`
    // before using them.
    p_ = p;
    t_ = t;
    return;
  }
  form_ = Form::Null;
}

const std::string* View::Text() const { return form_ == Form::Text ? text_ : nullptr; }

size_t View::Size() const {
  if (form_ == Form::List) return t_->size(p_);
  if (form_ == Form::Object) return t_->kind == Kind::Map ? t_->size(p_) : Members().size();
  return 0;
}

View View::Element(size_t i) const {
  if (form_ != Form::List || i >= t_->size(p_)) return {};
  return Child(t_->at(const_cast<void*>(p_), i), t_->elem);
}

std::vector<std::pair<std::string, View>> View::Members() const {
  std::vector<std::pair<std::string, View>> out;
  if (form_ != Form::Object) return out;
  void* mp = const_cast<void*>(p_);
  if (t_->kind == Kind::Record) {
    const detail::RecordFields& rf = detail::FieldsFor(t_, mp);
    detail::FieldResolver res(t_, mp);
    for (const detail::FieldInfo& f : rf.list) {
      void* fp = res.Resolve(f.index, false);
      if (fp == nullptr) continue;  // behind an absent embedded reference
      if (f.omitEmpty && detail::OmittedAsEmpty(fp, f.type)) continue;
      if (f.omitZero && f.type->isZero != nullptr && f.type->isZero(fp)) continue;
      out.emplace_back(f.name, Child(fp, f.type, f.quoted));
    }
    return out;
  }
  const TypeInfo* kt = t_->key;
  struct Ctx {
    std::vector<std::pair<std::string, const void*>> entries;
    const TypeInfo* kt;
  } ctx{{}, kt};
  t_->forEach(p_, &ctx, [](void* c, const void* k, const void* v) {
    auto* x = static_cast<Ctx*>(c);
    if (auto key = detail::MapKeyText(x->kt, k)) x->entries.emplace_back(std::move(*key), v);
  });
  // Keys are ordered as texts, so the int keys 2 and 10 come out as "10", "2".
  std::sort(ctx.entries.begin(), ctx.entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  out.reserve(ctx.entries.size());
  for (auto& [key, v] : ctx.entries) out.emplace_back(std::move(key), Child(v, t_->elem));
  return out;
}

std::optional<View> View::Member(std::string_view key) const {
  if (form_ != Form::Object) return std::nullopt;
  if (t_->kind == Kind::Map && t_->key->kind == Kind::String) {
    // A map of texts finds its key without listing its members.
    struct Ctx {
      std::string_view key;
      const void* found;
      const TypeInfo* kt;
    } ctx{key, nullptr, t_->key};
    t_->forEach(p_, &ctx, [](void* c, const void* k, const void* v) {
      auto* x = static_cast<Ctx*>(c);
      if (x->found == nullptr && x->kt->getString(k) == x->key) x->found = v;
    });
    if (ctx.found == nullptr) return std::nullopt;
    return Child(ctx.found, t_->elem);
  }
  if (t_->kind == Kind::Record) {
    void* mp = const_cast<void*>(p_);
    const detail::RecordFields& rf = detail::FieldsFor(t_, mp);
    detail::FieldResolver res(t_, mp);
    for (const detail::FieldInfo& f : rf.list) {
      // The tests below match those in Members; changed in one place only, the two would disagree
      // on which members exist.
      if (f.name != key) continue;
      void* fp = res.Resolve(f.index, false);
      if (fp == nullptr) return std::nullopt;
      if (f.omitEmpty && detail::OmittedAsEmpty(fp, f.type)) return std::nullopt;
      if (f.omitZero && f.type->isZero != nullptr && f.type->isZero(fp)) return std::nullopt;
      return Child(fp, f.type, f.quoted);
    }
    return std::nullopt;
  }
  // Other maps have to turn their keys into texts first: "10" finds the int key 10.
  for (auto& [name, v] : Members())
    if (name == key) return std::move(v);
  return std::nullopt;
}

}  // namespace morvelin::json
