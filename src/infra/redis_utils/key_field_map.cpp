#include "infra/redis_utils/key_field_map.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/sysrandom.h"
#include "infra/log/log.h"
#include "infra/redis_utils/siphash.h"

namespace morvelin::redis_utils {

namespace {

// A hash's layout: the key's length and bytes, the count of fields, then
// each field's name and value as length and bytes; lengths as base-128
// digits, low first, seven bits a byte.
size_t varintSize(size_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

char* putVarint(char* p, size_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<char>(v);
  return p;
}

size_t getVarint(const char*& p) {
  size_t v = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(*p++);
    v |= static_cast<size_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) return v;
  }
}

std::string_view getText(const char*& p) {
  const size_t n = getVarint(p);
  std::string_view s(p, n);
  p += n;
  return s;
}

std::string_view keyAt(const char* p) { return getText(p); }

// The table's hash: SipHash-1-3 under a key drawn once a process from the
// kernel's random source. The names a scan finds come from a server others
// write to; under a fixed hash, names chosen so that their hashes share
// their low bits would all land in one run of slots, and every Put would
// walk it. Under a key no one outside the process knows, no choice of names
// does better than chance.
struct SipKey {
  uint64_t k0, k1;
};

const SipKey& processKey() {
  static const SipKey key = [] {
    uint64_t words[2];
    if (!ReadKernelRandom(reinterpret_cast<unsigned char*>(words), sizeof(words))) {
      const int err = errno;
      // No kernel source: the clock and where this process was mapped,
      // which someone who can watch the process may guess. Said once.
      const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      words[0] = now ^ reinterpret_cast<uintptr_t>(&words);
      words[1] = (now * 0x9e3779b97f4a7c15ULL) ^ reinterpret_cast<uintptr_t>(&processKey);
      log::Warnf(
          "the kernel's random source cannot be read ({}): the key of the scanned keys' hash table is made from "
          "the clock and the process's addresses",
          std::strerror(err));
    }
    return SipKey{words[0], words[1]};
  }();
  return key;
}

size_t hashOf(std::string_view key) {
  const SipKey& k = processKey();
  return static_cast<size_t>(SipHash<1, 3>(k.k0, k.k1, key));
}

}  // namespace

KeyFieldMap::value_type KeyFieldMap::const_iterator::operator*() const {
  const char* p = *it_;
  std::string_view key = getText(p);
  FieldMap fields;
  for (size_t n = getVarint(p); n > 0; --n) {
    std::string_view f = getText(p);
    std::string_view v = getText(p);
    fields.emplace(f, v);
  }
  return {key, std::move(fields)};
}

char* KeyFieldMap::room(size_t n) {
  if (n > freeLeft_) {
    if (n > kBlock / 4) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(n));
      blockBytes_ += n;
      return blocks_.back().get();
    }
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    blockBytes_ += kBlock;
    free_ = blocks_.back().get();
    freeLeft_ = kBlock;
  }
  char* p = free_;
  free_ += n;
  freeLeft_ -= n;
  return p;
}

size_t KeyFieldMap::indexBytes() const {
  // The deque's nodes of 512 bytes and its map of node addresses.
  constexpr size_t kPerNode = 512 / sizeof(const char*);
  const size_t nodes = entries_.size() / kPerNode + 1;
  return nodes * (512 + sizeof(void*));
}

uint32_t KeyFieldMap::find(std::string_view key) const {
  if (slots_.empty()) return kNone;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hashOf(key) & mask;; i = (i + 1) & mask) {
    const uint32_t s = slots_[i];
    if (s == 0) return kNone;
    if (keyAt(entries_[s - 1]) == key) return s - 1;
  }
}

void KeyFieldMap::grow() {
  std::vector<uint32_t> next(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  const size_t mask = next.size() - 1;
  for (size_t e = 0; e < entries_.size(); ++e) {
    size_t i = hashOf(keyAt(entries_[e])) & mask;
    while (next[i] != 0) i = (i + 1) & mask;
    next[i] = static_cast<uint32_t>(e + 1);
  }
  slots_ = std::move(next);
}

void KeyFieldMap::Put(std::string_view key, const FieldPairs& fields) {
  size_t n = varintSize(key.size()) + key.size() + varintSize(fields.size());
  for (const auto& [f, v] : fields) n += varintSize(f.size()) + f.size() + varintSize(v.size()) + v.size();
  char* start = room(n);
  char* p = putVarint(start, key.size());
  std::memcpy(p, key.data(), key.size());
  p += key.size();
  p = putVarint(p, fields.size());
  for (const auto& [f, v] : fields) {
    p = putVarint(p, f.size());
    std::memcpy(p, f.data(), f.size());
    p += f.size();
    p = putVarint(p, v.size());
    std::memcpy(p, v.data(), v.size());
    p += v.size();
  }
  // The bytes of an earlier copy stay in their block, counted, until the
  // map goes.
  if (const uint32_t at = find(key); at != kNone) {
    entries_[at] = start;
    return;
  }
  // At most half the slots in use keeps the probes short.
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  entries_.push_back(start);
  const size_t mask = slots_.size() - 1;
  size_t i = hashOf(key) & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = static_cast<uint32_t>(entries_.size());
}

size_t KeyFieldMap::LongestProbe() const {
  if (slots_.empty()) return 0;
  const size_t mask = slots_.size() - 1;
  size_t longest = 0;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] == 0) continue;
    const size_t home = hashOf(keyAt(entries_[slots_[i] - 1])) & mask;
    longest = std::max(longest, ((i - home) & mask) + 1);
  }
  return longest;
}

FieldMap KeyFieldMap::Fields(std::string_view key) const {
  const uint32_t at = find(key);
  if (at == kNone) return {};
  return (*const_iterator(entries_.begin() + at)).second;
}

}  // namespace morvelin::redis_utils
