// CachedNodeAllocator: an allocator for the nodes of maps made and freed
// by the many, statement after statement (a query's rows). A freed node is
// kept by the thread that freed it for the next node of its size, so that
// the next result reuses the memory the last one freed: no call into the
// heap, and no page handed back to the kernel to be faulted in again.
//
// What the threads keep is bounded for the whole process: at most
// kNodeCacheBound bytes, each node counted at what the heap gave for it.
// Past the bound a freed node goes back to the heap; a thread that ends
// gives back every node it kept. Any other allocation (n != 1) is the
// standard allocator's. Under AddressSanitizer nothing is kept, so that a
// use after free is still seen.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace morvelin {

inline constexpr size_t kNodeCacheBound = size_t{16} << 20;

namespace detail {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kNodeCacheOn = false;
#else
inline constexpr bool kNodeCacheOn = true;
#endif

// What the heap gives for a request of `size` bytes: its chunk, the
// request and the word before it rounded up to 16 bytes, 32 at least.
constexpr size_t HeapChunkBytes(size_t size) {
  const size_t chunk = (size + sizeof(size_t) + 15) & ~size_t{15};
  return chunk < 32 ? 32 : chunk;
}

// The bytes of the bound the threads hold (each holds what it keeps, in
// grants of kNodeCacheGrant): never above kNodeCacheBound.
std::atomic<size_t>& NodeCacheGranted();
inline constexpr size_t kNodeCacheGrant = size_t{64} << 10;

// One thread's freed nodes of one size.
class NodeList {
 public:
  explicit NodeList(size_t size) : chunk_(HeapChunkBytes(size)) {}
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;
  ~NodeList();

  void* Take() {
    Link* l = head_;
    if (l == nullptr) return nullptr;
    head_ = l->next;
    held_ -= chunk_;
    if (granted_ - held_ >= 2 * kNodeCacheGrant) GiveBack(kNodeCacheGrant);
    return l;
  }
  // False, keeping nothing, where the bound has no room for the node.
  bool Keep(void* p) {
    if (held_ + chunk_ > granted_ && !Grant()) return false;
    Link* l = static_cast<Link*>(p);
    l->next = head_;
    head_ = l;
    held_ += chunk_;
    return true;
  }
  size_t HeldBytes() const { return held_; }

 private:
  struct Link {
    Link* next;
  };
  bool Grant();
  void GiveBack(size_t bytes);

  const size_t chunk_;
  Link* head_ = nullptr;
  size_t held_ = 0, granted_ = 0;
};

// The calling thread's list of nodes of Size bytes; nullptr once the
// thread's lists are gone (a node freed as the thread ends).
template <size_t Size>
NodeList* ThreadNodeList() {
  struct Owner {
    NodeList list{Size};
    bool* gone;
    explicit Owner(bool* g) : gone(g) {}
    ~Owner() { *gone = true; }
  };
  static thread_local bool gone = false;
  if (gone) return nullptr;
  static thread_local Owner owner(&gone);
  return &owner.list;
}

}  // namespace detail

template <class T>
class CachedNodeAllocator {
 public:
  using value_type = T;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  CachedNodeAllocator() noexcept = default;
  template <class U>
  CachedNodeAllocator(const CachedNodeAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (detail::kNodeCacheOn && n == 1) {
      if (detail::NodeList* list = detail::ThreadNodeList<sizeof(T)>()) {
        if (void* p = list->Take()) return static_cast<T*>(p);
      }
      return static_cast<T*>(::operator new(sizeof(T)));
    }
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (detail::kNodeCacheOn && n == 1) {
      detail::NodeList* list = detail::ThreadNodeList<sizeof(T)>();
      if (list == nullptr || !list->Keep(p)) ::operator delete(p);
      return;
    }
    std::allocator<T>().deallocate(p, n);
  }

  template <class U>
  bool operator==(const CachedNodeAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace morvelin
