#pragma once
// Identity records, transport kinds, figures and frames shared by every
// camera source, and the register-access and backend contract.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera_profile/profile.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::types {

enum class Transport : std::uint8_t { gig_e, usb3, simulator, media, scanner };

// "gig_e", "usb3", ... : the only form read back.
std::string_view transport_word(Transport t);
// "GigE", "USB3", ... : for people, never parsed.
std::string_view transport_display(Transport t);
std::optional<Transport> transport_from_word(std::string_view word);
json::WordSet words_of(Transport);
json::Value transport_to_value(Transport t);
// Inserts "transport" with the word into an object being built.
void write_transport_field(json::Value& object, Transport t);
// Writes the key "transport" with the word into a record being written.
void serialize_transport(json::Writer& w, Transport t);

struct CameraInfo {
  std::string id;  // the selector that reopens this camera
  Transport transport = Transport::simulator;
  std::string vendor;
  std::string model;
  std::string serial;
  std::optional<std::string> address;
  camera_profile::CameraProfile profile;

  json::Value to_value() const;
  // Field by field, in declaration order.
  void write(json::Writer& w) const;
  static CameraInfo from_value(const json::Value& v);
  static CameraInfo from_slice(std::string_view text);
  static CameraInfo read(const json::In& in);

  bool operator==(const CameraInfo&) const = default;
};

struct TransportStats {
  std::optional<std::uint32_t> packet_size;
  std::optional<std::uint64_t> receive_buffer_bytes;
  std::uint64_t packets_received = 0;
  std::uint64_t resend_requested = 0;
  std::uint64_t resend_recovered = 0;
  std::uint64_t incomplete_frames = 0;
  std::uint64_t lost_frames = 0;
  std::vector<std::string> notes;

  // The object of eight keys, document order.
  json::Value to_value() const;
  void write(json::Writer& w) const;
  static std::optional<TransportStats> from_value(const json::Value& v);
  static std::optional<TransportStats> from_slice(std::string_view text);
  static std::optional<TransportStats> read(const json::In& in);

  bool operator==(const TransportStats&) const = default;
};

// Writes the key "transport" with null or the figures' object.
void write_stats_field(json::Value& object, const std::optional<TransportStats>& stats);

// One delivered image, exactly as the source delivered it.
struct Frame {
  std::vector<std::uint8_t> data;
  std::uint64_t frame_id = 0;
  std::uint64_t timestamp_ns = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pixel_format = 0;  // PFNC code
};

// Whether a frame goes to the preview ring at once or only when the ring
// is due for one.
enum class Publish : std::uint8_t { when_due, now };

// Frames are shared read-only once delivered: one allocation, no copies.
using SharedFrame = std::shared_ptr<const Frame>;
inline SharedFrame share(Frame&& f) { return std::make_shared<const Frame>(std::move(f)); }

// The result of tuning a GigE Vision camera's stream.
struct NetworkTuning {
  std::optional<std::uint32_t> packet_size;
  std::optional<std::uint64_t> throughput_limit_bps;
  std::vector<std::string> changes;
  std::vector<std::string> warnings;

  json::Value to_value() const;
  void write(json::Writer& w) const;
  static NetworkTuning read(const json::In& in);

  bool operator==(const NetworkTuning&) const = default;
};

using Duration = std::chrono::milliseconds;

// Why a wait brought no frame. These are ordinary outcomes that a capture
// loop branches on every frame, so they come back as values; failures (a
// source that was not started, a broken transport) are still thrown.
enum class FrameMissKind : std::uint8_t {
  timed_out,  // no frame within the wait; the stream goes on
  lost,       // the stream was lost and the source is reconnecting
  ended,      // the stream came to its end
  finished,   // a video file played to its end
  abandoned,  // reconnecting was given up: no more frames come
};

struct FrameMiss {
  FrameMissKind kind = FrameMissKind::timed_out;
  Error error;  // what to tell, e.g. "USB frame capture timed out"
};

using FrameResult = Result<Frame, FrameMiss>;

inline Unexpected<FrameMiss> frame_miss(FrameMissKind kind, Error error) { return {{kind, std::move(error)}}; }
inline Unexpected<FrameMiss> frame_miss(FrameMissKind kind, std::string text) {
  return frame_miss(kind, Error(std::move(text)));
}
// The value, or throws the miss's error: for callers to whom a miss is a failure.
template <class T>
T take(Result<T, FrameMiss>&& r) {
  if (!r) throw std::move(r).error().error;
  return *std::move(r);
}

// Raw access to device register memory.
class RegisterIo {
 public:
  virtual ~RegisterIo() = default;
  // Exactly `length` bytes, or throws.
  virtual std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) = 0;
  virtual void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) = 0;
};

// What a source offers the engine beside its frames.
struct Capabilities {
  // A frame comes only for a shot asked of it, one shot at a time (a
  // document scanner): it is not inspected, forwarded, driven
  // automatically or polled between shots.
  bool triggered_shots = false;
  // It takes a network budget (optimize_network).
  bool network_budget = false;
  // A shot changes its features, so they are read again after one.
  bool features_after_shot = false;
};

// A camera source: register access plus description, streaming and frames.
class Backend : public RegisterIo {
 public:
  virtual Capabilities capabilities() const { return {}; }
  virtual std::string xml() = 0;
  virtual void start(std::uint64_t payload_size) = 0;
  // Sources that must ask for every frame do it here; the others need not.
  virtual void request_frame() {}
  // The next frame, or why none came within the timeout (a value, not an
  // exception); throws only on failure.
  virtual FrameResult next_frame(Duration timeout) = 0;
  virtual void stop() = 0;
  virtual NetworkTuning optimize_network(std::uint64_t payload_size);
  virtual std::optional<TransportStats> stats() { return std::nullopt; }
};

// Error categories across process boundaries: the word of the first link
// carrying "usage" or one of the six categories, outermost first.
std::optional<std::string_view> error_transport_code(const Error& e);
// The error another process sent: its text, the category of a known word
// and the names of its chain's codes (Error::code_names there).
Error error_from_transport(std::optional<std::string_view> word, std::string message,
                           std::vector<std::string> code_names = {});

}  // namespace rudivedava::types
