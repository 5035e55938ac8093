#include "infra/types/text_ops.h"

#include "core/strconv.h"

namespace morvelin::types::textops {

namespace {


// Length of the white-space rune that ends s, 0 when s does not end in one.
size_t TrailingSpace(std::string_view s) {
  size_t i = s.size() - 1;
  while (i > 0 && s.size() - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  size_t size = 0;
  char32_t r = strconv::DecodeRune(s.substr(i), &size);
  return size == s.size() - i && strconv::IsSpace(r) ? size : 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    size_t size = 0;
    char32_t r = strconv::DecodeRune(s, &size);
    if (!strconv::IsSpace(r)) break;
    s.remove_prefix(size);
  }
  while (!s.empty()) {
    size_t n = TrailingSpace(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string_view TrimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + sep.size();
  }
}

}  // namespace morvelin::types::textops
