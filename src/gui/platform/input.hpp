#pragma once
// Keyboard and pointer input as the platform reports it, before the workbench
// turns a key press into a shortcut chord. Toolkit-neutral so that widgets and
// their tests never see the toolkit's own event types.

#include <cstdint>
#include <string>
#include <variant>

namespace gui::platform {

// Keys the platform names rather than reporting as text.
enum class NamedKey : std::uint8_t {
  Enter, Escape, Space, Tab, Backspace, Delete, Insert,
  ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
  Home, End, PageUp, PageDown,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Shift, Control, Alt, Meta, CapsLock,
  Other,  // any further named key (media keys and the like)
};

struct Unidentified {
  friend bool operator==(const Unidentified&, const Unidentified&) = default;
};

// The logical key: a named key, the text the layout produced, or unknown.
using LogicalKey = std::variant<Unidentified, NamedKey, std::string>;

// The key's position on the keyboard, independent of the layout. Only the
// positions the shortcuts fall back on are named.
enum class PhysicalKey : std::uint8_t {
  Unidentified,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Equal, Minus, Slash,
  Other,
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
  PhysicalKey physical = PhysicalKey::Unidentified;
  Modifiers modifiers;
  std::string text;  // text the press would insert, empty for none
  bool repeat = false;
};

struct KeyRelease {
  LogicalKey key;
  PhysicalKey physical = PhysicalKey::Unidentified;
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

enum class MouseButton : std::uint8_t { Left, Right, Middle, Other };

struct PointerMoved {
  float x = 0;
  float y = 0;
};
struct PointerLeft {};
struct ButtonPressed {
  MouseButton button = MouseButton::Left;
  float x = 0;
  float y = 0;
  Modifiers modifiers;
  int click_count = 1;  // 2 for a double click
};
struct ButtonReleased {
  MouseButton button = MouseButton::Left;
  float x = 0;
  float y = 0;
  Modifiers modifiers;
};
// Wheel or touchpad scroll; lines for a notched wheel, pixels for a touchpad.
struct WheelScrolled {
  float dx = 0;
  float dy = 0;
  bool pixels = false;
};

enum class CursorShape : std::uint8_t { Arrow, Pointer, Text, Grab, Grabbing, ResizeHorizontal, ResizeVertical, NotAllowed };

}  // namespace gui::platform
