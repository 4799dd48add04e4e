/*
 * Checks how the screenshot settings and the interface size override are read from environment
 * variables. Each test puts its variables in a map, wraps the map as a lookup function and hands
 * that to the reader, so the process's own environment plays no part. Refused values are checked
 * through the text of the thrown error, which a helper turns into a string.
 */
#include "gui/startup/startup_settings.hpp"

#include <gtest/gtest.h>

#include <map>

#include "error/error.hpp"

namespace rudivedava::gui {
namespace {

using namespace std::chrono_literals;

Environment env(std::map<std::string, std::string> vars) {
  // The map is captured by value, so the lookup stays valid after env returns. A missing name
  // gives nullopt, but a variable set to an empty text is still found.
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

std::string failure(std::map<std::string, std::string> vars) {
  try {
    read_screenshot_settings(env(std::move(vars)));
  } catch (const rudivedava::Error& e) {
    return e.what();
  }
  // Empty means the settings were accepted. An exception of another type is not caught here and
  // fails the test.
  return "";
}

TEST(ScreenshotSettings, DefaultsAndValues) {
  auto d = read_screenshot_settings(env({}));
  EXPECT_EQ(d.frames, 1u);
  EXPECT_EQ(d.interval, 125ms);
  EXPECT_EQ(d.window_size, (Size{1280, 840}));
  auto s = read_screenshot_settings(
      env({{"RUDIVEDAVA_SCREENSHOT_FRAMES", "+5"}, {"RUDIVEDAVA_SCREENSHOT_FPS", "60"},
           {"RUDIVEDAVA_SCREENSHOT_SIZE", "1920x1080"}}));
  EXPECT_EQ(s.frames, 5u);
  // One second over 60 is 16,666,666.67 ns, cut to whole nanoseconds.
  EXPECT_EQ(s.interval, 16'666'666ns);
  EXPECT_EQ(s.window_size, (Size{1920, 1080}));
}

TEST(ScreenshotSettings, RefusesBadValuesWithTheVariablesMessage) {
  const std::string frames = "RUDIVEDAVA_SCREENSHOT_FRAMES must be an integer from 1 to 900";
  const std::string fps = "RUDIVEDAVA_SCREENSHOT_FPS must be an integer from 1 to 60";
  for (const char* bad : {"0", "901", "-1", "", "5 ", "+", "99999999999"})
    EXPECT_NE(failure({{"RUDIVEDAVA_SCREENSHOT_FRAMES", bad}}).find(frames), std::string::npos) << bad;
  for (const char* bad : {"0", "61", "x"})
    EXPECT_NE(failure({{"RUDIVEDAVA_SCREENSHOT_FPS", bad}}).find(fps), std::string::npos) << bad;
  // The texts are judged before the ranges: a bad fps text wins over frames 0.
  EXPECT_NE(failure({{"RUDIVEDAVA_SCREENSHOT_FRAMES", "0"}, {"RUDIVEDAVA_SCREENSHOT_FPS", "x"}}).find(fps),
            std::string::npos);
  // Inside this test the name hides the gui's own Size.
  struct Size {
    const char* text;
    const char* message;
  };
  // The last two rows miss the limits by one: a width of 899 against 900 and a height of 8193
  // against 8192.
  const Size sizes[] = {
      {"1920X1080", "RUDIVEDAVA_SCREENSHOT_SIZE must be WIDTHxHEIGHT"},
      {"x1080", "cannot parse integer from empty string"},
      {"19a0x1080", "invalid digit found in string"},
      {"1920x99999999999", "number too large to fit in target type"},
      {"899x620", "screenshot size must be at least 900x620 and at most 8192x8192"},
      {"900x8193", "screenshot size must be at least 900x620 and at most 8192x8192"},
  };
  for (const auto& s : sizes)
    EXPECT_NE(failure({{"RUDIVEDAVA_SCREENSHOT_SIZE", s.text}}).find(s.message), std::string::npos) << s.text;
  EXPECT_EQ(failure({{"RUDIVEDAVA_SCREENSHOT_SIZE", "900x620"}}), "");
}

TEST(InterfaceSizeOverride, OnlyTheExactWords) {
  EXPECT_EQ(read_ui_scale(env({{"RUDIVEDAVA_UI_SCALE", "large"}})), InterfaceSize::large);
  EXPECT_EQ(read_ui_scale(env({{"RUDIVEDAVA_UI_SCALE", "larger"}})), InterfaceSize::larger);
  EXPECT_EQ(read_ui_scale(env({{"RUDIVEDAVA_UI_SCALE", "Large"}})), std::nullopt);
  EXPECT_EQ(read_ui_scale(env({})), std::nullopt);
}

}  // namespace
}  // namespace rudivedava::gui
