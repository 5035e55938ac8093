// Query strings, path escaping and cleaning, header names and base64, with
// the rules of Go's net/url, path, net/textproto and encoding/base64.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::urlx {

// Keeps A-Z a-z 0-9 - _ . ~, space as '+', the rest %XX (upper-case).
std::string QueryEscape(std::string_view s);
// Like QueryEscape for one path segment: space as %20, '/' escaped.
std::string PathEscape(std::string_view s);
// '+' becomes a space; errors read `invalid URL escape "%zz"`.
Result<std::string> QueryUnescape(std::string_view s);
Result<std::string> PathUnescape(std::string_view s);

using Values = std::map<std::string, std::vector<std::string>>;
// "a=1&a=2&b=x+y": keys sorted, each key's values in order.
std::string Encode(const Values& v);
// Parses every pair it can; returns the first error after reading all.
Result<Values> ParseQuery(std::string_view query);
// Like ParseQuery, adding to m, which keeps every good pair even on error.
Result<void> ParseQueryInto(Values& m, std::string_view query);

// Go's path.Clean.
std::string PathClean(std::string_view p);
// A reference (a redirect's Location, a link) read against the URL it came
// from, as Go's URL.ResolveReference: an absolute reference as it is, else
// the base's scheme, host, path and query filled in where the reference has
// none, with "." and ".." segments taken out. Errors read `failed to parse
// Location header "REF": ...` for a reference that does not parse.
Result<std::string> ResolveReference(std::string_view base, std::string_view ref);
// "content-type" -> "Content-Type"; names with invalid characters unchanged.
std::string CanonicalHeaderKey(std::string_view s);

// Standard alphabet with padding / URL alphabet without padding. Decode
// errors read `illegal base64 data at input byte N`.
std::string Base64StdEncode(std::string_view data);
Result<std::string> Base64StdDecode(std::string_view text);
std::string Base64RawURLEncode(std::string_view data);
Result<std::string> Base64RawURLDecode(std::string_view text);
std::string Base64URLEncode(std::string_view data);
Result<std::string> Base64URLDecode(std::string_view text);
std::string Base64RawStdEncode(std::string_view data);
Result<std::string> Base64RawStdDecode(std::string_view text);

}  // namespace morvelin::urlx
