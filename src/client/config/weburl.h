// A URL split the way the settings and relay addresses need it: scheme,
// authority, path, query and fragment, with the parse rules and error texts
// users already know from the platform's other tools ("parse \"x\": ...").
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::config {

struct WebURL {
  std::string Scheme;  // lower case
  std::string Opaque;  // "host:port/x" when there is a scheme but no "//"
  std::string User;    // userinfo as written, without "@"
  bool HasUser = false;
  std::string Host;     // host[:port]
  std::string Path;     // unescaped
  std::string RawPath;  // the escaped form when it differs from the default
  std::string RawQuery;
  bool ForceQuery = false;
  std::string Fragment;  // as written

  // The path in its escaped form.
  std::string EscapedPath() const;
  // Sets the path (unescaped) and forgets any raw form.
  void SetPath(std::string p) {
    Path = std::move(p);
    RawPath.clear();
  }
  // The standard text form.
  std::string String() const;
};

Result<WebURL> ParseWebURL(std::string_view raw);

}  // namespace morvelin::config
