#include "gui/keys/keys.hpp"

#include <gtest/gtest.h>

namespace gui::keys {
namespace {

using platform::LogicalKey;
using platform::Modifiers;
using platform::NamedKey;
using platform::PhysicalKey;

Chord c(std::uint32_t key, bool command = false, bool shift = false, bool option = false, bool control = false) {
  return {key, command, control, option, shift};
}

TEST(KeyBindings, FindChoosesTheFirstMatchingActionPerPlatform) {
  struct Case {
    Chord chord;
    bool all_keys;
    int platform;
    std::optional<Action> want;
  };
  const Case cases[] = {
      {c('s', true), true, mac, Action::CaptureAndSave},
      {c('s', true, true), true, mac, Action::CaptureAll},
      {c('s', true, false, true), true, mac, Action::CaptureSettings},
      {c('z', true), true, linux_platform, Action::Undo},
      {c('z', true, true), true, linux_platform, Action::Redo},
      {c('y', true), true, platform_one, Action::Redo},
      // Shift is ignored on punctuation: ⌘⇧= arrives as "+" with shift.
      {c('+', true, true), true, mac, Action::ZoomIn},
      {c('?', true, true), true, mac, Action::Guide},
      {c('/', true), true, linux_platform, Action::Guide},
      // ... but counts for named keys and letters.
      {c(code::F11, false, true), true, linux_platform, std::nullopt},
      {c('q', true), true, linux_platform, Action::Quit},
      {c('q', true), true, platform_one, std::nullopt},
      {c('q', true), true, mac, std::nullopt},
      {c('w', true), true, platform_one, std::nullopt},
      {c('w', true), true, linux_platform, Action::CloseWindow},
      // Without all keys, bare bindings match only the function keys.
      {c(code::Escape), false, linux_platform, std::nullopt},
      {c(code::Escape), true, linux_platform, Action::ClosePanel},
      {c('f'), false, linux_platform, std::nullopt},
      {c('f'), true, linux_platform, Action::ImageOnly},
      {c(code::F11), false, linux_platform, Action::FullScreen},
      {c(code::F11), false, platform_one, Action::FullScreen},
      {c(code::F1), false, mac, Action::Guide},
      {c(code::F1), false, linux_platform, Action::Guide},
      {c(code::F5), false, linux_platform, Action::DiscoverCameras},
      {c('f', true, false, false, true), true, mac, Action::FullScreen},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(find(k.chord, k.all_keys, k.platform), k.want)
        << "key " << k.chord.key << " platform " << k.platform << " all " << k.all_keys;
  }
}

TEST(KeyBindings, EveryActionHasItsLabelAndNumber) {
  EXPECT_EQ(label(Action::Quit), "Quit Rudivedava");
  EXPECT_EQ(label(Action::ActualPixels), "Actual pixels (1:1)");
  EXPECT_EQ(action_from_number(31), Action::Quit);
  EXPECT_EQ(action_from_number(32), std::nullopt);
  for (int n = 0; n < action_count; ++n) EXPECT_FALSE(label(static_cast<Action>(n)).empty());
  EXPECT_EQ(bindings(Action::Redo, platform_one), (std::vector<Chord>{c('y', true), c('z', true, true)}));
}

TEST(KeyChords, PressesBecomeChords) {
  struct Case {
    LogicalKey key;
    PhysicalKey physical;
    Modifiers mods;
    bool other;
    std::optional<Chord> want;
  };
  const Case cases[] = {
      // The space bar is Space whether named or typed.
      {NamedKey::Space, PhysicalKey::Other, {}, true, c(code::Space)},
      {std::string(" "), PhysicalKey::Other, {}, true, c(code::Space)},
      // Upper-case letters fold; Ctrl is the command flag off macOS.
      {std::string("S"), PhysicalKey::KeyS, {.shift = true, .control = true}, true, c('s', true, true)},
      // The logo key never forms a chord off macOS.
      {std::string("s"), PhysicalKey::KeyS, {.control = true, .logo = true}, true, std::nullopt},
      // On macOS the logo key is command and control stays control.
      {std::string("f"), PhysicalKey::KeyF, {.control = true, .logo = true}, false, c('f', true, false, false, true)},
      // A layout character outside ASCII falls back to the physical key.
      {std::string("º"), PhysicalKey::Digit0, {.alt = true, .logo = true}, false, c('0', true, false, true)},
      {std::string("ß"), PhysicalKey::Other, {.alt = true}, true, std::nullopt},
      {std::string("ab"), PhysicalKey::KeyA, {}, true, c('a')},
      {NamedKey::Tab, PhysicalKey::Other, {}, true, std::nullopt},
      {NamedKey::F11, PhysicalKey::Other, {}, true, c(code::F11)},
      {platform::Unidentified{}, PhysicalKey::KeyA, {}, true, std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(chord(k.key, k.physical, k.mods, k.other), k.want);
  // ⌥⌘0 finds ActualPixels on macOS through the physical fallback.
  auto ch = chord(std::string("º"), PhysicalKey::Digit0, {.alt = true, .logo = true}, false);
  EXPECT_EQ(find(*ch, true, mac), Action::ActualPixels);
}

TEST(KeyHints, LabelAndShortcutText) {
  EXPECT_EQ(hint(Action::CaptureAndSave, "Capture & save", mac), "Capture & save · ⌘S");
  EXPECT_EQ(hint(Action::CaptureAndSave, "Capture & save", linux_platform), "Capture & save · Ctrl+S");
  EXPECT_EQ(hint(Action::ZoomIn, "Zoom in", mac), "Zoom in · ⌘+");
  EXPECT_EQ(hint(Action::ZoomIn, "Zoom in", linux_platform), "Zoom in · Ctrl+=");
  EXPECT_EQ(hint(Action::Quit, "Quit", mac), "Quit");
  EXPECT_EQ(hint(Action::Quit, "Quit", linux_platform), "Quit · Ctrl+Q");
  EXPECT_EQ(hint(Action::Redo, "Redo", mac), "Redo · ⇧⌘Z");
  EXPECT_EQ(hint(Action::FullScreen, "Full screen", mac), "Full screen · ⌃⌘F");
  EXPECT_EQ(hint(Action::ActualPixels, "Actual", linux_platform), "Actual · Ctrl+Alt+0");
  EXPECT_EQ(shortcut_text(c(code::Enter), mac), "↩");
  EXPECT_EQ(shortcut_text(c(code::Enter), linux_platform), "Enter");
  EXPECT_EQ(shortcut_text(c(code::PageDown, false, true), linux_platform), "Shift+PgDn");
  EXPECT_EQ(shortcut_text(c(code::Escape), mac), "Esc");
}

}  // namespace
}  // namespace gui::keys
