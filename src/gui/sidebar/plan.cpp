/*
 * Puts into words what connecting to a typed address would do, and names cameras for the lists
 * that offer them. connect_plan_text tests the text against one kind of source after another and
 * the first match wins, so the order of its tests is part of its meaning. It opens nothing: it
 * works from the text, the known cameras and a file state that the caller has already found out.
 * The label functions below it share the device prefixes with each other through device_selector.
 */
#include "gui/sidebar/plan.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "camera/media_transport.hpp"
#include "gui/format/format.hpp"
#include "hubs/selector/selector.hpp"
#include "media/url.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui {

namespace {

constexpr std::array<std::string_view, 3> kDevicePrefixes{"avfoundation:", "v4l2:", "dshow:"};

// The prefixes are matched in lower case only, and each ends in a colon, which local_camera_label
// relies on when it cuts the prefix off.
bool device_selector(std::string_view id) {
  return std::any_of(kDevicePrefixes.begin(), kDevicePrefixes.end(), [&](std::string_view p) { return id.starts_with(p); });
}

// Four decimal numbers of 0 to 255 between dots; a number with a leading
// zero is refused, as it could be read as octal.
bool dotted_ipv4(std::string_view text) {
  int parts = 0;
  std::size_t at = 0;
  while (true) {
    std::size_t end = text.find('.', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(at, end - at);
    // At most three digits also keeps `value` at 999 or below, so the sum cannot overflow before
    // the check against 255.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    // Only the end of the text stops the loop. After a trailing dot, as in "10.0.0.1.", it runs
    // once more, finds an empty part and refuses the text.
    if (end == text.size()) break;
    at = end + 1;
  }
  return parts == 4;
}

// Changes the letters a to z alone, whatever the locale; other bytes, such as those of UTF-8, stay
// as they are.
std::string ascii_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string hub_plan(std::string_view text, std::span<const types::CameraInfo> known) {
  hubs::Selector selector;
  try {
    selector = hubs::Selector::parse(text);
  } catch (const std::exception&) {
    return "Hub cameras look like hub:NAME/CAMERA";
  }
  // The camera's canonical address; how its frames are fetched does not
  // tell cameras apart.
  hubs::Selector bare = selector;
  // With the stream mode and the frame rate reset, a text that asks for either still compares
  // equal to the id of the same camera.
  bare.stream = hubs::StreamMode::automatic;
  bare.fps.reset();
  const std::string address = bare.address();
  for (const auto& c : known)
    if (c.id == address) return fmt::format("Will open {} from {} hub {}", c.model, c.vendor, selector.name);
  // A camera missing from the known list is no error: the text parsed, so the attempt is announced
  // without a model.
  return fmt::format("Will try {} on hub {}", selector.camera, selector.name);
}

std::optional<std::string> url_plan(std::string_view text, const camera::SourceFamilies& families) {
  for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
    const std::string before = sys::ascii_lower(text.substr(0, colon));
    if (text.substr(colon + 1).starts_with("//")) {
      if (before == "file") return "Will try the video file";
      return fmt::format("Will try {} at {}", ascii_upper(before), format::camera_label(families, text));
    }
    if (before == "v4l2" || before == "dshow" || before == "avfoundation") return "Will try a webcam";
  }
  return "Will try the video file";
}

}  // namespace

std::optional<std::string> connect_plan_text(std::string_view text, std::span<const types::CameraInfo> known,
                                             FileState file, const camera::SourceFamilies& families) {
  if (text.empty()) return std::nullopt;
  if (sys::starts_with_ascii_ci(text, "onvif:")) {
    std::string label = format::camera_label(families, text);
    // Cuts the label at its first slash. Without one, find gives npos, the larger value, and min
    // keeps the whole label.
    label.resize(std::min(label.size(), label.find('/')));
    return fmt::format("Will try ONVIF at {}", label);
  }
  if (sys::starts_with_ascii_ci(text, "hub:")) return hub_plan(text, known);
  // Has to come before the plain "sim:" test, which would match these texts as well.
  if (text.size() > 10 && text.starts_with("sim:replay:")) return "Will loop the test file or folder as a simulated camera";
  if (text.starts_with("sim:")) return "Will try a simulated camera";
  if (text.starts_with("scanner:")) return "Will try a document scanner";
  if (media::is_url_source(text)) return url_plan(text, families);
  if (file == FileState::a_file) return "Will try the video file";
  std::string_view rest = text;
  while (rest.starts_with("gige:")) rest.remove_prefix(5);
  if (rest.size() <= 15 && dotted_ipv4(rest)) return fmt::format("Will try GigE Vision at {}", rest);
  for (const auto& c : known)
    if (c.id == text || c.serial == text) return fmt::format("Will try {} · S/N {}", c.model, c.serial);
  return std::nullopt;
}

LocalKind local_device_kind(const types::CameraInfo& camera) {
  // Both the transport and the prefix must match, so a network stream of the media transport is
  // not taken for a local device.
  if (camera.transport != camera::media_transport || !device_selector(camera.id)) return LocalKind::not_local;
  return camera.model.starts_with("Capture screen") ? LocalKind::screen : LocalKind::webcam;
}

std::optional<std::string> local_camera_label(std::string_view id, std::string_view name) {
  if (!device_selector(id)) return std::nullopt;
  const std::string_view kind = name.starts_with("Capture screen") ? "Screen" : "Webcam";
  std::string_view rest = id.substr(id.find(':') + 1);
  if (rest.starts_with("video=")) rest.remove_prefix(6);
  // The empty case must be caught before the digit test, since all_of is true for an empty range.
  // "v4l2:0" becomes "#0 · Webcam"; a rest equal to the name adds nothing and gives "Webcam · this
  // computer".
  if (rest.empty() || rest == name) return fmt::format("{} · this computer", kind);
  if (std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fmt::format("#{} · {}", rest, kind);
  return fmt::format("{} · {}", rest, kind);
}

std::string welcome_choice_label(const types::CameraInfo& camera, const camera::SourceFamilies& families) {
  if (local_device_kind(camera) != LocalKind::not_local)
    if (auto label = local_camera_label(camera.id, camera.model)) return *label;
  // The serial number stands in when the camera has no address.
  const std::string first =
      camera.address ? format::camera_label(families, *camera.address) : fmt::format("S/N {}", camera.serial);
  // A hub camera's vendor names the hub's kind.
  const bool hub = families.describe(camera.id, {}).frame_class == camera::FrameClass::hub;
  const std::string second = hub ? camera.vendor : std::string(camera.transport.display());
  return fmt::format("{} · {}", first, second);
}

}  // namespace rudivedava::gui
