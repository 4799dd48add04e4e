// The shared view pieces: their texts, and the elements as a screen reader
// and a pointer meet them on the fake shell.
#include "gui/message/window_elements.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/elements/sheet_frame.hpp"
#include "gui/toolkit/pieces/pieces.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/format/format.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "../../features/drawn.hpp"

namespace rudivedava::gui {
namespace {

using namespace std::chrono_literals;

// Each expected width is the font size times a sum of per-character factors, so the cases pin the
// factor table down without measuring a real font.
TEST(ViewTexts, TextWidthSumsCharacterClasses) {
  struct Case {
    const char* text;
    float size;
    float width;
  };
  // "Mmw" at size 10 must give 10 * 2.58 = 25.8. The three characters of "é€?" come to 30, one
  // full size each on average, although they take six bytes in UTF-8. A lone 0xFF byte, which is
  // not valid UTF-8, still counts as one full size instead of being dropped.
  for (const auto& c : {Case{"", 13, 0}, Case{"Il.", 12, 12 * 0.75f}, Case{"Mmw", 10, 10 * 2.58f},
                        Case{"W-r", 10, 10 * (0.96f + 0.46f + 0.36f)}, Case{"aZ9", 10, 10 * (0.55f + 0.70f + 0.64f)},
                        Case{"é€?", 10, 30}, Case{"\xff", 10, 10}}) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(text_width(c.text, c.size), c.width, 1e-4);
  }
}

// The level is the cube of the share of the fade still left: one second into a two-second fade
// leaves 0.5, and 0.5³ = 0.125.
TEST(ViewTexts, FadeLevelFallsCubicallyToZero) {
  FadeMarks marks;
  marks.fade = 2s;
  // Starting 100 s past the clock's zero point keeps t0 - 1s a positive time as well.
  const Instant t0 = Instant{} + 100s;
  marks.marks["gain"] = t0;
  EXPECT_FLOAT_EQ(fade_level(marks, "gain", t0), 1);
  EXPECT_FLOAT_EQ(fade_level(marks, "gain", t0 - 1s), 1);  // a mark in the future counts as fresh
  EXPECT_FLOAT_EQ(fade_level(marks, "gain", t0 + 1s), 0.125f);
  EXPECT_FLOAT_EQ(fade_level(marks, "gain", t0 + 2s), 0);
  // A name that was never marked reads as fully faded, not as fresh.
  EXPECT_FLOAT_EQ(fade_level(marks, "exposure", t0), 0);
  marks.fade = 0s;  // no division by zero: the level is gone at once
  EXPECT_FLOAT_EQ(fade_level(marks, "gain", t0 + 1ms), 0);
}

TEST(ViewTexts, FeatureValuesAndUnits) {
  struct Case {
    double value;
    const char* text;
  };
  // Grouping starts at five digits: 9999 stays plain while 12345 becomes 12,345. At 1e15, and for
  // small values such as 0.0005, the text turns to the exponent form without padding, so 5e-4 and
  // not 5.0e-04. Negative zero loses its sign.
  for (const auto& c : {Case{0, "0"}, Case{-0.0, "0"}, Case{12345, "12,345"}, Case{-20000, "-20,000"},
                        Case{9999, "9999"}, Case{1e15, "1e15"}, Case{1.5e15, "1.5e15"}, Case{0.0005, "5e-4"},
                        Case{0.00015, "1.5e-4"}, Case{-0.0002, "-2e-4"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(feature_number_text(c.value), c.text);
  }
  // A value with a fraction between those extremes gets the same text as the general number
  // formatter gives, so the two must stay in step.
  EXPECT_EQ(feature_number_text(12345.5), format::number(12345.5));

  // Sets just the name and the unit, the two inputs these cases vary; the rest of the feature
  // keeps its defaults.
  auto unit = [](std::string name, std::optional<std::string> u) {
    genicam::FeatureInfo f;
    f.name = std::move(name);
    f.unit = std::move(u);
    return feature_unit(f);
  };
  // The name decides as well as the unit: Hz turns into fps for the acquisition frame rate, while
  // a line rate in Hz keeps its unit.
  EXPECT_EQ(unit("AcquisitionFrameRate", "Hz"), "fps");
  EXPECT_EQ(unit("LineRate", "Hz"), "Hz");
  EXPECT_EQ(unit("ExposureTime", "us"), "µs");
  EXPECT_EQ(unit("ExposureTime", "usec"), "µs");
  EXPECT_EQ(unit("Gain", "dB"), "dB");
  // A feature without a unit yields no value at all, which a caller can tell apart from an empty
  // text.
  EXPECT_EQ(unit("Gain", std::nullopt), std::nullopt);
}

TEST(ViewTexts, CapitalizeUsesFullCaseMapping) {
  EXPECT_EQ(capitalize(""), "");
  EXPECT_EQ(capitalize("gain auto"), "Gain auto");
  // The capital of ß is the two letters SS, so the result can have more characters than the input.
  // Swapping one character for another in place would not do.
  EXPECT_EQ(capitalize("ßtraße"), "SStraße");
  // é takes two bytes in UTF-8, so the first character has to be decoded; upper-casing the first
  // byte alone would leave the word unchanged or break it.
  EXPECT_EQ(capitalize("élan"), "Élan");
  EXPECT_EQ(capitalize("1st"), "1st");
}

TEST(ViewTexts, HomeFolderIsAbbreviatedByWholeComponents) {
  const std::filesystem::path home = "/home/ann";
  EXPECT_EQ(home_relative_text("/home/ann", home), "~");
  // A trailing slash on the folder must not leave "~/" behind.
  EXPECT_EQ(home_relative_text("/home/ann/", home), "~");
  EXPECT_EQ(home_relative_text("/home/ann/Pictures/run 1", home), "~/Pictures/run 1");
  // "/home/anna" begins with the text "/home/ann" but is a different folder, which is why whole
  // path components are compared and not string prefixes.
  EXPECT_EQ(home_relative_text("/home/anna", home), "/home/anna");
  EXPECT_EQ(home_relative_text("/home", home), "/home");
  EXPECT_EQ(home_relative_text("/home/ann/x", std::nullopt), "/home/ann/x");
  // The byte 0xFF cannot stand in UTF-8 text, so it is shown as U+FFFD, whose encoding is the
  // three bytes EF BF BD.
  EXPECT_EQ(home_relative_text("/data/\xff.png", home), "/data/\xEF\xBF\xBD.png");

  const char* saved = std::getenv("HOME");
  // The value is copied before the first setenv, because that call may invalidate the pointer
  // getenv returned. Afterwards the pointer serves just to tell whether HOME was set.
  const std::string keep = saved ? saved : "";
  setenv("HOME", "/", 1);
  // A home of "/" counts as no home; otherwise each absolute path would lie below it and be
  // shortened. An empty HOME is treated the same way further down.
  EXPECT_EQ(home_folder(), std::nullopt);
  EXPECT_EQ(folder_label("/home/ann"), "/home/ann");
  setenv("HOME", "", 1);
  EXPECT_EQ(home_folder(), std::nullopt);
  setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(folder_label("/home/ann/Videos"), "~/Videos");
  // The environment belongs to the whole process, so HOME is put back for later tests, and removed
  // again if it was not set before.
  if (saved) setenv("HOME", keep.c_str(), 1);
  else unsetenv("HOME");
}

TEST(ViewTexts, CopiedShowsForOneAndAHalfSeconds) {
  const Instant t = Instant{} + 50s;
  const std::optional<std::string> last = "rudivedava capture";
  // The limit itself still counts: 1500 ms after the copy the mark shows, and at 1501 ms it is
  // gone.
  EXPECT_TRUE(recently_copied(last, t, "rudivedava capture", t + 1500ms));
  EXPECT_FALSE(recently_copied(last, t, "rudivedava capture", t + 1501ms));
  EXPECT_FALSE(recently_copied(last, t, "rudivedava status", t));  // another box copied since
  EXPECT_FALSE(recently_copied(std::nullopt, t, "rudivedava capture", t));
  EXPECT_TRUE(recently_copied(last, t + 5ms, "rudivedava capture", t));  // stamped after the tick's time
}

TEST(ViewTexts, RelativeTimesByLocalDate) {
  // Midday UTC keeps the same local date in every zone within twelve hours.
  const auto at = std::chrono::sys_days{std::chrono::year{2025} / 3 / 7} + 12h;
  const std::optional<std::string> text = "2025-03-07T12:00:00Z";
  // The wording follows the calendar date and not the hours passed: one hour on is the same day,
  // 24 hours on is the next one, and anything further away, in either direction, is written as a
  // date.
  EXPECT_TRUE(relative_time_text(text, at + 1h)->starts_with("today at "));
  EXPECT_TRUE(relative_time_text(text, at + 24h)->starts_with("yesterday at "));
  EXPECT_EQ(relative_time_text(text, at + 72h), "on 7 Mar 2025");
  EXPECT_EQ(relative_time_text(text, at - 48h), "on 7 Mar 2025");  // a future date too
  // An offset of +00:00 names the same instant as the Z suffix, so both spellings must give the
  // same text.
  EXPECT_EQ(relative_time_text("2025-03-07T12:00:00+00:00", at + 72h), "on 7 Mar 2025");
  // Text that is not a timestamp gives no value, just as a missing timestamp does, so the caller
  // has nothing to show in either case.
  EXPECT_EQ(relative_time_text("yesterday", at), std::nullopt);
  EXPECT_EQ(relative_time_text(std::nullopt, at), std::nullopt);
}

TEST(ViewTexts, TagHelpSaysWhichFieldAndWhatItChooses) {
  CaptureTags tags;
  // The tag's place in the template picks the ending: before the last slash it chooses the folder,
  // after it the file name. Station has a field to fill in, while lens has none and is explained
  // by its command-line option.
  EXPECT_EQ(tag_field_help("{tag:station}/frame-{seq}.png", tags),
            "Fill in Station in Capture tags to choose the folder");
  EXPECT_EQ(tag_field_help("captures/{tag:lens}-{seq}.png", tags),
            "Add the lens tag (--context lens=VALUE) to choose the file name");
  EXPECT_EQ(first_missing_tag("captures/{tag:lens}-{seq}.png", tags), "lens");
  tags.station = "A3";
  EXPECT_EQ(tag_field_help("{tag:station}/frame-{seq}.png", tags), std::nullopt);
  // Station is filled by now, so the help passes over it and names the next tag still missing, the
  // lot.
  EXPECT_EQ(tag_field_help("{tag:station}/{tag:lot}/", tags), "Fill in Lot in Capture tags to choose the folder");
}

// A view of given elements in the loop on the fake shell.
struct Show final : runtime::Program {
  // Called anew for each view, so a builder that reads outside state through its captures can show
  // something different after a message.
  std::function<ui::Element<Message>()> build;
  // Messages are kept in order of arrival and have no other effect, so a test can compare exactly
  // what its input published.
  std::vector<Message> got;
  Task update(Message m) override {
    got.push_back(std::move(m));
    return {};
  }
  ui::Element<Message> view(WindowId) override { return build(); }
  std::string title(WindowId) override { return "Pieces"; }
  // The second argument selects the dark theme and the third the increased contrast; both are off
  // here.
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

// A parent goes in before its children, so a search from the front of the list meets an outer
// element before anything inside it.
void flatten(const platform::Node& n, std::vector<platform::Node>& out) {
  out.push_back(n);
  for (const auto& c : n.children) flatten(c, out);
}

// The order of the members matters: the window and the bridge are initialised from the shell, and
// the loop refers to the shell, the program and the bridge. Declared last, the loop is destroyed
// before the things it refers to.
struct Fixture {
  platform::fake::Shell shell;
  Show show;
  WindowId w = shell.open_window({.size = {800, 700}});
  accessibility::RuntimeBridge bridge{shell.accessibility()};
  std::unique_ptr<runtime::Runtime> loop;

  explicit Fixture(std::function<ui::Element<Message>()> build) {
    // The builder has to be in place before the loop starts, because view() calls it and calling
    // an empty std::function throws.
    show.build = std::move(build);
    loop = std::make_unique<runtime::Runtime>(shell, show, &bridge);
    loop->start();
    settle();
  }
  // Pumps until a round handles nothing more, so that work set off by earlier work is finished too
  // before a test looks at the result.
  void settle() {
    while (shell.pump(*loop) > 0) {
    }
  }
  std::vector<platform::Node> nodes() {
    std::vector<platform::Node> out;
    flatten(static_cast<platform::fake::Accessibility&>(shell.accessibility()).trees[w], out);
    return out;
  }
  const platform::Node* find(std::string_view label) {
    static std::vector<platform::Node> keep;
    keep = nodes();
    for (const auto& n : keep)
      if (n.label == label) return &n;
    return nullptr;
  }
  // Aims at the centre of the node's bounds; a node at x 10 that is 80 wide is hit at x = 50. The
  // pointer is moved there first, as a real one would be, and press and release share the point so
  // that they count as one click. The last number in the press is its click count.
  void click(const platform::Node& n) {
    const float x = n.bounds.x + n.bounds.width / 2, y = n.bounds.y + n.bounds.height / 2;
    shell.inject(w, platform::PointerMoved{x, y});
    shell.inject(w, platform::ButtonPressed{platform::MouseButton::left, x, y, {}, 1});
    shell.inject(w, platform::ButtonReleased{platform::MouseButton::left, x, y, {}});
    settle();
  }
};

TEST(ViewElements, DisclosureHeaderReadsExpandedPastHalfOpen) {
  const Palette& p = palettes()[4];
  for (const auto& [openness, expanded] : {std::pair{0.0f, false}, {0.3f, false}, {0.51f, true}, {1.0f, true}}) {
    SCOPED_TRACE(openness);
    // The init-capture gives the builder its own copy of the openness; the palette is taken by
    // reference and outlives the fixture.
    Fixture f([&, openness = openness] {
      return disclosure_header("Storage", "2 rules", Message(msg::DisplayChanged{}), p, openness);
    });
    const auto* n = f.find("Storage");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->expanded, expanded);
    f.click(*n);
    ASSERT_EQ(f.show.got.size(), 1u);
    EXPECT_TRUE(f.show.got[0].is<msg::DisplayChanged>());
  }
}

TEST(ViewElements, AFlashVeilLiesOverItsElementUntilTheFlashIsOver) {
  // The veil goes slightly before the end: 0.999 already gives the bare element. A progress below
  // zero still gives a veil.
  for (const auto& [progress, veiled] : {std::pair{-1.0f, true}, {0.0f, true}, {0.5f, true}, {0.999f, false}, {1.0f, false}}) {
    SCOPED_TRACE(progress);
    auto content = std::make_unique<ui::Space<Message>>(ui::Length::fixed(40), ui::Length::fixed(20));
    // The address is noted before ownership moves away. Moving a unique_ptr does not move the
    // object it owns, so the address can be compared with what comes back.
    const auto* inner = content.get();
    const auto flashed = flash_veil(std::move(content), Color{1, 0, 0, 0.5f}, 10, progress);
    if (!veiled) {
      EXPECT_EQ(flashed.get(), inner) << "no layer at all once the flash is over";
      continue;
    }
    const auto layers = flashed->children();
    ASSERT_EQ(layers.size(), 2u);
    // Layers are listed from the bottom up, so the first one must be the original element and the
    // second the veil over it.
    EXPECT_EQ(layers[0].get(), inner) << "the element under the veil";
  }
}

TEST(ViewElements, BusyOrMessagelessButtonsSendNothing) {
  const Palette& p = palettes()[4];
  // This is the control case: the same button, not busy, does publish, which shows that the
  // silence of the busy one below comes from its busy flag and not from a click that missed.
  Fixture idle([&] { return ui::Element<Message>(stream_button(false, "Start", Message(msg::FeaturesColumn{features::features_column::ToggleStreaming{}}), false, 0, p)); });
  idle.click(*idle.find("Start"));
  ASSERT_EQ(idle.show.got.size(), 1u);

  Fixture busy([&] { return ui::Element<Message>(stream_button(false, "Start", Message(msg::FeaturesColumn{features::features_column::ToggleStreaming{}}), true, 3, p)); });
  busy.click(*busy.find("Start"));
  EXPECT_TRUE(busy.show.got.empty());

  Fixture bare([&] {
    auto row = ui::row<Message>();
    row->push(icon_button(Icon::x, p.text, std::nullopt));
    row->push(status_badge(icon(Icon::warning, p.warning, 12), std::nullopt, p.warning,
                           Message(msg::Notices{features::notices::Dismiss{}}), "2 frames lost"));
    return ui::Element<Message>(std::move(row));
  });
  // Without a text the badge is read by its tooltip.
  const auto* badge = bare.find("2 frames lost");
  ASSERT_NE(badge, nullptr);
  bare.click(*badge);
  ASSERT_EQ(bare.show.got.size(), 1u);
  EXPECT_TRUE(bare.show.got[0].is<msg::Notices>());
}

// A busy stream button turns the workbench's busy spinner (12 px, at the
// phase given) where its mark stands: the same spokes, in the secondary
// text while streaming and in white while not.
TEST(ViewElements, ABusyStreamButtonShowsTheBusySpinner) {
  const Palette& p = palettes()[4];
  // Draws an element and shifts its spokes so that their smallest x and y become zero. A spinner
  // in the middle of a 200 by 40 button can then be compared with one drawn alone in a 12 by 12
  // box.
  const auto spokes = [](const ui::Widget<Message>& e, Size room) {
    auto lines = features::fixtures::drawn(e, room).all<platform::fake::draw::Polyline>();
    // Where the spinner stands aside: its spokes from its box's corner.
    float left = 1e9f, top = 1e9f;
    for (const auto& l : lines)
      for (const auto& pt : l.points) left = std::min(left, pt.x), top = std::min(top, pt.y);
    // Runs after the minimum over all spokes is known; with a left edge at 90, a point at x 94
    // ends up at 4.
    for (auto& l : lines)
      for (auto& pt : l.points) pt = {pt.x - left, pt.y - top};
    return lines;
  };
  for (const bool streaming : {false, true}) {
    SCOPED_TRACE(streaming ? "streaming" : "stopped");
    const auto shown = spokes(*stream_button(streaming, streaming ? "Stop" : "Start", std::nullopt, true, 3, p), {200, 40});
    const auto standard =
        spokes(*pieces::busy_spinner<Message>(12, streaming ? p.text_secondary : Color{1, 1, 1, 1}, 3), {12, 12});
    // The fixed count keeps the comparison from passing on two empty drawings, and the equal sizes
    // checked next make the shared index valid for both lists.
    ASSERT_EQ(shown.size(), 8u);
    ASSERT_EQ(shown.size(), standard.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].color, standard[i].color) << i;
      EXPECT_FLOAT_EQ(shown[i].width, standard[i].width) << i;
      ASSERT_EQ(shown[i].points.size(), standard[i].points.size());
      for (std::size_t k = 0; k < shown[i].points.size(); ++k) {
        // The shift subtracts different offsets on the two sides, so rounding can leave tiny
        // differences that an exact comparison would reject.
        EXPECT_NEAR(shown[i].points[k].x, standard[i].points[k].x, 1e-3) << i;
        EXPECT_NEAR(shown[i].points[k].y, standard[i].points[k].y, 1e-3) << i;
      }
    }
  }
}

TEST(ViewElements, CopyBoxSendsItsCommand) {
  const Palette& p = palettes()[5];
  Fixture f([&] { return copy_button("rudivedava --session gui status", false, p); });
  const auto* b = f.find("Copy");
  ASSERT_NE(b, nullptr);
  f.click(*b);
  ASSERT_EQ(f.show.got.size(), 1u);
  // The text sits two levels deep, in a variant inside the window's message. Each lookup gives
  // null for another kind, so each is asserted before it is dereferenced.
  const auto* sent = f.show.got[0].get<msg::CopiedAndDismissed>();
  ASSERT_TRUE(sent);
  const auto* text = std::get_if<features::copied_and_dismissed::CopyText>(&sent->msg);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "rudivedava --session gui status");
  // The second argument says that this text was copied just now; it changes the button's
  // accessible name from "Copy" to "Copied".
  Fixture done([&] { return copy_button("rudivedava --session gui status", true, p); });
  EXPECT_NE(done.find("Copied"), nullptr);

  // A command wider than its box wraps; the copy button stays inside.
  const std::string longer = "rudivedava hub add-home-assistant home --url http://homeassistant.local:8123 "
                             "--secret-stdin < token.txt --and more words to fill the line";
  // The outer container pins the width to 300, so the long command cannot simply widen its box and
  // has to wrap.
  Fixture narrow([&] {
    auto box = std::make_unique<ui::Container<Message>>(copy_button(longer, false, p));
    box->width = ui::Length::fixed(300);
    return box;
  });
  const auto* copy = narrow.find("Copy");
  const auto* command = narrow.find(longer);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(command, nullptr);
  EXPECT_LE(copy->bounds.x + copy->bounds.width, 300);
  EXPECT_LE(command->bounds.x + command->bounds.width, copy->bounds.x);
  EXPECT_GT(command->bounds.height, 20) << "on more than one line";

  // A digest has no spaces: it is cut between characters, not drawn under
  // the button.
  const std::string digest(64, 'f');
  Fixture hashed([&] {
    auto box = std::make_unique<ui::Container<Message>>(copy_button(digest, false, p));
    box->width = ui::Length::fixed(300);
    return box;
  });
  const auto* shown = hashed.find(digest);
  ASSERT_NE(shown, nullptr);
  EXPECT_GT(shown->bounds.height, 20) << "on more than one line";
}

// A section header starts flush with its section (the caret's 11 px box at
// the left edge) and keeps its summary 6 from the right one, 3 above and
// below; the copy box starts its command 10 from its left edge and keeps 4
// above, below and after its button (a fake glyph is half its size wide,
// centred in its box).
TEST(ViewElements, TheHeaderAndTheCopyBoxKeepTheirRoom) {
  using features::fixtures::drawn;
  using features::fixtures::texts_reading;
  namespace draw = platform::fake::draw;
  const Palette& p = palettes()[4];
  const auto header = drawn(*disclosure_header("Storage", "2 rules", Message(msg::DisplayChanged{}), p, 0), {300, 100});
  const auto caret = texts_reading(header, "\uE13A");
  const auto summary = texts_reading(header, "2 rules");
  ASSERT_EQ(caret.size(), 1u);
  ASSERT_EQ(summary.size(), 1u);
  // A fake glyph 5.5 wide, centred in the 11 px box, starts at 2.75; a larger value would mean
  // room before the caret.
  EXPECT_NEAR(caret[0].origin.x, (11 - 5.5) / 2, 0.5) << "no room before the caret";
  // Seven characters of 5.5 are 38.5 wide, so the summary has to start near 300 - 6 - 38.5 =
  // 255.5.
  EXPECT_NEAR(summary[0].origin.x + 7 * 5.5f, 300 - 6, 0.5) << "6 after the summary";

  const auto box = drawn(*copy_button("rdv status", false, p), {300, 100});
  const auto command = texts_reading(box, "rdv status");
  const auto copy = texts_reading(box, "\uE1CA");
  ASSERT_EQ(command.size(), 1u);
  ASSERT_EQ(copy.size(), 1u);
  const auto fills = box.all<draw::FillRect>();
  ASSERT_FALSE(fills.empty());
  // Fills are listed in drawing order, so the first is the box's own background, from which the
  // distances below are measured.
  const Rect well = fills.front().rect;
  EXPECT_EQ(command[0].origin.x - well.x, 10) << "the command's room at the left";
  // The icon's glyph is 6.5 wide in a 13 px box and starts 3.25 into it, so the box ends (13 +
  // 6.5) / 2 = 9.75 after the glyph's origin.
  EXPECT_NEAR(well.right() - (copy[0].origin.x + (13 + 6.5f) / 2), 4 + 4, 0.5)
      << "the button's own 4 and the box's 4 after the icon";
}

TEST(ViewElements, TheDragAreaMovesTheWindowAndADoubleClickIsTheTitleAction) {
  Fixture f([] {
    auto row = ui::row<Message>();
    row->push(std::make_unique<button::Button<Message>>(std::make_unique<ui::Space<Message>>(ui::Length::fixed(40), ui::Length::fixed(30))));
    // The button is reached through the row that now owns it. This has to come before the next
    // push, after which the last child would be a plain space and the cast would be wrong.
    static_cast<button::Button<Message>&>(*row->children().back()).on_press =
        Message(msg::Notices{features::notices::Dismiss{}});
    row->push(std::make_unique<ui::Space<Message>>(ui::Length::fixed(200), ui::Length::fixed(30)));
    return window_drag_area(std::move(row));
  });
  // Presses and releases at y 15, half the height of the spaces, with the click count given. An x
  // of 150 falls on the empty part of the row and 20 on the button.
  auto press = [&](float x, int clicks) {
    f.shell.inject(f.w, platform::ButtonPressed{platform::MouseButton::left, x, 15, {}, clicks});
    f.shell.inject(f.w, platform::ButtonReleased{platform::MouseButton::left, x, 15, {}});
    f.settle();
  };
  press(150, 1);
  EXPECT_EQ(f.shell.window(f.w)->moves_started, 1);
  press(150, 2);
  ASSERT_EQ(f.show.got.size(), 1u);
  EXPECT_TRUE(f.show.got[0].is<msg::MainWindowAction>());
  // A press that a control inside takes does not move the window.
  press(20, 1);
  // The count is still one, so neither the double click nor the press on the button started
  // another move.
  EXPECT_EQ(f.shell.window(f.w)->moves_started, 1);
  EXPECT_TRUE(f.show.got.back().is<msg::Notices>());
}

// Builds a sheet whose height the caller steers through the number of lines, up to a cap of 400.
// The sheet owns its content and is moved into the view, so a builder has to make a fresh one for
// each pass.
Sheet with_lines(int lines, bool footer) {
  Sheet s;
  s.title = "Resources";
  s.close_message = msg::Sheets{features::sheets::CancelClose{}};
  s.palette = palettes()[4];
  s.max_height = 400;
  auto col = ui::column<Message>();
  for (int i = 0; i < lines; ++i)
    col->push(std::make_unique<ui::Text<Message>>("Line " + std::to_string(i), platform::Font{}, nullptr));
  s.content = std::move(col);
  if (footer) s.footer = std::make_unique<ui::Text<Message>>("Preferences apply automatically.", platform::Font{}, nullptr);
  return s;
}

TEST(SheetFrame, AShortSheetFitsItsContentAndALongOneScrollsUnderAFixedFooter) {
  // Short: the sheet ends under its footer, well above the maximum.
  Fixture small([] { return sheet(with_lines(2, true)); });
  const auto* dialog = small.find("Resources");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->role, platform::Role::dialog);
  EXPECT_LT(dialog->bounds.height, 300);
  // The close button's accessible name is made from the sheet's title, which sets it apart from
  // other close buttons on the screen.
  const auto* close = small.find("Close Resources");
  ASSERT_NE(close, nullptr);
  small.click(*close);
  ASSERT_EQ(small.show.got.size(), 1u);
  EXPECT_TRUE(small.show.got[0].is<msg::Sheets>());

  // Long: capped at 400, and the footer still lies inside the sheet.
  Fixture big([] { return sheet(with_lines(200, true)); });
  const auto* tall = big.find("Resources");
  ASSERT_NE(tall, nullptr);
  EXPECT_FLOAT_EQ(tall->bounds.height, 400);
  const auto* footer = big.find("Preferences apply automatically.");
  ASSERT_NE(footer, nullptr);
  EXPECT_LE(footer->bounds.bottom(), tall->bounds.bottom());
  // In a sheet 400 high, a footer starting more than 300 below the top lies in the last quarter,
  // and so below the scrolling lines and not among them.
  EXPECT_GT(footer->bounds.y, tall->bounds.y + 300);
}

// A sheet's card is edged in the separator colour in a dark palette, 1 wide
// (1.5 with the desktop's increased contrast), and not in a light one.
TEST(SheetFrame, TheCardIsEdgedInADarkPalette) {
  // The display flags are shared by the whole process, so they are saved here and restored after
  // the loop. The checks in the loop are EXPECTs, which do not return on failure, so a failed case
  // still reaches the restore.
  const DisplayFlags kept = display_flags();
  const struct {
    bool dark, contrast;
    float edge;
  } cases[] = {{false, false, 0}, {true, false, 1}, {true, true, 1.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.dark ? "dark" : "light") << (c.contrast ? ", more contrast" : ""));
    // The flag is set before the sheet is built and agrees with the theme chosen next, so building
    // and drawing see the same contrast setting.
    display_flags().increase_contrast = c.contrast;
    const Theme& theme = style::theme_for(true, c.dark, c.contrast);
    const auto card = sheet(with_lines(2, true));
    const auto r = features::fixtures::drawn(*card, {800, 600}, theme);
    // Stays zero when no matching stroke is found, which is just what the light case expects.
    float edge = 0;
    // The corner radius of 14 singles out the card's outline among the other strokes, and a fully
    // transparent stroke does not count as an edge.
    for (const auto& e : r.all<platform::fake::draw::StrokeRect>())
      if (e.border.radius == 14 && e.border.color.a > 0) {
        edge = e.border.width;
        EXPECT_EQ(e.border.color, Palette::from(theme).separator);
      }
    EXPECT_EQ(edge, c.edge);
  }
  display_flags() = kept;
}

// A sheet given a least height keeps it whatever its content, its footer
// at its foot; the maximum still wins.
TEST(SheetFrame, ALeastHeightHoldsTheSheetStillWhileItsContentShrinks) {
  // Each case gives the lines, the least height and the height expected. Two lines are held up at
  // 380, two hundred grow past that to the cap of 400, and a least height of 500 is cut back to
  // 400.
  for (const auto& [lines, least, height] : {std::tuple{2, 380.0f, 380.0f}, {200, 380.0f, 400.0f}, {2, 500.0f, 400.0f}}) {
    SCOPED_TRACE(lines);
    Fixture f([lines = lines, least = least] {
      Sheet s = with_lines(lines, true);
      s.min_height = least;
      return sheet(std::move(s));
    });
    const auto* dialog = f.find("Resources");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FLOAT_EQ(dialog->bounds.height, height);
    const auto* footer = f.find("Preferences apply automatically.");
    ASSERT_NE(footer, nullptr);
    EXPECT_GT(footer->bounds.y, dialog->bounds.bottom() - 60) << "the footer stays at the sheet's foot";
  }
}

// The body tells its sheet when it leaves its start and when it is back,
// not on every step between; the sheet stores the last word it was told.
TEST(SheetFrame, TheBodyTellsItsSheetWhetherItIsScrolledAwayFromItsStart) {
  // Null while the fixture is being constructed, because its first view is built before there is a
  // message list to point to. The builder then sees an empty history and leaves the header rule
  // off.
  const std::vector<Message>* got = nullptr;
  // Picks the scroll reports out of the messages and returns their flags in order, true for away
  // from the start and false for back at it.
  const auto told = [&] {
    std::vector<bool> out;
    if (got)
      for (const auto& m : *got)
        if (const auto* a = m.get<msg::AccessibilityAttached>()) out.push_back(a->attached);
    return out;
  };
  Fixture f([&] {
    auto s = with_lines(200, true);
    const auto said = told();
    // Derives the rule from the latest report on each view pass, so the sheet is rebuilt with what
    // its body last said, as it would be in a real view.
    s.header_rule = !said.empty() && said.back();
    // Any message carrying the flag will do.
    s.on_scrolled = [](bool away) { return Message(msg::AccessibilityAttached{0, away}); };
    return sheet(std::move(s));
  });
  got = &f.show.got;
  const auto* body = f.find("Line 3");
  ASSERT_NE(body, nullptr);
  // The pointer is put where the line stood before any scrolling, which stays over the body while
  // the lines move beneath it. Negative notches scroll away from the start, positive ones back
  // towards it.
  const auto wheel = [&](float notches) {
    f.shell.inject(f.w, platform::PointerMoved{body->bounds.x + 20, body->bounds.y});
    f.shell.inject(f.w, platform::WheelScrolled{0, notches, false});
    f.settle();
  };
  EXPECT_TRUE(told().empty()) << "at its start, nothing to tell";
  wheel(-2);
  wheel(-2);
  // Two scrolls away from the start give one report, since the second changes nothing about being
  // away.
  EXPECT_EQ(told(), std::vector<bool>{true});
  // Ten notches back are more than the four scrolled so far, so the body stops at its start and
  // reports that once.
  wheel(10);
  EXPECT_EQ(told(), (std::vector<bool>{true, false}));
}

TEST(SheetFrame, DisabledCloseAndBackSendNothing) {
  Fixture f([] {
    auto s = with_lines(1, false);
    s.close_enabled = false;
    s.back_message = msg::Notices{features::notices::Dismiss{}};
    s.back_enabled = false;
    return sheet(std::move(s));
  });
  // A disabled button is still in the accessibility tree, so a screen reader can find it even
  // though clicking it does nothing.
  ASSERT_NE(f.find("Back"), nullptr);
  f.click(*f.find("Back"));
  f.click(*f.find("Close Resources"));
  EXPECT_TRUE(f.show.got.empty());

  Fixture flat([] {
    auto s = with_lines(1, false);
    s.max_height = -5;  // below zero counts as zero
    return sheet(std::move(s));
  });
  EXPECT_FLOAT_EQ(flat.find("Resources")->bounds.height, 0);
}

}  // namespace
}  // namespace rudivedava::gui
