#pragma once
// Identity records, transport kinds, figures and frames shared by every
// camera source, and the register-access and backend contract.

#include <array>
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

// How a camera is reached: an open code, the word of the family whose
// cameras use it. Each family takes its own with `Transport::of`, and code
// outside the families compares against the family's value rather than
// naming a word. The stored words stay in one list here because records are
// read deep below the families, and an unknown word is refused with the
// words accepted. Transports compare by their place in that list, never by
// an address, so a value made in a loaded module equals the program's.
class Transport {
 public:
  // "gig_e", "usb3", ... : the only form read back.
  static constexpr std::array<std::string_view, 6> kWords = {"gig_e", "usb3", "simulator", "media", "scanner", "hub"};

  // A value never set is the simulator's, as records have always defaulted.
  constexpr Transport();

  // The transport of a stored word; any other word does not compile.
  static consteval Transport of(std::string_view word) {
    for (std::size_t i = 0; i < kWords.size(); ++i) {
      if (kWords[i] == word) return Transport(static_cast<std::uint8_t>(i));
    }
    throw "not a stored transport word";
  }
  static std::optional<Transport> from_word(std::string_view word);
  // Reads the word, refusing any other with the words accepted
  // ("unknown variant `x`, expected one of `gig_e`, ...").
  static Transport read(const json::In& in);
  // The words in the form the record readers and schemas take.
  static json::WordSet words();

  constexpr std::string_view word() const { return kWords[index_]; }
  // "GigE", "USB3", ... : for people, never parsed.
  std::string_view display() const;

  constexpr bool operator==(const Transport&) const = default;

 private:
  constexpr explicit Transport(std::uint8_t index) : index_(index) {}
  std::uint8_t index_;
};

constexpr Transport::Transport() : Transport(of("simulator")) {}

json::Value transport_to_value(Transport t);
// Inserts "transport" with the word into an object being built.
void write_transport_field(json::Value& object, Transport t);
// Writes the key "transport" with the word into a record being written.
void serialize_transport(json::Writer& w, Transport t);

struct CameraInfo {
  std::string id;  // the selector that reopens this camera
  Transport transport;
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

// What a source can do. The family that owns a camera record states all of
// it for the record (`camera::SourceFamilies::describe`), so that nobody
// else asks which transport a camera uses; an open backend states the
// first three, the ones the engine acts on, and leaves the rest to the
// record.
struct Capabilities {
  // A frame comes only for a shot asked of it, one shot at a time (a
  // document scanner): it is not inspected, forwarded, driven
  // automatically or polled between shots.
  bool triggered_shots = false;
  // It takes a network budget (optimize_network).
  bool network_budget = false;
  // A shot changes its features, so they are read again after one.
  bool features_after_shot = false;

  // It scans pages of paper: no live picture, a capture scans.
  bool document_scanner = false;
  // It delivers a running picture: live view, recording and forwarding.
  bool streams = false;
  // Its frames can be triggered in software (a GenICam TriggerSoftware
  // command, where the camera offers one).
  bool software_trigger = false;
  // Its pixels are lines of a line-scan sensor, distances, or
  // temperatures, as its detected profile says.
  bool line_scan = false;
  bool depth_pixels = false;
  bool thermal_pixels = false;
  // It may ask for a user name and password (ONVIF cameras, network
  // streams).
  bool needs_sign_in = false;
  // A built-in pattern: no device behind it.
  bool simulated = false;
  // A GigE Vision or USB3 Vision camera.
  bool machine_vision = false;
  // The network scan finds it and checks its adapter, link and packet
  // size (GigE Vision).
  bool network_scan = false;
  // Played as a media source (a stream, a file, a host camera): its
  // pixel format is what the decoder delivers, and a stalled picture
  // means its address, sign-in or camera permission.
  bool media_source = false;

  bool operator==(const Capabilities&) const = default;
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
  // An earlier client went away leaving the camera's stream open: the
  // camera may still be acquiring for it, and a camera that keeps sending
  // where it sent at acquisition start never reaches this one's stream.
  virtual bool left_streaming() const { return false; }
};

// Error categories across process boundaries: the word of the first link
// carrying "usage" or one of the six categories, outermost first.
std::optional<std::string_view> error_transport_code(const Error& e);
// The error another process sent: its text, the category of a known word
// and the names of its chain's codes (Error::code_names there).
Error error_from_transport(std::optional<std::string_view> word, std::string message,
                           std::vector<std::string> code_names = {});

}  // namespace rudivedava::types

namespace rudivedava::json {

template <class T>
struct Codec;

// Records hold a transport as its word.
template <>
struct Codec<types::Transport> {
  static types::Transport read(const In& in) { return types::Transport::read(in); }
  static void write(Writer& w, types::Transport t) { w.string(t.word()); }
  static Value value(types::Transport t) { return Value(std::string(t.word())); }
  static Value schema();
};

}  // namespace rudivedava::json
