/*
 * Owns one heap block at a time and wipes it with explicit_bzero before giving it back. Growth
 * goes through reserve(), which moves the content to a new block; truncate() wipes just the part
 * cut off, and release() wipes the full capacity.
 */
#include "sys/secret.hpp"

#include <string.h>

#include <cstring>

#include <algorithm>
#include <new>

namespace rudivedava::sys {

void zero(void* data, std::size_t size) noexcept {
  if (data != nullptr && size > 0) ::explicit_bzero(data, size);
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& o) noexcept {
  if (this != &o) {
    release();
    data_ = o.data_;
    size_ = o.size_;
    capacity_ = o.capacity_;
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  return *this;
}

void SecretBuffer::reserve(std::size_t n) {
  if (n <= capacity_) return;
  // At least doubling keeps a run of small appends cheap: a full block of 64 asked for 65 grows to
  // 128.
  const std::size_t grown = std::max(n, capacity_ * 2);
  // Allocated before the old block is touched, so a throw here leaves the content intact.
  char* block = static_cast<char*>(::operator new(grown));
  if (size_ > 0) std::memcpy(block, data_, size_);
  zero(block + size_, grown - size_);
  if (data_ != nullptr) {
    zero(data_, capacity_);
    ::operator delete(data_);
  }
  data_ = block;
  capacity_ = grown;
}

char* SecretBuffer::spare(std::size_t more) {
  reserve(size_ + more);
  return data_ + size_;
}

void SecretBuffer::truncate(std::size_t n) noexcept {
  if (n >= size_) return;
  zero(data_ + n, size_ - n);
  size_ = n;
}

void SecretBuffer::release() noexcept {
  if (data_ != nullptr) {
    zero(data_, capacity_);
    ::operator delete(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
}

}  // namespace rudivedava::sys
