// libpq's text of a message (an error, a notice) as the road passes it on:
// without the line end and spaces it ends with.
#pragma once

#include <string>

namespace morvelin::sqldb::libpq {

inline std::string Trimmed(const char* msg) {
  std::string s = msg != nullptr ? msg : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace morvelin::sqldb::libpq
