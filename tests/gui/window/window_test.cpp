#include "gui/window/window.hpp"

#include <gtest/gtest.h>

#include "gui/platform/display.hpp"
#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui {
namespace {

using namespace std::chrono_literals;

TEST(RefreshInterval, FromTheScreensFrameRate) {
  struct Case {
    double fps;
    std::optional<std::chrono::nanoseconds> want;
  };
  const Case cases[] = {{60, 16'666'666ns}, {120, 8'333'333ns}, {1, 1s},           {0, std::nullopt},
                        {-5, std::nullopt}, {4294967296.0, std::nullopt},          {4294967295.0, 0ns},
                        {NAN, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(platform::interval_from_frame_rate(c.fps), c.want) << c.fps;
}

TEST(WindowQueries, ReportAsMessagesTaggedWithTheWindow) {
  platform::fake::Shell shell;
  auto w = shell.open_window({});
  shell.window(w)->refresh = 8'333'333ns;
  shell.window(w)->occluded = true;
  std::vector<Message> got;
  auto publish = [&](Message m) { got.push_back(std::move(m)); };
  refresh_interval_task(w).run(shell, publish);
  occlusion_task(w).run(shell, publish);
  occlusion_task(99).run(shell, publish);  // a window that is gone: not reported
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].get<msg::ForWindow>()->window, w);
  EXPECT_EQ(unwrapped(got[0]).get<msg::RefreshInterval>()->interval, 8'333'333ns);
  EXPECT_EQ(unwrapped(got[1]).get<msg::OcclusionChanged>()->occluded, true);
  EXPECT_EQ(unwrapped(got[2]).get<msg::OcclusionChanged>()->occluded, std::nullopt);
}

}  // namespace
}  // namespace rudivedava::gui
