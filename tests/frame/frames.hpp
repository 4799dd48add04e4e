/*
 * Supplies the frames and sample bytes, with a fixed frame id and timestamp that tests can look
 * for in results.
 */
#pragma once
// Small synthetic frames for the conversion tests.

#include <cstdint>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "types/types.hpp"

namespace rudivedava::test {

// The data length is not checked against the dimensions, which lets tests build truncated frames.
inline types::Frame make_frame(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                               std::vector<std::uint8_t> data) {
  types::Frame f;
  f.data = std::move(data);
  f.frame_id = 7;
  f.timestamp_ns = 99;
  f.width = width;
  f.height = height;
  f.pixel_format = format;
  return f;
}

// A deterministic pseudo-random pattern, so failures reproduce.
inline std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return v;
}

// Writes the low byte first: 0x1234 becomes 0x34, 0x12.
inline std::vector<std::uint8_t> le16(std::initializer_list<std::uint16_t> samples) {
  std::vector<std::uint8_t> v;
  for (auto s : samples) {
    v.push_back(static_cast<std::uint8_t>(s));
    v.push_back(static_cast<std::uint8_t>(s >> 8));
  }
  return v;
}

using rdv_fixtures::error_of;

}  // namespace rudivedava::test
