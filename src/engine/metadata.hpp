#pragma once
// The records a capture produces besides the image: the camera settings in
// force, the description of each frame, the metadata document embedded in
// every saved image, and the saved-file record for the session's dataset.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "camera/camera.hpp"
#include "runtime/identity.hpp"
#include "context/context.hpp"
#include "engine/capture_host.hpp"
#include "json/json.hpp"
#include "storage/admission.hpp"
#include "types/types.hpp"

namespace rudivedava::engine {

inline constexpr std::string_view kProgramVersion = runtime::kVersion;

struct CaptureSettings {
  std::string vendor;
  std::string model;
  json::Value values = json::Value::object();  // feature name -> boolean, number or text
};

// Reads the exposure, gain, rate, trigger, binning, offset and mirror
// features the camera has; a failed read leaves the feature out.
CaptureSettings capture_settings(camera::Camera& camera);

// The text without control characters, cut to `limit` characters.
std::string tidy_text(std::string_view text, std::size_t limit);

// {"id", "width", "height", "pixel_format", "timestamp_ns"}.
json::Value frame_json(const types::Frame& frame);

json::Value capture_metadata(const types::Frame& frame, std::uint64_t wall_ms, const CaptureSettings& settings,
                             const context::Context& context);

// The system clock in milliseconds since 1970: 0 before it, saturating.
std::uint64_t wall_clock_ms();

// The path made absolute without resolving links, as text (invalid UTF-8
// replaced); the path as given when that fails.
std::string absolute_text(const std::filesystem::path& path);

// What a stored image says about itself in the saved-files log.
struct SavedFacts {
  const types::Frame* frame = nullptr;
  std::string_view format;
  std::uint64_t wall_ms = 0;
  std::optional<std::uint64_t> job_id;  // a scheduled job's file
  const context::Context* context = nullptr;
};

void note_saved_file(CaptureHost& host, const std::optional<std::string>& destination,
                     const std::filesystem::path& saved, const storage::Saved& stored, const SavedFacts& facts);

}  // namespace rudivedava::engine
