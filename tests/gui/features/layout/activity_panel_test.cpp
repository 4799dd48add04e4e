// The activity panel as built: its header holds the title and Copy log and
// nothing that closes it (the toolbar's Activity does), and each command
// row's title takes its look's colour.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui/features/insets.hpp"
#include "gui/features/layout/layout_view.hpp"
#include "gui/platform/fake/fake.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::gui::features::layout {
namespace {

using fixtures::find_widget;
using session::activity::ActivityState;

// Builds a session snapshot by hand, turns it into the panel's model and view, and draws that view
// once on the fake renderer. The first test searches the built widgets for their buttons and the
// drawn texts for the header's words; the second matches drawn text to a command's label and
// compares its colour with the palette's. Entries come from one helper, and drawing fills a holder
// that keeps both view and renderer for the checks.
constexpr std::int64_t kStart = 1'798'535'645'000;

// The id also sets the time: command 3 is submitted 3 * 60,000 ms, three minutes, after kStart.
// The actor's id is the one draw() passes as the window's own, so a change to either must be made
// in both.
session::activity::SessionActivity command(std::uint64_t id, std::string label, ActivityState state) {
  session::activity::SessionActivity a;
  a.id = id;
  a.actor = {"desktop:1", "Desktop", session::ActorKind::human};
  a.operation = session::op_of<session::Set>;
  a.label = std::move(label);
  a.state = state;
  a.submitted_at_ms = static_cast<std::uint64_t>(kStart) + id * 60'000;
  return a;
}

struct Drawn {
  ui::Element<Msg> view;
  platform::fake::Renderer renderer;
};

void draw(Drawn& d, const session::SessionSnapshot& snapshot, const Theme& theme) {
  auto m = activity_model(snapshot, {}, activity_log::Own{"desktop:1", nullptr}, std::nullopt);
  d.view = activity_panel(m, Palette::from(theme));
  d.renderer = fixtures::drawn(*d.view, {900, 171}, theme);
}

TEST(ActivityPanel, TheHeaderHoldsTheTitleAndCopyLogOnly) {
  for (const bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "no entries" : "with entries");
    session::SessionSnapshot snapshot;
    if (!empty) snapshot.activity = {command(1, "Set Gain to 6", ActivityState::succeeded)};
    Drawn d;
    draw(d, snapshot, style::theme_for(true, false, false));
    std::vector<std::string> buttons;
    // Returning false for each button keeps the search going, so a second button lands in the list
    // and breaks the equality below. An unnamed one is listed too instead of being passed over.
    find_widget<button::Button<Msg>>(*d.view, [&](const button::Button<Msg>& b) {
      buttons.push_back(b.label.value_or("(unnamed)"));
      return false;
    });
    EXPECT_EQ(buttons, std::vector<std::string>{"Copy activity log"}) << "the panel closes from the toolbar";
    fixtures::expect_button_room(*d.view, "Copy activity log", fixtures::inset(5, 10));
    fixtures::expect_button_look(*d.view, "Copy activity log", style::emphasis);
    const auto texts = d.renderer.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Activity"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Copy log"), texts.end());
  }
}

TEST(ActivityPanel, ACommandsTitleTakesItsLooksColour) {
  for (const bool dark : {false, true}) {
    const Theme& theme = style::theme_for(true, dark, false);
    const Palette& p = Palette::from(theme);
    const struct {
      const char* label;
      ActivityState state;
      Color title;
    } cases[] = {
        {"Set Gain to 1", ActivityState::queued, p.text_secondary},
        {"Set Gain to 2", ActivityState::running, p.accent_text},  // the strong accent
        {"Set Gain to 3", ActivityState::succeeded, p.text},
        {"Set Gain to 4", ActivityState::failed, p.ink(p.danger)},
    };
    session::SessionSnapshot snapshot;
    std::uint64_t id = 0;
    for (const auto& c : cases) snapshot.activity.push_back(command(++id, c.label, c.state));
    Drawn d;
    draw(d, snapshot, theme);
    const auto drawn = d.renderer.all<platform::fake::draw::Text>();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      const auto title = std::find_if(drawn.begin(), drawn.end(), [&](const auto& t) {
        // A prefix is enough, as the drawn text may run on after the label. The labels differ in
        // their last digit, so none matches another's row.
        return t.text.starts_with(c.label);
      });
      ASSERT_NE(title, drawn.end());
      EXPECT_EQ(title->color, c.title);
    }
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::layout
