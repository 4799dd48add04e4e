#pragma once
// SipHash-1-3 with both keys zero, fed a piece at a time: a fast 64-bit
// digest that stays the same from run to run (nothing is seeded), for
// telling repeated items apart. Reading the digest does not end it, so a
// state can be read, fed more and read again.

#include <cstdint>
#include <string_view>

namespace rudivedava::sys {

class SipHash13 {
 public:
  void write(std::string_view bytes);
  void write_u32(std::uint32_t v);  // little-endian
  void write_u64(std::uint64_t v);  // little-endian
  std::uint64_t finish() const;

 private:
  std::uint64_t v0_ = 0x736f6d6570736575ULL, v1_ = 0x646f72616e646f6dULL, v2_ = 0x6c7967656e657261ULL,
                v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;  // the bytes of an unfinished block, little-endian
  unsigned tail_len_ = 0;
  std::uint64_t length_ = 0;
  void block(std::uint64_t m);
};

}  // namespace rudivedava::sys
