/*
 * Builds the menu bar's model from the window's current state: five menus whose items carry a
 * title, shortcuts, a command and an enabled flag. `desktop_items` works out the shared
 * `Conditions` once and hands them to one builder per menu, which combines them with the
 * operations this window awaits and those in the session's activity. Many items are thus disabled
 * while their own operation is pending. Shortcuts come from the fixed key bindings, and the table
 * of main shortcuts is the one thing kept between calls. `insert_settings` adds its item
 * afterwards, to a finished list.
 */
#include "gui/menus/menus.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "gui/jobs/kinds.hpp"

namespace rudivedava::gui::menus {

namespace {

using keys::Action;
using Kind = camera_profile::CameraKind;

// An empty slot stands for a dividing line, so code that walks the items must test a slot before
// reading it.
constexpr std::optional<Item> separator = std::nullopt;

// These keys may be an item's main shortcut without a modifier. A binding on another bare key ends
// up in `other_keys`.
bool named_function_key(std::uint32_t key) {
  return key == keys::code::F1 || key == keys::code::F5 || key == keys::code::F11;
}

// For commands outside the key bindings' actions: the item has no shortcut unless the caller
// passes one, and `other_keys` stays empty.
Item command_item(std::string title, Command command, bool enabled, std::optional<keys::Chord> key = std::nullopt) {
  return Item{std::move(title), key, command, enabled, false};
}

// `checkable` is set even when `on` is false, which tells a switched-off toggle from an item that
// has no check mark at all.
Item checked(Item item, bool on) {
  item.checked = on;
  item.checkable = true;
  return item;
}

// A camera records when one of its video outputs goes to a file; one to a
// network address forwards.
bool records_to_file(const session::CameraSnapshot& c) { return c.forwarding.has_value() && c.recording_path.has_value(); }
// True for a recording camera as well: one that writes to a file passes both tests, one that only
// sends to the network passes just this one.
bool outputs_video(const session::CameraSnapshot& c) { return c.forwarding.has_value(); }

// The session's activity has the kind's operation queued or running for the
// camera (for any camera when none is named).
bool in_activity(const Window& w, jobs::JobKind kind, const std::optional<std::string>& camera) {
  return std::any_of(w.snapshot.activity.begin(), w.snapshot.activity.end(), [&](const session::activity::SessionActivity& a) {
    // Entries in other states are ignored, so an operation that has ended no longer holds its item
    // back.
    if (a.state != session::activity::ActivityState::queued && a.state != session::activity::ActivityState::running) return false;
    if (a.operation != jobs::operation_of(kind)) return false;
    // An entry without a camera counts for every camera, so a job for the whole session also
    // disables the items of the connected one.
    return !camera || !a.camera || *a.camera == *camera;
  });
}

bool awaits(const Window& w, OperationKind kind, const std::optional<std::string>& camera = std::nullopt) {
  // Follows the same camera rule as `in_activity`, over the operations this window itself waits
  // for.
  return std::any_of(w.awaited.begin(), w.awaited.end(), [&](const Pending& p) {
    return p.kind == kind && (!camera || !p.camera || *p.camera == *camera);
  });
}

// Awaited by this window, or else queued or running in the session.
bool pending_operation(const Window& w, OperationKind kind, jobs::JobKind recorded) {
  // Without a connected camera the name stays empty, and a pending operation on whichever camera
  // then counts.
  const std::optional<std::string> camera = w.connected ? std::optional(w.connected->info.id) : std::nullopt;
  return awaits(w, kind, camera) || in_activity(w, recorded, camera);
}

Kind profile_kind(const session::CameraSnapshot& c) { return c.info.profile.kind; }

// The kinds for which auto exposure is offered although the camera's `auto_` is empty. A camera
// that has it set may be switched back whatever its kind.
bool automatic_kind(Kind k) { return k == Kind::unknown || k == Kind::area_scan || k == Kind::microscope; }

// A sheet of the kind that blocks the undo items (the editors keep their own).
bool blocking_sheet(const Window& w) {
  // Narrower than `has_modal`: the update sheet, the settings and the two destination editors are
  // left out, so these alone do not disable undo and redo.
  return w.sign_in || w.guide || w.quick_command || w.network_report || w.analytics || w.resources || w.setups;
}

Menu file_menu(const Window& w, const Conditions& c) {
  const std::optional<std::string> camera = w.connected ? std::optional(w.connected->info.id) : std::nullopt;
  // A capture that names no camera may include this one, so it counts as well.
  const bool capturing = std::any_of(w.awaited.begin(), w.awaited.end(), [&](const Pending& p) {
    return p.kind == OperationKind::capture && (!p.camera || p.camera == camera);
  });
  // No camera is passed, so a forward starting or stopping on one camera disables the recording
  // items for all of them until it is done.
  const bool forwarding_awaited = awaits(w, OperationKind::forward) || awaits(w, OperationKind::stop_forward);
  const bool recording_allowed = c.selected && !c.scanner && !forwarding_awaited &&
                                 !in_activity(w, jobs::JobKind::stop_forward, std::nullopt) &&
                                 !in_activity(w, jobs::JobKind::forward, std::nullopt);
  // The two flags drive separate titles. A camera that only sends to the network shows "Start
  // Recording" beside "Stop Recording or Forwarding"; one that writes to a file shows the stop
  // title in both places.
  const bool records = w.connected && records_to_file(*w.connected);
  const bool outputs = w.connected && outputs_video(*w.connected);
  // Among the awaited discoveries only those marked `user` count; a search the window started by
  // itself does not disable the item through this flag.
  const bool user_discovery = std::any_of(w.awaited.begin(), w.awaited.end(),
                                          [](const Pending& p) { return p.kind == OperationKind::discover && p.user; });
  Menu m{{}, "File"};
  // Quick Command also tests its own sheet, because that sheet makes `ready` false and would
  // otherwise disable the item that belongs to it.
  m.items = {
      push_item("Connect to Camera…", Action::connect_camera, c.ready),
      push_item("Enter Camera Address", Action::connect_address, c.ready && !w.connected),
      push_item("Quick Command…", Action::quick_command, c.ready || w.quick_command),
      push_item("Discover Cameras", Action::discover_cameras,
                c.ready && !user_discovery && !in_activity(w, jobs::JobKind::discover, std::nullopt)),
      separator,
      push_item("Capture and Save", Action::capture_and_save, c.selected && !capturing),
      push_item(records ? "Stop Recording" : "Start Recording", Action::toggle_recording, recording_allowed),
      command_item("Schedule Capture", {Command::ScheduleCapture, 0},
                   c.selected && !pending_operation(w, OperationKind::schedule, jobs::JobKind::schedule)),
      command_item(outputs ? "Stop Recording or Forwarding" : "Set Up Recording or Forwarding…",
                   {Command::RecordingOrForwarding, 0}, recording_allowed),
      command_item("Manage Destinations…", {Command::ManageDestinations, 0}, c.ready),
      separator,
      push_item("Close Window", Action::close_window, true),
      separator,
      command_item("Quit", {Command::Quit, 0}, true, key_equivalent(Action::quit)),
  };
  return m;
}

Menu edit_menu(const Window& w, const Conditions& c) {
  // This is the focus as the window has it now. While the bar is active, `bar_menus` replaces the
  // resulting flags with the focus from before it opened.
  const bool text_focus = w.text_focus;
  Menu m{{}, "Edit"};
  const auto edit = [&](std::string title, EditKind kind, char32_t letter) {
    return command_item(std::move(title), {Command::Edit, static_cast<std::uint8_t>(kind)}, text_focus,
                        keys::Chord{static_cast<std::uint32_t>(letter), true, false, false, false});
  };
  // The last argument of `undo_item` picks undo or redo. Copy Session Command asks only about the
  // settings window, so it stays available over a sheet.
  m.items = {
      undo_item(w, c.busy, true),
      undo_item(w, c.busy, false),
      separator,
      edit("Cut", EditKind::cut, U'x'),
      edit("Copy", EditKind::copy, U'c'),
      edit("Paste", EditKind::paste, U'v'),
      edit("Select All", EditKind::select_all, U'a'),
      separator,
      push_item("Find Camera Feature…", Action::search_features, c.selected),
      push_item("Copy Session Command", Action::copy_session_command, !w.settings_window_focused),
  };
  return m;
}

Menu view_menu(const Window& w, const Conditions& c) {
  // Without a picture there is nothing to zoom, so all four zoom items are disabled together.
  const bool zoomable = c.ready && w.picture;
  // Left empty without a connected camera, and the histogram and focus region then depend on
  // `ready` alone. Depth and thermal cameras lose both items, line-scan cameras only the focus
  // region.
  const std::optional<Kind> kind = w.connected ? std::optional(profile_kind(*w.connected)) : std::nullopt;
  Menu m{{}, "View"};
  // Actual Pixels is checked only at a zoom of exactly 1.0 with fitting off, so it and Zoom to Fit
  // are never checked together. A `panel` of 0 checks Capture and 1 checks Record and Forward.
  m.items = {
      checked(push_item("Show Sidebar", Action::capture_settings, c.selected), w.sidebar_visible),
      checked(push_item("Show Inspector", Action::camera_features, c.selected), w.inspector_visible),
      checked(push_item("Show Activity", Action::activity_log, c.ready), w.activity_shown),
      separator,
      push_item("Camera Features", Action::features_panel, c.selected),
      checked(push_item("Capture", Action::capture_panel, c.selected), w.panel == 0),
      checked(push_item("Record and Forward", Action::video_panel, c.selected && !c.scanner), w.panel == 1),
      separator,
      push_item("Zoom In", Action::zoom_in, zoomable),
      push_item("Zoom Out", Action::zoom_out, zoomable),
      checked(push_item("Zoom to Fit", Action::zoom_to_fit, zoomable), w.zoom_to_fit),
      checked(push_item("Actual Pixels", Action::actual_pixels, zoomable), !w.zoom_to_fit && w.zoom == 1.0),
      separator,
      checked(push_item("Show Histogram", Action::histogram,
                        c.ready && (!kind || (*kind != Kind::depth && *kind != Kind::thermal))),
              w.histogram),
      checked(push_item("Show Focus Region", Action::focus_region,
                        c.ready && (!kind || (*kind != Kind::line_scan && *kind != Kind::depth && *kind != Kind::thermal))),
              w.focus_region),
      checked(push_item("Image Only", Action::image_only, c.ready), w.image_only),
      push_item(w.full_screen ? "Exit Full Screen" : "Enter Full Screen", Action::full_screen,
                !w.settings_window_focused),
  };
  return m;
}

Menu camera_menu(const Window& w, const Conditions& c) {
  const auto& cameras = w.snapshot.cameras;
  const std::optional<std::string> name = w.connected ? std::optional(w.connected->info.id) : std::nullopt;
  const bool streams = w.connected && w.connected->streaming;
  // One item both starts and stops the stream, so either operation pending disables it; otherwise
  // its title could change under a request already on its way.
  const bool stream_pending =
      name && (awaits(w, OperationKind::start, name) || awaits(w, OperationKind::stop, name) ||
               in_activity(w, jobs::JobKind::start, name) || in_activity(w, jobs::JobKind::stop, name));
  const bool automatic = w.connected && w.connected->auto_.has_value();
  // Auto, manual and plain exposure changes all act on the same control, so one of them pending
  // holds back the switch.
  const bool exposure_pending =
      name && (awaits(w, OperationKind::auto_exposure, name) || awaits(w, OperationKind::manual_exposure, name) ||
               awaits(w, OperationKind::exposure, name) || in_activity(w, jobs::JobKind::auto_control, name) ||
               in_activity(w, jobs::JobKind::manual, name));
  // `c.selected` must come first: it holds only with a connected camera, which the rest of the
  // condition reads through `*w.connected`.
  const bool exposure_allowed =
      c.selected && (automatic || automatic_kind(profile_kind(*w.connected))) && !exposure_pending;
  // `capabilities` may be unset, so it is tested before the call; without it no camera counts as a
  // scanner by this test.
  const auto scanner = [&](const session::CameraSnapshot& cam) {
    return w.capabilities && w.capabilities(cam.info).document_scanner;
  };
  const auto any = [&](auto pred) { return std::any_of(cameras.begin(), cameras.end(), pred); };
  // Sub-kind 1 is the recording form of these operations, as `operation_in_flight` shows when it
  // fills `recording`. Sending to the network under way therefore does not block Record All.
  const bool recording_pattern = operation_in_flight(w, {.kind = OperationKind::forward, .sub_kind = 1}) ||
                                 operation_in_flight(w, {.kind = OperationKind::stop_forward, .sub_kind = 1});
  // When some camera already records, the item stops recordings and needs no further test. To
  // start them, at least one camera must be no document scanner, neither by its capabilities nor
  // by its profile.
  const bool record_all =
      c.several && !recording_pattern &&
      (!c.nobody_records ||
       any([&](const session::CameraSnapshot& cam) { return !scanner(cam) && profile_kind(cam) != Kind::document_scanner; }));
  Menu m{{}, "Camera"};
  // Paired commands share one kind and differ in the second value: 1 starts all streams or sets
  // auto exposure, 0 stops them or sets manual exposure.
  m.items = {
      push_item(streams ? "Stop Stream" : "Start Stream", Action::toggle_streaming,
                c.selected && !c.scanner && !stream_pending),
      push_item(automatic ? "Use Manual Exposure" : "Use Auto Exposure", Action::toggle_auto, exposure_allowed),
      command_item("Refresh Features", {Command::RefreshFeatures, 0},
                   c.selected && !pending_operation(w, OperationKind::features, jobs::JobKind::features)),
      separator,
      command_item("Save Setup…", {Command::SaveSetup, 0}, c.selected && !c.busy),
      command_item("Restore Setup…", {Command::RestoreSetup, 0}, c.selected),
      separator,
      command_item("Start All Streams", {Command::AllStreams, 1},
                   c.several && any([](const session::CameraSnapshot& cam) {
                     // Document scanners do not count, so a session whose only idle cameras are
                     // scanners leaves the item disabled.
                     return !cam.streaming && profile_kind(cam) != Kind::document_scanner;
                   })),
      command_item("Stop All Streams", {Command::AllStreams, 0},
                   c.several && any([](const session::CameraSnapshot& cam) { return cam.streaming; })),
      push_item("Capture All", Action::capture_all,
                c.selected && !operation_in_flight(w, {.kind = OperationKind::capture})),
      command_item(c.nobody_records ? "Record All Cameras" : "Stop All Recordings", {Command::RecordAll, 0}, record_all),
      command_item("Use Auto Exposure for All", {Command::ExposureForAll, 1},
                   c.several && any([](const session::CameraSnapshot& cam) {
                     // One camera that is not yet automatic and whose kind allows it is enough to
                     // enable the item for all.
                     return !cam.auto_ && automatic_kind(profile_kind(cam));
                   })),
      command_item("Use Manual Exposure for All", {Command::ExposureForAll, 0},
                   c.several && any([](const session::CameraSnapshot& cam) { return cam.auto_.has_value(); })),
      separator,
      command_item("Disconnect Camera", {Command::DisconnectCamera, 0},
                   c.selected && !pending_operation(w, OperationKind::disconnect, jobs::JobKind::disconnect)),
  };
  return m;
}

Menu help_menu(const Window& w, const Conditions& c) {
  // The links are enabled whatever the window is doing; only the pass for a close confirmation in
  // `desktop_items` turns them off.
  const auto link = [](std::string title, std::uint8_t page) {
    return command_item(std::move(title), {Command::HelpLink, page}, true);
  };
  Menu m{{}, "Help"};
  // Help and the update item each stay enabled over their own sheet, while another sheet alone
  // disables them. The update title names the version once one has been announced.
  m.items = {
      push_item("Rudivedava Help", Action::guide, c.ready || w.guide),
      command_item("Connect an Agent…", {Command::ConnectAgent, 0}, c.ready),
      separator,
      link("Documentation", 0),
      link("Troubleshooting", 1),
      link("Release Notes", 2),
      separator,
      link("Report a Problem…", 3),
      separator,
      command_item(w.announced_update ? "Update Available: " + *w.announced_update + "…" : "Check for Updates…",
                   {Command::Update, 0}, !w.settings_window_focused && (w.update_sheet || !has_modal(w))),
      command_item("About Rudivedava", {Command::About, 0}, true),
  };
  return m;
}

}  // namespace

bool operation_in_flight(std::span<const Pending> awaited, const Pending& pattern) {
  return std::any_of(awaited.begin(), awaited.end(), [&](const Pending& p) {
    // An entry that is awaited but not yet in flight does not count. The camera is not compared,
    // so a match on another camera counts too.
    if (!p.in_flight || p.kind != pattern.kind) return false;
    // Recording and sending to the network share these kinds, and only the sub-kind tells them
    // apart.
    if (p.kind == OperationKind::forward || p.kind == OperationKind::stop_forward) return p.sub_kind == pattern.sub_kind;
    // Changes collide only over the same setting, so one in flight does not hold back a change of
    // another.
    if (p.kind == OperationKind::set || p.kind == OperationKind::set_many) return p.setting == pattern.setting;
    return true;
  });
}

// The awaited kinds are the operation kinds of the window's jobs.
static_assert(static_cast<int>(OperationKind::apply_setup) == static_cast<int>(jobs::JobKind::apply_setup) &&
              static_cast<int>(OperationKind::set) == static_cast<int>(jobs::JobKind::set) &&
              static_cast<int>(OperationKind::forward) == static_cast<int>(jobs::JobKind::forward) &&
              static_cast<int>(OperationKind::exposure) == static_cast<int>(jobs::JobKind::auto_balance) &&
              static_cast<int>(OperationKind::auto_exposure) == static_cast<int>(jobs::JobKind::auto_control));

bool operation_in_flight(const Window& w, const Pending& pattern) {
  if (operation_in_flight(w.awaited, pattern)) return true;
  // A capture is judged by this window's own operations alone; the session's activity is not
  // asked.
  if (pattern.kind == OperationKind::capture) return false;
  // The cast needs both enums to number their kinds alike, and the assertion above checks that at
  // five values only. A kind added to one has to take the same place in the other.
  const jobs::Job job{.kind = static_cast<jobs::JobKind>(pattern.kind),
                      .recording = pattern.sub_kind == 1,
                      .feature = pattern.setting.value_or(std::string())};
  return jobs::other_client_busy(w.snapshot.activity, job, pattern.camera, w.actor);
}

// An awaited operation of these kinds makes the window `busy`, which disables undo, redo and Save
// Setup. A new kind falls to the default and does not count until it is listed.
bool changes_camera(OperationKind kind) {
  switch (kind) {
    case OperationKind::network_scan:
    case OperationKind::start:
    case OperationKind::stop:
    case OperationKind::auto_exposure:
    case OperationKind::manual_exposure:
    case OperationKind::exposure:
    case OperationKind::set:
    case OperationKind::set_many:
    case OperationKind::apply_setup: return true;
    default: return false;
  }
}

bool has_modal(const Window& w) {
  // A new sheet must be added to this list; otherwise the menu items and the bar's controller
  // would go on working behind it.
  return w.sign_in || w.guide || w.quick_command || w.network_report || w.analytics || w.resources || w.update_sheet ||
         w.setups || w.settings_shown || w.capture_destinations || w.recording_destinations;
}

Conditions conditions(const Window& w) {
  Conditions c;
  // Most items build on this flag, so a sheet, a focused settings window or a closing window
  // disables them in one place.
  c.ready = !has_modal(w) && !w.settings_window_focused && !w.closing;
  // Implies `ready` and a connected camera, so items that test this need neither check again.
  c.selected = c.ready && w.connected;
  c.scanner = w.connected && w.capabilities && w.capabilities(w.connected->info).document_scanner;
  // Looks at all awaited operations without regard to the camera: a setting still being changed on
  // one camera makes the whole window busy.
  c.busy = w.undo_replaying || w.destinations_job ||
           std::any_of(w.awaited.begin(), w.awaited.end(), [](const Pending& p) { return changes_camera(p.kind); });
  c.several = c.ready && w.snapshot.cameras.size() >= 2;
  // With no cameras `none_of` yields true, so the title reads "Record All Cameras" while `several`
  // keeps the item disabled.
  c.nobody_records = std::none_of(w.snapshot.cameras.begin(), w.snapshot.cameras.end(), records_to_file);
  return c;
}

std::optional<keys::Chord> key_equivalent(Action action) {
  // The bindings are fixed: each action's answer is worked out once (the
  // menus are made on every change of the window).
  static const auto answers = [] {
    // Every slot starts empty, so an action without a suitable binding simply has no main
    // shortcut.
    std::array<std::optional<keys::Chord>, keys::action_count> out{};
    for (int n = 0; n < keys::action_count; ++n) {
      const auto a = static_cast<Action>(n);
      // `close_panel` gets no main shortcut whatever its bindings are.
      if (a == Action::close_panel) continue;
      for (const keys::Chord& b : keys::bindings(a, keys::linux_platform))
        if (b.command || b.control || b.option || b.shift || named_function_key(b.key)) {
          // The first suitable binding wins. If an action were bound to plain K and then to
          // Ctrl+K, Ctrl+K would be stored here and plain K left for `other_keys`.
          out[static_cast<std::size_t>(n)] = b;
          break;
        }
    }
    return out;
  }();
  const auto n = static_cast<std::size_t>(action);
  // The range test covers a value outside the table, which then has no shortcut instead of reading
  // past the end.
  return n < answers.size() ? answers[n] : std::nullopt;
}

Item push_item(std::string title, Action action, bool enabled) {
  Item item{std::move(title), key_equivalent(action), {Command::Action, static_cast<std::uint8_t>(action)}, enabled,
            false};
  // The bindings that are not the main shortcut are kept in their own order. Without a main
  // shortcut all of them go into `other_keys`, so no key of the action is lost.
  for (const keys::Chord& b : keys::bindings(action, keys::linux_platform))
    if (!item.key || !(b == *item.key)) item.other_keys.push_back(b);
  return item;
}

Item undo_item(const Window& w, bool busy, bool undo) {
  const Action action = undo ? Action::undo : Action::redo;
  const std::string_view word = undo ? "Undo" : "Redo";
  // An open editor with a job running yields no label; an open editor's
  // own form history speaks, else the window's edit history.
  const bool editor_job = (w.capture_destinations || w.recording_destinations) && w.destinations_job;
  // The reference binds to the window's own member, so the label is not copied; it is valid only
  // as long as the window is.
  const std::optional<std::string>& label = undo ? w.undo_label : w.redo_label;
  if (!label || editor_job) return push_item(std::string(word), action, false);
  // A label "Exposure" gives "Undo Exposure". While the window is busy or a blocking sheet is up
  // the title keeps its label and only the flag turns false.
  return push_item(std::string(word) + " " + *label, action, !busy && !blocking_sheet(w));
}

std::vector<Menu> desktop_items(const Window& w) {
  const Conditions c = conditions(w);
  // File has to stay first, because `insert_settings` puts its item into the front menu.
  std::vector<Menu> menus{file_menu(w, c), edit_menu(w, c), view_menu(w, c), camera_menu(w, c), help_menu(w, c)};
  // Runs after the menus are built because it replaces the flags worked out there: Quit and Close
  // Window become enabled, every other item disabled, and separators are skipped.
  if (w.close_confirmation)
    for (Menu& m : menus)
      for (auto& item : m.items)
        if (item)
          item->enabled = item->command.kind == Command::Quit ||
                          item->command == Command{Command::Action, static_cast<std::uint8_t>(Action::close_window)};
  return menus;
}

void insert_settings(std::vector<Menu>& menus, bool enabled) {
  if (menus.empty()) return;
  auto& items = menus.front().items;
  auto at = std::find_if(items.begin(), items.end(), [](const std::optional<Item>& i) {
    return i && i->command == Command{Command::ManageDestinations, 0};
  });
  // The place is right after Manage Destinations, or the top of the menu when that item is absent.
  // `at + 1` may be the end, which `insert` accepts.
  at = at == items.end() ? items.begin() : at + 1;
  items.insert(at, push_item("Settings…", Action::settings, enabled));
}

std::string key_text(const Item& item) {
  std::string out = item.key ? keys::shortcut_text(*item.key, keys::linux_platform) : std::string();
  for (const keys::Chord& k : item.other_keys) {
    // The comma goes in only once there is text before it: keys A, B and C give "A, B, C", and
    // without a main shortcut the text starts at B. An item without keys gives an empty string.
    if (!out.empty()) out += ", ";
    out += keys::shortcut_text(k, keys::linux_platform);
  }
  return out;
}

}  // namespace rudivedava::gui::menus
