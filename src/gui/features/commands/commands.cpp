#include "gui/features/commands/commands.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include <fmt/format.h>

#include "error/error.hpp"
#include "gui/features/connect_bar/field/bar.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "match/match.hpp"
#include "runtime/identity.hpp"

namespace rudivedava::gui::features::commands {

namespace {

using keys::Action;
using OwnTask = BasicTask<Msg>;

constexpr keys::Chord kEscape{keys::code::Escape};

// The states a row is refused in: the fronts it does not act behind, and
// without a selected camera.
using States = std::uint8_t;
constexpr States in(Front f) { return static_cast<States>(1u << static_cast<unsigned>(f)); }
constexpr States without_camera = 1u << 4;
constexpr States covered = in(Front::sheet) | in(Front::settings_window) | in(Front::close_dialog);
constexpr States away = in(Front::settings_window) | in(Front::close_dialog);
constexpr States camera_action = covered | without_camera;

bool refused_in(States states, const Context& c) {
  return (states & in(front(c))) != 0 || ((states & without_camera) != 0 && c.camera == nullptr);
}

Update sends(Message m) {
  Update u;
  u.said.send.push_back(std::move(m));
  return u;
}

Message settings(bool show) { return msg::SettingsWindow{settings_window::ShowSettings{show}}; }
// The assistant's panel opens or closes.
Message quick_command(bool open) {
  return msg::Assistant{features::assistant::ShowPanel{open}};
}

// Escape and Close Window over a sheet or nothing: the sheet in front takes
// it; with none, image only ends, else the narrow panels close.
Update cancel_front(const Context& c) {
  if (c.sheet) return c.sheet_escape ? sends(*c.sheet_escape) : Update{};
  return sends(layout_msg(layout::ClosePanels{}));
}

// Close Panel: the close dialog goes, the Settings window in use closes,
// else the cancel chain.
Update close_panel(const Context& c) {
  switch (front(c)) {
    case Front::close_dialog: return sends(msg::Sheets{features::sheets::CancelClose{}});
    case Front::settings_window: return sends(settings(false));
    case Front::sheet:
    case Front::window: break;
  }
  return cancel_front(c);
}

// Close Window: as Close Panel, but with nothing in front the window it
// was pressed in is asked to close.
Update close_window(const Context& c) {
  if (front(c) != Front::window) return close_panel(c);
  Update u;
  u.said.publish.push_back(msg::CloseRequested{c.last_focused_window.value_or(c.window)});
  return u;
}

// Copies "rudivedava --session NAME status"; `announce` says so in the
// status line (the copy button shows its own feedback).
Update copy_session_command(const Context& c, bool announce) {
  Update u;
  std::string text = sidebar::session_command(c.session_name);
  if (announce) {
    // The confirmation takes the place of what the picture's notice said.
    u.said.copy_replaces_notice = true;
    u.said.notice = Said::Notice{"Session command copied", std::nullopt, notice::Level::info};
  }
  u.said.copied = text;
  u.task = OwnTask::step([text = std::move(text)](platform::Shell& shell, const OwnTask::Publish&) {
    shell.clipboard().set_text(text);
  });
  return u;
}

// Find Feature: the Features column opens at its top with its search
// focused and its text selected.
Update search_features(const Context&) {
  Update u = sends(layout_msg(layout::OpenInspector{}));
  const WidgetId inspector = ui::named_id("inspector");
  const WidgetId search = ui::named_id("feature-search");
  u.task = OwnTask::operation([inspector] { return std::make_unique<SnapToStart>(inspector); });
  u.task.join(OwnTask::operation([search] { return std::make_unique<FocusById>(search); }));
  u.task.join(OwnTask::operation([search] { return std::make_unique<SelectAll>(search); }));
  return u;
}

struct KeyRow {
  Action action;
  States refused_in;
  Update (*act)(const Context&);
};

// One row per action, in the actions' order.
constexpr KeyRow kKeys[] = {
    {Action::undo, in(Front::close_dialog), [](const Context&) { return sends(msg::FeaturesColumn{features_column::Undo{}}); }},
    {Action::redo, in(Front::close_dialog), [](const Context&) { return sends(msg::FeaturesColumn{features_column::Redo{}}); }},
    {Action::discover_cameras, covered,
     [](const Context&) { return sends(msg::Discovery{discovery::DiscoverCameras{}}); }},
    {Action::connect_address, covered, [](const Context&) { return sends(layout_msg(layout::FocusConnect{})); }},
    {Action::connect_camera, covered,
     [](const Context& c) {
       // With a camera shown the other one gets a window of its own: the
       // host reuses an idle window or opens one.
       if (!c.selection) return sends(layout_msg(layout::FocusConnect{}));
       Update u;
       u.said.publish.push_back(msg::ConnectCamera{});
       return u;
     }},
    {Action::close_panel, 0, close_panel},
    {Action::toggle_streaming, camera_action, [](const Context&) { return sends(msg::FeaturesColumn{features_column::ToggleStreaming{}}); }},
    {Action::capture_and_save, camera_action,
     [](const Context&) { return sends(msg::CapturePanel{capture_panel::CaptureAndSave{}}); }},
    {Action::capture_all, camera_action,
     [](const Context&) { return sends(msg::CapturePanel{capture_panel::CaptureAll{}}); }},
    {Action::toggle_recording, camera_action,
     [](const Context&) { return sends(msg::VideoPanel{video_panel::ToggleRecording{}}); }},
    {Action::toggle_auto, camera_action,
     [](const Context& c) { return sends(msg::FeaturesColumn{features_column::SetAuto{!c.camera->auto_}}); }},
    {Action::search_features, covered, search_features},
    {Action::features_panel, covered, [](const Context&) { return sends(layout_msg(layout::ShowCameraFeatures{})); }},
    {Action::capture_panel, covered, [](const Context&) { return sends(layout_msg(layout::OpenPanel{0})); }},
    {Action::video_panel, covered, [](const Context&) { return sends(layout_msg(layout::OpenPanel{1})); }},
    {Action::zoom_in, covered, [](const Context&) { return sends(msg::Stage{features::stage::ZoomBy{1.25f}}); }},
    {Action::zoom_out, covered, [](const Context&) { return sends(msg::Stage{features::stage::ZoomBy{0.8f}}); }},
    {Action::zoom_to_fit, covered, [](const Context&) { return sends(msg::Stage{features::stage::ZoomToFit{}}); }},
    {Action::actual_pixels, covered, [](const Context&) { return sends(msg::Stage{features::stage::ActualPixels{}}); }},
    {Action::activity_log, covered, [](const Context&) { return sends(layout_msg(layout::ToggleActivity{})); }},
    {Action::camera_features, covered, [](const Context&) { return sends(layout_msg(layout::ShowInspector{})); }},
    {Action::capture_settings, covered, [](const Context&) { return sends(layout_msg(layout::ShowSidebar{})); }},
    {Action::image_only, covered, [](const Context&) { return sends(layout_msg(layout::ToggleImageOnly{})); }},
    {Action::histogram, covered,
     [](const Context&) { return sends(msg::PictureTools{picture_tools::ToggleHistogram{}}); }},
    {Action::focus_region, covered,
     [](const Context&) { return sends(msg::PictureTools{picture_tools::ToggleFocusRegion{}}); }},
    {Action::copy_session_command, away, [](const Context& c) { return copy_session_command(c, true); }},
    {Action::full_screen, away,
     [](const Context&) {
       Update u;
       u.said.full_screen = true;
       return u;
     }},
    {Action::guide, away,
     [](const Context& c) { return sends(msg::GuideSheet{guide_sheet::ShowGuide{!c.guide_open}}); }},
    // The Settings window in use closes and the panel opens in the main
    // window; pressed again over the open panel, it closes.
    {Action::quick_command, in(Front::close_dialog),
     [](const Context& c) {
       if (front(c) == Front::settings_window) {
         Update u = sends(settings(false));
         u.said.send.push_back(quick_command(true));
         return u;
       }
       return sends(quick_command(!c.assistant_open));
     }},
    {Action::settings, in(Front::close_dialog),
     [](const Context& c) {
       if (front(c) != Front::settings_window || !c.settings_window) return sends(settings(true));
       Update u;
       u.task = OwnTask::focus_window(*c.settings_window);
       return u;
     }},
    {Action::close_window, 0, close_window},
    {Action::quit, 0, [](const Context&) { return sends(msg::Sheets{features::sheets::RequestQuit{}}); }},
};
static_assert(std::size(kKeys) == keys::action_count);
static_assert([] {
  for (std::size_t i = 0; i < std::size(kKeys); ++i)
    if (static_cast<std::size_t>(kKeys[i].action) != i) return false;
  return true;
}(), "the key table follows the actions' order");

// The menus' command kinds, by number.
struct MenuRow {
  States refused_in;
  Update (*act)(State&, const Context&, std::uint8_t argument);
};

Update open_setups(bool save) {
  return sends(msg::Setups{setups::Open{save ? setups::Mode::Save : setups::Mode::List}});
}

// Most commands wait while the close dialog shows; those that change a
// camera, a recording or the panels also while a sheet or the Settings
// window in use is in front of the window.
constexpr MenuRow kMenu[] = {
    // 0: a keyboard action, which keeps its own rules.
    {0,
     [](State&, const Context& c, std::uint8_t a) {
       const auto action = keys::action_from_number(a);
       return action ? perform(*action, c) : Update{};
     }},
    // 1: a widget request: a counter and the request's number.
    {in(Front::close_dialog),
     [](State& s, const Context& c, std::uint8_t a) {
       s.widget_request = {s.widget_request ? s.widget_request->first + 1 : 1, a};
       s.widget_request_window = c.last_focused_window.value_or(c.window);
       return Update{};
     }},
    // 2: the selected camera disconnects.
    {covered | without_camera,
     [](State&, const Context& c, std::uint8_t) { return sends(msg::ConnectBar{connect_bar::DisconnectCamera{c.camera->info.id}}); }},
    // 3 and 4: every stream starts or stops, every camera automatic or manual.
    {covered, [](State&, const Context&, std::uint8_t a) { return sends(msg::FeaturesColumn{features_column::AllStreaming{a != 0}}); }},
    {covered, [](State&, const Context&, std::uint8_t a) { return sends(msg::FeaturesColumn{features_column::AllAuto{a != 0}}); }},
    // 5: every camera records, or stops when one records to a file.
    {covered,
     [](State&, const Context& c, std::uint8_t) {
       const bool any = std::any_of(c.snapshot.cameras.begin(), c.snapshot.cameras.end(),
                                    [](const session::CameraSnapshot& cam) { return cam.forwarding && cam.recording_path; });
       return sends(msg::CapturePanel{capture_panel::RecordAll{!any}});
     }},
    // 6: the camera's features are read again.
    {covered,
     [](State&, const Context&, std::uint8_t) { return sends(msg::FeaturesColumn{features_column::RefreshFeatures{}}); }},
    // 7: the destinations sheet of the capture picker.
    {covered,
     [](State&, const Context&, std::uint8_t) {
       return sends(msg::CaptureDestinations{::rudivedava::gui::destinations::Manage{}});
     }},
    // 8: a running recording stops, else the video tab opens to set one up.
    {covered,
     [](State&, const Context& c, std::uint8_t) {
       if (c.camera && c.camera->forwarding) return sends(msg::VideoPanel{video_panel::StopRecording{}});
       return sends(layout_msg(layout::OpenPanel{1}));
     }},
    // 9: the capture tab opens on its schedule.
    {covered,
     [](State&, const Context&, std::uint8_t) {
       Update u = sends(msg::CapturePanel{capture_panel::ScheduleEnabled{true}});
       u.said.capture_options_open = true;
       u.said.send.push_back(layout_msg(layout::OpenPanel{0}));
       return u;
     }},
    // 10: quit, which passes the close dialog too.
    {0, [](State&, const Context&, std::uint8_t) { return sends(msg::Sheets{features::sheets::RequestQuit{}}); }},
    // 11: the agent briefing sheet.
    {in(Front::close_dialog),
     [](State&, const Context&, std::uint8_t) { return sends(msg::GuideSheet{guide_sheet::ShowAgentSheet{true}}); }},
    // 12 and 13: the setups sheet, to save the camera's settings or restore them.
    {covered | without_camera, [](State&, const Context&, std::uint8_t) { return open_setups(true); }},
    {covered | without_camera, [](State&, const Context&, std::uint8_t) { return open_setups(false); }},
    // 14: the Software Update sheet, which checks unless a check answered
    // within the last minute.
    {in(Front::close_dialog),
     [](State&, const Context&, std::uint8_t) { return sends(msg::UpdateChecks{update_checks::Open{}}); }},
    // 15: a help page in the browser.
    {in(Front::close_dialog),
     [](State&, const Context&, std::uint8_t a) {
       Update u;
       u.said.browse = help_link(a);
       return u;
     }},
    // 16: the About page: name, version, build and the parts' licences.
    {in(Front::close_dialog),
     [](State&, const Context&, std::uint8_t) { return sends(msg::GuideSheet{guide_sheet::ShowAbout{true}}); }},
};

// Tab and Shift+Tab: two walks, the first finds where the focus is, the
// second moves it (a control's focus state lives only while a walk runs).
struct FocusWalk {
  std::size_t count = 0;
  std::optional<std::size_t> focused;
};

class FindFocus final : public Operation {
 public:
  explicit FindFocus(std::shared_ptr<FocusWalk> walk) : walk_(std::move(walk)) {}
  void focusable(std::optional<WidgetId>, const Rect&, Focusable& f) override {
    if (f.is_focused() && !walk_->focused) walk_->focused = walk_->count;
    ++walk_->count;
  }

 private:
  std::shared_ptr<FocusWalk> walk_;
};

class StepFocus final : public Operation {
 public:
  StepFocus(std::shared_ptr<FocusWalk> walk, bool back) : walk_(std::move(walk)) {
    const std::size_t n = walk_->count;
    if (n == 0) return;
    if (!walk_->focused) target_ = back ? n - 1 : 0;
    else target_ = back ? (*walk_->focused + n - 1) % n : (*walk_->focused + 1) % n;
  }
  void focusable(std::optional<WidgetId>, const Rect&, Focusable& f) override {
    if (seen_++ == target_) f.focus();
    else f.unfocus();
  }

 private:
  std::shared_ptr<FocusWalk> walk_;
  std::optional<std::size_t> target_;
  std::size_t seen_ = 0;
};

std::string machine_word() {
  utsname u{};
  if (::uname(&u) != 0) return "unknown";
  return u.machine;
}

}  // namespace

Front front(const Context& c) {
  if (c.close_dialog) return Front::close_dialog;
  if (c.settings_in_use) return Front::settings_window;
  if (c.sheet) return Front::sheet;
  return Front::window;
}

// Whatever sheet or dialog is in front takes a captured Escape: a focused
// button or field over it does not keep the key.
bool modal(const Context& c) { return front(c) == Front::sheet || front(c) == Front::close_dialog; }

bool refused(Action action, const Context& c) {
  return refused_in(kKeys[static_cast<std::size_t>(action)].refused_in, c);
}

Update perform(Action action, const Context& c) {
  const KeyRow& row = kKeys[static_cast<std::size_t>(action)];
  if (refused_in(row.refused_in, c)) return {};
  return row.act(c);
}

Update update(State& state, const Msg& message, const Context& c) {
  return match::match(
      message,
      [&](const Press& p) -> Update {
        // A key a focused field or list took stays its own; only Escape passes
        // on, to close what is in front, and not while a list popup is open.
        // Over the Settings window only a text field keeps it (what was typed
        // there goes with the window); a button only gave up its focus.
        const bool closes = modal(c) || (front(c) == Front::settings_window && !c.field_focused);
        const bool all_keys = !p.captured || (closes && !state.popup_open && p.chord == kEscape);
        const auto action = keys::find(p.chord, all_keys, keys::linux_platform);
        return action ? perform(*action, c) : Update{};
      },
      [&](const Menu& m) -> Update {
        if (m.command >= std::size(kMenu)) return {};
        const MenuRow& row = kMenu[m.command];
        if (refused_in(row.refused_in, c)) return {};
        return row.act(state, c, m.argument);
      },
      [&](const MoveFocus& f) -> Update {
        return {focus_next(f.back), {}};
      },
      [&](const TypingFlag& t) -> Update {
        state.popup_open = t.open;
        return {};
      },
      [&](const CopySessionCommand&) -> Update { return copy_session_command(c, false); });
}

Task full_screen_toggle(WindowId window) {
  return Task::step([window](platform::Shell& shell, const Task::Publish& publish) {
    using platform::WindowMode;
    const WindowMode before = shell.mode(window).value_or(WindowMode::windowed);
    const WindowMode after = before == WindowMode::full_screen ? WindowMode::windowed : WindowMode::full_screen;
    shell.set_mode(window, after);
    publish(msg::WindowModeChanged{static_cast<std::uint8_t>(before), static_cast<std::uint8_t>(after),
                                   static_cast<std::uint8_t>(after), 0});
  });
}

BasicTask<Msg> focus_next(bool back) {
  auto walk = std::make_shared<FocusWalk>();
  OwnTask t = OwnTask::operation([walk] { return std::make_unique<FindFocus>(walk); });
  t.join(OwnTask::operation([walk, back] { return std::make_unique<StepFocus>(walk, back); }));
  return t;
}

std::string about_line() {
  return fmt::format("Rudivedava {} on {} {}", runtime::kVersion, "linux", machine_word());
}

std::optional<Said::Notice> open_in_browser(const reveal::Opener* opener, const std::string& address) {
  try {
    if (address.size() <= 7 || !address.starts_with("https://"))
      throw Error("only https:// addresses open in the browser");
    if (!opener) throw Error("this window cannot start the desktop's browser");
    opener->browse(address);
  } catch (const std::exception& e) {
    return Said::Notice{"Could not open the browser", address + "\n" + e.what(), notice::Level::error};
  }
  return std::nullopt;
}

}  // namespace rudivedava::gui::features::commands
