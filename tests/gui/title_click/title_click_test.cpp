#include "gui/title_click/title_click.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::title_click {
namespace {

TEST(TitleDoubleClick, PreferenceChoosesTheAction) {
  const std::pair<std::optional<std::string_view>, Action> cases[] = {
      {std::nullopt, Action::toggle_maximize}, {"Minimize", Action::minimize}, {"Fill", Action::fill},
      {"None", Action::none},                 {"minimize", Action::toggle_maximize},
      {"Maximize", Action::toggle_maximize},   {"", Action::toggle_maximize},
      {"Minimize ", Action::toggle_maximize}};
  for (auto [pref, action] : cases) EXPECT_EQ(action_for(pref), action) << pref.value_or("<unset>");
}

}  // namespace
}  // namespace rudivedava::gui::title_click

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui {
namespace {

TEST(TitleDoubleClick, TheTaskReadsThePreferenceEachTimeAndActsOnTheWindow) {
  platform::fake::Shell shell;
  const auto id = shell.open_window({.title = "main", .size = {800, 600}});
  auto run = [&] { title_double_click(id).run(shell, [](Message) {}); };
  run();  // unset: toggle maximize
  EXPECT_TRUE(shell.window(id)->maximized);
  shell.title_preference = "None";
  run();
  EXPECT_TRUE(shell.window(id)->maximized);
  EXPECT_FALSE(shell.window(id)->minimized);
  shell.title_preference = "Minimize";
  run();
  EXPECT_TRUE(shell.window(id)->minimized);
  shell.title_preference = "Fill";
  shell.screen_known = false;  // no screen: the window keeps its frame
  run();
  EXPECT_EQ(shell.window(id)->filled, 0);
  shell.screen_known = true;
  run();
  EXPECT_EQ(shell.window(id)->filled, 1);
}

}  // namespace
}  // namespace rudivedava::gui
