// The words of a screenshot scene as this window takes them: at start-up
// the panels, appearance, notices and fixtures the scene names; once the
// cameras stream, the words left over, which fill in what needs a camera.
// Scene words only write the window's state; nothing here reaches a camera,
// and the session only through the fixture cameras' connects.

#include <chrono>
#include <cstdio>
#include <utility>

#include "doctor/doctor.hpp"
#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/features/status_strip/status_strip.hpp"
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/format/format.hpp"
#include "gui/scene/samples.hpp"
#include "gui/scene/words.hpp"
#include "gui/workbench/workbench.hpp"
#include "naming/naming.hpp"

namespace rudivedava::gui {

namespace {

using scene::kFixtureUnixMs;

// Fixture streams with a sign-in part, which every view shows redacted.
const char* const kRecentStream = "rtsp://viewer:pass@192.168.1.51:8554/dock";
const char* const kForwardingStream = "rtsp://operator:s3cret@192.168.1.60:8554/line-1";

// The recent camera of the sign-in scenes, on a private network.
const char* const kSignInRecent = "rtsp://192.168.1.64/Streaming/Channels/101";

// The sample cameras in place of the devices found: one simulated camera
// (0) or the six display fixtures (1).
void show_device_set(scene::SceneFixture& f, std::uint8_t set) {
  f.replace_devices = true;
  f.no_devices = false;
  f.device_set = set;
}

// While a stream start or stop is under way, the notice is cleared unless
// kept; a start shows the camera stopped.
void hold_stream(Workbench& w, bool starting) {
  Inside::notices_message(w, features::notices::Withdraw{});
  if (starting) {
    w.scene.fixture.stopped = true;
    scene::display_fixtures(w.scene.fixture, w.snapshot);
  }
}

// The sidebar open on the tab.
void show_tab(prefs::Prefs& p, prefs::Tab tab) {
  p.tab = tab;
  p.sidebar_open = true;
}

// A panel is in front (the network report, the analytics sheet or the
// destinations sheet).
bool panel_in_front(const Workbench& w) {
  return sheet_picker(w) != nullptr || w.discovery->network_open || w.measurements->sheet.open;
}

}  // namespace

void Workbench::settle_connect(const std::string& camera, std::string failure) {
  notices_message(features::notices::Unpin{});
  const std::uint64_t id = features::connect_bar::hold_connect(*connect_bar, camera);
  connect_bar_message(features::connect_bar::Connected{id, Error(std::move(failure))});
  notices_message(features::notices::PinShown{});
}

const scene::Table<Workbench>& Workbench::scene_table() {
  using scene::Moment;
  using scene::Phase;
  using W = Workbench;
  // The window's own words: those that act on state it keeps itself (the
  // fixture over the snapshot, notices) or on more than one feature in an
  // order that matters.
  static constexpr scene::Entry<W> kWords[] = {
      {"tags", Phase::start_up,
       [](W& w, const Moment&) {
         w.prefs.tags = prefs::Tags{"good", "L1", "Inspection 2", "A-100", "2026-10-17-A", ""};
         w.handle_message(
             msg::DatasetCards{features::dataset_cards::ToggleSection{features::dataset_cards::Section::tags}});
       }},
      {"dataset", Phase::start_up,
       [](W& w, const Moment&) {
         w.handle_message(
             msg::DatasetCards{features::dataset_cards::ToggleSection{features::dataset_cards::Section::dataset}});
       }},
      // The session's catalogue on the dataset card: the automatic dataset
      // open with what it has catalogued.
      {"catalog", Phase::start_up,
       [](W& w, const Moment&) {
         w.scene.sample_dataset = true;
         w.show_scene_samples();
         if (!w.panel_sections.dataset_open)
           w.handle_message(
               msg::DatasetCards{features::dataset_cards::ToggleSection{features::dataset_cards::Section::dataset}});
       }},
      // The words that only mark the fixture.
      {"stalled", Phase::start_up, [](W& w, const Moment&) { w.scene.stall_selected = true; }},
      {"auto", Phase::start_up, [](W& w, const Moment&) { w.scene.start_auto = true; }},
      {"sheet-down", Phase::start_up, [](W& w, const Moment&) { w.scene.preparations.sheet_scroll = true; }},
      {"welcome", Phase::start_up, [](W& w, const Moment&) { w.scene.welcome = true; }},
      // Nothing found yet, and a search that never ends.
      {"searching", Phase::start_up,
       [](W& w, const Moment&) { w.scene.fixture.replace_devices = w.scene.fixture.no_devices = true; }},
      {"side-hub", Phase::start_up, [](W& w, const Moment&) { w.scene.fixture.hub_devices = true; }},
      {"side-gige", Phase::start_up, [](W& w, const Moment&) { w.scene.fixture.connected_as_gige = true; }},
      {"side-one", Phase::start_up, [](W& w, const Moment&) { show_device_set(w.scene.fixture, 0); }},
      {"side-mixed", Phase::start_up, [](W& w, const Moment&) { show_device_set(w.scene.fixture, 1); }},
      {"forwarding", Phase::start_up,
       [](W& w, const Moment&) {
         scene::SceneFixture& f = w.scene.fixture;
         f.forwarding_since_ms = kFixtureUnixMs - 83'000;
         f.forwarding = kForwardingStream;
       }},
      {"recording", Phase::start_up,
       [](W& w, const Moment&) {
         scene::SceneFixture& f = w.scene.fixture;
         f.forwarding_since_ms = kFixtureUnixMs - 83'000;
         f.forwarding = prefs::default_recording_pattern();
         f.recording_path = scene::recording_fixture_name();
         f.forwarding_progress = media::ForwardingProgress{.id = scene::kFixtureForwardingId, .accepted = 2490, .written = 2490};
         w.scene.deferred_words.push_back("recording-file");
       }},
      {"timed", Phase::start_up,
       [](W& w, const Moment&) {
         // A timed recording or stream that ends an hour after it started.
         w.scene.fixture.forwarding_until_ms = kFixtureUnixMs - 83'000 + 3'600'000;
       }},
      {"usb-denied", Phase::start_up,
       [](W& w, const Moment&) {
         w.settle_connect("usb:EX0042",
                          doctor::usb_access_error("USB3 camera (display fixture)", "/dev/bus/usb/002/003").what());
       }},
      {"dropped", Phase::start_up,
       [](W& w, const Moment&) {
         scene::SceneFixture& f = w.scene.fixture;
         if (f.forwarding_progress) f.forwarding_progress->dropped = 24;
         else if (f.forwarding) f.forwarding_progress = media::ForwardingProgress{.dropped = 24};
       }},
      {"connect-failed", Phase::start_up,
       [](W& w, const Moment&) {
         const std::string address = std::string(scene::kPrivateAddress);
         w.settle_connect(address, "GigE camera " + address +
                                       " did not answer: check that it is powered, cabled and on this computer's "
                                       "subnet (GVCP command 0x0084 went unanswered)");
       }},
      {"sheet-bottom", Phase::start_up, [](W& w, const Moment&) { w.scene.preparations.scroll_end = {"sheet-body"}; }},
      {"inspector-bottom", Phase::start_up,
       [](W& w, const Moment&) { w.scene.preparations.scroll_end = {"inspector", "sidebar"}; }},
      // Words that stand for something that happened once a camera streams.
      {"saved", Phase::live,
       [](W& w, const Moment& m) {
         if (m.selection) {
           features::capture_panel::count_earlier(*w.capture_panel, *m.selection, 23);
           features::capture_panel::note_saved(*w.capture_panel, *m.selection, scene::capture_fixture(),
                                               w.capture_panel_context());
         }
       }},
      {"pending", Phase::live, [](W& w, const Moment&) { hold_stream(w, false); }},
      {"starting", Phase::live, [](W& w, const Moment&) { hold_stream(w, true); }},
      {"no-first-frame", Phase::live,
       [](W& w, const Moment&) {
         w.scene.picture_frozen = true;
         w.scene.stall_selected = true;
       }},
      // A scanner streams nothing: frames the simulator still sends after
      // the stage was cleared never reach it.
      {"kind-scanner", Phase::live,
       [](W& w, const Moment& m) {
         w.scene.picture_frozen = true;
         w.show_camera_kind(m.selection, true);
       }},
      {"kind-unknown", Phase::live, [](W& w, const Moment& m) { w.show_camera_kind(m.selection, false); }},
      {"recording-file", Phase::live, [](W& w, const Moment&) { w.last_recording_file = scene::recording_fixture_name(); }},
      // The stage, the inspector's sections and the snapshot's samples.
      {"scheduled", Phase::start_up,
       [](W& w, const Moment&) {
         w.scene.sample_schedule = true;
         w.show_scene_samples();
       }},
      {"log-sample", Phase::start_up,
       [](W& w, const Moment&) {
         w.scene.sample_log = true;
         w.show_scene_samples();
       }},
      {"inspector-storage", Phase::start_up,
       [](W& w, const Moment&) {
         w.panel_sections.storage_open = true;
         features::storage_limits::start_open(*w.storage_limits, true);
       }},
      {"inspector-widest", Phase::start_up,
       [](W& w, const Moment&) {
         w.panel_sections.storage_open = w.panel_sections.capture_options_open = true;
         features::storage_limits::start_open(*w.storage_limits, true);
       }},
      {"stage-lost", Phase::live,
       [](W& w, const Moment&) {
         // Every other camera's last frame is 40 s old instead of 2 s.
         w.scene.fixture_lost = true;
         for (std::size_t i = 0; i < w.snapshot.cameras.size(); ++i) {
           const std::string& id = w.snapshot.cameras[i].info.id;
           if (features::status_strip::watches(*w.status_strip, id))
             w.hold_frame_age(id, i % 2 == 0 ? std::chrono::seconds(2) : std::chrono::seconds(40));
         }
         w.show_scene_samples();
       }},
      {"stage-error", Phase::live,
       [](W& w, const Moment&) {
         w.scene.fault_text = scene::kFrameTimeoutFault;
         w.show_scene_samples();
       }},
      {"stage-reconnecting", Phase::live,
       [](W& w, const Moment&) {
         w.scene.fault_text = scene::kReconnectingFault;
         w.show_scene_samples();
       }},
      {"inspector-capture-failed", Phase::live,
       [](W& w, const Moment& m) {
         // Answered at once, its notice kept.
         if (!m.selection) return;
         w.notices_message(features::notices::Unpin{});
         w.capture_panel_message(features::capture_panel::Captured{
             *m.selection, false,
             unexpected(Error("save capture.png: capture output already exists: capture.png; choose a new file name"))});
         w.notices_message(features::notices::PinShown{});
       }},
      // The network report's scan, once the cameras stream.
      {"network", Phase::live, [](W& w, const Moment&) { w.snapshot.network_scan = scene::network_fixture(); }},
      {"network-error", Phase::live, [](W& w, const Moment&) { w.snapshot.network_scan = scene::network_fixture(); }},
      {"preview-behind", Phase::live,
       [](W& w, const Moment& m) {
         if (!m.selection) return;
         w.scene.selected_fps = 30;
         w.show_scene_samples();
       }},
      // The capture the picture tools' flash follows, noted as a real one is.
      {"stage-flash", Phase::live,
       [](W& w, const Moment& m) {
         if (m.selection)
           features::capture_panel::note_saved(*w.capture_panel, *m.selection, scene::capture_fixture(),
                                               w.capture_panel_context());
       }},
      {"settings-sign-ins", Phase::start_up,
       [](W& w, const Moment&) {
         w.scene.preparations.reveal = std::string(features::settings_window::kSignInsSection);
       }},
  };
  // The words that set preferences.
  static constexpr scene::Entry<prefs::Prefs> kPreferences[] = {
      {"dark", Phase::start_up, [](prefs::Prefs& p, const Moment&) { p.appearance = prefs::Appearance::dark; }},
      {"light", Phase::start_up, [](prefs::Prefs& p, const Moment&) { p.appearance = prefs::Appearance::light; }},
      {"capture", Phase::start_up, [](prefs::Prefs& p, const Moment&) { show_tab(p, prefs::Tab::capture); }},
      {"forward", Phase::start_up, [](prefs::Prefs& p, const Moment&) { show_tab(p, prefs::Tab::forward); }},
      {"video", Phase::start_up, [](prefs::Prefs& p, const Moment&) { show_tab(p, prefs::Tab::forward); }},
      {"nosidebar", Phase::start_up, [](prefs::Prefs& p, const Moment&) { p.sidebar_open = false; }},
      {"features", Phase::start_up, [](prefs::Prefs& p, const Moment&) { p.inspector_open = true; }},
      {"inspector", Phase::start_up, [](prefs::Prefs& p, const Moment&) { p.inspector_open = true; }},
      {"noinspector", Phase::start_up, [](prefs::Prefs& p, const Moment&) { p.inspector_open = false; }},
      {"by-label", Phase::start_up,
       [](prefs::Prefs& p, const Moment&) {
         p.output = (storage::capture_root() / "{tag:label}" / "{camera}-{datetime}-{seq}.png").string();
       }},
      {"side-recent", Phase::start_up,
       [](prefs::Prefs& p, const Moment&) {
         p.recent = {
             prefs::Recent{scene::kPrivateAddress, "Example GigE camera",
                           std::string("GigE · ") + scene::kPrivateAddress, types::Transport::of("gig_e")},
             prefs::Recent{kRecentStream, "RTSP input", "Media · " + format::redacted_url(kRecentStream),
                           types::Transport::of("media")},
         };
       }},
      {"forward-stream", Phase::start_up,
       [](prefs::Prefs& p, const Moment&) { p.forward_output = "rtsp://127.0.0.1:8554/line-1"; }},
      {"forward-key", Phase::start_up,
       [](prefs::Prefs& p, const Moment&) { p.forward_output = "rtmp://live.example/app/sk-line-1"; }},
      {"inspector-deletes", Phase::start_up, [](prefs::Prefs& p, const Moment&) { p.quota_action = "delete-oldest"; }},
      {"inspector-widest", Phase::start_up,
       [](prefs::Prefs& p, const Moment&) {
         // As the panel's choice does, the file name follows the format.
         p.output = naming::follow_format(p.output, p.format, "pgm");
         p.format = "pgm";
         p.forward_codec = "h265";
         p.quota_action = "delete-oldest";
       }},
      {"inspector-noforward", Phase::start_up, [](prefs::Prefs& p, const Moment&) { p.forward_output.clear(); }},
      {"inspector-nocapture", Phase::start_up, [](prefs::Prefs& p, const Moment&) { p.output.clear(); }},
      {"signed-in-recent", Phase::start_up,
       [](prefs::Prefs& p, const Moment&) {
         p = prefs::Prefs::defaults();
         p.recent = {prefs::Recent{kSignInRecent, "Loading dock", std::string("Media · ") + kSignInRecent}};
       }},
  };
  namespace f = features;
  static const scene::Table<W> table = [] {
    scene::Table<W> t;
    t.add(kWords);
    t.add(std::span<const scene::Entry<prefs::Prefs>>(kPreferences), [](W& w) -> prefs::Prefs& { return w.prefs; });
    t.add(f::guide_sheet::scene_words(), [](W& w) {
      return f::guide_sheet::ScenePart{*w.guide_sheet, f::sheets::guide_may_open(*w.sheets, w.guide_sheet->open, sheet_covers(w), panel_in_front(w))};
    });
    W::add_feature_scene_words(t);
    W::add_assistant_scene_words(t);
    W::add_later_scene_words(t);
    return t;
  }();
  return table;
}

void Workbench::apply_live_words() {
  std::vector<std::string> words = std::exchange(scene.deferred_words, {});
  const std::optional<std::string> camera = selection;
  const scene::Moment moment{now, camera};
  for (const std::string& w : words)
    if (!scene_table().live(*this, w, moment)) std::fputs(scene::refusal(w).c_str(), stderr);
  ++window_changes_;
  // The stalled camera keeps a last frame 8 s old on every frame taken.
  if (camera && scene.stall_selected) {
    features::status_strip::stall_fixture(*status_strip, *camera);
    if (features::status_strip::watches(*status_strip, *camera)) hold_frame_age(*camera, std::chrono::seconds(8));
  }
}

void Workbench::hold_frame_age(const std::string& camera, std::chrono::nanoseconds age) {
  scene.frame_ages[camera] = age;
  features::status_strip::hold_frame_ages(*status_strip, scene.frame_ages, now);
}

void Workbench::show_camera_kind(const std::optional<std::string>& camera, bool scanner) {
  if (!camera || !scene::show_camera_kind(snapshot, *camera, scanner)) return;
  // The column follows the changed list, as it does on every snapshot.
  features::features_column::note_feature_list(*features_column, features_column_context());
}

void Workbench::show_scene_fixture() {
  scene::display_fixtures(scene.fixture, snapshot);
  if (scene.fixture.replace_devices || scene.fixture.hub_devices) {
    features::discovery::show_devices(*discovery, snapshot.devices);
  }
}

bool Workbench::scene_over_snapshot() const {
  return scene.fixture.active() || scene.sample_schedule || scene.sample_log || scene.sample_dataset || scene.fixture_lost;
}

void Workbench::show_scene_samples() {
  scene::show_samples(scene, snapshot, selection);
  // A scene's problem shows as it placed it.
  if (screenshot_run) features::copied_and_dismissed::watch_problems(*copied_and_dismissed, snapshot.cameras, now, true);
}

Task Workbench::start_screenshot(const ScreenshotLaunch& start) {
  // A client read notes the activity, so the session's status stays fresh.
  std::uint32_t session_cameras = 0;
  try {
    snapshot = session->snapshot(session::SnapshotRead::client_read);
    session_cameras = static_cast<std::uint32_t>(snapshot.cameras.size());
  } catch (const std::exception&) {
  }
  // A screenshot prints the same commands on every machine: the program as
  // installed, reaching the default session, wherever this run started from.
  guide_sheet->agent_context.exe = "/usr/bin/rudivedava";
  guide_sheet->agent_context.session_dir.reset();
  const scene::Moment moment{now, selection};
  for (const std::string& w : scene::scene_words(start.scene))
    if (scene_table().start_up(*this, w, moment)) scene.deferred_words.push_back(w);
  ++window_changes_;
  const std::uint32_t fixtures = scene::fixture_camera_count(scene.welcome, session_cameras, start.fixture_cameras);
  scene::ScreenshotRun run;
  run.output = start.output;
  run.started_at = now;
  run.cadence = scene::cadence_for(start.frames, 1);
  run.cadence.interval = start.interval;
  run.outcome = start.outcome;
  run.expected_cameras = fixtures;
  if (start.frames >= 2) {
    if (auto failure = scene::open_sequence(run)) {
      start.outcome->set(*failure);
      return exit_application();
    }
  }
  screenshot_run.emplace(std::move(run));
  Task connects;
  if (fixtures > 0 && session_cameras == 0) {
    auto context = connect_bar_context();
    context.timeout_ms = 2000;
    for (const std::string& id : scene::fixture_camera_ids(fixtures))
      connects.join(deliver<msg::ConnectBar>(features::connect_bar::open(*connect_bar, context, id, sender())));
  }
  return connects;
}

}  // namespace rudivedava::gui
