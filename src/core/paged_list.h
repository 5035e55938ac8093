// PagedList: a list held as the pages it came in. Adding a page moves its
// elements' room as it is, so a list joined from many pages never holds a
// second room of every element while it is made; to the codec and to %v it
// is one list (a JSON array, "[]T"), as a std::vector of the same elements.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/reflect.h"

namespace morvelin {

template <class T>
class PagedList {
 public:
  // Takes the page's elements, after those added before; an empty page adds
  // nothing.
  void AddPage(std::vector<T>&& page) {
    if (page.empty()) return;
    starts_.push_back(size_);
    size_ += page.size();
    pages_.push_back(std::move(page));
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::vector<std::vector<T>>& Pages() const { return pages_; }
  std::vector<std::vector<T>>& Pages() { return pages_; }

  // The i-th element of the whole list.
  T& operator[](size_t i) {
    const size_t p = pageOf(i);
    return pages_[p][i - starts_[p]];
  }
  const T& operator[](size_t i) const {
    const size_t p = pageOf(i);
    return pages_[p][i - starts_[p]];
  }

  // A new element at the end, on the last page.
  T& emplace_back() {
    if (pages_.empty()) {
      starts_.push_back(0);
      pages_.emplace_back();
    }
    ++size_;
    return pages_.back().emplace_back();
  }
  void clear() {
    pages_.clear();
    starts_.clear();
    size_ = 0;
  }
  // The elements the list holds room for: what its pages have room for.
  size_t capacity() const {
    size_t n = 0;
    for (const auto& page : pages_) n += page.capacity();
    return n;
  }
  // Room for n elements in all: the last page grows by what is missing.
  void reserve(size_t n) {
    if (n <= capacity()) return;
    if (pages_.empty()) {
      starts_.push_back(0);
      pages_.emplace_back();
    }
    auto& last = pages_.back();
    last.reserve(last.capacity() + (n - capacity()));
  }

  template <class F>
  void ForEach(F&& f) {
    for (auto& page : pages_)
      for (auto& e : page) f(e);
  }

 private:
  size_t pageOf(size_t i) const {
    return static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
  }

  std::vector<std::vector<T>> pages_;
  std::vector<size_t> starts_;  // the index of each page's first element
  size_t size_ = 0;
};

namespace reflect::detail {
template <class T>
struct IsVector<PagedList<T>> : std::true_type {
  using Elem = T;
};
}  // namespace reflect::detail

}  // namespace morvelin
