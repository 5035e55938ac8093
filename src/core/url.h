// URLs as Go's net/url reads and writes them: the parsed record, its
// request-line form and the escaping of user information.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/reflect.h"

namespace morvelin {

struct Userinfo {
  std::string username;
  std::string password;
  bool passwordSet = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("username", username);
    f("password", password);
    f("passwordSet", passwordSet);
  }
};

// A parsed URL: [scheme:][//[userinfo@]host][/]path[?query][#fragment], or
// scheme:opaque[?query][#fragment].
struct URL {
  std::string Scheme;
  std::string Opaque;
  std::optional<Userinfo> User;
  std::string Host;  // host or host:port
  std::string Path;  // unescaped
  std::string RawPath;
  bool ForceQuery = false;
  std::string RawQuery;
  std::string Fragment;  // unescaped

  void Reflect(reflect::DeferredFields auto& f) {
    f("Scheme", Scheme);
    f("Opaque", Opaque);
    f("User", User);
    f("Host", Host);
    f("Path", Path);
    f("RawPath", RawPath);
    f("ForceQuery", ForceQuery);
    f("RawQuery", RawQuery);
    f("Fragment", Fragment);
  }

  // Errors read `parse "TEXT": REASON`.
  static Result<URL> Parse(std::string_view text);
  std::string String() const;
  // The path as written in String: RawPath when it is a valid escaping of
  // Path, else Path escaped.
  std::string EscapedPath() const;
  // The host without port and without the brackets of an IPv6 literal, and
  // the port ("" when none), as Go's Hostname and Port.
  std::string Hostname() const;
  std::string Port() const;
};

// The parts of a URL, each with its own set of bytes written as they are.
// PathSegment also escapes "/", ";", "," and "?"; QueryComponent escapes
// every reserved byte and writes a space as "+" (and reads "+" as a space).
enum class URLPart { Path, PathSegment, Host, UserPassword, QueryComponent, Fragment };

// s with the bytes the part cannot carry as %XX (upper-case hex).
std::string EscapeURLPart(std::string_view s, URLPart part);
// Undoes the %XX escapes; errors read `invalid URL escape "%zz"`, and in a
// host `invalid character " " in host name`.
Result<std::string> UnescapeURLPart(std::string_view s, URLPart part);

// A user name or password escaped as the user information of a URL, as
// URL::String writes it.
std::string EscapeUserinfo(std::string_view s);

// An absolute URI or a path from "/", with no fragment ("#" belongs to the
// path); anything else reads `parse "TEXT": invalid URI for request`.
Result<URL> ParseRequestURI(std::string_view text);

}  // namespace morvelin
