/*
 * Adds and looks up context values in a linked chain of immutable nodes, newest first, and reads
 * them as text.
 */
#include "infra/context/context.h"

namespace morvelin::context {

const KeyKind* TextKeyKind() {
  static const KeyKind kind;
  return &kind;
}

Context Context::WithValue(Key key, Any value) const {
  Context c = *this;
  // The new node points at the old head, so the context this was called on keeps its own chain.
  c.values_ = std::make_shared<const Node>(Node{std::move(key), std::move(value), values_});
  return c;
}

// The result points into a node: keep a context holding that chain alive while using it.
const Any* Context::Value(const Key& key) const {
  for (const Node* n = values_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key.kind == key.kind && n->key.name == key.name) return &n->value;
  }
  return nullptr;
}

std::string GetStringFromContext(const Context& ctx, const Key& key) {
  const Any* v = ctx.Value(key);
  if (v == nullptr) return "";
  const auto* s = v->As<std::string>();
  return s != nullptr ? *s : "";
}

std::string AppendStringFromContext(const Context& ctx, const Key& key, std::string_view prefix) {
  std::string v = GetStringFromContext(ctx, key);
  if (v.empty()) return "";
  return std::string(prefix) + v;
}

}  // namespace morvelin::context
