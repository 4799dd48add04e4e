// The sheet layer on its own state: which sheet is in front, the close and
// quit flows through the close dialog and the final save, the backdrop, and
// what the layer draws of the dialog in each window.
#include "gui/workbench/sheet_layer.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/features/sheets/sheets_view.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/features/capture_panel/view/screen_reader.hpp"
#include "gui/features/insets.hpp"
#include "gui/toolkit/ui/map.hpp"

namespace rudivedava::gui::features::sheets {
namespace {

using namespace std::chrono_literals;

// The final save an update asks for (true: to quit); none.
std::optional<bool> finish_of(const Update& u) {
  // A null result from find means the update raised no save, so callers can tell three outcomes
  // apart: no value for no save, false for a save that only closes the window, true for one that
  // quits.
  if (const auto* f = events::find<Finish>(u.events)) return f->quit;
  return std::nullopt;
}

// A window that holds three sheets: a form that goes back a page on Escape
// before it closes, a notice that does not cover the window, and a panel
// that keeps Escape.
struct Host {
  // The first, third and fourth flags open a sheet below; form_editing opens nothing and only
  // changes what Escape does in the form.
  bool form = false, form_editing = false, notice = false, panel = false;
};

// The number given here is no real window in the table tests. It marks which sheet function built
// the message: 1 and 2 come from the form, 3 from the notice, 4 from the panel, and escape_window
// reads it back.
Message sent(CloseRequested c) { return msg::Sheets{Msg{c}}; }

// The sheet whose Escape depends on its state. Its close sends 1 and its step back sends 2, so a
// test can see which of the two answers the layer took.
struct FormSheet {
  static constexpr std::string_view name = "form";
  static constexpr bool modal = true;
  static bool open(const Host& h) { return h.form; }
  static Message close(const Host&) { return sent({1}); }
  // EscapeBack carries its own message, while EscapeCloses carries none and leaves the layer to
  // send what close returns. That is why the form gives 2 while editing and 1 otherwise.
  static Escape escape(const Host& h) { return h.form_editing ? Escape{EscapeBack{sent({2})}} : Escape{EscapeCloses{}}; }
  static Front card(const Host&, const Palette&) { return {}; }
};
// With modal false this sheet can be in front while the window stays uncovered, which is what
// makes the front and covered columns of the table differ.
struct NoticeSheet {
  static constexpr std::string_view name = "notice";
  static constexpr bool modal = false;
  static bool open(const Host& h) { return h.notice; }
  static Message close(const Host&) { return sent({3}); }
  static Escape escape(const Host&) { return EscapeCloses{}; }
  static Front card(const Host&, const Palette&) { return {}; }
};
// Its close would send 4, but EscapeKept stops Escape from reaching it, so the expected Escape for
// an open panel is 0 and 4 never appears in the table.
struct PanelSheet {
  static constexpr std::string_view name = "panel";
  static constexpr bool modal = true;
  static bool open(const Host& h) { return h.panel; }
  static Message close(const Host&) { return sent({4}); }
  static Escape escape(const Host&) { return EscapeKept{}; }
  static Front card(const Host&, const Palette&) { return {}; }
};
static_assert(Sheet<FormSheet, Host>);
// It has modal and open but no name, close, escape or card, so it does not meet the concept. It is
// also used at run time below as a type whose id is in no row of the table.
struct NoName {
  static constexpr bool modal = true;
  static bool open(const Host&) { return false; }
};
static_assert(!Sheet<NoName, Host>, "a registration says all the layer asks of it");

// The order of the rows is the order of precedence: form, then notice, then panel. Moving a row
// changes which sheet counts as in front when several are open, and with it the expected values
// below.
constexpr const Row<Host>* kTable[] = {&registration<Host, FormSheet>, &registration<Host, NoticeSheet>,
                                       &registration<Host, PanelSheet>};

// The window the close message of Escape names; 0 for none sent.
WindowId escape_window(const Host& h) {
  // Zero stands for three outcomes here: no sheet is open, the front sheet keeps Escape, or the
  // message sent is not one of the sheets' own. The sheets above use marks from 1 up, so 0 cannot
  // be mistaken for one of them.
  const Row<Host>* row = front<Host>(kTable, h);
  if (!row) return 0;
  const auto m = escape(*row, h);
  if (!m) return 0;
  const auto* carried = m->get<msg::Sheets>();
  if (!carried) return 0;
  // std::get throws if the message holds something other than CloseRequested, so a wrong kind of
  // message fails the test and is not reported as 0.
  return std::get<CloseRequested>(carried->msg).window;
}

// The three columns are checked together because they follow different rules. The front sheet is
// the first open one, Escape goes to that sheet alone, but the window is covered as soon as one
// open sheet is modal. With notice and panel open, the notice is in front and sends 3, while the
// panel behind it makes covered true.
TEST(SheetLayer, TheTableDecidesWhatIsInFrontWhatCoversAndWhatEscapeSends) {
  struct Case {
    const char* what;
    Host host;
    std::optional<std::string_view> front;
    bool covered;
    WindowId escape;
  };
  const std::vector<Case> cases{
      {"nothing open", {}, std::nullopt, false, 0},
      {"the first open sheet in the table's order is in front", {.form = true, .notice = true, .panel = true}, "form",
       true, 1},
      {"a sheet that goes back a page sends its own message", {.form = true, .form_editing = true}, "form", true, 2},
      {"a sheet that does not cover the window is in front without covering it", {.notice = true}, "notice", false, 3},
      {"a covering sheet behind it still covers", {.notice = true, .panel = true}, "notice", true, 3},
      {"a sheet that keeps Escape sends nothing", {.panel = true}, "panel", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Row<Host>* row = front<Host>(kTable, c.host);
    // No row becomes an empty optional, so the case with nothing open compares equal to nullopt
    // and no null row is read.
    EXPECT_EQ(row ? std::optional(row->name) : std::nullopt, c.front);
    EXPECT_EQ(covered<Host>(kTable, c.host), c.covered);
    EXPECT_EQ(escape_window(c.host), c.escape);
  }
  const Host both{.form = true, .panel = true};
  // The list names sheets to leave out of the question. Without the form the open panel still
  // covers; without both of them nothing open is left, so the answer turns false.
  EXPECT_TRUE(covered<Host>(kTable, both, {id_of<FormSheet>}));
  EXPECT_FALSE(covered<Host>(kTable, both, {id_of<FormSheet>, id_of<PanelSheet>}));
  EXPECT_TRUE(covered<Host>(kTable, both, {id_of<NoticeSheet>})) << "leaving out a closed sheet leaves both open ones";
  EXPECT_TRUE(is_open<Host>(kTable, both, "panel"));
  EXPECT_THROW(covered<Host>(kTable, both, {id_of<NoName>}), std::logic_error)
      << "a type that registered no sheet is not a closed sheet";
  // A name that matches no row throws as well. Answering false would make a misspelt name look
  // like a closed sheet.
  EXPECT_THROW(is_open<Host>(kTable, both, "pannel"), std::logic_error);
  // The dialog is in front without being a sheet.
  State s;
  // No sheet flag is involved here: the close prompt in the layer's own state is enough for
  // modal_state, even when it is told that no sheet covers.
  s.close_prompt = ClosePrompt{};
  EXPECT_TRUE(modal_state(s, false));
  EXPECT_FALSE(modal_state(State{}, false));
}

// The arguments after the state say whether the guide is already open, whether a sheet covers the
// window, and whether a panel outside the layer is up. Each of the last two, or a dialog in the
// state, is enough to refuse.
TEST(SheetLayer, AScenesGuideOpensOnlyWithNothingElseInFront) {
  State clear, asking;
  asking.close_prompt = ClosePrompt{};
  EXPECT_TRUE(guide_may_open(clear, false, false, false));
  EXPECT_FALSE(guide_may_open(clear, false, true, false)) << "a sheet covers the window";
  EXPECT_FALSE(guide_may_open(asking, false, false, false));
  EXPECT_FALSE(guide_may_open(clear, false, false, true)) << "a panel the layer does not draw";
  // An open guide wins over every other condition, so asking again while it shows is not refused
  // because of what else is up.
  EXPECT_TRUE(guide_may_open(asking, true, true, true)) << "the guide is open already";
}

TEST(SheetLayer, HeightBoundsFollowTheWindow) {
  struct Case {
    float window, sign_in, bound;
  };
  // The sign-in values fit the window less 64, held between 240 and 460: 500 gives 436, 280 would
  // give 216 and is raised to 240, 700 would give 636 and is cut to 460. The sheet values fit the
  // window less 80 with a floor of 320: 700 gives 620, 280 is raised to 320, and 400 lands exactly
  // on the floor.
  for (const auto& c : {Case{500, 436, 420}, Case{280, 240, 320}, Case{700, 460, 620}, Case{400, 336, 320}}) {
    EXPECT_EQ(sign_in_height_bound(c.window), c.sign_in) << c.window;
    EXPECT_EQ(sheet_height_bound(c.window), c.bound) << c.window;
  }
}

// The dialog as a case leaves it: none, the recording question, or a failed
// save's error.
enum class Asked { nothing, recording, error };

Asked asked(const State& s) {
  if (!s.close_prompt) return Asked::nothing;
  // The presence of an error decides, not its text, so a failed save with an empty message would
  // still count as the error dialog.
  return s.close_prompt->error ? Asked::error : Asked::recording;
}

TEST(CloseFlows, EachMessageLeavesTheDialogAndSaysWhatTheWindowDoes) {
  // The fields are the error, the window the dialog belongs to, and whether the close was part of
  // a quit. The last one is what Retry goes by, so the two failed prompts differ only there.
  const ClosePrompt recording{std::nullopt, 1, false};
  const ClosePrompt failed{"the disk is full", 1, false};
  const ClosePrompt failed_quitting{"the disk is full", 1, true};
  struct Case {
    const char* what;
    std::optional<ClosePrompt> before;
    Context context;
    Msg message;
    Asked after;
    // Three values matter: empty means no save is asked for, false saves and closes the window,
    // true saves and quits. An empty optional in a row below is therefore an expectation that no
    // save runs.
    std::optional<bool> finish;  // the final save runs (true: to quit)
    bool quit_all = false;
    bool close_settings = false;
    bool close_sheet = false;
  };
  // only_window is left at its default, and the rows rely on that: a quit with this context ends
  // in a save, while the same quit with several windows raises QuitAll and no save.
  const Context plain{.window = 1, .settings_window = 2};
  Context sheet = plain;
  sheet.covered = true;
  Context recorded = plain;
  recorded.recording_to_file = true;
  Context closing = plain;
  closing.closing = true;
  Context several = plain;
  several.only_window = false;
  // The rows fix an order of precedence for the close button: a close under way ignores it, then a
  // dialog is taken away, then a covering sheet is closed, then a recording is asked about, and
  // only then does the save run. A quit skips the sheet and the recording question. Retry with a
  // recording swaps the error for the question, so it takes a second confirm to save.
  const std::vector<Case> cases{
      {"a close goes to the final save", {}, plain, CloseRequested{1}, Asked::nothing, false},
      {"a close with a recording asks first", {}, recorded, CloseRequested{1}, Asked::recording, {}},
      {"Close closes the recording window", recording, recorded, ConfirmClose{}, Asked::nothing, false},
      {"Cancel takes the question away", recording, recorded, CancelClose{}, Asked::nothing, {}},
      {"the close button with the dialog up only takes the dialog away", failed, plain, CloseRequested{1},
       Asked::nothing, {}},
      {"so does it with the recording question", recording, recorded, CloseRequested{1}, Asked::nothing, {}},
      {"the Settings window's close button closes the Settings only", failed, plain, CloseRequested{2}, Asked::error,
       {}, false, true},
      {"Retry asks the recording question again before it saves", failed, recorded, ConfirmClose{},
       Asked::recording, {}},
      {"Retry saves again", failed, plain, ConfirmClose{}, Asked::nothing, false},
      {"Retry of a quit quits", failed_quitting, plain, ConfirmClose{}, Asked::nothing, true},
      {"Retry of a quit from one of several windows quits them all", failed_quitting, several, ConfirmClose{},
       Asked::error, {}, true},
      {"a confirm without a dialog does nothing", {}, recorded, ConfirmClose{}, Asked::nothing, {}},
      {"quitting the only window saves and quits, recording or not", {}, recorded, RequestQuit{}, Asked::nothing, true},
      {"quitting one of several windows quits them all", {}, several, RequestQuit{}, Asked::nothing, {}, true},
      {"the close button over a sheet closes the sheet first", {}, sheet, CloseRequested{1}, Asked::nothing, {},
       false, false, true},
      {"over a sheet it still takes a dialog away first", failed, sheet, CloseRequested{1}, Asked::nothing, {}},
      {"a quit over a sheet saves and quits", {}, sheet, RequestQuit{}, Asked::nothing, true},
      {"nothing while a close is under way", {}, closing, CloseRequested{1}, Asked::nothing, {}},
      {"nor a quit", {}, closing, RequestQuit{}, Asked::nothing, {}},
      {"the host's finish saves at once, the dialog gone", recording, recorded, FinishClose{true}, Asked::nothing,
       true},
  };
  // The state is new for each row, so what one message leaves behind cannot carry over into the
  // next row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    State s;
    s.close_prompt = c.before;
    const Update u = update(s, c.message, c.context);
    // The dialog left in the state and the events raised are checked side by side. A Retry of a
    // quit with several windows shows why: it raises QuitAll but leaves the error dialog standing.
    EXPECT_EQ(asked(s), c.after);
    EXPECT_EQ(finish_of(u), c.finish);
    EXPECT_EQ(events::raised<QuitAll>(u.events), c.quit_all);
    EXPECT_EQ(events::raised<CloseSettings>(u.events), c.close_settings);
    EXPECT_EQ(events::raised<CloseSheet>(u.events), c.close_sheet);
    // Opening or answering a dialog says nothing in a notice; the notice belongs to a save that
    // failed, tested next.
    EXPECT_FALSE(events::find<events::Notice>(u.events));
  }
}

TEST(CloseFlows, AFailedSaveShowsTheErrorDialogAndSaysSo) {
  State s;
  // SaveFailed names no window itself. The prompt takes 4 from the context, so the dialog appears
  // in the window whose save failed.
  const Update u = update(s, SaveFailed{"Permission denied", true}, {.window = 4});
  ASSERT_TRUE(s.close_prompt);
  EXPECT_EQ(s.close_prompt->error, "Permission denied");
  EXPECT_EQ(s.close_prompt->window, 4u);
  EXPECT_TRUE(s.close_prompt->quit) << "Retry quits as the close did";
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Could not save settings");
  // The reason goes in the detail and the text stays a fixed sentence, while the prompt holds the
  // bare reason without that sentence in front.
  EXPECT_EQ(events::find<events::Notice>(u.events)->detail, "Permission denied");
  EXPECT_EQ(events::find<events::Notice>(u.events)->level, notice::Level::error);
  // A failure must not ask for another save by itself; the next one waits for the user to press
  // Retry.
  EXPECT_FALSE(finish_of(u));
}

TEST(SheetLayer, TheWindowInUseIsTheLastOneNamed) {
  State s;
  update(s, InUse{7}, {});
  update(s, InUse{3}, {});
  // The later message replaces the earlier one, whatever the order of the window numbers: 3 after
  // 7 gives 3.
  EXPECT_EQ(s.last_focused_window, 3u);
}

TEST(SheetLayer, TheBackdropFollowsWhatIsInFrontOrShowsAtOnce) {
  const Motion motion;
  // Time is a plain value moved by hand, so the fades are tested at exact instants without
  // waiting.
  Instant now{};
  State s;
  // One pass of the layer: retarget is told whether a sheet covers and aims the backdrop at shown
  // or hidden from the current instant. It takes the motion settings through a callable.
  const auto pass = [&](bool covered) { retarget(s, covered, now, [&] { return motion; }); };
  pass(true);
  EXPECT_TRUE(animating(s, now, motion));
  now += 1s;
  EXPECT_EQ(model(s, true, 1, now, motion, false).backdrop, 1);
  pass(false);
  // The two steps bracket the fade out: 70 ms after the sheet went it still runs, and at 270 ms in
  // all it has ended. A change to the fade's length has to stay inside that range or move these
  // steps.
  now += 70ms;
  EXPECT_TRUE(animating(s, now, motion)) << "it fades out after the last sheet";
  now += 200ms;
  EXPECT_FALSE(animating(s, now, motion));
  // The dialog keeps it up; a sheet opened settled shows it at once.
  s.close_prompt = ClosePrompt{};
  // covered is false here, as it was for the fade out above, so only the prompt in the state can
  // bring the backdrop back to 1.
  pass(false);
  now += 1s;
  EXPECT_EQ(model(s, false, 1, now, motion, false).backdrop, 1);
  State fresh;
  // BackdropAt sets the value without a retarget, so nothing is animating and the model reads 1 at
  // the very same instant.
  update(fresh, BackdropAt{1}, {});
  EXPECT_FALSE(animating(fresh, now, motion));
  EXPECT_EQ(model(fresh, false, 1, now, motion, false).backdrop, 1);
}

TEST(SheetLayer, TheDialogShowsInItsOwnWindowAndBlocksEveryWindow) {
  const Motion motion;
  State s;
  s.close_prompt = ClosePrompt{"Could not save settings: the disk is full", 1, false};
  // The arguments are the state, whether a sheet covers, the window being drawn, the instant, the
  // motion and the efficient flag. Window 1 is the prompt's own window, so this model carries the
  // dialog.
  const Model here = model(s, true, 1, {}, motion, true);
  EXPECT_TRUE(here.covered);
  EXPECT_TRUE(here.blocked);
  EXPECT_TRUE(here.efficient);
  ASSERT_TRUE(here.prompt);
  EXPECT_EQ(here.prompt->error, "the disk is full") << "the dialog's own lead is not repeated";
  // Drawn for window 2 the same state gives blocked without a prompt: input stops there too,
  // though the dialog is drawn elsewhere. covered stays what the caller passed in.
  const Model elsewhere = model(s, false, 2, {}, motion, false);
  EXPECT_TRUE(elsewhere.blocked);
  EXPECT_FALSE(elsewhere.prompt);
  EXPECT_FALSE(elsewhere.covered);
}

// Quitting while the assistant works waits on its dialog: Keep running
// calls the quit off, Stop and quit stops the task and quits, the close
// button only takes the dialog away.
TEST(QuitFlows, TheAssistantDialogKeepsRunningOrStopsAndQuits) {
  struct Case {
    const char* what;
    Context context;
    Msg answer;
    bool stops = false;
    std::optional<bool> finish;
    bool quit_all = false;
    bool quit = true;  // asked by a quit, else by the window's close button
  };
  const Context plain{.window = 1};
  Context several = plain;
  several.only_window = false;
  // The last row differs from the one before it only in how the dialog was asked for. After a quit
  // with several windows the answer raises QuitAll; after the close button the same answer gives a
  // save with false, which closes just this window.
  const std::vector<Case> cases{
      {"Keep running", plain, KeepAssistantRunning{}},
      {"the close button", plain, CloseRequested{1}},
      {"Close Panel", plain, CancelClose{}},
      {"Stop and quit, the only window", plain, StopAssistantAndQuit{}, true, true},
      {"Stop and quit, one of several windows", several, StopAssistantAndQuit{}, true, {}, true},
      {"Stop and quit after the close button closes the window", several, StopAssistantAndQuit{}, true, false, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    State s;
    // The dialog is opened through update and not by setting the state, because the one operation
    // in the returned task, the focus move, is part of what is checked.
    EXPECT_EQ(update(s, AskQuitAssistant{c.quit}, c.context).task.operations().size(), 1u) << "Keep running takes the focus";
    EXPECT_TRUE(s.quit_prompt);
    EXPECT_TRUE(prompting(s)) << "nothing beneath takes input";
    EXPECT_TRUE(model(s, false, 1, {}, Motion{}, false).quit_prompt);
    const Update u = update(s, c.answer, c.context);
    EXPECT_FALSE(s.quit_prompt);
    EXPECT_EQ(events::raised<StopAssistant>(u.events), c.stops);
    if (c.stops) {
      // Order matters here, not just presence: a consumer that handles the events in turn must
      // meet the stop before the save or QuitAll that may end the window.
      EXPECT_TRUE(std::holds_alternative<StopAssistant>(u.events.front())) << "the task ends before the quit";
    }
    EXPECT_EQ(finish_of(u), c.finish);
    EXPECT_EQ(events::raised<QuitAll>(u.events), c.quit_all);
    // The first answer took the prompt away, so a second press finds none and must not stop the
    // assistant again.
    EXPECT_FALSE(events::raised<StopAssistant>(update(s, StopAssistantAndQuit{}, c.context).events)) << "answered once";
  }
}

// The card is the window less 32, at most 460; below 350 its buttons stack,
// Stop and quit on top, each the card's width inside its padding.
TEST(QuitFlows, TheAssistantDialogFitsTheWindow) {
  struct Case {
    float window;
    float card;
    bool stacked;
  };
  // 360 less 32 is 328, below 350, so the buttons stack; 800 less 32 is 768 and is cut to 460. 381
  // and 382 give 349 and 350 and pin the limit: 350 itself still has the buttons side by side.
  for (const Case c : {Case{360, 328, true}, Case{800, 460, false}, Case{381, 349, true}, Case{382, 350, false}}) {
    SCOPED_TRACE(c.window);
    // The card speaks the sheets' own messages, so ui::map with sheets_msg turns them into the
    // program's before the nodes are laid out in a window of the case's width.
    const auto nodes = gui::testing::nodes_of(
        [&](const Palette&) { return ui::map(quit_assistant_card(c.window), sheets_msg); }, Size{c.window, 600});
    const auto* dialog = gui::testing::find(nodes, std::string(kQuitAssistantTitle));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->role, platform::Role::alert_dialog);
    EXPECT_NEAR(dialog->bounds.width, c.card, 0.5);
    const auto* keep = gui::testing::find(nodes, "Keep running");
    const auto* stop = gui::testing::find(nodes, "Stop and quit");
    ASSERT_TRUE(keep && stop);
    if (c.stacked) {
      EXPECT_LT(stop->bounds.y, keep->bounds.y) << "the confirming button first";
      // 48 is the card's padding of 24 on both sides. At a window of 360 each stacked button is
      // 328 less 48, so 280 wide.
      EXPECT_NEAR(stop->bounds.width, c.card - 48, 0.5);
      EXPECT_NEAR(keep->bounds.width, c.card - 48, 0.5);
    } else {
      EXPECT_NEAR(stop->bounds.y, keep->bounds.y, 0.5);
      EXPECT_LT(keep->bounds.x, stop->bounds.x) << "Keep running first";
      EXPECT_NEAR(stop->bounds.x + stop->bounds.width, dialog->bounds.x + c.card - 24, 0.5) << "at the card's end";
    }
    EXPECT_TRUE(gui::testing::find(nodes, "The assistant is still working. Quitting stops the task and closes this "
                                          "session. Recordings and schedules in this session also stop."));
  }
}

// The lead is cut only when it stands in full with its trailing space. An error that is the lead
// alone becomes empty, and one that ends at the colon is left as it is.
TEST(SheetLayer, TheDialogsErrorLosesOnlyItsOwnLead) {
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"Could not save settings: the disk is full", "the disk is full"},
           {"Could not save settings: ", ""},
           {"Could not save settings:", "Could not save settings:"},
           {"the disk is full", "the disk is full"},
       })
    EXPECT_EQ(close_dialog_error(in), out);
}

TEST(SheetLayer, TheCloseErrorSceneShowsAQuitsFailedSaveInItsWindow) {
  const auto words = scene_words();
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].word, "close-error");
  EXPECT_EQ(words[0].phase, scene::Phase::start_up);
  State s;
  // The 3 is the window the scene plays in, and the prompt must name it, or the dialog would not
  // be drawn there.
  ScenePart part{s, 3};
  words[0].take(part, {});
  ASSERT_TRUE(s.close_prompt);
  EXPECT_TRUE(s.close_prompt->quit);
  EXPECT_EQ(s.close_prompt->window, 3u);
  ASSERT_TRUE(s.close_prompt->error);
  // Only the beginning is compared, so the rest of the sample text may be reworded without
  // touching this test.
  EXPECT_TRUE(s.close_prompt->error->starts_with("Permission denied while replacing the preferences file."));
}

// The dialogs' answers keep 7 above and below and their sides, their
// labels in the regular weight at 13.
TEST(CloseFlows, TheAnswersKeepTheirRoomAndTheRegularWeight) {
  using fixtures::inset;
  // The error field alone tells the two cards apart: without it the confirming button reads Close,
  // with it Retry.
  const ClosePrompt recording, failed{.error = "the preferences file is read-only"};
  const struct {
    const char* dialog;
    ui::Element<Msg> card;
    std::vector<std::tuple<std::string, fixtures::Inset>> answers;
  } cases[] = {
      {"recording", close_card(recording, 800, 600), {{"Cancel", inset(7, 16)}, {"Close", inset(7, 18)}}},
      {"failed save", close_card(failed, 800, 600), {{"Cancel", inset(7, 16)}, {"Retry", inset(7, 18)}}},
      {"assistant", quit_assistant_card(800), {{"Keep running", inset(7, 14)}, {"Stop and quit", inset(7, 14)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialog);
    const auto r = fixtures::drawn(*c.card, {800, 600});
    for (const auto& [label, room] : c.answers) {
      fixtures::expect_button_room(*c.card, label, room);
      const auto found = fixtures::texts_reading(r, label);
      // Exactly one text may read the label, so the font checks below cannot land on some other
      // text with the same words.
      ASSERT_EQ(found.size(), 1u) << label;
      const auto* text = &found.front();
      EXPECT_EQ(text->font.weight, platform::FontWeight::regular) << label;
      EXPECT_EQ(text->font.size, 13) << label;
    }
  }
}

// The confirmations' cards are edged only in a dark palette with the
// desktop's increased contrast, 1.5 wide in the separator colour; the
// sheets' frame keeps its own edge (the sheet frame's tests).
TEST(CloseFlows, TheCardIsEdgedOnlyInADarkPaletteWithMoreContrast) {
  // display_flags() hands out a reference to flags that outlive this test, so their values are
  // copied before the loop writes to them.
  const DisplayFlags kept = display_flags();
  const ClosePrompt recording;
  const struct {
    bool dark, contrast;
    float edge;  // 0: none drawn
  } cases[] = {{false, false, 0}, {true, false, 0}, {false, true, 0}, {true, true, 1.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.dark ? "dark" : "light") << (c.contrast ? ", more contrast" : ""));
    // The contrast is set both in the flags and in the theme asked for, so the two agree whichever
    // of them the drawing reads.
    display_flags().increase_contrast = c.contrast;
    const Theme& theme = style::theme_for(true, c.dark, c.contrast);
    for (const auto& card : {close_card(recording, 800, 600), quit_assistant_card(800)}) {
      const auto r = fixtures::drawn(*card, {800, 600}, theme);
      // The card's edge is told from other strokes by its corner radius of 14. If the card's
      // radius changes, this filter has to change with it, or the three cases that expect no edge
      // would pass without looking at the card.
      std::vector<platform::fake::draw::StrokeRect> edges;
      for (const auto& e : r.all<platform::fake::draw::StrokeRect>())
        if (e.border.radius == 14) edges.push_back(e);
      if (c.edge == 0) {
        EXPECT_TRUE(edges.empty());
      } else {
        ASSERT_EQ(edges.size(), 1u);
        EXPECT_EQ(edges[0].border.width, c.edge);
        EXPECT_EQ(edges[0].border.color, Palette::from(theme).separator);
      }
    }
  }
  display_flags() = kept;
}

}  // namespace
}  // namespace rudivedava::gui::features::sheets
