#include "client/config/tomlread.h"

#include <charconv>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

namespace morvelin::config {

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

TomlScalar ToScalar(const toml::node& n) {
  TomlScalar s;
  if (auto v = n.as_string()) {
    s.kind = TomlScalar::Kind::String;
    s.text = v->get();
  } else if (auto b = n.as_boolean()) {
    s.kind = TomlScalar::Kind::Bool;
    s.boolean = b->get();
    s.text = s.boolean ? "true" : "false";
  } else if (auto i = n.as_integer()) {
    s.kind = TomlScalar::Kind::Integer;
    s.integer = i->get();
    s.text = std::to_string(s.integer);
  } else if (auto f = n.as_floating_point()) {
    s.kind = TomlScalar::Kind::Float;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, f->get());
    s.text.assign(buf, r.ptr);
  } else if (n.is_date() || n.is_time() || n.is_date_time()) {
    s.kind = TomlScalar::Kind::Other;
    std::ostringstream os;
    n.visit([&](auto&& v) { os << v; });
    s.text = os.str();
  }
  return s;
}

}  // namespace

Result<TomlDoc> ParseToml(std::string_view text, std::string_view sourceName) {
  toml::table root;
  try {
    root = toml::parse(text, sourceName);
  } catch (const toml::parse_error& e) {
    const auto& b = e.source().begin;
    return Fail("toml: line {}, column {}: {}", b.line, b.column, e.description());
  } catch (const std::exception& e) {
    return Fail("toml: {}", e.what());
  }
  TomlDoc doc;
  for (const auto& [k, v] : root) {
    std::string key = AsciiLower(k.str());
    if (const toml::table* t = v.as_table()) {
      TomlKeys& keys = doc.tables[key];
      for (const auto& [tk, tv] : *t) {
        if (tv.is_table() || tv.is_array()) continue;
        keys[AsciiLower(tk.str())] = ToScalar(tv).text;
      }
    } else if (!v.is_array()) {
      doc.top[key] = ToScalar(v);
    }
  }
  return doc;
}

}  // namespace morvelin::config
