// The setups sheet as a screen reader finds it on the fake shell: the list's
// rows, the save form's named fields, the review's rows with their badge and
// notes, and what Restore, Confirm and the other-model box send; with the
// texts the view builds (details lines, dates, the confirmation sentence).
#include "gui/features/setups/setups_view.hpp"

#include <date/date.h>
#include <gtest/gtest.h>

#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/controls/controls.hpp"
#include "gui/message/message.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "../insets.hpp"

namespace rudivedava::gui::features::setups {
namespace {

using platform::Node;
using platform::Role;
using namespace std::chrono_literals;

// Shows whatever build returns and records messages without acting on them. A press therefore
// leaves the sheet as it was, and a test can press several controls of one Reader in turn.
struct Show final : runtime::Program {
  std::function<ui::Element<Message>()> build;
  std::vector<Message> received;
  Task update(Message m) override {
    received.push_back(std::move(m));
    return {};
  }
  ui::Element<Message> view(WindowId) override { return build(); }
  std::string title(WindowId) override { return "Setups"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

// The sheet in a window that a screen reader reads and presses.
struct Reader {
  // The order of the members matters: window and bridge are made from the shell, and the loop,
  // which refers to shell, show and bridge, comes last so that it is destroyed first.
  State state;
  Context context;
  // Mutable because the const lookups below go through the shell's accessibility object, which
  // they take by non-const reference.
  mutable platform::fake::Shell shell;
  WindowId window = shell.open_window({.size = {900, 1400}});
  accessibility::RuntimeBridge bridge{shell.accessibility()};
  Show show;
  std::unique_ptr<runtime::Runtime> loop;

  explicit Reader(State s) : state(std::move(s)) {
    // The closure keeps this Reader's address, so a Reader must stay where it was built. It reads
    // state and context afresh on every view.
    show.build = [this] {
      const ViewModel m{.state = state, .context = context, .window_width = 900, .height = 1300};
      // The sheet speaks its own Msg while the runtime carries the window's Message, so each one
      // is wrapped in msg::Setups; press() unwraps it again.
      return ui::map(sheet_view(m, Palette::from(style::theme_for(true, false, false))),
                     [](Msg msg) { return Message(msg::Setups{std::move(msg)}); });
    };
    loop = std::make_unique<runtime::Runtime>(shell, show, &bridge);
    loop->start({});
    settle();
  }
  void settle() {
    // Pumps until a round finds nothing left to do, so the accessibility tree is up to date when a
    // test reads it. A view that kept producing work would hold the loop here.
    while (shell.pump(*loop) > 0) {
    }
  }
  // Flattens the window's tree with each parent ahead of its children, the order in which rows()
  // and find() then go through it. A window without a tree makes at() throw.
  std::vector<Node> nodes() const {
    std::vector<Node> out;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const Node&)> walk = [&](const Node& n) {
      out.push_back(n);
      for (const auto& c : n.children) walk(c);
    };
    walk(static_cast<platform::fake::Accessibility&>(shell.accessibility()).trees.at(window));
    return out;
  }
  // Returns a copy of the first node whose label matches exactly. Leave the role out where a label
  // is unique; give it where a wrong kind of control must not pass, as with the dialog and the
  // alerts.
  std::optional<Node> find(std::string_view label, std::optional<Role> role = std::nullopt) const {
    for (const Node& n : nodes())
      if (n.label == label && (!role || n.role == *role)) return n;
    return std::nullopt;
  }
  // Gathers the labels of the table rows in tree order, so a test compares wording and order in
  // one step.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const Node& n : nodes())
      if (n.role == Role::row) out.push_back(n.label);
    return out;
  }
  // What pressing the control sends: the message's name and its flag.
  std::string press(std::string_view label, Role role = Role::button) {
    const auto n = find(label, role);
    if (!n) return "no such control";
    // Forgets earlier messages, so the front of the list is what this press sent. A control that
    // is not found and one that sends nothing give two different texts, which shows up in the
    // failed comparison.
    show.received.clear();
    shell.inject(window, platform::Request{n->id, platform::Action::click});
    settle();
    if (show.received.empty()) return "nothing";
    // Relies on the message being a msg::Setups, which holds because everything the sheet sends is
    // wrapped that way.
    const Msg& m = show.received.front().get<msg::Setups>()->msg;
    std::string out(name_of(m));
    // Adds the flag where a message has one, because two buttons can send the same message: "Save
    // false" comes from Save and "Save true" from Replace.
    if (const auto* a = std::get_if<AllowOtherModel>(&m)) out += a->allow ? " true" : " false";
    if (const auto* s = std::get_if<Save>(&m)) out += s->replace ? " true" : " false";
    if (const auto* d = std::get_if<ConfirmDelete>(&m)) out += d->ask ? " true" : " false";
    return out;
  }
};

// The list of one saved setup, "bench".
State listing() {
  State s;
  s.sheet.open = true;
  s.sheet.mode = Mode::List;
  setup::Summary bench;
  bench.name = "bench";
  bench.values = 1;
  s.sheet.list = std::vector<setup::Summary>{bench};
  return s;
}

// Builds the review directly in the state, without a session or a store. The camera's vendor and
// model are given because the notice for another model quotes them.
State comparing(bool other_model, bool blocked, bool confirming = false) {
  State s;
  s.sheet.open = true;
  s.sheet.mode = Mode::Compare;
  s.sheet.camera = "sim:0";
  s.sheet.selected = "line-2-mono";
  // An empty list is a finished listing, as opposed to one that has not arrived.
  s.sheet.list = std::vector<setup::Summary>{};
  s.sheet.comparison = sample_comparison("line-2-mono", replies::SetupCamera{"sim:0", "Rudivedava", "Pattern camera", ""},
                                         other_model, blocked);
  s.sheet.confirming = confirming;
  return s;
}

TEST(SetupsView, TheReviewReadsRowByRowAndRestoreAsksForTheDisruptiveChange) {
  Reader r(comparing(false, false));
  // The four changes come first in the document's order, then the setting that is not applied. The
  // eight matching settings give no rows; they sit behind the "Already matching (8)" button.
  EXPECT_EQ(r.rows(), (std::vector<std::string>{
                          "Width: now 320, setup 640",
                          "ExposureTime: now 5000, setup 10000",
                          "Gain (GainSelector All): now 3, setup 0",
                          "TriggerMode (TriggerSelector FrameStart): now Off, setup On, Check before restoring",
                          "Scan3dOutputMode: Not on this camera",
                      }));
  EXPECT_TRUE(r.find("Changes", Role::table));
  // The count on the button is the number of changes; the setting this camera lacks is not part of
  // it.
  EXPECT_EQ(r.press("Restore 4 changes"), "Restore");
  EXPECT_EQ(r.press("Delete setup line-2-mono\u2026"), "ConfirmDelete true");

  // Needs a Reader of its own, since pressing Restore in the first one was recorded and did not
  // raise the question.
  Reader asking(comparing(false, false, true));
  const auto dialog = asking.find("Restore line-2-mono", Role::alert_dialog);
  ASSERT_TRUE(dialog) << "the confirmation is a dialog in the footer";
  EXPECT_TRUE(asking.find("Confirm this change: TriggerMode (TriggerSelector FrameStart) Off \u2192 On. It is not on "
                          "Rudivedava's list of image settings and may change how the camera triggers or drives its "
                          "I/O lines. Restore changes the camera now; Undo reverts it.",
                          Role::alert));
  EXPECT_EQ(asking.press("Confirm 4 changes"), "ConfirmRestore");
  EXPECT_EQ(asking.press("Go Back"), "CancelConfirm");
}

TEST(SetupsView, BlockedAndOtherModelReviewsKeepRestoreDisabled) {
  // The sample with a blocked change has 3 changes, hence the different label. The button stays in
  // the tree and is disabled, so a screen reader can still find it next to the reason.
  Reader blocked(comparing(false, true));
  EXPECT_TRUE(blocked.find("Stop recording first: this setup changes Width.", Role::alert));
  const auto restore = blocked.find("Restore 3 changes");
  ASSERT_TRUE(restore);
  EXPECT_TRUE(restore->disabled);

  Reader other(comparing(true, false));
  const auto box = other.find("Apply to this different camera model", Role::check_box);
  ASSERT_TRUE(box);
  // Passes for a box reported as unticked as well as for one that reports no state; it must not
  // start out ticked.
  EXPECT_NE(box->toggled, std::optional<bool>(true));
  EXPECT_TRUE(other.find("Restore 3 changes")->disabled);
  // The message carries the state the box should take, true for an unticked one, and not a plain
  // toggle.
  EXPECT_EQ(other.press("Apply to this different camera model", Role::check_box), "AllowOtherModel true");
  EXPECT_TRUE(other.find("Saved from another camera model. This camera is Rudivedava Pattern camera; only settings "
                         "both share will change.",
                         Role::alert));
}

TEST(SetupsView, TheSaveFormNamesItsFieldsAndSavesOnlyWithAReading) {
  State s;
  s.sheet.open = true;
  s.sheet.mode = Mode::Save;
  s.sheet.camera = "sim:0";
  s.sheet.name = "line-2-mono";
  // The Reader takes its own copy of the state, so the changes made to s further down do not reach
  // it.
  Reader waiting(s);
  EXPECT_TRUE(waiting.find("Setup name", Role::text_input));
  EXPECT_TRUE(waiting.find("Setup note", Role::text_input));
  EXPECT_TRUE(waiting.find("Save setup")->disabled) << "no reading yet";

  setup::Reading reading;
  reading.camera.vendor = "Rudivedava";
  reading.camera.model = "Pattern camera";
  reading.values = {sample_value("Gain", 0.0)};
  // A setting that could not be read at one selector position. It does not keep the form from
  // saving.
  reading.skipped = {{"LineSource", {{"LineSelector", "Line3"}}, "could not read at LineSelector = Line3: timed out"}};
  s.sheet.reading = reading;
  // The refusal of a taken name is written into the state by hand; name_taken goes with it and
  // stands for the case where Replace is offered.
  s.sheet.name_error = "A setup named line-2-mono exists. Replace it, or choose another name.";
  s.sheet.name_taken = true;
  Reader ready(s);
  EXPECT_EQ(ready.press("Save setup"), "Save false");
  // Both buttons send Save, and the flag tells them apart. The first press left the form
  // unchanged, so Replace is still there to press.
  EXPECT_EQ(ready.press("Replace setup line-2-mono"), "Save true");
  EXPECT_TRUE(ready.find("A setup named line-2-mono exists. Replace it, or choose another name.", Role::alert));
}

// Each control of the sheet's three forms: enabled where it should act,
// and the message its press sends.
TEST(SetupsView, ControlTable) {
  using gui::testing::Control;
  // Shared by every form and captured by reference, so it has to live as long as the lambda below.
  // Being a default Context, it has no selection or cameras in it.
  const Context context;
  // Builds one form from its state and checks each row against it: the label, the role, whether it
  // is enabled, and the message a press sends. The form's name is passed along so that a failure
  // tells which table it came from.
  const auto expect = [&context](std::string_view form, const State& state, std::span<const Control> rows) {
    gui::testing::ControlReader reader(
        [&state, &context](const Palette& p) {
          const ViewModel m{.state = state, .context = context, .window_width = 900, .height = 1300};
          return ui::map(sheet_view(m, p), [](Msg msg) { return Message(msg::Setups{std::move(msg)}); });
        },
        {900, 1400});
    gui::testing::expect_controls(reader, rows, {.state = form});
  };
  const State list = listing();
  // Close sends Setups.Open, the message that also opens the sheet, since Open shuts a sheet that
  // is open. "Save current settings" sends Show instead, which changes the mode and keeps the
  // sheet.
  const Control list_rows[] = {
      {"Close Restore Setup", Role::button, true, "Setups.Open"},
      {"Compare setup bench", Role::button, true, "Setups.Select"},
      {"Save current settings as a setup", Role::button, true, "Setups.Show"},
  };
  expect("the list", list, list_rows);

  const State review = comparing(false, false);
  const Control review_rows[] = {
      {"Back", Role::button, true, "Setups.Show"},
      {"Close Restore line-2-mono", Role::button, true, "Setups.Open"},
      {"Already matching (8)", Role::button, true, "Setups.ToggleMatched"},
      {"Delete setup line-2-mono…", Role::button, true, "Setups.ConfirmDelete"},
      {"Cancel", Role::button, true, "Setups.Open"},
      {"Restore 4 changes", Role::button, true, "Setups.Restore"},
  };
  expect("the review", review, review_rows);
  // The same controls as the plain review, with one change fewer and Restore disabled. A disabled
  // control has an empty message, because pressing it sends nothing.
  const Control blocked_rows[] = {
      {"Back", Role::button, true, "Setups.Show"},
      {"Close Restore line-2-mono", Role::button, true, "Setups.Open"},
      {"Already matching (8)", Role::button, true, "Setups.ToggleMatched"},
      {"Delete setup line-2-mono…", Role::button, true, "Setups.ConfirmDelete"},
      {"Cancel", Role::button, true, "Setups.Open"},
      {"Restore 3 changes", Role::button, false, ""},
  };
  expect("a review with a blocked change", comparing(false, true), blocked_rows);
  // Adds the box for the other model. Restore stays disabled while it is unticked, and the
  // matching count is 4 instead of 8.
  const Control other_rows[] = {
      {"Back", Role::button, true, "Setups.Show"},
      {"Close Restore line-2-mono", Role::button, true, "Setups.Open"},
      {"Apply to this different camera model", Role::check_box, true, "Setups.AllowOtherModel"},
      {"Already matching (4)", Role::button, true, "Setups.ToggleMatched"},
      {"Delete setup line-2-mono…", Role::button, true, "Setups.ConfirmDelete"},
      {"Cancel", Role::button, true, "Setups.Open"},
      {"Restore 3 changes", Role::button, false, ""},
  };
  expect("a review for another model", comparing(true, false), other_rows);
  // Go Back and Confirm stand where Cancel and Restore were, while the controls above them stay
  // usable during the question.
  const Control confirming_rows[] = {
      {"Back", Role::button, true, "Setups.Show"},
      {"Close Restore line-2-mono", Role::button, true, "Setups.Open"},
      {"Already matching (8)", Role::button, true, "Setups.ToggleMatched"},
      {"Go Back", Role::button, true, "Setups.CancelConfirm"},
      {"Confirm 4 changes", Role::button, true, "Setups.ConfirmRestore"},
  };
  expect("the confirmation", comparing(false, false, true), confirming_rows);

  State save;
  save.sheet.open = true;
  save.sheet.mode = Mode::Save;
  save.sheet.camera = "sim:0";
  save.sheet.name = "line-2-mono";
  // The name is filled in and valid, so it is the reading not yet there that keeps Save disabled.
  const Control waiting_rows[] = {
      {"Close Save Setup", Role::button, true, "Setups.Open"},
      {"Cancel", Role::button, true, "Setups.Open"},
      {"Save setup", Role::button, false, ""},
  };
  expect("the save form waiting", save, waiting_rows);
}

TEST(SetupsView, DetailsLinesDatesAndSentences) {
  // The last day of the year, so a date in March of the same year is almost ten months back and
  // still shown without its year. What counts is the calendar year, not the distance.
  const std::chrono::sys_seconds today{date::sys_days(date::year{2026} / 12 / 31).time_since_epoch()};
  setup::Summary readable;
  readable.name = "bench";
  readable.vendor = "Basler";
  readable.model = "acA1920-40gm";
  readable.saved_at = "2026-03-07T10:00:00Z";
  readable.values = 1;
  session::CameraSnapshot basler;
  // Blanks around the vendor and different case in the model still mean the same model, so the
  // first line carries no "another model".
  basler.info.vendor = " basler ";
  basler.info.model = "ACA1920-40GM";
  // Differs from the matching camera in its vendor alone; the model text is the same, so both have
  // to agree.
  session::CameraSnapshot other = basler;
  other.info.vendor = "Allied Vision";
  setup::Summary damaged;
  damaged.status = setup::SummaryStatus::unreadable;
  setup::Summary earlier = readable;
  earlier.saved_at = "2025-03-07T10:00:00Z";
  setup::Summary unreadable_date = readable;
  // Starts with a valid date but does not continue as a timestamp, so the line falls back to the
  // date part as written, 2026-03-07, in place of "Mar 7".
  unreadable_date.saved_at = "2026-03-07 morning";
  struct Case {
    // Holds a reference, so the summaries above have to outlive the table; they are locals of the
    // same test.
    const setup::Summary& s;
    const session::CameraSnapshot* camera;
    std::string line;
  };
  // The damaged file is paired with a camera of another vendor and still gets the plain sentence:
  // with no model read from it there is nothing to compare. "1 setting" checks the singular.
  const Case cases[] = {
      {readable, &basler, "Basler acA1920-40gm \u00B7 saved Mar 7 \u00B7 1 setting"},
      {readable, &other, "Basler acA1920-40gm \u00B7 saved Mar 7 \u00B7 1 setting \u00B7 another model"},
      {earlier, nullptr, "Basler acA1920-40gm \u00B7 saved Mar 7, 2025 \u00B7 1 setting"},
      {unreadable_date, nullptr, "Basler acA1920-40gm \u00B7 saved 2026-03-07 \u00B7 1 setting"},
      {damaged, &other, "Cannot be read: damaged file"},
  };
  for (const auto& c : cases) EXPECT_EQ(details_line(c.s, c.camera, today, 0s), c.line);

  auto two = sample_comparison("x", std::nullopt, false, false);
  // Makes Width disruptive next to TriggerMode. With two changes the sentence turns to the plural,
  // "these changes" and "They are", and joins them with a semicolon in the document's order.
  two.changes[0].risk = "disruptive";
  EXPECT_EQ(confirmation_sentence(two),
            "Confirm these changes: Width 320 \u2192 640; TriggerMode (TriggerSelector FrameStart) Off \u2192 On. They "
            "are not on Rudivedava's list of image settings and may change how the camera triggers or drives its I/O "
            "lines. Restore changes the camera now; Undo reverts it.");
  two.changes[1].stream_locked = true;
  // A second Width at another selector position. The note names a setting once however many
  // positions it changes at, so the answer is "Width and ExposureTime" without a repeat.
  two.changes.push_back(two.changes[0]);
  two.changes.back().at = {{"X", "Y"}};
  EXPECT_EQ(stream_note(two), "Restoring stops and restarts the stream to change Width and ExposureTime.");
}

// The save form's name and note keep 6 above and below their text and 10
// at the sides.
TEST(SetupsView, TheSaveFormsFieldsKeepTheirRoomAroundTheText) {
  State s;
  s.sheet.open = true;
  s.sheet.mode = Mode::Save;
  s.sheet.camera = "sim:0";
  const Context context;
  const ViewModel m{.state = s, .context = context, .window_width = 900, .height = 1300};
  // Looks at the widgets directly, with no window or loop, because the insets are set on the built
  // elements.
  const auto sheet = sheet_view(m, Palette::from(style::theme_for(true, false, false)));
  for (const char* label : {"Setup name", "Setup note"})
    fixtures::expect_field_room(*sheet, label, fixtures::inset(6, 10));
}

}  // namespace
}  // namespace rudivedava::gui::features::setups

namespace rudivedava::gui::features::setups {
namespace {

// The sheet as built, and what drawing it draws.
struct Drawn {
  // Keeps both sides of a form: the element tree, where a button's room can be measured, and the
  // renderer's record, which has the text and fonts as drawn.
  ui::Element<Msg> sheet;
  platform::fake::Renderer renderer;
  explicit Drawn(const State& state) {
    const Context context;
    const ViewModel m{.state = state, .context = context, .window_width = 900, .height = 1300};
    sheet = sheet_view(m, Palette::from(style::theme_for(true, false, false)));
    renderer = fixtures::drawn(*sheet, {900, 1400});
  }
};

// Every button of the sheet keeps the room its form gives, its label in
// the regular weight.
TEST(SetupsView, TheButtonsKeepTheirRoomAndTheirLabelsTheRegularWeight) {
  using fixtures::inset;
  const State list = listing();
  State save;
  save.sheet.open = true;
  save.sheet.mode = Mode::Save;
  save.sheet.camera = "sim:0";
  save.sheet.name = "bench";
  // An empty reading is enough for the form to count as read.
  save.sheet.reading = setup::Reading{};
  // Together with name_taken this brings up the Replace button, so one form covers all three
  // buttons.
  save.sheet.name_error = "a setup named bench already exists";
  save.sheet.name_taken = true;
  State deleting = comparing(false, false);
  deleting.sheet.confirm_delete = true;
  const struct {
    const char* form;
    State state;
    // The first string is the label a screen reader hears and the second the text on the button;
    // they often differ, as with "Delete setup line-2-mono" and "Delete".
    std::vector<std::tuple<std::string, std::string, fixtures::Inset>> buttons;  // label, shown, room
  } cases[] = {
      {"the list", list,
       {{"Save current settings as a setup", "Save Current Settings\u2026", inset(7, 14)},
        {"Compare setup bench", "bench", inset(8, 10)}}},
      {"the save form", save,
       {{"Replace setup bench", "Replace", inset(3, 10)},
        {"Cancel", "Cancel", inset(7, 14)},
        {"Save setup", "Save", inset(7, 18)}}},
      {"the review", comparing(false, false),
       {{"Delete setup line-2-mono\u2026", "Delete Setup\u2026", inset(6, 8)},
        {"Cancel", "Cancel", inset(7, 14)},
        {"Restore 4 changes", "Restore 4 changes", inset(7, 18)}}},
      {"the confirmation", comparing(false, false, true),
       {{"Go Back", "Go Back", inset(7, 14)}, {"Confirm 4 changes", "Confirm 4 changes", inset(7, 18)}}},
      {"the delete question", deleting,
       {{"Cancel", "Cancel", inset(7, 14)}, {"Delete setup line-2-mono", "Delete", inset(7, 14)}}},
      {"another model", comparing(true, false),
       {{"Apply to this different camera model", "Apply to this different camera model", inset(5, 10)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const Drawn d(c.state);
    for (const auto& [label, shown, room] : c.buttons) {
      fixtures::expect_button_room(*d.sheet, label, room);
      const auto found = fixtures::texts_reading(d.renderer, shown);
      // The text has to be drawn exactly once in the form. For the delete question this also means
      // that the review's own Cancel is not drawn beside the question's.
      ASSERT_EQ(found.size(), 1u) << shown;
      const auto* text = &found.front();
      // The list's button shows the setup's name as its title, so the rule on weight does not
      // apply to it; its room was still checked above.
      if (shown != "bench") {  // a setup's name is its row's title
        EXPECT_EQ(text->font.weight, platform::FontWeight::regular) << shown;
      }
    }
  }
}

// A note that is no warning leads with the camera glyph, in a box a text
// line high and wide.
TEST(SetupsView, ANoteLeadsWithItsGlyphInALineHighBox) {
  State s = comparing(false, false);
  auto& doc = std::get<replies::SetupReply>(s.sheet.comparison);
  // With this match the note is plain information and not a warning, which is the case that leads
  // with the camera glyph.
  doc.match = "same_model";
  doc.warnings = {"Saved from another camera of this model."};
  const Drawn d(s);
  const auto drawn = d.renderer.all<platform::fake::draw::Text>();
  // Looks for the glyph by its code point at size 13 anywhere in the drawing.
  EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const auto& t) {
    return t.text == "\uE10E" && t.font.size == 13;
  })) << "the camera glyph";
  // The box is 16.9 on both sides, 1.3 times the glyph's size of 13. Both lengths must be fixed,
  // so a box that merely grew to that size around its content does not pass.
  const auto* box = fixtures::find_widget<ui::Container<Msg>>(*d.sheet, [](const ui::Container<Msg>& c) {
    return c.width.kind == ui::Length::Kind::fixed && c.width.pixels == 16.9f &&
           c.height.kind == ui::Length::Kind::fixed && c.height.pixels == 16.9f;
  });
  EXPECT_TRUE(box);
}

}  // namespace
}  // namespace rudivedava::gui::features::setups
