#pragma once
// Document scanners through the scanner companion executable on SANE:
// "scanner:sane:DEVICE" selectors, discovery, the support report and the
// backend that delivers one page per requested frame.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "camera/families.hpp"
#include "json/json.hpp"
#include "types/types.hpp"

namespace rudivedava::scanner {

// The transport of document scanners.
inline constexpr types::Transport transport = types::Transport::of("scanner");
// What a scanner can do: a page for each shot asked, no running picture.
inline constexpr types::Capabilities capabilities{
    .triggered_shots = true, .features_after_shot = true, .document_scanner = true};

struct Selector {
  std::string device;  // the SANE device name, e.g. "test:0"
};

// Syntax only.
Selector parse_selector(std::string_view selector);

// The identity of the scanner a selector names (no device access).
types::CameraInfo info(std::string_view selector);

// The scanner backend of a record of transport scanner; asks the helper for
// the device's options. A page not delivered by page_deadline is abandoned
// and its helper killed.
std::unique_ptr<types::Backend> open(const types::CameraInfo& record,
                                     std::chrono::milliseconds page_deadline = std::chrono::minutes(2));

// The scanners the helper reports within the timeout.
std::vector<types::CameraInfo> discover(std::chrono::milliseconds timeout);

// The support report written under "scanners".
json::Value doctor();

// The helper executable: RUDIVEDAVA_SCANNER_HELPER when set, else
// rudivedava-scanner-helper beside this program.
std::filesystem::path helper_path();

std::shared_ptr<const camera::SourceFamily> family();

// ---- the helper protocol, for the backend and its tests ----

struct Options {
  std::vector<std::uint32_t> resolutions;  // a list, or
  std::optional<std::pair<std::uint32_t, std::uint32_t>> resolution_range;
  std::vector<std::string> modes;
  std::vector<std::string> sources;
};

struct Page {
  std::uint32_t width = 0, height = 0;
  std::uint32_t pixel_format = 0;  // Mono8 or RGB8
  std::vector<std::uint8_t> data;
};

// One request to a fresh helper; the reply, or throws with the helper's
// message. A helper that does not answer by the deadline is killed:
// "timeout waiting for scanner helper".
json::Value ask(const json::Value& request, std::chrono::milliseconds deadline);
Options options(std::string_view device, std::chrono::milliseconds deadline);
Page scan_page(std::string_view device, std::uint32_t resolution, std::string_view mode, std::string_view source,
               std::chrono::milliseconds deadline);

// Lines of 1-bit pixels (1 = black) as Mono8 (black 0, white 255).
std::vector<std::uint8_t> lineart_to_mono8(std::span<const std::uint8_t> bits, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t bytes_per_line);

}  // namespace rudivedava::scanner
