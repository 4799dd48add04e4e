#include "gui/features/connect_bar/field/plan.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "gui/format/format.hpp"
#include "media/url.hpp"

namespace rudivedava::gui {

std::optional<std::string> connect_plan_text(std::string_view text, std::span<const types::CameraInfo> known,
                                             FileState file, const camera::SourceFamilies& families) {
  if (text.empty()) return std::nullopt;
  // The families know their own forms; a bare address yields to a local
  // file of that name, as opening it does.
  std::optional<camera::ConnectPlan> after_files;
  for (const auto& family : families.all()) {
    std::optional<camera::ConnectPlan> plan = family->plan(text, known);
    if (!plan) continue;
    if (!plan->after_files) return std::move(plan->text);
    if (!after_files) after_files = std::move(plan);
  }
  if (file == FileState::a_file) return "Will try the video file";
  if (after_files) return std::move(after_files->text);
  for (const auto& c : known)
    if (c.id == text || c.serial == text) return fmt::format("Will try {} · S/N {}", c.model, c.serial);
  return std::nullopt;
}

LocalKind local_device_kind(const types::CameraInfo& camera, const camera::SourceFamilies& families) {
  if (!families.describe(camera).capabilities.media_source || !media::is_device_id(camera.id))
    return LocalKind::not_local;
  return camera.model.starts_with("Capture screen") ? LocalKind::screen : LocalKind::webcam;
}

std::optional<std::string> local_camera_label(std::string_view id, std::string_view name) {
  if (!media::is_device_id(id)) return std::nullopt;
  const std::string_view kind = name.starts_with("Capture screen") ? "Screen" : "Webcam";
  std::string_view rest = id.substr(id.find(':') + 1);
  if (rest.starts_with("video=")) rest.remove_prefix(6);
  if (rest.empty() || rest == name) return fmt::format("{} · this computer", kind);
  if (std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fmt::format("#{} · {}", rest, kind);
  return fmt::format("{} · {}", rest, kind);
}

std::string welcome_choice_label(const types::CameraInfo& camera, const camera::SourceFamilies& families) {
  if (local_device_kind(camera, families) != LocalKind::not_local)
    if (auto label = local_camera_label(camera.id, camera.model)) return *label;
  // A record with neither address nor serial would read "S/N  · …": its id
  // is then what tells it apart.
  const std::string first = camera.address || !camera.serial.empty()
                                ? format::camera_title(families, camera.address, camera.serial)
                                : format::camera_label(families, camera.id);
  // A hub camera's vendor names the hub's kind.
  const bool hub = families.describe(camera.id, {}).frame_class == camera::FrameClass::hub;
  const std::string second = hub ? camera.vendor : std::string(camera.transport.display());
  return fmt::format("{} · {}", first, second);
}

}  // namespace rudivedava::gui
