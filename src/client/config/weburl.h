// A URL split the way the settings and relay addresses need it: scheme,
// authority, path, query and fragment, read with the URL rules of core/url.h
// and their error texts ("parse \"x\": ...").
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/url.h"

namespace morvelin::config {

struct WebURL : URL {
  // Sets the path (unescaped) and forgets any raw form.
  void SetPath(std::string p) {
    Path = std::move(p);
    RawPath.clear();
  }
};

Result<WebURL> ParseWebURL(std::string_view raw);

}  // namespace morvelin::config
