/*
 * Maps icon names to glyphs of the two icon font families, turns a code point into UTF-8 bytes,
 * estimates how wide a text will run, and decides whether a copy is fresh enough to show. The
 * functions share no state and depend only on their arguments. An icon's path runs through two of
 * them: `icon_glyph` gives the family and code point, and `glyph_box` in kit_impl.hpp passes that
 * code to `encode` to get a string a text widget can take.
 */
#include "gui/toolkit/elements/kit_impl.hpp"

#include "utf8/utf8.hpp"

namespace rudivedava::gui {

using platform::FontFamily;
using platform::FontWeight;
using ui::Element;

// Picks the shortest form by range, the lead byte carrying the high bits and each later byte six
// more. 0xE182 takes the three-byte branch: 0xE0 | 0xE, 0x80 | 0x06 and 0x80 | 0x02 give EE 86 82.
// The value is not checked, so the caller must pass a valid Unicode scalar value.
std::string kit_detail::encode(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The family matters as much as the code: `play_fill` and `stop_fill` come from the filled family,
// the others from the plain one. `cloud_arrow_up` and `software_update` share one glyph. With no
// default case, a compiler that checks enum switches can point out an enumerator added without a
// glyph.
Glyph icon_glyph(Icon icon) {
  switch (icon) {
    case Icon::copy: return {FontFamily::icons, 0xE1CA};
    case Icon::caret_right: return {FontFamily::icons, 0xE13A};
    case Icon::caret_down: return {FontFamily::icons, 0xE136};
    case Icon::caret_left: return {FontFamily::icons, 0xE138};
    case Icon::check_circle: return {FontFamily::icons, 0xE184};
    case Icon::x: return {FontFamily::icons, 0xE4F6};
    case Icon::play_fill: return {FontFamily::icons_fill, 0xE3D0};
    case Icon::stop_fill: return {FontFamily::icons_fill, 0xE46C};
    case Icon::warning: return {FontFamily::icons, 0xE4E0};
    case Icon::warning_circle: return {FontFamily::icons, 0xE4E2};
    case Icon::info: return {FontFamily::icons, 0xE2CE};
    case Icon::arrows_clockwise: return {FontFamily::icons, 0xE094};
    case Icon::camera: return {FontFamily::icons, 0xE10E};
    case Icon::printer: return {FontFamily::icons, 0xE3DC};
    case Icon::zoom_out: return {FontFamily::icons, 0xE30E};
    case Icon::zoom_in: return {FontFamily::icons, 0xE310};
    case Icon::chart_bar: return {FontFamily::icons, 0xE150};
    case Icon::crosshair: return {FontFamily::icons, 0xE1D6};
    case Icon::corners_out: return {FontFamily::icons, 0xE1D0};
    case Icon::corners_in: return {FontFamily::icons, 0xE1CE};
    case Icon::sidebar_simple: return {FontFamily::icons, 0xEC24};
    case Icon::folder: return {FontFamily::icons, 0xE24A};
    case Icon::sliders_horizontal: return {FontFamily::icons, 0xE434};
    case Icon::clock_counter_clockwise: return {FontFamily::icons, 0xE1A0};
    case Icon::scan: return {FontFamily::icons, 0xEBB6};
    case Icon::broadcast: return {FontFamily::icons, 0xE0F2};
    case Icon::plus: return {FontFamily::icons, 0xE3D4};
    case Icon::folder_plus: return {FontFamily::icons, 0xE258};
    case Icon::cloud_arrow_up: return {FontFamily::icons, 0xE1AE};
    case Icon::gear_six: return {FontFamily::icons, 0xE272};
    case Icon::question: return {FontFamily::icons, 0xE3E8};
    case Icon::sparkle: return {FontFamily::icons, 0xE6A2};
    case Icon::lock: return {FontFamily::icons, 0xE2FA};
    case Icon::network: return {FontFamily::icons, 0xEDDE};
    case Icon::usb: return {FontFamily::icons, 0xE956};
    case Icon::cube: return {FontFamily::icons, 0xE1DA};
    case Icon::video_camera: return {FontFamily::icons, 0xE4DA};
    case Icon::webcam: return {FontFamily::icons, 0xE9B2};
    case Icon::monitor: return {FontFamily::icons, 0xE32E};
    case Icon::arrow_clockwise: return {FontFamily::icons, 0xE036};
    case Icon::hard_drives: return {FontFamily::icons, 0xE2A0};
    case Icon::software_update: return {FontFamily::icons, 0xE1AE};
    case Icon::pulse: return {FontFamily::icons, 0xE000};
  }
  // Reached only by a value that no case lists; it then draws as `sidebar_simple`.
  return {FontFamily::icons, 0xEC24};
}

// The match is by text, so two boxes with the same command show the mark together, and copying
// another text ends it at once. `copied_at` is read only once a copy matches, so its value is free
// until then.
bool recently_copied(const std::optional<std::string>& last_copied, Instant copied_at, std::string_view command,
                     Instant now) {
  // A copy stamped after this tick's time (another clock reading) counts as
  // just made.
  return last_copied && *last_copied == command && (now < copied_at || now - copied_at <= std::chrono::milliseconds(1500));
}

// Adds up a fraction of the font size per character, with no kerning or shaping. "ID 7" at size 10
// gives 0.25 + 0.70 + 0.25 + 0.64 = 1.84, so 18.4.
float text_width(std::string_view t, float size) {
  float sum = 0;
  std::size_t i = 0;
  while (i < t.size()) {
    const auto cp = utf8::next_code_point(t, i);
    const char32_t c = cp.value_or(0xFFFD);
    // After a failed decode the loop takes a step of one byte itself, so malformed input cannot
    // hold it in place; the failure counts as U+FFFD, a full em wide.
    if (!cp) ++i;
    float f = 1.0f;
    switch (c) {
      case U' ': case U'!': case U'\'': case U',': case U'.': case U':': case U';': case U'I': case U'i': case U'j':
      case U'l': case U'|': f = 0.25f; break;
      case U'(': case U')': case U'/': case U'f': case U'r': case U't': f = 0.36f; break;
      case U'-': f = 0.46f; break;
      case U'M': case U'm': case U'w': f = 0.86f; break;
      case U'W': f = 0.96f; break;
      default:
        // The narrow and wide letters were taken by the cases above, so these ranges give only the
        // remaining ones their average. Anything outside ASCII letters and digits and the listed
        // marks keeps the full 1.0, such as é.
        if (c >= U'a' && c <= U'z') f = 0.55f;
        else if (c >= U'0' && c <= U'9') f = 0.64f;
        else if (c >= U'A' && c <= U'Z') f = 0.70f;
    }
    sum += f;
  }
  return size * sum;
}

}  // namespace rudivedava::gui
