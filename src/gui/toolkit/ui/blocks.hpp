#pragma once
// Memory for what every view pass makes and drops by the thousand: elements,
// their child lists and the layout nodes' child lists. Blocks of up to
// `largest` bytes come from free lists kept per size and per thread, so a
// rebuild reuses the blocks the previous pass gave back instead of going
// through malloc (whose caches a 2,000-row list overflows). Blocks are never
// handed back to the system; a block freed on another thread joins that
// thread's lists. Under AddressSanitizer everything goes to operator new, so
// use after free is still caught.

#include <cstddef>
#include <new>

namespace rudivedava::gui::ui::blocks {

inline constexpr std::size_t grain = 16;
inline constexpr std::size_t largest = 512;

#if defined(__SANITIZE_ADDRESS__)
inline void* allocate(std::size_t bytes) { return ::operator new(bytes); }
inline void deallocate(void* block, std::size_t) noexcept { ::operator delete(block); }
#else
namespace detail {

// The free blocks of one size, as a stack of addresses rather than a list
// threaded through the blocks: taking one then reads the dense stack, not the
// block, which a large tree has long pushed out of the cache.
struct Stack {
  void** items = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

struct Lists {
  Stack free[largest / grain];
  std::byte* next = nullptr;
  std::byte* end = nullptr;
};

// The calling thread's lists; none until its first block.
extern thread_local Lists* this_thread;

constexpr std::size_t size_class(std::size_t bytes) { return (bytes + grain - 1) / grain - 1; }
void* allocate_slow(std::size_t bytes);
void deallocate_slow(void* block, std::size_t bytes) noexcept;

}  // namespace detail

// The common cases inline: a block of a size freed before, and a free that
// has room on its stack.
inline void* allocate(std::size_t bytes) {
  if (bytes - 1 < largest) {
    if (detail::Lists* l = detail::this_thread) {
      detail::Stack& free = l->free[detail::size_class(bytes)];
      if (free.size > 0) return free.items[--free.size];
    }
  }
  return detail::allocate_slow(bytes);
}

inline void deallocate(void* block, std::size_t bytes) noexcept {
  if (block && bytes - 1 < largest) {
    if (detail::Lists* l = detail::this_thread) {
      detail::Stack& free = l->free[detail::size_class(bytes)];
      if (free.size < free.capacity) {
        free.items[free.size++] = block;
        return;
      }
    }
  }
  detail::deallocate_slow(block, bytes);
}
#endif

// For containers of view-pass objects.
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() noexcept = default;
  template <class U>
  Allocator(const Allocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= grain);
    return static_cast<T*>(blocks::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { blocks::deallocate(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace rudivedava::gui::ui::blocks
