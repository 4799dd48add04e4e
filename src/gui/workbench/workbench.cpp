// One window's start, its preferences, and the contexts and messages of the
// features it reads most (routing.cpp sends each message to its part).
#include "gui/workbench/workbench.hpp"
#include "gui/features/activity_log/activity_log.hpp"
#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"
#include "gui/features/dataset_cards/dataset_cards.hpp"
#include "gui/features/destinations/destinations.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/notices/notices.hpp"
#include "gui/features/picture_tools/picture_tools.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/features/sign_in/sign_in.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/features/video_panel/video_panel.hpp"

#include <fmt/format.h>

#include "gui/runtime/accessibility/scroll.hpp"
#include "gui/workbench/jobs/jobs.hpp"
#include "gui/workbench/menus/native.hpp"
#include "gui/platform/global_menu.hpp"
#include "gui/prefs/writer.hpp"
#include "gui/runtime/accessibility/native_edit.hpp"
#include "gui/title_click/title_click.hpp"
#include "gui/runtime/window/window.hpp"
#include "gui/workbench/update_step.hpp"
#include "match/match.hpp"
#include "media/url.hpp"
#include "naming/naming.hpp"

namespace rudivedava::gui {

Workbench Workbench::boot(const Launch& launch, WindowId window) {
  Workbench w(launch.families.get(), launch.efficiency.get(), launch.resource_monitor.get());
  w.window = window;
  w.clock = launch.clock;
  w.wall_clock = launch.wall_clock;
  w.now = w.booted_at = w.clock();
  features::layout::show_controls(*w.layout, w.now);  // the controls show at first, then fade
  w.session = launch.session;
  w.session_name = launch.session_name;
  w.guide_sheet->agent_context = agents::CommandContext::current();
  w.opener = launch.opener;
  w.writer = launch.writer;
  w.quit_signal = launch.quit_flag;
  w.workers = launch.workers;
  w.key_store = launch.key_store;
  w.sign_ins = launch.sign_ins;
  w.attach_assistant(launch);
  // The store is read on the sign-in worker; the list comes with the first tick.
  Task saved_sign_ins = lifted<msg::SignIn>(std::move(features::sign_in::reload(*w.sign_in, sign_in_context(w)).task));
  w.update_checks = features::update_checks::boot(launch.update_checker, launch.update_checks_shared, w.booted_at);
  w.saved_prefs = launch.prefs;
  w.apply_prefs(launch.prefs.value_or(prefs::Prefs::defaults()));
  // Per-window keys come from the same record.
  if (launch.prefs) w.prefs = prefs::window_settings(w.prefs, *launch.prefs);
  if (launch.appearance) w.prefs.appearance = *launch.appearance;
  if (launch.ui_scale) w.prefs.ui_scale = *launch.ui_scale;
  w.prefs.include_simulator = w.prefs.include_simulator || launch.include_simulated || launch.screenshot.has_value();
  w.panel_sections = features::features_column::restore_open_sections(*w.features_column, w.prefs.open_sections);
  features::picture_tools::start_open(*w.picture_tools, w.prefs.exposure_open, w.prefs.focus_open);
  w.video_panel->forward_chosen = media::is_network_source(w.prefs.forward_output);
  // A window opens on its choice, not on its way there.
  w.video_panel->output_anim.jump(features::video_panel::forwarding(*w.video_panel, w.prefs) ? 1 : 0);
  features::storage_limits::start_open(*w.storage_limits, w.panel_sections.storage_open);
  w.pickers = features::destinations::boot(w.now);
  const float factor = prefs::scale_factor(w.prefs.ui_scale);
  w.stage->zoom.interface_scale = factor;
  w.layout->window_size = {launch.window_size.width / factor, launch.window_size.height / factor};
  // The start-up hands the window's setting to the process; the first
  // update pass only records it.
  w.efficiency.get().set_desktop_setting(performance::mode_of(w.prefs.performance));
  features::stage::apply_performance(*w.stage, w.efficiency, w.prefs.performance);
  try {
    w.snapshot = w.session->snapshot(session::SnapshotRead::client_read);
  } catch (const std::exception&) {
  }
  w.apply_camera_selection();
  w.stage->zoom.stage = w.stage_box(true);
  // A screenshot run shows its scene's cameras, not what discovery finds.
  if (!launch.screenshot) {
    w.boot_answers = w.start_looking_for_cameras();
    w.boot_answers.join(lifted<msg::DatasetCards>(
        features::dataset_cards::resume_auto(*w.dataset_cards, cards_context(w), w.sender())));
  }
  w.boot_answers.join(std::move(saved_sign_ins));
  if (const auto& d = launch.prefs_damaged) {
    const std::string file = d->file.string();
    const std::string moved = d->moved_to ? d->moved_to->string() : std::string();
    const notice::DamagedPrefs said{file, d->cause, d->fell_back,
                                    d->moved_to ? std::optional<std::string_view>(moved) : std::nullopt,
                                    d->move_failure};
    w.show_notice(notice::damaged_prefs_title(said), notice::damaged_prefs_detail(said), notice::Level::warning);
  }
  // The camera the command line connected streams as one connected here
  // would ("Start the live view when a camera connects").
  if (launch.connected_camera && !launch.screenshot)
    for (const auto& c : w.snapshot.cameras)
      if (c.info.id == *launch.connected_camera) w.boot_answers.join(w.start_connected(c.info));
  // After the discovery it sends, which takes what was said before.
  if (const auto& failure = launch.connect_failure)
    w.deliver<msg::ConnectBar>(features::connect_bar::failed_at_launch(*w.connect_bar, w.connect_bar_context(),
                                                                       failure->camera, failure->error));
  return w;
}

void Workbench::apply_prefs(const prefs::Prefs& p) {
  const std::string format = prefs.format;
  // The panels, scopes and size stay this window's own.
  prefs = prefs::window_settings(p, prefs);
  // Fixed words hold one of the program's words, never a stored stranger.
  prefs.format = std::string(prefs::capture_format(p.format));
  // The format is shared and the file name this window's own: a format
  // another window chose takes the name along as one chosen here would.
  prefs.output = naming::follow_format(prefs.output, format, prefs.format);
  prefs.forward_codec = std::string(prefs::forward_codec(p.forward_codec));
  prefs.quota_action = std::string(prefs::quota_action(p.quota_action));
}

prefs::Prefs Workbench::save_prefs() const {
  prefs::Prefs p = prefs;
  // The windowed size in standard-interface units.
  const float factor = prefs::scale_factor(prefs.ui_scale);
  p.window = prefs::WindowSize{layout->window_size.width * factor, layout->window_size.height * factor};
  p.open_sections = features::features_column::open_sections(*features_column, panel_sections);
  // The tools as they are now, opened or closed by hand, by an undo or by
  // a microscope's first showing.
  p.exposure_open = features::picture_tools::histogram_shown(*picture_tools);
  p.focus_open = features::picture_tools::focus_shown(*picture_tools);
  return p;
}

std::vector<std::string> Workbench::camera_keys() const {
  std::vector<std::string> keys;
  keys.reserve(snapshot.cameras.size());
  for (const auto& c : snapshot.cameras) keys.push_back(c.info.id);
  return keys;
}

bool Workbench::pending_camera_address() const { return features::connect_bar::connecting(*connect_bar, std::nullopt); }

void Workbench::refresh_camera_views() {
  // The host hands a window its camera between messages.
  ++window_changes_;
  if (camera_key != selection) {
    selection = camera_key;
    features::stage::camera_changed(*stage, now);
  }
}

Task Workbench::focus_keep_running(bool quit) {
  Task t = Task::focus_window(window);
  if (quit) t.join(sheets_message(features::sheets::AskQuitAssistant{}));
  return t;
}

Task Workbench::finish_close(bool quit) { return sheets_message(features::sheets::FinishClose{quit}); }

Task Workbench::save_and_close(bool quit) {
  closing = quit ? host::Closing::to_quit : host::Closing::closing;
  using Reply = jobs::OneShot<std::optional<std::string>>;
  auto [done, prefs_reply] = Reply::make();
  final_record.reset();
  if (saved_prefs && writer) {
    final_record = save_prefs();
    auto written = std::make_shared<Reply::Sender>(std::move(done));
    writer->queue(*final_record, [written](std::optional<std::string> error) { written->send(std::move(error)); });
  } else {
    done.send(std::nullopt);  // nothing to write
  }
  return settle_saves_task(std::move(prefs_reply), close_assistant());
}

Task Workbench::settings_saved(const msg::SettingsSaved& saved) {
  const host::Closing kind = std::exchange(closing, host::Closing::no);
  auto record = std::exchange(final_record, std::nullopt);
  const bool quit = kind == host::Closing::to_quit;
  if (saved.error) {
    // Nothing closes: the window stays with the dialog, the camera connected.
    if (kind == host::Closing::no) {
      show_notice("Could not save settings", *saved.error, notice::Level::error);
      return {};
    }
    return sheets_message(features::sheets::SaveFailed{*saved.error, quit});
  }
  if (kind == host::Closing::no) return {};  // a save outside a close
  if (record) saved_prefs = std::move(record);
  closing = kind;
  closed = true;
  const WindowId id = window;
  // The settings window goes with the workbench it belongs to.
  const auto settings_id = std::exchange(settings_window, std::nullopt);
  features::settings_window::close(*settings);
  Task out = Task::step([id, settings_id](platform::Shell& shell, const Task::Publish&) {
    if (settings_id) shell.close_window(*settings_id);
    shell.close_window(id);
  });
  // A window closed beside others lets its camera go; the last one's goes
  // with the session when the program ends.
  if (!quit && !only_window && selection)
    out.join(connect_bar_message(features::connect_bar::DisconnectCamera{*selection, false}));
  return out;
}

Task Workbench::start_looking_for_cameras() { return discovery_message(features::discovery::DiscoverCameras{}); }

features::discovery::Context Workbench::discovery_context() const {
  // What is in front besides the guide, which a scan replaces.
  return {.now = now,
          .include_simulator = prefs.include_simulator,
          .covered = sheet_covers(*this, {features::sheets::id_of<window_sheets::QuickGuideSheet>,
                                   features::sheets::id_of<window_sheets::AgentBriefingSheet>,
                                   features::sheets::id_of<window_sheets::NetworkReportSheet>}) ||
                     features::sheets::prompting(*sheets),
          .guide_sheet_open = guide_sheet->open,
          .camera_connected = !snapshot.cameras.empty(),
          .notice_shown = notices->shown.has_value()};
}

Task Workbench::discovery_message(const features::discovery::Msg& m) {
  return deliver<msg::Discovery>(features::discovery::update(*discovery, m, discovery_context(), sender()));
}

Task Workbench::discovery_upkeep() {
  // A camera another application holds is a connect under way between its
  // tries too: the window waits for it, it is not looking for cameras.
  const features::discovery::Pace pace{.focused = layout->focused,
                                       .busy = screenshot_run || snapshot.active_camera || !snapshot.cameras.empty() ||
                                               sheet_covers(*this) ||
                                               features::connect_bar::connecting(*connect_bar, std::nullopt) ||
                                               connect_bar->waiting.has_value()};
  // The context and the sender are made only for a rediscovery that starts.
  if (!features::discovery::rediscovery_due(*discovery, now, pace)) return {};
  return deliver<msg::Discovery>(features::discovery::rediscover(*discovery, discovery_context(), sender()));
}

const session::log::LogList& Workbench::drawer_logs() const {
  if (notices->said.empty()) return snapshot.logs;
  auto& d = drawer_logs_;
  if (!d || !d->logs.shares(snapshot.logs) || !d->said.shares(notices->said))
    d = DrawerLogs{snapshot.logs, notices->said, features::notices::with_said(snapshot.logs, *notices)};
  return d->merged;
}

void Workbench::notices_message(const features::notices::Msg& m) {
  features::notices::update(*notices, m, notices_context());
}

void Workbench::report_failure(std::string_view what) {
  notices_message(features::notices::failure(what, selection));
}

features::layout::Context Workbench::layout_context() const {
  return {layout_panels(*this), now, motion(*this), window, settings_window};
}

Task Workbench::layout_message(const features::layout::Msg& m) {
  return deliver<msg::Layout>(features::layout::update(*layout, m, layout_context()));
}

features::copied_and_dismissed::Context Workbench::copied_and_dismissed_context() const {
  return {now, snapshot.cameras, [this] { return features::activity_log::activity_log_text(snapshot); }};
}

Task Workbench::copied_and_dismissed_message(const features::copied_and_dismissed::Msg& m) {
  return deliver<msg::CopiedAndDismissed>(
      features::copied_and_dismissed::update(*copied_and_dismissed, m, copied_and_dismissed_context()));
}

features::stage::Context Workbench::stage_context(const session::CameraSnapshot* selected) const {
  return {selection, selected, session, resource_monitor.get(), now, booted_at, efficient(*this),
          display_interval(*this), scene.picture_frozen, prefs.performance};
}

Task Workbench::stage_message(const features::stage::Msg& m) {
  return deliver<msg::Stage>(features::stage::update(*stage, m, stage_context()));
}

bool Workbench::drawer_in_view() const { return layout->activity_open && !layout->image_only; }

features::notices::Context Workbench::notices_context(bool stamped) const {
  features::notices::Context c{now, motion(*this), {}, drawer_in_view()};
  if (stamped) c.stamp = session::log::stamp_local;
  return c;
}
void Workbench::show_notice(std::string text, std::optional<std::string> detail, notice::Level level, bool routine) {
  notices_message(features::notices::Show{std::move(text), std::move(detail), level, routine});
}
features::stage::Context Workbench::stage_context() const { return stage_context(selected_camera()); }

Message Workbench::adopt_prefs_message(const prefs::Prefs& p) const {
  return msg::AdoptPrefs{std::make_shared<const prefs::Prefs>(p)};
}

}  // namespace rudivedava::gui
