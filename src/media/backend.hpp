#pragma once
// The camera backend of every FFmpeg-decoded source: the media input
// (decoder, first frame, pacing, end of file, reconnection) and its small
// register image with its own GenICam XML.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "media/decoder.hpp"
#include "media/native.hpp"
#include "types/types.hpp"

namespace rudivedava::media {


bool is_auth_failure_line(std::string_view text);

enum class Pacing : std::uint8_t { live = 0, on_request = 1, just_started = 2 };

// Asked while a media input opens, every kOpenPoll at most: true gives the
// opening up, its decoder stopped, with open_cancelled_code.
using Cancelled = std::function<bool()>;
inline constexpr std::chrono::milliseconds kOpenPoll{200};
inline constexpr ErrorCode open_cancelled_code{"media.open_cancelled"};

struct MediaSettings {
  std::string source;
  Nanos open_timeout{std::chrono::seconds(10)};
  bool native = false;
  std::vector<Mode> modes;
  std::vector<std::string> input_formats;
  std::optional<std::size_t> selected;
  Size current;
  bool size_requested = false;
  double frame_rate = 0;
  Work work;  // of the decoders it starts
};

std::vector<std::uint8_t> read_register(const std::vector<std::uint8_t>& image, std::uint64_t address,
                                        std::size_t length);
std::string xml_for_mode(bool writable, const std::vector<Mode>& modes, bool playback);

class MediaBackend : public types::Backend {
 public:
  explicit MediaBackend(MediaSettings settings);
  ~MediaBackend() override;

  void open_input(const Cancelled& cancelled = {});
  std::vector<std::string> decoder_arguments() const;
  // The miss to report after the stream ended: lost (reconnecting),
  // abandoned, or a time-out while attempts go on.
  types::FrameMiss schedule_reconnect(const std::string& reason);
  // A frame arrived at `now`: after a reconnection, 10 s of frames make the
  // stream healthy again, so its next loss starts the cycle over.
  void note_frame(Clock::time_point now);
  Error unsupported(std::uint32_t width, std::uint32_t height, double rate) const;

  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override;
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) override;
  std::string xml() override;
  void start(std::uint64_t payload_size) override;
  void request_frame() override;
  types::FrameResult next_frame(types::Duration timeout) override;
  void stop() override;

  const MediaSettings& settings() const { return s_; }
  Pacing pacing() const { return pacing_; }
  bool acquiring() const { return acquiring_; }
  bool real_time() const { return real_time_; }
  bool has_decoder() const { return decoder_ != nullptr; }
  const Decoder* decoder() const { return decoder_.get(); }
  std::uint32_t attempts() const { return attempts_; }
  // When the next decoder of a lost stream starts; none while healthy.
  std::optional<Clock::time_point> reconnect_at() const { return reconnect_at_; }

 private:
  bool local_file() const;
  std::vector<std::uint8_t> image() const;
  void drop_decoder();
  void write_rate(double r);
  void write_side(bool width, std::uint32_t v);
  types::Frame deliver(types::Frame f);

  MediaSettings s_;
  bool acquiring_ = false;
  bool real_time_ = true;
  Pacing pacing_ = Pacing::just_started;
  std::unique_ptr<Decoder> decoder_;
  std::optional<types::Frame> pending_;
  std::optional<Clock::time_point> reconnect_at_;
  Nanos delay_{0};
  std::optional<Clock::time_point> healthy_since_;
  std::uint32_t attempts_ = 0;
  std::uint32_t auth_failures_ = 0;
};

}  // namespace rudivedava::media
