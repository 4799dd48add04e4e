#pragma once
// Sends one camera's frames to a network destination or into a recording
// file through an encoder child started by the first frame.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "destination/resolve.hpp"
#include "media_forward/config.hpp"
#include "media_forward/layout.hpp"
#include "media_forward/queue.hpp"
#include "media/program.hpp"
#include "storage/writer.hpp"
#include "types/types.hpp"

namespace rudivedava::media {

struct RecordedFile {
  std::string path;
  std::string sha256;
  std::string codec;
  std::string encoder;
  std::optional<std::string> destination;
  std::uint64_t bytes = 0;
  std::uint64_t started_ms = 0;
  std::uint64_t ended_ms = 0;
  double fps = 0;
};

struct ForwardStats {
  std::string encoder;
  std::optional<std::string> error;
  std::optional<RecordedFile> recording;
  std::uint64_t accepted = 0, written = 0, dropped = 0, late = 0;
  bool stalled = false;
};

enum class Pipeline { ffmpeg, gstreamer_i420, gstreamer_rgba };

// What an encoder launch needs to build its FFmpeg command line.
struct EncoderPlan {
  std::string encoder;
  std::string pix_fmt;
  std::uint32_t width = 0, height = 0;
  double fps = 30;
  std::string bitrate;
  bool yuv422 = false;
  bool rgb_input = false;
  std::optional<std::pair<std::string, unsigned>> preset_threads;  // libx264 / libx265
  std::optional<RecordingFile> recording;
  std::vector<std::string> network_output;  // output_arguments for a stream
};

std::string gop_text(double fps);
std::vector<std::string> encoder_command_line(const EncoderPlan& plan);
// The output end shared by the FFmpeg encoder and the GStreamer relay.
std::vector<std::string> output_tail(const EncoderPlan& plan);
std::vector<std::string> gstreamer_arguments(std::uint32_t width, std::uint32_t height, bool color, double fps,
                                             std::string_view bitrate, std::string_view encoder);
std::vector<std::string> relay_arguments();
// veryfast, superfast or ultrafast for the load of one x264/x265 encoder.
std::string x26x_preset(std::uint32_t width, std::uint32_t height, double fps, unsigned threads, bool efficient);

class Forwarder {
 public:
  // A recording file is admitted through `ledgers`, which outlive the
  // forwarder.
  static std::unique_ptr<Forwarder> create(storage::Ledgers& ledgers, ForwardConfig config);
  static std::unique_ptr<Forwarder> with_resolved(storage::Ledgers& ledgers, ForwardConfig config,
                                                  std::optional<destination::Resolved> resolved,
                                                  std::unique_ptr<storage::StorageWriter> writer);
  ~Forwarder();
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;

  bool push(types::Frame frame);
  ForwardStats stats() const;
  void stop();
  std::optional<std::string> recording_path() const;
  const ForwardConfig& config() const { return config_; }
  // The older outputs that retention deleted to admit the recording file,
  // each returned once.
  std::vector<storage::Removal> take_removed() { return std::exchange(removed_, {}); }

 private:
  struct Run;
  struct Shutdown;
  Forwarder(storage::Ledgers& ledgers, ForwardConfig config);
  // The encoder of a run: the first candidate that works (auto), or the
  // named one once checked against this FFmpeg and the codec.
  std::string choose_encoder(const Executable& exe, const std::string& codec, std::uint32_t width,
                             std::uint32_t height) const;
  void spawn(std::uint32_t width, std::uint32_t height, const RawLayout& layout);
  Shutdown shut_down(Run& run);
  std::optional<Error> finish(Run& run, Shutdown& result);
  std::string log_text(const Run& run) const;

  storage::Ledgers& ledgers_;
  ForwardConfig config_;
  std::unique_ptr<storage::StorageWriter> writer_;
  std::vector<storage::Removal> removed_;
  ForwardStats last_;
  std::unique_ptr<Run> run_;
  std::optional<destination::Resolved> destination_;
  std::optional<std::string> skipped_encoder_;
};

}  // namespace rudivedava::media
