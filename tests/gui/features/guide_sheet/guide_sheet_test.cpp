// The guide sheet on its own state: which page each message leaves open,
// what it refuses while something else is in front, the focus and backdrop
// it asks of the window, and the agent briefing's text.
#include "gui/features/guide_sheet/guide_sheet.hpp"

#include <gtest/gtest.h>

#include "gui/features/guide_sheet/guide_sheet_view.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/features/guide_sheet/guide/guide.hpp"
#include "gui/toolkit/ui/ui.hpp"

#include <functional>
#include <vector>

namespace rudivedava::gui::features::guide_sheet {
namespace {

// Runs the guide sheet's messages and helpers against a plain State and compares the outcome with
// literal expectations. The table test gives each row a fresh State, while the animation and scene
// tests carry one State through several steps, so the order of those steps matters. The remaining
// tests check what is built from the inputs: the warning card's style, the briefing's text, and
// the colours a fake renderer receives when the agent page's card is laid out and drawn.
struct Shown {
  bool open = false, agent = false, commands = false, tips = false;
  bool operator==(const Shown&) const = default;
};

// The flags go in by position, so this order must match the fields of Shown; all four are bools,
// and a swap would still compile.
Shown shown(const State& s) { return {s.open, s.agent, s.agent_commands, s.tips}; }

// The starting states are set field by field rather than through update, so a row depends on no
// message but its own.
void guide(State& s) { s.open = true; }
void agent_page(State& s) {
  // Both pages share the open flag and agent picks between them, so the agent page needs the two
  // set together.
  s.open = s.agent = true;
  s.agent_commands = true;
}
void guide_on_card(State& s) { s.open = s.tips = true; }

TEST(GuideSheetUpdate, EachMessageLeavesItsPageAndAsksForFocusAndBackdrop) {
  struct Case {
    const char* what;
    std::function<void(State&)> before;
    bool covered;
    Msg message;
    Shown after;
    std::size_t operations;  // focus and scroll requests
    // Empty means that no Backdrop event is sent at all, which differs from 0.0f, an event that
    // asks for strength zero.
    std::optional<float> backdrop;
  };
  // Expected flags left out of a row are false: {true, true} is the agent page with its commands
  // folded, and {} is a closed sheet. Rows that start open with covered set show that covered
  // refuses opening from closed, not a change of page within the open sheet.
  const std::vector<Case> cases{
      {"the guide opens with its close control focused", nullptr, false, ShowGuide{true}, {true}, 1, 0.0f},
      {"the guide is refused behind another sheet or dialog", nullptr, true, ShowGuide{true}, {}, 0, {}},
      {"asking again for the open guide changes nothing", guide_on_card, true, ShowGuide{true},
       {true, false, false, true}, 0, {}},
      {"closing closes whichever page", agent_page, false, ShowGuide{false}, {}, 0, {}},
      {"the agent page scrolls to its top and focuses close", nullptr, false, ShowAgentSheet{true},
       {true, true}, 2, {}},
      {"the agent page is refused behind another sheet", nullptr, true, ShowAgentSheet{true}, {}, 0, {}},
      {"the agent page opens over the guide, which is no other sheet", guide, true, ShowAgentSheet{true},
       {true, true}, 2, {}},
      {"closing the agent page folds its commands", agent_page, false, ShowAgentSheet{false}, {}, 0, {}},
      {"the card opens the guide on it, settled", nullptr, false, ShowConnectingHelp{true},
       {true, false, false, true}, 1, 1.0f},
      {"the card is refused behind another sheet", nullptr, true, ShowConnectingHelp{true}, {}, 0, {}},
      {"the card opens in the open guide", guide, false, ShowConnectingHelp{true}, {true, false, false, true}, 0, {}},
      {"the card folds and the guide stays", guide_on_card, false, ShowConnectingHelp{false}, {true}, 0, {}},
      {"the card's close does not open a closed guide", nullptr, false, ShowConnectingHelp{false}, {}, 0, {}},
      {"the agent page's body back at its start", agent_page, false, SheetDetail{0}, {true, true}, 0, {}},
      {"and scrolled away from it", [](State& s) { s.open = s.agent = true; }, false, SheetDetail{1},
       {true, true, true}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    State s;
    // A row with nullptr holds an empty function and starts from a closed, default State.
    if (c.before) c.before(s);
    const Update u = update(s, c.message, {c.covered});
    EXPECT_EQ(shown(s), c.after);
    EXPECT_EQ(u.task.operations().size(), c.operations);
    const auto* backdrop = events::find<Backdrop>(u.events);
    // A missing event becomes nullopt before the comparison, so an unexpected backdrop fails a row
    // just as a missing or wrong one does.
    EXPECT_EQ(backdrop ? std::optional(backdrop->strength) : std::nullopt, c.backdrop);
  }
}

TEST(GuideSheetUpdate, TheCardsAnimationStartsWhereTheGuideOpenedIt) {
  const Instant t0{};
  const Motion motion;
  State s;
  update(s, ShowConnectingHelp{true}, {});
  EXPECT_EQ(guide_model(s, {}, t0, motion).connecting_anim, 1) << "opened on the card, shown at once";
  EXPECT_TRUE(guide_model(s, {}, t0, motion).connecting_open);
  // The card is already shown in full, so retargeting to the same open state must leave nothing
  // running.
  retarget(s, t0, [&] { return motion; });
  EXPECT_FALSE(animating(s, t0, motion));
  update(s, ShowConnectingHelp{false}, {});
  retarget(s, t0, [&] { return motion; });
  // Sampled 10 ms after the fold begins at t0, while it is still under way.
  EXPECT_TRUE(animating(s, t0 + std::chrono::milliseconds(10), motion)) << "the card folds";
  // Opened afresh, the guide starts with the card closed.
  update(s, ShowGuide{false}, {});
  update(s, ShowGuide{true}, {});
  EXPECT_FALSE(s.tips);
  // The fold began at t0 and is read at t0 again, with no retarget in between, so 0 here comes
  // from reopening the guide and not from the animation running out.
  EXPECT_EQ(guide_model(s, {}, t0, motion).connecting_anim, 0);
  EXPECT_EQ(page(s), Page::quick_guide);
  update(s, ShowAgentSheet{true}, {});
  EXPECT_EQ(page(s), Page::agent_briefing);
  close(s);
  EXPECT_FALSE(page(s));
}

TEST(GuideSheetScenes, EachWordOpensItsPageOnlyWhereTheSheetMayOpen) {
  State s;
  show_agents(s, false);
  show_guide_if(s, false);
  EXPECT_FALSE(s.open) << "something else is in front";
  // The same State that was just refused now opens, so a refusal leaves nothing behind that blocks
  // a later request.
  show_agents(s, true);
  EXPECT_EQ(page(s), Page::agent_briefing);
  State help;
  show_help(help);
  EXPECT_EQ(page(help), Page::quick_guide);
  State more;
  show_connecting(more);
  EXPECT_EQ(guide_model(more, {}, Instant{}, {}).connecting_anim, 1) << "settled";
}

// Without a folder, session_dir stays empty and the briefing carries no closing note about a
// custom session directory.
agents::CommandContext context(std::optional<std::string> dir = std::nullopt) {
  agents::CommandContext c;
  c.exe = "/opt/rudivedava/bin/rudivedava";
  c.session_dir = std::move(dir);
  return c;
}

TEST(AgentWarningCard, TintAndEdgeFromTheCapturedColourEdgeThickerForMoreContrast) {
  const Color orange{1.0f, 0.6f, 0.0f, 0.5f};  // its own alpha is not used
  for (bool dark : {false, true}) {
    const Palette palette = Palette::from(style::theme_for(true, dark, false));
    display_flags().increase_contrast = false;
    const auto plain = agents::warning_card_style(orange, palette);
    EXPECT_EQ(plain.text, palette.text);
    EXPECT_EQ(plain.background, orange.with_alpha(0.14f));
    EXPECT_EQ(plain.border.color, orange.with_alpha(0.45f));
    EXPECT_EQ(plain.border.width, 1.0f);
    EXPECT_EQ(plain.border.radius, 10.0f);
    EXPECT_FALSE(plain.shadow);
    // The palette was built before this flag changed and is used again, so the step from 1.0 to
    // 1.5 shows that the width follows the flag at the time of the call.
    display_flags().increase_contrast = true;
    EXPECT_EQ(agents::warning_card_style(orange, palette).border.width, 1.5f);
    // The flag outlives the test, so it goes back to false for whatever runs next; the checks
    // above are EXPECTs, which let this line run even when one fails.
    display_flags().increase_contrast = false;
  }
}

TEST(AgentBriefing, CommandsDriveThisSessionAndNameACustomSessionFolder) {
  // The expected prefix is built by the same function that makes command lines, so this test pins
  // the wording and order around it rather than the quoting of the path.
  const auto prefix = *agent_command_line(context(), "bench");
  const auto plain = agent_briefing(context(), "bench");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->starts_with("Help me use Rudivedava in its current desktop session.\n\n"));
  EXPECT_NE(plain->find("catalog:\n" + prefix + " tools call get_overview --json\n" + prefix +
                        " tools list --compact --json\n\nUse `tools describe"),
            std::string::npos);
  EXPECT_TRUE(plain->ends_with("re-read the session before continuing."));

  const auto custom = agent_briefing(context("/srv/rdv"), "bench");
  // The plain briefing ends at the sentence about re-reading the session; a custom folder adds
  // this paragraph after it.
  EXPECT_TRUE(custom->ends_with(
      "\n\nThese commands set RUDIVEDAVA_SESSION_DIR to this app's custom session directory before connecting."));
  EXPECT_NE(custom->find("RUDIVEDAVA_SESSION_DIR=/srv/rdv"), std::string::npos);

  // With no executable set there is no command to name, so the result is empty rather than a
  // briefing with broken commands.
  agents::CommandContext unknown;
  EXPECT_FALSE(agent_briefing(unknown, "bench"));
}

// "Copy agent briefing" is a filled accent button: its icon takes the
// label's colour, never the accent's text colour (blue on blue).
TEST(AgentBriefing, TheCopyButtonsIconIsDrawnInItsLabelsColour) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const Theme& theme = style::theme_for(true, dark, false);
    const Palette& palette = Palette::from(theme);
    const scene::GuideModel guide;
    const auto agent = context();
    const ViewContext c{guide, agent, "bench", [](std::string_view) { return false; }, 900};
    auto card = view(Page::agent_briefing, c, palette).card;
    platform::fake::Shaper shaper;
    ui::Context ctx{shaper, theme};
    ui::Tree tree;
    // Layout fills the tree and returns the node that draw needs next, so both must come from this
    // same card and context.
    const ui::Node node = ui::layout_root(*card, tree, {520, 4000}, ctx);
    platform::fake::Renderer r;
    card->draw(tree, node, ctx, r);
    std::optional<Color> label, glyph;
    for (const auto& t : r.all<platform::fake::draw::Text>()) {
      // The label keeps the last match and the glyph the first, because the same icon may be drawn
      // again further down the card.
      if (t.text == "Copy agent briefing") label = t.color;
      if (t.text == "\uE1CA" && !glyph) glyph = t.color;  // the briefing's copy icon, the first drawn
    }
    // Stops here if either text was never drawn, since the comparisons below read both optionals.
    ASSERT_TRUE(label && glyph);
    EXPECT_EQ(*glyph, *label);
    // Equality alone would also pass if label and icon were both in the accent's text colour.
    EXPECT_NE(*glyph, palette.accent_text);
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::guide_sheet
