/*
 * Gathers small encoders and decoders: token claims to a map, a reflected record to a form string,
 * and a reflected value to indented JSON. The form path runs through FormCollector, which the
 * record's type info calls once per field and whose values are then URL-encoded.
 */
#include "infra/encoding_ex/encoding.h"

#include <array>
#include <map>
#include <vector>

#include "core/json.h"
#include "core/tag.h"
#include "core/urlx.h"
#include "infra/jwt/jwt.h"

namespace morvelin::encoding_ex {
namespace {

class FormCollector : public reflect::FieldVisitor {
 public:
  urlx::Values values;
  void Visit(const reflect::Field& f) override {
    // The form tag wins over the json tag; a field with neither is left out.
    std::string key = reflect::TagGet(f.tag, "form");
    if (key.empty()) key = reflect::TagGet(f.tag, "json");
    if (key.empty()) return;
    const reflect::TypeInfo* t = f.type;
    // 32-bit and 64-bit integers and strings are written, zero and empty values included. A field
    // of another kind is dropped without an error.
    if (t->kind == reflect::Kind::Int && (t->bits == 32 || t->bits == 64) && t->getInt != nullptr) {
      values[key].push_back(std::to_string(t->getInt(f.ptr)));
    } else if (t->kind == reflect::Kind::String && t->getString != nullptr) {
      values[key].push_back(t->getString(f.ptr));
    }
  }
};

}  // namespace

Result<AnyMap> GetSubClaimsFromJwt(std::string_view token) {
  Any claims;
  if (!jwt::ParseUnverified(token, claims)) return Fail("failed to decode token");
  // A payload that decodes to something other than a map gets its own error; the map is returned
  // by copy, since claims is local.
  const AnyMap* map = claims.As<AnyMap>();
  if (map == nullptr) return Fail("unable to extract claims");
  return *map;
}

Result<std::string> MarshalFormValue(const void* record, const reflect::TypeInfo* type) {
  if (type == nullptr || type->kind != reflect::Kind::Record || type->fields == nullptr)
    return Fail("form: {} is not a record", type != nullptr ? type->name : "<nil>");
  FormCollector collector;
  // The field walk takes a mutable pointer, hence the cast; the collector itself just reads.
  type->fields(const_cast<void*>(record), collector);
  return urlx::Encode(collector.values);
}

Result<std::string> JsonEncodeWithIndentValue(const void* value, const reflect::TypeInfo* type, bool escapeHTML,
                                              std::string_view prefix, std::string_view indent) {
  json::Options opts;
  opts.escapeHTML = escapeHTML;
  MORVELIN_TRY(text, json::MarshalIndentValue(value, type, prefix, indent, opts));
  // The result ends in a newline, which callers that compare or join the text must expect.
  text.push_back('\n');
  return text;
}

}  // namespace morvelin::encoding_ex
