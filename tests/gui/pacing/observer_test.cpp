// The observer around a window's root on the fake shell: draws counted,
// frames on screen counted once each and taken by the watched cameras, and
// one wake per request.
#include "gui/pacing/observer.hpp"

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::pacing {
namespace {

struct Shown final : runtime::Program {
  std::shared_ptr<Draws> draws = std::make_shared<Draws>();
  std::uint64_t frame = 1;
  int wakes = 0;
  Task update(Message m) override {
    // A wake is when the window takes its next frame.
    if (m.is<msg::Stage>() && std::holds_alternative<features::stage::PreviewWake>(m.get<msg::Stage>()->msg)) {
      ++wakes;
      ++frame;
    }
    return {};
  }
  ui::Element<Message> view(WindowId) override {
    auto body = std::make_unique<ui::Space<Message>>(ui::Length::fill(), ui::Length::fill());
    return std::make_unique<Observer<Message>>(std::move(body), draws,
                                               std::vector<std::pair<std::string, std::uint64_t>>{{"sim:0", frame}},
                                               msg::Stage{features::stage::PreviewWake{}});
  }
  std::string title(WindowId) override { return "Pacing"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

TEST(PacingObserver, CountsFramesOnScreenOnceAndWakesOncePerRequest) {
  platform::fake::Shell shell;
  Shown program;
  const auto w = shell.open_window({.size = {200, 100}});
  runtime::Runtime loop(shell, program);
  loop.start();
  auto settle = [&] {
    while (shell.pump(loop) > 0) {
    }
  };
  auto redraw = [&] {
    shell.inject(w, platform::RedrawRequested{std::chrono::steady_clock::now()});
    settle();
  };
  settle();
  EXPECT_GT(program.draws->draws(), 0u);
  EXPECT_FALSE(program.draws->last_redraw());
  redraw();
  redraw();  // the same frame again counts once
  ASSERT_TRUE(program.draws->presented("sim:0"));
  EXPECT_EQ(program.draws->presented("sim:0")->count, 1u);
  EXPECT_TRUE(program.draws->last_redraw());
  // Two requests before a redraw: one wake, and the frame it brings counts.
  program.draws->request_wake();
  program.draws->request_wake();
  redraw();
  redraw();
  EXPECT_EQ(program.wakes, 1);
  EXPECT_EQ(program.draws->presented("sim:0")->count, 2u);
  EXPECT_EQ(program.draws->presented("sim:0")->frame_id, 2u);
}

TEST(PacingObserver, TheWatchedCamerasTakeTheirFramesOnScreenAndOthersAreForgotten) {
  Draws draws;
  const auto at = std::chrono::steady_clock::now();
  for (std::uint64_t id : {1, 2, 2, 3}) draws.redraw(at, {{"sim:0", id}, {"sim:1", id}});
  const std::string watched[] = {"sim:0"};
  using Taken = std::vector<std::pair<std::string, std::uint32_t>>;
  EXPECT_EQ(draws.take_fresh(watched), (Taken{{"sim:0", 3}}));
  EXPECT_EQ(draws.take_fresh(watched), Taken{}) << "taken once";
  EXPECT_FALSE(draws.presented("sim:1"));
  draws.redraw(at, {{"sim:0", 3}, {"sim:1", 3}});
  EXPECT_EQ(draws.take_fresh(watched), Taken{}) << "the frame already counted";
  draws.redraw(at, {{"sim:0", 4}});
  EXPECT_EQ(draws.take_fresh({}), Taken{});
  EXPECT_FALSE(draws.presented("sim:0"));
}

}  // namespace
}  // namespace rudivedava::gui::pacing
