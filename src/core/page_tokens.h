// The rule every loop over a paged listing keeps: a server that hands back
// a page token (a next link, a marker, a cursor) it already gave would have
// the loop read the same pages for ever, so the listing stops with an error
// rather than run on or end as if it were whole.
//
//   PageTokens seen;
//   for (std::string token;;) {
//     ... ask for the page after `token` ...
//     if (next.empty()) break;
//     MORVELIN_TRY_VOID(seen.Next(next, "list zones"));
//     token = next;
//   }
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin {

class PageTokens {
 public:
  PageTokens() = default;
  // The token the listing starts from, when it resumes one (empty: none).
  explicit PageTokens(std::string_view first) {
    if (!first.empty()) seen_.emplace(first);
  }
  // Takes the token of the next page; "<what>: the server handed back a
  // page token it already gave" when it is one seen before. The token is
  // not quoted (it may carry the listing's query).
  Result<void> Next(std::string_view token, std::string_view what) {
    if (!seen_.emplace(token).second) return Fail("{}: the server handed back a page token it already gave", what);
    return {};
  }

 private:
  std::set<std::string, std::less<>> seen_;
};

}  // namespace morvelin
