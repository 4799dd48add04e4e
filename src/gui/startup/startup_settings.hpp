#pragma once
// Start-up settings read from the environment: the screenshot mode's frame
// count, rate and window size, and the interface-size override.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gui/platform/geometry.hpp"

namespace rudivedava::gui {

enum class InterfaceSize : std::uint8_t { large, larger };

struct ScreenshotSettings {
  std::uint32_t frames = 1;
  std::chrono::nanoseconds interval{125'000'000};
  Size window_size{1280, 840};
};

// Reads a variable; none when unset. Tests pass their own.
using Environment = std::function<std::optional<std::string>(const char* name)>;
Environment process_environment();

// RUDIVEDAVA_SCREENSHOT_FRAMES (1..900, default 1), RUDIVEDAVA_SCREENSHOT_FPS
// (1..60, default 8) and RUDIVEDAVA_SCREENSHOT_SIZE (WIDTHxHEIGHT, default
// 1280x840, 900x620 to 8192x8192). Throws a usage error naming the variable.
ScreenshotSettings read_screenshot_settings(const Environment& env);

// RUDIVEDAVA_UI_SCALE: exactly "large" or "larger"; anything else is none.
std::optional<InterfaceSize> read_ui_scale(const Environment& env);

}  // namespace rudivedava::gui
