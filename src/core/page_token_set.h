// The tokens of a paged listing's pages, for the rules of page_tokens.h, with
// nothing but the standard library: code that cannot take core's errors (a
// module of its own) keeps the same rules with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace morvelin {

class PageTokenSet {
 public:
  // The pages a listing reads before it gives up.
  static constexpr size_t kMaxPages = 10000;
  // What a listing that joins its pages holds before it gives up, unless it
  // sets bounds of its own (HoldAtMost): full pages with new tokens would
  // otherwise fill the memory long before kMaxPages. Fifty thousand entries
  // is far more than a directory or an account keeps in one listing. The
  // bytes are the entries' own as the server encodes them (names, values):
  // at the 1-4 KiB a real entry takes, the entries' bound is met first, and
  // only much larger entries meet the bytes' bound.
  static constexpr size_t kMaxItems = 50000;
  static constexpr size_t kMaxBytes = size_t{256} << 20;

  enum class Verdict { Go, Repeated, TooManyPages, TooManyItems, TooManyBytes };

  PageTokenSet() = default;
  // The token the listing starts from, when it resumes one (empty: none).
  explicit PageTokenSet(std::string_view first) {
    if (!first.empty()) seen_.insert(keyOf(first));
  }

  // Takes the token of the next page, once the page before it was read.
  Verdict Take(std::string_view token) {
    const Key k = keyOf(token);
    last_ = k;
    if (!seen_.insert(k).second) return Verdict::Repeated;
    return page();
  }

  // The same, for a listing whose server may hand back the token just sent
  // (a directory's paged-search cookie, which the server alone gives a
  // meaning): that pages on, under the page bound; only a token seen before
  // the last one (a cycle) is refused.
  Verdict TakeRepeatable(std::string_view token) {
    const Key k = keyOf(token);
    if (last_ && *last_ == k) return page();
    last_ = k;
    if (!seen_.insert(k).second) return Verdict::Repeated;
    return page();
  }

  // Bounds of the listing's own in place of kMaxItems and kMaxBytes, for a
  // listing whose every item costs more in memory than most.
  void HoldAtMost(size_t items, size_t bytes) {
    maxItems_ = items;
    maxBytes_ = bytes;
  }
  size_t MaxItems() const { return maxItems_; }
  size_t MaxBytes() const { return maxBytes_; }

  // Counts what the page just read added to the listing (its items and
  // their bytes), before the listing asks for the next one: the listing
  // stops once it holds MaxItems() items or MaxBytes() bytes.
  Verdict Hold(size_t items, size_t bytes) {
    items_ += items;
    bytes_ += bytes;
    if (items_ >= maxItems_) return Verdict::TooManyItems;
    if (bytes_ >= maxBytes_) return Verdict::TooManyBytes;
    return Verdict::Go;
  }

  // "<what>: the server handed back a page token it already gave",
  // "<what>: the listing did not end after <kMaxPages> pages" (or
  // "<maxItems> items", "<maxBytes> bytes").
  static std::string Message(Verdict v, std::string_view what, size_t maxItems = kMaxItems,
                             size_t maxBytes = kMaxBytes) {
    std::string out(what);
    switch (v) {
      case Verdict::Repeated:
        return out + ": the server handed back a page token it already gave";
      case Verdict::TooManyItems:
        return out + ": the listing did not end after " + std::to_string(maxItems) + " items";
      case Verdict::TooManyBytes:
        return out + ": the listing did not end after " + std::to_string(maxBytes) + " bytes";
      default:
        return out + ": the listing did not end after " + std::to_string(kMaxPages) + " pages";
    }
  }

 private:
  // A token is kept as two independent 64-bit hashes of it, never as a copy:
  // a listing whose tokens grow page by page keeps a few bytes a page. Two
  // tokens that meet in both would only end the listing as a repeat does.
  struct Key {
    uint64_t a, b;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return static_cast<size_t>(k.a); }
  };
  static Key keyOf(std::string_view token) {
    uint64_t fnv = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : token) fnv = (fnv ^ c) * 1099511628211ull;
    return {static_cast<uint64_t>(std::hash<std::string_view>{}(token)), fnv};
  }

  Verdict page() { return ++pages_ >= kMaxPages ? Verdict::TooManyPages : Verdict::Go; }

  std::unordered_set<Key, KeyHash> seen_;
  std::optional<Key> last_;
  size_t pages_ = 0, items_ = 0, bytes_ = 0;
  size_t maxItems_ = kMaxItems, maxBytes_ = kMaxBytes;
};

}  // namespace morvelin
