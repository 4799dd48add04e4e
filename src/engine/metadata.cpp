/*
 * Gathers what is recorded beside an image: camera settings, frame facts, clock time and the
 * dataset entry. capture_settings reads the camera into a plain value, and capture_metadata joins
 * that value with one frame's facts and context, so a single reading can serve several frames.
 * Once a file is stored, note_saved_file builds its record and hands it to the host. No state is
 * kept between calls.
 */
#include "engine/metadata.hpp"

#include <array>
#include <chrono>
#include <limits>
#include <system_error>

#include "frame/pixel_format.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::engine {

namespace {

// Where two spellings of a feature are listed, such as ExposureTime and ExposureTimeAbs, whichever
// the camera has is recorded under its own name. The size is explicit, so a new name needs a
// larger number.
constexpr std::array<std::string_view, 19> kSettingFeatures{
    "ExposureTime",     "ExposureTimeAbs",         "ExposureAuto", "Gain",        "GainRaw",
    "GainAuto",         "BlackLevel",              "Gamma",        "BalanceWhiteAuto",
    "AcquisitionFrameRate", "AcquisitionFrameRateAbs", "TriggerMode", "TriggerSource",
    "BinningHorizontal", "BinningVertical",        "OffsetX",      "OffsetY",     "ReverseX",
    "ReverseY",
};

// Tab and newline count as controls too; 32 (space) and 160 are the first values kept after each
// range.
bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

}  // namespace

CaptureSettings capture_settings(camera::Camera& camera) {
  CaptureSettings s;
  s.vendor = tidy_text(camera.info().vendor, 128);
  s.model = tidy_text(camera.info().model, 128);
  const auto& nodes = camera.nodes();
  if (nodes.size() == 0) return s;
  for (std::string_view name : kSettingFeatures) {
    if (!nodes.contains(name)) continue;
    json::Value v;
    try {
      v = nodes.value(camera.backend(), name);
    } catch (const std::exception&) {
      continue;  // an unreadable feature is simply not recorded
    }
    // Numbers and booleans keep their JSON type; a value of another kind, such as null or an
    // array, is left out.
    if (v.is_boolean() || v.is_number()) {
      s.values[std::string(name)] = std::move(v);
    } else if (v.is_string()) {
      s.values[std::string(name)] = tidy_text(v.get_ref<const std::string&>(), 64);
    }
  }
  return s;
}

// The limit counts code points, not bytes, and dropped control characters do not use it up: "a",
// tab, "b" with limit 2 gives "ab". An invalid sequence counts as one replacement character.
std::string tidy_text(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < text.size() && copied < limit) {
    std::size_t start = i;
    auto c = utf8::next_code_point(text, i);
    if (!c) {
      utf8::append(out, U'\uFFFD');
      ++copied;
      continue;
    }
    if (is_control(*c)) continue;
    out.append(text.substr(start, i - start));
    ++copied;
  }
  return out;
}

// Passes the pixel format on as the frame holds it, whereas capture_metadata writes its name.
json::Value frame_json(const types::Frame& frame) {
  json::Value v = json::Value::object();
  v["id"] = frame.frame_id;
  v["width"] = frame.width;
  v["height"] = frame.height;
  v["pixel_format"] = frame.pixel_format;
  v["timestamp_ns"] = frame.timestamp_ns;
  return v;
}

json::Value capture_metadata(const types::Frame& frame, std::uint64_t wall_ms, const CaptureSettings& settings,
                             const context::Context& context) {
  json::Value m = json::Value::object();
  m["rudivedava"] = kProgramVersion;
  m["frame_id"] = frame.frame_id;
  m["timestamp_ns"] = frame.timestamp_ns;
  m["wall_ms"] = wall_ms;
  m["width"] = frame.width;
  m["height"] = frame.height;
  m["pixel_format"] = frame::pixel_format_name(frame.pixel_format);
  // One known name is enough for the member to appear; the other is then an empty string.
  if (!settings.vendor.empty() || !settings.model.empty()) {
    m["camera"] = json::Value{{"vendor", settings.vendor}, {"model", settings.model}};
  }
  if (!settings.values.empty()) m["settings"] = settings.values;
  if (!context.empty()) {
    json::Value c = json::Value::object();
    for (const auto& [k, v] : context) c[k] = v;
    m["context"] = std::move(c);
  }
  return m;
}

std::uint64_t wall_clock_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // Cast to unsigned, a negative count would turn into an enormous time.
  if (ms < 0) return 0;
  return static_cast<std::uint64_t>(ms);
}

std::string absolute_text(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path abs = path.empty() ? path : std::filesystem::absolute(path, ec);
  // When absolute fails it returns an empty path, so the given path is put back.
  if (path.empty() || ec) abs = path;
  return utf8::lossy(abs.native());
}

// facts.frame must be set, as it is read unchecked; a null context leaves the record's context at
// its default. The presence of job_id alone decides between "schedule" and "capture".
void note_saved_file(CaptureHost& host, const std::optional<std::string>& destination,
                     const std::filesystem::path& saved, const storage::Saved& stored, const SavedFacts& facts) {
  const types::Frame& frame = *facts.frame;
  dataset::SavedFile file;
  file.wall_ms = facts.wall_ms;
  file.path = absolute_text(saved);
  file.bytes = stored.bytes;
  file.sha256 = stored.sha256;
  file.destination = destination;
  if (facts.context) file.context = *facts.context;
  file.kind = dataset::SavedCapture{frame.frame_id,
                                    frame.timestamp_ns,
                                    frame.width,
                                    frame.height,
                                    frame.pixel_format,
                                    std::string(facts.format),
                                    facts.job_id ? "schedule" : "capture",
                                    facts.job_id};
  host.push_saved(std::move(file));
}

}  // namespace rudivedava::engine
