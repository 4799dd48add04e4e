// The window acting on what the assistant says in its tick: the approval
// status line, control handed back by a task (the camera dataset or a
// camera), a Quick Command link followed, and the measurement panel's key
// changes marked in the assistant's settings.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "gui/features/assistant/task_scenes.hpp"
#include "gui/features/commands/commands.hpp"
#include "gui/sheet/sheet.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

namespace fa = features::assistant;

// Members are built top to bottom and destroyed in reverse. The directory must exist before the
// variable names it, the variable must be set before the rig and the workbench are built, and the
// workbench goes before any of the three it was built on.
struct Window {
  rdv_fixtures::TempDir dir{"rdv-gui-assistant"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  Rig rig;
  // The tick's own jobs (storage readings, next file numbers) are not what
  // these tests look at: the window's workers refuse them.
  Workbench w = [this] {
    rig.launch.workers->stop();
    return rig.boot();
  }();
  // Hands back the tick's task without running it. What the tick changes in the window shows at
  // once, while messages, dialogs and widget operations wait in the task for the test to inspect
  // or run.
  Task tick() { return rig.tick(w); }
  std::optional<std::string> notice_text() const {
    if (!w.notices->shown) return std::nullopt;
    return w.notices->shown->text;
  }
};

TEST(AssistantInTheWindow, ItsNoticesAndTheApprovalStatusLineShowInTheTick) {
  Window x;
  x.rig.stub->connect("sim:0", true);
  x.w.assistant->task_sheet.notice =
      fa::tasks::SheetNotice{"Task paused", std::string("Budget reached."), notice::Level::warning};
  x.tick();
  EXPECT_EQ(x.notice_text(), "Task paused");
  EXPECT_EQ(x.w.notices->shown->detail, "Budget reached.");

  // The "Task paused" notice is still showing here, so the next tick must put the approval line in
  // its place.
  x.w.assistant->task_sheet.approval.emplace();
  x.w.assistant->task_sheet.approval->run_id = "req-1";
  x.w.assistant->task_sheet.approval->request_id = 1;
  x.tick();
  ASSERT_TRUE(x.w.notices->shown);
  EXPECT_EQ(x.w.notices->shown->text, "AI agent needs approval");
  EXPECT_EQ(x.w.notices->shown->level, notice::Level::warning);
}

TEST(AssistantInTheWindow, HandingBackTheDatasetShowsItInTheSidebarWithoutATask) {
  Window x;
  x.w.assistant->task_sheet_open = true;
  // Starts on another tab, so that finding capture below proves a switch.
  x.w.prefs.tab = prefs::Tab::forward;
  // Two levels of optional: the outer one says that control was handed back, the inner one names
  // the camera. Emplacing nullopt fills the outer and leaves the inner empty, whereas assigning
  // nullopt would mean no hand-back at all.
  x.w.assistant->task_sheet.taken_over.emplace(std::nullopt);  // the dataset
  const Task t = x.tick();
  EXPECT_FALSE(x.w.assistant->hand_back) << "acted on in the same tick";
  EXPECT_FALSE(x.w.assistant->task_sheet_open) << "the Quick Command closes";
  EXPECT_EQ(x.notice_text(), "You have control of the camera dataset. The assistant stopped.");
  EXPECT_EQ(x.w.notices->shown->level, notice::Level::info);
  EXPECT_FALSE(x.w.notices->shown->detail);
  EXPECT_EQ(x.w.prefs.tab, prefs::Tab::capture);
  EXPECT_TRUE(x.w.prefs.sidebar_open && x.w.layout->sidebar_open_narrow && x.w.layout->sidebar_forced);
  EXPECT_TRUE(x.w.panel_sections.dataset_open);
  // The dataset has no camera to reveal, so the tick's task must not publish that message.
  const auto names = published(t);
  EXPECT_EQ(std::count(names.begin(), names.end(), "RevealCamera"), 0);
}

TEST(AssistantInTheWindow, HandingBackACameraOpensItsInspectorAndSelectsIt) {
  // The two widths sit on either side of the layout's breakpoint. At 1080 the inspector preference
  // turns on and the narrow flags stay as they were; at 1079 the preference stays off, the narrow
  // inspector opens and the narrow sidebar closes.
  const struct {
    float width;
    bool wide;
  } widths[] = {{1080, true}, {1079, false}};
  for (const auto& [width, wide] : widths) {
    // A new window for each width, as the first pass leaves panels open that the second has to
    // find closed.
    Window x;
    x.rig.stub->connect("sim:0", true);
    x.tick();
    x.w.layout->window_size.width = width;
    x.w.layout->image_only = true;
    x.w.prefs.inspector_open = false;
    x.w.layout->sidebar_open_narrow = true;
    x.w.assistant->task_sheet.taken_over.emplace(std::string("sim:0"));
    const auto names = published(x.tick());
    EXPECT_EQ(std::count(names.begin(), names.end(), "RevealCamera"), 1) << width;
    // The notice gives the camera's display name, not the id "sim:0" that the hand-back carried.
    EXPECT_EQ(x.notice_text(), "You have control of Pattern. The assistant stopped.") << width;
    EXPECT_FALSE(x.w.layout->image_only);
    EXPECT_EQ(x.w.prefs.inspector_open, wide) << width;
    EXPECT_EQ(x.w.layout->inspector_open_narrow, !wide) << width;
    EXPECT_EQ(x.w.layout->sidebar_open_narrow, wide) << width;
    // Checks where the animation is heading, so no time has to pass for it to arrive.
    EXPECT_EQ(x.w.layout->features_anim.target(), 1.0f);
  }
}

TEST(AssistantInTheWindow, AQuickCommandLinkOpensTheSettingsOrTheDestinationEditor) {
  Window x;
  x.w.assistant->link = fa::Link::settings;
  const auto shown = yielded<msg::SettingsWindow>(x.tick());
  ASSERT_TRUE(shown);
  const auto* show = std::get_if<features::settings_window::ShowSettings>(&shown->msg);
  ASSERT_TRUE(show);
  EXPECT_TRUE(show->show);
  EXPECT_TRUE(x.w.assistant->settings.open) << "the link opens the AI assistant section";

  x.w.assistant->link = fa::Link::destination_editor;
  const auto editor = yielded<msg::CaptureDestinations>(x.tick());
  ASSERT_TRUE(editor);
  EXPECT_TRUE(std::holds_alternative<::rudivedava::gui::destinations::OpenEditor>(editor->msg));
  // The tick uses the link up; one left in place would be followed again on the next tick.
  EXPECT_FALSE(x.w.assistant->link);
}

TEST(AssistantInTheWindow, AKeySavedOrRemovedOnTheSettingsKeyCardIsMarkedInTheSettings) {
  namespace sw = features::settings_window;
  Window x;
  x.w.settings->provider = ai::Provider::gemini;
  const auto gemini = rudivedava::assistant::provider::ProviderId::at(2);
  // Poses as a finished key request: busy and running are set as if a worker had been sent, then
  // its answer is delivered. The answer is the same for save, remove and status, so only the
  // running request can account for the different results.
  const auto answer = [&](credentials::KeyRequest request) {
    x.w.settings->busy = true;
    x.w.settings->running = request;
    return x.w.handle_message(msg::SettingsWindow{
        sw::CredentialsAnswered{{std::nullopt, "A Gemini key is saved in the OS credential store.", std::nullopt}}});
  };
  auto& settings = x.w.assistant->settings;
  answer(credentials::KeyRequest::save);
  EXPECT_TRUE(settings.baseline[gemini].saved_key);
  EXPECT_TRUE(settings.settings.providers[gemini].saved_key);
  // Indexing adds an entry for a provider not yet listed, so the count shows that Gemini's is the
  // only one.
  EXPECT_EQ(settings.settings.providers.size(), 1u);
  answer(credentials::KeyRequest::remove);
  EXPECT_FALSE(settings.baseline[gemini].saved_key);
  EXPECT_FALSE(settings.settings.providers[gemini].saved_key);
  // The checks above leave a Gemini entry behind. It has to go before an empty list can show that
  // a status adds nothing.
  settings.settings.providers.clear();
  answer(credentials::KeyRequest::status);
  EXPECT_TRUE(settings.settings.providers.empty()) << "a status marks nothing";
}

// "Export log…": the review thread's save dialog shows over this window
// on the tick, and the thread gets the path the person chose.
TEST(AssistantInTheWindow, AReviewThreadsSaveDialogShowsOverTheWindow) {
  Window x;
  const auto ask = x.w.assistant->file_dialogs.ask_file();
  std::optional<std::filesystem::path> got;
  // The call waits for the person's answer, so it runs on its own thread while this one ticks the
  // window that shows the dialog.
  std::thread worker([&] { got = ask(fa::tasks_worker::export_dialog("r-1")); });
  platform::fake::Shell shell;
  shell.dialog.answers.push_back("/tmp/r-1.jsonl");
  // Ticks until the dialog has been asked for, up to 2000 times with 2 ms between, which is at
  // least four seconds.
  for (int i = 0; i < 2000 && shell.dialog.asked.empty(); ++i) {
    x.tick().run(shell, [](Message) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The worker writes the path, so it may be read only after the join.
  worker.join();
  ASSERT_EQ(shell.dialog.asked.size(), 1u);
  EXPECT_EQ(shell.dialog.asked[0].title, "Export assistant action log");
  EXPECT_EQ(shell.dialog.asked[0].file_name, "r-1.jsonl");
  EXPECT_EQ(got, std::filesystem::path("/tmp/r-1.jsonl"));
}

}  // namespace
}  // namespace rudivedava::gui

namespace rudivedava::gui {
namespace {

// The rectangle the walk found for a widget of that id, and that of the
// sheet body's viewport.
struct Places final : Operation {
  WidgetId wanted;
  std::optional<Rect> widget, viewport;
  // Empty when nothing has the focus, and also when the focused widget has no id.
  std::optional<WidgetId> focused;
  explicit Places(WidgetId w) : wanted(w) {}
  void focusable(std::optional<WidgetId> id, const Rect& r, Focusable& f) override {
    if (id == wanted) widget = r;
    if (f.is_focused()) focused = id;
  }
  void scrollable(std::optional<WidgetId> id, const Rect& r, Size, Point, const std::function<void(Point)>&) override {
    if (id == sheet_body_id) viewport = r;
  }
};

// An approval arriving while the task sheet is open in a 1280 × 840 window
// scrolls its card into view, Approve and Deny with it, and gives the
// keyboard to its note field, from which one Tab reaches Approve.
TEST(AssistantInTheWindow, AnArrivingApprovalScrollsItsCardIntoViewOneTabBeforeItsButtons) {
  Window x;
  x.rig.stub->connect("sim:0", true);
  // The window takes in the connected camera first, since the scene below is built from its
  // snapshot.
  x.tick();
  x.w.layout->window_size = {1280, 840};
  ASSERT_TRUE(fa::task_scenes::demo_task(*x.w.assistant, x.w.snapshot, "quick-command-task-approval"));
  ASSERT_TRUE(x.w.assistant->task_sheet.approval);
  // Kept aside, not run, so that the card's place can be measured before and after the scroll.
  const Task arrived = x.tick();

  // Drawn after the tick, so that the tree already holds the approval card the operations look
  // for.
  Drawn d(x.w);
  // Applies a task's widget operations to the drawn tree, then lays it out again so that the next
  // walk reads the rectangles as they now stand.
  const auto run = [&](const auto& task) {
    for (const auto& o : task.operations()) {
      auto op = o.make();
      d.root->operate(d.tree, d.node, *op, *d.ctx);
    }
    d.node = ui::layout_root(*d.root, d.tree, x.w.layout->window_size, *d.ctx);
  };
  const WidgetId approve = ui::named_id("assistant-approval-approve");
  const auto places = [&] {
    Places p(approve);
    d.root->operate(d.tree, d.node, p, *d.ctx);
    return p;
  };
  // Measured before the scroll; its position goes into the failure message below.
  const Places before = places();
  ASSERT_TRUE(before.widget && before.viewport);
  run(arrived);
  const Places after = places();
  ASSERT_TRUE(after.widget && after.viewport);
  // Together with the next check this wants the whole button inside the viewport, top and bottom,
  // so a partly hidden one fails.
  EXPECT_GE(after.widget->y, after.viewport->y);
  EXPECT_LE(after.widget->bottom(), after.viewport->bottom()) << "Approve below the visible body (it was at "
                                                              << before.widget->y << ")";
  EXPECT_EQ(after.focused, ui::named_id(fa::tasks::kApprovalNoteWidget));

  run(features::commands::focus_next(false));
  EXPECT_EQ(places().focused, approve) << "one Tab from the card's note reaches Approve";
}

}  // namespace
}  // namespace rudivedava::gui
