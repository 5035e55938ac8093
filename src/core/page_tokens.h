// The rules every loop over a paged listing keeps:
//   - a server that hands back a page token (a next link, a marker, a
//     cursor) it already gave would have the loop read the same pages for
//     ever, so the listing stops with an error rather than run on or end as
//     if it were whole;
//   - a server whose tokens never repeat would have it run for ever too:
//     after kMaxPages pages, far more than any real account holds, the
//     listing stops with an error;
//   - a listing that joins its pages stops with an error too once it holds
//     kMaxItems items or kMaxBytes bytes (or bounds of its own, HoldAtMost),
//     so that full pages with new tokens cannot fill the memory before the
//     page bound.
// A listing whose own rule ends it when the token just sent comes back checks
// that before it hands the token here.
//
//   PageTokens seen;
//   for (std::string token;;) {
//     ... ask for the page after `token` ...
//     if (next.empty()) break;
//     MORVELIN_TRY_VOID(seen.Next(next, "list zones"));
//     MORVELIN_TRY_VOID(seen.Hold(page.size(), pageBytes, "list zones"));  // when joined
//     token = next;
//   }
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/page_token_set.h"

namespace morvelin {

// The payload of the errors of PageTokens: which rule stopped the listing,
// for a caller that words its own advice (page by hand) or tells these
// apart from the server's errors.
struct ListingStopped {
  PageTokenSet::Verdict verdict;
};

class PageTokens {
 public:
  static constexpr size_t kMaxPages = PageTokenSet::kMaxPages;
  static constexpr size_t kMaxItems = PageTokenSet::kMaxItems;
  static constexpr size_t kMaxBytes = PageTokenSet::kMaxBytes;

  PageTokens() = default;
  // The token the listing starts from, when it resumes one (empty: none).
  explicit PageTokens(std::string_view first) : set_(first) {}
  // Takes the token of the next page, once the page before it was read:
  // "<what>: the server handed back a page token it already gave" when it
  // is one seen before, "<what>: the listing did not end after <kMaxPages>
  // pages" when that many pages were read. The token is not quoted (it may
  // carry the listing's query).
  Result<void> Next(std::string_view token, std::string_view what) {
    const auto v = set_.Take(token);
    if (v != PageTokenSet::Verdict::Go)
      return Fail(Error::WithPayload(PageTokenSet::Message(v, what), ListingStopped{v}));
    return {};
  }
  // Counts the items and bytes the page just read added to a joined
  // listing, before the next page is asked for: "<what>: the listing did
  // not end after <kMaxItems> items" (or "<kMaxBytes> bytes") once it
  // holds that many.
  Result<void> Hold(size_t items, size_t bytes, std::string_view what) {
    const auto v = set_.Hold(items, bytes);
    if (v != PageTokenSet::Verdict::Go)
      return Fail(Error::WithPayload(PageTokenSet::Message(v, what, set_.MaxItems(), set_.MaxBytes()),
                                     ListingStopped{v}));
    return {};
  }
  // The error Hold gives once the listing holds its bound of bytes, for a
  // listing that learns so while it reads a page (a decoder's budget spent).
  Error BytesBoundMet(std::string_view what) const {
    return Error::WithPayload(
        PageTokenSet::Message(PageTokenSet::Verdict::TooManyBytes, what, set_.MaxItems(), set_.MaxBytes()),
        ListingStopped{PageTokenSet::Verdict::TooManyBytes});
  }
  // Bounds of the listing's own in place of kMaxItems and kMaxBytes;
  // SIZE_MAX items for a listing bounded by its bytes alone.
  void HoldAtMost(size_t items, size_t bytes) { set_.HoldAtMost(items, bytes); }

 private:
  PageTokenSet set_;
};

}  // namespace morvelin
