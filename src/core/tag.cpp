/*
 * Walks the key:"value" pairs from left to right, cutting each off the front of the view, and
 * unquotes only the value whose key matches; a malformed pair ends the walk.
 */
#include "core/tag.h"

#include "core/strconv.h"

namespace morvelin::reflect {

std::optional<std::string> TagLookup(std::string_view tag, std::string_view key) {
  while (!tag.empty()) {
    size_t i = 0;
    while (i < tag.size() && tag[i] == ' ') ++i;
    tag.remove_prefix(i);
    if (tag.empty()) break;
    i = 0;
    while (i < tag.size() && static_cast<unsigned char>(tag[i]) > ' ' && tag[i] != ':' && tag[i] != '"' &&
           tag[i] != 0x7f) {
      ++i;
    }
    if (i == 0 || i + 1 >= tag.size() || tag[i] != ':' || tag[i + 1] != '"') break;
    std::string_view name = tag.substr(0, i);
    tag.remove_prefix(i + 1);
    i = 1;
    // A backslash skips the byte after it, so an escaped quote does not end the value; an
    // unterminated value runs i to the end or past it.
    while (i < tag.size() && tag[i] != '"') {
      if (tag[i] == '\\') ++i;
      ++i;
    }
    if (i >= tag.size()) break;
    std::string_view qvalue = tag.substr(0, i + 1);
    tag.remove_prefix(i + 1);
    if (name == key) {
      auto v = strconv::Unquote(qvalue);
      if (!v) break;
      return std::move(*v);
    }
  }
  return std::nullopt;
}

std::string TagGet(std::string_view tag, std::string_view key) { return TagLookup(tag, key).value_or(""); }

}  // namespace morvelin::reflect
