// The request form of a URL, as an HTTP request line carries it.
#pragma once

#include <string_view>

#include "cli/parsers.h"

namespace morvelin::cli {

// An absolute URI or a path from "/", with no fragment ("#" belongs to the
// path); anything else reads `parse "TEXT": invalid URI for request`.
Result<URL> ParseRequestURI(std::string_view text);

}  // namespace morvelin::cli
