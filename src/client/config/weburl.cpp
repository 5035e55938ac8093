#include "client/config/weburl.h"

#include <algorithm>

#include <fmt/format.h>

namespace morvelin::config {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

Error ParseError(std::string_view raw, std::string_view msg) {
  return Errorf("parse {}: {}", Quote(raw), msg);
}

Result<std::string> Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return Fail("invalid URL escape {}", Quote(s.substr(i, 3)));
      }
      out += static_cast<char>(HexVal(s[i + 1]) * 16 + HexVal(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool PathKeeps(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

std::string EscapePath(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (PathKeeps(c)) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// A raw path is kept when it only uses characters a path may carry escaped
// or not.
bool ValidEncodedPath(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '@':
      case '[':
      case ']':
        continue;
      case '%':
        continue;
      default:
        if (!PathKeeps(c)) return false;
    }
  }
  return true;
}

}  // namespace

std::string WebURL::EscapedPath() const {
  if (!RawPath.empty() && ValidEncodedPath(RawPath)) {
    if (auto p = Unescape(RawPath); p && *p == Path) return RawPath;
  }
  if (Path == "*") return "*";
  return EscapePath(Path);
}

std::string WebURL::String() const {
  std::string out;
  if (!Scheme.empty()) out += Scheme + ":";
  if (!Opaque.empty()) {
    out += Opaque;
  } else {
    if (!Scheme.empty() || !Host.empty() || HasUser) {
      if (!Host.empty() || !Path.empty() || HasUser) out += "//";
      if (HasUser) out += User + "@";
      out += Host;
    }
    std::string path = EscapedPath();
    if (!path.empty() && path[0] != '/' && !Host.empty()) out += "/";
    if (out.empty()) {
      // A relative path whose first segment holds a colon would read as a
      // scheme: protect it with "./".
      auto slash = path.find('/');
      auto colon = path.find(':');
      if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) out += "./";
    }
    out += path;
  }
  if (ForceQuery || !RawQuery.empty()) out += "?" + RawQuery;
  if (!Fragment.empty()) out += "#" + Fragment;
  return out;
}

Result<WebURL> ParseWebURL(std::string_view raw) {
  WebURL u;
  std::string_view rest = raw;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.Fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  for (unsigned char c : rest) {
    if (c < 0x20 || c == 0x7f) return Fail(ParseError(rest, "net/url: invalid control character in URL"));
  }
  std::string_view full = rest;
  // Scheme.
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail(ParseError(full, "missing protocol scheme"));
      for (char s : rest.substr(0, i))
        u.Scheme += static_cast<char>(s >= 'A' && s <= 'Z' ? s - 'A' + 'a' : s);
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (rest.ends_with("?") && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.ForceQuery = true;
    rest.remove_suffix(1);
  } else if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with("/")) {
    if (!u.Scheme.empty()) {
      u.Opaque = std::string(rest);
      return u;
    }
    auto slash = rest.find('/');
    auto colon = rest.find(':');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
      return Fail(ParseError(full, "first path segment in URL cannot contain colon"));
    }
  }
  if ((!u.Scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    std::string_view after;
    if (auto slash = authority.find('/'); slash != std::string_view::npos) {
      after = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      u.HasUser = true;
      u.User = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    // A port must be digits only.
    std::string_view hostPart = authority;
    size_t portStart = std::string_view::npos;
    if (hostPart.starts_with("[")) {
      auto close = hostPart.find(']');
      if (close == std::string_view::npos) return Fail(ParseError(full, "missing ']' in host"));
      if (close + 1 < hostPart.size()) {
        if (hostPart[close + 1] != ':') {
          return Fail(
              ParseError(full, fmt::format("invalid port {} after host", Quote(hostPart.substr(close + 1)))));
        }
        portStart = close + 1;
      }
    } else if (auto colon = hostPart.rfind(':'); colon != std::string_view::npos) {
      portStart = colon;
    }
    if (portStart != std::string_view::npos) {
      std::string_view port = hostPart.substr(portStart + 1);
      for (char c : port) {
        if (c < '0' || c > '9') {
          return Fail(
              ParseError(full, fmt::format("invalid port {} after host", Quote(hostPart.substr(portStart)))));
        }
      }
    }
    u.Host = std::string(authority);
    rest = after;
  }
  auto path = Unescape(rest);
  if (!path) return Fail(ParseError(full, path.error().Message()));
  u.Path = *path;
  if (EscapePath(u.Path) != rest) u.RawPath = std::string(rest);
  return u;
}

}  // namespace morvelin::config
