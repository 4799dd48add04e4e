#include "gui/runtime/window/window.hpp"

#include <gtest/gtest.h>

#include "gui/platform/display.hpp"
#include "gui/window/fit.hpp"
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

TEST(WindowFitChain, TheNewWindowIsFittedToItsDisplayOnTheShell) {
  struct Case {
    const char* what;
    std::optional<Size> display;
    std::optional<Size> request;  // none: a sheet window
    Size opened;
    Size opened_minimum;
    std::optional<Point> at;
    Size size;
    std::optional<Size> minimum;
    std::optional<Point> moved_to;
  };
  const Case cases[] = {
      {"main window asking for more than the display", Size{1440, 900}, Size{2000, 1500}, {2000, 1500}, {900, 620},
       Point{0, 0}, {1408, 804}, Size{900, 620}, Point{296, 348}},
      {"main window on a display under its minimum", Size{800, 600}, Size{1280, 840}, {1280, 840}, {900, 620},
       std::nullopt, {768, 504}, Size{768, 504}, std::nullopt},
      {"sheet on a roomy display", Size{1440, 900}, std::nullopt, {520, 500}, {420, 360}, Point{100, 100}, {520, 500},
       std::nullopt, Point{100, 100}},
      {"sheet on a small display", Size{400, 300}, std::nullopt, {520, 500}, {420, 360}, Point{100, 100}, {368, 204},
       std::nullopt, Point{176, 248}},
      // No answer, or one that is no size: the window keeps what it has.
      {"display unknown", std::nullopt, Size{2000, 1500}, {2000, 1500}, {900, 620}, Point{5, 5}, {2000, 1500},
       Size{900, 620}, Point{5, 5}},
      {"display of no height", Size{1440, 0}, std::nullopt, {520, 500}, {420, 360}, Point{5, 5}, {520, 500},
       Size{420, 360}, Point{5, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::fake::Shell shell;
    shell.display = c.display;
    const auto id = shell.open_window({.size = c.opened, .position = c.at, .min_size = c.opened_minimum});
    fit_window_task(id, 1.0f, c.request).run(shell, [](Message) {});
    const auto* w = shell.window(id);
    EXPECT_EQ(w->size, c.size);
    EXPECT_EQ(w->min_size, c.minimum);
    EXPECT_EQ(w->position, c.moved_to);
  }
  platform::fake::Shell shell;
  fit_window_task(7, 1.0f, Size{2000, 1500}).run(shell, [](Message) {});  // a window that is gone: nothing
  EXPECT_TRUE(shell.windows().empty());
}

// The Settings window stands in the middle of its display, wherever the
// window system put it; the move is in points.
TEST(WindowFitChain, AWindowIsCentredOnItsDisplay) {
  platform::fake::Shell shell;
  shell.display = Size{1440, 900};
  const auto id = shell.open_window({.size = {520, 500}, .position = Point{1380, 860}});
  centre_window(shell, id, 1.0f);
  EXPECT_EQ(shell.window(id)->position, (Point{460, 200}));
  EXPECT_EQ(centred_position(Size{1440 / 1.5f, 900 / 1.5f}, Size{520, 500}, 1.5f), (Point{330, 75}));
  EXPECT_EQ(centred_position(std::nullopt, Size{520, 500}, 1), std::nullopt);
  EXPECT_EQ(centred_position(Size{1440, 900}, Size{0, 500}, 1), std::nullopt);
}

}  // namespace
}  // namespace rudivedava::gui
