// The whole task sheet as a screen reader finds it: the mode choice only
// while setting up, the approval card with its secret rules and expiry,
// the activity and changes tabs, what a finished task left for review and
// the restore review's Apply.
#include "gui/features/assistant/tasks_view/task_sheet.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "../../insets.hpp"
#include "gui/features/assistant/tasks_view/run_controls.hpp"
#include "gui/features/assistant/tasks_view/setup.hpp"
#include "reader.hpp"
#include "fixtures/tool_context.hpp"
#include "gui/controls/controls.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/wrappers/keyboard_scroll.hpp"
#include "tools/check/check.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui::features::assistant::tasks {
namespace {

using platform::Role;
using run::RunPhase;
using testing::Reader;

// Stands in for the clock wherever a state needs the time. Expiry texts come from the distance
// between this value and a deadline, so they read the same however long a test takes to run.
constexpr std::uint64_t kNow = 1'792'344'960'000;

// The lambda keeps only a reference to the state, so the state must outlive the reader. Tests that
// change the state afterwards build a new reader instead of reusing the old one. The last argument
// is the window height, and 1300 is tall enough for the set-up form to fit without scrolling.
Reader sheet(const State& s) {
  return Reader([&s](const Palette& p) { return sheet_view(s, p, 0, 1300); });
}

// Puts the deadline exactly left_ms after the state's own clock, so a test picks the time left and
// not a date: 120'000 leaves two minutes and 0 is a request already at its deadline. The title,
// summary, fact and reason set here are the pieces that the card's spoken label is later compared
// with, so changing one breaks those expectations.
State waiting_for_approval(bool needs_secret, std::uint64_t left_ms) {
  State s;
  s.scene_running = true;
  s.now_ms = kNow;
  s.status.run_id = "r-1";
  s.status.phase = RunPhase::awaiting_approval;
  rudivedava::assistant::approval::ApprovalRequest a;
  a.request_id = 7;
  a.title = "Save to lab-share";
  a.summary = "Upload one photo";
  a.facts = {{"Camera", "sim:0"}};
  a.reasons = {"The destination leaves this computer."};
  a.needs_typed_value = needs_secret;
  a.expires_at_ms = kNow + left_ms;
  s.approval = a;
  return s;
}

// One code point as UTF-8, as a glyph is drawn.
std::string utf8_of(char32_t c) {
  std::string out;
  utf8::append(out, c);
  return out;
}

// The first panel stands 240 wide with the budget 18 beside it; with a
// dataset in scope as well, the dataset line under the latest view; where
// the sheet is narrower than 552, the budget under the first panel.
TEST(TaskSheet, ThePanelsStandAsTheOverviewArrangesThem) {
  State s;
  s.scene_running = true;
  s.status.run_id = "r-1";
  s.status.phase = RunPhase::working;
  s.cameras = {"sim:0"};
  // A missing heading is recorded as a failure and yields an empty rectangle, so the comparisons
  // after it still run and no empty optional is dereferenced.
  const auto at = [](const Reader& r, std::string_view heading) {
    const auto n = r.find(heading, Role::heading);
    EXPECT_TRUE(n) << heading;
    return n ? n->bounds : Rect{};
  };
  {
    Reader r = sheet(s);
    const Rect latest = at(r, "Latest view"), budget = at(r, "Task budget");
    // Measured from left edge to left edge: the first panel's width plus the gap, 258 in all.
    // Equal y values then show that the two panels share a row.
    EXPECT_FLOAT_EQ(budget.x - latest.x, 240 + 18);
    EXPECT_FLOAT_EQ(budget.y, latest.y);
    EXPECT_FALSE(r.find("Camera dataset", Role::heading));
  }
  // Naming a dataset is the only change between the two readers, so the extra heading and its
  // place under the latest view follow from it alone.
  s.dataset = "slot-1";
  {
    Reader r = sheet(s);
    const Rect latest = at(r, "Latest view"), dataset = at(r, "Camera dataset"), budget = at(r, "Task budget");
    EXPECT_FLOAT_EQ(dataset.x, latest.x);
    EXPECT_GT(dataset.y, latest.y);
    EXPECT_FLOAT_EQ(budget.y, latest.y);
  }
  // Builds the body without the sheet around it, because the width that decides the arrangement
  // has to be set directly. 551 is one below the 552 at which the panels stand side by side, so
  // this checks the boundary itself.
  Reader narrow([&s](const Palette& p) {
    auto c = std::make_unique<ui::Container<Msg>>(body_view(s, p, 0));
    c->width = ui::Length::fixed(551);
    return ui::Element<Msg>(std::move(c));
  });
  const Rect latest = at(narrow, "Latest view"), budget = at(narrow, "Task budget");
  EXPECT_FLOAT_EQ(budget.x, latest.x);
  EXPECT_GT(budget.y, latest.y);
}

// A task at rest shows the timer glyph in its pill, a busy one tints its
// pill with the text colour; errors read as the 11-point alert line; the
// cards are filled, without an edge.
TEST(TaskSheet, ThePillTheErrorLinesAndTheCardsTakeTheirLooks) {
  // The expected colours are read from the same palette that the views are given, so the checks
  // are about which palette entry is used and survive a change of the theme's values.
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  using platform::fake::draw::FillRect;
  using platform::fake::draw::StrokeRect;
  State resting;
  resting.status.run_id = "r-1";
  resting.status.phase = RunPhase::stopped;
  resting.error = "The provider refused the request.";
  const auto rest = fixtures::drawn(*sheet_view(resting, p, 0, 1300), {800, 1400});
  // Glyphs are drawn as text, so an icon is looked up by its code point. Asking for exactly one
  // match guards the front() below against an empty list and shows that the icon is not drawn
  // twice.
  const auto idle_drawn = fixtures::texts_reading(rest, utf8_of(0xE492));
  ASSERT_EQ(idle_drawn.size(), 1u) << "the timer glyph";
  const auto* idle = &idle_drawn.front();
  EXPECT_EQ(idle->font.size, 12);
  EXPECT_EQ(idle->color, p.text_secondary);
  const auto error_drawn = fixtures::texts_reading(rest, *resting.error);
  ASSERT_EQ(error_drawn.size(), 1u);
  const auto* error = &error_drawn.front();
  EXPECT_EQ(error->font.size, 11);
  EXPECT_EQ(error->color, p.ink(p.danger));
  const auto mark_drawn = fixtures::texts_reading(rest, utf8_of(0xE4E2));
  ASSERT_EQ(mark_drawn.size(), 1u) << "the error's warning circle";
  const auto* mark = &mark_drawn.front();
  EXPECT_EQ(mark->font.size, 11);
  // Unlike the icons above, this glyph is picked by its size as well as its code point, so the
  // same symbol at another size cannot be taken for the button's. The list stays in a named
  // variable because the iterator found next points into it.
  const auto texts = rest.all<platform::fake::draw::Text>();
  const auto provider = std::find_if(texts.begin(), texts.end(), [](const platform::fake::draw::Text& t) {
    return t.text == utf8_of(0xE6A2) && t.font.size == 13;
  });
  ASSERT_NE(provider, texts.end()) << "the provider button's glyph";
  EXPECT_EQ(provider->color, p.accent);

  State busy;
  busy.scene_running = true;
  busy.busy = true;
  busy.status.phase = RunPhase::working;
  const auto working = fixtures::drawn(*sheet_view(busy, p, 0, 1300), {800, 1400});
  // Several shapes are filled in one drawing, so the pill is recognised by its radius and colour
  // together. The tint is the text colour at 0.14 opacity.
  const auto fills = working.all<FillRect>();
  EXPECT_TRUE(std::any_of(fills.begin(), fills.end(), [&](const FillRect& f) {
    return f.radius == 999 && f.color == p.text.with_alpha(0.14f);
  })) << "the busy pill";

  State setting_up;
  // The limits must be open for their error lines to be part of the form. A draft of 0 is one that
  // max_rounds refuses.
  setting_up.limits_open = true;
  setting_up.limit_drafts["max_rounds"] = "0";
  // Takes the wording from the state and then looks for it in the drawing, so the test fixes how
  // the refusal looks and leaves its text free to change.
  const auto refused = setting_up.limit_error("max_rounds");
  ASSERT_TRUE(refused);
  const auto form = fixtures::drawn(*setup_view(setting_up, p), {700, 3000});
  const auto line_drawn = fixtures::texts_reading(form, *refused);
  ASSERT_EQ(line_drawn.size(), 1u);
  const auto* line = &line_drawn.front();
  EXPECT_EQ(line->font.size, 11);
  const auto card_fills = form.all<FillRect>();
  EXPECT_TRUE(std::any_of(card_fills.begin(), card_fills.end(),
                          [&](const FillRect& f) { return f.radius == 10 && f.color == p.surface; }));
  // Cards are filled with radius 10, so a stroked rectangle of that radius would be a card's
  // outline. Strokes with other radii, on other controls, are left alone.
  for (const auto& edge : form.all<StrokeRect>()) EXPECT_NE(edge.border.radius, 10) << "a card's edge";
}

// The activity tabs are the inspector's segmented strip: the arrow keys
// move along them and choose the tab they land on.
TEST(TaskSheet, TheArrowKeysMoveAlongTheActivityTabs) {
  const State s = waiting_for_approval(false, 60'000);
  Reader r = sheet(s);
  const auto activity = r.find("Activity", Role::tab);
  ASSERT_TRUE(activity);
  // The key press below carries no target of its own, so the tab has to hold the focus first.
  // Settling between the two lets the focus take effect before the key arrives.
  r.shell.inject(r.window, platform::Request{activity->id, platform::Action::focus});
  r.settle();
  // Drops whatever arrived while the focus moved, so the first message looked at below is the one
  // the arrow key caused.
  r.show.received.clear();
  r.shell.inject(r.window, platform::KeyPress{platform::NamedKey::arrow_right});
  r.settle();
  ASSERT_FALSE(r.show.received.empty()) << "the key chose nothing";
  // The reader does not deliver an input directly. It sends a frame tick whose time is really an
  // index into the list of inputs it recorded: a tick at count 3 stands for the fourth entry of
  // r.sent. An index outside the list makes at() throw.
  const auto* tick = r.show.received.front().get<msg::FrameTick>();
  ASSERT_TRUE(tick);
  const Input sent = r.sent->at(static_cast<std::size_t>(tick->at.time_since_epoch().count()));
  ASSERT_TRUE(std::holds_alternative<input::ShowChanges>(sent));
  // ShowChanges serves both tabs, and its flag tells them apart: true is Changes, the tab to the
  // right of Activity.
  EXPECT_TRUE(std::get<input::ShowChanges>(sent).on);
}

// A state without a run id is still being set up, and giving it one is what ends that. The modes
// then stay on the sheet but are disabled, so a screen reader can still tell which modes exist
// while a task is under way.
TEST(TaskSheet, ModesAreChosenOnlyWhileSettingUp) {
  State s;
  {
    Reader r = sheet(s);
    EXPECT_TRUE(r.find("Set up this task", Role::heading));
    auto chosen = r.press("Ask before each change", Role::radio_button);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(std::get<input::Mode>(*chosen).mode, TaskMode::AskEachChange);
    // A press yields the input that the control sent, or nothing if it sent none, so a bare truth
    // check is enough to show that the button is live.
    EXPECT_TRUE(r.press("Assistant task provider and model"));
  }
  s.status.run_id = "r-1";
  s.goal = "Balance the exposure";
  // The first reader's scope has ended by now. This one is built after the run id and goal are
  // set, and the phase is left at its default, which the status line words as Starting.
  Reader r = sheet(s);
  EXPECT_FALSE(r.find("Set up this task", Role::heading));
  EXPECT_TRUE(r.find("Balance the exposure"));
  const auto mode = r.find("Ask before each change", Role::radio_button);
  ASSERT_TRUE(mode);
  EXPECT_TRUE(mode->disabled);
  EXPECT_TRUE(r.find("Assistant task: Starting", Role::status));
}

// Approval needs two things at once: time left, and a valid secret where the destination asks for
// one. Each row varies these and names the text that explains the result. Denying carries no such
// condition and is pressed in each row, the expired one included.
TEST(TaskSheet, TheApprovalCardAnnouncesItselfAndApprovesOnlyWithAValidSecretBeforeItExpires) {
  // Edges worth keeping: 500 ms left reads 0:00 yet can still be approved, while 0 ms has expired.
  // 4096 bytes are accepted; a line break after them makes 4097, and the length message is then
  // the one shown. The null case passes its length of 4 explicitly, as the string would otherwise
  // end after "ab".
  const struct {
    bool needs_secret;
    std::string secret;
    std::uint64_t left_ms;
    bool approve;
    std::string_view shown;
  } cases[] = {
      {false, "", 120'000, true, "Expires in 2:00"},
      {false, "", 500, true, "Expires in 0:00"},
      {false, "", 0, false, "This approval expired. The assistant will continue without this action."},
      {true, "", 120'000, false, "Enter the secret key before approving this destination."},
      {true, std::string(4096, 'k'), 120'000, true, "Expires in 2:00"},
      {true, std::string(4096, 'k') + "\n", 120'000, false, "Enter a secret key of at most 4,096 bytes."},
      {true, std::string("ab\0c", 4), 120'000, false, "Enter a secret key without line breaks or null characters."},
      {true, "ab\rc", 120'000, false, "Enter a secret key without line breaks or null characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    State s = waiting_for_approval(c.needs_secret, c.left_ms);
    s.approval_secret = sys::SecretBuffer(c.secret);
    Reader r = sheet(s);
    // The label joins the title, summary, facts and reasons into one sentence run, in that order,
    // so the alert is understood without visiting the card's parts.
    const auto card = r.find("Approval needed. Save to lab-share. Upload one photo Camera: sim:0. The destination "
                             "leaves this computer.",
                             Role::alert);
    ASSERT_TRUE(card);
    // The card's description stays the expiry text even when the secret is refused. The complaint
    // about the secret is a node of its own, checked next.
    EXPECT_EQ(card->description, expiry_note(s));
    // An empty secret is only a hint, so it has the status role; a wrong one has the alert role
    // and interrupts. In the remaining rows the expected text is the card's own description,
    // either the time left or the notice that it expired.
    if (c.needs_secret && !c.approve) {
      EXPECT_TRUE(r.find(c.shown, c.secret.empty() ? Role::status : Role::alert));
    } else {
      EXPECT_EQ(card->description, c.shown);
    }
    auto approved = r.press("Approve assistant action");
    // A disabled button yields no input, so having a value here means that approval was possible.
    // The same condition governs approving for the whole task, and for_task is what separates the
    // two.
    EXPECT_EQ(approved.has_value(), c.approve);
    if (approved) {
      EXPECT_FALSE(std::get<input::Approve>(*approved).for_task);
    }
    auto for_task = r.press("Approve this action for this task");
    EXPECT_EQ(for_task.has_value(), c.approve);
    auto denied = r.press("Deny assistant action");
    ASSERT_TRUE(denied);
    EXPECT_EQ(std::get<input::Deny>(*denied).request_id, 7u);
    EXPECT_EQ(r.find("Assistant approval secret key").has_value(), c.needs_secret);
  }
}

// A stream that makes this computer a server says so on the card, as the
// check and the risk classification word it.
TEST(TaskSheet, TheApprovalCardOfAListeningStreamSaysItServesAnyone) {
  const auto ctx = rdv_fixtures::ContextBuilder().snapshot(rdv_fixtures::SnapshotBuilder().camera("sim:0")).build();
  // The check needs a plan to work against, and this one is built for a person rather than the
  // assistant.
  tools::exec::PlanState plan(ctx, tools::exec::Audience::person);
  const tools::ToolCall call{"stream_to_url", json::parse(R"({"camera":"sim:0","url":"srt://0.0.0.0:9000?mode=listener",)"
                                                          R"("duration":null,"codec":null,"fps":null,"bitrate":null})")};
  State s = waiting_for_approval(false, 60'000);
  // Replaces the hand-written request of the helper with one made from a real check, so the title,
  // summary and reasons on the card are the program's own words.
  s.approval = rudivedava::assistant::approval::ApprovalRequest::make(7, "r-1", tools::check::check(ctx, plan, 1, call),
                                                                      kNow + 60'000);
  EXPECT_TRUE(sheet(s).find("Approval needed. Stream to a URL. Serves sim:0 to anyone who can reach port 9000 of this "
                            "computer. Opens a server that anyone who can reach this computer can connect to and watch.",
                            Role::alert));
}

// Looks through both the labels and the values of the whole tree, since a secret could be read
// aloud from either. Where a request may not be remembered, the button for the whole task is
// absent altogether and not merely disabled.
TEST(TaskSheet, TheSecretFieldShowsOnlyItsMaskAndApprovingForTheTaskCanBeAbsent) {
  State s = waiting_for_approval(true, 120'000);
  s.approval_secret = sys::SecretBuffer("hunter2-secret");
  s.approval->remember_allowed = false;
  Reader r = sheet(s);
  for (const auto& n : r.nodes()) {
    EXPECT_EQ(n.label.find("hunter2"), std::string::npos) << n.label;
    EXPECT_EQ(n.value.find("hunter2"), std::string::npos) << n.label;
  }
  EXPECT_FALSE(r.find("Approve this action for this task"));
}

// Two conditions act differently here. An entry that cannot be restored offers no button at all,
// while a running task leaves the button in place but disabled, so it can be used again once the
// task ends.
TEST(TaskSheet, ChangesRestoreOnlyWhenRestorableAndNoTaskRuns) {
  State s;
  s.status.run_id = "r-1";
  s.changes_tab = true;
  // The last field says whether the entry can be restored: ExposureTime can and Gain cannot. The
  // input sent by a restore button carries the entry's position in this list, so the first one
  // answers with index 0.
  s.changes = {ChangeEntry{"sim:0", "ExposureTime", "5000", "8000", kNow, true},
               ChangeEntry{"sim:0", "Gain", "0", "2", kNow, false}};
  {
    Reader r = sheet(s);
    auto restore = r.press("Restore ExposureTime on sim:0");
    ASSERT_TRUE(restore);
    EXPECT_EQ(std::get<input::ReviewChange>(*restore).index, 0u);
    EXPECT_FALSE(r.find("Restore Gain on sim:0"));
    auto tab = r.press("Activity", Role::tab);
    ASSERT_TRUE(tab);
    EXPECT_FALSE(std::get<input::ShowChanges>(*tab).on);
  }
  s.scene_running = true;
  {
    Reader r = sheet(s);
    const auto restore = r.find("Restore ExposureTime on sim:0");
    ASSERT_TRUE(restore);
    EXPECT_TRUE(restore->disabled);
  }
  // With no changes, no activity and the Activity tab chosen, the sheet shows a sentence in place
  // of an empty list.
  s.changes.clear();
  s.changes_tab = false;
  Reader r = sheet(s);
  EXPECT_TRUE(r.find("The assistant's observations and actions appear here."));
}

// At its bound the activity makes only the rows its area can show: the
// oldest entries are read and the newest are not, until the area is
// scrolled down to them.
TEST(TaskSheet, AtItsBoundTheActivityMakesOnlyTheRowsItsAreaCanShow) {
  State s;
  s.scene_running = true;
  s.now_ms = kNow;
  s.status.run_id = "r-1";
  s.status.phase = RunPhase::working;
  // Numbered labels make a row's place in the list readable from its text, and the rising times
  // keep the entries in the order they were added.
  for (std::size_t i = 0; i < kMaxActivity; ++i) s.activity.push_back({"Entry " + std::to_string(i), kNow + i, 0});
  Reader r = sheet(s);
  // The bounds are taken before any scrolling. The loop below keeps pointing at that spot even
  // after this row has left the tree, because the spot still lies over the activity area.
  const auto first = r.find("Entry 0");
  ASSERT_TRUE(first);
  EXPECT_TRUE(r.find("Entry 5"));
  EXPECT_FALSE(r.find("Entry " + std::to_string(kMaxActivity - 1)));
  // Each turn points at the area again, scrolls by 20 and settles, so the visible rows are rebuilt
  // step by step. Forty turns ask for 800 in all, enough to reach the last entry. If kMaxActivity
  // or the row height grows, this count may have to grow too.
  for (int i = 0; i < 40; ++i) {
    r.shell.inject(r.window, platform::PointerMoved{first->bounds.x + 20, first->bounds.y + 4});
    r.shell.inject(r.window, platform::WheelScrolled{0, -20, false});
    r.settle();
  }
  EXPECT_TRUE(r.find("Entry " + std::to_string(kMaxActivity - 1)));
  // Rows scrolled out at the top are dropped as well, so the list does not simply gather rows as
  // it moves.
  EXPECT_FALSE(r.find("Entry 0"));
}

// Covers the wording of each clean-up, then the same report under two outcomes. Reaching a limit
// makes the summary an alert; finishing normally does not. Two kinds, auto and auto_mode, share
// one label on purpose of the expectation, so both spellings must stay recognised.
TEST(TaskSheet, AFinishedTaskNamesItsCleanUpsAndAnnouncesAFailedEnd) {
  const std::pair<std::string_view, std::string_view> labels[] = {{"auto", "Turn off auto mode"},
                                                                  {"auto_mode", "Turn off auto mode"},
                                                                  {"schedule", "Cancel schedule"},
                                                                  {"recording", "Stop recording"},
                                                                  {"settings", "Review cleanup"}};
  for (const auto& [kind, label] : labels) EXPECT_EQ(clean_up_label(kind), label) << kind;

  State s;
  s.status.run_id = "r-1";
  run::FinalReport report;
  report.outcome = run::OutcomeKind::limit;
  report.summary = "The task reached its round limit.";
  // The button's label is the clean-up wording for the kind followed by the camera, here "Cancel
  // schedule on sim:0". The input it sends names the leftover by its position in this list.
  report.leftovers = {run::Leftover{"schedule", "sim:0", "Schedule #3 is still taking photos.", 3, std::nullopt}};
  s.summary = report;
  {
    Reader r = sheet(s);
    EXPECT_TRUE(r.find("The task reached its round limit.", Role::alert));
    auto clean = r.press("Cancel schedule on sim:0");
    ASSERT_TRUE(clean);
    EXPECT_EQ(std::get<input::CleanUp>(*clean).index, 0u);
  }
  s.summary->outcome = run::OutcomeKind::finished;
  // An open restoration blocks the clean-ups until it is applied or cancelled, which the disabled
  // schedule button below shows.
  s.restore_review = RestoreReview{};
  tools::exec::Checked blocked(1, tools::ToolCall{});
  blocked.title = "Restore ExposureTime";
  // One issue of error severity is enough to disable Apply. Cancel must stay usable, or the person
  // could not leave a restoration that cannot be applied.
  blocked.issues.push_back(tools::Issue{tools::IssueCode::usage, tools::Severity::error, std::nullopt,
                                        "The camera is not connected."});
  s.restore_review->checks.push_back(blocked);
  Reader r = sheet(s);
  EXPECT_FALSE(r.find("The task reached its round limit.", Role::alert));
  const auto clean = r.find("Cancel schedule on sim:0");
  ASSERT_TRUE(clean);
  EXPECT_TRUE(clean->disabled);
  const auto apply = r.find("Apply reviewed camera changes");
  ASSERT_TRUE(apply);
  EXPECT_TRUE(apply->disabled);
  EXPECT_TRUE(r.press("Cancel reviewed camera changes"));
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::tasks

namespace rudivedava::gui::features::assistant::tasks {
namespace {

// Whether the reader meets these labels in this order (others between them).
bool in_order(const Reader& r, const std::vector<std::string>& labels) {
  // Walks the nodes once, and a node can satisfy only the label currently awaited. With labels A,
  // B the nodes A, X, B match, and B, A do not. A label listed twice needs two nodes. The bounds
  // test comes first so that labels is not read past its end once everything is found.
  std::size_t next = 0;
  for (const auto& n : r.nodes())
    if (next < labels.size() && n.label == labels[next]) ++next;
  return next == labels.size();
}

// A finished task whose photo the person denied says so, and what it saved,
// before the model's own summary, which no longer reads as a success.
TEST(TaskSheet, AFinishedTaskSaysWhatItDidBeforeTheModelsSummary) {
  State s;
  s.status.run_id = "r-1";
  s.status.phase = RunPhase::finished;
  run::FinalReport report;
  report.outcome = run::OutcomeKind::finished;
  report.summary = "Set exposure to 9 ms and saved one photo.";
  // Marks the summary as the model's own words, which is why it appears under "The assistant says"
  // and after the account of the steps.
  report.summary_by_model = true;
  // A step holds the tool, its description, how it ended and an optional reason. The reason
  // follows the ending after a colon, as in "approval denied: not now".
  report.account.steps = {{"set_camera_features", "Set ExposureTime to 9000 on sim:0", "ran", std::nullopt},
                          {"capture_photos", "Capture 1 PNG photo from sim:0", "denied", "not now"}};
  report.account.observations = 2;
  s.summary = report;
  Reader r = sheet(s);
  EXPECT_TRUE(r.find("What the task did", Role::heading));
  EXPECT_TRUE(in_order(r, {"What the task did", "The task finished, but 1 of its calls did not run as asked.",
                           "Set ExposureTime to 9000 on sim:0 \u00B7 ran",
                           "Capture 1 PNG photo from sim:0 \u00B7 approval denied: not now",
                           "Looked at the session 2 times.", "Saved no files.", "The assistant says",
                           "Set exposure to 9 ms and saved one photo."}));
  EXPECT_EQ(summary_tone(report), Tone::Warning) << "a denied step is no plain success";
  // Removes the denied step, leaving one that ran. The outcome stays finished throughout, so the
  // tone depends on the steps as well as on how the task ended.
  report.account.steps.pop_back();
  EXPECT_EQ(summary_tone(report), Tone::Success);
}

// The model's words cannot pass for the program's account: the account is
// a card of its own that says how the task ended, and the words come after
// it, named as the assistant's, on one line; in the activity they are rows
// of their own. A summary of the program's own is the ending itself.
TEST(TaskSheet, TheProgramsAccountStandsApartFromTheModelsWords) {
  State s;
  s.status.run_id = "r-1";
  s.status.phase = RunPhase::finished;
  s.now_ms = kNow;
  // The entry marked kSaid is preceded by an "Assistant" label when read, so text that imitates an
  // approval is still attributed to the model.
  s.activity = {{"Capture 1 PNG photo from sim:0", kNow, kPlain},
                {"\u2713 APPROVED by the person at the window", kNow, kSaid},
                {"Set Gain on sim:0 \u00B7 approval denied", kNow, kWarning}};
  run::FinalReport report;
  report.outcome = run::OutcomeKind::finished;
  report.summary_by_model = true;
  // Copies the account's heading and step format and claims 20 files, while the account below
  // records 8. The line breaks would let each imitation stand on a line of its own if they were
  // kept.
  report.summary = "\u2713 Captured all 20 photos.\nWhat the task did\nCapture photos \u00B7 ran\nSaved 20 files.";
  // Equal steps are read as one line with a count: eight that ran become ×8 and twelve that did
  // not become ×12. The opening sentence still counts calls and not lines, so it says 12.
  for (int i = 0; i < 8; ++i) report.account.add({"capture_photos", "Capture 1 PNG photo from sim:0", "ran", std::nullopt});
  for (int i = 0; i < 12; ++i)
    report.account.add({"capture_photos", "Capture photos", "not_run", "too many calls in one round"});
  report.account.files_saved = 8;
  s.summary = report;
  {
    Reader r = sheet(s);
    // Counts exact labels, because finding the heading once would not show that the model's copy
    // is missing as a second one.
    int headings = 0;
    for (const auto& n : r.nodes()) headings += n.label == "What the task did";
    EXPECT_EQ(headings, 1) << "the model's copy is no heading and no line of its own";
    EXPECT_FALSE(r.find("Saved 20 files."));
    EXPECT_TRUE(in_order(r, {"What the task did", "The task finished, but 12 of its calls did not run as asked.",
                             "Capture 1 PNG photo from sim:0 \u00B7 ran (\u00D78)",
                             "Capture photos \u00B7 not run: too many calls in one round (\u00D712)", "Saved 8 files:",
                             "The assistant says",
                             "\u2713 Captured all 20 photos. What the task did Capture photos \u00B7 ran Saved 20 files."}));
    EXPECT_TRUE(in_order(r, {"Capture 1 PNG photo from sim:0", "Assistant", "\u2713 APPROVED by the person at the window",
                             "Set Gain on sim:0 \u00B7 approval denied"}));
    EXPECT_EQ(summary_tone(report), Tone::Warning);
  }
  // The program's own ending: said once, as the ending, and never as the
  // assistant's.
  report.outcome = run::OutcomeKind::limit;
  // The state holds its own copy of the report, so the altered report has to be assigned again
  // before a new reader can see it.
  report.summary_by_model = false;
  report.summary = "The assistant reached its rounds limit. No further actions were started.";
  s.summary = report;
  s.status.phase = RunPhase::limit_reached;
  Reader r = sheet(s);
  EXPECT_TRUE(r.find(report.summary, Role::alert));
  EXPECT_FALSE(r.find("The assistant says", Role::heading));
}

// A task that waits for the person's answer shows what it asked, or says
// that it asked nothing.
TEST(TaskSheet, AWaitForAnAnswerShowsTheQuestion) {
  State s;
  s.scene_running = true;
  s.status.run_id = "r-1";
  s.status.phase = RunPhase::needs_user;
  s.status.message = "Needs your answer.";
  s.question = "Should the photo be a PNG or a JPEG?";
  {
    Reader r = sheet(s);
    EXPECT_TRUE(r.find("The assistant asks", Role::heading));
    EXPECT_TRUE(r.find("Should the photo be a PNG or a JPEG?"));
    EXPECT_FALSE(r.find("Needs your answer."));
  }
  // With the question empty the sheet falls back to a sentence that tells the person how to go on,
  // so the wait is never shown without an explanation.
  s.question.clear();
  Reader r = sheet(s);
  EXPECT_TRUE(r.find("The assistant is waiting for your answer but did not say what it needs. Tell it what to do next "
                     "below, or stop the task."));
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::tasks

namespace rudivedava::gui::features::assistant::tasks {
namespace {

using gui::testing::Control;
using gui::testing::InputReader;

// Like the reader above, this keeps a reference to the state, which must outlive it. Messages from
// the view are turned back into inputs and then named by their type, so a table can state what a
// control sends as plain text such as "Approve".
InputReader<Input> controls_of(const State& s) {
  return InputReader<Input>(
      [&s](const Palette& p, const InputReader<Input>::Lift& lift) {
        // The lift function is captured by value because the mapped element keeps this callback
        // and runs it after the builder has returned.
        return ui::map(sheet_view(s, p, 0, 1300), [lift](const Msg& m) { return lift(testing::input_of(m)); });
      },
      [](const Input& i) { return gui::testing::alternative_name(i); });
}

// Every button, tab and radio button of the task sheet: enabled and what it
// sends, while a task waits for an approval and once it finished.
TEST(TaskSheet, EveryControlAsItsTableSays) {
  using platform::Role;
  State waiting = waiting_for_approval(false, 60'000);
  // Each row gives the label, role, whether the control is enabled and the name of the input it
  // sends; a disabled control has an empty name. A control added to the sheet or renamed needs its
  // row changed here and in the second table.
  const Control asking[] = {
      {"Back", Role::button, true, "Shown"},
      {"Close Quick Command", Role::button, true, "Shown"},
      {"Plan first", Role::radio_button, false, ""},
      {"Ask before each change", Role::radio_button, false, ""},
      {"Run on its own", Role::radio_button, false, ""},
      {"Assistant task provider and model", Role::button, false, ""},
      {"Activity", Role::tab, true, "ShowChanges"},
      {"Changes", Role::tab, true, "ShowChanges"},
      {"Approve assistant action", Role::button, true, "Approve"},
      {"Approve this action for this task", Role::button, true, "Approve"},
      {"Deny assistant action", Role::button, true, "Deny"},
      {"Stop assistant task", Role::button, true, "Stop"},
      {"Pause assistant task", Role::button, true, "Pause"},
      {"Take over data capture control", Role::button, true, "TakeOver"},
      {"Send message to assistant task", Role::button, false, ""},
  };
  auto during = controls_of(waiting);
  gui::testing::expect_controls(during, asking, {.state = "waiting for an approval"});

  State done;
  done.status.run_id = "r-1";
  done.status.phase = RunPhase::finished;
  run::FinalReport report;
  report.outcome = run::OutcomeKind::finished;
  report.summary = "Saved one photo.";
  // The leftover recording and the restorable change below are what bring out the Stop recording
  // and restoration buttons in the finished table.
  report.leftovers = {run::Leftover{"recording", "sim:0", "Recording on sim:0.", std::nullopt, std::nullopt}};
  done.summary = report;
  done.changes.push_back(ChangeEntry{"sim:0", "ExposureTime", "5000", "8000", kNow, true});
  const Control finished[] = {
      {"Back", Role::button, true, "Shown"},
      {"Close Quick Command", Role::button, true, "Shown"},
      {"Plan first", Role::radio_button, false, ""},
      {"Ask before each change", Role::radio_button, false, ""},
      {"Run on its own", Role::radio_button, false, ""},
      {"Assistant task provider and model", Role::button, true, "OpenSettings"},
      {"Activity", Role::tab, true, "ShowChanges"},
      {"Changes", Role::tab, true, "ShowChanges"},
      {"Stop recording on sim:0", Role::button, true, "CleanUp"},
      {"Review assistant setting restoration", Role::button, true, "ReviewRestore"},
      {"Export assistant task log", Role::button, true, "ExportLog"},
      {"New assistant task", Role::button, true, "NewTask"},
  };
  auto after = controls_of(done);
  gui::testing::expect_controls(after, finished, {.state = "finished"});
}

// The task's fields keep their room around the text: the goal, the
// message, the secret and the note 7 above and below and 10 at the sides,
// each limit 6 and 9.
TEST(TaskSheet, TheFieldsKeepTheirRoomAroundTheText) {
  using fixtures::inset;
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  State setting_up;
  setting_up.limits_open = true;
  const auto setup = setup_view(setting_up, p);
  State running;
  running.scene_running = true;
  running.status.phase = RunPhase::working;
  const auto controls = controls_view(running, p);
  const State waiting = waiting_for_approval(true, 60'000);
  const auto approval = sheet_view(waiting, p, 0, 1300);
  // The entries point at the views built above, so those views must stay in named variables for as
  // long as the list is used. One view appears twice because the approval card holds two fields.
  std::vector<std::pair<const ui::Element<Msg>*, std::string>> fields = {
      {&setup, "Assistant task goal"},
      {&controls, "Message the assistant"},
      {&approval, "Assistant approval secret key"},
      {&approval, "Tell the assistant why"},
  };
  for (const auto& [view, label] : fields) fixtures::expect_field_room(**view, label, inset(7, 10));
  // Without this an empty list of limits would let the loop below pass while checking nothing.
  ASSERT_FALSE(limit_rows().empty());
  for (const auto& row : limit_rows())
    fixtures::expect_field_room(*setup, fmt::format("Assistant task limit: {}", row.label), inset(6, 9));
}

// The sheet's body is a pinned body: the frame tells the sheet whether the
// body's content fits it (nothing to scroll) whenever that differs from
// what the state holds, and the state hands the flag back. A window tall
// enough for the set-up form fits it; a short one scrolls it.
TEST(TaskSheet, TheFrameTellsWhetherTheBodyFitsAndTheStateHandsItBack) {
  // height is the window's, held is the flag the state starts with, and told is the flag the frame
  // should report, empty when it should report nothing.
  struct Case {
    float height;
    bool held;
    std::optional<bool> told;
  };
  // Pairs each height with a right and a wrong starting flag. At 1300 the body fits, so a held
  // false is answered with true and a held true with silence; at 300 it is the other way round.
  for (const Case& c : {Case{1300, false, true}, Case{1300, true, std::nullopt}, Case{300, true, false},
                        Case{300, false, std::nullopt}}) {
    SCOPED_TRACE(fmt::format("{} high, held {}", c.height, c.held));
    State s;
    s.body_pinned = c.held;
    Reader r([&s, &c](const Palette& p) { return sheet_view(s, p, 0, c.height); });
    // The pointer movement only serves to make the window run a pass, in which the frame can
    // compare the layout with the held flag.
    r.shell.inject(r.window, platform::PointerMoved{400, 40});
    r.settle();
    std::optional<bool> told;
    for (const Input& in : *r.sent)
      if (const auto* b = std::get_if<input::BodyPinned>(&in)) told = b->pinned;
    EXPECT_EQ(told, c.told);
    // The remaining steps follow a reported flag back into the state, so a case where nothing was
    // reported ends here.
    if (!told) continue;
    s.update(input::BodyPinned{*told});
    EXPECT_EQ(s.body_pinned, *told);
    const auto view = sheet_view(s, Palette::from(style::theme_for(true, false, false)), 0, c.height);
    const auto* pinned = fixtures::find_widget<wrappers::pinned_body::PinnedBody<Msg>>(*view, [](const auto&) { return true; });
    ASSERT_TRUE(pinned) << "the body is a pinned body";
    EXPECT_EQ(pinned->pinned, *told) << "drawn with the flag the state holds";
    // The window's next pass draws the flag the state holds; after it the
    // frame has nothing more to tell.
    r.shell.inject(r.window, platform::PointerMoved{400, 50});
    r.settle();
    // Forgets what was sent up to the pass that drew the new flag. Anything found after the next
    // movement would mean that the frame keeps repeating itself.
    r.sent->clear();
    r.shell.inject(r.window, platform::PointerMoved{400, 60});
    r.settle();
    for (const Input& in : *r.sent) EXPECT_FALSE(std::holds_alternative<input::BodyPinned>(in)) << "told once";
  }
}

// An approval waiting, or the task's log, comes last in the body: the body
// and its keyboard scrolling are anchored at its end then, and only then,
// so a scroll to the body's start handed to it shows that end.
TEST(TaskSheet, AnApprovalOrTheLogAnchorsTheBodyAtItsEnd) {
  // Visits the laid-out widgets and records two facts about the sheet's body: where its scrolling
  // stands and whether its keyboard scrolling counts from the end. With snap set it also asks the
  // body to scroll to its start.
  struct Anchors final : Operation {
    const WidgetId body = ui::named_id("sheet-body");
    bool snap = false;
    // Stays empty if no keyboard target for the body is met, and an empty value equals neither
    // true nor false, so a missing target fails the test.
    std::optional<bool> keys_from_end;
    float offset = -1, end = -1;
    void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
      // Widgets offer state of different types here. The pointer form of any_cast gives null for
      // another type instead of throwing, and the target check skips keyboard scrolling that
      // belongs to other areas.
      if (auto* t = std::any_cast<wrappers::keyboard_scroll::Target*>(&state); t && (*t)->target == body)
        keys_from_end = (*t)->from_end;
    }
    void scrollable(std::optional<WidgetId> id, const Rect& viewport, Size content, Point at,
                    const std::function<void(Point)>& to) override {
      if (id != body) return;
      offset = at.y;
      // The furthest the body can scroll: content 900 high in a viewport of 300 gives 600.
      end = content.height - viewport.height;
      if (snap) to({0, 0});
    }
  };
  State plain, logged;
  for (State* s : {&plain, &logged}) {
    s->scene_running = true;
    s->status.phase = RunPhase::working;
  }
  logged.log_text = std::make_shared<const std::string>("round 1: inspected sim:0\n");
  const State waiting = waiting_for_approval(false, 60'000);
  const Theme& theme = style::theme_for(true, false, false);
  for (const auto& [state, anchored] :
       {std::pair<const State*, bool>{&plain, false}, {&logged, true}, {&waiting, true}}) {
    SCOPED_TRACE(anchored ? (state == &logged ? "the log" : "an approval") : "neither");
    const auto view = sheet_view(*state, Palette::from(theme), 0, 400);
    platform::fake::Shaper shaper;
    ui::Context ctx(shaper, theme);
    ui::Tree tree;
    const ui::Node node = ui::layout_root(*view, tree, {800, 400}, ctx);
    // Two visits are needed, because the first notes the offset before it asks for the scroll.
    // Both use the same tree, which is where the new position is kept for the second visit to
    // read.
    Anchors snap;
    snap.snap = true;
    view->operate(tree, node, snap, ctx);
    Anchors read;
    view->operate(tree, node, read, ctx);
    // If the body did not scroll, its end would be 0 and both anchorings would read the same
    // offset, so the comparison below would prove nothing.
    ASSERT_GT(read.end, 0) << "the body scrolls in a window this short";
    EXPECT_EQ(read.keys_from_end, anchored);
    // The same request for position 0 lands at opposite ends: an anchored body counts from its end
    // and reads the full distance, a plain one reads 0.
    EXPECT_EQ(read.offset, anchored ? read.end : 0);
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::tasks
