#pragma once
// The receive side of one GVSP stream: packets in, whole frames out, with
// resend requests for what went missing.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transport/gige/receive_batch.hpp"
#include "transport/gige/socket.hpp"
#include "types/types.hpp"

namespace rudivedava::transport::gige {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint32_t kMaxPacketsPerImage = 262144;

struct PacketGeometry {
  bool valid = false;
  std::uint32_t payload_per_packet = 0;
  std::uint32_t max_packets = 0;
  static PacketGeometry make(std::uint32_t packet_size, std::uint64_t payload_size, bool extended);
};

struct LeaderInfo {
  std::uint64_t timestamp = 0;
  std::uint64_t bytes_per_line = 0;
  std::uint16_t padding_x = 0;
  std::uint16_t padding_y = 0;
  std::uint64_t image_bytes = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pixel_format = 0;
  bool chunk = false;
  std::uint32_t bits_per_pixel() const { return (pixel_format >> 16) & 0xFF; }
  bool operator==(const LeaderInfo&) const = default;
};

struct Trailer {
  std::uint32_t id = 0;
  std::uint32_t height = 0;
};

struct PartialFrame {
  std::uint64_t block_id = 0;
  bool extended = false;
  std::optional<std::uint64_t> last_data_id;
  std::vector<std::uint8_t> image;
  std::vector<std::uint64_t> received;
  std::vector<std::uint64_t> requested;
  Clock::time_point first_packet;
  Clock::time_point last_packet;
  Clock::time_point last_request;
  std::optional<LeaderInfo> leader;
  std::uint64_t payload_packets = 0;
  std::uint64_t payload_bytes = 0;
  std::uint64_t highest_end = 0;
  std::optional<Trailer> trailer;
  bool stalled = false;
  std::uint8_t resend_rounds = 0;

  bool has(std::uint64_t id) const { return id / 64 < received.size() && (received[id / 64] >> (id % 64)) & 1; }
  bool in_progress() const { return leader || payload_packets > 0 || trailer; }
};

struct ResendRequest {
  std::uint64_t block_id = 0;
  std::uint32_t first = 0;
  bool extended = false;
  std::uint32_t last = 0;
};

// The PACKETRESEND command for one range.
std::vector<std::uint8_t> packetresend_command(const ResendRequest& r, std::uint16_t request_id);

// When and how much the receiver asks again for missing packets.
struct ResendPolicy {
  std::chrono::milliseconds stall_after{10};       // a quiet frame is completed or repaired
  std::chrono::milliseconds next_round_after{20};  // since the frame's last round
  std::chrono::milliseconds evict_after{250};      // a frame quiet this long is dropped
  std::uint8_t max_rounds = 3;
  std::size_t max_ranges = 32;       // more gaps than this drop the frame
  std::uint64_t min_allowance = 16;  // missing packets allowed: max(packets / 8, this)
  double packets_per_second = 4096;  // request budget, also its burst
};

// What the camera's test packets showed of the stream's path before it
// started: they came three times in a row at the chosen size, some came but
// never three in a row, or none came at all (many cameras fire none).
enum class PacketTest : std::uint8_t { verified, unverified, untested };

struct ReceiverConfig {
  std::uint32_t packet_size = 0;
  std::uint64_t payload_size = 0;
  Ipv4 camera;
  std::optional<Endpoint> camera_gvcp;
  std::optional<Endpoint> stream_source;
  bool resend_capable = false;
  PacketTest test = PacketTest::untested;
  // The note that says the size was not proven by test packets; the first
  // whole frame proves it, and the note goes.
  std::string test_note;
  bool big_endian = false;
  bool byte_order_quirk = false;
  std::uint64_t tick_frequency = 0;
  ResendPolicy resend;
};

class StreamReceiver {
 public:
  // Takes the bound receive socket; its receive time-out is assumed to be 10 ms.
  StreamReceiver(Fd socket, const ReceiverConfig& config, types::TransportStats stats);

  // Waits for the next whole frame; `check` runs before the wait and in
  // every housekeeping pass and throws when the camera cannot be trusted.
  types::FrameResult next_frame(std::chrono::nanoseconds timeout, const std::function<void()>& check);

  // One datagram from the camera (already filtered by sender).
  void process_packet(std::span<const std::uint8_t> data, Clock::time_point now);
  void housekeeping(Clock::time_point now, const std::function<void()>& check);
  void send_pending();

  std::optional<types::Frame> pop_ready();
  const types::TransportStats& stats() const { return stats_; }
  types::TransportStats& stats() { return stats_; }
  const std::deque<PartialFrame>& partials() const { return partials_; }
  const std::optional<std::string>& last_packet_error() const { return last_error_; }
  const std::vector<ResendRequest>& pending() const { return pending_; }
  int socket() const { return socket_.get(); }

 private:
  void process(const Datagram& d, Clock::time_point now);
  void handle(const Datagram& d, Clock::time_point now);
  // The steps of handle: the frame of a block (-1 when none), a status that
  // settles the packet by itself (ignored, or its block abandoned), a new
  // frame for a block, and what a packet's arrival completes.
  std::ptrdiff_t find_partial(std::uint64_t block) const;
  bool settled_by_status(std::uint16_t status, std::ptrdiff_t at, std::uint64_t block);
  std::size_t open_partial(std::uint64_t block, bool extended, const PacketGeometry& g, Clock::time_point now);
  void after_packet(std::size_t at, unsigned format, Clock::time_point now);
  // The payload packets expected next, for reading them into their frame.
  Expectation expectation();
  // How long the packets still to come of the frame under way are left to
  // gather in the socket before the next call takes them.
  std::chrono::nanoseconds gather_time() const;
  void on_leader(PartialFrame& f, std::uint32_t id, std::span<const std::uint8_t> p, const PacketGeometry& g);
  void on_payload(PartialFrame& f, std::uint32_t id, std::span<const std::uint8_t> p, const PacketGeometry& g);
  void on_trailer(PartialFrame& f, std::uint32_t id, std::span<const std::uint8_t> p, const PacketGeometry& g);
  void trailer_check(const PartialFrame& f, const Trailer& t, const LeaderInfo& l, std::uint32_t s) const;
  bool complete(const PartialFrame& f) const;
  // Stalls the frame at index i; true when the frame list changed.
  bool stall(std::size_t i, Clock::time_point now);
  // Outcome of a resend round: true when the frame was evicted.
  bool resend_round(std::size_t i, Clock::time_point now);
  void evict(std::size_t i);
  void deliver(std::size_t i);
  void forget(std::uint64_t block_id);
  bool recent(std::uint64_t block_id) const;
  void mark_loss_window(std::uint64_t block_id, bool extended);
  std::uint64_t block_diff(std::uint64_t id, std::uint64_t base, bool extended) const;
  const PacketGeometry& geometry(bool extended) const { return extended ? extended_ : standard_; }
  std::string timeout_text() const;

  Fd socket_;
  ReceiverConfig config_;
  ReceiveBatch batch_;
  PacketGeometry standard_;
  PacketGeometry extended_;
  types::TransportStats stats_;
  std::deque<PartialFrame> partials_;
  std::deque<types::Frame> ready_;
  std::deque<std::uint64_t> recent_;
  struct {
    bool valid = false;
    bool extended = false;
    std::uint64_t base = 0;
    std::uint64_t lo = 0, hi = 0;  // 128-bit mask
  } loss_;
  std::vector<ResendRequest> pending_;
  double budget_ = 4096.0;
  Clock::time_point refill_;
  std::optional<std::string> last_error_;
  Clock::time_point housekeeping_due_;
  Clock::time_point keepalive_due_;
  std::chrono::nanoseconds receive_timeout_{std::chrono::milliseconds(10)};
  bool short_batch_ = false;  // the last call took fewer datagrams than it could
  std::uint16_t resend_id_ = 0;
  std::uint64_t packets_at_start_ = 0;
  // The latest accepted payload packet: its frame most likely goes on with
  // the next id.
  std::optional<std::uint64_t> hint_block_;
  std::uint32_t hint_next_ = 0;
};

}  // namespace rudivedava::transport::gige
