// The assistant's share of the window's tick: the conversation's transcript
// while there is something to show, the plan step and notices passed on,
// the approval status line given once per request, and control handed back
// by a task (the camera dataset or a camera) or a Quick Command link, and
// the measurement panel's key changes marked in the assistant's settings.
#include <gtest/gtest.h>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "gui/destinations/destinations.hpp"
#include "rig.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui {
namespace {

using assistant::tasks::Approval;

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
  Task tick() { return rig.tick(w); }
  std::optional<std::string> notice_text() const {
    if (!w.notice) return std::nullopt;
    return w.notice->text;
  }
};

TEST(AssistantUpkeep, TheTranscriptFollowsWhileTheConversationHasSomethingToShow) {
  const struct {
    const char* name;
    std::function<void(Workbench&)> set;
    bool due;
  } cases[] = {
      {"idle", [](Workbench&) {}, false},
      {"sheet open", [](Workbench& w) { w.task_sheet_open = true; }, true},
      {"plan run", [](Workbench& w) { w.quick_command.plan_running = true; }, true},
      {"context gathering", [](Workbench& w) { w.quick_command.gathering_context = true; }, true},
      {"plan export", [](Workbench& w) { w.quick_command.exporting_plan = true; }, true},
      {"thinking marker", [](Workbench& w) { w.quick_command.thinking = true; }, true},
      {"task sheet active", [](Workbench& w) { w.task_sheet.active = true; }, true},
      {"live run", [](Workbench& w) { w.task_sheet.run = assistant::tasks::Run{}; }, true},
      {"run asked to stop", [](Workbench& w) { w.task_sheet.run = assistant::tasks::Run{.stop_requested = true}; },
       false},
      {"run whose worker ended", [](Workbench& w) { w.task_sheet.run = assistant::tasks::Run{.worker_ended = true}; },
       false},
  };
  for (const auto& c : cases) {
    Window x;
    c.set(x.w);
    EXPECT_EQ(x.w.transcript_due(), c.due) << c.name;
  }
}

TEST(AssistantUpkeep, AnApprovalIsAnnouncedOnceAndOnlyWhileTheSheetIsClosed) {
  Window x;
  // Arrives while the sheet is open: noted, no status line, not even later.
  x.w.task_sheet_open = true;
  x.w.task_sheet.approval = Approval{"req-1", 1};
  x.tick();
  EXPECT_EQ(x.w.approval_announced, (Approval{"req-1", 1}));
  EXPECT_FALSE(x.w.notice);
  x.w.task_sheet_open = false;
  x.tick();
  EXPECT_FALSE(x.w.notice);

  // The same id with another number is a new request.
  x.w.task_sheet.approval = Approval{"req-1", 2};
  x.tick();
  ASSERT_TRUE(x.w.notice);
  EXPECT_EQ(x.w.notice->text, "AI agent needs approval");
  EXPECT_EQ(x.w.notice->detail, "Open Quick Command to review this action.");
  EXPECT_EQ(x.w.notice->level, notice::Level::warning);
  x.w.notice.reset();
  x.tick();
  EXPECT_FALSE(x.w.notice) << "once, however long it stays pending";

  x.w.task_sheet.approval.reset();
  x.tick();
  EXPECT_FALSE(x.w.approval_announced);
  x.w.task_sheet.approval = Approval{"req-1", 2};
  x.tick();
  EXPECT_EQ(x.notice_text(), "AI agent needs approval") << "pending again after none was";
}

TEST(AssistantUpkeep, PlanStepsActorsAndNoticesArePassedOn) {
  Window x;
  x.rig.stub->connect("sim:0", true);
  x.w.quick_command.plan_step = assistant::PlanStep{"s1", "capture"};
  x.w.task_sheet.agent_actor = "capture-agent-7";
  x.w.quick_command.notice = assistant::PendingNotice{"Plan ready", std::nullopt, notice::Level::info};
  x.w.task_sheet.notice = assistant::PendingNotice{"Task paused", std::string("Budget reached."), notice::Level::warning};
  x.tick();
  ASSERT_TRUE(x.w.task_sheet.queued);
  EXPECT_EQ(x.w.task_sheet.queued->first, (assistant::PlanStep{"s1", "capture"}));
  EXPECT_EQ(x.w.task_sheet.queued->second, "sim:0") << "the camera in view";
  EXPECT_EQ(x.w.own_agent_actors, (std::set<std::string>{"capture-agent-7"}));
  EXPECT_FALSE(x.w.quick_command.notice);
  EXPECT_FALSE(x.w.task_sheet.notice);
  ASSERT_TRUE(x.w.notice);
  EXPECT_EQ(x.w.notice->text, "Task paused") << "the task sheet's notice comes second";
  EXPECT_EQ(x.w.notice->detail, "Budget reached.");

  // A closing sheet takes no new step.
  x.w.task_sheet.queued.reset();
  x.w.task_sheet.closing = true;
  x.tick();
  EXPECT_FALSE(x.w.task_sheet.queued);
}

TEST(AssistantUpkeep, HandingBackTheDatasetShowsItInTheSidebarWithoutATask) {
  Window x;
  x.w.task_sheet_open = true;
  x.w.prefs.tab = prefs::Tab::forward;
  x.w.task_sheet.hand_back = assistant::tasks::CameraDataset{};
  const Task t = x.tick();
  EXPECT_FALSE(x.w.task_sheet.hand_back);
  EXPECT_FALSE(x.w.hand_back) << "acted on in the same tick";
  EXPECT_FALSE(x.w.task_sheet_open) << "the Quick Command closes";
  EXPECT_EQ(x.notice_text(), "You have control of the camera dataset. The assistant stopped.");
  EXPECT_EQ(x.w.notice->level, notice::Level::info);
  EXPECT_FALSE(x.w.notice->detail);
  EXPECT_EQ(x.w.prefs.tab, prefs::Tab::capture);
  EXPECT_TRUE(x.w.prefs.sidebar_open && x.w.sidebar_open_narrow && x.w.sidebar_forced);
  EXPECT_TRUE(x.w.panel_sections.dataset_open);
  const auto names = published(t);
  EXPECT_EQ(std::count(names.begin(), names.end(), "RevealCamera"), 0);
}

TEST(AssistantUpkeep, HandingBackACameraOpensItsInspectorAndSelectsIt) {
  const struct {
    float width;
    bool wide;
  } widths[] = {{1080, true}, {1079, false}};
  for (const auto& [width, wide] : widths) {
    Window x;
    x.rig.stub->connect("sim:0", true);
    x.tick();
    x.w.window_size.width = width;
    x.w.image_only = true;
    x.w.prefs.inspector_open = false;
    x.w.sidebar_open_narrow = true;
    x.w.task_sheet.hand_back = std::string("sim:0");
    const auto names = published(x.tick());
    EXPECT_EQ(std::count(names.begin(), names.end(), "RevealCamera"), 1) << width;
    EXPECT_EQ(x.notice_text(), "You have control of Pattern. The assistant stopped.") << width;
    EXPECT_FALSE(x.w.image_only);
    EXPECT_EQ(x.w.prefs.inspector_open, wide) << width;
    EXPECT_EQ(x.w.inspector_open_narrow, !wide) << width;
    EXPECT_EQ(x.w.sidebar_open_narrow, wide) << width;
    EXPECT_EQ(x.w.features_anim.target(), 1.0f);
  }

  // A camera not in the list is named by its id, with no credential in it.
  Window x;
  x.w.hand_back = std::string("rtsp://admin:hunter2@10.0.0.5/live");
  const auto got = yielded<msg::RevealCamera>(x.w.hand_back_upkeep());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->camera, "rtsp://admin:hunter2@10.0.0.5/live") << "the selection keeps the real id";
  ASSERT_TRUE(x.notice_text());
  EXPECT_EQ(x.notice_text()->find("hunter2"), std::string::npos) << *x.notice_text();
  EXPECT_NE(x.notice_text()->find(tools::redact::kMarker), std::string::npos) << *x.notice_text();
}

TEST(AssistantUpkeep, AQuickCommandLinkIsTakenOnce) {
  Window x;
  x.w.assistant_link = 1;
  const auto shown = yielded<msg::SettingsWindow>(x.w.hand_back_upkeep());
  ASSERT_TRUE(shown);
  const auto* show = std::get_if<features::settings_window::ShowSettings>(&shown->msg);
  ASSERT_TRUE(show);
  EXPECT_TRUE(show->show);
  EXPECT_TRUE(x.w.assistant_settings.shown);
  EXPECT_EQ(x.w.assistant_link, 2);

  x.w.assistant_link = 0;
  const auto editor = yielded<msg::CaptureDestinations>(x.w.hand_back_upkeep());
  ASSERT_TRUE(editor);
  const auto* input = destinations::input_of(editor->input);
  ASSERT_TRUE(input);
  EXPECT_TRUE(std::holds_alternative<destinations::OpenEditor>(*input));
  EXPECT_EQ(x.w.assistant_link, 2);
  EXPECT_TRUE(published(x.w.hand_back_upkeep()).empty());

  // A hand-back in the same tick comes first; the link waits.
  x.w.assistant_link = 1;
  x.w.hand_back = assistant::tasks::CameraDataset{};
  EXPECT_TRUE(published(x.w.hand_back_upkeep()).empty());
  EXPECT_EQ(x.w.assistant_link, 1);
}

TEST(AssistantUpkeep, AKeySavedOrRemovedOnTheMeasurementPanelIsMarkedInTheSettings) {
  namespace m = features::measurements;
  Window x;
  x.w.measurements.panel.provider = 1;  // Gemini
  const auto gemini = rudivedava::assistant::provider::ProviderId::at(2);
  const auto answer = [&](m::KeyChange change) {
    x.w.measurements.panel.credentials_running = true;
    return x.w.handle_message(msg::AnalyticsSheet{m::CredentialsAnswered{
        m::CredentialStatus{"A Gemini key is saved in the OS credential store.", std::nullopt, change}}});
  };
  answer(m::KeyChange::saved);
  EXPECT_TRUE(x.w.assistant_settings.rows[gemini].key_saved);
  EXPECT_TRUE(x.w.assistant_settings.providers[gemini].saved_key);
  EXPECT_EQ(x.w.assistant_settings.rows.size(), 1u);
  answer(m::KeyChange::removed);
  EXPECT_FALSE(x.w.assistant_settings.rows[gemini].key_saved);
  EXPECT_FALSE(x.w.assistant_settings.providers[gemini].saved_key);
  x.w.assistant_settings = {};
  answer(m::KeyChange::unchanged);
  EXPECT_TRUE(x.w.assistant_settings.rows.empty()) << "a status marks nothing";
}

}  // namespace
}  // namespace rudivedava::gui
