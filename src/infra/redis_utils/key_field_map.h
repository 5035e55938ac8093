// KeyFieldMap: the hashes a key scan found, each key with its fields and
// values. A gateway's cache can hold millions of small entries, so each hash
// is held once, packed: its key, field names and values as lengths and bytes
// one after another in large blocks, found again through a table of their
// addresses and a hash table of 32-bit slots. A hash of a 20-byte key and
// one short field takes some 50 bytes here, where a map of maps takes about
// 260. HeldBytes() counts every block and table at its allocated size. The
// hash table's hash is SipHash under a key drawn at random once a process,
// since the names come from a server others write to.
//
//   KeyFieldMap m;
//   m.Put("CachedObject-a", {{"object_type", "T"}});
//   for (const auto& [key, fields] : m) ...      // in the order put
//   FieldMap f = m.Fields("CachedObject-a");     // empty when absent
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvelin::redis_utils {

using FieldMap = std::map<std::string, std::string>;
using FieldPairs = std::vector<std::pair<std::string_view, std::string_view>>;

class KeyFieldMap {
 public:
  using value_type = std::pair<std::string_view, FieldMap>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = KeyFieldMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    const_iterator() = default;
    // The key and a copy of its fields.
    value_type operator*() const;
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      auto was = *this;
      ++it_;
      return was;
    }
    bool operator==(const const_iterator& o) const { return it_ == o.it_; }

   private:
    friend class KeyFieldMap;
    explicit const_iterator(std::deque<const char*>::const_iterator it) : it_(it) {}
    std::deque<const char*>::const_iterator it_;
  };

  KeyFieldMap() = default;
  KeyFieldMap(KeyFieldMap&&) noexcept = default;
  KeyFieldMap& operator=(KeyFieldMap&&) noexcept = default;
  KeyFieldMap(const KeyFieldMap&) = delete;
  KeyFieldMap& operator=(const KeyFieldMap&) = delete;

  // Files the hash under its key; a key put again (SCAN may hand one out
  // twice) keeps its first place and takes the later fields.
  void Put(std::string_view key, const FieldPairs& fields);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool contains(std::string_view key) const { return find(key) != kNone; }
  // The fields of the hash under key; an empty map when there is none.
  FieldMap Fields(std::string_view key) const;
  const_iterator begin() const { return const_iterator(entries_.begin()); }
  const_iterator end() const { return const_iterator(entries_.end()); }

  // The most slots a look-up of a held key visits. The table's hash is
  // keyed anew in every process, so that no choice of names makes it long:
  // a few slots, as for names drawn at random.
  size_t LongestProbe() const;

  // The bytes the map holds: its blocks, the table of entries and the hash
  // table, as allocated.
  size_t HeldBytes() const { return blockBytes_ + indexBytes() + slots_.capacity() * sizeof(uint32_t); }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Blocks are this large; a hash of more than a quarter of it gets a block
  // of its own size.
  static constexpr size_t kBlock = size_t{1} << 20;

  uint32_t find(std::string_view key) const;
  char* room(size_t n);
  void grow();
  size_t indexBytes() const;

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockBytes_ = 0;
  char* free_ = nullptr;
  size_t freeLeft_ = 0;
  // Where each hash starts, in the order put.
  std::deque<const char*> entries_;
  // Open addressing: 0 is empty, else the entry's index + 1.
  std::vector<uint32_t> slots_;
};

}  // namespace morvelin::redis_utils
