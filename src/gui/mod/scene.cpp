// The words of a screenshot scene as this window takes them: at start-up
// the panels, appearance, notices and fixtures the scene names; once the
// cameras stream, the words left over, which fill in what needs a camera.
// Scene words only write the window's state; nothing here reaches a camera,
// and the session only through the fixture cameras' connects.

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "destination/destination.hpp"
#include "doctor/doctor.hpp"
#include "gui/capture/cards.hpp"
#include "gui/format/format.hpp"
#include "gui/mod/workbench.hpp"
#include "gui/scene/words.hpp"
#include "gui/sidebar/bar.hpp"
#include "logins/store/key.hpp"
#include "naming/naming.hpp"
#include "network/network.hpp"
#include "storage/writer.hpp"
#include "transport/simulator/simulator.hpp"

namespace rudivedava::gui {

namespace {

using scene::kFixtureUnixMs;

const char* const kCloseError =
    "Permission denied while replacing the preferences file. Check that the session folder is writable, then retry.";
const char* const kNoticeLong =
    "Native camera discovery: this development build has no embedded FFmpeg; rebuild with RUDIVEDAVA_FFMPEG_BINARY "
    "pointing to a target-compatible static FFmpeg, or set RUDIVEDAVA_FFMPEG to an absolute path";
// Fixture addresses: a camera on a private network and a stream with a
// sign-in part and a token, which every view shows redacted.
const char* const kPrivateAddress = "192.168.1.42";
const char* const kConnectingStream = "rtsp://operator:s3cret@192.168.1.50:8554/line-1?token=abc1";
const char* const kRecentStream = "rtsp://viewer:pass@192.168.1.51:8554/dock";
const char* const kForwardingStream = "rtsp://operator:s3cret@192.168.1.60:8554/line-1";

// The scenes' capture: one file saved.
replies::CaptureReply scene_capture() {
  replies::CaptureReply r;
  r.files = {"capture-0001.png"};
  r.count = 1;
  return r;
}

// The default recording pattern's file for the simulated camera, numbered 1.
std::string numbered_recording_name() {
  std::string name = naming::preview_numbered(prefs::default_recording_pattern(), "Sim-SIM0", {},
                                              naming::NamingTime::now(), std::nullopt);
  for (std::size_t at; (at = name.find("####")) != std::string::npos;) name.replace(at, 4, "0001");
  return name;
}

// The sign-in scenes' camera on a private network, a second one that signs
// in over ONVIF, and a typed password of 16 characters.
const char* const kSignInCamera = "rtsp://192.168.1.64:554/Streaming/Channels/101";
const char* const kSignInRecent = "rtsp://192.168.1.64/Streaming/Channels/101";
const char* const kSignInOnvif = "onvif:http://192.168.1.65:80/onvif/device_service";
const char* const kSignInPassword = "Tr4il-Gate#2026x";

std::string sign_in_key(const char* address) { return logins::try_key(address).value_or(address); }

// A key typed into the prompt-measurement keys card (21 characters).
const char* const kPlaceholderKey = "example-key-000000001";

// The stream fault texts of "stage-error" and "stage-reconnecting".
const char* const kFrameTimeout = "Frame timeout: the camera sent no frame within 2000 ms";
const char* const kReconnecting =
    "Stream lost; reconnecting to rtsp://<redacted>@192.168.1.50:8554/line-1 (attempt 3): timed out after the stream "
    "ended (Connection refused)";

const char* const kFixtureEvidence = "Synthetic display profile for UI review; no device of this kind was opened.";

// The flags of the start-up words that only mark the fixture.
bool fixture_flag(const std::string& w) {
  return w == "stalled" || w == "auto" || w == "sheet-down" || w == "welcome" || w == "searching" ||
         w == "side-hub" || w == "side-gige" || w == "side-one" || w == "side-mixed";
}

// Words that stand for something that happened once a camera streams.
bool live_mark(const std::string& w) {
  return w == "saved" || w == "copied" || w == "pending" || w == "starting" || w == "write-error" ||
         w == "kind-scanner" || w == "kind-unknown" || w == "no-first-frame" || w == "recording-file";
}

// The report of a scan that found one camera that does not answer, on a
// wired adapter of a private network.
network::NetworkScan network_fixture() {
  network::NetworkScan scan;
  network::NetworkInterface adapter;
  adapter.name = "Ethernet adapter";
  adapter.address = "192.168.10.1";
  adapter.netmask = "255.255.255.0";
  adapter.kind = network::InterfaceKind::wired;
  adapter.speed_mbps = 1000;
  adapter.up = true;
  adapter.mtu = 1500;
  scan.interfaces.push_back(adapter);
  network::NetworkCamera camera;
  camera.camera = transport::simulator::info_named("sim:0");
  camera.camera.id = "gige:demo-laboratory-camera";
  camera.camera.vendor = "Example Imaging";
  camera.camera.model = "Laboratory acquisition camera";
  camera.camera.address = "192.168.10.42";
  camera.camera.transport = types::Transport::of("gig_e");
  camera.active = false;
  camera.interface = adapter.name;
  camera.host_address = adapter.address;
  camera.reachable = false;
  camera.health = network::Health::unreachable;
  camera.summary =
      "Discovery found this camera, but it did not answer control requests. Check its subnet and Ethernet cable.";
  camera.details = {"A discovery reply does not verify that an image stream can reach this computer."};
  types::NetworkTuning tuning;
  tuning.packet_size = 1500;
  tuning.throughput_limit_bps = 100'000'000;
  tuning.changes = {"Packet size kept within adapter MTU."};
  tuning.warnings = {"Could not apply settings because the camera is unreachable."};
  camera.tuning = tuning;
  scan.cameras.push_back(std::move(camera));
  scan.warnings = {"One discovered camera is unreachable."};
  scan.scanned_at_ms = kFixtureUnixMs;
  return scan;
}

}  // namespace

bool Workbench::guide_may_open() const {
  return guide_sheet.open ||
         (!has_modal() && !close_prompt && !capture_panel.destinations.open && !discovery.network_open && !measurements.sheet.open);
}

void Workbench::pin_notice(std::string text, std::optional<std::string> detail, notice::Level level) {
  notice = Notice{std::move(text), std::move(detail), now, level};
  notice_fade.jump(1);
  notice_pinned = true;
}

void Workbench::settle_connect(const std::string& camera, std::string failure) {
  notice_pinned = false;
  const std::uint64_t id = features::connect_bar::hold_connect(connect_bar, camera);
  connect_bar_message(features::connect_bar::Connected{id, Error(std::move(failure))});
  pin_shown_notice();
}

void Workbench::pin_shown_notice() {
  if (!notice) return;
  notice_fade.jump(1);
  notice_pinned = true;
}

bool Workbench::startup_scene_word(const std::string& w) {
  if (w == "help") {
    features::guide_sheet::show_help(guide_sheet);
  } else if (w == "agents") {
    features::guide_sheet::show_agents(guide_sheet, guide_may_open());
  } else if (w == "logs") {
    features::layout::scene_show_activity(layout);
  } else if (w == "peek") {
    features::layout::scene_peek(layout);
  } else if (w == "dark" || w == "light") {
    prefs.appearance = w == "dark" ? prefs::Appearance::dark : prefs::Appearance::light;
  } else if (w == "capture" || w == "forward" || w == "video") {
    prefs.tab = w == "capture" ? prefs::Tab::capture : prefs::Tab::forward;
    prefs.sidebar_open = true;
    features::layout::scene_open_sidebar(layout);
  } else if (w == "nosidebar") {
    prefs.sidebar_open = false;
  } else if (w == "image") {
    features::layout::scene_image_only(layout);
  } else if (w == "focus") {
    features::picture_tools::scene_open_focus(picture_tools);
  } else if (w == "exposure") {
    features::picture_tools::scene_open_histogram(picture_tools);
  } else if (w == "noscopes") {
    features::picture_tools::scene_close_tools(picture_tools);
  } else if (w == "analytics") {
    features::measurements::show_charts(measurements);
  } else if (w == "features" || w == "inspector") {
    prefs.inspector_open = true;
  } else if (w == "noinspector") {
    prefs.inspector_open = false;
  } else if (w == "tags") {
    prefs.tags = prefs::Tags{"good", "L1", "Inspection 2", "A-100", "2026-10-17-A", ""};
    handle_message(msg::ToggleSection{capture::tags_section()});
  } else if (w == "dataset") {
    handle_message(msg::ToggleSection{capture::dataset_section()});
  } else if (fixture_flag(w)) {
    scene.flags.insert(w);
    scene::SceneFixture& f = scene.fixture;
    if (w == "stalled") {
      scene.stall_selected = true;
    } else if (w == "side-one" || w == "side-mixed") {
      f.replace_devices = true;
      f.no_devices = false;
      f.device_set = w == "side-one" ? 0 : 1;
    } else if (w == "side-hub") {
      f.hub_devices = true;
    } else if (w == "side-gige") {
      f.connected_as_gige = true;
    } else if (w == "sheet-down") {
      scene.preparations.sheet_scroll = true;
    } else if (w == "searching") {
      // Nothing found yet, and a search that never ends.
      f.replace_devices = f.no_devices = true;
      features::discovery::hold_search(discovery);
      ++window_changes_;
    }
  } else if (w == "forwarding" || w == "recording") {
    scene::SceneFixture& f = scene.fixture;
    f.forwarding_since_ms = kFixtureUnixMs - 83'000;
    if (w == "forwarding") {
      f.forwarding = kForwardingStream;
    } else {
      f.forwarding = prefs::default_recording_pattern();
      f.recording_path = numbered_recording_name();
      f.forwarding_progress = media::ForwardingProgress{.id = std::string(31, '0') + "1", .accepted = 2490, .written = 2490};
      scene.marks.push_back("recording-file");
      scene.deferred_words.push_back("recording-file");
    }
  } else if (w == "timed") {
    // A timed recording or stream that ends an hour after it started.
    scene.fixture.forwarding_until_ms = kFixtureUnixMs - 83'000 + 3'600'000;
  } else if (w == "by-label") {
    prefs.output = (storage::capture_root() / "{tag:label}" / "{camera}-{datetime}-{seq}.png").string();
  } else if (w == "warning") {
    features::discovery::show_found(
        discovery, now, {transport::simulator::info_named("sim:0")},
        {"USB discovery: access denied; check the device permissions", "Native camera discovery worker stopped"});
    ++window_changes_;
  } else if (w == "usb-denied") {
    settle_connect("usb:EX0042", doctor::usb_access_error("USB3 camera (display fixture)", "/dev/bus/usb/002/003").what());
  } else if (w == "dropped") {
    if (scene.fixture.forwarding_progress) scene.fixture.forwarding_progress->dropped = 24;
    else if (scene.fixture.forwarding) scene.fixture.forwarding_progress = media::ForwardingProgress{.dropped = 24};
  } else if (w == "error") {
    pin_notice(std::string(features::capture_panel::kCaptureFailed), "the camera stopped responding",
               notice::Level::error);
  } else if (w == "notice") {
    pin_notice("Saved capture-0001.png", std::nullopt, notice::Level::info);
  } else if (w == "notice-long") {
    pin_notice(kNoticeLong, std::nullopt, notice::Level::error);
  } else if (w == "connect-failed") {
    const std::string address = std::string(kPrivateAddress);
    features::connect_bar::show_address(connect_bar, address);
    settle_connect(address, "GigE camera " + address +
                                " did not answer: check that it is powered, cabled and on this computer's "
                                "subnet (GVCP command 0x0084 went unanswered)");
  } else if (w == "close-error") {
    close_prompt = ClosePrompt{kCloseError, window, true};
  } else if (w == "sheet-bottom" || w == "inspector-bottom") {
    scene.preparations.scroll_end = w == "sheet-bottom" ? "sheet-body" : "inspector";
  } else if (live_mark(w)) {
    return false;
  } else {
    return build_demo(w, false);
  }
  return true;
}

bool Workbench::build_demo(const std::string& w, bool live) {
  const bool startup = !live;
  if (w == "scheduled" || w == "log-sample") {
    (w == "scheduled" ? scene.sample_schedule : scene.sample_log) = true;
    show_scene_samples();
    return true;
  }
  if (w == "image-hint") {
    if (startup) {
      features::layout::scene_image_only(layout);
      return false;
    }
    features::layout::scene_hint(layout, now);
    return true;
  }
  if (startup && w == "side-recent") {
    prefs.recent = {
        prefs::Recent{kPrivateAddress, "Example GigE camera", std::string("GigE · ") + kPrivateAddress},
        prefs::Recent{kRecentStream, "RTSP input", "Media · " + format::redacted_url(kRecentStream)},
    };
    return true;
  }
  if (startup && w == "side-address") {
    features::connect_bar::show_address(connect_bar, kPrivateAddress);
    return true;
  }
  if (startup && w == "side-unknown") {
    features::connect_bar::show_address(connect_bar, "line-7 camera");
    return true;
  }
  if (startup && w == "side-connecting") {
    features::connect_bar::hold_connect(connect_bar, "sim:0");
    features::connect_bar::hold_connect(connect_bar, kConnectingStream);
    ++window_changes_;
    return true;
  }
  if (startup && w == "stage-zoom") {
    zoom.fit = false;
    zoom.scale = 1.5f;
    return true;
  }
  if (startup && w == "stage-controls") {
    features::layout::show_controls(layout, now);
    return true;
  }
  if (w == "forward-stream") {
    prefs.forward_output = "rtsp://127.0.0.1:8554/line-1";
    features::video_panel::choose_forward(video_panel);
    return true;
  }
  if (w == "inspector-search" || w == "inspector-nomatch") {
    features::features_column::scene_search(features_column, w == "inspector-search" ? "gain" : "white balance");
    return true;
  }
  if (w == "inspector-details") {
    features::features_column::scene_open_camera_details(features_column);
    return true;
  }
  if (w == "inspector-storage") {
    panel_sections.storage_open = true;
    panel_sections.storage_reveal = 1;
    return true;
  }
  if (w == "inspector-deletes") {
    prefs.quota_action = "delete-oldest";
    return true;
  }
  if (w == "inspector-widest") {
    prefs.format = "pgm";
    prefs.forward_codec = "h265";
    prefs.quota_action = "delete-oldest";
    panel_sections.storage_open = panel_sections.capture_options_open = true;
    panel_sections.storage_reveal = 1;
    return true;
  }
  if (live && w == "stage-lost") {
    // Every other camera's last frame is 40 s old instead of 2 s.
    scene.fixture_lost = true;
    for (std::size_t i = 0; i < snapshot.cameras.size(); ++i) {
      const std::string& id = snapshot.cameras[i].info.id;
      if (features::status_strip::watches(status_strip, id)) hold_frame_age(id, i % 2 == 0 ? std::chrono::seconds(2) : std::chrono::seconds(40));
    }
    show_scene_samples();
    note_losses();  // the window is frozen for the picture: show the losses now
    return true;
  }
  if (live && (w == "stage-error" || w == "stage-reconnecting")) {
    scene.fault_text = w == "stage-error" ? kFrameTimeout : kReconnecting;
    show_scene_samples();
    return true;
  }
  if (w == "inspector-storage-default" || w == "inspector-storage-usage") {
    features::storage_limits::show_fixture(storage_limits, w == "inspector-storage-usage", now);
    return true;
  }
  if (w == "inspector-noforward") {
    prefs.forward_output.clear();
    return true;
  }
  if (w == "inspector-nocapture") {
    prefs.output.clear();
    return true;
  }
  if (live && w == "inspector-dirty") {
    features::features_column::scene_draft(features_column, "ExposureTime", "15000");
    return true;
  }
  if (live && w == "inspector-applying") {
    features::features_column::scene_draft(features_column, "ExposureTime", "15000");
    if (selection)
      features::features_column::scene_hold_write(features_column, *selection, "ExposureTime", "15000", now);
    return true;
  }
  if (live && w == "inspector-accepted") {
    features::features_column::scene_accepted(features_column, "ExposureTime", now);
    return true;
  }
  if (live && w == "inspector-connecting") {
    features::connect_bar::hold_connect(connect_bar, "sim:0");
    ++window_changes_;
    return true;
  }
  if (live && w == "inspector-capturing") {
    if (selection) features::capture_panel::hold_capture(capture_panel, *selection);
    ++window_changes_;
    return true;
  }
  if (live && w == "inspector-capture-failed") {
    // Answered at once, its notice kept.
    if (!selection) return true;
    notice_pinned = false;
    capture_panel_message(features::capture_panel::Captured{
        *selection, false,
        unexpected(Error("save capture.png: capture output already exists: capture.png; choose a new file name"))});
    if (notice) {
      notice_fade.jump(1);
      notice_pinned = true;
    }
    return true;
  }
  if (network_scene(w, live)) return true;
  if (features::measurements::scene_word(measurements, w, live, measurements_context())) return true;
  if (w == "settings-credentials" || w == "settings-credential-error") {
    features::settings_window::show(settings);
    if (startup) return false;
    features::settings_window::show_keys(settings, kPlaceholderKey, w == "settings-credential-error");
    return true;
  }
  if (const auto word = features::assistant::scene_word(assistant, w); word != features::assistant::SceneWord::other) {
    if (word == features::assistant::SceneWord::settings) features::settings_window::show(settings);
    return true;
  }
  if (performance_scene(w, live)) return true;
  if (startup && w == "help-more") {
    // The guide with its "Connecting cameras" section open and settled.
    features::guide_sheet::show_connecting(guide_sheet);
    return true;
  }
  if (startup && w == "settings") {
    features::settings_window::show(settings);
    return true;
  }
  if (startup && w == "agent-setup") {
    // As asking for the guide does: nothing changes while something else is in front.
    features::guide_sheet::show_guide_if(guide_sheet, guide_may_open());
    return true;
  }
  if (startup && w == "testing") {
    // A writability test whose answer never comes.
    features::capture_panel::hold_folder_test(capture_panel);
    return true;
  }
  if (startup && (w == "folder-editor" || w == "folder-error")) {
    std::optional<std::string> folder_error;
    if (w == "folder-error") folder_error = "This folder is not writable. Check its permissions or choose another folder.";
    features::capture_panel::show_destination_editor(
        capture_panel, destination::Destination{"archive", "/media/Archive/Rudivedava"}, std::move(folder_error));
    return true;
  }
  if (startup && w == "capture-custom") {
    features::capture_panel::show_custom_pattern(capture_panel);
    return true;
  }
  if (startup && (w == "destinations-list" || w == "destinations-remove")) {
    // Saved into the store of the state folder in use: a run's own private
    // folder unless the person named one.
    for (const auto& [name, folder] : {std::pair{"archive", "/media/Archive/Rudivedava"},
                                       std::pair{"line-1", "/media/Line 1/Rudivedava"}}) {
      try {
        destination::save(destination::Destination{name, folder});
      } catch (const std::exception&) {
      }
    }
    std::vector<destination::Destination> list;
    try {
      list = destination::list();
    } catch (const std::exception&) {
    }
    features::capture_panel::show_destination_list(
        capture_panel, std::move(list), "Saved line-1",
        w == "destinations-remove" ? std::optional<std::string>("archive") : std::nullopt);
    return true;
  }
  if (live && w == "stage-flash") {
    if (selection) capture_panel_said(features::capture_panel::note_saved(capture_panel, *selection,
                                                                         scene_capture(), capture_panel_context()));
    features::picture_tools::scene_flash(picture_tools, selection, 0.7f);
    return true;
  }
  return sign_in_fixture(w, false);
}

bool Workbench::network_scene(const std::string& w, bool live) {
  if (w != "network" && w != "network-error" && w != "network-empty") return false;
  // The sheet opens at start-up; its report needs the live phase.
  features::discovery::open_network_report(discovery);
  if (!live) return false;
  if (w == "network-empty") return true;
  snapshot.network_scan = network_fixture();
  if (w == "network-error")
    features::discovery::show_network_scan_error(
        discovery,
        "The network scan worker stopped before every camera answered. Check the adapter connection and scan again.");
  return true;
}

bool Workbench::performance_scene(const std::string& w, bool live) {
  if (w == "preview-behind") {
    // The stage controls stay in view over the thinned preview.
    features::layout::show_controls(layout, now);
    if (!live) return false;
    if (selection) {
      performance::Keeping& k = keeping_up.keeping[*selection];
      k.behind = true;
      k.rate = 9;
      scene.selected_fps = 30;
      show_scene_samples();
    }
    return true;
  }
  if (w == "performance-hint" && !live) {
    efficiency.get().hint(performance::kSoftwareRendering);
    applied_performance.state = efficiency.get().current();
    return true;
  }
  return false;
}

bool Workbench::sign_in_fixture(const std::string& w, bool check_only) {
  static constexpr std::string_view kWords[] = {"sign-in",          "sign-in-pending",        "sign-in-rejected",
                                                "sign-in-saved-rejected", "signed-in-recent", "settings-sign-ins"};
  if (std::find(std::begin(kWords), std::end(kWords), w) == std::end(kWords)) return false;
  if (check_only) return true;
  // The scene's sign-ins stay as set: the stores are not read over them.
  if (w == "signed-in-recent" || w == "settings-sign-ins") {
    features::sign_in::show_saved(sign_in, {{sign_in_key(kSignInCamera), "admin"}, {sign_in_key(kSignInOnvif), "operator"}});
    if (w == "settings-sign-ins") {
      features::settings_window::show(settings);
      scene.preparations.reveal = std::string(features::settings_window::kSignInsSection);
    } else {
      prefs = prefs::Prefs::defaults();
      prefs.recent = {prefs::Recent{kSignInRecent, "Loading dock", std::string("Media · ") + kSignInRecent}};
    }
    return true;
  }
  features::sign_in::Sheet form;
  form.address = sign_in_key(kSignInCamera);
  if (w != "sign-in") form.user = "admin";
  if (w == "sign-in-pending") {
    form.password = features::sign_in::Password(kSignInPassword);
    form.signing_in = true;
  } else if (w == "sign-in-rejected") {
    form.error = std::string(features::sign_in::kRejected);
  } else if (w == "sign-in-saved-rejected") {
    form.saved_rejected = true;
  }
  features::sign_in::show_sheet(sign_in, std::move(form));
  return true;
}

void Workbench::apply_live_words() {
  std::vector<std::string> words = std::exchange(scene.deferred_words, {});
  const std::optional<std::string> camera = selection;
  for (const std::string& w : words) {
    if (w == "saved") {
      if (camera) {
        features::capture_panel::count_earlier(capture_panel, *camera, 23);
        capture_panel_said(
            features::capture_panel::note_saved(capture_panel, *camera, scene_capture(), capture_panel_context()));
      }
      pin_notice("Saved capture-0001.png", std::nullopt, notice::Level::info);
    } else if (w == "copied") {
      copied = std::make_pair(sidebar::session_command(session_name), now);
    } else if (w == "pending" || w == "starting") {
      if (!notice_pinned) {
        notice.reset();
        notice_fade.jump(0);
      }
      if (w == "starting") {
        scene.fixture.stopped = true;
        scene::display_fixtures(scene.fixture, snapshot);
      }
      if (camera) features::features_column::scene_hold_stream(features_column, *camera, w == "starting", now);
      ++window_changes_;
    } else if (w == "write-error") {
      features::features_column::scene_refused(features_column, "ExposureTime", "5", "5 is below the minimum of 10");
      pin_notice("5 is below the minimum of 10", std::nullopt, notice::Level::error);
    } else if (w == "no-first-frame") {
      scene.picture_frozen = true;
      scene.stall_selected = true;
      picture = {};
    } else if (w == "kind-scanner" || w == "kind-unknown") {
      show_camera_kind(camera, w == "kind-scanner");
    } else if (w == "recording-file") {
      last_recording_file = numbered_recording_name();
    } else if (!build_demo(w, true)) {
      std::fprintf(stderr, "screenshot scene: no area takes %s\n", w.c_str());
    }
  }
  // The stalled camera keeps a last frame 8 s old on every frame taken.
  if (camera && scene.stall_selected) {
    features::status_strip::stall_fixture(status_strip, *camera);
    if (features::status_strip::watches(status_strip, *camera)) hold_frame_age(*camera, std::chrono::seconds(8));
  }
}

void Workbench::hold_frame_age(const std::string& camera, std::chrono::nanoseconds age) {
  scene.frame_ages[camera] = age;
  features::status_strip::hold_frame_ages(status_strip, scene.frame_ages, now);
}

void Workbench::show_camera_kind(const std::optional<std::string>& camera, bool scanner) {
  if (!camera) return;
  auto first = std::find_if(snapshot.cameras.begin(), snapshot.cameras.end(),
                            [&](const session::CameraSnapshot& c) { return c.info.id == *camera; });
  if (first == snapshot.cameras.end()) return;
  types::CameraInfo info = first->info;
  info.vendor = "Example Imaging";
  info.model = scanner ? "Document scanner (display fixture)" : "Unclassified camera (display fixture)";
  using namespace camera_profile;
  info.profile.kind = scanner ? CameraKind::document_scanner : CameraKind::unknown;
  info.profile.source = scanner ? ProfileSource::transport : ProfileSource::unknown;
  info.profile.evidence = {kFixtureEvidence};
  session::FeatureList features;
  if (scanner) {
    info.profile.capabilities = {CameraCapability::scan_resolution, CameraCapability::scan_source};
    info.transport = types::Transport::of("scanner");
    features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::vector<genicam::FeatureInfo>{
        scene::scanner_feature("ScanSource", "Enumeration", "Flatbed", {"Default", "Flatbed", "Feeder"}, std::nullopt),
        scene::scanner_feature("ScanResolution", "Integer", 300, {}, "dpi"),
        scene::scanner_feature("ScanMode", "Enumeration", "Color", {"Color", "Gray", "Lineart"}, std::nullopt),
    });
    snapshot.features = features;
    snapshot.streaming = false;
    picture = {};
  }
  for (auto& c : snapshot.cameras) {
    if (c.info.id != *camera) continue;
    c.info = info;
    if (scanner) {
      c.features = features;
      c.streaming = false;
    }
  }
  snapshot.connected = info;
  features::features_column::note_feature_list(features_column, features_column_context());
}

void Workbench::show_scene_fixture() {
  scene::display_fixtures(scene.fixture, snapshot);
  if (scene.fixture.replace_devices || scene.fixture.hub_devices) {
    features::discovery::show_devices(discovery, snapshot.devices);
  }
}

bool Workbench::scene_over_snapshot() const {
  return scene.fixture.active() || scene.sample_schedule || scene.sample_log || scene.fixture_lost;
}

void Workbench::show_scene_samples() {
  const auto active = [](const std::vector<scheduling::CaptureJob>& jobs) {
    return std::any_of(jobs.begin(), jobs.end(), [](const scheduling::CaptureJob& j) { return j.active(); });
  };
  if (scene.sample_schedule && !active(snapshot.jobs) &&
      std::none_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                   [&](const session::CameraSnapshot& c) { return active(c.jobs); })) {
    const auto wall = static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count()));
    scheduling::CaptureJob job;
    job.id = 3;
    job.status = "pending";
    job.output = "captures";
    job.count = 120;
    job.captured = 18;
    job.first_at_ms = wall > 1'080'000 ? wall - 1'080'000 : 0;
    job.interval_ms = 60'000;
    job.next_at_ms = wall + 42'000;
    // The status strip shows it with the selected camera.
    for (auto& c : snapshot.cameras)
      if (selection && c.info.id == *selection) c.jobs.push_back(job);
    snapshot.jobs.push_back(std::move(job));
  }
  if (scene.sample_log && std::none_of(snapshot.logs.begin(), snapshot.logs.end(), [](const session::log::LogEntry& e) {
        return notice::level_from_log(e.level) == notice::Level::warning;
      })) {
    using session::log::stamp_entry;
    snapshot.logs.push_back(stamp_entry(1'792'017'000'123, 0, "warn", "USB discovery: access denied; check the device permissions"));
    snapshot.logs.push_back(stamp_entry(1'792'017'010'123, 0, "error",
                                        "the camera stopped responding: reading register 0x0938 timed out after 3 "
                                        "attempts: no reply from 192.168.1.77:3956 within 500 ms; check the cable and "
                                        "the camera's power"));
    snapshot.logs.push_back(stamp_entry(1'792'017'024'123, 0, "info", "Saved capture-0002.png"));
  }
  // A lost stream loses more frames on every snapshot.
  if (scene.fixture_lost) {
    ++scene.fault_runs;
    for (std::size_t i = 0; i < snapshot.cameras.size(); ++i) {
      auto& c = snapshot.cameras[i];
      c.lost += scene.fault_runs * (i + 2);
      c.dropped += scene.fault_runs * (i + 2);
    }
  }
  if (scene.selected_fps && selection)
    for (auto& c : snapshot.cameras)
      if (c.info.id == *selection) c.fps = *scene.selected_fps;
  // The fault stays the selected camera's last error on every snapshot.
  if (scene.fault_text && selection) {
    for (auto& c : snapshot.cameras)
      if (c.info.id == *selection) c.last_error = scene.fault_text;
    if (snapshot.active_camera == selection) snapshot.last_error = scene.fault_text;
  }
}

Task Workbench::start_screenshot(const ScreenshotLaunch& start) {
  // A client read notes the activity, so the session's status stays fresh.
  std::uint32_t session_cameras = 0;
  try {
    snapshot = session->snapshot(session::SnapshotRead::client_read);
    session_cameras = static_cast<std::uint32_t>(snapshot.cameras.size());
  } catch (const std::exception&) {
  }
  const std::vector<std::string> words = scene::scene_words(start.scene);
  const std::uint32_t fixtures = scene::fixture_camera_count(words, session_cameras, start.fixture_cameras);
  for (const std::string& w : words) {
    if (startup_scene_word(w)) continue;
    scene.marks.push_back(w);
    scene.deferred_words.push_back(w);
  }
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
      connects.join(connect_bar_said(features::connect_bar::open(connect_bar, context, id, sender())));
  }
  return connects;
}

}  // namespace rudivedava::gui
