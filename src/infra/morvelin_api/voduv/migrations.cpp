#include "infra/morvelin_api/voduv/migrations.h"

#include <cctype>

#include "core/strconv.h"

namespace morvelin::voduv {

Result<std::string> NormalizeHashiMetadataMode(std::string_view mode) {
  const char* ws = " \t\n\r\v\f";
  std::string_view t = mode;
  size_t b = t.find_first_not_of(ws);
  t = b == std::string_view::npos ? std::string_view() : t.substr(b, t.find_last_not_of(ws) - b + 1);
  std::string lower(t);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.empty() || lower == "full" || lower == "minimal" || lower == "none") return lower;
  return Fail("invalid hashi metadata mode {}, supported values: full, minimal, none", strconv::Quote(mode));
}

}  // namespace morvelin::voduv
