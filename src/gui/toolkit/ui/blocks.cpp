#include "gui/toolkit/ui/blocks.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#if !defined(__SANITIZE_ADDRESS__)
namespace rudivedava::gui::ui::blocks::detail {

thread_local Lists* this_thread = nullptr;

namespace {

constexpr std::size_t chunk_bytes = 64 * 1024;

// Chunks and each thread's lists stay owned here for the life of the
// process: blocks move between threads, and elements held by statics are
// freed after the thread's own locals are gone.
struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<std::byte[]>> chunks;
  std::vector<std::unique_ptr<Lists>> lists;
};

Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

Lists& lists() {
  if (!this_thread) {
    auto l = std::make_unique<Lists>();
    this_thread = l.get();
    const std::lock_guard lock(registry().mutex);
    registry().lists.push_back(std::move(l));
  }
  return *this_thread;
}

std::byte* take_chunk() {
  auto chunk = std::make_unique_for_overwrite<std::byte[]>(chunk_bytes);
  std::byte* at = chunk.get();
  const std::lock_guard lock(registry().mutex);
  registry().chunks.push_back(std::move(chunk));
  return at;
}

}  // namespace

void* allocate_slow(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes > largest) return ::operator new(bytes);
  const std::size_t c = size_class(bytes);
  Lists& l = lists();
  if (Stack& free = l.free[c]; free.size > 0) return free.items[--free.size];
  const std::size_t size = (c + 1) * grain;
  if (static_cast<std::size_t>(l.end - l.next) < size) {
    l.next = take_chunk();
    l.end = l.next + chunk_bytes;
  }
  void* block = l.next;
  l.next += size;
  return block;
}

void deallocate_slow(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes == 0) bytes = 1;
  if (bytes > largest) {
    ::operator delete(block);
    return;
  }
  Stack& free = lists().free[size_class(bytes)];
  if (free.size == free.capacity) {
    const std::size_t grown = free.capacity ? 2 * free.capacity : 256;
    void* items = std::realloc(free.items, grown * sizeof(void*));
    if (!items) return;  // out of memory: the block stays unused rather than lost to a crash
    free.items = static_cast<void**>(items);
    free.capacity = grown;
  }
  free.items[free.size++] = block;
}

}  // namespace rudivedava::gui::ui::blocks::detail
#endif
