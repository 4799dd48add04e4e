#pragma once
// Keyboard and pointer input as the platform reports it, before the workbench
// turns a key press into a shortcut chord. Toolkit-neutral so that widgets and
// their tests never see the toolkit's own event types.

#include <cstdint>
#include <string>
#include <variant>

namespace rudivedava::gui::platform {

// Keys the platform names rather than reporting as text.
enum class NamedKey : std::uint8_t {
  enter, escape, space, tab, backspace, delete_, insert,
  arrow_left, arrow_right, arrow_up, arrow_down,
  home, end, page_up, page_down,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  shift, control, alt, meta, caps_lock,
  other,  // any further named key (media keys and the like)
};

struct Unidentified {
  friend bool operator==(const Unidentified&, const Unidentified&) = default;
};

// The logical key: a named key, the text the layout produced, or unknown.
using LogicalKey = std::variant<Unidentified, NamedKey, std::string>;

// The key's position on the keyboard, independent of the layout. Only the
// positions the shortcuts fall back on are named.
enum class PhysicalKey : std::uint8_t {
  unidentified,
  digit0, digit1, digit2, digit3, digit4, digit5, digit6, digit7, digit8, digit9,
  key_a, key_b, key_c, key_d, key_e, key_f, key_g, key_h, key_i, key_j, key_k, key_l, key_m,
  key_n, key_o, key_p, key_q, key_r, key_s, key_t, key_u, key_v, key_w, key_x, key_y, key_z,
  equal, minus, slash,
  other,
};

struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool logo = false;  // the Super/Windows key; Command on macOS
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
  bool none() const { return !shift && !control && !alt && !logo; }
};

struct KeyPress {
  LogicalKey key;
  PhysicalKey physical = PhysicalKey::unidentified;
  Modifiers modifiers;
  std::string text;  // text the press would insert, empty for none
  bool repeat = false;
};

struct KeyRelease {
  LogicalKey key;
  PhysicalKey physical = PhysicalKey::unidentified;
  Modifiers modifiers;
};

// Input method composition: the preedit text shown while composing (cursor
// in bytes of the text), and the committed text when composition ends.
struct Preedit {
  std::string text;
  std::size_t cursor = 0;
};
struct Commit {
  std::string text;
};

enum class MouseButton : std::uint8_t { left, right, middle, other };

struct PointerMoved {
  float x = 0;
  float y = 0;
};
struct PointerLeft {};
struct ButtonPressed {
  MouseButton button = MouseButton::left;
  float x = 0;
  float y = 0;
  Modifiers modifiers;
  int click_count = 1;  // 2 for a double click
};
struct ButtonReleased {
  MouseButton button = MouseButton::left;
  float x = 0;
  float y = 0;
  Modifiers modifiers;
};
// Wheel or touchpad scroll; lines for a notched wheel, pixels for a touchpad.
struct WheelScrolled {
  float dx = 0;
  float dy = 0;
  bool pixels = false;
  Modifiers modifiers;
};

enum class CursorShape : std::uint8_t {
  arrow, pointer, text, grab, grabbing, resize_horizontal, resize_vertical, not_allowed,
  crosshair,
  resize_rising,   // diagonal, north-east to south-west
  resize_falling,  // diagonal, north-west to south-east
};

}  // namespace rudivedava::gui::platform
