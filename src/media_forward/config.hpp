#pragma once
// The description of one forwarding or recording and the shared rules for
// its codec, bit rate, frame-rate fraction, output arguments and container.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "media/program.hpp"
#include "storage/policy.hpp"

namespace rudivedava::media {

inline constexpr std::uint64_t kDefaultMaxFileBytes = 536870912;

// What a forwarding or recording writes, checked also where no encoder
// runs yet (a command's own checks).
struct ForwardSettings {
  storage::StoragePolicy storage;
  std::string output;
  std::string codec = "h264";
  std::string encoder = "auto";
  std::string bitrate = "4M";
  std::optional<std::string> destination;
  double fps = 30;
  std::uint64_t max_file_bytes = kDefaultMaxFileBytes;
  // The person accepts that the secret of an output FFmpeg can take only
  // on its command line stands there (secret_stays_visible).
  bool allow_visible_secret = false;

  void validate() const;
};

// A forwarding about to start: what it writes and what its encoder may use.
struct ForwardConfig : ForwardSettings {
  explicit ForwardConfig(Work encoder_work) : work(std::move(encoder_work)) {}
  Work work;  // of the encoder it starts
};

struct RecordingFile {
  std::string path;
  std::string muxer;  // matroska, mp4, mpegts or webm
};

std::uint64_t parse_bitrate(std::string_view text);
// The fraction nearest a positive frame rate whose terms fit in 31 bits,
// exact when one exists.
std::pair<std::uint32_t, std::uint32_t> fps_fraction(double fps);
// The exact fraction, or an error: a Jetson pipeline takes no other.
std::pair<std::uint32_t, std::uint32_t> jetson_fps_fraction(double fps);
std::vector<std::string> output_arguments(std::string_view output);
std::optional<RecordingFile> recording_container(std::string_view output);
bool is_recording(std::string_view output);
// What an output's address carries that redaction hides (a stream key, a
// passphrase, a sign-in, a token, a nested address with one) and that
// would stand on FFmpeg's command line, where every local user can read it:
// `needed` for an RTMP(S) or SRT output, whose secret FFmpeg takes there
// alone; `unused` for a TCP or UDP output, whose FFmpeg protocols take no
// sign-in or token, so that the secret would only leak.
enum class VisibleSecret : std::uint8_t { none, needed, unused };
VisibleSecret visible_secret(std::string_view output);
bool secret_stays_visible(std::string_view output);
void validate_forward_output(std::string_view output);
// Made when a Forwarder is created: an automatic encoder choice that cannot
// succeed on this host fails now rather than at the first frame.
void check_auto_encoder(const ForwardConfig& config);

}  // namespace rudivedava::media
