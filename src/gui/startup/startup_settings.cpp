/*
 * Reads start-up settings through a lookup function passed in, so the readers don't depend on the
 * process environment itself. Malformed or out-of-range screenshot values throw a usage error,
 * while an unknown interface scale is ignored. Numbers share one strict parser, whose error text
 * is either passed on or replaced by one naming the variable.
 */
#include "gui/startup/startup_settings.hpp"

#include <cstdlib>

#include "error/error.hpp"

namespace rudivedava::gui {

namespace {

using rudivedava::Error;

// An unsigned 32-bit decimal: an optional "+", then digits only. The failure
// texts are the integer parser's own.
std::uint32_t parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) throw Error::usage("cannot parse integer from empty string");
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') throw Error::usage("invalid digit found in string");
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so v is at most 4294967295 before the next multiplication and
    // cannot overflow 64 bits, however long the text.
    if (v > 4'294'967'295u) throw Error::usage("number too large to fit in target type");
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<std::uint32_t> try_u32(std::string_view s) {
  try {
    return parse_u32(s);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

Environment process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

ScreenshotSettings read_screenshot_settings(const Environment& env) {
  // The default applies only to an unset variable; an empty value fails to parse.
  auto frames_text = env("RUDIVEDAVA_SCREENSHOT_FRAMES").value_or("1");
  auto fps_text = env("RUDIVEDAVA_SCREENSHOT_FPS").value_or("8");
  const char* frames_error = "RUDIVEDAVA_SCREENSHOT_FRAMES must be an integer from 1 to 900";
  const char* fps_error = "RUDIVEDAVA_SCREENSHOT_FPS must be an integer from 1 to 60";
  auto frames = try_u32(frames_text);
  if (!frames) throw Error::usage(frames_error);
  auto fps = try_u32(fps_text);
  if (!fps) throw Error::usage(fps_error);
  if (*frames == 0 || *frames > 900) throw Error::usage(frames_error);
  if (*fps == 0 || *fps > 60) throw Error::usage(fps_error);

  ScreenshotSettings s;
  s.frames = *frames;
  // Cut to whole nanoseconds: 8 fps gives 125000000, 30 fps gives 33333333. The range check above
  // rules out dividing by zero.
  s.interval = std::chrono::nanoseconds(static_cast<std::int64_t>(1.0 / *fps * 1e9));
  if (auto size = env("RUDIVEDAVA_SCREENSHOT_SIZE")) {
    auto x = size->find('x');
    if (x == std::string::npos) throw Error::usage("RUDIVEDAVA_SCREENSHOT_SIZE must be WIDTHxHEIGHT");
    // The split is at the first x, so a second one lands in the height and fails as an invalid
    // digit.
    auto w = parse_u32(std::string_view(*size).substr(0, x));
    auto h = parse_u32(std::string_view(*size).substr(x + 1));
    if (w < 900 || w > 8192 || h < 620 || h > 8192)
      throw Error::usage("screenshot size must be at least 900x620 and at most 8192x8192");
    s.window_size = {static_cast<float>(w), static_cast<float>(h)};
  }
  return s;
}

std::optional<InterfaceSize> read_ui_scale(const Environment& env) {
  auto v = env("RUDIVEDAVA_UI_SCALE");
  // Only these exact lower-case words match; an unset variable equals neither.
  if (v == "large") return InterfaceSize::large;
  if (v == "larger") return InterfaceSize::larger;
  return std::nullopt;
}

}  // namespace rudivedava::gui
