// Text helpers of the X.509 grammars: white space as Unicode defines it,
// comma lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvelin::pki_utils::text {

// Length in bytes of the white-space character at the front of `s` (0 when
// it starts with none).
size_t SpaceAt(std::string_view s);
// Removes leading and trailing white space.
std::string_view TrimSpace(std::string_view s);
// Splits at every `sep` (no quoting; empty elements kept).
std::vector<std::string_view> Split(std::string_view s, char sep);
std::string ToLowerASCII(std::string_view s);
// Well-formed UTF-8 (no surrogates, no overlong forms).
bool ValidUTF8(std::string_view s);

}  // namespace morvelin::pki_utils::text
