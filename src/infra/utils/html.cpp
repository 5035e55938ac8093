/*
 * Escapes text byte by byte for three places in a page. Element text and attribute values share
 * one switch, where a flag adds the two attribute-only cases; a URL is first checked for its
 * scheme, then percent-encoded, then passed through the attribute escaping.
 */
#include "infra/utils/html.h"

#include <cctype>

namespace morvelin::utils {

namespace {
void escapeInto(std::string& out, char c, bool attr) {
  switch (c) {
    case '&':
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
      return;
    case '\'':
      out += "&#39;";
      return;
    case '"':
      out += "&#34;";
      return;
    case '+':
      if (attr) {
        out += "&#43;";
        return;
      }
      // In element text the plus sign leaves the switch and is appended unchanged, as a NUL byte
      // is below.
      break;
    case '\0':
      if (attr) {
        out += "\xEF\xBF\xBD";
        return;
      }
      break;
    default:
      break;
  }
  out += c;
}
}  // namespace

std::string EscapeHTML(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) escapeInto(out, c, false);
  return out;
}

std::string EscapeHTMLAttr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) escapeInto(out, c, true);
  return out;
}

std::string EscapeURLAttr(std::string_view url) {
  // The scheme is what comes before the first ':' when no '/', '?' or '#'
  // comes earlier.
  const size_t colon = url.find(':');
  // In "/a:b" the slash comes before the colon, so there is no scheme and the URL passes; ":x" has
  // an empty scheme and is refused.
  if (colon != std::string_view::npos && url.substr(0, colon).find_first_of("/?#") == std::string_view::npos) {
    std::string scheme;
    for (char c : url.substr(0, colon)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return "#ZgotmplZ";
  }
  static constexpr std::string_view kKeep = "!#$&*+,/:;=?@[]-._~'()";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string normalized;
  for (size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (std::isalnum(c) || kKeep.find(static_cast<char>(c)) != std::string_view::npos) {
      // Only the percent sign is copied here, and its two hex digits follow as ordinary characters
      // in the next rounds: "%2F" stays, while the lone sign in "100%" becomes "%25".
      normalized += static_cast<char>(c);
    } else if (c == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
      normalized += '%';
    } else {
      normalized += '%';
      // High four bits first: a space, 0x20, gives "%20".
      normalized += kHex[c >> 4];
      normalized += kHex[c & 15];
    }
  }
  // The ampersand, plus and single quote were kept above, so they still need their entities.
  return EscapeHTMLAttr(normalized);
}

}  // namespace morvelin::utils
