#include "cli/argv.h"

#include <vector>

namespace morvelin::cli {

namespace {

class EmbeddedCollector : public reflect::FieldVisitor {
 public:
  std::vector<reflect::Field> fields;
  void Visit(const reflect::Field& f) override {
    if (f.embedded && f.type->kind == reflect::Kind::Record) fields.push_back(f);
  }
};

// Go's promotion of Helper.AutoHelp: the shallowest embedded Helper answers;
// two at the same depth cancel each other out.
const Helper* FindPromotedHelper(void* record, const reflect::TypeInfo* type) {
  const reflect::TypeInfo* helperType = reflect::TypeOf<Helper>();
  std::vector<std::pair<void*, const reflect::TypeInfo*>> level = {{record, type}};
  for (int depth = 0; depth < 32 && !level.empty(); ++depth) {
    std::vector<std::pair<void*, const reflect::TypeInfo*>> next;
    const Helper* found = nullptr;
    int count = 0;
    for (auto [p, t] : level) {
      EmbeddedCollector c;
      t->fields(p, c);
      for (const reflect::Field& f : c.fields) {
        if (f.type == helperType) {
          found = static_cast<const Helper*>(f.ptr);
          ++count;
        } else {
          next.emplace_back(f.ptr, f.type);
        }
      }
    }
    if (count == 1) return found;
    if (count > 1) return nullptr;
    level = std::move(next);
  }
  return nullptr;
}

}  // namespace

std::optional<bool> ArgvRef::AutoHelp() const {
  if (Empty()) return std::nullopt;
  if (autoHelp_) return autoHelp_();
  if (type_->kind != reflect::Kind::Record) return std::nullopt;
  if (const Helper* h = FindPromotedHelper(ptr_, type_)) return h->Help;
  return std::nullopt;
}

std::optional<Result<void>> ArgvRef::Validate(Context& ctx) const {
  if (!validate_) return std::nullopt;
  return validate_(ctx);
}

}  // namespace morvelin::cli
