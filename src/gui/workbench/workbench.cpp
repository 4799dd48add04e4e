#include "gui/workbench/workbench.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "camera/failures.hpp"
#include "error/error.hpp"
#include "gui/elements/elements.hpp"
#include "gui/features/commands/view.hpp"
#include "gui/features/discovery/view.hpp"
#include "gui/features/notices/view.hpp"
#include "gui/format/format.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/subscriptions/watchers.hpp"
#include "gui/text_input/native_input.hpp"
#include "gui/title_click/title_click.hpp"
#include "gui/ui/elements.hpp"
#include "gui/ui/widgets.hpp"
#include "gui/widgets/keyboard_history.hpp"
#include "media/url.hpp"
#include "scheduling/time.hpp"
#include "storage/policy.hpp"

namespace rudivedava::gui {

namespace {

using namespace std::chrono_literals;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

constexpr auto kSaveWait = 5s;
constexpr std::size_t kRecentKept = 8;

// The session's activity as the window's activity subscription waits on it.
class ActivityWatch final : public WatchSource {
 public:
  explicit ActivityWatch(std::shared_ptr<session::Client> session) : session_(std::move(session)) {}
  std::uint64_t wait_activity(std::uint64_t seen, std::chrono::milliseconds timeout, std::stop_token stop) override {
    if (stop.stop_requested()) return seen;
    try {
      if (!watch_) watch_ = session_->watch(std::nullopt, session::activity_changes);
      const auto w = watch_->next(timeout);
      if (w.changed()) ++revision_;
      if (w.ended) std::this_thread::sleep_for(timeout);  // nothing more will change
    } catch (const std::exception&) {
      std::this_thread::sleep_for(timeout);
    }
    return revision_;
  }

 private:
  std::shared_ptr<session::Client> session_;
  std::unique_ptr<session::Watch> watch_;
  std::uint64_t revision_ = 0;
};

std::string display_name(const camera::SourceFamilies& families, const types::CameraInfo& info) {
  if (!info.vendor.empty() && !info.model.empty()) return info.vendor + " " + info.model;
  if (!info.model.empty()) return info.model;
  return format::camera_label(families, info.id);
}

}  // namespace

Workbench Workbench::boot(const Launch& launch, WindowId window) {
  Workbench w(launch.families.get(), launch.efficiency.get(), launch.resource_monitor.get());
  w.window = window;
  w.clock = launch.clock;
  w.now = w.booted_at = w.clock();
  features::layout::show_controls(w.layout, w.now);  // the controls show at first, then fade
  w.session = launch.session;
  w.session_name = launch.session_name;
  w.guide_sheet.agent_context = agents::CommandContext::current();
  w.opener = launch.opener;
  w.writer = launch.writer;
  w.quit_signal = launch.quit_flag;
  w.workers = launch.workers;
  w.key_store = launch.key_store;
  w.sign_ins = launch.sign_ins;
  features::sign_in::reload(w.sign_in, w.sign_in_context());
  w.update_checks = features::update_checks::boot(launch.update_checker);
  w.saved_prefs = launch.prefs;
  w.apply_prefs(launch.prefs.value_or(prefs::Prefs::defaults()));
  // Per-window keys come from the same record.
  if (launch.prefs) w.prefs = prefs::window_settings(w.prefs, *launch.prefs);
  if (launch.appearance) w.prefs.appearance = *launch.appearance;
  if (launch.ui_scale) w.prefs.ui_scale = *launch.ui_scale;
  w.prefs.include_simulator = w.prefs.include_simulator || launch.include_simulated || launch.screenshot.has_value();
  w.panel_sections = features::features_column::restore_open_sections(w.features_column, w.prefs.open_sections);
  w.video_panel.forward_chosen = media::is_network_source(w.prefs.forward_output);
  const float factor = prefs::scale_factor(w.prefs.ui_scale);
  w.stage.zoom.interface_scale = factor;
  w.layout.window_size = {launch.window_size.width / factor, launch.window_size.height / factor};
  // The start-up hands the window's setting to the process; the first
  // update pass only records it.
  w.efficiency.get().set_desktop_setting(performance::mode_of(w.prefs.performance));
  features::stage::apply_performance(w.stage, w.efficiency, w.prefs.performance);
  try {
    w.snapshot = w.session->snapshot(session::SnapshotRead::client_read);
  } catch (const std::exception&) {
  }
  w.apply_camera_selection();
  w.stage.zoom.stage = w.stage_box(true);
  // A screenshot run shows its scene's cameras, not what discovery finds.
  if (!launch.screenshot) w.boot_answers = w.start_looking_for_cameras();
  // After the discovery it sends, which takes what was said before.
  if (const auto& failure = launch.connect_failure)
    w.connect_bar_said(features::connect_bar::failed_at_launch(w.connect_bar, w.connect_bar_context(), failure->camera,
                                                               failure->error));
  return w;
}

void Workbench::apply_prefs(const prefs::Prefs& p) {
  // The panels, scopes and size stay this window's own.
  prefs = prefs::window_settings(p, prefs);
  // Fixed words hold one of the program's words, never a stored stranger.
  prefs.format = std::string(prefs::capture_format(p.format));
  prefs.forward_codec = std::string(prefs::forward_codec(p.forward_codec));
  prefs.quota_action = std::string(prefs::quota_action(p.quota_action));
}

prefs::Prefs Workbench::save_prefs() const {
  prefs::Prefs p = prefs;
  // The windowed size in standard-interface units.
  const float factor = prefs::scale_factor(prefs.ui_scale);
  p.window = prefs::WindowSize{layout.window_size.width * factor, layout.window_size.height * factor};
  p.open_sections = features::features_column::open_sections(features_column, panel_sections);
  return p;
}

std::vector<std::string> Workbench::camera_keys() const {
  if (selection) return {*selection};
  return {};
}

bool Workbench::pending_camera_address() const { return features::connect_bar::connecting(connect_bar, std::nullopt); }

void Workbench::refresh_camera_views() {
  // The host hands a window its camera between messages.
  ++window_changes_;
  if (camera_key != selection) {
    selection = camera_key;
    features::stage::camera_changed(stage, now);
  }
}

Task Workbench::focus_keep_running(bool) { return Task::focus_window(window); }

Task Workbench::finish_close(bool quit) { return sheets_message(features::sheets::FinishClose{quit}); }

Task Workbench::save_and_close(bool quit) {
  closing = quit ? host::Closing::to_quit : host::Closing::closing;
  if (saved_prefs && writer) {
    const auto p = save_prefs();
    writer->queue(p);
    std::optional<std::string> error;
    if (!writer->flush(kSaveWait))
      error = "The settings writer stopped before saving.";
    else
      error = writer->last_error();
    if (error) {
      // Nothing closes: the window stays with the dialog, the camera connected.
      closing = host::Closing::no;
      return sheets_message(features::sheets::SaveFailed{std::move(*error), quit});
    }
    saved_prefs = p;
  }
  closed = true;
  const WindowId id = window;
  // The settings window goes with the workbench it belongs to.
  const auto settings_id = std::exchange(settings_window, std::nullopt);
  features::settings_window::close(settings);
  return Task::step([id, settings_id](platform::Shell& shell, const Task::Publish&) {
    if (settings_id) shell.close_window(*settings_id);
    shell.close_window(id);
  });
}

Workbench Workbench::open_next(host::Opened&) const {
  // Every camera shows in this window; a second window is not opened yet.
  // Nothing asks the host for one (Connect to Camera says so in a notice),
  // and were it asked, the event loop would turn this into a notice too.
  throw Error(Category::unsupported, "a second workbench window is not available in this build yet");
}

Task Workbench::start_looking_for_cameras() { return discovery_message(features::discovery::DiscoverCameras{}); }

features::discovery::Context Workbench::discovery_context() const {
  return {.now = now, .include_simulator = prefs.include_simulator};
}

Task Workbench::discovery_said(features::discovery::Update u) {
  auto& said = u.said;
  if (said.underway || said.answered) ++window_changes_;
  if (said.scan_asked) features::guide_sheet::close(guide_sheet);
  // Something new is under way: what was said about the last one goes.
  if (said.underway) notices_message(features::notices::Withdraw{});
  if (said.error) show_notice(std::move(*said.error), std::nullopt, notice::Level::error);
  return std::move(u.task).map(discovery_msg);
}

Task Workbench::discovery_message(const features::discovery::Msg& m) {
  return discovery_said(features::discovery::update(discovery, m, discovery_context(), sender()));
}

Task Workbench::discovery_upkeep() {
  const features::discovery::Pace pace{.focused = layout.focused,
                                       .busy = screenshot_run || snapshot.active_camera || !snapshot.cameras.empty() ||
                                               features::sheets::has_modal(open_sheets()) || features::connect_bar::connecting(connect_bar, std::nullopt)};
  return discovery_said(features::discovery::rediscovery_upkeep(discovery, discovery_context(), pace, sender()));
}

welcome::Model Workbench::welcome_model() const {
  features::discovery::WelcomeFacts facts;
  for (const auto& c : snapshot.cameras) facts.session_cameras.push_back(c.info);
  facts.recent = prefs.recent;
  for (auto& camera : features::connect_bar::cameras_connecting(connect_bar))
    facts.connecting.insert(std::move(camera));
  facts.moving = !motion().reduce_motion;
  facts.bar = connect_bar_model();
  facts.capabilities = [this](const types::CameraInfo& c) { return capabilities(c); };
  return features::discovery::welcome_model(discovery, std::move(facts), now);
}

void Workbench::notices_message(const features::notices::Msg& m) {
  features::notices::update(notices, m, notices_context());
}

void Workbench::report_failure(std::string_view what) {
  notices_message(features::notices::failure(what, selection));
}

const session::CameraSnapshot* Workbench::find_selected_camera() const {
  const auto& cameras = snapshot.cameras;
  for (std::size_t i = 0; i < cameras.size(); ++i)
    if (same_id(cameras[i].info.id, *selection)) {
      selected_index_ = i;
      return &cameras[i];
    }
  return nullptr;
}

void Workbench::apply_camera_selection() {
  if (selection && !selected_camera()) {
    selection.reset();
    features::stage::camera_gone(stage);
  }
  if (!selection && snapshot.active_camera) {
    for (const auto& c : snapshot.cameras)
      if (c.info.id == *snapshot.active_camera) {
        selection = c.info.id;
        features::stage::stream_changed(stage, now);
      }
  }
  // Assigned only when it moved: most passes keep the camera.
  if (camera_key.has_value() != selection.has_value() || (selection && !same_id(*camera_key, *selection)))
    camera_key = selection;
}

void Workbench::remember_recent(const std::string& camera) {
  // An address whose query may hold a token is not kept among the recent ones.
  if (format::redacted_url(camera) != camera) return;
  // The newest first, once each.
  std::erase_if(prefs.recent, [&](const prefs::Recent& r) { return r.target == camera; });
  prefs::Recent r;
  r.target = camera;
  for (const auto& k : features::discovery::found(discovery))
    if (k.id == camera) r.label = display_name(families, k);
  prefs.recent.insert(prefs.recent.begin(), std::move(r));
  if (prefs.recent.size() > kRecentKept) prefs.recent.resize(kRecentKept);
}

void Workbench::autosave() {
  if (closing != host::Closing::no || !saved_prefs || !writer) return;
  const auto collected = save_prefs();
  if (collected == *saved_prefs) {
    prefs_change_mark.reset();
    return;
  }
  if (!prefs_change_mark) prefs_change_mark = now;
  if (now - *prefs_change_mark < kPrefsRest) return;
  prefs_change_mark.reset();
  saved_prefs = collected;
  writer->queue(collected);
}

Task Workbench::tick() {
  // A plain read first: the exchange is a locked write on every tick.
  if (quit_signal && quit_signal->load(std::memory_order_relaxed) && quit_signal->exchange(false))
    return Task::message(msg::QuitAll{});
  Task answered = std::exchange(boot_answers, {});
  // An idle tick with nothing said pays no more than this look.
  if (notices.shown) features::notices::upkeep(notices, notices_context());
  const bool idle = !screenshot_requests() && !discovery.searching && !discovery.scanning &&
                    !features::features_column::in_flight(features_column, std::nullopt) &&
                    !features::capture_panel::sent_for(capture_panel, std::nullopt) &&
                    features::connect_bar::in_flight(connect_bar) == 0 &&
                    (layout.window_hidden || features::stage::frames_quiet(stage, now));
  const auto* before = selected_camera();
  const bool was_streaming = before && before->streaming;
  try {
    const auto read = idle ? session::SnapshotRead::quiet : session::SnapshotRead::client_read;
    // A record the window has not drawn over is kept while the session's
    // would be the same: an idle window does not copy every camera's
    // record on every tick.
    if (snapshot.revision == 0 || screenshot_run || scene_over_snapshot())
      snapshot = session->snapshot(read);
    else if (auto fresh = session->snapshot_since(read, snapshot.revision))
      snapshot = std::move(*fresh);
  } catch (const std::exception&) {
    // The session is shutting down; the last snapshot stays (its revision
    // with it, as nothing of it changed).
  }
  if (scene.fixture.active()) show_scene_fixture();
  show_scene_samples();
  // Nothing the upkeep of the snapshot and the window's state reads has
  // changed since its last pass: those steps would change nothing. A
  // change counted from here on (a step below sending an operation) makes
  // the next pass do them.
  const std::pair seen{snapshot.revision, window_changes_};
  const bool quiet = seen.first != 0 && seen == upkept_ && selection == upkept_selection_ && !screenshot_run &&
                     !scene_over_snapshot();
  upkept_ = seen;
  if (!quiet) apply_camera_selection();
  Task said = assistant_said(features::assistant::upkeep(assistant, assistant_context()));
  features::connect_bar::drop_stale_check(connect_bar, connect_bar_context());
  Task connecting = connect_upkeep();
  features::activity_log::update(activity_log, features::activity_log::LogRead{}, activity_log_context());
  Task sampling = features::resources::upkeep(resources, resources_context()).map(resources_msg);
  Task checking = update_checks_said(features::update_checks::upkeep(update_checks, update_checks_context()));
  // With records kept, the stream rates and stalls go by the clock.
  if (!quiet || features::status_strip::keeps_records(status_strip))
    features::status_strip::update(status_strip, features::status_strip::SnapshotRead{}, {snapshot, now, scene.frame_ages});
  if (auto said = features::stage::watch_preview(stage, stage_context(), efficiency,
                                                  {screenshot_run.has_value(), layout.window_hidden,
                                                   layout.focused_window == window}))
    show_notice(std::move(said->text), std::move(said->detail), notice::Level::info);
  if (!quiet) {
    // None of the steps below changes the selection or the snapshot: the
    // camera is looked up once for them.
    const auto* after = selected_camera();
    follow_feature_texts(after);
    const auto column = features_column_context(after);
    features::features_column::note_feature_list(features_column, column);
    features::features_column::follow_camera(features_column, column);
    const bool streaming = after && after->streaming;
    if (streaming != was_streaming) features::stage::stream_changed(stage, now);
    features::stage::note_losses(stage, snapshot.cameras, now);
    if (upkept_selection_ != selection) upkept_selection_ = selection;
  }
  features::picture_tools::take_measurements(picture_tools);
  features::layout::fade_controls(layout, now, [this] { return motion(); });
  autosave();
  Task looking = discovery_upkeep();
  // A camera that stopped keeps its last picture; a new one gets a first look.
  if (selection && !stage.picture.stage_frame) features::stage::refresh(stage, stage_context());
  Task out = std::move(answered);
  out.join(std::move(connecting));
  out.join(std::move(looking));
  out.join(assistant_said(features::assistant::take_hand_back(assistant, assistant_context())));
  out.join(std::move(said));
  out.join(features::capture_panel::background_jobs(capture_panel, background_context(), workers.get())
               .map(capture_panel_msg));
  out.join(sign_in_said(features::sign_in::upkeep(sign_in)));
  out.join(std::move(sampling));
  out.join(std::move(checking));
  if (sidebar_visible())
    if (auto reading = features::storage_limits::refresh(storage_limits, limits_context(), workers.get(), now))
      out.join(std::move(*reading).map(limits_message));
  if (auto chart = features::measurements::refresh(measurements, measurements_context()))
    out.join(std::move(*chart).map(measurements_msg));
  return out;
}

features::layout::Context Workbench::layout_context() const {
  return {layout_panels(), now, motion(), window, settings_window};
}

Task Workbench::layout_message(const features::layout::Msg& m) {
  auto u = features::layout::update(layout, m, layout_context());
  if (u.said.sidebar_open) prefs.sidebar_open = *u.said.sidebar_open;
  if (u.said.inspector_open) prefs.inspector_open = *u.said.inspector_open;
  if (u.said.tab) prefs.tab = *u.said.tab == 1 ? prefs::Tab::forward : prefs::Tab::capture;
  if (u.said.close_guide) features::guide_sheet::close(guide_sheet);
  return std::move(u.task).map(layout_msg);
}

features::copied_and_dismissed::Context Workbench::copied_and_dismissed_context() const {
  return {now, snapshot.cameras, [this] { return features::activity_log::activity_log_text(snapshot); }};
}

Task Workbench::copied_and_dismissed_message(const features::copied_and_dismissed::Msg& m) {
  return features::copied_and_dismissed::update(copied_and_dismissed, m, copied_and_dismissed_context())
      .map([](features::copied_and_dismissed::Msg inner) -> Message {
        return msg::CopiedAndDismissed{std::move(inner)};
      });
}

features::stage::Context Workbench::stage_context(const session::CameraSnapshot* selected) const {
  return {selection, selected, session, resource_monitor.get(), now, booted_at, efficient(), layout.display_interval,
          scene.picture_frozen};
}

Task Workbench::stage_message(const features::stage::Msg& m) {
  auto u = features::stage::update(stage, m, stage_context());
  if (u.said.taken) features::picture_tools::note_frame(picture_tools, u.said.taken, true, tools_context());
  return std::move(u.task).map(stage_msg);
}

Task Workbench::update_window(Message message) {
  // An edit from the accessibility service counts while it is current.
  if (auto* edit = const_cast<Message&>(unwrapped(message)).get<msg::NativeEdit>()) {
    Task t;
    text_input::unwrap_edit(*edit, [&](Message inner) { t = update_window(std::move(inner)); });
    return t;
  }
  now = clock();
  const Message& m = unwrapped(message);
  if (!m.is<msg::SessionChanged>()) ++window_changes_;
  // The settings window's own events (its close button, its size).
  if (Task t; settings_window_event(message, t)) return t;
  Task t;
  try {
    t = handle_message(m);
  } catch (const std::exception& e) {
    // Whatever a handler throws ends here, as a notice; the pass goes on.
    report_failure(e.what());
  }
  features::stage::apply_performance(stage, efficiency, prefs.performance);
  const auto* c = selected_camera();
  retarget_layout(c);
  features::stage::follow_pass(stage, stage_context(c), stage_box(true));
  // A sequence that waits to take its frame draws on every display frame.
  screenshot_wants_frames = screenshot_run && screenshot_run->sequence && screenshot_run->armed && !screenshot_run->in_flight;
  return t;
}

Task Workbench::handle_message(const Message& m) {
  if (m.is<msg::SessionChanged>()) {
    // While a run prepares its frame, the driver's step is the tick's only work.
    if (screenshot_run && screenshot_run->armed) return screenshot_step();
    Task t = tick();
    if (screenshot_run) t.join(screenshot_step());
    return t;
  }
  if (m.is<msg::FrameTick>() && screenshot_run && screenshot_run->sequence && screenshot_run->armed &&
      !screenshot_run->in_flight)
    return screenshot_step();
  if (const auto* shot = m.get<msg::ScreenshotReady>())
    return screenshot_taken(Image{static_cast<std::uint32_t>(shot->value), shot->extra, shot->bytes});
  if (const auto* s = m.get<msg::Stage>()) return stage_message(s->msg);
  if (const auto* a = m.get<msg::ScreenshotCameraAnswered>()) {
    screenshot_camera_answered(*a);
    return {};
  }
  if (const auto* c = m.get<msg::CapturePanel>()) return capture_panel_message(c->msg);
  if (const auto* l = m.get<msg::Layout>()) return layout_message(l->msg);
  if (const auto* s = m.get<msg::ScaleFactor>()) return layout_message(features::layout::Scaled{s->window, s->factor});
  if (const auto* f = m.get<msg::FeaturesColumn>()) return features_column_message(f->msg);
  if (const auto* t = m.get<msg::PictureTools>()) return picture_tools_message(t->msg);
  if (const auto* t = m.get<msg::ToggleSection>()) {
    // The tags and dataset cards' sections (the panels' own cards send
    // their panel's messages).
    if (t->section == capture::tags_section()) panel_sections.capture_tags_open = !panel_sections.capture_tags_open;
    else if (t->section == capture::dataset_section()) panel_sections.dataset_open = !panel_sections.dataset_open;
    return {};
  }
  if (const auto* v = m.get<msg::VideoPanel>()) return video_panel_message(v->msg);
  if (const auto* r = m.get<msg::RevealFile>()) {
    if (!opener || r->path.empty()) return {};
    try {
      opener->reveal(r->path);
    } catch (const std::exception& e) {
      show_notice(fmt::format("Could not show {} in the file manager", std::filesystem::path(r->path).filename().string()),
                  std::string(e.what()), notice::Level::error);
    }
    return {};
  }
  if (const auto* g = m.get<msg::GuideSheet>()) return guide_sheet_message(g->msg);
  if (const auto* c = m.get<msg::Commands>()) return commands_message(c->msg);
  if (const auto* k = m.get<msg::KeyPressed>()) return commands_message(features::commands::Press{k->chord, k->captured});
  if (const auto* f = m.get<msg::FocusNext>()) return commands_message(features::commands::MoveFocus{f->shift});
  if (const auto* c = m.get<msg::MenuCommand>())
    return commands_message(features::commands::Menu{c->command, c->argument});
  if (const auto* d = m.get<msg::DatasetCards>()) return dataset_cards_message(d->msg);
  if (const auto* j = m.get<msg::ScheduledJobs>()) return scheduled_jobs_message(j->msg);
  if (const auto* s = m.get<msg::StorageLimits>()) return storage_limits_message(s->msg);
  if (const auto* s = m.get<msg::SettingsWindow>()) return settings_message(s->msg);
  if (const auto* a = m.get<msg::AnalyticsSheet>()) return measurements_message(a->msg);
  if (const auto* a = m.get<msg::Assistant>()) return assistant_message(a->msg);
  // A double click in the window's drag area, as the desktop's setting says.
  if (m.is<msg::MainWindowAction>()) return title_double_click(window);
  // The platform's news of the window's chrome is the layout's.
  if (const auto* r = m.get<msg::MainWindowResized>())
    return layout_message(features::layout::Resized{{r->width, r->height}});
  if (const auto* r = m.get<msg::RefreshInterval>()) return layout_message(features::layout::DisplayRefresh{r->interval});
  if (const auto* f = m.get<msg::WindowFocused>()) {
    sheets_message(features::sheets::InUse{f->window});
    return layout_message(features::layout::Focused{f->window});
  }
  if (const auto* u = m.get<msg::WindowUnfocused>()) return layout_message(features::layout::Unfocused{u->window});
  if (const auto* o = m.get<msg::OcclusionChanged>()) return layout_message(features::layout::Occluded{o->occluded});
  if (const auto* a = m.get<msg::SystemAppearance>())
    return layout_message(features::layout::Appearance{a->appearance == 1});
  if (const auto* c = m.get<msg::CloseRequested>()) return sheets_message(features::sheets::CloseRequested{c->window});
  if (const auto* s = m.get<msg::Sheets>()) return sheets_message(s->msg);
  if (const auto* r = m.get<msg::Resources>()) return resources_message(r->msg);
  if (const auto* u = m.get<msg::UpdateChecks>()) return update_checks_message(u->msg);
  if (const auto* s = m.get<msg::SignIn>()) return sign_in_message(s->msg);
  if (const auto* d = m.get<msg::Discovery>()) return discovery_message(d->msg);
  if (const auto* c = m.get<msg::ConnectBar>()) return connect_bar_message(c->msg);
  if (const auto* c = m.get<msg::CopiedAndDismissed>()) return copied_and_dismissed_message(c->msg);
  if (const auto* a = m.get<msg::AdoptPrefs>()) {
    if (const auto* p = a->prefs.get()) {
      apply_prefs(*p);
      // Another window wrote this record: only this window's own keys may
      // still differ from what is on disk.
      if (saved_prefs) saved_prefs = prefs::window_settings(*p, *saved_prefs);
    }
    return {};
  }
  if (const auto* n = m.get<msg::Notices>()) {
    notices_message(n->msg);
    return {};
  }
  return {};
}

bool Workbench::dark() const {
  switch (prefs.appearance) {
    case prefs::Appearance::dark: return true;
    case prefs::Appearance::light: return false;
    case prefs::Appearance::system: break;
  }
  return layout.system_dark;
}

Motion Workbench::motion() const {
  return {display_flags().reduce_motion, efficient()};
}

bool Workbench::efficient() const {
  return efficiency.get().efficient();
}

const Theme& Workbench::theme(WindowId id) const {
  // Only the window with the focus has the coloured accent.
  const bool active = layout.focused && (!settings_window || layout.focused_window.value_or(window) == id);
  return style::theme_for(active, dark(), display_flags().increase_contrast);
}

std::string window_title(const Workbench& w) {
  const auto* c = w.selected_camera();
  if (!c) return "Rudivedava";
  const std::string& model = c->info.model;
  const auto same = std::count_if(w.snapshot.cameras.begin(), w.snapshot.cameras.end(),
                                  [&](const session::CameraSnapshot& o) { return o.info.model == model; });
  if (same < 2) return model;
  // Two of one model: the address tells them apart, else the serial number.
  if (c->info.address) {
    const std::string label = format::camera_label(w.families, *c->info.address);
    return label.empty() ? model : fmt::format("{} · {}", model, label);
  }
  return fmt::format("{} · S/N {}", model, c->info.serial);
}

std::string Workbench::title(WindowId id) const {
  if (settings_window && id == *settings_window) return "Settings";
  if (id == window) return window_title(*this);
  return "Rudivedava";
}

float Workbench::scale_factor(WindowId id) const {
  if (id == window || (settings_window && id == *settings_window)) return prefs::scale_factor(prefs.ui_scale);
  return 1.0f;
}

stage::Model Workbench::stage_model() const {
  stage::Model m;
  m.window_width = layout.window_size.width;
  if (const auto* c = selected_camera()) {
    m.connected = stage::Camera{display_name(families, c->info), capabilities(c->info), c->streaming, c->frames, c->fps};
    m.status_message = features::copied_and_dismissed::camera_problem(copied_and_dismissed, snapshot.cameras, c->info.id);
  }
  m.controls = animated_value(layout.controls_anim, now, motion());
  m.pointer_throttle_passed = features::layout::pointer_throttle_passed(layout, now);
  m.selected = selection;
  features::stage::model(stage, stage_context(), stage_box(false), m);
  m.capture_pending = features::capture_panel::capturing(capture_panel, selection);
  m.command_busy = features::features_column::stream_pending(features_column, selection);
  m.network_scan_pending = discovery.scanning;
  m.disconnect_pending = features::connect_bar::disconnecting(connect_bar, selection) ||
                         features::connect_bar::connecting(connect_bar, selection);
  m.reopen_needed = selection && connect_bar.reopen_needed.count(*selection) > 0;
  m.frame_instant = now;
  m.spinner_epoch = booted_at;
  const stage::Animations a = layout_animations();
  m.reveal = a.reveal;
  m.image_only = layout.image_only;
  m.welcome = a.welcome;
  m.moving = a.moving;
  features::picture_tools::model(picture_tools, tools_context(),
                                 {stage.picture.stage_frame ? &*stage.picture.stage_frame : nullptr, stage.zoom,
                                  stage_box(false)},
                                 m);
  return m;
}

ui::Element<Message> Workbench::view(WindowId id) const {
  if (settings_window && id == *settings_window) return settings_window_view();
  const Palette& palette = Palette::from(theme(window));
  auto model = stage_model();
  auto stack = std::make_unique<ui::Stack<Message>>();
  auto welcome = std::make_unique<ui::Responsive<Message>>(
      [m = welcome_model(), families = families, &palette](Size room) { return welcome::view(m, families.get(), palette, room); });
  stage::Slots slots;
  slots.sidebar = panel_list(palette);
  slots.features = features_column_view(palette);
  slots.activity = activity_panel(palette);
  slots.toolbar = toolbar(palette);
  slots.status = features::status_strip::view(status_strip, strip_context(), palette);
  // In a narrow window the first-frame panel stays clear of the slide-overs.
  if (const auto a = layout_animations(); !wide()) {
    if (slots.sidebar && stage::panel_visible(a.sidebar, a.sidebar_opening))
      model.inset_left = stage::panel_width(a.sidebar, a.sidebar_opening);
    if (slots.features && stage::panel_visible(a.features, a.features_opening))
      model.inset_right = stage::panel_width(a.features, a.features_opening);
  }
  stack->push(stage::body(layout.window_size.width, layout_animations(), std::move(slots),
                          stage::view(model, palette, std::move(welcome)), palette));
  if (notices.shown)
    stack->push(features::notices::view(*notices.shown, layout.window_size.width, palette, notices_msg));
  auto content = std::make_unique<ui::Container<Message>>(std::move(stack));
  content->id = ui::named_id("workbench-root");
  content->width = Length::fill();
  content->height = Length::fill();
  // Nothing inside takes input while a close is finished or the dialog asks.
  ui::Element<Message> root = features::sheets::blocked_scope(std::move(content), closing != host::Closing::no);
  root = sheets_view(std::move(root), palette);
  root = features::commands::keyboard_root(std::move(root));
  // The frame on screen, for pacing the picture against what is drawn.
  return std::make_unique<pacing::Observer>(std::move(root), stage.draws, features::stage::shown(stage, stage_context()),
                                            stage_msg(features::stage::PreviewWake{}));
}

std::optional<Subscription> Workbench::frame_watcher() const {
  auto watcher = features::stage::subscriptions(stage, stage_context());
  if (!watcher) return std::nullopt;
  return std::move(*watcher).map("stage", [](features::stage::Msg m) { return stage_msg(std::move(m)); });
}

Subscription Workbench::activity_watcher() const {
  if (!activity_) activity_ = std::make_shared<ActivityWatch>(session);
  return watch_activity_stream(activity_);
}

PollFacts Workbench::poll_facts() const {
  PollFacts f;
  f.needs_quick_poll = screenshot_requests() || discovery.searching || discovery.scanning ||
                       features::connect_bar::in_flight(connect_bar) > 0 ||
                       features::capture_panel::sent_for(capture_panel, std::nullopt) ||
                       features::features_column::in_flight(features_column, std::nullopt);
  if (screenshot_run) {
    f.screenshot = ScreenshotRun::running;
    f.screenshot_step_pending = screenshot_run->armed || screenshot_run->in_flight || screenshot_run->single ||
                                screenshot_run->sequence.has_value();
  }
  f.hidden = layout.window_hidden;
  const auto* c = selected_camera();
  f.camera_streaming = c && c->streaming;
  f.focused = layout.focused;
  return f;
}

Subscription Workbench::accessibility_channel() const {
  return listener("accessibility", [](const platform::Event&, bool) -> std::optional<Message> { return std::nullopt; });
}

}  // namespace rudivedava::gui
