// Named flag parsers (tag `parser:"NAME"`): json, jsonfile, jsoncfg, url;
// the JSON readers they use. The URL record the url parser fills is core's.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/reflect.h"
#include "core/url.h"

namespace morvelin::cli {

using morvelin::EscapeUserinfo;
using morvelin::ParseRequestURI;
using morvelin::URL;
using morvelin::Userinfo;

// Decodes the JSON value read from in into the value at p.
Result<void> ReadJSON(std::istream& in, void* p, const reflect::TypeInfo* t);
// Opens path and decodes its JSON; the open failure reads "open PATH: REASON".
Result<void> ReadJSONFromFile(const std::string& path, void* p, const reflect::TypeInfo* t);
// Like ReadJSONFromFile; when path cannot be opened, tries it inside the
// folder of the running program's executable.
Result<void> ReadJSONConfigFromFile(const std::string& path, void* p, const reflect::TypeInfo* t);

template <class T>
Result<void> ReadJSONFromFile(const std::string& path, T& v) {
  return ReadJSONFromFile(path, &v, reflect::TypeOf<T>());
}

}  // namespace morvelin::cli
