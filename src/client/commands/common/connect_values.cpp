/*
 * Stateless tests of a text; the wording of a refusal is left to the caller.
 */
#include "client/commands/common/connect_values.h"

#include <charconv>

#include "client/optional_values.h"

namespace morvelin::commands {

bool validTvxProto(const std::string& v) { return v == "http" || v == "https"; }

bool validCanonicalPort(const std::string& v) {
  int port = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
  if (ec != std::errc() || end != v.data() + v.size()) return false;
  // Printing the number back refuses other spellings: "0022" parses to 22 but differs from "22".
  return port >= 1 && port <= 65535 && std::to_string(port) == v;
}

bool validBool(const std::string& v) { return client::parseOptionalBool(v).has_value(); }

}  // namespace morvelin::commands
