/*
 * Screens the header names a caller supplies, matching them without regard to letter case against
 * fixed names and one prefix, and fails on the first match.
 */
#include "infra/http_ex/caller_headers.h"

#include <strings.h>

#include <array>

#include "core/strconv.h"

namespace morvelin::http_ex {

bool FramesTheRequest(std::string_view name) {
  // A pseudo-header (":authority", ":path") is the request line of HTTP/2
  // and later, never a header.
  if (name.starts_with(':')) return true;
  static constexpr std::array<std::string_view, 9> kFraming = {"Content-Length", "Transfer-Encoding", "Connection",
                                                               "Keep-Alive",     "Upgrade",           "TE",
                                                               "Trailer",        "Host",              "Expect"};
  // The length test comes first because a string_view has no terminating zero and strncasecmp must
  // not read past its end.
  auto same = [name](std::string_view known, size_t n) {
    return name.size() >= n && strncasecmp(name.data(), known.data(), n) == 0;
  };
  for (std::string_view known : kFraming) {
    // Equal lengths make this a whole-name match, so "te" is refused while "Test" passes.
    if (name.size() == known.size() && same(known, known.size())) return true;
  }
  constexpr std::string_view kProxy = "Proxy-";
  // Here only the beginning counts: "proxy-authorization" matches, "Proxy" is too short.
  return same(kProxy, kProxy.size());
}

Result<void> CheckCallerHeaders(const std::map<std::string, std::vector<std::string>>& headers) {
  for (const auto& [name, values] : headers) {
    if (FramesTheRequest(name))
      return Fail("the custom header {} is refused: the program sets how its requests are framed and sent itself",
                  strconv::Quote(name));
  }
  return {};
}

}  // namespace morvelin::http_ex
