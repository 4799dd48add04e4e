#pragma once
// Bytes that may hold a secret (a hub token, a password, Base64 credentials,
// a request head carrying them, a line read from a terminal): the whole
// allocated block, spare capacity included, is overwritten with zeros
// before it is released, on growth as on destruction. There is one such
// type so that no copy of a secret is left behind by an ordinary string
// growing or going away.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace rudivedava::sys {

// Overwrites bytes with zeros in a way the compiler cannot drop.
void zero(void* data, std::size_t size) noexcept;

class SecretBuffer {
 public:
  SecretBuffer() = default;
  explicit SecretBuffer(std::string_view bytes) { append(bytes); }
  SecretBuffer(SecretBuffer&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  SecretBuffer& operator=(SecretBuffer&& o) noexcept;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  ~SecretBuffer() { release(); }

  // An independent copy, for the rare holder that must keep its own.
  SecretBuffer copy() const { return SecretBuffer(view()); }

  // Inline, for writers that add a body a few bytes at a time.
  void append(std::string_view bytes) {
    if (bytes.empty()) return;
    if (capacity_ - size_ < bytes.size()) reserve(size_ + bytes.size());
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void push_back(char c) {
    if (size_ == capacity_) reserve(size_ + 1);
    data_[size_++] = c;
  }
  // Grows the block to at least n bytes (the old block is zeroed).
  void reserve(std::size_t n);
  // Shortens to n bytes, zeroing what is cut off; n beyond the size is ignored.
  void truncate(std::size_t n) noexcept;
  // Zeroes the content and keeps the block for reuse.
  void clear() noexcept { truncate(0); }
  // Zeroes and frees the block.
  void release() noexcept;

  char* data() noexcept { return data_; }
  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {data_ == nullptr ? "" : data_, size_}; }
  // Room for a read straight into the block: makes `more` bytes of spare
  // capacity and returns where they start; commit(n) then counts n of them.
  char* spare(std::size_t more);
  void commit(std::size_t n) noexcept { size_ += n; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace rudivedava::sys
