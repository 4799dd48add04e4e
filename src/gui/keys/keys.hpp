#pragma once
// Key bindings: the workbench's 32 actions, their bindings on three desktop
// platforms, the chord a key press forms, and the hint text shown beside a
// control's label. Linux runs platform 2.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/platform/input.hpp"

namespace rudivedava::gui::keys {

// Platform numbers: 0 = macOS, 1 and 2 the other desktops (they differ in
// Redo, CloseWindow and Quit). This program runs platform 2.
inline constexpr int mac = 0;
inline constexpr int platform_one = 1;
inline constexpr int linux_platform = 2;

// Key codes: a character key is its Unicode scalar value (letters lower
// case); the named keys sit just above the Unicode range.
namespace code {
inline constexpr std::uint32_t F1 = 0x110000;
inline constexpr std::uint32_t F5 = 0x110001;
inline constexpr std::uint32_t F11 = 0x110002;
inline constexpr std::uint32_t Enter = 0x110003;
inline constexpr std::uint32_t Escape = 0x110004;
inline constexpr std::uint32_t Space = 0x110005;
inline constexpr std::uint32_t Left = 0x110006;
inline constexpr std::uint32_t Right = 0x110007;
inline constexpr std::uint32_t PageUp = 0x110008;
inline constexpr std::uint32_t PageDown = 0x110009;
}  // namespace code

struct Chord {
  std::uint32_t key = 0;
  bool command = false;  // Ctrl off macOS
  bool control = false;  // only on macOS
  bool option = false;   // Alt off macOS
  bool shift = false;
  friend bool operator==(const Chord&, const Chord&) = default;
};

enum class Action : std::uint8_t {
  undo, redo, discover_cameras, connect_address, connect_camera, close_panel, toggle_streaming, capture_and_save,
  capture_all, toggle_recording, toggle_auto, search_features, features_panel, capture_panel, video_panel, zoom_in,
  zoom_out, zoom_to_fit, actual_pixels, activity_log, camera_features, capture_settings, image_only, histogram,
  focus_region, copy_session_command, full_screen, guide, quick_command, settings, close_window, quit,
};
inline constexpr int action_count = 32;

std::optional<Action> action_from_number(std::uint32_t number);
std::string_view label(Action action);
std::vector<Chord> bindings(Action action, int platform);
// The first action, in ascending number, with a binding that matches.
std::optional<Action> find(const Chord& chord, bool all_keys, int platform);
// The label, " · " and the shortcut of the action, or the label alone.
std::string hint(Action action, std::string_view label, int platform);

// The chord of a key press, or none when it cannot be a shortcut.
std::optional<Chord> chord(const platform::LogicalKey& key, platform::PhysicalKey physical,
                           const platform::Modifiers& modifiers, bool other_platform);

// The shortcut text of a chord: "⇧⌘Z" on macOS, "Ctrl+Shift+Z" elsewhere.
std::string shortcut_text(const Chord& chord, int platform);

}  // namespace rudivedava::gui::keys
