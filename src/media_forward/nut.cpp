#include "media_forward/nut.hpp"

#include <array>
#include <numeric>

#include "media_forward/config.hpp"

namespace rudivedava::media::nut {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t startcode(char a, char b, std::uint64_t low) {
  return (std::uint64_t(std::uint8_t(a)) << 56) | (std::uint64_t(std::uint8_t(b)) << 48) | low;
}
constexpr std::uint64_t kMain = startcode('N', 'M', 0x7A561F5F04ADull);
constexpr std::uint64_t kStream = startcode('N', 'S', 0x11405BF2F9DBull);
constexpr std::uint64_t kSyncpoint = startcode('N', 'K', 0xE4ADEECA4569ull);
constexpr std::string_view kIdentity{"nut/multimedia container\0", 25};

// Frame flags.
constexpr std::uint64_t kKey = 1, kCodedPts = 8, kSizeMsb = 32, kChecksum = 64, kCoded = 4096;
// Bytes a frame header may start past its syncpoint; FFmpeg allows no more.
constexpr std::uint64_t kMaxDistance = 65536;

constexpr std::array<std::uint32_t, 256> crc_table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 24;
    for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  return t;
}
constexpr auto kCrc = crc_table();

// The CRC NUT puts after its headers: polynomial 0x04C11DB7, no reflection,
// starting from 0.
std::uint32_t crc(const Bytes& bytes, std::size_t from = 0) {
  std::uint32_t c = 0;
  for (std::size_t i = from; i < bytes.size(); ++i) c = (c << 8) ^ kCrc[(c >> 24) ^ bytes[i]];
  return c;
}

void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_u64(Bytes& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Seven bits a byte, most significant first, every byte but the last with
// its top bit set.
void put_v(Bytes& out, std::uint64_t v) {
  int bytes = 1;
  while (bytes < 10 && (v >> (7 * bytes)) != 0) ++bytes;
  for (int i = bytes - 1; i >= 0; --i) {
    auto part = static_cast<std::uint8_t>((v >> (7 * i)) & 0x7f);
    out.push_back(i > 0 ? static_cast<std::uint8_t>(part | 0x80) : part);
  }
}

void put_s(Bytes& out, std::int64_t v) {
  put_v(out, v <= 0 ? static_cast<std::uint64_t>(-2 * v) : static_cast<std::uint64_t>(2 * v - 1));
}

// A packet: start code, length, a checksum of those two when the packet is
// long, the payload and its checksum.
void put_packet(Bytes& out, std::uint64_t code, const Bytes& payload) {
  Bytes head;
  put_u64(head, code);
  const std::uint64_t forward = payload.size() + 4;
  put_v(head, forward);
  if (forward > 4096) put_u32(head, crc(head));
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), payload.begin(), payload.end());
  put_u32(out, crc(payload));
}

}  // namespace

std::optional<std::uint32_t> raw_tag(std::string_view pix_fmt) {
  constexpr auto tag = [](unsigned a, unsigned b, unsigned c, unsigned d) {
    return std::uint32_t(a) | (std::uint32_t(b) << 8) | (std::uint32_t(c) << 16) | (std::uint32_t(d) << 24);
  };
  struct Tag {
    std::string_view pix_fmt;
    std::uint32_t tag;
  };
  static constexpr Tag kTags[] = {
      {"gray", tag('Y', '8', '0', '0')},           {"gray10le", tag('Y', '1', 0, 10)},
      {"gray12le", tag('Y', '1', 0, 12)},          {"gray14le", tag('Y', '1', 0, 14)},
      {"gray16le", tag('Y', '1', 0, 16)},          {"bayer_bggr8", tag(0xBA, 'B', 'G', 8)},
      {"bayer_rggb8", tag(0xBA, 'R', 'G', 8)},     {"bayer_gbrg8", tag(0xBA, 'G', 'B', 8)},
      {"bayer_grbg8", tag(0xBA, 'G', 'R', 8)},     {"bayer_bggr16le", tag(0xBA, 'B', 'G', 16)},
      {"bayer_rggb16le", tag(0xBA, 'R', 'G', 16)}, {"bayer_gbrg16le", tag(0xBA, 'G', 'B', 16)},
      {"bayer_grbg16le", tag(0xBA, 'G', 'R', 16)}, {"yuyv422", tag('Y', 'U', 'Y', '2')},
      {"uyvy422", tag('U', 'Y', 'V', 'Y')},        {"rgb24", tag('R', 'G', 'B', 24)},
      {"bgr24", tag('B', 'G', 'R', 24)},           {"rgba", tag('R', 'G', 'B', 'A')},
      {"bgra", tag('B', 'G', 'R', 'A')},
  };
  for (const auto& t : kTags)
    if (t.pix_fmt == pix_fmt) return t.tag;
  return std::nullopt;
}

std::vector<std::uint8_t> stream_start(std::uint32_t width, std::uint32_t height, std::uint32_t tag, double fps) {
  // One frame interval is the time unit: a frame's time is its tick.
  auto [num, den] = fps_fraction(fps);
  const std::uint32_t common = std::gcd(num, den);
  Bytes out(kIdentity.begin(), kIdentity.end());

  Bytes main;
  put_v(main, 3);  // version
  put_v(main, 1);  // streams
  put_v(main, kMaxDistance);
  put_v(main, 1);  // time bases
  put_v(main, den / common);
  put_v(main, num / common);
  // Every frame code but 'N' means: the frame header spells out its flags.
  put_v(main, kCoded);
  put_v(main, 6);    // six fields follow
  put_s(main, 0);    // time delta
  put_v(main, 1);    // size multiplier
  put_v(main, 0);    // stream
  put_v(main, 0);    // size
  put_v(main, 0);    // reserved
  put_v(main, 255);  // codes: all but 'N'
  put_v(main, 0);  // no elided headers beyond the empty one
  put_packet(out, kMain, main);

  Bytes stream;
  put_v(stream, 0);  // stream id
  put_v(stream, 0);  // video
  put_v(stream, 4);
  for (int shift = 0; shift < 32; shift += 8) stream.push_back(static_cast<std::uint8_t>(tag >> shift));
  put_v(stream, 0);           // time base index
  put_v(stream, 0);           // times are written whole
  put_v(stream, 0x7fffffff);  // any distance between two frames' times (each header has its checksum)
  put_v(stream, 0);           // decode delay
  put_v(stream, 0);           // flags
  put_v(stream, 0);           // codec data
  put_v(stream, width);
  put_v(stream, height);
  put_v(stream, 0);  // sample aspect unknown
  put_v(stream, 0);
  put_v(stream, 0);  // colour space unknown
  put_packet(out, kStream, stream);
  return out;
}

std::vector<std::uint8_t> frame_start(std::uint64_t tick, std::uint64_t size) {
  Bytes out;
  Bytes sync;
  put_v(sync, tick);  // global key time, in the one time base
  put_v(sync, 0);     // no earlier syncpoint to point back to
  put_packet(out, kSyncpoint, sync);
  const std::size_t header = out.size();
  out.push_back(0);  // frame code
  put_v(out, (kKey | kCodedPts | kSizeMsb | kChecksum) ^ kCoded);
  put_v(out, tick + 1);  // with a shift of 0 bits, a coded time of t + 1 is t
  put_v(out, size);
  put_u32(out, crc(out, header));
  return out;
}

}  // namespace rudivedava::media::nut
