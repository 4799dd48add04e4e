// The status strip's texts: the badges' labels and tooltips, the health
// pill's tooltip by case, the auto button's tooltip and look.
#include "gui/workbench/stream_watch/strip_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gui/features/capture_panel/view/screen_reader.hpp"
#include "gui/message/message.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/style/views.hpp"
#include "../features/insets.hpp"
#include "../features/tips.hpp"

namespace rudivedava::gui::stream_watch {
namespace {

using namespace std::chrono_literals;

TEST(StripTexts, BadgesLabelsAndTooltips) {
  // An empty model has neither an output nor a job, so it gets no badge.
  StripModel m;
  EXPECT_TRUE(badge_labels(m).empty());
  m.forward_output = "/home/u/Rudivedava/clip.mp4";
  // The count has four digits to show that the tooltip groups them by thousands.
  m.scheduled = {{7, "{camera}-{seq}.png", 1234}};
  EXPECT_EQ(badge_labels(m), (std::vector<std::string>{"Recording", "Scheduled"}));
  EXPECT_EQ(forward_tooltip(m), "Recording to /home/u/Rudivedava/clip.mp4\nClick for Forward settings");
  EXPECT_EQ(schedule_tooltip(m.scheduled), "Capture job 7 to {camera}-{seq}.png · 1,234 taken\nClick for Capture settings");
  // The output's kind picks the verb: a file is recorded to, a URL is forwarded to.
  m.forward_is_url = true;
  m.forward_output = "rtsp://[redacted]@cam:8554/live";
  // From two jobs on, the label and the tooltip give the number of jobs and leave out their ids,
  // patterns and counts.
  m.scheduled.push_back({8, "b.png", 0});
  EXPECT_EQ(badge_labels(m), (std::vector<std::string>{"Forwarding", "2 scheduled"}));
  EXPECT_EQ(schedule_tooltip(m.scheduled), "2 capture jobs scheduled\nClick for Capture settings");
  // Compares only the 14 characters of the opening words, so the address that follows is not
  // checked here.
  EXPECT_EQ(forward_tooltip(m).substr(0, 14), "Forwarding to ");
}

TEST(StripTexts, HealthTooltipByCase) {
  StripModel m;
  EXPECT_FALSE(health_tooltip(m));
  m.health = StreamHealth{Health::streaming};
  EXPECT_FALSE(health_tooltip(m));
  // This text stays set for the rest of the test, yet it shows only while the camera streams. The
  // starting, reconnecting and waiting states below ignore it.
  m.preview_behind = "Preview 9 of 30 fps. This computer is drawing fewer frames than the camera sends.";
  EXPECT_EQ(health_tooltip(m), m.preview_behind) << "a streaming camera whose preview falls behind";
  m.health = StreamHealth{Health::starting};
  EXPECT_FALSE(health_tooltip(m));
  m.health = StreamHealth{Health::reconnecting};
  m.reconnect_message = "Stream lost; reconnecting";
  // The message is given without a full stop; the tooltip adds it and the sentence about frames
  // resuming.
  EXPECT_EQ(health_tooltip(m), "Stream lost; reconnecting. Frames resume on their own once the stream is back.");
  m.health = StreamHealth{Health::waiting_for_frames, 7s};
  EXPECT_EQ(health_tooltip(m), "No new frame for 7 s");
}

TEST(StripTexts, AutoTooltipByState) {
  StripModel m;
  // The state's first line carries the switch's shortcut.
  EXPECT_EQ(auto_tooltip(m), "Tune exposure, gain and frame rate · Ctrl+Shift+A");
  m.auto_on = true;
  m.auto_state = "limited";
  // Notes come in lower case, and the tooltip starts each line with a capital.
  m.auto_notes = {"gain is at its maximum"};
  EXPECT_EQ(auto_tooltip(m), "Auto is at its limits · Ctrl+Shift+A\nGain is at its maximum\nClick for manual");
  // A state without a text of its own falls back to the plain "Auto is on", so a new state name
  // does not leave the tooltip empty.
  m.auto_state = "something new";
  m.auto_notes.clear();
  EXPECT_EQ(auto_tooltip(m), "Auto is on · Ctrl+Shift+A\nClick for manual");
  // A running switch replaces the whole tooltip, the shortcut and the click line included,
  // although auto is still on.
  m.auto_busy = "Switching auto mode…";
  EXPECT_EQ(auto_tooltip(m), "Switching auto mode…");
}


// Automatic control switched on is the accent's tint, never the danger
// colour's, and busy it keeps that look.
TEST(StripLooks, AutoExposureOnRestsOnTheAccentsTint) {
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  // Draws the strip in a window of the fake shell and returns the colours of its filled
  // rectangles, in the order they were drawn.
  auto fills_of = [](const StripModel& m) {
    platform::fake::Shell shell;
    testing::Show show;
    show.build = [&m](const Palette& palette) { return status_strip(m, palette); };
    const auto w = shell.open_window({.size = {900, 40}});
    runtime::Runtime loop(shell, show, nullptr);
    loop.start();
    // Keeps pumping until nothing was handled, so that the draw below sees the window after its
    // pending events.
    while (shell.pump(loop) > 0) {
    }
    platform::fake::Renderer r;
    loop.draw(w, r);
    std::vector<Color> out;
    for (const auto& f : r.all<platform::fake::draw::FillRect>()) out.push_back(f.color);
    return out;
  };
  StripModel m;
  m.model = "Pattern camera";
  m.health = StreamHealth{Health::streaming};
  m.auto_applies = true;
  // Both passes check auto on and then off, so the busy text is also tried with auto off, where
  // the accent's tint must be missing.
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy);
    m.auto_on = true;
    m.auto_busy = busy ? std::optional<std::string>("Switching auto mode…") : std::nullopt;
    const auto on = fills_of(m);
    EXPECT_NE(std::find(on.begin(), on.end(), p.accent_tint), on.end());
    // The accent's tint could be drawn along with the danger colour, so its presence alone would
    // not prove the look.
    EXPECT_EQ(std::find(on.begin(), on.end(), p.danger.with_alpha(0.12f)), on.end());
    m.auto_on = false;
    const auto off = fills_of(m);
    EXPECT_EQ(std::find(off.begin(), off.end(), p.accent_tint), off.end());
  }
}

TEST(WindowButtons, ImageOnlyNeedsAPictureAndCameraFeaturesACamera) {
  using testing::find;
  using testing::nodes_of;
  // Without a model the strip takes it that there is no camera, so neither button is offered.
  StripModel m;
  auto nodes = nodes_of([&](const Palette& p) { return status_strip(m, p); });
  EXPECT_FALSE(find(nodes, "Image only"));
  EXPECT_FALSE(find(nodes, "Camera features"));
  m.model = "Pattern camera";
  nodes = nodes_of([&](const Palette& p) { return status_strip(m, p); });
  EXPECT_FALSE(find(nodes, "Image only")) << "a camera without a picture";
  // Camera features needs just the camera; the picture that Image only waits for comes in the next
  // step.
  ASSERT_TRUE(find(nodes, "Camera features"));
  m.picture = true;
  nodes = nodes_of([&](const Palette& p) { return status_strip(m, p); });
  for (const char* label : {"Image only", "Camera features"}) {
    const auto* n = find(nodes, label);
    // Stops the test when the button is missing, because the checks below read through the
    // pointer.
    ASSERT_TRUE(n) << label;
    EXPECT_FALSE(n->disabled) << label;
    // Being enabled is not enough: the node must also offer the click, or it could be found but
    // not pressed.
    EXPECT_TRUE(n->offers(platform::Action::click)) << label;
  }
}

// The strip's stream controls keep 5 above and below their content and 12
// at the sides; a scanner's button is neutral.
TEST(StripLooks, TheStreamControlsKeepTheirRoomAroundTheirContent) {
  using features::fixtures::inset;
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  StripModel m;
  m.model = "Pattern camera";
  m.health = StreamHealth{Health::streaming};
  m.auto_applies = true;
  // The strip built here is a temporary that lives to the end of the statement, long enough for
  // the check.
  features::fixtures::expect_button_room(*status_strip(m, p), "Auto exposure", inset(5, 12));
  // For a scanner the strip is searched for "Scan and save". It is kept in a variable because two
  // checks look at the same strip.
  m.scanner = true;
  const auto scanner = status_strip(m, p);
  features::fixtures::expect_button_room(*scanner, "Scan and save", inset(5, 12));
  features::fixtures::expect_button_look(*scanner, "Scan and save", style::neutral);
}

// Each control's tip says what it does with its shortcut, as the tip shows
// it.
TEST(StripTips, EachControlsTipCarriesItsShortcut) {
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  StripModel m;
  m.model = "Pattern camera";
  // A ready camera that does not stream makes the stream button read "Start", the label the first
  // case looks for.
  m.health = StreamHealth{Health::ready};
  m.auto_applies = true;
  m.sidebar_button = true;
  const Size room{1200, 40};
  using features::fixtures::tip_of;
  // Pairs of a button's label and the full text of its tip, the shortcut included.
  const std::pair<std::string, std::string> cases[] = {
      {"Start", "Start or stop acquisition · Space"},
      {"Auto exposure", "Tune exposure, gain and frame rate · Ctrl+Shift+A"},
      {"Capture and video", "Capture and video · Ctrl+Alt+S"},
  };
  // The expected list has one entry, so a second tip showing at the same time would fail as well
  // as a wrong text.
  for (const auto& [label, tip] : cases)
    EXPECT_EQ(tip_of(*status_strip(m, p), room, label), std::vector<std::string>{tip}) << label;
  // The same model as a scanner: its button's tip names the Capture settings, since those decide
  // how the page is saved.
  m.scanner = true;
  EXPECT_EQ(tip_of(*status_strip(m, p), room, "Scan and save"),
            std::vector<std::string>{"Scan a page and save using the Capture settings · Ctrl+S"});
}

// At rest the health pill glows in the stronger accent, as the recording
// and schedule badges' marks do; a live stream's pill takes the state's
// colour.
TEST(StripLooks, ThePillAndBadgesRestOnTheStrongerAccent) {
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  // Builds and draws the strip anew on each call, so changes made to the model between calls show.
  const auto drawn = [&](const StripModel& m) { return features::fixtures::drawn(*status_strip(m, p), {1200, 40}); };
  const auto filled = [](const platform::fake::Renderer& r, Color c) {
    const auto fills = r.all<platform::fake::draw::FillRect>();
    // Colours are compared by the sum of their four channel differences, because a blended colour
    // can differ from the expected one in its last digits.
    const auto near = [](Color a, Color b) {
      return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b) + std::fabs(a.a - b.a) < 1e-4f;
    };
    return std::any_of(fills.begin(), fills.end(), [&](const auto& f) { return near(f.color, c); });
  };
  StripModel m;
  m.model = "Pattern camera";
  m.health = StreamHealth{Health::ready};
  // Zero is the resting end of the pill's glow and 1 the live end, where the state's own colour
  // has taken over.
  m.live = 0;
  m.forward_output = "rtsp://cam:8554/live";
  m.forward_is_url = true;
  m.scheduled = {{7, "a.png", 3}};
  const auto at_rest = drawn(m);
  EXPECT_TRUE(filled(at_rest, p.accent_text.with_alpha(0.14f))) << "the pill's fill";
  // The plain accent must be absent, or a strip that drew both fills would pass.
  EXPECT_FALSE(filled(at_rest, p.accent.with_alpha(0.14f)));
  // The marks are counted because the colour check in the loop would pass unnoticed if no mark
  // were drawn at all.
  std::size_t marks = 0;
  for (const auto& t : at_rest.all<platform::fake::draw::Text>())
    if (t.font.family == platform::FontFamily::icons && t.font.size == 12) {
      EXPECT_EQ(t.color, p.accent_text) << "a badge's mark";
      ++marks;
    }
  EXPECT_EQ(marks, 2u) << "broadcast and the clock";
  m.live = 1;
  m.health = StreamHealth{Health::streaming};
  EXPECT_TRUE(filled(drawn(m), p.success.with_alpha(0.14f))) << "live: the state's colour";
  // A stream waiting for frames or reconnecting turns the state's colour
  // to the warning as far as the strip's alert has come in.
  const Color halfway{(p.success.r + p.warning.r) / 2, (p.success.g + p.warning.g) / 2,
                      (p.success.b + p.warning.b) / 2, (p.success.a + p.warning.a) / 2};
  const struct {
    float alert;
    Color state;
  } alerts[] = {{0, p.success}, {0.5f, halfway}, {1, p.warning}};
  // The model is still fully live from the step above, so the fill shows the state's colour
  // without any of the resting accent.
  m.health = StreamHealth{Health::reconnecting};
  for (const auto& a : alerts) {
    // The alert runs from 0 to 1 and sets how much of the warning is mixed in; the state stays
    // reconnecting throughout, so only this value changes the colour.
    m.alert = a.alert;
    EXPECT_TRUE(filled(drawn(m), a.state.with_alpha(0.14f))) << "alert " << a.alert;
  }
}

// The stream button keeps 5 above and below and 14 at the sides, started
// or stopped; a badge keeps 3 above and below and 10 at the sides beside
// its text, 8 with its icon alone (then named by its tooltip).
TEST(StripLooks, TheStreamButtonAndTheBadgesKeepTheirRoom) {
  using features::fixtures::inset;
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  StripModel m;
  m.model = "Pattern camera";
  // The output and the job must be set before the table below, which calls the tooltip functions
  // on this model to get the names of the icon-only badges.
  m.forward_output = "/home/u/Rudivedava/clip.mp4";
  m.scheduled = {{7, "{camera}-{seq}.png", 3}};
  // Each row lists the buttons to look up by label with the room expected around their content.
  // With the texts shown a badge is found by its word, without them by its tooltip. The starting
  // row covers only the stream button, which still reads "Start".
  const struct {
    const char* what;
    Health health;
    bool streaming, labels;
    std::vector<std::pair<std::string, features::fixtures::Inset>> rooms;
  } cases[] = {
      {"stopped, badges with their texts", Health::ready, false, true,
       {{"Start", inset(5, 14)}, {"Recording", inset(3, 10)}, {"Scheduled", inset(3, 10)}}},
      {"streaming, badges with their icons alone", Health::streaming, true, false,
       {{"Stop", inset(5, 14)},
        {forward_tooltip(m), inset(3, 8)},
        {schedule_tooltip(m.scheduled), inset(3, 8)}}},
      {"starting", Health::starting, false, false, {{"Start", inset(5, 14)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m.health = StreamHealth{c.health};
    m.streaming = c.streaming;
    // Sets the plan's choice directly instead of working it out from a width, so the row decides
    // whether the badges have texts.
    m.layout.pill_labels = c.labels;
    const auto strip = status_strip(m, p);
    for (const auto& [label, room] : c.rooms) features::fixtures::expect_button_room(*strip, label, room);
  }
}

// A badge is a borderless pill of its tint, 0.14 opaque at rest and when
// disabled, 0.20 under the pointer and 0.22 pressed, its text the tint's
// ink; the same in the dark palette.
TEST(StripLooks, TheBadgesArePillsOfTheirTint) {
  using style::ButtonStatus;
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const Theme& theme = style::theme_for(true, dark, false);
    const Palette& p = Palette::from(theme);
    StripModel m;
    m.forward_output = "/home/u/Rudivedava/clip.mp4";
    m.scheduled = {{7, "{camera}-{seq}.png", 3}};
    m.layout.pill_labels = true;
    const auto strip = status_strip(m, p);
    for (const char* label : {"Recording", "Scheduled"}) {
      const auto* b = features::fixtures::button_labelled(*strip, label);
      ASSERT_TRUE(b) << label;
      // Guards the next step, which reads the colour out of an optional background.
      ASSERT_TRUE(b->style(theme, ButtonStatus::idle).background) << label;
      // The badge's own resting fill, made opaque, serves as the reference tint. The loop then
      // shows that the other states differ from it in opacity alone, whichever colour the badge
      // uses.
      const Color tint = b->style(theme, ButtonStatus::idle).background->with_alpha(1);
      for (const auto& [status, alpha] : {std::pair{ButtonStatus::idle, 0.14f}, {ButtonStatus::disabled, 0.14f},
                                          {ButtonStatus::hovered, 0.20f}, {ButtonStatus::pressed, 0.22f}}) {
        const style::ButtonStyle look = b->style(theme, status);
        EXPECT_EQ(look.background, tint.with_alpha(alpha)) << label << " " << static_cast<int>(status);
        // The ink is worked out from the opaque tint, so the text keeps one colour while the
        // fill's opacity changes.
        EXPECT_EQ(look.text, p.ink(tint)) << label;
        EXPECT_EQ(look.border.width, 0) << label;
        EXPECT_EQ(look.border.radius, 999) << label << ": the pill's round ends";
      }
    }
  }
}

// The schedule badge: its word or its tooltip names it; the clock at 12 in
// the stronger accent, a pill of that accent, and a press opens the
// sidebar's Capture tab.
TEST(StripLooks, TheScheduleBadgeOpensTheCaptureTab) {
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  // Two jobs are needed to reach the wording with a count; with one job the badge shows the plain
  // word.
  const std::vector<Scheduled> one{{7, "a.png", 3}}, two{{7, "a.png", 3}, {8, "b.png", 0}};
  const struct {
    const char* what;
    std::vector<Scheduled> jobs;
    bool labels;
    std::string name;  // the button's label: its word, else its tooltip
  } cases[] = {
      {"one job with its word", one, true, "Scheduled"},
      {"two jobs with their count", two, true, "2 scheduled"},
      {"the icon alone", two, false, "2 capture jobs scheduled\nClick for Capture settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StripModel m;
    m.model = "Pattern camera";
    m.scheduled = c.jobs;
    m.layout.pill_labels = c.labels;
    const auto strip = status_strip(m, p);
    const auto* b = features::fixtures::button_labelled(*strip, c.name);
    ASSERT_TRUE(b);
    // A button without a message cannot be pressed, so this must hold before the message is opened
    // up.
    ASSERT_TRUE(b->on_press);
    // The press is unwrapped in steps: the message must be a layout message, and that in turn must
    // hold the request to open a panel. Each step gives a null pointer on another kind, hence the
    // assertion after each.
    const auto* layout = b->on_press->get<msg::Layout>();
    ASSERT_TRUE(layout);
    const auto* open = std::get_if<features::layout::OpenPanel>(&layout->msg);
    ASSERT_TRUE(open);
    // The request holds the tab as a small integer, so the enum value is cast to the same type.
    EXPECT_EQ(open->tab, static_cast<std::uint8_t>(prefs::Tab::capture));
    EXPECT_EQ(b->style(style::theme_for(true, false, false), style::ButtonStatus::idle).background,
              p.accent_text.with_alpha(0.14f));
    // Draws the badge by itself, not the strip, so an icon found here can only be the badge's own.
    const auto clocks = features::fixtures::texts_reading(features::fixtures::drawn(*b, {300, 30}), "\uE1A0");
    // The count is asserted first because the checks below index the first entry; a second clock
    // would also be wrong.
    ASSERT_EQ(clocks.size(), 1u);
    EXPECT_EQ(clocks[0].font.family, platform::FontFamily::icons);
    EXPECT_EQ(clocks[0].font.size, 12);
    EXPECT_EQ(clocks[0].color, p.accent_text);
  }
}

}  // namespace
}  // namespace rudivedava::gui::stream_watch
