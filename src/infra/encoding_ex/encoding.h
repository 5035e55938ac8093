// Small encoding helpers: the claims of a JWT read without checking it, a
// record as a URL-encoded form body, and JSON with chosen indentation.
#pragma once

#include <string>
#include <string_view>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::encoding_ex {

// The claims of a compact JWT; neither signature nor times are checked.
// Errors: "failed to decode token", "unable to extract claims".
Result<AnyMap> GetSubClaimsFromJwt(std::string_view token);

// A record's signed-integer (int, int32, int64) and text fields as a form
// body: keyed by the field's `form` tag, else its `json` tag, taken whole;
// keys sorted, values of one key in field order. Other fields are skipped.
Result<std::string> MarshalFormValue(const void* record, const reflect::TypeInfo* type);
template <class T>
Result<std::string> MarshalForm(const T& record) {
  return MarshalFormValue(&record, reflect::TypeOf<T>());
}

// JSON with nested lines starting with `prefix` and one `indent` per level,
// "<", ">", "&" escaped only when escapeHTML asks for it, ending in a line
// break.
Result<std::string> JsonEncodeWithIndentValue(const void* value, const reflect::TypeInfo* type, bool escapeHTML,
                                              std::string_view prefix, std::string_view indent);
template <class T>
Result<std::string> JsonEncodeWithIndent(const T& value, bool escapeHTML, std::string_view prefix,
                                         std::string_view indent) {
  return JsonEncodeWithIndentValue(&value, reflect::TypeOf<T>(), escapeHTML, prefix, indent);
}

}  // namespace morvelin::encoding_ex
