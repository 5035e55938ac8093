// The headers a caller may add to the program's requests (the user's
// custom headers, a caller product's, a relayed caller's): any but those
// that frame a request or choose its hop, which the program and its HTTP
// engine compute themselves. A caller's own of those is refused, never
// sent: a request whose length a proxy on the way may read otherwise than
// the server is worse than no request.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::http_ex {

// Whether a header of that name, in any letter case, frames a request or
// chooses its hop: Content-Length, Transfer-Encoding, Connection,
// Keep-Alive, Upgrade, TE, Trailer, Host, Expect (which holds the body
// back for an interim answer), every Proxy-... header, and every name
// beginning with ":" (a pseudo-header of the request line).
bool FramesTheRequest(std::string_view name);

// The first of `headers` (by name's order) a caller may not add, refused
// with a message naming it as it was given; none: nothing.
Result<void> CheckCallerHeaders(const std::map<std::string, std::vector<std::string>>& headers);

}  // namespace morvelin::http_ex
