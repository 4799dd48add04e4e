#include "gui/features/commands/commands.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include <fmt/format.h>

#include "error/error.hpp"
#include "gui/features/connect_bar/field/bar_model.hpp"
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

// An update that raises these events, in this order.
template <class... E>
Update asks(E... e) {
  Update u;
  (u.events.push_back(std::move(e)), ...);
  return u;
}

Update panel(Panel p) { return asks(PanelAsked{p}); }
Update view(View v) { return asks(ViewAsked{v}); }
Update camera(CameraRequest r, bool on = false) { return asks(CameraAsked{r, on, {}}); }
Update capture(CaptureRequest r, bool on = false) { return asks(CaptureAsked{r, on}); }
Update sheet(Sheet s, bool open = true) { return asks(SheetAsked{s, open}); }
Update closing(Closing what, WindowId window = 0) { return asks(CloseAsked{what, window}); }

// Escape and Close Window over a sheet or nothing: the sheet in front takes
// it; with none, image only ends, else the narrow panels close.
Update cancel_front(const Context& c) {
  if (c.sheet) return c.sheet_takes_escape ? asks(EscapeSheet{}) : Update{};
  return panel(Panel::close_panels);
}

// Close Panel: the close dialog goes, the Settings window in use closes,
// else the cancel chain.
Update close_panel(const Context& c) {
  switch (front(c)) {
    case Front::close_dialog: return closing(Closing::cancel_close);
    case Front::settings_window: return sheet(Sheet::settings, false);
    case Front::sheet:
    case Front::window: break;
  }
  return cancel_front(c);
}

// Close Window: as Close Panel, but with nothing in front the window it
// was pressed in is asked to close.
Update close_window(const Context& c) {
  if (front(c) != Front::window) return close_panel(c);
  return closing(Closing::window, c.last_focused_window.value_or(c.window));
}

// Copies "rudivedava --session NAME status"; `announce` says so in the
// status line (the copy button shows its own feedback).
Update copy_session_command(const Context& c, bool announce) {
  Update u;
  std::string text = sidebar::session_command(c.session_name);
  // The confirmation takes the place of what the picture's notice said.
  u.events.push_back(Copied{text, announce});
  if (announce) events::say(u.events, Notice{"Session command copied", std::nullopt, {}, notice::Level::info});
  u.task = OwnTask::step([text = std::move(text)](platform::Shell& shell, const OwnTask::Publish&) {
    shell.clipboard().set_text(text);
  });
  return u;
}

// Find Feature: the Features column opens at its top with its search
// focused and its text selected.
Update search_features(const Context&) {
  Update u = panel(Panel::feature_search);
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
    {Action::undo, in(Front::close_dialog), [](const Context&) { return asks(HistoryAsked{true}); }},
    {Action::redo, in(Front::close_dialog), [](const Context&) { return asks(HistoryAsked{false}); }},
    {Action::discover_cameras, covered, [](const Context&) { return camera(CameraRequest::discover); }},
    {Action::connect_address, covered, [](const Context&) { return panel(Panel::connect_field); }},
    {Action::connect_camera, covered,
     [](const Context& c) {
       // With a camera shown the other one gets a window of its own.
       if (!c.selection) return panel(Panel::connect_field);
       return camera(CameraRequest::connect_another);
     }},
    {Action::close_panel, 0, close_panel},
    {Action::toggle_streaming, camera_action, [](const Context&) { return camera(CameraRequest::toggle_streaming); }},
    {Action::capture_and_save, camera_action, [](const Context&) { return capture(CaptureRequest::capture_and_save); }},
    {Action::capture_all, camera_action, [](const Context&) { return capture(CaptureRequest::capture_all); }},
    {Action::toggle_recording, camera_action, [](const Context&) { return capture(CaptureRequest::toggle_recording); }},
    {Action::toggle_auto, camera_action,
     [](const Context& c) { return camera(CameraRequest::automatic, !c.camera->auto_); }},
    {Action::search_features, covered, search_features},
    {Action::features_panel, covered, [](const Context&) { return panel(Panel::camera_features); }},
    {Action::capture_panel, covered, [](const Context&) { return panel(Panel::capture_tab); }},
    {Action::video_panel, covered, [](const Context&) { return panel(Panel::video_tab); }},
    {Action::zoom_in, covered, [](const Context&) { return view(View::zoom_in); }},
    {Action::zoom_out, covered, [](const Context&) { return view(View::zoom_out); }},
    {Action::zoom_to_fit, covered, [](const Context&) { return view(View::zoom_to_fit); }},
    {Action::actual_pixels, covered, [](const Context&) { return view(View::actual_pixels); }},
    {Action::activity_log, covered, [](const Context&) { return panel(Panel::activity_log); }},
    {Action::camera_features, covered, [](const Context&) { return panel(Panel::inspector); }},
    {Action::capture_settings, covered, [](const Context&) { return panel(Panel::sidebar); }},
    {Action::image_only, covered, [](const Context&) { return panel(Panel::image_only); }},
    {Action::histogram, covered, [](const Context&) { return view(View::histogram); }},
    {Action::focus_region, covered, [](const Context&) { return view(View::focus_region); }},
    {Action::copy_session_command, away, [](const Context& c) { return copy_session_command(c, true); }},
    {Action::full_screen, away, [](const Context&) { return asks(FullScreen{}); }},
    {Action::guide, away, [](const Context& c) { return sheet(Sheet::guide, !c.guide_open); }},
    // The Settings window in use closes and the panel opens in the main
    // window; pressed again over the open panel, it closes.
    {Action::quick_command, in(Front::close_dialog),
     [](const Context& c) {
       if (front(c) == Front::settings_window)
         return asks(SheetAsked{Sheet::settings, false}, SheetAsked{Sheet::quick_command, true});
       return sheet(Sheet::quick_command, !c.assistant_open);
     }},
    {Action::settings, in(Front::close_dialog),
     [](const Context& c) {
       if (front(c) != Front::settings_window || !c.settings_window) return sheet(Sheet::settings);
       Update u;
       u.task = OwnTask::focus_window(*c.settings_window);
       return u;
     }},
    {Action::close_window, 0, close_window},
    {Action::quit, 0, [](const Context&) { return closing(Closing::quit); }},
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
     [](State&, const Context& c, std::uint8_t) {
       return asks(CameraAsked{CameraRequest::disconnect, false, c.camera->info.id});
     }},
    // 3 and 4: every stream starts or stops, every camera automatic or manual.
    {covered, [](State&, const Context&, std::uint8_t a) { return camera(CameraRequest::all_streaming, a != 0); }},
    {covered, [](State&, const Context&, std::uint8_t a) { return camera(CameraRequest::all_automatic, a != 0); }},
    // 5: every camera records, or stops when one records to a file.
    {covered,
     [](State&, const Context& c, std::uint8_t) {
       const bool any = std::any_of(c.snapshot.cameras.begin(), c.snapshot.cameras.end(),
                                    [](const session::CameraSnapshot& cam) { return cam.forwarding && cam.recording_path; });
       return capture(CaptureRequest::record_all, !any);
     }},
    // 6: the camera's features are read again.
    {covered, [](State&, const Context&, std::uint8_t) { return camera(CameraRequest::refresh_features); }},
    // 7: the destinations sheet of the capture picker.
    {covered, [](State&, const Context&, std::uint8_t) { return sheet(Sheet::capture_destinations); }},
    // 8: a running recording stops, else the video tab opens to set one up.
    {covered,
     [](State&, const Context& c, std::uint8_t) {
       if (c.camera && c.camera->forwarding) return capture(CaptureRequest::stop_recording);
       return panel(Panel::video_tab);
     }},
    // 9: the capture tab opens on its schedule.
    {covered,
     [](State&, const Context&, std::uint8_t) {
       return asks(CaptureOptionsOpen{}, CaptureAsked{CaptureRequest::schedule, true}, PanelAsked{Panel::capture_tab});
     }},
    // 10: quit, which passes the close dialog too.
    {0, [](State&, const Context&, std::uint8_t) { return closing(Closing::quit); }},
    // 11: the agent briefing sheet.
    {in(Front::close_dialog), [](State&, const Context&, std::uint8_t) { return sheet(Sheet::agent_briefing); }},
    // 12 and 13: the setups sheet, to save the camera's settings or restore them.
    {covered | without_camera, [](State&, const Context&, std::uint8_t) { return sheet(Sheet::save_setup); }},
    {covered | without_camera, [](State&, const Context&, std::uint8_t) { return sheet(Sheet::restore_setup); }},
    // 14: the Software Update sheet, which checks unless a check answered
    // within the last minute.
    {in(Front::close_dialog), [](State&, const Context&, std::uint8_t) { return sheet(Sheet::software_update); }},
    // 15: a help page in the browser.
    {in(Front::close_dialog), [](State&, const Context&, std::uint8_t a) { return asks(Browse{help_link(a)}); }},
    // 16: the About page: name, version, build and the parts' licences.
    {in(Front::close_dialog), [](State&, const Context&, std::uint8_t) { return sheet(Sheet::about); }},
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

BasicTask<Msg> focus_next(bool back) {
  auto walk = std::make_shared<FocusWalk>();
  OwnTask t = OwnTask::operation([walk] { return std::make_unique<FindFocus>(walk); });
  t.join(OwnTask::operation([walk, back] { return std::make_unique<StepFocus>(walk, back); }));
  return t;
}

std::string about_line() {
  return fmt::format("Rudivedava {} on {} {}", runtime::kVersion, "linux", machine_word());
}

std::optional<Notice> open_in_browser(const reveal::Opener* opener, const std::string& address) {
  try {
    if (address.size() <= 7 || !address.starts_with("https://"))
      throw Error("only https:// addresses open in the browser");
    if (!opener) throw Error("this window cannot start the desktop's browser");
    opener->browse(address);
  } catch (const std::exception& e) {
    return Notice{"Could not open the browser", address + "\n" + e.what(), {}, notice::Level::error};
  }
  return std::nullopt;
}

}  // namespace rudivedava::gui::features::commands
