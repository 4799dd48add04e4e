/*
 * Turns key presses into actions and actions into the shortcut text shown to the person. A press
 * goes through chord, which reduces it to one key code and four modifier flags, and then through
 * find, which looks for the first action bound to it. In the other direction, hint takes an
 * action's bindings and writes one with shortcut_text. Both directions read the same static table,
 * so a binding changed there changes what is matched and what is shown.
 */
#include "gui/keys/keys.hpp"

#include <array>

#include "utf8/utf8.hpp"

namespace rudivedava::gui::keys {

namespace {

// `command` stands for the logo key on mac and for Ctrl elsewhere, as chord fills it in, so one
// entry such as cmd('s') serves every platform.
struct Bind {
  std::uint32_t key;
  bool command, control, option, shift;
};
constexpr Bind cmd(std::uint32_t k) { return {k, true, false, false, false}; }
constexpr Bind cmd_shift(std::uint32_t k) { return {k, true, false, false, true}; }
constexpr Bind cmd_option(std::uint32_t k) { return {k, true, false, true, false}; }
constexpr Bind cmd_control(std::uint32_t k) { return {k, true, true, false, false}; }
constexpr Bind bare(std::uint32_t k) { return {k, false, false, false, false}; }

struct Row {
  std::string_view label;
  // Bindings per platform; the two other desktops share a list unless given.
  std::vector<Bind> mac, one, two;
};

// Rows are indexed by the number of the Action, so their order must be the enum's: a row moved
// alone gives its label and keys to another action. In each list the first binding is the one hint
// normally shows: Redo reads Ctrl+Y from `one` but Ctrl+Shift+Z from `two`, though both accept
// either. Letters must be lower case, since chord produces no others. An empty list leaves the
// action without a key on that platform.
const std::array<Row, action_count>& table() {
  using namespace code;
  static const std::array<Row, action_count> rows = {{
      {"Undo", {cmd('z')}, {cmd('z')}, {cmd('z')}},
      {"Redo", {cmd_shift('z')}, {cmd('y'), cmd_shift('z')}, {cmd_shift('z'), cmd('y')}},
      {"Discover cameras", {cmd('r')}, {cmd('r'), bare(F5)}, {cmd('r'), bare(F5)}},
      {"Connect to an address or stream", {cmd('l')}, {cmd('l')}, {cmd('l')}},
      {"Connect to camera", {cmd('n')}, {cmd('n')}, {cmd('n')}},
      {"Close panel", {bare(Escape), cmd('.')}, {bare(Escape)}, {bare(Escape)}},
      {"Start or stop streaming", {bare(Space)}, {bare(Space)}, {bare(Space)}},
      {"Capture and save", {cmd('s')}, {cmd('s')}, {cmd('s')}},
      {"Capture from all cameras", {cmd_shift('s')}, {cmd_shift('s')}, {cmd_shift('s')}},
      {"Start or stop recording", {cmd_shift('r')}, {cmd_shift('r')}, {cmd_shift('r')}},
      {"Switch between auto and manual", {cmd_shift('a')}, {cmd_shift('a')}, {cmd_shift('a')}},
      {"Search camera features", {cmd('f')}, {cmd('f')}, {cmd('f')}},
      {"Features panel", {cmd('1')}, {cmd('1')}, {cmd('1')}},
      {"Capture panel", {cmd('2')}, {cmd('2')}, {cmd('2')}},
      {"Video panel", {cmd('3')}, {cmd('3')}, {cmd('3')}},
      {"Zoom in", {cmd('='), cmd('+')}, {cmd('='), cmd('+')}, {cmd('='), cmd('+')}},
      {"Zoom out", {cmd('-')}, {cmd('-')}, {cmd('-')}},
      {"Zoom to fit", {cmd('0')}, {cmd('0')}, {cmd('0')}},
      {"Actual pixels (1:1)", {cmd_option('0')}, {cmd_option('0')}, {cmd_option('0')}},
      {"Activity log", {cmd('j')}, {cmd('j')}, {cmd('j')}},
      {"Camera features", {cmd('i')}, {cmd('i')}, {cmd('i')}},
      {"Capture and video settings", {cmd_option('s')}, {cmd_option('s')}, {cmd_option('s')}},
      {"Image only", {bare('f')}, {bare('f')}, {bare('f')}},
      {"Histogram", {bare('h')}, {bare('h')}, {bare('h')}},
      {"Focus region and scores", {bare('r')}, {bare('r')}, {bare('r')}},
      {"Copy session command", {cmd_shift('c')}, {cmd_shift('c')}, {cmd_shift('c')}},
      {"Full screen", {cmd_control('f')}, {bare(F11)}, {bare(F11)}},
      {"This guide", {cmd('?'), bare(F1)}, {bare(F1), cmd('/')}, {bare(F1), cmd('/')}},
      {"Quick command", {cmd('k')}, {cmd_shift('k')}, {cmd_shift('k')}},
      {"Settings", {cmd(',')}, {cmd(',')}, {cmd(',')}},
      {"Close window", {cmd('w')}, {}, {cmd('w')}},
      {"Quit Rudivedava", {}, {}, {cmd('q')}},
  }};
  return rows;
}

bool is_letter(std::uint32_t k) { return (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z'); }
// Unicode ends at 0x10FFFF, so a code from 0x110000 up cannot be a character.
bool is_character(std::uint32_t k) { return k < 0x110000; }

std::optional<std::uint32_t> named_code(platform::NamedKey k) {
  using platform::NamedKey;
  switch (k) {
    case NamedKey::enter: return code::Enter;
    case NamedKey::escape: return code::Escape;
    case NamedKey::space: return code::Space;
    case NamedKey::arrow_left: return code::Left;
    case NamedKey::arrow_right: return code::Right;
    case NamedKey::page_up: return code::PageUp;
    case NamedKey::page_down: return code::PageDown;
    case NamedKey::f1: return code::F1;
    case NamedKey::f5: return code::F5;
    case NamedKey::f11: return code::F11;
    // A named key without a code here makes chord give up; its physical position is not tried.
    default: return std::nullopt;
  }
}

std::optional<std::uint32_t> physical_code(platform::PhysicalKey p) {
  using platform::PhysicalKey;
  auto n = static_cast<int>(p);
  // Counts on the digit enumerators being consecutive, and the letters likewise below: three past
  // digit0 gives '0' + 3 = '3'.
  if (n >= static_cast<int>(PhysicalKey::digit0) && n <= static_cast<int>(PhysicalKey::digit9))
    return '0' + (n - static_cast<int>(PhysicalKey::digit0));
  if (n >= static_cast<int>(PhysicalKey::key_a) && n <= static_cast<int>(PhysicalKey::key_z))
    return 'a' + (n - static_cast<int>(PhysicalKey::key_a));
  switch (p) {
    case PhysicalKey::equal: return '=';
    case PhysicalKey::minus: return '-';
    case PhysicalKey::slash: return '/';
    default: return std::nullopt;
  }
}

// Command, control and option must agree exactly. Shift must too for letters, which keeps Undo (z)
// apart from Redo (shift z), but cmd('+') matches with or without shift, as some layouts need it
// to type a plus.
bool matches(const Bind& b, const Chord& c) {
  if (b.key != c.key || b.command != c.command || b.control != c.control || b.option != c.option) return false;
  // Shift is part of a letter or named-key binding; on digits and
  // punctuation it is whatever the layout needs to reach the character.
  return b.shift == c.shift || (is_character(b.key) && !is_letter(b.key));
}

}  // namespace

// The number is unsigned, so this one upper bound is the whole range check before the cast.
std::optional<Action> action_from_number(std::uint32_t number) {
  if (number >= static_cast<std::uint32_t>(action_count)) return std::nullopt;
  return static_cast<Action>(number);
}

std::string_view label(Action action) { return table()[static_cast<std::size_t>(action)].label; }

namespace {
// A platform that is neither mac nor platform_one gets the `two` list.
const std::vector<Bind>& list_for(Action action, int platform) {
  const auto& row = table()[static_cast<std::size_t>(action)];
  return platform == mac ? row.mac : platform == platform_one ? row.one : row.two;
}
}  // namespace

std::vector<Chord> bindings(Action action, int platform) {
  const auto& list = list_for(action, platform);
  std::vector<Chord> out;
  for (const auto& b : list) out.push_back({b.key, b.command, b.control, b.option, b.shift});
  return out;
}

// Actions are tried in table order, so if two rows bind the same chord, the earlier one wins.
std::optional<Action> find(const Chord& chord, bool all_keys, int platform) {
  for (int n = 0; n < action_count; ++n) {
    auto action = static_cast<Action>(n);
    // Read in place: every key press asks.
    for (const Bind& b : list_for(action, platform)) {
      // Without `all_keys`, bindings with no modifier are passed over, so f, Space or Escape
      // trigger nothing here; F1, F5 and F11 still work. The test looks at the binding, not at the
      // pressed chord.
      bool flagless = !b.command && !b.control && !b.option && !b.shift;
      if (!all_keys && flagless && b.key != code::F1 && b.key != code::F5 && b.key != code::F11) continue;
      if (matches(b, chord)) return action;
    }
  }
  return std::nullopt;
}

std::optional<Chord> chord(const platform::LogicalKey& key, platform::PhysicalKey physical,
                           const platform::Modifiers& modifiers, bool other_platform) {
  // A press with the logo key held is no shortcut outside mac, where that modifier has no flag in
  // the chord.
  if (other_platform && modifiers.logo) return std::nullopt;
  std::optional<std::uint32_t> k;
  if (std::holds_alternative<platform::Unidentified>(key)) return std::nullopt;
  if (auto named = std::get_if<platform::NamedKey>(&key)) {
    k = named_code(*named);
    if (!k) return std::nullopt;
  } else {
    const auto& text = std::get<std::string>(key);
    std::size_t i = 0;
    auto c = rudivedava::utf8::next_code_point(text, i);
    // Only text of exactly one code point is used, and only printable ASCII. Capitals are folded,
    // 'Z' (0x5A) + 0x20 = 'z', and shift survives in its own flag, so caps lock does not change
    // the key.
    if (c && i == text.size()) {
      if (*c == U' ')
        k = code::Space;
      else if (*c >= 0x21 && *c <= 0x7E)
        k = (*c >= 'A' && *c <= 'Z') ? *c + 0x20 : *c;
    }
    if (!k) {
      // Other text falls back to the key's position, so shortcuts work on a layout without Latin
      // letters: я typed on the Z key counts as 'z'.
      k = physical_code(physical);
      if (!k) return std::nullopt;
    }
  }
  Chord out;
  out.key = *k;
  out.shift = modifiers.shift;
  out.option = modifiers.alt;
  // Ctrl becomes `command` and `control` stays false here, so a binding that needs `control` can
  // only match on mac.
  if (other_platform) {
    out.command = modifiers.control;
  } else {
    out.command = modifiers.logo;
    out.control = modifiers.control;
  }
  return out;
}

// The same chord, command and shift with z, reads ⇧⌘Z on mac and Ctrl+Shift+Z elsewhere. `control`
// is written on mac only.
std::string shortcut_text(const Chord& chord, int platform) {
  bool is_mac = platform == mac;
  std::string key;
  switch (chord.key) {
    case code::F1: key = "F1"; break;
    case code::F5: key = "F5"; break;
    case code::F11: key = "F11"; break;
    case code::Escape: key = "Esc"; break;
    case code::Space: key = "Space"; break;
    case code::PageUp: key = "PgUp"; break;
    case code::PageDown: key = "PgDn"; break;
    case code::Enter: key = is_mac ? "↩" : "Enter"; break;
    case code::Left: key = is_mac ? "←" : "Left"; break;
    case code::Right: key = is_mac ? "→" : "Right"; break;
    default:
      if (chord.key >= 'a' && chord.key <= 'z')
        key = static_cast<char>(chord.key - 0x20);
      else if (chord.key < 0x110000)
        rudivedava::utf8::append(key, static_cast<char32_t>(chord.key));
  }
  std::string out;
  if (is_mac) {
    if (chord.control) out += "⌃";
    if (chord.option) out += "⌥";
    if (chord.shift) out += "⇧";
    if (chord.command) out += "⌘";
    return out + key;
  }
  if (chord.command) out += "Ctrl+";
  if (chord.option) out += "Alt+";
  if (chord.shift) out += "Shift+";
  return out + key;
}

std::string hint(Action action, std::string_view text, int platform) {
  auto list = bindings(action, platform);
  if (list.empty()) return std::string(text);
  Chord chosen = list.front();
  // Zoom in lists '=' first, but on mac the plus is shown, so the hint ends in ⌘+ and not ⌘=.
  if (platform == mac && action == Action::zoom_in)
    for (const auto& b : list)
      if (b.key == '+') chosen = b;
  return std::string(text) + " · " + shortcut_text(chosen, platform);
}

}  // namespace rudivedava::gui::keys
