// The assistant's panel in the window: the Quick Command and the task sheet
// opened over nothing else, their inputs routed with the focus, the
// clipboard, the save dialog, the mode choice and the quit question, and
// the figures the assistant's services take from the window.
#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

#include "assistant/approval/policy.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tool_context.hpp"
#include "gui/features/assistant/inputs.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

namespace fa = features::assistant;
namespace qi = fa::quick::input;
namespace ti = fa::tasks::input;

struct Window {
  rdv_fixtures::TempDir dir{"rdv-gui-assistant-panel"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  Rig rig;
  Workbench w = [this] {
    rig.launch.workers->stop();
    return rig.boot();
  }();

  Task quick(fa::quick::Input i) { return w.update_window(assistant_msg(fa::quick_input(std::move(i)))); }
  Task task(fa::tasks::Input i) { return w.update_window(assistant_msg(fa::task_input(std::move(i)))); }
  // The panel opened and its first reading of the session taken in.
  Task show(bool open) {
    Task t = w.update_window(assistant_msg(fa::ShowPanel{open}));
    rig.tick(w);
    return t;
  }
  // The widget holding the keyboard once the task's operations ran on the
  // window as it is drawn now.
  std::optional<WidgetId> focus_after(const Task& t) {
    Drawn d(w);
    for (const auto& o : t.operations()) {
      auto op = o.make();
      d.root->operate(d.tree, d.node, *op, *d.ctx);
    }
    struct Focused final : Operation {
      std::optional<WidgetId> id;
      void focusable(std::optional<WidgetId> at, const Rect&, Focusable& f) override {
        if (f.is_focused()) id = at;
      }
    } focused;
    d.root->operate(d.tree, d.node, focused, *d.ctx);
    return focused.id;
  }
};

json::Value call_args(const char* tool, json::Value given) {
  json::Value out = json::Value::object();
  for (const auto& f : tools::entry(tool)->fields)
    if (!f.secret) out[std::string(f.key)] = nullptr;
  for (auto& [k, v] : given.items()) out[k] = v;
  return out;
}

TEST(AssistantPanel, OpensOverNothingElseAndTheAgentSheetGivesWay) {
  Window x;
  x.w.resources->open = true;
  x.show(true);
  EXPECT_FALSE(x.w.assistant->task_sheet_open) << "another sheet is in front";
  x.w.resources->open = false;

  x.w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  ASSERT_EQ(front_sheet(x.w), SheetKind::agent_briefing);
  const Task opened = x.show(true);
  EXPECT_EQ(front_sheet(x.w), SheetKind::assistant) << "the Connect an Agent sheet closed for it";
  EXPECT_TRUE(x.w.assistant->quick_command.open);
  EXPECT_EQ(x.focus_after(opened), ui::named_id("quick-command-prompt"));

  // Escape closes it as any sheet, forgetting what was typed into secure fields.
  x.w.assistant->quick_command.drafts.secrets.emplace(std::pair<tools::StepId, std::string>{1, "password"},
                                                     sys::SecretBuffer("s3cret"));
  x.w.update_window(msg::KeyPressed{keys::Chord{keys::code::Escape}, false});
  EXPECT_EQ(front_sheet(x.w), std::nullopt);
  EXPECT_FALSE(x.w.assistant->quick_command.open);
  EXPECT_TRUE(x.w.assistant->quick_command.drafts.secrets.empty());

  // The quit question blocks it too.
  x.w.sheets->quit_prompt = true;
  x.show(true);
  EXPECT_FALSE(x.w.assistant->task_sheet_open);
}

TEST(AssistantPanel, TheModeChoiceCarriesTheRequestIntoTheTaskAndMovesTheFocus) {
  struct Case {
    std::string goal;  // before the choice
    std::uint8_t mode;
    std::string goal_after;
    const char* focus;
  };
  const Case cases[] = {
      {"", 1, "Take a photo", "assistant-task-goal"},
      {" \t", 2, "Take a photo", "assistant-task-goal"},
      {"Keep watching", 1, "Keep watching", "assistant-task-goal"},
      {"", 0, "", "quick-command-prompt"},
  };
  for (const auto& c : cases) {
    Window x;
    x.show(true);
    x.quick(qi::PromptChanged{"Take a photo"});
    x.w.assistant->task_sheet.goal = c.goal;
    if (c.mode == 0) x.quick(qi::ChooseMode{1});
    const Task t = x.quick(qi::ChooseMode{c.mode});
    const auto where = ::testing::Message() << "goal '" << c.goal << "' mode " << int(c.mode);
    EXPECT_EQ(static_cast<int>(x.w.assistant->task_sheet.mode), c.mode) << where;
    if (c.mode != 0) {
      EXPECT_EQ(x.w.assistant->task_sheet.goal, c.goal_after) << where;
    }
    EXPECT_EQ(x.focus_after(t), ui::named_id(c.focus)) << where;
  }
  // While the Quick Command is busy the mode stays.
  Window busy;
  busy.show(true);
  busy.w.assistant->quick_command.screenshot_asking = true;
  busy.quick(qi::ChooseMode{2});
  EXPECT_EQ(busy.w.assistant->task_sheet.mode, fa::tasks::TaskMode::PlanFirst);
  // A mode byte the choice does not have is dropped.
  busy.w.assistant->quick_command.screenshot_asking = false;
  busy.quick(qi::ChooseMode{7});
  EXPECT_EQ(busy.w.assistant->task_sheet.mode, fa::tasks::TaskMode::PlanFirst);

  // The session details are gathered again every few seconds while the panel
  // shows: the choice waits only for the first gathering, and the buttons
  // say so (a press they offered during a refresh was dropped).
  Window gathering;
  gathering.show(true);
  auto& q = gathering.w.assistant->quick_command;
  auto [still_gathering, in_flight] = fa::runner::Channel<fa::runner::GatherResult>::make(1);
  q.gathering = std::move(in_flight);
  q.context.reset();
  const auto mode_offered = [&] {
    Drawn d(gathering.w);
    for (const auto& n : d.nodes())
      if (n.label == "Assistant mode: Ask before each change") return !n.disabled;
    return false;
  };
  EXPECT_FALSE(mode_offered()) << "before the first details";
  gathering.quick(qi::ChooseMode{1});
  EXPECT_EQ(gathering.w.assistant->task_sheet.mode, fa::tasks::TaskMode::PlanFirst);
  q.context = rdv_fixtures::ContextBuilder().build();
  EXPECT_TRUE(mode_offered()) << "during a refresh";
  gathering.quick(qi::ChooseMode{1});
  EXPECT_EQ(gathering.w.assistant->task_sheet.mode, fa::tasks::TaskMode::AskEachChange);
}

// A window beside another shows sim:0 while the session's default is the
// other window's sim:1: the task the sheet sets up drives the camera this
// window shows, and only offers the other one.
TEST(AssistantPanel, TheTaskSheetTicksTheCameraTheWindowShows) {
  Window x;
  session::SessionSnapshot two = rdv_fixtures::SnapshotBuilder().camera("sim:0").camera("sim:1").build();
  two.active_camera = "sim:1";
  x.rig.stub->state = two;
  x.show(true);
  x.w.selection = "sim:0";
  x.w.assistant->quick_command.context = rdv_fixtures::ContextBuilder().snapshot(two).build();
  x.quick(qi::ChooseMode{1});
  ASSERT_EQ(x.w.assistant->task_sheet.mode, fa::tasks::TaskMode::AskEachChange);
  EXPECT_EQ(x.w.assistant->task_sheet.cameras, (std::set<std::string>{"sim:0"}));

  std::map<std::string, std::optional<bool>> offered;
  for (const auto& n : Drawn(x.w).nodes())
    for (const char* id : {"sim:0", "sim:1"})
      if (n.role == platform::Role::check_box && n.label.ends_with(std::string(" \xc2\xb7 ") + id)) offered[id] = n.toggled;
  EXPECT_EQ(offered, (std::map<std::string, std::optional<bool>>{{"sim:0", true}, {"sim:1", false}}));
}

TEST(AssistantPanel, NewConversationAndNewTaskGoTogetherUnlessATaskRuns) {
  Window x;
  x.show(true);
  x.quick(qi::PromptChanged{"Take a photo"});
  x.w.assistant->task_sheet.goal = "Watch the focus";
  x.w.assistant->task_sheet.scene_running = true;
  x.quick(qi::NewConversation{});
  EXPECT_EQ(x.w.assistant->quick_command.prompt, "Take a photo") << "a running task keeps its conversation";
  EXPECT_EQ(x.w.assistant->task_sheet.goal, "Watch the focus");

  x.w.assistant->task_sheet.scene_running = false;
  x.quick(qi::NewConversation{});
  EXPECT_EQ(x.w.assistant->quick_command.prompt, "");
  EXPECT_EQ(x.w.assistant->task_sheet.goal, "") << "the task sheet starts afresh with it";

  x.quick(qi::PromptChanged{"Take two photos"});
  x.quick(qi::ChooseMode{1});
  const Task t = x.task(ti::NewTask{});
  EXPECT_EQ(x.w.assistant->quick_command.prompt, "") << "a new task starts a new conversation";
  EXPECT_EQ(x.w.assistant->task_sheet.mode, fa::tasks::TaskMode::PlanFirst);
  EXPECT_EQ(x.focus_after(t), ui::named_id("quick-command-prompt"));
  // The actor the assistant acts as is this window's own.
  EXPECT_TRUE(x.w.assistant->own_agent_actors.contains("assistant:" + x.w.actor.id));
}

TEST(AssistantPanel, FocusingAStepLandsOnItsFirstFieldWithAValue) {
  fa::quick::QuickCommand q;
  const auto add = [&q](const char* tool, json::Value given) {
    return *q.plan.propose({tool, call_args(tool, std::move(given))});
  };
  const auto photo = add("capture_photos", {{"camera", "sim:0"}, {"count", 1}});
  const auto counted = add("capture_photos", {{"count", 2}});
  const auto no_tags = add("capture_photos", {{"tags", json::Value::array()}});
  const auto tagged = add("capture_photos", {{"tags", json::Value::array({json::Value{{"key", "lot"}, {"value", "7"}}})}});
  const auto region = add("inspect_frame", {{"region", json::Value{{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}}});
  const auto until = add("schedule_captures", {{"until", "10:00"}});
  const auto none = add("capture_photos", json::Value::object());
  const struct {
    tools::StepId step;
    std::string id;
  } cases[] = {
      {photo, fmt::format("step-{}-first", photo)},
      {counted, fmt::format("step-{}-count", counted)},
      {no_tags, fmt::format("step-{}-tags-add", no_tags)},
      {tagged, fmt::format("step-{}-tags.0.key", tagged)},
      {region, fmt::format("step-{}-region.x", region)},
      {until, fmt::format("step-{}-until", until)},
      {none, fmt::format("step-{}-first", none)},
      {999, "quick-command-prompt"},
  };
  for (const auto& c : cases) EXPECT_EQ(fa::step_focus_id(q, c.step), c.id) << "step " << c.step;
}

TEST(AssistantPanel, CopyGoesToTheClipboardRedactedAndExportAsksForAFile) {
  Window x;
  x.show(true);
  (void)yielded<msg::Assistant>(x.quick(qi::Copy{"rtsp://viewer:hunter2@example.com/live"}), 1);
  const auto copied = task_shell().clip.contents.value_or("");
  EXPECT_EQ(copied.find("hunter2"), std::string::npos) << copied;
  EXPECT_NE(copied.find("example.com"), std::string::npos) << copied;

  (void)x.w.assistant->quick_command.plan.propose({"capture_photos", call_args("capture_photos", {{"camera", "sim:0"}})});
  task_shell().dialog.asked.clear();
  task_shell().dialog.answers.push_back(std::nullopt);  // cancelled
  const auto answered = yielded<msg::Assistant>(x.quick(qi::ExportPlan{}));
  ASSERT_EQ(task_shell().dialog.asked.size(), 1u);
  const auto& asked = task_shell().dialog.asked[0];
  EXPECT_EQ(asked.title, "Export assistant plan");
  EXPECT_EQ(asked.file_name, "rudivedava-plan.json");
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0].name, "Rudivedava plan");
  ASSERT_TRUE(answered);
  x.w.update_window(*answered);
  EXPECT_FALSE(x.w.assistant->quick_command.export_document) << "the cancelled dialog wrote nothing and let go";
}

TEST(AssistantPanel, OpenSettingsClosesThePanelAndTheTickOpensTheAssistantSection) {
  Window x;
  x.show(true);
  x.quick(qi::OpenSettings{});
  EXPECT_FALSE(x.w.assistant->task_sheet_open);
  EXPECT_EQ(x.w.assistant->link, fa::Link::settings);
  const auto names = published(x.rig.tick(x.w));
  EXPECT_NE(std::find(names.begin(), names.end(), "SettingsWindow"), names.end());
  EXPECT_FALSE(x.w.assistant->link) << "taken once";
}

// "New destination…" in a step's Destination list: the panel closes and the
// tick opens the destinations sheet on a new destination's form with its
// name field focused; a form already open keeps what was typed in it.
TEST(AssistantPanel, NewDestinationClosesThePanelAndTheTickOpensTheDestinationEditor) {
  namespace in = ::rudivedava::gui::destinations;
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "a form open with a name typed" : "no form open");
    Window x;
    if (typed) {
      x.w.update_window(capture_destinations_msg(in::Manage{}));
      x.w.update_window(capture_destinations_msg(in::AddFolder{}));
      x.w.update_window(capture_destinations_msg(in::Name{"line-2"}));
    } else {
      x.show(true);
    }
    x.quick(qi::NewDestination{});
    EXPECT_FALSE(x.w.assistant->task_sheet_open);
    const auto asked = yielded<msg::CaptureDestinations>(x.rig.tick(x.w));
    ASSERT_TRUE(asked);
    const Task opened = x.w.update_window(*asked);
    EXPECT_EQ(front_sheet(x.w), SheetKind::destinations);
    ASSERT_TRUE(x.w.pickers->capture.editor);
    EXPECT_EQ(x.w.pickers->capture.editor->form.name, typed ? "line-2" : "");
    EXPECT_FALSE(x.w.pickers->capture.editor->edited) << "a new destination's form";
    Drawn drawn(x.w);
    EXPECT_TRUE(drawn.shows("New folder"));
    const auto nodes = drawn.nodes();
    const auto name =
        std::find_if(nodes.begin(), nodes.end(), [](const auto& n) { return n.label == "Destination name"; });
    ASSERT_NE(name, nodes.end());
    EXPECT_EQ(name->value, typed ? "line-2" : "");
    EXPECT_EQ(x.focus_after(opened), ui::named_id("destination-name"));
  }
}

TEST(AssistantPanel, StopAndQuitActsOnlyOnTheQuitQuestion) {
  Window x;
  x.w.assistant->task_sheet.scene_running = true;
  ASSERT_TRUE(x.w.assistant_running());
  x.task(ti::StopAndQuit{});
  EXPECT_TRUE(x.w.assistant->task_sheet.scene_running) << "no question was asked";

  x.w.focus_keep_running(true);
  ASSERT_TRUE(x.w.sheets->quit_prompt);
  x.task(ti::KeepRunning{});
  EXPECT_FALSE(x.w.sheets->quit_prompt);
  x.task(ti::StopAndQuit{});
  EXPECT_TRUE(x.w.assistant->task_sheet.scene_running) << "Keep running took the question away";
  EXPECT_EQ(x.w.closing, host::Closing::no);

  x.w.focus_keep_running(true);
  x.w.assistant->task_sheet.approval_note = "later";
  x.task(ti::StopAndQuit{});
  const auto& sheet = x.w.assistant->task_sheet;
  EXPECT_FALSE(sheet.task_on_view());
  EXPECT_EQ(sheet.status.phase, rudivedava::assistant::run::RunPhase::stopped);
  EXPECT_EQ(sheet.status.message, "The assistant stopped because Rudivedava quit.");
  EXPECT_TRUE(sheet.approval_note.empty());
  EXPECT_EQ(x.w.closing, host::Closing::to_quit) << "the quit is carried out";
}

TEST(AssistantPanel, ClosingOrQuittingWithATaskOnViewAsksFirst) {
  struct Case {
    const char* what;
    bool quit;
    host::Closing after;
  };
  const Case cases[] = {
      {"the close button", false, host::Closing::closing},
      {"Quit", true, host::Closing::to_quit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Window x;
    x.show(true);
    ASSERT_TRUE(x.w.assistant->task_sheet_open);
    x.w.assistant->task_sheet.scene_running = true;
    x.w.update_window(c.quit ? sheets_msg(features::sheets::RequestQuit{})
                             : sheets_msg(features::sheets::CloseRequested{x.w.window}));
    EXPECT_TRUE(x.w.sheets->quit_prompt) << "the question comes before the sheet or the close";
    EXPECT_EQ(x.w.closing, host::Closing::no);
    EXPECT_TRUE(Drawn(x.w).shows("Stop the assistant and quit?"));
    x.w.update_window(Drawn(x.w).click("Stop and quit").at(0));
    EXPECT_EQ(x.w.closing, c.after);
    EXPECT_FALSE(x.w.assistant_running());
  }
}

TEST(AssistantPanel, TheToolbarOpensThePanelAndShowsARunningTask) {
  Window x;
  x.rig.stub->connect("sim:0", true);
  x.rig.tick(x.w);
  x.w.update_window(Drawn(x.w).click("Quick command").at(0));
  EXPECT_EQ(front_sheet(x.w), SheetKind::assistant);
  x.show(false);

  auto& sheet = x.w.assistant->task_sheet;
  sheet.scene_running = true;
  sheet.status.totals.rounds = 3;
  sheet.clock.elapsed_ms = 65'400;
  EXPECT_TRUE(Drawn(x.w).shows("Assistant \u00b7 round 3/40 \u00b7 1:05"));
  const auto stop = Drawn(x.w).click("Stop assistant task");
  ASSERT_EQ(stop.size(), 1u);
  const auto* a = unwrapped(stop[0]).get<msg::Assistant>();
  ASSERT_TRUE(a && std::holds_alternative<fa::TaskInput>(a->msg));
  sheet.approval.emplace();
  EXPECT_TRUE(Drawn(x.w).shows("AI agent needs approval"));
}

TEST(AssistantPanel, HowAPlanRunEndedShowsInTheNoticeSlot) {
  const struct {
    fa::quick::NoticeTone tone;
    notice::Level level;
  } cases[] = {{fa::quick::NoticeTone::success, notice::Level::info},
               {fa::quick::NoticeTone::info, notice::Level::info},
               {fa::quick::NoticeTone::failure, notice::Level::error}};
  for (const auto& c : cases) {
    Window x;
    x.w.assistant->quick_command.notice = fa::quick::QuickNotice{"The assistant plan finished.", std::nullopt, c.tone};
    x.rig.tick(x.w);
    ASSERT_TRUE(x.w.notices->shown);
    EXPECT_EQ(x.w.notices->shown->text, "The assistant plan finished.");
    EXPECT_EQ(x.w.notices->shown->level, c.level);
    EXPECT_FALSE(x.w.assistant->quick_command.notice) << "taken once";
  }
}

TEST(AssistantServices, TheWindowsStorageFiguresAsTheServicesTakeThem) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    fa::StorageFigures figures;
    std::uint64_t bytes;
    std::optional<std::uint64_t> age;
  } cases[] = {
      {{10, 10000, false, 7, "stop"}, 10'737'418'240ull, std::nullopt},
      {{1.5, 10, true, 7, "stop"}, 1'610'612'736ull, 604'800},
      {{-2, 10, true, 0, "stop"}, 0, 0},
      {{4.0e12, 10, true, kMax / 86'400 + 1, "stop"}, kMax, kMax},
      {{1.0 / 1073741824 * 2.5, 10, false, 1, "stop"}, 3, std::nullopt},  // 2.5 bytes round to 3
  };
  for (const auto& c : cases) {
    const auto p = fa::storage_policy(c.figures);
    EXPECT_EQ(p.max_bytes, c.bytes) << c.figures.quota_gib;
    EXPECT_EQ(p.max_age_seconds, c.age) << c.figures.retention_days;
  }
  EXPECT_EQ(fa::storage_policy({1, 5, false, 1, "delete-oldest"}).on_full, "delete-oldest");
}

TEST(AssistantServices, TheTaskSheetApprovesAsThePersonAtThisWindow) {
  rdv_fixtures::TempDir dir{"rdv-gui-assistant-person"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  Rig rig;
  rig.launch.workers->stop();
  rudivedava::assistant::credentials::TokenCache tokens;
  rig.launch.assistant = {std::make_shared<rdv_fixtures::FakeSources>(), &tokens, nullptr};
  Workbench w = rig.boot();
  w.update_window(assistant_msg(fa::ShowPanel{true}));
  const auto& services = w.assistant->task_sheet.services;
  ASSERT_TRUE(dynamic_cast<const fa::tasks_worker::NativeServices*>(services.get())) << "the session's services";

  // What Approve sends is taken as a person's, never refused as the agent's.
  const session::SessionActor person = services->human_actor();
  EXPECT_EQ(person.id, w.actor.id);
  EXPECT_EQ(person.kind, session::ActorKind::human);
  rudivedava::assistant::approval::ApprovalPolicy policy(false);
  const tools::exec::Checked call(1, {"set_camera_features", json::Value::object()});
  const auto decision = policy.record(call, rudivedava::assistant::approval::ApprovalDecision::approved(person, false));
  EXPECT_EQ(decision.kind, rudivedava::assistant::approval::ApprovalDecision::Kind::approved);
  EXPECT_EQ(policy.declines(), 0u);
}

TEST(AssistantServices, ThePreviewCommandNeedsAbsolutePathsAndQuotesThem) {
  agents::CommandContext context;
  context.exe = "/opt/rudi vedava/rudivedava";
  context.session_dir = "/tmp/s";
  const auto p = export_preview(std::filesystem::path("/home/me/my plan.json"), "/home/me/Pictures", context, "gui");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->shell, "bash or zsh");
  EXPECT_EQ(p->command,
            "(cd /home/me/Pictures && RUDIVEDAVA_SESSION_DIR=/tmp/s env -u RUDIVEDAVA_CAMERA '/opt/rudi vedava/rudivedava' "
            "--session=gui --actor capture-agent --actor-kind agent tools apply '/home/me/my plan.json' --dry-run)");
  EXPECT_FALSE(export_preview(std::filesystem::path("plan.json"), "/home/me", context, "gui"));
  EXPECT_FALSE(export_preview(std::filesystem::path("/p.json"), "~/Pictures", context, "gui"));
  EXPECT_FALSE(export_preview(std::nullopt, "/home/me", context, "gui"));
  context.exe.reset();
  EXPECT_FALSE(export_preview(std::filesystem::path("/p.json"), "/home/me", context, "gui"));
}

}  // namespace
}  // namespace rudivedava::gui
