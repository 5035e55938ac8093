// Indented JSON written to a stream as it is made, for output so large that
// holding its indented text whole would cost more than the value itself.
#pragma once

#include <iosfwd>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/reflect.h"

namespace morvelin::json {

// The text MarshalIndentValue gives, written to `w` in pieces; nothing is
// written when the value cannot be encoded.
Result<void> WriteIndentValue(std::ostream& w, const void* p, const reflect::TypeInfo* t, std::string_view prefix,
                              std::string_view indent, const Options& opts = {});

}  // namespace morvelin::json
