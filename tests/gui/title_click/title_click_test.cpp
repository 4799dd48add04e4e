#include "gui/title_click/title_click.hpp"

#include <gtest/gtest.h>

namespace gui::title_click {
namespace {

TEST(TitleDoubleClick, PreferenceChoosesTheAction) {
  const std::pair<std::optional<std::string_view>, Action> cases[] = {
      {std::nullopt, Action::ToggleMaximize}, {"Minimize", Action::Minimize}, {"Fill", Action::Fill},
      {"None", Action::None},                 {"minimize", Action::ToggleMaximize},
      {"Maximize", Action::ToggleMaximize},   {"", Action::ToggleMaximize},
      {"Minimize ", Action::ToggleMaximize}};
  for (auto [pref, action] : cases) EXPECT_EQ(action_for(pref), action) << pref.value_or("<unset>");
}

}  // namespace
}  // namespace gui::title_click

#include "gui/platform/fake/fake.hpp"

namespace gui {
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
}  // namespace gui
