// The --jq-expression output filter: runs a jq expression (the real jq
// engine) over a command's result and renders every result in the default
// text form a user reads (texts unquoted, numbers as Go prints a float64,
// lists "[a b]", objects "map[k:v]" with sorted keys, null inside them
// "<nil>"), one result per line, no final line end.
//
// Errors:
//   "failed to parse JQuery expression: %v, Error: %v"
//   "could not find expression %s or the value is empty"     (a null result)
//   "error parse data value for jq format, data: %v, JQuery expression: %v, Error: %v"
//   the JSON decoder's own error when the data is not a JSON object
//   "cannot load module libmorvelin_jq.so: <why>"  (libjq is loaded by the
//     first expression, from that module, unless linked in: mv_utils_linked)
#pragma once

#include <string>
#include <string_view>

#include "core/any.h"
#include "core/error.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/reflect.h"

namespace morvelin::utils {

// Data given as JSON text (a text or byte buffer).
Result<std::string> ParseJQueryExpressionText(std::string_view jsonText, std::string_view expression);
// Data given as a dynamic value: an object is used directly, a text is read
// as JSON, anything else goes through its JSON form.
Result<std::string> ParseJQueryExpression(const Any& data, std::string_view expression);
// Any reflected record or value, through its JSON form.
template <class T>
Result<std::string> ParseJQueryExpression(const T& data, std::string_view expression) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return ParseJQueryExpressionText(std::string_view(data), expression);
  } else {
    return ParseJQueryExpression(Any::Of(data), expression);
  }
}

}  // namespace morvelin::utils
