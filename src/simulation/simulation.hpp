#pragma once
// The simulate command: its presets and the options of `simulate run`,
// their checks, and the start of a virtual camera from them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "camera/families.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "simulation/server/virtual_camera.hpp"

namespace rudivedava::simulation {

using server::Ipv4;

enum class Preset : std::uint8_t { gige, rtsp, onvif, vision };

std::string_view preset_word(Preset p);
// The help text of a preset value.
std::string_view preset_help(Preset p);

struct RunOptions {
  Preset preset = Preset::onvif;
  std::optional<std::filesystem::path> source;
  Ipv4 bind{0x7F000001};
  std::optional<Ipv4> advertise;
  std::uint16_t gige_port = 3956;
  std::uint16_t rtsp_port = 8554;
  std::uint16_t onvif_port = 8080;
  std::string name = "Rudivedava virtual camera";
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<double> fps;
  std::optional<std::string> bitrate;
  std::optional<std::string> duration;

  // The first failing check, thrown; nothing when all pass.
  void validate() const;
  // Opens and configures the source camera (the pattern camera through
  // `families`) and serves it, with the process's `settings` and FFmpeg
  // `programs`.
  server::VirtualCameraServer start(const camera::SourceFamilies& families, std::chrono::milliseconds timeout,
                                    runtime::Settings& settings, std::shared_ptr<media::Programs> programs) const;
  // Serves a source camera that is open and configured: one that reports
  // no image payload is refused and released before anything starts.
  // Its RTSP encoder runs the FFmpeg of `programs`.
  server::VirtualCameraServer serve(camera::Camera camera, std::shared_ptr<media::Programs> programs,
                                    runtime::Settings& settings) const;
  // The effective values: the option, or the preset's default.
  std::uint32_t effective_width() const;
  std::uint32_t effective_height() const;
  double effective_fps() const;
  std::string effective_bitrate() const;
  server::ServerOptions server_options(std::shared_ptr<media::Programs> programs) const;
};

struct Presets {};
using SimulationCommand = std::variant<Presets, RunOptions>;

// A preset as `simulate presets` lists it: a GigE Vision preset names its
// pixel format, the others their codec and bitrate.
struct PresetInfo {
  std::optional<std::string> bitrate;
  std::optional<std::string> codec;
  std::uint64_t fps = 0;
  std::uint64_t height = 0;
  std::string name;
  std::optional<std::string> pixel_format;
  std::string protocol;
  std::string purpose;
  std::uint64_t width = 0;
  bool operator==(const PresetInfo&) const = default;
};

struct PresetListing {
  std::vector<PresetInfo> presets;
  bool operator==(const PresetListing&) const = default;
};

const json::Record<PresetInfo>& record_of(const PresetInfo*);
const json::Record<PresetListing>& record_of(const PresetListing*);

PresetListing preset_listing();
// Its document, keys in byte order.
json::Value presets();

}  // namespace rudivedava::simulation
