#pragma once
// What connecting to a typed text will try, said before anything is
// contacted ("Will try a webcam"), and the labels of the host's own capture
// devices and of a camera choice. Pure and quick: the views call them on
// every pass.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "camera/families.hpp"
#include "types/types.hpp"

namespace rudivedava::gui {

// Whether the typed text names an existing file, as far as a check said.
enum class FileState : std::uint8_t { not_probed, not_a_file, a_file };

// The plan line for the typed text; none when there is nothing to say (or
// nothing yet: a text that may be a file is not known to be one).
std::optional<std::string> connect_plan_text(std::string_view text, std::span<const types::CameraInfo> known,
                                             FileState file, const camera::SourceFamilies& families);

enum class LocalKind : std::uint8_t { not_local, webcam, screen };

// Host capture devices are media cameras whose id is a device selector;
// a device named "Capture screen …" is a screen.
LocalKind local_device_kind(const types::CameraInfo& camera, const camera::SourceFamilies& families);

// "#0 · Webcam", "Screen · this computer", "FaceTime HD · Webcam"; none for
// ids that are no device selector.
std::optional<std::string> local_camera_label(std::string_view id, std::string_view name);

// The detail line of a camera choice: a device's label, else its address
// (or serial number) and the hub kind or transport.
std::string welcome_choice_label(const types::CameraInfo& camera, const camera::SourceFamilies& families);

}  // namespace rudivedava::gui
