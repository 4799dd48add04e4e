#pragma once
// Frames whose bytes follow from their id, so a reader can tell a whole
// frame from a torn one: every byte is a function of the id and its
// position, and the last eight bytes repeat the id.

#include <cstdint>
#include <cstring>

#include "types/types.hpp"

namespace rdv_ring_test {

inline std::uint8_t byte_at(std::uint64_t id, std::size_t i) {
  return static_cast<std::uint8_t>((id * 131) ^ (i * 7) ^ (i >> 9));
}

inline void fill(rudivedava::types::Frame& f, std::uint64_t id, std::uint32_t width, std::uint32_t height) {
  const std::size_t n = std::size_t{width} * height;
  f.data.resize(n);
  for (std::size_t i = 0; i < n; ++i) f.data[i] = byte_at(id, i);
  if (n >= 8) std::memcpy(f.data.data() + n - 8, &id, 8);
  f.frame_id = id;
  f.timestamp_ns = id * 1000;
  f.width = width;
  f.height = height;
  f.pixel_format = 0x01080001;  // Mono8
}

// True when the frame is exactly what fill() wrote for its id.
inline bool whole(const rudivedava::types::Frame& f) {
  const std::size_t n = f.data.size();
  if (n != std::size_t{f.width} * f.height || f.timestamp_ns != f.frame_id * 1000) return false;
  for (std::size_t i = 0; i + 8 < n; ++i) {
    if (f.data[i] != byte_at(f.frame_id, i)) return false;
  }
  std::uint64_t tail = 0;
  if (n >= 8) std::memcpy(&tail, f.data.data() + n - 8, 8);
  return n < 8 || tail == f.frame_id;
}

}  // namespace rdv_ring_test
