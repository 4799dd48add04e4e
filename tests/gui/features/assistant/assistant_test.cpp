// The assistant's upkeep on its own state: the conversation's transcript
// while there is something to show, the plan step, actors and notices passed
// on, the approval status line said once per request, control handed back
// by a task (the camera dataset or a camera) or a Quick Command link, and a
// key marked for the settings.
#include "gui/features/assistant/assistant.hpp"

#include "told.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant {
namespace {

using tasks::Approval;

struct Fixture {
  State state;
  std::optional<std::string> camera_in_view;
  std::vector<session::CameraSnapshot> cameras;
  Context context() const { return {Instant{std::chrono::seconds(100)}, camera_in_view, cameras}; }
  Told upkeep() { return told(assistant::upkeep(state, context())); }
  Told hand_back() { return told(take_hand_back(state, context())); }
};

// A task worker's handle as the sheet holds it, with no thread behind it.
tasks_worker::WorkerHandle worker() {
  auto [approver, inbox] = rudivedava::assistant::approval::ChannelApprover::make();
  return {tasks_worker::Bounded<tasks_worker::Event>::make(tasks_worker::kEventCapacity).second, std::move(inbox),
          {}, std::make_shared<tasks_worker::GuiApprover>(approver, std::make_shared<tasks_worker::Secrets>()),
          std::make_shared<std::atomic<bool>>(false)};
}

// A pending approval request of run "req-1".
rudivedava::assistant::approval::ApprovalRequest approval_request(std::uint64_t number) {
  rudivedava::assistant::approval::ApprovalRequest r;
  r.run_id = "req-1";
  r.request_id = number;
  return r;
}

std::vector<std::string> texts(const Told& said) {
  std::vector<std::string> out;
  for (const auto& n : said.notices) out.push_back(n.text);
  return out;
}

TEST(AssistantUpkeep, TheTranscriptFollowsWhileTheConversationHasSomethingToShow) {
  const struct {
    const char* name;
    std::function<void(State&)> set;
    bool due;
  } cases[] = {
      {"idle", [](State&) {}, false},
      {"sheet open", [](State& s) { s.task_sheet_open = true; }, true},
      {"plan run shown", [](State& s) { s.quick_command.screenshot_running = true; }, true},
      {"context gathering",
       [](State& s) { s.quick_command.gathering = runner::Channel<runner::GatherResult>::make().second; }, true},
      {"plan export",
       [](State& s) { s.quick_command.exporting = runner::Channel<runner::ExportResult>::make().second; }, true},
      {"request shown", [](State& s) { s.quick_command.screenshot_asking = true; }, true},
      {"scene's running task", [](State& s) { s.task_sheet.scene_running = true; }, true},
      {"live run", [](State& s) { s.task_sheet.worker = worker(); }, true},
      {"run that ended", [](State& s) {
         s.task_sheet.worker = worker();
         s.task_sheet.worker->control.shared().ended = true;
       }, false},
      {"run whose worker finished", [](State& s) {
         s.task_sheet.worker = worker();
         s.task_sheet.worker->finished->store(true);
       }, false},
  };
  for (const auto& c : cases) {
    State s;
    c.set(s);
    EXPECT_EQ(transcript_due(s), c.due) << c.name;
  }
}

// While the transcript shows, the Quick Command sends with what the
// section loaded: each change of it (the file read again, a key marked,
// an input) is taken on the next tick.
TEST(AssistantUpkeep, TheQuickCommandTakesEachChangeOfTheLoadedSettings) {
  Fixture f;
  f.state.task_sheet_open = true;
  f.state.settings.detached = true;  // no worker: the section keeps what it holds
  f.state.settings.loaded = true;
  const auto provider = settings::ProviderId::at(2);
  f.state.settings.settings.provider = provider;
  (void)f.upkeep();
  EXPECT_TRUE(f.state.quick_command.settings == f.state.settings.settings);
  settings::reply::Loaded reread;
  reread.snapshot.settings = f.state.settings.settings;
  reread.snapshot.settings.autonomy.see_images = true;
  f.state.settings.apply_reply(std::move(reread));
  (void)f.upkeep();
  EXPECT_TRUE(f.state.quick_command.settings.autonomy.see_images);
  EXPECT_EQ(f.state.quick_command.settings.provider, provider);
  f.state.settings.mark_key(provider, true);
  (void)f.upkeep();
  EXPECT_TRUE(f.state.quick_command.settings.providers[provider].saved_key);
  f.state.settings.update(settings::input::DetailsToggled{true}, f.context().now);
  f.state.quick_command.settings = {};
  (void)f.upkeep();
  EXPECT_TRUE(f.state.quick_command.settings == f.state.settings.settings) << "an input moves the stamp";
  // Nothing loaded: the Quick Command keeps what it had.
  f.state.settings.loaded = false;
  f.state.settings.settings.autonomy.see_images = false;
  (void)f.upkeep();
  EXPECT_TRUE(f.state.quick_command.settings.autonomy.see_images);
}

TEST(AssistantUpkeep, AnApprovalIsAnnouncedOnceAndOnlyWhileTheSheetIsClosed) {
  Fixture f;
  // Arrives while the sheet is open: noted, no status line, not even later.
  f.state.task_sheet_open = true;
  f.state.task_sheet.approval = approval_request(1);
  EXPECT_TRUE(f.upkeep().notices.empty());
  EXPECT_EQ(f.state.approval_announced, (Approval{"req-1", 1}));
  f.state.task_sheet_open = false;
  EXPECT_TRUE(f.upkeep().notices.empty());

  // The same id with another number is a new request.
  f.state.task_sheet.approval = approval_request(2);
  const Told said = f.upkeep();
  ASSERT_EQ(said.notices.size(), 1u);
  EXPECT_EQ(said.notices[0], (PendingNotice{"AI agent needs approval", std::string("Open Quick Command to review this action."),
                                            notice::Level::warning}));
  EXPECT_TRUE(f.upkeep().notices.empty()) << "once, however long it stays pending";

  f.state.task_sheet.approval.reset();
  EXPECT_TRUE(f.upkeep().notices.empty());
  EXPECT_FALSE(f.state.approval_announced);
  f.state.task_sheet.approval = approval_request(2);
  EXPECT_EQ(texts(f.upkeep()), std::vector<std::string>{"AI agent needs approval"}) << "pending again after none was";
}

TEST(AssistantUpkeep, ActorsAndNoticesArePassedOn) {
  Fixture f;
  f.state.task_sheet.status.actor_id = "capture-agent-7";
  f.state.quick_command.notice = quick::QuickNotice{"Plan exported.", std::nullopt, quick::NoticeTone::success};
  f.state.task_sheet.notice = tasks::SheetNotice{"Task paused", std::string("Budget reached."), notice::Level::warning};
  const Told said = f.upkeep();
  EXPECT_EQ(f.state.own_agent_actors, (std::set<std::string>{"capture-agent-7"}));
  EXPECT_FALSE(f.state.quick_command.notice) << "its sheet draws none: the window's notice slot shows it";
  EXPECT_FALSE(f.state.task_sheet.notice);
  EXPECT_EQ(texts(said), (std::vector<std::string>{"Task paused", "Plan exported."}));
  EXPECT_EQ(said.notices[0].detail, "Budget reached.");

  // A later task's actor joins them, and one that comes back is still there.
  for (const char* actor : {"capture-agent-8", "", "capture-agent-7"}) {
    f.state.task_sheet.status.actor_id = actor;
    (void)f.upkeep();
  }
  EXPECT_EQ(f.state.own_agent_actors, (std::set<std::string>{"capture-agent-7", "capture-agent-8"}));

  // The window acts on the notices before what else the stage tells it.
  f.state.task_sheet.notice = tasks::SheetNotice{"Task paused", std::nullopt, notice::Level::warning};
  f.state.settings.key_changed = std::make_pair(settings::kAnthropic, true);
  const Update u = assistant::upkeep(f.state, f.context());
  ASSERT_EQ(u.events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<events::Notice>(u.events[0]));
  ASSERT_TRUE(std::holds_alternative<KeyMarked>(u.events[1]));
  EXPECT_EQ(std::get<KeyMarked>(u.events[1]).provider, settings::kAnthropic);
  EXPECT_TRUE(std::get<KeyMarked>(u.events[1]).saved);
}

TEST(AssistantHandBack, ControlOfTheDatasetOrACameraClosesTheConversationAndIsSaidOnce) {
  Fixture f;
  f.state.task_sheet_open = true;
  f.state.task_sheet.taken_over.emplace(std::nullopt);  // a take-over without a camera
  f.upkeep();
  EXPECT_FALSE(f.state.task_sheet.taken_over);
  Told said = f.hand_back();
  EXPECT_TRUE(said.dataset_control);
  EXPECT_FALSE(said.camera_control);
  EXPECT_FALSE(f.state.task_sheet_open) << "the Quick Command closes";
  ASSERT_EQ(said.notices.size(), 1u);
  EXPECT_EQ(said.notices[0],
            (PendingNotice{"You have control of the camera dataset. The assistant stopped.", std::nullopt, notice::Level::info}));
  EXPECT_FALSE(f.hand_back().dataset_control) << "acted on once";

  // A camera in the list goes by its model; one not in it by its id, with
  // no credential in it.
  session::CameraSnapshot pattern;
  pattern.info.id = "sim:0";
  pattern.info.model = "Pattern";
  f.cameras = {pattern};
  const struct {
    std::string camera;
    std::string text;
  } cases[] = {
      {"sim:0", "You have control of Pattern. The assistant stopped."},
      {"rtsp://admin:hunter2@10.0.0.5/live",
       fmt::format("You have control of {}. The assistant stopped.",
                   tools::redact::for_output_text("rtsp://admin:hunter2@10.0.0.5/live"))},
  };
  for (const auto& c : cases) {
    f.state.task_sheet_open = true;
    f.state.hand_back = c.camera;
    said = f.hand_back();
    EXPECT_EQ(said.camera_control, c.camera) << "the selection keeps the real id";
    EXPECT_EQ(texts(said), std::vector<std::string>{c.text});
    EXPECT_EQ(said.notices[0].text.find("hunter2"), std::string::npos);
    EXPECT_FALSE(f.state.task_sheet_open);
  }
}

TEST(AssistantHandBack, AQuickCommandLinkIsTakenOnceAfterAnyHandBack) {
  Fixture f;
  f.state.link = Link::settings;
  EXPECT_EQ(f.hand_back().follow, Link::settings);
  EXPECT_TRUE(f.state.settings.open) << "the settings show the assistant's section";
  EXPECT_FALSE(f.hand_back().follow);

  f.state.link = Link::destination_editor;
  EXPECT_EQ(f.hand_back().follow, Link::destination_editor);
  EXPECT_FALSE(f.state.link);

  // A hand-back in the same tick comes first; the link waits.
  f.state.link = Link::settings;
  f.state.hand_back = tasks::CameraDataset{};
  EXPECT_FALSE(f.hand_back().follow);
  EXPECT_EQ(f.state.link, Link::settings);
}

TEST(AssistantUpdate, AKeyMarkedElsewhereIsMarkedInBothTables) {
  State s;
  const auto gemini = rudivedava::assistant::provider::ProviderId::at(2);
  update(s, MarkKey{gemini, true});
  EXPECT_TRUE(s.settings.baseline[gemini].saved_key);
  EXPECT_TRUE(s.settings.settings.providers[gemini].saved_key);
  EXPECT_EQ(s.settings.settings.providers.size(), 1u);
  update(s, MarkKey{gemini, false});
  EXPECT_FALSE(s.settings.baseline[gemini].saved_key);
  EXPECT_FALSE(s.settings.settings.providers[gemini].saved_key);
}

// The inspector's banner: only for a camera in the scope of a task on view
// that is not stopping; its Stop and Take over reach the task sheet.
TEST(AssistantBanner, ATaskOnViewWorksOnTheCamerasOfItsScope) {
  const struct {
    const char* name;
    bool on_view;
    tasks::run::RunPhase phase;
    const char* camera;
    bool works;
  } cases[] = {
      {"working on it", true, tasks::run::RunPhase::working, "sim:0", true},
      {"paused on it", true, tasks::run::RunPhase::paused, "sim:0", true},
      {"another camera", true, tasks::run::RunPhase::working, "sim:1", false},
      {"a prefix of the id", true, tasks::run::RunPhase::working, "sim:", false},
      {"stopping", true, tasks::run::RunPhase::stopping, "sim:0", false},
      {"no task on view", false, tasks::run::RunPhase::working, "sim:0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    s.task_sheet.cameras = {"sim:0"};
    s.task_sheet.scene_running = c.on_view;
    s.task_sheet.status.phase = c.phase;
    EXPECT_EQ(task_works_on(s, c.camera), c.works);
  }
  State s;
  s.task_sheet.cameras = {"sim:0"};
  s.task_sheet.scene_running = true;
  s.task_sheet.status.phase = tasks::run::RunPhase::working;
  s.task_sheet.update(tasks::input::TakeOver{std::string("sim:0")});
  EXPECT_EQ(s.task_sheet.take_over, std::optional<std::optional<std::string>>(std::string("sim:0")));
  EXPECT_EQ(s.task_sheet.status.phase, tasks::run::RunPhase::stopping);
  EXPECT_FALSE(task_works_on(s, "sim:0")) << "the banner goes once the task stops";
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant
