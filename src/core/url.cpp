// URL parsing and writing.
#include "core/url.h"

#include <cctype>
#include <climits>

#include "core/strconv.h"

namespace morvelin {

// ---- URL -------------------------------------------------------------------

namespace {

using Enc = URLPart;

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// Callers check IsHex first: any byte outside the first two ranges is taken for an upper-case
// digit, so 'F' gives 15.
int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The sub-delimiters, ':' and the brackets of an IPv6 literal: bytes a host
// and an escaped path may carry as they are.
bool IsSubDelimOrBracket(unsigned char c) {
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
    case '[':
    case ']':
      return true;
    default:
      return false;
  }
}

// Decides in order: letters and digits pass, then the wider host set, then the reserved bytes part
// by part. Whatever no case lets through, such as '#', '%' or a space, is escaped.
bool ShouldEscape(unsigned char c, Enc mode) {
  if (std::isalnum(c)) return false;
  if (mode == Enc::Host && (IsSubDelimOrBracket(c) || c == '<' || c == '>' || c == '"')) return false;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      switch (mode) {
        case Enc::Path:
          // A raw '?' would end the path and start the query, while '/' must stay to separate
          // segments.
          return c == '?';
        case Enc::PathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Enc::UserPassword:
          // These bytes delimit user information when it is parsed: the user name "a:b" has to be
          // written "a%3Ab", or "b" would be read as the password.
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Enc::QueryComponent:
          return true;
        case Enc::Fragment:
          return false;
        case Enc::Host:
          // Only '/', '?' and '@' get here; the other reserved bytes passed the host test at the
          // top.
          return true;
      }
      break;
    default:
      break;
  }
  if (mode == Enc::Fragment) {
    switch (c) {
      case '!':
      case '(':
      case ')':
      case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string Escape(std::string_view s, Enc mode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    // A space becomes '+' here only; in other parts it is "%20". A literal '+' in a query
    // component is written "%2B", so Unescape can tell the two apart.
    if (c == ' ' && mode == Enc::QueryComponent) {
      out.push_back('+');
    } else if (ShouldEscape(c, mode)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

Result<std::string> Unescape(std::string_view s, Enc mode) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Two digits must follow the '%': for "%4" the size is 2 and i + 2 is 2, so it is refused
      // before s[i + 2] is read.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2]))
        return Fail("invalid URL escape {}", strconv::Quote(s.substr(i, 3)));
      // "%2F" gives 2 * 16 + 15 = 47, which is '/'. The loop's own ++i steps over the third byte.
      out.push_back(static_cast<char>(HexVal(s[i + 1]) * 16 + HexVal(s[i + 2])));
      i += 2;
      continue;
    }
    if (c == '+' && mode == Enc::QueryComponent) {
      out.push_back(' ');
      continue;
    }
    // Raw bytes from 0x80 up are let through in a host; Escape turns them into %XX when the URL is
    // written.
    if (mode == Enc::Host && static_cast<unsigned char>(c) < 0x80 &&
        ShouldEscape(static_cast<unsigned char>(c), mode))
      return Fail("invalid character {} in host name", strconv::Quote(s.substr(i, 1)));
    out.push_back(c);
  }
  return out;
}

// A raw path is kept when every byte may appear in an escaped path.
bool ValidEncodedPath(std::string_view s) {
  for (unsigned char c : s) {
    // '%' passes without a look at the digits after it; EscapedPath finds a broken escape when it
    // unescapes the same text.
    if (IsSubDelimOrBracket(c) || c == '@' || c == '%') continue;
    if (ShouldEscape(c, Enc::Path)) return false;
  }
  return true;
}

// Takes the port with its colon: "", ":" and ":8080" pass, "8080" does not.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // Colons inside the brackets belong to the address, so the port is looked for only after the
    // last ']': "[::1]:80" leaves ":80".
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Fail("missing ']' in host");
    std::string_view colonPort = host.substr(close + 1);
    if (!ValidOptionalPort(colonPort)) return Fail("invalid port {} after host", strconv::Quote(colonPort));
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colonPort = host.substr(colon);
    if (!ValidOptionalPort(colonPort)) return Fail("invalid port {} after host", strconv::Quote(colonPort));
  }
  // Unescaping comes after the port check, so an escaped colon is never taken for the port
  // separator.
  return Unescape(host, Enc::Host);
}

// Checks the text while still escaped, hence '%' is allowed. '@' is allowed because ParseInto
// splits at the last one.
bool ValidUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (std::isalnum(c)) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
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
      case '%':
      case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

Result<void> ParseInto(URL& u, std::string_view raw) {
  for (unsigned char c : raw)
    if (c < 0x20 || c == 0x7f) return Fail("net/url: invalid control character in URL");
  if (raw == "*") {
    u.Path = "*";
    return {};
  }
  std::string_view rest = raw;
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (std::isalpha(c)) continue;
    // These bytes may continue a scheme but not begin one; a first digit means there is no scheme.
    if (std::isdigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail("missing protocol scheme");
      u.Scheme = std::string(raw.substr(0, i));
      for (char& ch : u.Scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      rest = raw.substr(i + 1);
    }
    break;
  }
  if (!rest.empty() && rest.back() == '?' && rest.find('?') == rest.size() - 1) {
    u.ForceQuery = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest[0] != '/') {
    if (!u.Scheme.empty()) {
      // "mailto:x" ends here with Opaque "x", kept as written with its escapes neither decoded nor
      // checked.
      u.Opaque = std::string(rest);
      return {};
    }
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos)
      return Fail("first path segment in URL cannot contain colon");
  }
  if ((!u.Scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view info = authority.substr(0, at);
      if (!ValidUserinfo(info)) return Fail("net/url: invalid userinfo");
      Userinfo user;
      // The first colon splits, so "u:p:q" has the password "p:q". passwordSet keeps "u:@h"
      // distinct from "u@h".
      size_t colon = info.find(':');
      MORVELIN_TRY(name, Unescape(info.substr(0, colon), Enc::UserPassword));
      user.username = name;
      if (colon != std::string_view::npos) {
        MORVELIN_TRY(pass, Unescape(info.substr(colon + 1), Enc::UserPassword));
        user.password = pass;
        user.passwordSet = true;
      }
      u.User = user;
      authority = authority.substr(at + 1);
    }
    MORVELIN_TRY(host, ParseHost(authority));
    u.Host = host;
  }
  MORVELIN_TRY(path, Unescape(rest, Enc::Path));
  u.Path = path;
  // RawPath is filled only where escaping Path afresh would not give back the text read, as when
  // "%2F" was decoded to '/'.
  if (Escape(u.Path, Enc::Path) != rest) u.RawPath = std::string(rest);
  return {};
}

}  // namespace

Result<URL> URL::Parse(std::string_view text) {
  URL u;
  std::string_view rest = text;
  std::string_view frag;
  bool hasFrag = false;
  // The fragment is cut off before anything else is parsed, so in "/a#b?c" the '?' belongs to the
  // fragment and there is no query.
  if (size_t hash = text.find('#'); hash != std::string_view::npos) {
    rest = text.substr(0, hash);
    frag = text.substr(hash + 1);
    hasFrag = true;
  }
  // The cause stays reachable under the wrapper, as the url.Error's Err.
  if (auto r = ParseInto(u, rest); !r) return Fail(Wrapf(r.error(), "parse {}: {}", strconv::Quote(rest)));
  if (hasFrag) {
    auto f = Unescape(frag, Enc::Fragment);
    if (!f) return Fail(Wrapf(f.error(), "parse {}: {}", strconv::Quote(text)));
    u.Fragment = *f;
  }
  return u;
}

Result<URL> ParseRequestURI(std::string_view text) {
  bool scheme = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalpha(c)) continue;
    if ((std::isdigit(c) || c == '+' || c == '-' || c == '.') && i > 0) continue;
    // A first ':' is not a scheme, but the test below lets it through so that ParseInto reports
    // the missing protocol scheme. Empty text is refused there.
    scheme = c == ':' && i > 0;
    break;
  }
  if (!scheme && !text.starts_with('/') && !text.starts_with(':') && text != "*")
    return Fail("parse {}: invalid URI for request", strconv::Quote(text));
  URL u;
  if (auto r = ParseInto(u, text); !r) return Fail("parse {}: {}", strconv::Quote(text), r.error().Message());
  return u;
}

std::string URL::Hostname() const {
  std::string_view h = Host;
  if (h.starts_with('[')) {
    const auto end = h.find(']');
    // For "[::1]:80" the bracket is at 4, so 3 bytes from index 1 give "::1".
    return std::string(h.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  const auto colon = h.rfind(':');
  return std::string(colon == std::string_view::npos ? h : h.substr(0, colon));
}

std::string URL::Port() const {
  std::string_view h = Host;
  const auto colon = h.rfind(':');
  if (colon == std::string_view::npos) return "";
  // In "[::1]" the last colon, at 2, lies before the bracket at 4 and is part of the address. In
  // "[::1]:80" it is at 5, and the port is "80".
  if (h.starts_with('[') && h.find(']') > colon) return "";
  return std::string(h.substr(colon + 1));
}

std::string URL::String() const {
  std::string out;
  if (!Scheme.empty()) out += Scheme + ":";
  // A non-empty Opaque takes the place of user, host and path, which are then not written.
  if (!Opaque.empty()) {
    out += Opaque;
  } else {
    if (!Scheme.empty() || !Host.empty() || User) {
      if (!Host.empty() || !Path.empty() || User) out += "//";
      if (User) {
        out += Escape(User->username, Enc::UserPassword);
        if (User->passwordSet) out += ":" + Escape(User->password, Enc::UserPassword);
        out += "@";
      }
      out += Escape(Host, Enc::Host);
    }
    std::string path = EscapedPath();
    // Without this slash, Host "h" and Path "a" would run together as the host "ha".
    if (!path.empty() && path[0] != '/' && !Host.empty()) out += "/";
    // With nothing written yet, a first segment such as "a:b" would be read back as scheme "a";
    // "./a:b" keeps it a path.
    if (out.empty()) {
      std::string_view seg = std::string_view(path).substr(0, path.find('/'));
      if (seg.find(':') != std::string_view::npos) out += "./";
    }
    out += path;
  }
  if (ForceQuery || !RawQuery.empty()) out += "?" + RawQuery;
  if (!Fragment.empty()) out += "#" + Escape(Fragment, Enc::Fragment);
  return out;
}

std::string URL::EscapedPath() const {
  if (!RawPath.empty() && ValidEncodedPath(RawPath)) {
    // RawPath counts only while it still decodes to Path, so a caller that changes Path alone gets
    // the new path written, not the old escaping.
    if (auto p = Unescape(RawPath, Enc::Path); p && *p == Path) return RawPath;
  }
  // Escape would turn the bare "*" into "%2A".
  if (Path == "*") return "*";
  return Escape(Path, Enc::Path);
}

std::string EscapeURLPart(std::string_view s, URLPart part) { return Escape(s, part); }
Result<std::string> UnescapeURLPart(std::string_view s, URLPart part) { return Unescape(s, part); }

std::string EscapeUserinfo(std::string_view s) { return Escape(s, Enc::UserPassword); }

}  // namespace morvelin
