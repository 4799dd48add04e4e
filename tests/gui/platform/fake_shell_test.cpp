/*
 * Checks the fake shell that other GUI tests run on: events queue up until run or pump hands them
 * to an EventHandler, and draw returns the recorded frame. Log keeps each event's window and
 * variant index, so whole sequences can be compared. Dialog answers are scripted beforehand.
 */
#include <gtest/gtest.h>

#include <thread>

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui::platform {
namespace {

struct Log final : EventHandler {
  std::vector<std::pair<WindowId, std::size_t>> events;  // window, event index
  void on_event(const Event& e) override { events.push_back({e.window, e.event.index()}); }
  void draw(WindowId, Renderer& r) override {
    r.fill_rect({0, 0, 10, 10}, Color{1, 0, 0, 1}, 2);
    r.draw_text(shaper.shape("hi", Font{}), {1, 8}, Color{});
  }
  fake::Shaper shaper;
};

template <class T>
std::size_t index_of() {
  // Wraps a default T in the variant to learn its index, so no numbers are written out.
  return WindowEvent(T{}).index();
}

TEST(FakeShell, WindowsEventsAndPostedJobsArriveInOrder) {
  fake::Shell shell;
  Log log;
  auto a = shell.open_window({.title = "A"});
  auto b = shell.open_window({.title = "B"});
  EXPECT_LT(a, b);
  EXPECT_EQ(shell.windows(), (std::vector<WindowId>{a, b}));
  shell.activate(a);
  shell.activate(b);  // a loses the focus
  int ran = 0;
  // Joining first ensures the job is queued before run starts.
  std::thread([&] { shell.post([&] { ++ran; }); }).join();
  shell.run(log);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(log.events, (std::vector<std::pair<WindowId, std::size_t>>{{a, index_of<Opened>()},
                                                                       {b, index_of<Opened>()},
                                                                       {a, index_of<FocusGained>()},
                                                                       {a, index_of<FocusLost>()},
                                                                       {b, index_of<FocusGained>()}}));
  shell.close_window(a);
  shell.close_window(a);  // a closed window ignores further calls
  shell.set_title(a, "gone");
  // Two closes of the same window leave a single event.
  EXPECT_EQ(shell.pump(log), 1u);
  EXPECT_EQ(shell.windows(), (std::vector<WindowId>{b}));
  EXPECT_EQ(shell.size(a), std::nullopt);

  auto frame = shell.draw(log, b);
  EXPECT_EQ(frame.texts(), (std::vector<std::string>{"hi"}));
  EXPECT_EQ(frame.all<fake::draw::FillRect>().at(0).radius, 2);
}

TEST(FakeShell, DialogsAnswerInOrderThenCancel) {
  fake::Shell shell;
  shell.dialog.answers.push_back("/tmp/a.png");
  std::vector<std::optional<std::string>> got;
  // One answer for two questions: the second finds none left and reports a cancel. Both callbacks
  // have run without any pumping.
  for (int i = 0; i < 2; ++i)
    shell.dialogs().ask_file(1, {.kind = FileDialog::Kind::save_file}, [&](auto p) { got.push_back(p); });
  EXPECT_EQ(got, (std::vector<std::optional<std::string>>{"/tmp/a.png", std::nullopt}));
  EXPECT_EQ(shell.dialog.asked.size(), 2u);
}

}  // namespace
}  // namespace rudivedava::gui::platform
