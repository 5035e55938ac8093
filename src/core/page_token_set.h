// The tokens of a paged listing's pages, for the rules of page_tokens.h, with
// nothing but the standard library: code that cannot take core's errors (a
// module of its own) keeps the same rules with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace morvelin {

class PageTokenSet {
 public:
  // The pages a listing reads before it gives up.
  static constexpr size_t kMaxPages = 10000;

  enum class Verdict { Go, Repeated, TooManyPages };

  PageTokenSet() = default;
  // The token the listing starts from, when it resumes one (empty: none).
  explicit PageTokenSet(std::string_view first) {
    if (!first.empty()) seen_.insert(keyOf(first));
  }

  // Takes the token of the next page, once the page before it was read.
  Verdict Take(std::string_view token) {
    if (!seen_.insert(keyOf(token)).second) return Verdict::Repeated;
    if (++pages_ >= kMaxPages) return Verdict::TooManyPages;
    return Verdict::Go;
  }

  // "<what>: the server handed back a page token it already gave" or
  // "<what>: the listing did not end after <kMaxPages> pages".
  static std::string Message(Verdict v, std::string_view what) {
    std::string out(what);
    if (v == Verdict::Repeated) return out + ": the server handed back a page token it already gave";
    return out + ": the listing did not end after " + std::to_string(kMaxPages) + " pages";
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

  std::unordered_set<Key, KeyHash> seen_;
  size_t pages_ = 0;
};

}  // namespace morvelin
