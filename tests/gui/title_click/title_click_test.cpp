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
