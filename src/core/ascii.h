// Letter case of ASCII text: only A-Z and a-z change, every other byte
// (UTF-8 included) is kept, as Go's rules for protocol words and names do.
#pragma once

#include <string>
#include <string_view>

namespace morvelin {

inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace morvelin
