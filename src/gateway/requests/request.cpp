#include "gateway/requests/request.h"

#include "core/urlx.h"

namespace morvelin::gateway::requests {
namespace {

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isTokenChar(char c) {
  if (c <= ' ' || c >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool validCookieValueByte(char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\'; }

}  // namespace

std::string Request::Header(std::string_view name) const {
  auto it = Headers.find(urlx::CanonicalHeaderKey(name));
  return it == Headers.end() || it->second.empty() ? std::string() : it->second.front();
}

std::vector<std::string> Request::HeaderValues(std::string_view name) const {
  auto it = Headers.find(urlx::CanonicalHeaderKey(name));
  return it == Headers.end() ? std::vector<std::string>() : it->second;
}

std::vector<std::pair<std::string, std::string>> Request::Cookies() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& line : HeaderValues("Cookie")) {
    std::string_view rest = line;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view part = trimSpaces(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      if (part.empty()) continue;
      size_t eq = part.find('=');
      std::string_view name = part.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
      if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) continue;
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (!std::all_of(value.begin(), value.end(), validCookieValueByte)) continue;
      out.emplace_back(std::string(name), std::string(value));
    }
  }
  return out;
}

Result<std::string> Request::Cookie(std::string_view name) const {
  for (auto& [n, v] : Cookies()) {
    if (n == name) return v;
  }
  return Fail("http: named cookie not present");
}

}  // namespace morvelin::gateway::requests
