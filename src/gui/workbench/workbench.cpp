// One window's start, its preferences and the dispatch of its messages to
// the features that own them.
#include "gui/workbench/workbench.hpp"

#include <fmt/format.h>

#include "gui/accessibility/scroll.hpp"
#include "gui/features/assistant/inputs.hpp"
#include "gui/jobs/jobs.hpp"
#include "gui/menus/native/native.hpp"
#include "gui/platform/global_menu.hpp"
#include "gui/prefs/writer.hpp"
#include "gui/text_input/native_edit.hpp"
#include "gui/title_click/title_click.hpp"
#include "gui/window/window.hpp"
#include "gui/workbench/update_step.hpp"
#include "match/match.hpp"
#include "media/url.hpp"

namespace rudivedava::gui {

Workbench Workbench::boot(const Launch& launch, WindowId window) {
  Workbench w(launch.families.get(), launch.efficiency.get(), launch.resource_monitor.get());
  w.window = window;
  w.clock = launch.clock;
  w.wall_clock = launch.wall_clock;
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
  // The assistant section's worker runs on the window's worker threads; a
  // screenshot run reaches no store, so its section never starts one.
  if (launch.screenshot) {
    w.assistant.settings.detached = true;
  } else if (w.workers) {
    w.assistant.settings.threads = w.workers.get();
    w.assistant.settings.services = features::assistant::settings::native_services(*w.workers);
    w.assistant.task_sheet.threads = w.workers;
    w.assistant_parts = launch.assistant;
    w.credential_workers = std::make_shared<::rudivedava::assistant::run::CredentialWorkers>(*w.workers);
  }
  // The store is read on the sign-in worker; the list comes with the first tick.
  Task saved_sign_ins = std::move(features::sign_in::reload(w.sign_in, w.sign_in_context()).task).map(sign_in_msg);
  w.update_checks = features::update_checks::boot(launch.update_checker, launch.update_checks_shared, w.booted_at);
  w.saved_prefs = launch.prefs;
  w.apply_prefs(launch.prefs.value_or(prefs::Prefs::defaults()));
  // Per-window keys come from the same record.
  if (launch.prefs) w.prefs = prefs::window_settings(w.prefs, *launch.prefs);
  if (launch.appearance) w.prefs.appearance = *launch.appearance;
  if (launch.ui_scale) w.prefs.ui_scale = *launch.ui_scale;
  w.prefs.include_simulator = w.prefs.include_simulator || launch.include_simulated || launch.screenshot.has_value();
  w.panel_sections = features::features_column::restore_open_sections(w.features_column, w.prefs.open_sections);
  features::picture_tools::start_open(w.picture_tools, w.prefs.exposure_open, w.prefs.focus_open);
  w.video_panel.forward_chosen = media::is_network_source(w.prefs.forward_output);
  w.pickers = features::destinations::boot(w.now);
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
  if (!launch.screenshot) {
    w.boot_answers = w.start_looking_for_cameras();
    w.boot_answers.join(features::dataset_cards::resume_auto(w.dataset_cards, w.cards_context(), w.sender()).map(cards_message));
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
    w.deliver(features::connect_bar::failed_at_launch(w.connect_bar, w.connect_bar_context(), failure->camera,
                                                      failure->error),
              connect_bar_msg);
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
  // The tools as they are now, opened or closed by hand, by an undo or by
  // a microscope's first showing.
  p.exposure_open = features::picture_tools::histogram_shown(picture_tools);
  p.focus_open = features::picture_tools::focus_shown(picture_tools);
  return p;
}

std::vector<std::string> Workbench::camera_keys() const {
  std::vector<std::string> keys;
  keys.reserve(snapshot.cameras.size());
  for (const auto& c : snapshot.cameras) keys.push_back(c.info.id);
  return keys;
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
  // No provider request outlives the window.
  features::assistant::stop_for_close(assistant.quick_command);
  // The assistant section's saves go first; its worker answers once they are done.
  auto [flushed, flush_reply] = Reply::make();
  assistant_writer::State assistant_saves = assistant_writer::Idle{};
  if (features::assistant::settings::flush_for_close(assistant.settings, std::move(flushed)))
    assistant_saves = assistant_writer::Saving{std::move(flush_reply)};
  else
    assistant_saves = assistant_writer::Idle{!assistant.settings.saving.empty()};
  return settle_saves_task(std::move(prefs_reply), std::move(assistant_saves));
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
  features::settings_window::close(settings);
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
          .covered = sheet_covers({"quick-guide", "agent-briefing", "network-report"}) ||
                     features::sheets::prompting(sheets),
          .guide_sheet_open = guide_sheet.open,
          .camera_connected = !snapshot.cameras.empty(),
          .notice_shown = notices.shown.has_value()};
}

Task Workbench::discovery_message(const features::discovery::Msg& m) {
  return deliver(features::discovery::update(discovery, m, discovery_context(), sender()), discovery_msg);
}

Task Workbench::discovery_upkeep() {
  const features::discovery::Pace pace{.focused = layout.focused,
                                       .busy = screenshot_run || snapshot.active_camera || !snapshot.cameras.empty() ||
                                               sheet_covers() || features::connect_bar::connecting(connect_bar, std::nullopt)};
  // The context and the sender are made only for a rediscovery that starts.
  if (!features::discovery::rediscovery_due(discovery, now, pace)) return {};
  return deliver(features::discovery::rediscover(discovery, discovery_context(), sender()), discovery_msg);
}

const session::log::LogList& Workbench::drawer_logs() const {
  if (notices.said.empty()) return snapshot.logs;
  auto& d = drawer_logs_;
  if (!d || !d->logs.shares(snapshot.logs) || !d->said.shares(notices.said))
    d = DrawerLogs{snapshot.logs, notices.said, features::notices::with_said(snapshot.logs, notices)};
  return d->merged;
}

void Workbench::notices_message(const features::notices::Msg& m) {
  features::notices::update(notices, m, notices_context());
}

void Workbench::report_failure(std::string_view what) {
  notices_message(features::notices::failure(what, selection));
}

features::layout::Context Workbench::layout_context() const {
  return {layout_panels(), now, motion(), window, settings_window};
}

Task Workbench::layout_message(const features::layout::Msg& m) {
  return deliver(features::layout::update(layout, m, layout_context()), layout_msg);
}

features::copied_and_dismissed::Context Workbench::copied_and_dismissed_context() const {
  return {now, snapshot.cameras, [this] { return features::activity_log::activity_log_text(snapshot); }};
}

Task Workbench::copied_and_dismissed_message(const features::copied_and_dismissed::Msg& m) {
  return deliver(features::copied_and_dismissed::update(copied_and_dismissed, m, copied_and_dismissed_context()),
                 copied_and_dismissed_msg);
}

features::stage::Context Workbench::stage_context(const session::CameraSnapshot* selected) const {
  return {selection, selected, session, resource_monitor.get(), now, booted_at, efficient(), display_interval(),
          scene.picture_frozen, prefs.performance};
}

Task Workbench::stage_message(const features::stage::Msg& m) {
  return deliver(features::stage::update(stage, m, stage_context()), stage_msg);
}

namespace {

// The display's frames, the stage's new pictures and its preview wake-ups,
// and pointer motion: too frequent to rebuild the menus after each.
bool high_rate(const Message& m) {
  if (m.is<msg::FrameTick>()) return true;
  if (const auto* s = m.get<msg::Stage>())
    return std::holds_alternative<features::stage::FrameReady>(s->msg) ||
           std::holds_alternative<features::stage::PreviewWake>(s->msg);
  if (const auto* l = m.get<msg::Layout>()) return std::holds_alternative<features::layout::PointerActivity>(l->msg);
  return false;
}

}  // namespace

Task Workbench::handled(const Message& m) {
  try {
    return handle_recorded(m);
  } catch (const std::exception& e) {
    // Whatever a handler throws ends here, as a notice; the pass goes on.
    report_failure(e.what());
    return {};
  }
}

Task Workbench::update_window(Message message) {
  // An edit from the accessibility service counts while it is current.
  if (auto* edit = const_cast<Message&>(unwrapped(message)).get<msg::NativeEdit>()) {
    Task t;
    text_input::unwrap_edit(*edit, [&](Message inner) { t = update_window(std::move(inner)); });
    return t;
  }
  // A message for a window of another workbench, or for one closed since.
  if (const auto* f = message.get<msg::ForWindow>(); f && f->window != window && f->window != settings_window) return {};
  if (closing != host::Closing::no) {
    switch (update_step::while_closing(message, window, settings_window)) {
      case update_step::WhileClosing::drop: return {};
      case update_step::WhileClosing::direct: return handled(unwrapped(message));
      case update_step::WhileClosing::handle: break;
    }
  }
  if (Task t; menu_bar_alone(message, t)) return t;
  now = clock();
  // The frame ages a scene holds stay what it said on every pass.
  if (!scene.frame_ages.empty()) features::status_strip::hold_frame_ages(status_strip, scene.frame_ages, now);
  const Message& m = unwrapped(message);
  if (!m.is<msg::SessionChanged>()) ++window_changes_;
  // The settings window's own events (its close button, its size).
  if (Task t; settings_window_event(message, t)) return t;
  const bool covered_before = menus_covered();
  Task t = handled(m);
  // A sheet that opens closes the menu bar, as does the window going to the
  // background; what a screen reader could do in the window is offered
  // afresh whenever a sheet comes or goes.
  const bool covered = menus_covered();
  const auto* unfocused = m.get<msg::WindowUnfocused>();
  if ((!covered_before && covered) || (unfocused && unfocused->window == window)) menu_bar.reset();
  if (covered != covered_before) t.join(update_step::forget_actions(window));
  // The desktop's global menu shows the focused window's menus, refreshed
  // after every update but the high-rate ticks.
  if (!high_rate(m)) sync_global_menu();
  features::stage::apply_performance(stage, efficiency, prefs.performance);
  const auto* c = selected_camera();
  retarget_layout(c);
  features::stage::follow_pass(stage, stage_context(c), stage_box(true));
  // A sequence that waits to take its frame draws on every display frame.
  screenshot_wants_frames = screenshot_run && screenshot_run->sequence && screenshot_run->armed && !screenshot_run->in_flight;
  return t;
}

namespace {

// What the host or the runtime takes before a workbench sees it, and the
// window's mode, which the edit history takes on its way in.
template <class T>
concept NotTheWorkbenchs = match::OneOf<T, msg::ForWindow, msg::ToWindow, msg::ConnectCamera, msg::QuitAll,
                                        msg::Accessibility, msg::NativeEdit, msg::RevealCamera,
                                        msg::WindowModeChanged>;

}  // namespace

Task Workbench::handle_message(const Message& m) {
  Task t = route(m);
  // What a handler asked to be handled next, in the order asked, after it
  // returned: no handler re-enters the routing.
  while (!routed_next_.empty()) {
    Message next = std::move(routed_next_.front());
    routed_next_.pop_front();
    t.join(route(next));
  }
  return t;
}

void Workbench::route_next(Message m) { routed_next_.push_back(std::move(m)); }

Task Workbench::route(const Message& m) {
  // A window that shows again after it was covered takes the newest frame
  // at once: while covered it waited for none.
  const auto shown_again = [this](bool was_hidden) {
    if (was_hidden && !layout.window_hidden && selection) features::stage::refresh(stage, stage_context());
  };
  return match::match<Task>(
      m.value,
      [&](const NotTheWorkbenchs auto&) { return Task{}; },
      [&](const msg::SessionChanged&) {
        // While a run prepares its frame, the driver's step is the tick's only work.
        if (screenshot_run && screenshot_run->armed) return screenshot_step();
        Task t = tick();
        if (screenshot_run) t.join(screenshot_step());
        return t;
      },
      [&](const msg::FrameTick& f) {
        refresh::record(refresh_tracker, f.at);
        if (screenshot_run && screenshot_run->sequence && screenshot_run->armed && !screenshot_run->in_flight)
          return screenshot_step();
        return Task{};
      },
      [&](const msg::DisplayChanged&) {
        // Another screen may have another rate: ask it, and measure afresh
        // once the window has settled there.
        window_metrics_requested_at = now;
        return refresh_interval_task(window);
      },
      [&](const msg::ScreenshotReady& shot) {
        return screenshot_taken(Image{static_cast<std::uint32_t>(shot.value), shot.extra, shot.bytes});
      },
      [&](const msg::Stage& s) { return stage_message(s.msg); },
      [&](const msg::ScreenshotCameraAnswered& a) {
        screenshot_camera_answered(a);
        return Task{};
      },
      [&](const msg::CapturePanel& c) { return capture_panel_message(c.msg); },
      [&](const msg::CaptureDestinations& d) { return destinations_message(false, d.msg); },
      [&](const msg::RecordingDestinations& d) { return destinations_message(true, d.msg); },
      [&](const msg::Layout& l) { return layout_message(l.msg); },
      [&](const msg::ScaleFactor& s) { return layout_message(features::layout::Scaled{s.window, s.factor}); },
      [&](const msg::FeaturesColumn& f) { return features_column_message(f.msg); },
      [&](const msg::PictureTools& t) { return picture_tools_message(t.msg); },
      [&](const msg::VideoPanel& v) { return video_panel_message(v.msg); },
      [&](const msg::GuideSheet& g) { return guide_sheet_message(g.msg); },
      [&](const msg::Setups& s) { return setups_message(s.msg); },
      [&](const msg::Commands& c) { return commands_message(c.msg); },
      [&](const msg::KeyPressed& k) { return commands_message(features::commands::Press{k.chord, k.captured}); },
      [&](const msg::FocusNext& f) {
        Task moved = commands_message(features::commands::MoveFocus{f.shift});
        return std::move(moved.join(accessibility::scroll::locate_task<Message>(window)));
      },
      [&](const msg::MenuCommand& c) { return commands_message(features::commands::Menu{c.command, c.argument}); },
      [&](const msg::MenuBar& b) { return menu_bar_message(b.msg); },
      [&](const msg::DatasetCards& d) { return dataset_cards_message(d.msg); },
      [&](const msg::ScheduledJobs& j) { return scheduled_jobs_message(j.msg); },
      [&](const msg::StorageLimits& s) { return storage_limits_message(s.msg); },
      [&](const msg::SettingsWindow& s) { return settings_message(s.msg); },
      [&](const msg::AnalyticsSheet& a) { return measurements_message(a.msg); },
      [&](const msg::AnalyticsCharts& a) { return analytics_message(a.msg); },
      [&](const msg::Assistant& a) { return assistant_input(a.msg); },
      // A double click in the window's drag area, as the desktop's setting says.
      [&](const msg::MainWindowAction&) { return title_double_click(window); },
      // The platform's news of the window's chrome is the layout's.
      [&](const msg::MainWindowResized& r) { return layout_message(features::layout::Resized{{r.width, r.height}}); },
      [&](const msg::RefreshInterval& r) { return layout_message(features::layout::DisplayRefresh{r.interval}); },
      [&](const msg::WindowFocused& f) {
        sheets_message(features::sheets::InUse{f.window});
        const bool was_hidden = layout.window_hidden;
        Task t = layout_message(features::layout::Focused{f.window});
        shown_again(was_hidden);
        return t;
      },
      [&](const msg::WindowUnfocused& u) {
        Task t = layout_message(features::layout::Unfocused{u.window});
        // The main window may be covered or minimised next: it is asked.
        if (u.window == window) t.join(occlusion_task(window));
        return t;
      },
      [&](const msg::OcclusionChanged& o) {
        const bool was_hidden = layout.window_hidden;
        Task t = layout_message(features::layout::Occluded{o.occluded});
        shown_again(was_hidden);
        return t;
      },
      [&](const msg::SystemAppearance& a) { return layout_message(features::layout::Appearance{a.appearance == 1}); },
      [&](const msg::CloseRequested& c) { return sheets_message(features::sheets::CloseRequested{c.window}); },
      [&](const msg::Sheets& s) { return sheets_message(s.msg); },
      [&](const msg::SettingsSaved& s) { return settings_saved(s); },
      [&](const msg::Resources& r) { return resources_message(r.msg); },
      [&](const msg::UpdateChecks& u) { return update_checks_message(u.msg); },
      [&](const msg::SignIn& s) { return sign_in_message(s.msg); },
      [&](const msg::Discovery& d) { return discovery_message(d.msg); },
      [&](const msg::ConnectBar& c) { return connect_bar_message(c.msg); },
      [&](const msg::CopiedAndDismissed& c) { return copied_and_dismissed_message(c.msg); },
      [&](const msg::AdoptPrefs& a) {
        if (const auto* p = a.prefs.get()) {
          apply_prefs(*p);
          // Another window wrote this record: only this window's own keys may
          // still differ from what is on disk.
          if (saved_prefs) saved_prefs = prefs::window_settings(*p, *saved_prefs);
        }
        return Task{};
      },
      [&](const msg::Notices& n) {
        notices_message(n.msg);
        return Task{};
      },
      [&](const msg::AccessibilityAttached& a) {
        if (!a.attached)
          show_notice(std::string(notice::kAccessibilityUnavailable), std::nullopt, notice::Level::warning);
        return Task{};
      });
}

}  // namespace rudivedava::gui
