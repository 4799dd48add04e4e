#pragma once
// The encoder side of the virtual RTSP camera: the H.264 access units the
// FFmpeg child produces, queued for every session to send, the splitter that
// cuts the child's Annex B output into them, and the SDP built from their
// parameter sets.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transport/gige/socket.hpp"

namespace rudivedava::simulation::server::rtsp {

using Bytes = std::vector<std::uint8_t>;
using transport::gige::Ipv4;

struct AccessUnit {
  std::vector<Bytes> nal_units;  // without start codes; the delimiter first
  std::uint64_t index = 0;       // from 1 in encoder order
  std::uint64_t size = 0;
  std::uint32_t timestamp = 0;  // 90 kHz
  bool key = false;
};
using SharedUnit = std::shared_ptr<const AccessUnit>;

inline constexpr std::size_t kMaxUnits = 128;
inline constexpr std::uint64_t kMaxQueueBytes = 16777216;
// FFmpeg, the usual client, times 20 frame intervals of an H.264 stream
// before it opens it; a joining client that gets that many at once shows a
// picture without waiting for the live stream to deliver them.
inline constexpr std::uint64_t kJoinUnits = 21;

// round(n * 90000 / rate), half away from zero, saturated to 64 bits, cut to 32.
std::uint32_t rtp_timestamp(std::uint64_t n, double rate);

class EncodedStream {
 public:
  // Keeps the first failure only; wakes every waiter either way.
  void fail(std::string text);
  std::optional<std::string> failure() const;
  std::uint64_t latest_index() const;
  // Where a joining client starts (the index before the first unit it is
  // sent): just before a queued key unit, so that it decodes a picture at
  // once instead of waiting up to a whole key frame interval. The newest key
  // unit that leaves at least `kJoinUnits` units to send, else the oldest
  // queued key unit; the newest index when none is queued.
  std::uint64_t join_point() const;
  // Publishes one coded picture: parameter sets replace the known ones, the
  // queue keeps at most 128 units and 16 MiB.
  void publish(std::vector<Bytes> nal_units, std::uint64_t index, double rate);
  // The SDP once parameter sets are known, waiting at most `wait` for them.
  std::string sdp(Ipv4 host, std::uint32_t width, std::uint32_t height, double rate,
                  std::chrono::nanoseconds wait = std::chrono::seconds(5));
  // The first unit after `last_sent`, a key unit when `need_key` is set or
  // the session fell behind; null when none qualifies.
  SharedUnit next_after(std::uint64_t last_sent, bool need_key) const;
  std::size_t queued() const;
  std::uint64_t queued_bytes() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<SharedUnit> units_;
  std::uint64_t total_bytes_ = 0;
  Bytes sps_, pps_;
  std::optional<std::string> failure_;
};

// Cuts an Annex B byte stream into NAL units and NAL units into access
// units at every delimiter; a complete unit with a slice is handed on.
class AnnexBSplitter {
 public:
  // Feeds output bytes; returns a failure text when limits are broken.
  std::optional<std::string> feed(const std::uint8_t* data, std::size_t n, EncodedStream& stream, double rate);

 private:
  std::optional<std::string> take_nal(Bytes nal, EncodedStream& stream, double rate);
  Bytes buffer_;
  std::vector<Bytes> pending_;
  std::uint64_t pending_bytes_ = 0;
  std::uint64_t counter_ = 1;
};

}  // namespace rudivedava::simulation::server::rtsp
