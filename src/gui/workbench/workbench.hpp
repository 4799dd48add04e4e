#pragma once
// The state of one workbench window and everything that changes it: the
// window's camera, its picture, the operations it sent to the session and
// waits for, its notice and its preferences. The multi-window host keeps one
// Workbench per camera window; all of them work on the process's one
// session, through a session client that records them as the desktop.
//
// Nothing here waits: an operation's answer comes back as a message of the
// part of the window that sent it, frames are announced by the stage's
// frame watcher and taken at once.

#include <atomic>
#include <variant>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <variant>
#include <map>
#include <set>
#include <memory>
#include <unordered_set>
#include <optional>
#include <string>
#include <tuple>
#include <string_view>
#include <vector>

#include "destination/destination.hpp"
#include "error/error.hpp"
#include "gui/actions/actions.hpp"
#include "gui/animation/animation.hpp"
#include "gui/camera_view/refresh.hpp"
#include "gui/completion/completion.hpp"
#include "gui/features/analytics_sheet/analytics_sheet.hpp"
#include "gui/features/commands/commands.hpp"
#include "gui/features/events/events.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/workbench/sheet_layer.hpp"
#include "gui/features/update_checks/update_checks.hpp"
#include "gui/host/host.hpp"
#include "gui/workbench/jobs/jobs.hpp"
#include "gui/launch/launch.hpp"
#include "gui/lift/lift.hpp"
#include "gui/local_history/local_history.hpp"
#include "gui/workbench/view_state/view_state.hpp"
#include "gui/menus/desktop/desktop.hpp"
#include "gui/message/message.hpp"
#include "gui/notice/notice.hpp"
#include "gui/pacing/cadence.hpp"
#include "gui/pacing/observer.hpp"
#include "gui/performance/performance.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/refresh/tracker.hpp"
#include "gui/scene/screenshot_run.hpp"
#include "gui/scene/table.hpp"
#include "gui/scopes/focus.hpp"
#include "gui/scopes/sampler.hpp"
#include "gui/workbench/stage/stage_layout.hpp"
#include "gui/workbench/stage/stage_view.hpp"
#include "gui/stream_watch/stream_watch.hpp"
#include "gui/stream_watch/strip.hpp"
#include "gui/style/style.hpp"
#include "gui/runtime/subscriptions/poll.hpp"
#include "gui/runtime/subscriptions/watchers.hpp"
#include "gui/runtime/subscriptions/windows.hpp"
#include "gui/message/task.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/workbench/welcome/welcome.hpp"
#include "gui/workbench/feature_names.hpp"
#include "gui/workbench/held.hpp"
#include "login_address/address.hpp"
#include "logins/store/logins.hpp"
#include "runtime/threads.hpp"
#include "session_protocol/client.hpp"
#include "sys/secret.hpp"
#include "video_analytics/video_analytics.hpp"

namespace rudivedava::gui {

// A screenshot run as the command asked for it.
struct ScreenshotLaunch {
  std::filesystem::path output;
  std::uint32_t frames = 1;
  std::chrono::nanoseconds interval{125'000'000};
  std::uint32_t fixture_cameras = 1;
  std::optional<std::string> scene;  // RUDIVEDAVA_SCREENSHOT_SCENE as read
  std::shared_ptr<scene::OutcomeSlot> outcome = std::make_shared<scene::OutcomeSlot>();
};

// Where the prompt-measurement API keys are kept, for the Settings window.
using credentials::KeyStore;
using credentials::native_key_store;

// What the start-up hands the first window (the boot options).
struct Launch {
  // The process owner's source families, which name the cameras shown.
  std::reference_wrapper<const camera::SourceFamilies> families;
  // The process's efficiency decision, which the window's setting feeds.
  std::reference_wrapper<efficiency::State> efficiency;
  // The process's resource monitor, which the resources sheet samples and
  // whose saved limits it changes.
  std::reference_wrapper<resources::Monitor> resource_monitor;
  std::shared_ptr<session::Client> session;  // the in-process session, as the desktop's client
  std::string session_name = "gui";
  std::optional<prefs::Prefs> prefs;  // none: nothing read, nothing saved automatically
  std::shared_ptr<prefs::Writer> writer;
  // The preferences file was damaged: the first window says so.
  std::optional<prefs::Damaged> prefs_damaged;
  std::shared_ptr<std::atomic<bool>> quit_flag = std::make_shared<std::atomic<bool>>(false);
  // Shows saved files in the desktop's file manager; none: not offered.
  std::shared_ptr<const reveal::Opener> opener;
  prefs::WindowSize window_size{1280, 840};
  bool include_simulated = false;
  std::optional<prefs::UiScale> ui_scale;  // the environment's override
  std::optional<prefs::Appearance> appearance;
  // The clock (tests step it by hand).
  std::function<Instant()> clock = [] { return std::chrono::steady_clock::now(); };
  // The time of day that file names and dates are shown for; a screenshot
  // run's is the scene's fixed instant.
  std::function<naming::NamingTime()> wall_clock = naming::NamingTime::now;
  // The window's worker threads (file checks, update checks), joined when
  // the last window lets them go; an update check takes up to 10 s.
  std::shared_ptr<::rudivedava::runtime::Threads> workers = std::make_shared<::rudivedava::runtime::Threads>(std::chrono::seconds(15));
  // Runs the window's update checks; none: the window checks nothing.
  std::shared_ptr<const features::update_checks::Checker> update_checker;
  // The schedule and the announcement of the update checks, shared by the
  // windows opened from this start.
  std::shared_ptr<features::update_checks::Shared> update_checks_shared =
      std::make_shared<features::update_checks::Shared>();
  // Start in a prepared scene, save renderer screenshots and end.
  std::optional<ScreenshotLaunch> screenshot;
  // The API keys the Settings window shows.
  std::shared_ptr<const KeyStore> key_store;
  // The saved sign-ins store: the sign-in sheet remembers in it and looks
  // up in it, the Settings window lists and forgets from it (user names in
  // its list, passwords only in the credential store); none: nothing is
  // remembered or listed.
  std::optional<logins::Logins> sign_ins;
  // What the assistant's services reach besides the session.
  launch::AssistantParts assistant;
  // A camera the command line asked for that did not connect: shown as the
  // connect field shows its own failures.
  std::optional<launch::ConnectFailure> connect_failure;
  // The camera the command line connected for the window.
  std::optional<std::string> connected_camera;
};

// How long a preferences change rests before it is written.
inline constexpr std::chrono::milliseconds kPrefsRest{600};

// Equal camera ids, compared in place with a few word loads: ids are short,
// and every tick compares many of them.
[[gnu::always_inline]] inline bool same_id(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  const auto word = []<class W>(const char* p, W) {
    W v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  if (n >= 8 && n <= 16)
    return word(x, std::uint64_t{}) == word(y, std::uint64_t{}) &&
           word(x + n - 8, std::uint64_t{}) == word(y + n - 8, std::uint64_t{});
  if (n >= 4 && n < 8)
    return word(x, std::uint32_t{}) == word(y, std::uint32_t{}) &&
           word(x + n - 4, std::uint32_t{}) == word(y + n - 4, std::uint32_t{});
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i)
      if (x[i] != y[i]) return false;
    return true;
  }
  return std::memcmp(x, y, n) == 0;
}

// What opens the next workbench window: the start's launch record and the
// shell its windows open on (see boot.hpp).
struct NextWindow;

namespace local_history {
// The keyboard focus to the text field with the id, every other losing it.
Task focus_task(const std::string& id);
// The window full screen or windowed for an undo (true) or redo; the mode
// it then has comes back as its WindowModeChanged.
Task window_mode_task(WindowId window, bool full_screen, bool undo);
}  // namespace local_history

// Sheets of the window that callers of `sheet_covers` leave out, by their
// registration types (sheet_table.cpp, destinations.cpp).
namespace window_sheets {
struct AgentBriefingSheet;
struct QuickGuideSheet;
struct NetworkReportSheet;
struct SoftwareUpdateSheet;
struct DestinationsSheet;
}  // namespace window_sheets

class Workbench {
  friend struct Inside;

 public:
  // ---- what the host reads and sets ----
  WindowId window = 0;
  std::optional<WindowId> settings_window;
  std::optional<std::string> camera_key;  // the camera this window shows
  host::Closing closing = host::Closing::no;
  bool closed = false;
  bool only_window = true;
  std::optional<WindowId> other_settings_window;
  bool key_capture = false;
  bool screenshot_wants_frames = false, screenshot_frame_seen = false;

  // ---- session and cameras ----
  std::reference_wrapper<const camera::SourceFamilies> families;  // the launch's
  std::shared_ptr<session::Client> session;
  std::string session_name;
  std::shared_ptr<const reveal::Opener> opener;  // the launch's
  session::SessionActor actor = session::SessionActor::process(session::ProcessRole::desktop);
  session::SessionSnapshot snapshot;
  std::optional<std::string> selection;
  // ---- the window's feature states ----
  // Each feature's state, as the list of features names it (what each
  // holds is said there). Beside the session's record and the selection:
  // every tick reads all of them together, and at the end of the record,
  // past its large members, the idle tick took more cache lines.
#define RDV_FEATURE(member, feature) Held<features::feature::State> member;
#include "gui/features/features.inc"
#undef RDV_FEATURE
  // The answer of the search boot sent, handed on by the first tick.
  Task boot_answers;

  // ---- the display's refresh, measured from this window's frame events ----
  refresh::Tracker refresh_tracker;
  // When the window's metrics were asked again (it opened, moved or
  // rescaled): measuring starts over once they have settled.
  std::optional<Instant> window_metrics_requested_at;

  // ---- the Features column ----
  // The other sections' open flags, as the preferences last named them (the
  // capture and video panels read them).
  features::features_column::OpenSections panel_sections;

  // ---- the preview's performance: the setting handed to the process ----
  std::reference_wrapper<efficiency::State> efficiency;  // the launch's
  std::reference_wrapper<resources::Monitor> resource_monitor;  // the launch's
  // The balance automatic control is switched on with.
  double auto_balance = 0.5;

  // ---- preferences ----
  prefs::Prefs prefs = prefs::Prefs::defaults();
  std::optional<prefs::Prefs> saved_prefs;
  std::optional<Instant> prefs_change_mark;
  std::shared_ptr<prefs::Writer> writer;

  std::shared_ptr<::rudivedava::runtime::Threads> workers;  // the launch's

  // ---- what the session's other clients did ----
  // The command-line actor of this process, which connected the camera the
  // window was opened with.
  std::string launch_actor = session::SessionActor::process(session::ProcessRole::command_line).id;

  // ---- the saved sign-ins ----
  std::optional<logins::Logins> sign_ins;  // the launch's store

  // ---- screenshot runs ----
  std::optional<scene::ScreenshotRun> screenshot_run;
  scene::SceneState scene;
  // ---- the analytics sheet ----
  // The platform's SVG drawing, when it has one (the fake shell has none).
  features::analytics_sheet::Rasterise svg_rasterise = nullptr;
  // Measures the panel's sampled frames in place of its provider (tests).
  video_analytics::Analyzer measurement_analyzer;

  // ---- the assistant ----
  // What the assistant's services reach besides the session, and the
  // workers a task waits on credentials with.
  launch::AssistantParts assistant_parts;
  std::shared_ptr<::rudivedava::assistant::run::CredentialWorkers> credential_workers;
  // The file of the scene's recording fixture.
  std::optional<std::string> last_recording_file;
  // ---- the Settings window ----
  std::shared_ptr<const KeyStore> key_store;  // the launch's

  // ---- time and quitting ----
  Instant now{};
  Instant booted_at{};
  std::function<Instant()> clock;
  std::function<naming::NamingTime()> wall_clock = naming::NamingTime::now;
  std::shared_ptr<std::atomic<bool>> quit_signal;

  // Builds the first window's record: the preferences applied, the
  // environment's overrides, a first snapshot, and discovery started.
  static Workbench boot(const Launch& launch, WindowId window);
  // A window before boot: what a test sets up by hand, on the process's
  // source families, efficiency decision and resource monitor.
  Workbench(const camera::SourceFamilies& families, efficiency::State& efficiency, resources::Monitor& monitor)
      : families(families), efficiency(efficiency), resource_monitor(monitor) {}

  // ---- the host's contract ----
  std::vector<std::string> camera_keys() const;
  // An assistant task works in this window: quitting asks first. Set by
  // the assistant's task sheet; cleared when the quit dialog stops it.
  bool assistant_task_running = false;
  bool assistant_running() const;
  bool pending_camera_address() const;
  // A screenshot run shows its scene's cameras in this one window.
  bool shows_review_scene() const { return screenshot_run.has_value(); }
  // What this window shares with the others: its own panels, tab and size
  // left out, so that they are neither compared nor handed on.
  prefs::Prefs normalised_prefs() const { return prefs::host_window_prefs(save_prefs()); }
  Task update_window(Message message);
  void refresh_camera_views();
  Task focus_keep_running(bool quit);
  // The final save, then the window closes; a failed save keeps it open
  // with the "Could Not Save Settings" dialog (the layer's update decides).
  Task finish_close(bool quit);
  Message adopt_prefs_message(const prefs::Prefs& p) const;
  // Boots the workbench of a new window beside this one, on the same
  // session, with this window's preferences, size and appearance.
  std::optional<Workbench> open_next(host::Opened& opened) const;
  // Set when the window was opened on a shell; none: no window opens beside it.
  std::shared_ptr<const NextWindow> next_window;
  Task start_looking_for_cameras();

  // ---- the program's contract ----
  ui::Element<Message> view(WindowId window) const;
  std::string title(WindowId window) const;
  const Theme& theme(WindowId window) const;
  // The interface scale of its main and Settings windows: 1.0 Standard,
  // 1.15 Large, 1.3 Larger.
  float scale_factor(WindowId window) const;
  bool animating() const;
  RefreshMeasurement refresh_measurement() const {
    return {.finished = refresh_tracker.stopped,
            .measurements = static_cast<std::uint32_t>(refresh_tracker.samples.size()),
            .frames = refresh_tracker.frames};
  }
  std::optional<Subscription> frame_watcher() const;
  Subscription activity_watcher() const;
  PollFacts poll_facts() const;
  Subscription accessibility_channel() const;

  // ---- handlers, for tests ----
  // Routes the message to the part of the window it belongs to, then what
  // its handlers asked to be handled next (route_next).
  Task handle_message(const Message& message);
  // The periodic work: quit signal, replies, snapshot, selection, autosave.
  Task tick();
  // A failure the event loop caught (a handler, task or operation that
  // threw): an error notice naming the camera, the cause and what to do.
  void report_failure(std::string_view what);
  // ---- the stage ----

  // ---- the undo history of the window (kept by the Features column) ----
  bool full_screen = false;  // the window's mode as it last reported it

  // ---- the Features column and the undo history ----
  // ---- the picture tools ----

  // ---- the capture panel ----
  // The capture this window asks for of the camera it shows, with its own
  // settings and Save-to; none without one. The host hands every window the
  // others' (`shown_elsewhere`), which Capture All takes for their cameras.
  std::optional<std::pair<std::string, session::Capture>> capture_request() const;
  std::map<std::string, session::Capture> shown_elsewhere;

  // ---- the sheet layer ----
  // The record the final save wrote, kept as saved once it succeeds.
  std::optional<prefs::Prefs> final_record;

  // ---- the menus ----
  // The in-window menu bar.
  menus::desktop::State menu_bar;

 private:
  // ---- the window's own glue: what its routing, tick and views call ----
  // The tick's share: the settle, and software rendering noticed.
  void refresh_upkeep();
  // Unstamped for what writes no line (the upkeep, the fade): then it
  // makes no function object, on every tick a notice shows.
  features::notices::Context notices_context(bool stamped = true) const;
  // The Activity drawer shows (a warning said there has been read).
  bool drawer_in_view() const;
  // The Activity drawer's lines: the session's log with the warnings and
  // errors this window said among them.
  const session::log::LogList& drawer_logs() const;
  void notices_message(const features::notices::Msg& m);
  features::copied_and_dismissed::Context copied_and_dismissed_context() const;
  Task copied_and_dismissed_message(const features::copied_and_dismissed::Msg& m);
  // The panel is in view while it is open and the window not image only.
  features::activity_log::Context activity_log_context() const;
  // Announces what other clients finished, applies their sets, captures
  // and commands as the window's own answers, counts their capture jobs'
  // files, and starts the live view of a camera another client connected
  // for this window, as the window's own connects do; once per snapshot
  // the window takes in.
  Task sync_client_activity();
  // The clock, the threads, and what keeps an announcement waiting.
  features::update_checks::Context update_checks_context() const;
  // The checks' messages, with the notices they ask for shown.
  Task update_checks_message(const features::update_checks::Msg& m);
  // The chart's look in this window now, its clock and threads, and the
  // panel's credential requests on the launch's store.
  features::measurements::Context measurements_context() const;
  // The sheet's messages, with the keys it saves or removes marked in the
  // assistant's settings.
  Task measurements_message(const features::measurements::Msg& m);
  // Opens the sheet only when nothing else covers the window.
  Task analytics_message(const features::analytics_sheet::Msg& m);
  features::sheets::Front analytics_card(const Palette& palette) const;
  // The clock, the camera in view and the cameras the assistant names.
  features::assistant::Context assistant_context() const;
  // Every assistant message: settings inputs to the settings section, the
  // Quick Command's and the task sheet's inputs routed with what concerns
  // the whole window (the panel opening over nothing else, focus, the
  // clipboard, opening Settings, the quit question).
  Task assistant_input(const features::assistant::Msg& m);
  Task assistant_quick(features::assistant::quick::InputBox input);
  // The task sheet's inputs.
  Task assistant_focus(features::assistant::tasks::InputBox input);
  // The window's assistant services made afresh from its session, capture
  // root, storage policy and settings, and handed to both sheets.
  void assistant_transcript();
  // Carries out what the Quick Command asked of the window.
  Task quick_command_dispatch(features::assistant::quick::OutcomeBox outcome);
  // A sheet, a dialog or a close under way keeps the panel from opening
  // (the Connect an Agent sheet gives way to it).
  bool assistant_panel_blocked() const;
  // What the other window files ask of the assistant, answered where its
  // header is: its upkeep and the control its tasks hand back, and the
  // inspector's banner for the camera.
  Task assistant_upkeep();
  Task assistant_hand_back();
  std::optional<features::features_column::AssistantBanner> assistant_banner(const std::string& camera) const;
  // The assistant's section of the Settings window, whether it is expanded
  // (open, showing a notice or holding a typed key), and the Settings window
  // shown or closed (a closed window forgets the key typed).
  ui::Element<Message> assistant_settings_section(const Palette& palette, std::uint8_t phase) const;
  void assistant_settings_shown(bool shown);
  // The assistant's parts on the launch's workers, as the window starts.
  void attach_assistant(const Launch& launch);
  // Its requests stopped and its settings' saves begun as the window
  // closes: how the close flow finds its writer.
  assistant_writer::State close_assistant();
  // The start of a run: the scene's start-up words, the timing log of a
  // sequence, the fixture cameras connected; the task that ends the
  // application when the log cannot be opened.
  Task start_screenshot(const ScreenshotLaunch& start);
  // The scene's fixture over the snapshot; the devices it lists are the
  // ones the window shows as found.
  void show_scene_fixture();
  // The scene's sample job and log lines and its camera fault over the snapshot.
  void show_scene_samples();
  // The scene changes every snapshot it is laid over.
  bool scene_over_snapshot() const;
  // The storage section's policy as a scene shows it, with or without usage figures.
  // Every word a scene may name, with the area that takes it.
  static const scene::Table<Workbench>& scene_table();
  // The words left from start-up, once every camera streams.
  void apply_live_words();
  // A camera's last frame held `age` behind every pass from now on.
  void hold_frame_age(const std::string& camera, std::chrono::nanoseconds age);
  // The selected camera shown as a document scanner or an unclassified camera.
  void show_camera_kind(const std::optional<std::string>& camera, bool scanner);
  // A connect to the camera failed at once with this text, its notice kept.
  void settle_connect(const std::string& camera, std::string failure);
  // One step of the run's driver; nothing without a run.
  Task screenshot_step();
  // Ends the run with its outcome (none: saved) and the application.
  Task finish_screenshot(std::optional<std::string> failure);
  // A window picture for the run (dropped without one).
  Task screenshot_taken(Image picture);
  // The run's own stream starts (and, for a scene that asks, automatic
  // control) of every camera, counted until answered.
  Task start_screenshot_cameras();
  // One of them answered: a started stream counts from now, a failure is
  // the error notice.
  void screenshot_camera_answered(const msg::ScreenshotCameraAnswered& a);
  // Some of them are not answered yet.
  bool screenshot_requests() const { return screenshot_run && screenshot_run->camera_requests > 0; }
  // A message a handler wants handled once it has returned, in this update.
  void route_next(Message message);
  // The same, with a handler's failure shown as a notice instead of thrown.
  Task handled(const Message& message);
  welcome::Model welcome_model() const;
  // Says it in the window's notice (see features::notices::Show).
  // `routine`: said of the window's own accord, not in answer to the person.
  void show_notice(std::string text, std::optional<std::string> detail, notice::Level level, bool routine = false);
  // Where a feature's operations go: the session, as this window's actor,
  // waited for on the window's threads.
  completion::Sender sender() const { return {session, actor, workers}; }
  prefs::Prefs save_prefs() const;
  void apply_prefs(const prefs::Prefs& p);
  stage::Model stage_model() const;
  // What the stage reads of the window, with the selected camera as the
  // pass found it.
  features::stage::Context stage_context() const;
  features::stage::Context stage_context(const session::CameraSnapshot* selected) const;
  // The stage's messages, with the frame it took handed to the picture tools.
  Task stage_message(const features::stage::Msg& m);
  // The camera is mostly where it was found last: checked there first, inline.
  const session::CameraSnapshot* selected_camera() const {
    if (!selection) return nullptr;
    const auto& cameras = snapshot.cameras;
    if (selected_index_ < cameras.size() && same_id(cameras[selected_index_].info.id, *selection))
      return &cameras[selected_index_];
    return find_selected_camera();
  }
  features::layout::Context layout_context() const;
  Task layout_message(const features::layout::Msg& m);
  // `selected` is the selected camera and `covered` whether a modal sheet
  // covers the window (the pass has just looked both up).
  void retarget_layout(const session::CameraSnapshot* selected, bool covered);
  // The stage's box between the panels, strip, drawer and toolbar: as they
  // are drawn at this pass, or (`settled`) where their animations end.
  Size stage_box(bool settled) const;
  // The body's slots; an empty element is left out of the layout. The panel
  // list column (the header form in a wide window) and the Features column
  // are the inspector's; the toolbar and the activity panel are the
  // window's own.
  ui::Element<Message> panel_list(const Palette& palette) const;
  ui::Element<Message> features_column_view(const Palette& palette) const;
  ui::Element<Message> toolbar(const Palette& palette) const;
  ui::Element<Message> activity_panel(const Palette& palette) const;
  local_history::History& history();
  // The message handled with the view edit it makes recorded around it;
  // a user action of its own ends merging.
  Task handle_recorded(const Message& m);
  // Where the window keeps the view's plain values, and the whole view now.
  local_history::PlainSettings plain_settings();
  local_history::ViewState view_snapshot();
  // The view as it is now compared with `before`: a change is recorded
  // under the label and key (merged, focused and pruned as the history
  // does), none when nothing differs.
  void record_view_edit(std::string label, const std::optional<std::string>& key,
                        std::shared_ptr<local_history::ViewState> before, bool extended);
  // Writes one snapshot of a view edit back (`before` for an undo): only
  // what the two disagree on; tasks it starts join `out`.
  std::optional<Error> apply_view(const local_history::Local& edit, bool undo, Task& out);
  // Undo (true) or redo of the newest entry, with its notice; the keyboard
  // focus back in the field an edit was typed in.
  Task undo_redo(bool undo);
  // Ends the undo or redo under way (`ok`: it was put back), then writes
  // and records again the edits made meanwhile.
  void finish_history(bool ok);
  void reapply(std::optional<local_history::Local> pending, std::vector<local_history::Entry> newer);
  // The mode the window reports (WindowMode numbers): a request of an undo
  // or redo finishes it; a change the person made is an edit of its own.
  void window_mode_changed(std::uint8_t previous, std::uint8_t current, std::uint8_t requested, std::uint8_t origin);
  // A column message while an undo or redo runs: when its answer finishes
  // it, the edits made meanwhile are written again.
  Task column_history_message(const features::features_column::Msg& m);
  // The column's messages, with what they ask the window to say and do;
  // its context with the selected camera as the pass found it.
  features::features_column::Context features_column_context() const;
  features::features_column::Context features_column_context(const session::CameraSnapshot* selected) const;
  Task features_column_message(const features::features_column::Msg& m);
  // The column's texts brought in line with the selected camera; another
  // camera's drops what the window showed of the one before.
  void follow_feature_texts(const session::CameraSnapshot* selected);
  // The session's camera histories merged into the undo history after a
  // snapshot: other clients' changes come in, their undo and redo move
  // entries across.
  void sync_camera_history();
  features::picture_tools::Context tools_context() const;
  // The tools' messages; the exposure readout's link shows its feature.
  Task picture_tools_message(const features::picture_tools::Msg& m);
  capture::PanelModel capture_model() const;
  features::capture_panel::Context capture_panel_context() const;
  // The panel's captures and schedules, with what they ask the window to do.
  Task capture_panel_message(const features::capture_panel::Msg& m);
  // The selected camera's naming of the next files now, and what the
  // panel's background stage reads at the tick.
  features::capture_panel::Naming naming_now() const;
  features::capture_panel::Background background_context() const;
  features::destinations::Picker& picker(bool recording);
  // The picker's output pattern (the capture output or the recording file
  // name), clock, capture root, threads and window.
  features::destinations::Context destinations_context(bool recording) const;
  features::destinations::Context destinations_context(bool recording, const std::filesystem::path& root) const;
  // A picker's input; Undo and Redo without an open editor are the window's.
  Task destinations_message(bool recording, const destinations::Input& input);
  // Both pickers' ticks.
  Task destinations_upkeep();
  // A list change of the history undone (or redone) in the store by its picker.
  Task revert_destination(const local_history::Destination& edit, bool undo);
  // The cards' messages, with what they ask the window to say and keep.
  Task dataset_cards_message(const features::dataset_cards::Msg& m);
  features::scheduled_jobs::Context jobs_context() const;
  // The section's messages, with what they ask the window to say.
  Task scheduled_jobs_message(const features::scheduled_jobs::Msg& m);
  // The panel's messages, with the preferences and section they change kept.
  Task storage_limits_message(const features::storage_limits::Msg& m);
  features::video_panel::Context video_context() const;
  // The panel's messages, with what they ask the window to do.
  Task video_panel_message(const features::video_panel::Msg& m);
  features::status_strip::ViewContext strip_context() const;
  // What the strip's stream health reads: the selected camera, its start
  // or stop under way, its problem and whether it is busy.
  features::status_strip::ViewContext health_context() const;
  features::connect_bar::Context connect_bar_context() const;
  // The bar's messages, with what they ask the window to do.
  Task connect_bar_message(const features::connect_bar::Msg& m);
  // Connects to the address as if typed into the bar (see
  // features::connect_bar::connect).
  Task connect_to(const std::string& address, std::optional<logins::Login> login = std::nullopt,
                  bool remember = false);
  Task start_connected(const types::CameraInfo& camera);
  sidebar::BarModel connect_bar_model() const;
  // A connected camera heads the recent ones, unless its address may hold
  // a token; `connected`, the camera as the session opened it, names it
  // and gives its detail line.
  void remember_recent(const std::string& camera, const types::CameraInfo* connected = nullptr);
  // The tick's welcome and connect upkeep: found cameras lighting up, the
  // bar's plan and checks, the issues line and the welcome hint.
  Task connect_upkeep();
  features::discovery::Context discovery_context() const;
  // Discovery's messages, with what they ask the window to do.
  Task discovery_message(const features::discovery::Msg& m);
  // The tick's background discovery: while a window of this workbench has
  // focus and nothing is connected or in front, a due rediscovery starts.
  Task discovery_upkeep();
  // The sheet's messages, with what they ask the window to do.
  Task sign_in_message(const features::sign_in::Msg& m);
  // The camera list, the session's activity and what else changes a camera.
  features::setups::Context setups_context() const;
  // The sheet's messages (opening over the Settings shown in the window
  // closes them first), with the notices they ask for.
  Task setups_message(const features::setups::Msg& m);
  features::sheets::Front setups_card(const Palette& palette) const;
  features::resources::Context resources_context() const;
  // The sheet's messages; Open (true) gives way to nothing else in front,
  // and closes the Settings first.
  Task resources_message(const features::resources::Msg& m);
  // The tick's resource stage (also run as the sheet opens).
  // `cameras_as_before`: the snapshot's records are those of the last tick.
  Task tick_resources(bool cameras_as_before);
  // The seven sheet scenes.
  static std::span<const scene::Entry<Workbench>> resources_scene_words();
  // The features' scene words, each with the part of the window it acts on,
  // in this order (scene_features.cpp, scene_assistant.cpp, scene_later.cpp).
  static void add_feature_scene_words(scene::Table<Workbench>& t);
  static void add_assistant_scene_words(scene::Table<Workbench>& t);
  static void add_later_scene_words(scene::Table<Workbench>& t);
  // The sheet drawn in front: the first open one; none.
  const features::sheets::Row<Workbench>* front_sheet() const;
  features::sheets::Context sheets_context() const;
  // The layer's messages, with what they ask the window to do: the
  // Settings window closed, the final save and close, the host to quit
  // every window, a notice.
  Task sheets_message(const features::sheets::Msg& m);
  // The final save of a close the layer let through, off the interface
  // thread: the preferences writer and the assistant settings answer as one
  // SettingsSaved.
  Task save_and_close(bool quit);
  // The final save's outcome: on success the window closes, else the layer
  // hears the error.
  Task settings_saved(const msg::SettingsSaved& saved);
  // The window content under the layer: covered by the front sheet on its
  // backdrop, or with the backdrop still fading out after the last sheet
  // closed, and the close dialog over it.
  ui::Element<Message> sheets_view(ui::Element<Message> content, const Palette& palette) const;
  // The guide sheet's messages, on what is in front of it.
  Task guide_sheet_message(const features::guide_sheet::Msg& m);
  // What the quick guide shows of this window.
  scene::GuideModel guide_model() const;
  features::commands::Context commands_context() const;
  // Key presses, menu commands, Tab, list popups and the copy of the
  // session command, with what they ask the window to say and send.
  Task commands_message(const features::commands::Msg& m);
  // Only https:// addresses open; a failure goes to the status line.
  void open_in_browser(const std::string& address);
  // What the menus read of the window; `awaited` holds the operations it
  // waits for, which the record points to.
  menus::Window menus_window(std::vector<menus::Pending>& awaited) const;
  // The bar's messages, with the command of a chosen item performed.
  Task menu_bar_message(const menus::desktop::Msg& m);
  // A key or pointer move of the bar that chooses no command: the bar's
  // state alone changes, so the window's clock holds and the content under
  // the bar is kept (see `view`); false leaves the message to the whole
  // update.
  bool menu_bar_alone(const Message& message, Task& out);
  // The desktop's global menu shows the focused window's menus as they are
  // now; `items`: the window's desktop items, when already made.
  void sync_global_menu(const std::vector<menus::Menu>* items = nullptr) const;
  features::settings_window::Context settings_context() const;
  // Its messages: opened as the second window (or raised) or closed, and
  // what it says to change of the window's preferences, update checks and
  // sign-ins.
  Task settings_message(const features::settings_window::Msg& m);
  // Its content as the window or the inline sheet shows it.
  features::settings_window::Model settings_model() const;
  // The settings window's whole tree.
  ui::Element<Message> settings_window_view() const;
  // Events of the settings window (its size, focus); true when the message
  // was one.
  bool settings_window_event(const Message& message, Task& out);
  // Every feature state, once, as the list of features names them:
  // whatever must ask each of them (the idle test) goes through this list.
  // Out of line, beside the idle test that asks it (tick.cpp): tied here,
  // every window file would make the tuple again.
  FeatureStates feature_states() const;

  // ---- the routing of the features' updates ----
  // A feature's update as the window takes it: its task lifted into the
  // window's message as `Carrier`'s (made once, in gui/lift), then each
  // event it raised handed to this window's handler of that event type, in
  // the order raised. The handlers below are the one table of what the
  // window does with an event; an event without a handler does not compile.
  template <class Carrier, class Update>
  Task deliver(Update&& u) {
    Task out = lifted<Carrier>(std::move(u.task));
    out.join(raise(u.events));
    return out;
  }
  // A feature whose update raises nothing: its task lifted.
  template <class Carrier, class M>
  Task deliver(BasicTask<M>&& task) {
    return lifted<Carrier>(std::move(task));
  }
  // An update whose carrier is chosen at run time (the two Save-to pickers
  // share one message): its task lifted here.
  template <class Update, class Lift>
  Task deliver(Update&& u, Lift lift) {
    Task out = std::move(u.task).map(lift);
    out.join(raise(u.events));
    return out;
  }
  // A feature whose update has no task (it reads the window): its events.
  template <class Update>
  Task deliver(Update&& u) {
    static_assert(
        !requires { u.task; }, "deliver<Carrier>(update) lifts an update's task");
    return raise(u.events);
  }
  // Each event to this window's handler of its type, in the order raised.
  template <class Events>
  Task raise(Events& events) {
    Task out;
    features::events::route(out, events, [this](auto e) -> decltype(on(std::move(e))) { return on(std::move(e)); });
    return out;
  }
  Task on(features::events::Notice e);
  Task on(features::events::Withdraw e);
  Task on(features::events::Operation e);
  Task on(features::events::Focus e);
  Task on(features::events::CloseGuide e);
  Task on(features::events::Section e);
  Task on(features::events::Prefs e);
  Task on(features::events::Reopen e);
  Task on(features::events::Copy e);
  Task on(features::events::Embedded e);
  Task on(features::capture_panel::Flash e);
  Task on(features::capture_panel::Stored e);
  Task on(features::capture_panel::TagToFill e);
  Task on(features::video_panel::RecordingEnded e);
  Task on(features::video_panel::Reveal e);
  Task on(features::sign_in::Dismissed e);
  Task on(features::sign_in::Connect e);
  Task on(features::connect_bar::Outcome e);
  Task on(features::connect_bar::DropRecent e);
  Task on(features::connect_bar::CopyFix e);
  Task on(features::connect_bar::Asked e);
  Task on(features::picture_tools::ShowFeature e);
  Task on(features::stage::Taken e);
  Task on(features::features_column::StreamChanged e);
  Task on(features::features_column::ScanAndSave e);
  Task on(features::features_column::ShowNetworkReport e);
  Task on(features::features_column::OpenSetups e);
  Task on(features::features_column::ToggleHistogram e);
  Task on(features::features_column::ToggleFocusRegion e);
  Task on(features::features_column::StopAssistantTask e);
  Task on(features::features_column::TakeOverCamera e);
  Task on(features::update_checks::HideSettings e);
  Task on(features::update_checks::OpenLink e);
  Task on(features::measurements::PageShown e);
  Task on(features::measurements::PreferencesChanged e);
  Task on(features::measurements::KeysInSettings e);
  Task on(features::settings_window::Opened e);
  Task on(features::settings_window::Closed e);
  Task on(features::settings_window::ReadSignIns e);
  Task on(features::settings_window::AppearanceChosen e);
  Task on(features::settings_window::InterfaceSizeChosen e);
  Task on(features::settings_window::PerformanceChosen e);
  Task on(features::settings_window::AutoStartChosen e);
  Task on(features::settings_window::KeysCardOpen e);
  Task on(features::settings_window::KeyMarked e);
  Task on(features::settings_window::SimulatorIncluded e);
  Task on(features::settings_window::SignInForgotten e);
  Task on(features::settings_window::UpdateChecksAsked e);
  Task on(features::settings_window::ResourcesAsked e);
  Task on(features::assistant::SaveDialog e);
  Task on(features::assistant::KeyMarked e);
  Task on(features::assistant::ApprovalFocus e);
  Task on(features::assistant::DatasetControl e);
  Task on(features::assistant::CameraControl e);
  Task on(features::assistant::QuickCommandAsked e);
  Task on(features::assistant::Follow e);
  Task on(features::layout::SidebarOpen e);
  Task on(features::layout::InspectorOpen e);
  Task on(features::layout::TabChosen e);
  Task on(features::layout::LogCopyAsked e);
  Task on(features::guide_sheet::Backdrop e);
  Task on(features::guide_sheet::Follow e);
  Task on(features::guide_sheet::RevealCapture e);
  Task on(features::guide_sheet::CopyText e);
  // ---- client activity ----
  Task on(features::client_activity::Finished e);
  Task on(features::client_activity::JobsCounted e);
  Task on(features::client_activity::CaptureEvent e);
  Task on(features::client_activity::Connected e);
  // ---- the sheet layer ----
  Task on(features::sheets::CloseSettings e);
  Task on(features::sheets::CloseSheet e);
  Task on(features::sheets::StopAssistant e);
  Task on(features::sheets::QuitAll e);
  Task on(features::sheets::Finish e);
  // ---- the Save-to pickers ----
  Task on(features::destinations::PatternChanged e);
  Task on(features::destinations::ListChanged e);
  Task on(features::destinations::RevertEnded e);
  Task on(features::destinations::SheetFocus e);
  // ---- keys and menu commands ----
  Task on(features::commands::CaptureOptionsOpen e);
  Task on(features::commands::Copied e);
  Task on(features::commands::Browse e);
  Task on(features::commands::PanelAsked e);
  Task on(features::commands::ViewAsked e);
  Task on(features::commands::HistoryAsked e);
  Task on(features::commands::CameraAsked e);
  Task on(features::commands::CaptureAsked e);
  Task on(features::commands::SheetAsked e);
  Task on(features::commands::EscapeSheet e);
  Task on(features::commands::CloseAsked e);
  Task on(features::commands::FullScreen e);

  mutable std::shared_ptr<WatchSource> activity_;
  std::deque<Message> routed_next_;
  Task route(const Message& message);
  // The drawer's lines as last merged, and the two lists they came from.
  struct DrawerLogs {
    session::log::LogList logs, said, merged;
  };
  mutable std::optional<DrawerLogs> drawer_logs_;
  // The session's activity list as the activity panel last drew it.
  mutable std::shared_ptr<const std::vector<session::activity::SessionActivity>> activity_copy_;
  // Where selected_camera() last found the selection in the snapshot's list.
  mutable std::size_t selected_index_ = 0;
  // Looks the selection up in the whole list and notes where it was.
  const session::CameraSnapshot* find_selected_camera() const;
  // The tick's upkeep of the snapshot and the window's own state (the
  // selection, the feature texts and caches, the automatic control, the
  // lost frames) is done again only when either changed since its last
  // pass: the session's revision of the snapshot says so for the one (0,
  // unknown, always counts as changed), this count for the other. Every
  // message but the tick counts, and every operation sent or answered.
  std::uint64_t window_changes_ = 0;
  std::pair<std::uint64_t, std::uint64_t> upkept_{0, 0};  // the revision and the count then
  std::optional<std::string> upkept_selection_;  // and the camera it was done for
  // The main window's content under the menu bar, kept across view passes
  // while every change to the program since it was made was a message of
  // this window's bar that changed the bar alone (ui::Kept). The count of
  // program changes tells when anything else happened, here or in another
  // window; the fields the host sets before each message are compared.
  struct KeptContent {
    std::uint64_t key = 0;       // of the content last made
    const void* made_by = nullptr;  // elements may point into the workbench that made them
    std::uint64_t made_at = 0;   // program changes when it was made
    std::uint64_t vouched = 0;   // the last change that changed the bar alone
    bool clean = false;          // every change since it was made was such
    bool only_window = true;
    std::optional<WindowId> other_settings_window;
    // The key of the content to show now, made by `by`: the kept one while
    // it holds, else a fresh one.
    std::uint64_t take(const void* by, bool only, std::optional<WindowId> other);
    // The change just handled changed nothing the content shows when
    // `alone`, with the host's fields as they are.
    void vouch(bool alone, bool only, std::optional<WindowId> other);
  };
  mutable KeptContent kept_content_;
  // The window's desktop items as the last message of the bar alone made
  // them, for the view of the same pass: nothing they are made from can
  // have changed while no program change came in between.
  struct BarItems {
    std::uint64_t made_at = 0;  // program changes then
    std::vector<menus::Menu> items;
  };
  mutable std::optional<BarItems> bar_items_;
  // Where "This computer" saves, made again only when HOME changed: the
  // pickers read it on every tick.
  struct CaptureRoot {
    std::optional<std::string> home;  // HOME it was made for; none: unset
    std::filesystem::path root;
  };
  mutable std::optional<CaptureRoot> capture_root_;
  const std::filesystem::path& capture_root() const;
  // The selected camera's label in the status strip, made again only when
  // its address or the families naming it changed: the label is theirs
  // alone, and the strip reads it on every view pass.
  struct AddressLabel {
    const camera::SourceFamilies* families = nullptr;
    std::string address, label;
  };
  mutable std::optional<AddressLabel> address_label_;
  const std::string& address_label(const std::string& address) const;
  // The bar's menus for the view: from those items while they hold.
  std::vector<menus::Menu> view_bar_menus(const menus::Window& facts) const;
  // The key of the content to show now: the kept one while it holds.
  std::uint64_t content_key() const;
  // The panels beside the picture (the sidebar's panels, the Features
  // column, the activity drawer and the toolbar), kept across view passes
  // while every program change since they were made was a new picture of
  // the stage that changed nothing they show: a live camera's pass then
  // makes, matches and lays out only the stage. As kept_content_.
  mutable KeptContent kept_sides_;
  // What of the stage and the window the panels read that a new picture
  // could change: whether there is a picture, its size, its tools.
  struct SideFacts {
    bool picture = false;
    std::uint32_t width = 0, height = 0;
    bool histogram = false, focus = false;
    bool operator==(const SideFacts&) const = default;
  };
  SideFacts side_facts() const;
  // After a new picture was handled: the panels hold if it changed none of
  // that and nothing moves.
  void vouch_for_sides(const SideFacts& before);
  // The key of the panels to show now: the kept ones while they hold.
  std::uint64_t sides_key() const;
  // Everything under the menu bar: the stage, its panels and the sheets.
  ui::Element<Message> content_view(const Palette& palette) const;
  void apply_camera_selection();
  void autosave();
};

// The workbench's glue as the window's own files outside the class and its
// tests reach it: private to the class, forwarded here by name, so that the
// host and the rest of the program see only the window's contract above.
struct Inside {
#define RDV_INSIDE(name)                                    \
  template <class W, class... A>                            \
  static decltype(auto) name(W&& w, A&&... a) {             \
    return std::forward<W>(w).name(std::forward<A>(a)...);  \
  }
  RDV_INSIDE(activity_panel)
  RDV_INSIDE(analytics_card)
  RDV_INSIDE(apply_live_words)
  RDV_INSIDE(capture_model)
  RDV_INSIDE(capture_panel_context)
  RDV_INSIDE(commands_context)
  RDV_INSIDE(connect_bar_context)
  RDV_INSIDE(connect_bar_model)
  RDV_INSIDE(connect_to)
  RDV_INSIDE(feature_states)
  RDV_INSIDE(features_column_context)
  RDV_INSIDE(features_column_view)
  RDV_INSIDE(front_sheet)
  RDV_INSIDE(guide_model)
  RDV_INSIDE(jobs_context)
  RDV_INSIDE(measurements_context)
  RDV_INSIDE(menus_window)
  RDV_INSIDE(notices_message)
  RDV_INSIDE(open_in_browser)
  RDV_INSIDE(panel_list)
  RDV_INSIDE(remember_recent)
  RDV_INSIDE(save_prefs)
  RDV_INSIDE(selected_camera)
  RDV_INSIDE(settings_model)
  RDV_INSIDE(settings_window_view)
  RDV_INSIDE(setups_card)
  RDV_INSIDE(show_notice)
  RDV_INSIDE(stage_box)
  RDV_INSIDE(stage_context)
  RDV_INSIDE(stage_model)
  RDV_INSIDE(start_screenshot)
  RDV_INSIDE(strip_context)
  RDV_INSIDE(video_context)
  RDV_INSIDE(view_snapshot)
  RDV_INSIDE(welcome_model)
#undef RDV_INSIDE
  static decltype(auto) scene_table() { return Workbench::scene_table(); }
};

// The checks-only command of an exported plan, run in the output folder;
// none unless the plan's path, the folder and the executable are known and
// absolute, so a copied command never runs somewhere else.
std::optional<features::assistant::cards::ExportPreview> export_preview(const std::optional<std::filesystem::path>& plan,
                                                                         const std::filesystem::path& folder,
                                                                         const agents::CommandContext& context,
                                                                         std::string_view session);

// What a camera can do, as its family states it: the window never asks
// which transport a camera uses.
inline types::Capabilities capabilities(const Workbench& w, const types::CameraInfo& camera) {
  return w.families.get().describe(camera).capabilities;
}

// How the window moves: reduced motion as the desktop asks, and Efficient
// in force (view.cpp).
Motion motion(const Workbench& w);

// Inline, with the layout's header: the tick and every view ask them.
inline bool wide(const Workbench& w) { return features::layout::wide(*w.layout); }
// What the layout's panel flags depend on, and what its update reads.
inline features::layout::Panels layout_panels(const Workbench& w) {
  return {wide(w), w.selection.has_value(), w.prefs.sidebar_open, w.prefs.inspector_open};
}
inline bool sidebar_visible(const Workbench& w) {
  return features::layout::sidebar_visible(*w.layout, layout_panels(w));
}
inline bool inspector_visible(const Workbench& w) {
  return features::layout::inspector_visible(*w.layout, layout_panels(w));
}

// Every sheet the window can hold in front, in order of precedence
// (sheet_table.cpp); and whether one covers the window, those of the
// registration types in `except` (features::sheets::id_of) left out
// (sheets.cpp).
features::sheets::Table<Workbench> sheet_table();
bool sheet_covers(const Workbench& w, std::initializer_list<features::sheets::SheetId> except = {});

// The body's animated values at this pass, and their targets after a
// change: panels by the layout flags, toolbar and drawer by the hidden
// panels, the hint for 2 s after hiding them, the reveal when a camera
// arrives (panels.cpp).
stage::Animations layout_animations(const Workbench& w);
// The label of the newest step Undo (or Redo) would take back here; none
// when there is none, or when it is a camera's change and this window shows
// no camera (it is another window's; history.cpp).
std::optional<std::string> offered_step(const Workbench& w, bool undo);
// A sheet or editor is in front of the window, as the menus count them
// (menus.cpp).
bool menus_covered(const Workbench& w);

// The assistant as the window's other files read it (assistant_parts.cpp):
// whether its panel is open, the panel as the sheet window draws it (the
// Quick Command, or the task sheet when a task mode is chosen), the
// toolbar's progress of a task on view behind a closed panel, and its save
// dialogs closed as the event loop ends.
bool assistant_panel_open(const Workbench& w);
features::sheets::Front assistant_card(const Workbench& w, const Palette& palette);
std::optional<toolbar::AssistantProgress> assistant_progress(const Workbench& w);
void close_assistant_dialogs(Workbench& w);

// Who the window is in the session's activity: its actor and the assistant
// tasks it started; and the toolbar's status line for another
// participant's action still in progress (text, tooltip and level), none
// while there is none (client_activity.cpp).
features::activity_log::Own own_actors(const Workbench& w);
std::optional<features::client_activity::OtherLine> other_participant_line(const Workbench& w);

// Any operation for the camera under way, the window's or another client's;
// and the camera's newest frame overdue, as the status strip tells it
// (strip.cpp).
bool camera_busy(const Workbench& w, const std::string& camera);
bool stalled(const Workbench& w, const session::CameraSnapshot& camera);

// The resources' status line and its level, as the toolbar and the sheet
// show it (the message that opens the sheet is
// resources_msg(features::resources::Open{true})); and the storage panel's
// cache and limits, which the sheet's Disk reads (resources.cpp).
features::resources::Status resources_status(const Workbench& w);
features::resources::Storage resources_storage(const Workbench& w);
// The resources sheet's content, its editors those of the Settings and the
// storage panel.
ui::Element<Message> resources_sheet(const Workbench& w, const Palette& palette);

// What the analytics charts (analytics.cpp) and the storage panel
// (storage.cpp) read of the window.
features::analytics_sheet::Context analytics_context(const Workbench& w);
// The charts' layout for the window's width and appearance now.
analytics::chart::Layout analytics_layout(const Workbench& w);
features::storage_limits::Context limits_context(const Workbench& w);

// The refresh the preview is paced to: the measured one, else what the
// screen reports (refresh.cpp).
std::optional<std::chrono::nanoseconds> display_interval(const Workbench& w);

// The window's look in force: dark by its appearance (the system's when it
// follows it), and Efficient as last read from the process (view.cpp).
bool dark(const Workbench& w);
bool efficient(const Workbench& w);

// The picker whose destinations sheet is open, capture first; none. What
// Undo (true) or Redo would take back now: an open editor's form step,
// else the window history's newest entry; none while busy
// (destinations.cpp).
const features::destinations::Picker* sheet_picker(const Workbench& w);
std::optional<std::string> next_step_text(const Workbench& w, bool undo);

// What the dataset cards (dataset.cpp) and the sign-in sheet (sign_in.cpp)
// read of the window.
features::dataset_cards::Context cards_context(const Workbench& w);
features::sign_in::Context sign_in_context(const Workbench& w);

// The menus' edit request, for the window whose focused field it is for
// (keyboard.cpp).
std::optional<features::commands::EditRequest> edit_request(const Workbench& w, WindowId for_window);
// The window's keyboard root, which every window's tree sits in. Shortcut
// presses stay out of the widgets (the window's key subscription decides on
// them), and Escape the widgets left, or took, becomes the window's key
// press; a list popup opening or closing is reported. A new edit request is
// played to the focused field as its Ctrl key at the next redraw.
ui::Element<Message> keyboard_root(ui::Element<Message> content, std::optional<features::commands::EditRequest> edit);

// The assistant's Settings section expanded (open, showing a notice or
// holding a typed key; assistant_parts.cpp); the Settings footer, where a
// key typed and not yet saved, in the prompt measurement keys or that
// section, asks for Save key (settings.cpp).
bool assistant_settings_expanded(const Workbench& w);
ui::Element<Message> settings_footer(const Workbench& w, const Palette& palette);

// Closes every window and leaves the event loop.
Task exit_application();

// A camera as the stage and the recent cameras name it: its maker and
// model, else its label.
std::string camera_display_name(const camera::SourceFamilies& families, const types::CameraInfo& info);
// A recent camera's detail line: "{transport} · {address}" with any sign-in
// in the address redacted, else "{transport} · S/N {serial}".
std::string recent_detail(const types::CameraInfo& camera);

// The title of a window's camera: its model, with the address label (or
// serial number) when another connected camera has the same model.
std::string window_title(const Workbench& w);

// The about line: "Rudivedava {version} on linux {machine}".
using features::commands::about_line;


}  // namespace rudivedava::gui
