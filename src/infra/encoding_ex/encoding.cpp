#include "infra/encoding_ex/encoding.h"

#include <array>
#include <map>
#include <vector>

#include "core/json.h"
#include "core/tag.h"
#include "core/urlx.h"

namespace morvelin::encoding_ex {
namespace {

// Signing methods a token header may name.
constexpr std::array<std::string_view, 14> kSigningMethods = {
    "HS256", "HS384", "HS512", "RS256", "RS384", "RS512", "ES256",
    "ES384", "ES512", "PS256", "PS384", "PS512", "EdDSA", "none"};

// A token segment: base64url, with or without padding.
Result<std::string> DecodeSegment(std::string_view seg) {
  if (seg.size() % 4 == 0 && seg.find('=') != std::string_view::npos) return urlx::Base64URLDecode(seg);
  return urlx::Base64RawURLDecode(seg);
}

class FormCollector : public reflect::FieldVisitor {
 public:
  urlx::Values values;
  void Visit(const reflect::Field& f) override {
    std::string key = reflect::TagGet(f.tag, "form");
    if (key.empty()) key = reflect::TagGet(f.tag, "json");
    if (key.empty()) return;
    const reflect::TypeInfo* t = f.type;
    if (t->kind == reflect::Kind::Int && (t->bits == 32 || t->bits == 64) && t->getInt != nullptr) {
      values[key].push_back(std::to_string(t->getInt(f.ptr)));
    } else if (t->kind == reflect::Kind::String && t->getString != nullptr) {
      values[key].push_back(t->getString(f.ptr));
    }
  }
};

}  // namespace

Result<AnyMap> GetSubClaimsFromJwt(std::string_view token) {
  std::vector<std::string_view> parts;
  for (size_t at = 0;;) {
    size_t dot = token.find('.', at);
    parts.push_back(token.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (parts.size() != 3) return Fail("failed to decode token");
  auto header = DecodeSegment(parts[0]);
  if (!header) return Fail("failed to decode token");
  auto headerJson = json::ParseAny(*header);
  const AnyMap* h = headerJson ? headerJson->As<AnyMap>() : nullptr;
  if (h == nullptr) return Fail("failed to decode token");
  auto alg = h->find("alg");
  const std::string* method = alg != h->end() ? alg->second.As<std::string>() : nullptr;
  if (method == nullptr) return Fail("failed to decode token");
  bool known = false;
  for (auto m : kSigningMethods) known = known || *method == m;
  if (!known) return Fail("failed to decode token");
  auto claims = DecodeSegment(parts[1]);
  if (!claims) return Fail("failed to decode token");
  auto parsed = json::ParseAny(*claims);
  if (!parsed) return Fail("failed to decode token");
  const AnyMap* map = parsed->As<AnyMap>();
  if (map == nullptr) return Fail("unable to extract claims");
  return *map;
}

Result<std::string> MarshalFormValue(const void* record, const reflect::TypeInfo* type) {
  if (type == nullptr || type->kind != reflect::Kind::Record || type->fields == nullptr)
    return Fail("form: {} is not a record", type != nullptr ? type->name : "<nil>");
  FormCollector collector;
  type->fields(const_cast<void*>(record), collector);
  return urlx::Encode(collector.values);
}

Result<std::string> JsonEncodeWithIndentValue(const void* value, const reflect::TypeInfo* type, bool escapeHTML,
                                              std::string_view prefix, std::string_view indent) {
  json::Options opts;
  opts.escapeHTML = escapeHTML;
  MORVELIN_TRY(text, json::MarshalIndentValue(value, type, prefix, indent, opts));
  text.push_back('\n');
  return text;
}

}  // namespace morvelin::encoding_ex
