/*
 * Checks keyboard shortcuts in both directions. A key press becomes a Chord through chord, and
 * find turns that chord into an action; bindings, hint and shortcut_text go from an action or
 * chord back to what the interface shows. The platform is an argument throughout, so the rules for
 * each one are tested on whatever machine runs the tests. The tables hold one case a row, with an
 * empty result where a press must do nothing.
 */
#include "gui/keys/keys.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::keys {
namespace {

using platform::LogicalKey;
using platform::Modifiers;
using platform::NamedKey;
using platform::PhysicalKey;

// Takes the modifiers in a different order from the one Chord is filled in: shift comes second
// here and last there. So c('f', true, false, false, true) is command and control with F.
Chord c(std::uint32_t key, bool command = false, bool shift = false, bool option = false, bool control = false) {
  return {key, command, control, option, shift};
}

TEST(KeyBindings, FindChoosesTheFirstMatchingActionPerPlatform) {
  // An empty want means that the chord must find no action on that platform.
  struct Case {
    Chord chord;
    bool all_keys;
    int platform;
    std::optional<Action> want;
  };
  // Modifiers on a letter must match exactly: S with command saves, adding shift captures all, and
  // adding option instead opens the capture settings action. A looser match would let the first of
  // these hide the others.
  const Case cases[] = {
      {c('s', true), true, mac, Action::capture_and_save},
      {c('s', true, true), true, mac, Action::capture_all},
      {c('s', true, false, true), true, mac, Action::capture_settings},
      {c('z', true), true, linux_platform, Action::undo},
      {c('z', true, true), true, linux_platform, Action::redo},
      {c('y', true), true, platform_one, Action::redo},
      // Shift is ignored on punctuation: ⌘⇧= arrives as "+" with shift.
      {c('+', true, true), true, mac, Action::zoom_in},
      {c('?', true, true), true, mac, Action::guide},
      {c('/', true), true, linux_platform, Action::guide},
      // ... but counts for named keys and letters.
      {c(code::F11, false, true), true, linux_platform, std::nullopt},
      {c('q', true), true, linux_platform, Action::quit},
      {c('q', true), true, platform_one, std::nullopt},
      {c('q', true), true, mac, std::nullopt},
      {c('w', true), true, platform_one, std::nullopt},
      {c('w', true), true, linux_platform, Action::close_window},
      // Without all keys, bare bindings match only the function keys.
      {c(code::Escape), false, linux_platform, std::nullopt},
      {c(code::Escape), true, linux_platform, Action::close_panel},
      {c('f'), false, linux_platform, std::nullopt},
      {c('f'), true, linux_platform, Action::image_only},
      {c(code::F11), false, linux_platform, Action::full_screen},
      {c(code::F11), false, platform_one, Action::full_screen},
      {c(code::F1), false, mac, Action::guide},
      {c(code::F1), false, linux_platform, Action::guide},
      {c(code::F5), false, linux_platform, Action::discover_cameras},
      {c('f', true, false, false, true), true, mac, Action::full_screen},
  };
  for (const auto& k : cases) {
    // Prints the key as its number, with the platform and the all-keys flag, since the rows are
    // not named.
    EXPECT_EQ(find(k.chord, k.all_keys, k.platform), k.want)
        << "key " << k.chord.key << " platform " << k.platform << " all " << k.all_keys;
  }
}

// Actions are numbered from 0 without gaps, with quit as 31, so 32 is refused. The loop casts
// every number below action_count to an Action, which makes an action added without a label fail
// here.
TEST(KeyBindings, EveryActionHasItsLabelAndNumber) {
  EXPECT_EQ(label(Action::quit), "Quit Rudivedava");
  EXPECT_EQ(label(Action::actual_pixels), "Actual pixels (1:1)");
  EXPECT_EQ(action_from_number(31), Action::quit);
  EXPECT_EQ(action_from_number(32), std::nullopt);
  for (int n = 0; n < action_count; ++n) EXPECT_FALSE(label(static_cast<Action>(n)).empty());
  // The order of the chords is part of this comparison: Y comes before shifted Z.
  EXPECT_EQ(bindings(Action::redo, platform_one), (std::vector<Chord>{c('y', true), c('z', true, true)}));
}

TEST(KeyChords, PressesBecomeChords) {
  // The flag other is true off macOS and decides which modifier becomes command: control when it
  // is true, the logo key when it is false.
  struct Case {
    LogicalKey key;
    PhysicalKey physical;
    Modifiers mods;
    bool other;
    std::optional<Chord> want;
  };
  // The physical key helps only when the press carries text that is not a single ASCII character:
  // "º" on digit0 gives 0, and "ab" on key_a gives a. With "ß" the physical key is unknown as
  // well, so there is no chord. An unidentified logical key gives none even though its physical
  // key is known.
  const Case cases[] = {
      // The space bar is Space whether named or typed.
      {NamedKey::space, PhysicalKey::other, {}, true, c(code::Space)},
      {std::string(" "), PhysicalKey::other, {}, true, c(code::Space)},
      // Upper-case letters fold; Ctrl is the command flag off macOS.
      {std::string("S"), PhysicalKey::key_s, {.shift = true, .control = true}, true, c('s', true, true)},
      // The logo key never forms a chord off macOS.
      {std::string("s"), PhysicalKey::key_s, {.control = true, .logo = true}, true, std::nullopt},
      // On macOS the logo key is command and control stays control.
      {std::string("f"), PhysicalKey::key_f, {.control = true, .logo = true}, false, c('f', true, false, false, true)},
      // A layout character outside ASCII falls back to the physical key.
      {std::string("º"), PhysicalKey::digit0, {.alt = true, .logo = true}, false, c('0', true, false, true)},
      {std::string("ß"), PhysicalKey::other, {.alt = true}, true, std::nullopt},
      {std::string("ab"), PhysicalKey::key_a, {}, true, c('a')},
      {NamedKey::tab, PhysicalKey::other, {}, true, std::nullopt},
      {NamedKey::f11, PhysicalKey::other, {}, true, c(code::F11)},
      {platform::Unidentified{}, PhysicalKey::key_a, {}, true, std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(chord(k.key, k.physical, k.mods, k.other), k.want);
  // ⌥⌘0 finds ActualPixels on macOS through the physical fallback.
  auto ch = chord(std::string("º"), PhysicalKey::digit0, {.alt = true, .logo = true}, false);
  // The dereference relies on the same press having produced a chord in the table above.
  EXPECT_EQ(find(*ch, true, mac), Action::actual_pixels);
}

// A hint is the label, a middle dot and the shortcut. An action with no shortcut on the platform
// keeps the bare label, as Quit does on macOS.
TEST(KeyHints, LabelAndShortcutText) {
  EXPECT_EQ(hint(Action::capture_and_save, "Capture & save", mac), "Capture & save · ⌘S");
  EXPECT_EQ(hint(Action::capture_and_save, "Capture & save", linux_platform), "Capture & save · Ctrl+S");
  // The same action can show a different key on each platform: plus on macOS, the equals sign on
  // Linux.
  EXPECT_EQ(hint(Action::zoom_in, "Zoom in", mac), "Zoom in · ⌘+");
  EXPECT_EQ(hint(Action::zoom_in, "Zoom in", linux_platform), "Zoom in · Ctrl+=");
  EXPECT_EQ(hint(Action::quit, "Quit", mac), "Quit");
  EXPECT_EQ(hint(Action::quit, "Quit", linux_platform), "Quit · Ctrl+Q");
  EXPECT_EQ(hint(Action::redo, "Redo", mac), "Redo · ⇧⌘Z");
  EXPECT_EQ(hint(Action::full_screen, "Full screen", mac), "Full screen · ⌃⌘F");
  EXPECT_EQ(hint(Action::actual_pixels, "Actual", linux_platform), "Actual · Ctrl+Alt+0");
  // On macOS Enter is drawn as a symbol, but Escape is still written out as "Esc".
  EXPECT_EQ(shortcut_text(c(code::Enter), mac), "↩");
  EXPECT_EQ(shortcut_text(c(code::Enter), linux_platform), "Enter");
  EXPECT_EQ(shortcut_text(c(code::PageDown, false, true), linux_platform), "Shift+PgDn");
  EXPECT_EQ(shortcut_text(c(code::Escape), mac), "Esc");
}

}  // namespace
}  // namespace rudivedava::gui::keys
