/*
 * Assembles the GVSP packets of one camera into frames and asks again for packets that went
 * missing. next_frame drives the work: it reads a batch and passes each datagram through process
 * to handle, which finds or opens the partial frame and lets the leader, payload or trailer step
 * update it. Finished frames are trimmed and queued by deliver, while housekeeping acts on frames
 * that have gone quiet. Erasing a partial frame shifts the indices after it, so scans that may
 * erase start over. Held datagrams may lie in a frame's buffer, so the batch must release it
 * before the buffer is freed or handed on.
 */
#include "transport/gige/receiver.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <thread>
#include <sys/socket.h>

#include <fmt/format.h>

#include "error/error.hpp"
#include "transport/gige/gvcp.hpp"
#include "transport/gige/wire.hpp"

namespace rudivedava::transport::gige {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
namespace gvsp = wire::gvsp;

namespace {

// Internal to one packet: the text becomes the last packet error.
struct PacketError {
  std::string text;
  bool unsupported = false;
};

[[noreturn]] void fail(std::string text) { throw PacketError{std::move(text), false}; }

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

std::uint64_t ceil_bits(unsigned __int128 bits) {
  unsigned __int128 bytes = bits / 8 + (bits % 8 != 0);
  return bytes > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
}

[[noreturn]] void unsupported_payload(std::uint16_t type) {
  const char* name = "not an image";
  const char* advice = "select image acquisition";
  unsigned low = type & gvsp::kTypeMask;
  if (type & gvsp::kDeviceSpecific) {
    name = "device-specific";
  } else if (low == 4 || low == 5) {
    name = "chunk data";
    advice = "disable chunk mode";
  } else if (low == 6 || low == 7 || low == 8) {
    name = low == 6 ? "JPEG" : low == 7 ? "JPEG 2000" : "H.264";
    advice = "select an uncompressed pixel format";
  } else if (low == 9) {
    name = "multi-zone image";
    advice = "disable multi-zone streaming";
  } else if (low == 10) {
    name = "multi-part";
    advice = "disable multi-part streaming";
  } else if (low == 11 || low == 12) {
    name = "GenDC";
    advice = "disable GenDC streaming";
  }
  throw PacketError{fmt::format("unsupported GVSP payload type 0x{:04x} ({}); {}", type, name, advice), true};
}

// Does no bounds check, unlike get_bit: id must lie within the words allotted. handle ensures this
// by refusing ids above max_packets + 1 before a bit is set.
void set_bit(std::vector<std::uint64_t>& bits, std::uint64_t id) { bits[id / 64] |= std::uint64_t{1} << (id % 64); }
bool get_bit(const std::vector<std::uint64_t>& bits, std::uint64_t id) {
  return id / 64 < bits.size() && (bits[id / 64] >> (id % 64)) & 1;
}

// Bytes of `lines` lines of the leader's image.
std::uint64_t line_bytes(const LeaderInfo& l, std::uint64_t lines) {
  if (l.padding_x) return lines * (l.bytes_per_line + l.padding_x);
  // Without line padding the lines are packed bit by bit and only the total is rounded up: two
  // lines of 3 pixels at 12 bits are 72 bits, 9 bytes, where rounding each line would give 10.
  return ceil_bits(static_cast<unsigned __int128>(l.width) * lines * l.bits_per_pixel());
}

// Lines the trailer reports. Some cameras leave the field at 0: the
// leader's height then stands, and every check uses it.
std::uint32_t trailer_lines(const Trailer& t, const LeaderInfo& l) { return t.height ? t.height : l.height; }

void swap_samples(std::vector<std::uint8_t>& d, std::size_t length, int size) {
  std::size_t n = length - length % static_cast<std::size_t>(size);
  for (std::size_t i = 0; i < n; i += static_cast<std::size_t>(size)) {
    std::reverse(d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(i) + size);
  }
}

}  // namespace

PacketGeometry PacketGeometry::make(std::uint32_t packet_size, std::uint64_t payload_size, bool extended) {
  std::uint32_t header = wire::kIpUdpHeaders + (extended ? gvsp::kExtendedHeaderSize : gvsp::kHeaderSize);
  PacketGeometry g;
  if (packet_size <= header) return g;
  g.valid = true;
  g.payload_per_packet = packet_size - header;
  // Rounded up so that a short last packet counts: 3000 bytes at 1464 per packet give 3. The cap
  // bounds the bitmaps that open_partial sizes from this number.
  g.max_packets = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(ceil_div(payload_size, g.payload_per_packet), kMaxPacketsPerImage));
  return g;
}

std::vector<std::uint8_t> packetresend_command(const ResendRequest& r, std::uint16_t request_id) {
  namespace gvcp = wire::gvcp;
  std::vector<std::uint8_t> d(gvcp::kHeaderSize + (r.extended ? 20 : 12), 0);
  d[0] = gvcp::kKey;
  d[gvcp::kFlags] = r.extended ? gvcp::kExtendedIdFlag : 0x00;
  put16(&d[gvcp::kCommand], cmd::packetresend);
  put16(&d[gvcp::kLength], static_cast<std::uint16_t>(d.size() - gvcp::kHeaderSize));
  put16(&d[gvcp::kRequestId], request_id);
  // The payload: stream channel, block id (standard), first and last packet, block id (extended).
  put16(&d[8], 0);
  put16(&d[10], r.extended ? 0 : static_cast<std::uint16_t>(r.block_id));
  put32(&d[12], r.first);
  put32(&d[16], r.last);
  if (r.extended) put64(&d[20], r.block_id);
  return d;
}

// packets_at_start_ reads the member stats_, since the parameter has been moved from by then. The
// stats may come in with earlier counts, and timeout_text compares against this value to tell
// whether anything arrived since the start.
StreamReceiver::StreamReceiver(Fd socket, const ReceiverConfig& config, types::TransportStats stats)
    : socket_(std::move(socket)),
      config_(config),
      batch_(config.camera, config.camera_gvcp),
      standard_(PacketGeometry::make(config.packet_size, config.payload_size, false)),
      extended_(PacketGeometry::make(config.packet_size, config.payload_size, true)),
      stats_(std::move(stats)),
      packets_at_start_(stats_.packets_received) {
  auto now = Clock::now();
  refill_ = now;
  housekeeping_due_ = now;
  keepalive_due_ = now + std::chrono::seconds(10);
}

std::optional<types::Frame> StreamReceiver::pop_ready() {
  if (ready_.empty()) return std::nullopt;
  types::Frame f = std::move(ready_.front());
  ready_.pop_front();
  return f;
}

bool StreamReceiver::recent(std::uint64_t block_id) const {
  return std::find(recent_.begin(), recent_.end(), block_id) != recent_.end();
}

// Remembers a block as settled. handle drops late packets of the last 64 such blocks, which would
// otherwise open the block again as a new frame.
void StreamReceiver::forget(std::uint64_t block_id) {
  recent_.push_back(block_id);
  if (recent_.size() > 64) recent_.pop_front();
}

// Forward distance from base to id. Standard ids run from 1 to 65535 and skip 0, so the count is
// modulo 65535: from base 65534 to id 2 it is 3. An id just behind base gives a very large number,
// which the callers treat as outside the window.
std::uint64_t StreamReceiver::block_diff(std::uint64_t id, std::uint64_t base, bool extended) const {
  if (extended) return id - base;
  return (id + 65535 - base % 65535) % 65535;
}

// Notes that a block was seen at all, complete or not. The window is 128 bits from loss_.base, lo
// first; a block farther off is not noted. deliver moves the base on and counts the bits left
// unset.
void StreamReceiver::mark_loss_window(std::uint64_t block_id, bool extended) {
  if (!loss_.valid) {
    loss_.valid = true;
    loss_.extended = extended;
    loss_.base = block_id;
    loss_.lo = 0;
    loss_.hi = 0;
  }
  std::uint64_t d = block_diff(block_id, loss_.base, loss_.extended);
  if (d < 64) {
    loss_.lo |= std::uint64_t{1} << d;
  } else if (d < 128) {
    loss_.hi |= std::uint64_t{1} << (d - 64);
  }
}

// The batch must let go of the image first, since held datagrams may still have their payload in
// the buffer that erase frees. Indices from i on are stale afterwards.
void StreamReceiver::evict(std::size_t i) {
  batch_.release(partials_[i].image.data());
  forget(partials_[i].block_id);
  partials_.erase(partials_.begin() + static_cast<std::ptrdiff_t>(i));
  ++stats_.incomplete_frames;
}

bool StreamReceiver::complete(const PartialFrame& f) const {
  // on_payload counts each id once, so a count equal to the last data id means that 1 to that id
  // are all there.
  if (!f.leader || !f.last_data_id || f.payload_packets != *f.last_data_id) return false;
  if (f.trailer) return true;
  // A lost trailer does not hold back a plain image once its lines and padding_y are covered. With
  // chunk data the leader cannot tell the end, so the trailer is required.
  return !f.leader->chunk && f.highest_end >= line_bytes(*f.leader, f.leader->height) + f.leader->padding_y;
}

void StreamReceiver::deliver(std::size_t i) {
  // Older frames are given up so that frames leave in the order their blocks were opened. Each
  // eviction moves the wanted frame one place forward, until it is at the front.
  while (i > 0) {
    evict(0);
    --i;
  }
  batch_.release(partials_.front().image.data());
  PartialFrame f = std::move(partials_.front());
  partials_.pop_front();
  forget(f.block_id);

  if (loss_.valid) {
    std::uint64_t d = block_diff(f.block_id, loss_.base, loss_.extended);
    // More than 32767 ahead is taken as a step backwards or a restart of the numbering: the window
    // starts afresh at this block and nothing is counted as lost.
    if (d > 32767) {
      loss_.base = f.block_id;
      loss_.lo = 1;
      loss_.hi = 0;
    } else {
      // Blocks leave the window once they are more than 16 behind the delivered one, so a late
      // block still has a chance to be noted. With base 10 and block 30, d is 20 and shift 4: of
      // blocks 10 to 13, those never seen count as lost, and the base becomes 14.
      std::uint64_t shift = d > 16 ? d - 16 : 0;
      unsigned __int128 mask = (static_cast<unsigned __int128>(loss_.hi) << 64) | loss_.lo;
      std::uint64_t lost;
      if (shift >= 128) {
        // The whole window moves out: its unset bits are lost, and so are the shift - 128 blocks
        // beyond it, for which it had no bits.
        lost = 128 - static_cast<std::uint64_t>(std::popcount(loss_.lo) + std::popcount(loss_.hi)) + (shift - 128);
        mask = 0;
      } else {
        unsigned __int128 low = shift == 0 ? 0 : (mask & ((static_cast<unsigned __int128>(1) << shift) - 1));
        lost = shift - static_cast<std::uint64_t>(std::popcount(static_cast<std::uint64_t>(low)) +
                                                  std::popcount(static_cast<std::uint64_t>(low >> 64)));
        mask >>= shift;
      }
      stats_.lost_frames += lost;
      mask |= static_cast<unsigned __int128>(1) << (d - shift);
      loss_.lo = static_cast<std::uint64_t>(mask);
      loss_.hi = static_cast<std::uint64_t>(mask >> 64);
      // Standard ids wrap from 65535 to 1: base 65534 moved by 4 gives 3.
      loss_.base = loss_.extended ? loss_.base + shift : (loss_.base - 1 + shift) % 65535 + 1;
    }
  }

  const LeaderInfo& l = *f.leader;
  std::uint64_t height = f.trailer ? trailer_lines(*f.trailer, l) : l.height;
  if (l.padding_x && height >= 2) {
    std::uint64_t stride = l.bytes_per_line + l.padding_x;
    for (std::uint64_t k = 1; k < height; ++k) {
      std::uint64_t from = k * stride, to = k * l.bytes_per_line;
      if (from >= f.image.size()) break;
      std::uint64_t n = std::min<std::uint64_t>(l.bytes_per_line, f.image.size() - from);
      std::memmove(f.image.data() + to, f.image.data() + from, n);
    }
  }
  std::size_t length = static_cast<std::size_t>(
      std::min<std::uint64_t>({f.highest_end, l.bytes_per_line * height, f.image.size()}));
  f.image.resize(length);

  std::uint32_t pf = l.pixel_format;
  if (config_.byte_order_quirk && pf == wire::pfnc::kMono16) {
    swap_samples(f.image, length, 2);
  } else if (config_.big_endian) {
    int size = 0;
    namespace codes = wire::pfnc;
    // These formats are named because the upper half of the code gives the pixel's size but not
    // its samples': 64 bits may be four samples of 2 bytes or two of 4. The packed 12p formats
    // have no whole-byte samples and stay untouched.
    if (pf == codes::kCoord3D_AC16 || pf == codes::kCoord3D_AC16_Planar) {
      size = 2;
    } else if (pf == codes::kCoord3D_AC32f || pf == codes::kCoord3D_AC32f_Planar) {
      size = 4;
    } else if (pf == codes::kBGRa12p || pf == codes::kRGBa12p) {
      size = 0;
    } else {
      std::uint32_t hi = pf >> 16;
      if (hi == codes::kMono16Bit || hi == codes::kColour48Bit || hi == codes::kColour64Bit) size = 2;
      if (hi == codes::kMono32Bit || hi == codes::kColour96Bit) size = 4;
    }
    if (size) swap_samples(f.image, length, size);
  }

  types::Frame out;
  out.data = std::move(f.image);
  out.frame_id = f.block_id;
  if (config_.tick_frequency) {
    // The product is formed in 128 bits, as 64 would overflow after some 18 billion ticks. 250
    // ticks at 125 MHz become 2000 ns.
    unsigned __int128 ns = static_cast<unsigned __int128>(l.timestamp) * 1000000000u / config_.tick_frequency;
    out.timestamp_ns = ns > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(ns);
  } else {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    out.timestamp_ns = since.count() > 0 ? static_cast<std::uint64_t>(
                                               std::chrono::duration_cast<nanoseconds>(since).count())
                                         : 0;
  }
  out.width = l.width;
  out.height = static_cast<std::uint32_t>(height);
  out.pixel_format = pf;
  ready_.push_back(std::move(out));
  // A whole frame proves the path at this packet size, as test packets would.
  if (!config_.test_note.empty()) {
    std::erase(stats_.notes, config_.test_note);
    config_.test_note.clear();
  }
}

// Returns true when the frame was evicted, so that i no longer names it, and false when the frame
// stays. Requests are only queued here and go out with send_pending.
bool StreamReceiver::resend_round(std::size_t i, Clock::time_point now) {
  PartialFrame& f = partials_[i];
  const PacketGeometry& g = geometry(f.extended);
  std::uint64_t end = f.last_data_id ? *f.last_data_id + 1 : std::uint64_t{g.max_packets} + 1;
  struct Range {
    std::uint64_t first, last;
  };
  std::vector<Range> ranges;
  for (std::uint64_t id = 0; id <= end; ++id) {
    if (get_bit(f.received, id)) continue;
    std::uint64_t first = id;
    while (id + 1 <= end && !get_bit(f.received, id + 1)) ++id;
    ranges.push_back({first, id});
  }
  // With the end unknown, a gap reaching to the limit may be packets not sent yet or ids the frame
  // does not have, so it is not asked for.
  if (!f.last_data_id && !ranges.empty() && ranges.back().last == end) ranges.pop_back();
  std::uint64_t count = f.last_data_id ? *f.last_data_id : f.payload_packets;
  const ResendPolicy& policy = config_.resend;
  std::uint64_t allowance = std::max<std::uint64_t>(count / 8, policy.min_allowance);
  auto total = [&ranges] {
    std::uint64_t t = 0;
    for (auto& r : ranges) t += r.last - r.first + 1;
    return t;
  };
  // While the trailer is missing, the last gap ends at its id. If the limits are exceeded, that
  // gap is dropped before the frame is judged, as complete can do without a trailer.
  if (f.last_data_id && !f.trailer && !ranges.empty() &&
      (f.resend_rounds >= policy.max_rounds || ranges.size() > policy.max_ranges || total() > allowance)) {
    ranges.pop_back();
  }
  if (ranges.empty()) {
    // Zero rounds keep housekeeping from calling again for a frame with nothing to ask for.
    f.resend_rounds = 0;
    return false;
  }
  // The size limits apply to the first round only; later rounds are limited by their number. With
  // 800 packets an eighth allows 100 missing, unless min_allowance is higher.
  if ((f.resend_rounds == 0 && (ranges.size() > policy.max_ranges || total() > allowance)) ||
      f.resend_rounds >= policy.max_rounds) {
    evict(i);
    return true;
  }
  if (f.requested.empty()) f.requested.assign(f.received.size(), 0);
  for (const auto& r : ranges) {
    double elapsed = std::chrono::duration<double>(now - refill_).count();
    // A bucket that refills with time and holds at most one second's worth: at 10000 packets per
    // second, 10 ms add 100. A range that does not fit is skipped, yet the round still counts and
    // a later one finds the gap again.
    budget_ = std::min(policy.packets_per_second, budget_ + policy.packets_per_second * std::max(elapsed, 0.0));
    refill_ = now;
    std::uint64_t len = r.last - r.first + 1;
    if (budget_ < static_cast<double>(len)) continue;
    budget_ -= static_cast<double>(len);
    for (std::uint64_t id = r.first; id <= r.last; ++id) set_bit(f.requested, id);
    pending_.push_back(ResendRequest{f.block_id, static_cast<std::uint32_t>(r.first), f.extended,
                                     static_cast<std::uint32_t>(r.last)});
    stats_.resend_requested += len;
  }
  ++f.resend_rounds;
  f.last_request = now;
  return false;
}

bool StreamReceiver::stall(std::size_t i, Clock::time_point now) {
  PartialFrame& f = partials_[i];
  f.stalled = true;
  if (complete(f)) {
    deliver(i);
    return true;
  }
  if (config_.resend_capable && f.resend_rounds == 0) return resend_round(i, now);
  return false;
}

void StreamReceiver::trailer_check(const PartialFrame&, const Trailer& t, const LeaderInfo& l,
                                   std::uint32_t s) const {
  if (t.height > l.height) {
    fail(fmt::format("GVSP trailer height {} does not fit the leader's {}", t.height, l.height));
  }
  std::uint64_t needed = line_bytes(l, trailer_lines(t, l));
  std::uint64_t n = t.id - 1;
  // Payload ids 1 to n precede the trailer. With 1000 bytes per packet and 2500 needed, trailer id
  // 4 fits; 3 leaves 2000 bytes, too few, and 5 means a packet too many. Chunk data may follow the
  // image, so then only the lower bound holds.
  if (n * s < needed || (!l.chunk && n > ceil_div(std::min(l.image_bytes, needed + l.padding_y), s))) {
    fail("GVSP trailer packet ID does not match image size");
  }
}

void StreamReceiver::on_leader(PartialFrame& f, std::uint32_t id, std::span<const std::uint8_t> p,
                               const PacketGeometry& g) {
  if (id != 0) fail("GVSP leader packet ID must be zero");
  if (p.size() < gvsp::kLeaderSize) fail("truncated GVSP image leader");
  std::uint16_t type = be16(&p[gvsp::kLeaderPayloadType]);
  if ((type & ~gvsp::kExtendedChunk) != gvsp::kImage) unsupported_payload(type);
  LeaderInfo l;
  l.timestamp = be64(&p[gvsp::kLeaderTimestamp]);
  l.pixel_format = be32(&p[gvsp::kLeaderPixelFormat]);
  l.width = be32(&p[gvsp::kLeaderWidth]);
  l.height = be32(&p[gvsp::kLeaderHeight]);
  l.padding_x = be16(&p[gvsp::kLeaderPaddingX]);
  l.padding_y = be16(&p[gvsp::kLeaderPaddingY]);
  l.chunk = type >= gvsp::kExtendedChunk;
  std::uint32_t bpp = l.bits_per_pixel();
  if (l.width == 0 || l.height == 0 || bpp < 1 || bpp > 64) fail("invalid GVSP image dimensions or pixel format");
  l.bytes_per_line = ceil_bits(static_cast<unsigned __int128>(l.width) * bpp);
  std::uint64_t strided;
  if (__builtin_mul_overflow(std::uint64_t{l.height}, l.bytes_per_line + l.padding_x, &strided) ||
      __builtin_add_overflow(strided, std::uint64_t{l.padding_y}, &strided)) {
    fail("GVSP image size overflow");
  }
  unsigned __int128 plain = static_cast<unsigned __int128>(ceil_bits(
                                static_cast<unsigned __int128>(bpp) * l.width * l.height)) +
                            l.padding_y;
  unsigned __int128 image_size = l.padding_x ? strided : plain;
  if (image_size > config_.payload_size) {
    fail(fmt::format("GVSP image exceeds configured payload size ({} > {})",
                     static_cast<std::uint64_t>(std::min<unsigned __int128>(image_size, UINT64_MAX)),
                     config_.payload_size));
  }
  // Each line is rounded up to whole bytes here, so for packed lines this can exceed the real
  // size; the cap keeps it within the buffer. The packet count taken from it is an upper estimate
  // that a short packet or the trailer corrects.
  l.image_bytes = std::min(config_.payload_size, strided);
  if (f.leader) {
    if (!(*f.leader == l)) fail("conflicting duplicate GVSP leader");
    return;
  }
  std::uint64_t needed = ceil_div(l.image_bytes, g.payload_per_packet);
  if (needed > kMaxPacketsPerImage) fail("GVSP image requires too many packets");
  if (!l.chunk && ceil_div(f.highest_end, g.payload_per_packet) > needed) {
    fail("GVSP payload packets do not match the image leader");
  }
  if (f.trailer) trailer_check(f, *f.trailer, l, g.payload_per_packet);
  // An end already fixed by a short packet or the trailer is more exact and stays.
  if (!l.chunk && !f.last_data_id) f.last_data_id = needed;
  f.leader = l;
  set_bit(f.received, 0);
}

void StreamReceiver::on_payload(PartialFrame& f, std::uint32_t id, std::span<const std::uint8_t> p,
                                const PacketGeometry& g) {
  std::uint64_t s = g.payload_per_packet;
  std::uint64_t len = p.size();
  if (id == 0 || len == 0 || len > s) fail("invalid GVSP image payload packet");
  // This also refuses a payload packet with the trailer's id, whose bit in received would
  // otherwise make it look like a duplicate.
  if (f.last_data_id && *f.last_data_id < id) fail("GVSP payload packet lies beyond image");
  std::uint64_t offset = (std::uint64_t{id} - 1) * s;
  if (offset >= config_.payload_size) fail("GVSP payload exceeds configured bounds");
  std::uint64_t copy = std::min(offset + len, config_.payload_size) - offset;
  if (f.has(id)) {
    std::uint64_t comparable = std::min(s, f.highest_end - offset);
    std::uint64_t n = std::min(copy, comparable);
    // Once data beyond this packet has come, it must have been full, so a repeat of another length
    // is a conflict. For the last packet only the bytes both have are compared.
    if ((f.highest_end > std::uint64_t{id} * s && len != comparable) ||
        std::memcmp(p.data(), f.image.data() + offset, n) != 0) {
      fail("conflicting duplicate GVSP payload packet");
    }
    return;
  }
  if (len < s) {
    // Only the last packet may be short: with 1000 per packet, a 2500-byte image ends with id 3
    // and 500 bytes. Data behind it or a trailer not numbered id + 1 contradicts that.
    if (offset < f.highest_end || (f.trailer && f.trailer->id != id + 1)) {
      fail("GVSP payload packet is short but not the last");
    }
    f.last_data_id = id;
  }
  // Allotted once at full size and zeroed, so the address stays fixed while the batch reads into
  // it, and bytes never received read as 0.
  if (f.image.empty()) f.image.assign(config_.payload_size, 0);
  std::uint8_t* place = f.image.data() + offset;
  // A packet read straight into its place needs no copy. Otherwise another held datagram may lie
  // there, such as a second copy of this packet, and must move out before it is overwritten.
  if (p.data() != place) {
    batch_.release(f.image.data(), id);
    std::memcpy(place, p.data(), copy);
  }
  set_bit(f.received, id);
  ++f.payload_packets;
  f.payload_bytes += copy;
  f.highest_end = std::max(f.highest_end, offset + len);
  if (get_bit(f.requested, id)) ++stats_.resend_recovered;
  // A resent packet does not pull the expectation back.
  if (hint_block_ != f.block_id || id + 1 > hint_next_) {
    hint_block_ = f.block_id;
    hint_next_ = id + 1;
  }
}

void StreamReceiver::on_trailer(PartialFrame& f, std::uint32_t id, std::span<const std::uint8_t> p,
                                const PacketGeometry& g) {
  if (id < 2 || p.size() < gvsp::kTrailerSize) fail("invalid GVSP image trailer");
  std::uint16_t type = be16(&p[gvsp::kTrailerPayloadType]);
  if ((type & ~gvsp::kExtendedChunk) != gvsp::kImage) fail("GVSP trailer is not an image");
  Trailer t{id, be32(&p[gvsp::kTrailerHeight])};
  if (f.trailer) {
    if (f.trailer->id != t.id || f.trailer->height != t.height) fail("conflicting duplicate GVSP trailer");
    return;
  }
  std::uint64_t n = std::uint64_t{id} - 1;
  // The trailer may lower the end estimated from the leader but not raise it, nor may it cut off
  // data already received.
  if ((f.last_data_id && *f.last_data_id < n) || ceil_div(f.highest_end, g.payload_per_packet) > n) {
    fail("GVSP trailer packet ID does not match image size");
  }
  if (f.leader) trailer_check(f, t, *f.leader, g.payload_per_packet);
  f.last_data_id = n;
  f.trailer = t;
  set_bit(f.received, id);
}

void StreamReceiver::process_packet(std::span<const std::uint8_t> data, Clock::time_point now) {
  process(Datagram{data.data(), data.size(), nullptr}, now);
}

void StreamReceiver::process(const Datagram& d, Clock::time_point now) {
  try {
    handle(d, now);
  } catch (PacketError& e) {
    last_error_ = e.text;
    // Other packet errors stop here: the text is kept for timeout_text and reception goes on.
    if (e.unsupported) throw Error(Category::unsupported, std::move(e.text));
  }
}

namespace {

// The fields of a GVSP packet header.
struct PacketHeader {
  std::uint16_t status = 0;
  unsigned format = 0;
  std::uint64_t block = 0;
  std::uint32_t id = 0;
  bool extended = false;
  std::size_t size = 0;  // of the header itself
};

// The header of a datagram, or nothing (with the packet error) when it is cut short.
std::optional<PacketHeader> read_header(const Datagram& datagram, std::optional<std::string>& error) {
  // Errors are returned and not thrown, as without a block id there is no frame for handle to
  // evict.
  if (datagram.size < gvsp::kHeaderSize) {
    error = "truncated GVSP header";
    return std::nullopt;
  }
  const std::uint8_t* d = datagram.head;
  PacketHeader h;
  h.extended = (d[gvsp::kFormat] & gvsp::kExtendedIdFlag) != 0;
  if (h.extended && datagram.size < gvsp::kExtendedHeaderSize) {
    error = "truncated extended GVSP header";
    return std::nullopt;
  }
  h.status = be16(&d[gvsp::kStatus]);
  h.format = d[gvsp::kFormat] & gvsp::kFormatMask;
  h.block = h.extended ? be64(d + gvsp::kBlockId64) : be16(d + gvsp::kBlockId16);
  const std::uint8_t* id24 = d + gvsp::kPacketId24;
  h.id = h.extended ? be32(d + gvsp::kPacketId32)
                    : (std::uint32_t{id24[0]} << 16) | (std::uint32_t{id24[1]} << 8) | id24[2];
  h.size = h.extended ? gvsp::kExtendedHeaderSize : gvsp::kHeaderSize;
  return h;
}

}  // namespace

std::ptrdiff_t StreamReceiver::find_partial(std::uint64_t block) const {
  for (std::size_t k = partials_.size(); k-- > 0;) {
    if (partials_[k].block_id == block) return static_cast<std::ptrdiff_t>(k);
  }
  return -1;
}

// True means the packet needs no more handling. The two unavailable statuses leave the frame as it
// is, so a later round can ask again; another status with the error bit ends the block. The rest
// return false and handle judges them.
bool StreamReceiver::settled_by_status(std::uint16_t status, std::ptrdiff_t at, std::uint64_t block) {
  if (status == gvsp::kNotYetAvailable || status == gvsp::kTemporarilyUnavailable) return true;
  if (!(status & gvsp::kErrorBit)) return false;
  if (at >= 0) {
    evict(static_cast<std::size_t>(at));
  } else {
    forget(block);
  }
  return true;
}

std::size_t StreamReceiver::open_partial(std::uint64_t block, bool extended, const PacketGeometry& g,
                                         Clock::time_point now) {
  // A new block stalls every frame before it, so they complete or ask again.
  for (bool again = true; again;) {
    // stall may erase entries, so the search restarts after each call; it ends because a frame
    // once marked stalled is skipped.
    again = false;
    for (std::size_t k = 0; k < partials_.size(); ++k) {
      if (partials_[k].stalled) continue;
      stall(k, now);
      again = true;
      break;
    }
  }
  while (partials_.size() > 3) evict(0);
  mark_loss_window(block, extended);
  PartialFrame f;
  f.block_id = block;
  f.extended = extended;
  // One bit per id from 0 to max_packets + 1, leader and trailer included. 1000 packets need 1002
  // bits, which is 16 words.
  f.received.assign((std::size_t{g.max_packets} + 2 + 63) / 64, 0);
  f.first_packet = now;
  f.last_packet = now;
  f.last_request = now;
  partials_.push_back(std::move(f));
  return partials_.size() - 1;
}

void StreamReceiver::after_packet(std::size_t at, unsigned format, Clock::time_point now) {
  PartialFrame& f = partials_[at];
  if (f.leader && f.trailer && f.last_data_id && f.has(*f.last_data_id) &&
      f.highest_end < line_bytes(*f.leader, trailer_lines(*f.trailer, *f.leader))) {
    fail(fmt::format("GVSP payload ends before the trailer's {} lines", trailer_lines(*f.trailer, *f.leader)));
  }
  // The trailer normally ends a frame, so the frame is delivered or asks for its gaps now. Until a
  // frame is stalled, a payload packet does not finish it, even if it is the last one.
  if (format == gvsp::kTrailer) {
    stall(at, now);
  } else if (f.stalled && complete(f)) {
    deliver(at);
  }
}

void StreamReceiver::handle(const Datagram& datagram, Clock::time_point now) {
  std::optional<PacketHeader> header = read_header(datagram, last_error_);
  if (!header) return;
  const PacketHeader& h = *header;
  ++stats_.packets_received;

  std::ptrdiff_t at = find_partial(h.block);
  if (at < 0 && recent(h.block)) return;

  try {
    if (settled_by_status(h.status, at, h.block)) return;
    if (h.status != gvsp::kSuccess && h.status != gvsp::kResent) {
      fail(fmt::format("GVSP camera error status 0x{:04x}", h.status));
    }
    if (h.format < gvsp::kLeader || h.format > gvsp::kPayload) {
      fail(fmt::format("unsupported GVSP packet content {}; multipart/GenDC/all-in packets are not supported",
                       h.format));
    }
    const PacketGeometry& g = geometry(h.extended);
    if (!g.valid) fail("invalid GVSP packet size");
    if (h.id > std::uint64_t{g.max_packets} + 1) fail("GVSP packet ID exceeds payload bounds");

    if (at < 0) {
      at = static_cast<std::ptrdiff_t>(open_partial(h.block, h.extended, g, now));
    } else {
      if (partials_[static_cast<std::size_t>(at)].extended != h.extended) {
        fail("GVSP frame mixes standard and extended IDs");
      }
      partials_[static_cast<std::size_t>(at)].last_packet = now;
    }

    PartialFrame& f = partials_[static_cast<std::size_t>(at)];
    std::span<const std::uint8_t> payload(datagram.payload ? datagram.payload : datagram.head + h.size,
                                          datagram.size - h.size);
    // Noted before on_payload sets the bit. A repeat adds nothing to the frame, so the checks
    // after the packet are skipped.
    bool duplicate_payload = h.format == gvsp::kPayload && h.id != 0 && f.has(h.id);
    if (h.format == gvsp::kLeader) {
      on_leader(f, h.id, payload, g);
    } else if (h.format == gvsp::kPayload) {
      on_payload(f, h.id, payload, g);
    } else {
      on_trailer(f, h.id, payload, g);
    }
    if (duplicate_payload) return;
    after_packet(static_cast<std::size_t>(at), h.format, now);
  } catch (PacketError&) {
    // Looked up again because opening or delivering frames may have shifted the indices. A block
    // without a frame is remembered too, so its other packets are dropped.
    if (std::ptrdiff_t k = find_partial(h.block); k >= 0) {
      evict(static_cast<std::size_t>(k));
    } else {
      forget(h.block);
    }
    throw;
  }
}

void StreamReceiver::housekeeping(Clock::time_point now, const std::function<void()>& check) {
  if (check) check();
  for (bool again = true; again;) {
    again = false;
    for (std::size_t k = 0; k < partials_.size(); ++k) {
      PartialFrame& f = partials_[k];
      if (k + 1 == partials_.size() && !f.in_progress()) continue;
      auto quiet = now - f.last_packet;
      const ResendPolicy& policy = config_.resend;
      // Checked by rank: a frame quiet for too long is evicted, a stalled one gets its next resend
      // round, and one not yet stalled is stalled, which delivers it or asks for the first time.
      // Each act changes what made it due, so the restarted scan ends.
      bool old = quiet >= policy.evict_after;
      bool act = old || (!f.stalled && quiet >= policy.stall_after) ||
                 (f.resend_rounds >= 1 && now - f.last_request >= policy.next_round_after);
      if (!act) continue;
      if (old) {
        evict(k);
      } else if (f.stalled) {
        resend_round(k, now);
      } else {
        stall(k, now);
      }
      again = true;
      break;
    }
  }
  send_pending();
  if (now >= keepalive_due_) {
    if (config_.stream_source) {
      static constexpr std::uint8_t zero[4] = {0, 0, 0, 0};
      send_to(socket_.get(), zero, *config_.stream_source);
    }
    keepalive_due_ = now + std::chrono::seconds(10);
  }
  housekeeping_due_ = now + milliseconds(10);
}

void StreamReceiver::send_pending() {
  if (pending_.empty()) return;
  auto requests = std::move(pending_);
  pending_.clear();
  for (const auto& r : requests) {
    // Wraps from 0xFFFF to 1 and so leaves out 0. Without a control endpoint the request is then
    // dropped.
    resend_id_ = resend_id_ == 0xFFFF ? 1 : static_cast<std::uint16_t>(resend_id_ + 1);
    if (!config_.camera_gvcp) continue;
    auto command = packetresend_command(r, resend_id_);
    send_to(socket_.get(), command, *config_.camera_gvcp);
  }
}

std::string StreamReceiver::timeout_text() const {
  std::string diagnosis;
  if (partials_.empty() && stats_.packets_received == packets_at_start_) {
    // Nothing ever came: what the test packets showed narrows the cause.
    if (config_.test == PacketTest::verified) {
      diagnosis = "no stream packet arrived since the stream started, though the camera's test packets reach this "
                  "computer; check AcquisitionStart and trigger mode, and that no other application took the "
                  "camera's stream";
    } else {
      diagnosis = fmt::format("no stream packet arrived from {} since the stream started{}; check AcquisitionStart "
                              "and trigger mode, that the camera streams to this computer, and that the firewall "
                              "allows inbound UDP from it",
                              config_.camera.text(),
                              config_.test == PacketTest::untested ? ", and no test packet before it" : "");
    }
  } else if (partials_.empty()) {
    diagnosis = fmt::format(
        "no complete image received; {} expired/evicted frame(s); check AcquisitionStart, trigger mode and stream "
        "firewall",
        stats_.incomplete_frames);
  } else if (partials_.size() == 1 && partials_[0].leader && partials_[0].payload_packets == 0 &&
             !partials_[0].trailer) {
    diagnosis = fmt::format(
        "an image leader arrived but no image data; {} expired/evicted frame(s); check trigger mode and trigger "
        "source",
        stats_.incomplete_frames);
  } else {
    const PartialFrame& n = partials_.back();
    diagnosis = fmt::format(
        "{} incomplete frame(s), newest has {} bytes and {} packets, leader {}, trailer {}; {} expired/evicted "
        "frame(s)",
        partials_.size(), n.payload_bytes, n.payload_packets, n.leader.has_value(), n.trailer.has_value(),
        stats_.incomplete_frames);
  }
  std::string tail = last_error_ ? "; last packet error: " + *last_error_ : "";
  return "frame receive timed out; " + diagnosis + tail;
}

types::FrameResult StreamReceiver::next_frame(nanoseconds timeout, const std::function<void()>& check) {
  if (check) check();
  last_error_.reset();
  auto now = Clock::now();
  auto deadline = now + std::clamp<nanoseconds>(timeout, milliseconds(1), std::chrono::seconds(30));
  // Housekeeping this late means the socket was not read for a while. Packets may be waiting
  // there, so the quiet times start anew and frames are not evicted for the caller's pause.
  if (now > housekeeping_due_ + milliseconds(10)) {
    for (auto& f : partials_) {
      f.last_packet = now;
      f.last_request = now;
    }
  }
  for (;;) {
    if (auto f = pop_ready()) return std::move(*f);
    if (now >= housekeeping_due_) {
      housekeeping(now, check);
      if (auto f = pop_ready()) return std::move(*f);
    }
    // Tested after both pops so that a finished frame wins over the time-out.
    if (now >= deadline) return types::frame_miss(types::FrameMissKind::timed_out, timeout_text());
    if (batch_.empty()) {
      nanoseconds wait = deadline - now;
      if (config_.stream_source) {
        wait = std::min<nanoseconds>(wait, std::max<nanoseconds>(keepalive_due_ - now, milliseconds(10)));
      }
      bool busy = partials_.size() >= 2 || (partials_.size() == 1 && partials_[0].in_progress());
      if (busy) wait = std::min<nanoseconds>(wait, milliseconds(10));
      // The kernel time-out is changed only when the wait changes noticeably.
      bool keep;
      if (busy) {
        keep = wait <= milliseconds(10) && receive_timeout_ <= milliseconds(10);
      } else {
        auto diff = wait > receive_timeout_ ? wait - receive_timeout_ : receive_timeout_ - wait;
        keep = diff <= milliseconds(10);
      }
      if (!keep) {
        if (int err = set_receive_timeout(socket_.get(), wait)) throw Error::os(err);
        receive_timeout_ = wait;
      }
      // A camera that paces its packets would wake this thread for every
      // one or two of them: while this thread keeps up with a frame (the
      // last call found fewer than it could take), the packets still to
      // come gather in the socket for a while before the next call.
      if (busy) {
        const nanoseconds gather = std::min({gather_time(), deadline - now, housekeeping_due_ - now});
        if (gather > nanoseconds(0)) {
          std::this_thread::sleep_for(gather);
          now = Clock::now();
        }
      }
      const Expectation expect = expectation();
      int n = batch_.receive(socket_.get(), expect);
      int err = n < 0 ? errno : 0;
      short_batch_ = n >= 0 && static_cast<unsigned>(n) < std::clamp(expect.take_at_most, 1u, ReceiveBatch::kMessages);
      // One clock reading serves the whole batch: its datagrams were queued
      // by the time the call returned.
      now = Clock::now();
      if (n < 0) {
        if (err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT || err == ECONNRESET) continue;
        throw Error::os(err, "receiving GVSP frame");
      }
      if (n == 0) continue;
    }
    // Held datagrams are taken one per turn, as from the socket, so a frame
    // completed early in a batch is returned before the rest are looked at.
    const Datagram* d = batch_.take();
    if (!d) continue;
    process(*d, now);
    send_pending();
  }
}

nanoseconds StreamReceiver::gather_time() const {
  // Packets the newest frame must have had to tell their pace, at most as
  // many as one call takes gathered, and never a wait long enough to let a
  // camera that speeds up overrun the socket.
  constexpr std::uint64_t kPaceFrom = 8;
  constexpr std::uint64_t kGathered = ReceiveBatch::kMessages * 3 / 4;
  constexpr nanoseconds kLongest = milliseconds(1);
  if (!short_batch_ || partials_.empty()) return nanoseconds(0);
  const PartialFrame& f = partials_.back();
  // At least 7 payload packets are needed, which also keeps the division below from dividing by 0.
  if (!f.leader || !f.last_data_id || f.payload_packets + 1 < kPaceFrom) return nanoseconds(0);
  const std::uint64_t due = *f.last_data_id + 1;  // payload and trailer
  const std::uint64_t have = std::min(f.payload_packets, *f.last_data_id) + (f.trailer ? 1 : 0);
  if (have >= due) return nanoseconds(0);
  const nanoseconds pace = (f.last_packet - f.first_packet) / static_cast<std::int64_t>(f.payload_packets);
  // If 100 packets took 1 ms, the pace is 10 us; with 30 to come the wait is 300 us, and with 60
  // it is 480 us, as kGathered is 48.
  return std::min(kLongest, pace * static_cast<std::int64_t>(std::min(due - have, kGathered)));
}

Expectation StreamReceiver::expectation() {
  Expectation e;
  // Before the newest frame has bytes to read into, its leader and first
  // payload packet are taken on their own: what follows then finds them.
  bool starting = partials_.empty() || partials_.back().image.empty();
  e.take_at_most = starting ? 2 : ReceiveBatch::kMessages;
  // With no payload seen yet, or its frame gone, nothing is expected and the batch reads whole
  // datagrams into its own buffers.
  if (!hint_block_) return e;
  for (std::size_t k = partials_.size(); k-- > 0;) {
    PartialFrame& f = partials_[k];
    if (f.block_id != *hint_block_) continue;
    const PacketGeometry& g = geometry(f.extended);
    if (f.image.empty() || !g.valid) return e;
    std::uint64_t limit = f.last_data_id ? std::min<std::uint64_t>(*f.last_data_id, g.max_packets) : g.max_packets;
    std::uint32_t count = 0;
    std::uint64_t id = hint_next_;
    // Stops at the first id already received: datagram m is aimed at id first_id + m, so the run
    // must have no holes.
    for (; count < ReceiveBatch::kMessages && id <= limit && !f.has(id); ++id) {
      // read_split subtracts the offset from the image size, so an offset at or past the end must
      // not be offered.
      if ((id - 1) * g.payload_per_packet >= f.image.size()) break;
      ++count;
    }
    if (count == 0) return e;
    e.image = f.image.data();
    e.image_size = f.image.size();
    e.block_id = f.block_id;
    e.extended = f.extended;
    e.first_id = hint_next_;
    e.count = count;
    e.payload_per_packet = g.payload_per_packet;
    // When the frame's end is in sight, the call ends with its trailer and
    // the next leader, so that the next frame's payload waits for its bytes.
    e.take_at_most = f.last_data_id && id > *f.last_data_id ? count + 2 : ReceiveBatch::kMessages;
    return e;
  }
  return e;
}

}  // namespace rudivedava::transport::gige
