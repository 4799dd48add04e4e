#pragma once
// Host cameras through FFmpeg. On Linux these are V4L2 devices
// (v4l2:/dev/videoN); AVFoundation and DirectShow sources are refused.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "json/record.hpp"
#include "media/url.hpp"

namespace rudivedava::media {

class Programs;

inline constexpr double kRateTolerance = 0.01;

struct RateRange {
  double min = 0;
  double max = 0;
};

struct SizeRange {
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  double min_fps = 0;
};

struct Mode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<RateRange> rate;
  std::optional<std::size_t> input_format;
  std::optional<SizeRange> size_range;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> intervals;  // DirectShow, 100 ns units
};

struct NativeInput {
  std::string format;  // FFmpeg input format, "v4l2"
  std::string input;   // FFmpeg input name, the device path
};

// None for sources that are no host camera; throws for host cameras of
// other platforms.
std::optional<NativeInput> native_input(std::string_view source);

// A host camera as FFmpeg lists it: its selector ("v4l2:/dev/video0") and
// the name its driver gives, else its device path.
struct NativeDevice {
  std::string backend;  // "v4l2"
  std::string id;
  std::string name;
  bool operator==(const NativeDevice&) const = default;
};

// The host cameras, with FFmpeg's listing as it printed it.
struct NativeDevices {
  std::vector<NativeDevice> devices;
  std::string diagnostic;
  std::string platform;  // "linux"
  bool operator==(const NativeDevices&) const = default;
};

const json::Record<NativeDevice>& record_of(const NativeDevice*);
const json::Record<NativeDevices>& record_of(const NativeDevices*);

// `programs`: the process's, whose FFmpeg lists them.
NativeDevices native_devices_with_timeout(std::chrono::nanoseconds timeout, Programs& programs);
// The device list in FFmpeg's "-sources v4l2" text.
NativeDevices parse_v4l2_sources(std::string_view text);

bool is_camera_access_denied(std::string_view text);

struct ProbedModes {
  std::vector<Mode> modes;
  std::vector<std::string> input_formats;
};
// Sizes of every input format of a V4L2 device ("-list_formats all");
// never fails: an empty result opens the camera as requested.
// `programs` as a source's work has them (none: see ffmpeg_path).
ProbedModes v4l2_modes(const std::string& input, Programs& programs);
ProbedModes parse_v4l2_formats(std::string_view text);

// Mode notions shared by the choice and the register writes.
bool fits(const Mode& m, std::uint32_t w, std::uint32_t h);
bool accepts(const Mode& m, std::uint32_t w, std::uint32_t h, double rate);
bool range_contains(const Mode& m, double rate);
std::uint64_t rate_hundredths(const Mode& m);
double round2(double v);
std::string mode_name(const Mode& m);

struct ModeChoice {
  std::optional<std::size_t> index;
  double fps = 30;
  std::optional<Size> size;
};

// Throws the unsupported-mode error (built by make_unsupported) when no
// mode matches the request.
ModeChoice choose_mode(const std::vector<Mode>& modes, std::optional<Size> size, std::optional<double> fps,
                       std::string_view source);
// "{w}x{h}@{r} is not supported by {label}; supported: ..."
std::string unsupported_text(const std::vector<Mode>& modes, std::uint32_t w, std::uint32_t h, double rate,
                             std::string_view source);
std::string source_label(std::string_view source);

}  // namespace rudivedava::media
