/*
 * Hashes a byte stream eight bytes at a time into four 64-bit words, with one mixing round per
 * block and three at the end. write() first completes a block left by the previous call, then
 * consumes whole blocks on a local copy of the state, and keeps the last 0 to 7 bytes in tail_.
 * The digest therefore depends on the bytes fed, not on how they were split between calls.
 * finish() works on a copy and changes nothing.
 */
#include "sys/siphash.hpp"

#include <bit>
#include <cstring>

namespace rudivedava::sys {

namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void block(std::uint64_t m) {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }
};

std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  // Blocks count as little-endian on every machine, so the digest does not depend on the byte
  // order.
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

}  // namespace

void SipHash13::block(std::uint64_t m) {
  State s{v0_, v1_, v2_, v3_};
  s.block(m);
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void SipHash13::write(std::string_view bytes) {
  length_ += bytes.size();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  // The unfinished block first, a byte at a time.
  while (tail_len_ != 0 && n != 0) {
    tail_ |= std::uint64_t{*p++} << (8 * tail_len_);
    --n;
    if (++tail_len_ == 8) {
      block(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  }
  if (n == 0) return;
  // Whole blocks with the state in registers: a picture of megabytes is
  // hashed at memory speed rather than a call per byte.
  State s{v0_, v1_, v2_, v3_};
  for (; n >= 8; p += 8, n -= 8) s.block(load_le64(p));
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
  for (unsigned i = 0; i < n; ++i) tail_ |= std::uint64_t{p[i]} << (8 * i);
  tail_len_ = static_cast<unsigned>(n);
}

void SipHash13::write_u32(std::uint32_t v) {
  char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  write(std::string_view(b, 4));
}

void SipHash13::write_u64(std::uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  write(std::string_view(b, 8));
}

std::uint64_t SipHash13::finish() const {
  State s{v0_, v1_, v2_, v3_};
  // tail_ holds at most 7 bytes, so its top byte is free for the length modulo 256: after 10 bytes
  // this is 2 tail bytes with 10 in bits 56 to 63.
  s.block((length_ << 56) | tail_);
  s.v2 ^= 0xff;
  s.round();  // three finishing rounds
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace rudivedava::sys
