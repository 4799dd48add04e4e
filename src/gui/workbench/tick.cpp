// The tick: the snapshot's and the window's own upkeep, the selection
// followed, the recent cameras and the preferences saved after a change.
#include "gui/features/activity_log/activity_log.hpp"
#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/notices/notices.hpp"
#include "gui/features/picture_tools/picture_tools.hpp"
#include "gui/features/resources/resources.hpp"
#include "gui/features/setups/setups.hpp"
#include "gui/features/sign_in/sign_in.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/features/status_strip/status_strip.hpp"
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/features/video_panel/video_panel.hpp"
#include "gui/workbench/workbench.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "gui/format/format.hpp"
#include "gui/prefs/writer.hpp"
#include "gui/runtime/window/window.hpp"

namespace rudivedava::gui {

FeatureStates Workbench::feature_states() const {
#define RDV_FEATURE(member, feature) , member
  return feature_list::tied<FeatureStates>(nullptr
#include "gui/features/features.inc"
  );
#undef RDV_FEATURE
}

namespace {

constexpr std::size_t kRecentKept = 6;

}  // namespace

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
    features::stage::camera_gone(*stage);
  }
  // Beside other windows a camera comes from the host, which keeps each
  // camera in one window.
  if (!selection && snapshot.active_camera && only_window) {
    for (const auto& c : snapshot.cameras)
      if (c.info.id == *snapshot.active_camera) {
        selection = c.info.id;
        features::stage::stream_changed(*stage, now);
      }
  }
  // Assigned only when it moved: most passes keep the camera.
  if (camera_key.has_value() != selection.has_value() || (selection && !same_id(*camera_key, *selection)))
    camera_key = selection;
}

std::string recent_detail(const types::CameraInfo& camera) {
  const std::string_view transport = camera.transport.display();
  if (camera.address && !camera.address->empty())
    return fmt::format("{} · {}", transport, format::redacted_url(*camera.address));
  if (!camera.serial.empty()) return fmt::format("{} · S/N {}", transport, camera.serial);
  return std::string(transport);
}

void Workbench::remember_recent(const std::string& camera, const types::CameraInfo* connected) {
  // An address whose query may hold a token is not kept among the recent ones.
  if (format::redacted_url(camera) != camera) return;
  // The newest first, once each.
  std::erase_if(prefs.recent, [&](const prefs::Recent& r) { return r.target == camera; });
  prefs::Recent r;
  r.target = camera;
  for (const auto& k : features::discovery::found(*discovery))
    if (k.id == camera) {
      r.label = camera_display_name(families, k);
      r.transport = k.transport;
    }
  // The camera as the session opened it names the card and says how it is
  // reached, so a typed address is not shown twice.
  if (connected) {
    r.label = camera_display_name(families, *connected);
    r.detail = recent_detail(*connected);
    r.transport = connected->transport;
  }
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
  // Refused before it reached the writer (it never started, or is gone):
  // said now, as nothing else would tell.
  if (auto refused = writer->queue(collected))
    show_notice("Could not save settings", std::move(*refused), notice::Level::error);
}

Task Workbench::tick() {
  // A plain read first: the exchange is a locked write on every tick.
  if (quit_signal && quit_signal->load(std::memory_order_relaxed) && quit_signal->exchange(false))
    return Task::message(msg::QuitAll{});
  Task answered = std::exchange(boot_answers, {});
  // An idle tick with nothing said, or a notice at rest, pays no more than this look.
  if (features::notices::upkeep_due(*notices, now, drawer_in_view()))
    features::notices::upkeep(*notices, notices_context(false));
  refresh_upkeep();
  const bool idle = !screenshot_requests() && !any_busy(feature_states()) &&
                    (layout->window_hidden || features::stage::frames_quiet(*stage, now));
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
  if (!screenshot_run) features::copied_and_dismissed::watch_problems(*copied_and_dismissed, snapshot.cameras, now, false);
  // Nothing the upkeep of the snapshot and the window's state reads has
  // changed since its last pass: those steps would change nothing. A
  // change counted from here on (a step below sending an operation) makes
  // the next pass do them.
  const std::pair seen{snapshot.revision, window_changes_};
  const bool quiet = seen.first != 0 && seen == upkept_ && selection == upkept_selection_ && !screenshot_run &&
                     !scene_over_snapshot();
  upkept_ = seen;
  if (!quiet) apply_camera_selection();
  // A recent camera that discovery did not find (an address typed, the
  // simulator tried) learns how it is reached once the session lists it.
  if (!quiet)
    for (auto& r : prefs.recent)
      if (!r.transport)
        for (const auto& c : snapshot.cameras)
          if (c.info.id == r.target) r.transport = c.info.transport;
  Task said = assistant_upkeep();
  if (features::connect_bar::checks_address(*connect_bar))
    features::connect_bar::drop_stale_check(*connect_bar, connect_bar_context());
  Task connecting = connect_upkeep();
  features::activity_log::update(*activity_log, features::activity_log::LogRead{}, activity_log_context());
  // A quiet pass has the records the last one read.
  Task sampling = tick_resources(quiet);
  // Its context asks what the sheets and the records say: made only when a
  // check or an announcement may be due.
  Task checking =
      features::update_checks::upkeep_due(*update_checks, now)
          ? deliver<msg::UpdateChecks>(features::update_checks::upkeep(*update_checks, update_checks_context()))
          : Task{};
  // With records kept, the stream rates and stalls go by the clock.
  if (!quiet || features::status_strip::keeps_records(*status_strip))
    features::status_strip::update(*status_strip, features::status_strip::SnapshotRead{}, {snapshot, now, scene.frame_ages});
  if (auto said = features::stage::watch_preview(*stage, stage_context(), efficiency,
                                                  {screenshot_run.has_value(), layout->window_hidden,
                                                   layout->focused_window == window}))
    show_notice(std::move(said->text), std::move(said->detail), notice::Level::info, true);
  Task starting;
  if (!quiet) {
    // None of the steps below changes the selection or the snapshot: the
    // camera is looked up once for them.
    const auto* after = selected_camera();
    follow_feature_texts(after);
    const auto column = features_column_context(after);
    features::features_column::note_feature_list(*features_column, column);
    features::features_column::follow_camera(*features_column, column);
    sync_camera_history();
    features::video_panel::follow_snapshot(*video_panel, snapshot);
    features::connect_bar::follow_streams(*connect_bar, snapshot.cameras);
    starting = sync_client_activity();
    const bool streaming = after && after->streaming;
    if (streaming != was_streaming) features::stage::stream_changed(*stage, now);
    features::stage::note_losses(*stage, snapshot.cameras, now);
    if (upkept_selection_ != selection) upkept_selection_ = selection;
  }
  features::picture_tools::take_measurements(*picture_tools);
  features::layout::fade_controls(*layout, now, [this] { return motion(*this); });
  autosave();
  Task looking = discovery_upkeep();
  // A camera that stopped keeps its last picture; a new one gets a first look.
  if (selection && !stage->picture.stage_frame) features::stage::refresh(*stage, stage_context());
  Task out = std::move(answered);
  out.join(std::move(starting));
  out.join(std::move(connecting));
  out.join(std::move(looking));
  out.join(assistant_hand_back());
  out.join(std::move(said));
  out.join(lifted<msg::CapturePanel>(
      features::capture_panel::background_jobs(*capture_panel, background_context(), workers.get())));
  out.join(deliver<msg::SignIn>(features::sign_in::upkeep(*sign_in)));
  out.join(destinations_upkeep());
  out.join(std::move(sampling));
  // The sheet's context reads much of the window: made only for an open sheet.
  if (features::setups::keeps_up(*setups))
    out.join(deliver<msg::Setups>(features::setups::upkeep(*setups, setups_context())));
  out.join(std::move(checking));
  // The resources sheet's Disk and status line read the same figures.
  if (sidebar_visible(*this) || resources->open)
    if (auto reading = features::storage_limits::refresh(*storage_limits, prefs, workers.get(), now))
      out.join(lifted<msg::StorageLimits>(std::move(*reading)));
  features::measurements::poll_collection(*measurements);
  // Its context is made only when the chart is due: a panel that shows a
  // fresh chart for this look only looks at its clock, and a closed one
  // works out no look.
  if (features::measurements::may_refresh(*measurements) &&
      features::measurements::refresh_due(
          *measurements,
          features::measurements::chart_look(layout->window_size.width, dark(*this), display_flags().increase_contrast),
          now))
    if (auto chart = features::measurements::refresh(*measurements, measurements_context()))
      out.join(lifted<msg::AnalyticsSheet>(std::move(*chart)));
  // The charts' context (the session with their layout) only for the tab
  // that shows, with a load or a drawing due; a load that answered with
  // what the tab shows ends here, whether or not it shows.
  features::analytics_sheet::take_unchanged(*analytics_sheet);
  if (features::analytics_sheet::tick_may_act(*analytics_sheet, measurements->sheet.open,
                                              measurements->sheet.page == analytics::Page::charts) &&
      features::analytics_sheet::tick_due(*analytics_sheet, now, analytics_layout(*this)))
    out.join(lifted<msg::AnalyticsCharts>(features::analytics_sheet::tick(*analytics_sheet, analytics_context(*this))));
  // A window without the focus, or covered, is asked again whether it shows.
  if (!screenshot_run && (!layout->focused_window || layout->window_hidden))
    out.join(occlusion_task(window, layout->window_hidden));
  // A screenshot keeps the settings it started with.
  if (!screenshot_run && features::layout::accessibility_check_due(*layout, now))
    out.join(Task::step([](platform::Shell& shell, const Task::Publish&) { system_accessibility_prefs(shell); }));
  return out;
}

}  // namespace rudivedava::gui
