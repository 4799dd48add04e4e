// Keyboard actions: from a key press to one of the 32 actions, and each
// action carried out in the state of the window, with the cancel chain of
// Escape and Close Window.
#include "gui/mod/workbench.hpp"
#include "gui/sheet/sheet.hpp"

namespace rudivedava::gui {

namespace {

using keys::Action;

constexpr keys::Chord kEscape{keys::code::Escape};

Task select_all(std::string_view id) {
  const WidgetId widget = ui::named_id(id);
  Task t = Task::operation([widget] { return std::make_unique<FocusById>(widget); });
  t.join(Task::operation([widget] { return std::make_unique<SelectAll>(widget); }));
  return t;
}

// Full screen on and off; the window's new mode comes back as its message.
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

// Tab and Shift+Tab: the focus moves to the next or previous control that
// takes it, in the order the window lays them out, round from the last to
// the first. Two walks: the first finds where the focus is, the second
// moves it (a control's focus state lives only while a walk runs).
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

class MoveFocus final : public Operation {
 public:
  MoveFocus(std::shared_ptr<FocusWalk> walk, bool back) : walk_(std::move(walk)) {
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

}  // namespace

Task focus_next(bool back) {
  auto walk = std::make_shared<FocusWalk>();
  Task t = Task::operation([walk] { return std::make_unique<FindFocus>(walk); });
  t.join(Task::operation([walk, back] { return std::make_unique<MoveFocus>(walk, back); }));
  return t;
}

Task Workbench::handle_char(const msg::KeyPressed& press) {
  bool allow_plain = true;
  if (press.captured) {
    // A key a focused field or list took stays its own; only Escape passes
    // on, to close what is in front, and not while a list popup is open.
    // (The assistant's keep-running question, the third case, does not
    // arise in this build.)
    allow_plain = features::sheets::modal_state(sheets, open_sheets()) && !popup_open && press.chord == kEscape;
  }
  const auto action = keys::find(press.chord, allow_plain, keys::linux_platform);
  if (!action) return {};
  return handle_key(static_cast<std::uint32_t>(*action));
}

Task Workbench::cancel_front(bool modal) {
  // The first of these that applies ends the chain. The assistant, network
  // report, analytics, resources, software update and setups sheets and the
  // destination editors have no opener in this build.
  if (sign_in.sheet) return sign_in_message(features::sign_in::Cancel{});
  if (guide_sheet.open) {
    features::guide_sheet::close(guide_sheet);
    return {};
  }
  if (settings.shown && !settings_window)
    return handle_message(settings_msg(features::settings_window::ShowSettings{false}));
  if (modal) return {};
  return layout_message(features::layout::ClosePanels{});
}

Task Workbench::handle_key(std::uint32_t number) {
  const auto action = keys::action_from_number(number);
  if (!action) return {};
  const Action a = *action;
  const bool closes = a == Action::close_panel || a == Action::close_window;

  // The close dialog outranks everything else in this build (the
  // assistant's keep-running question would come first).
  if (features::sheets::prompting(sheets)) {
    if (closes) return sheets_message(features::sheets::CancelClose{});
    if (a == Action::quit) return handle_message(sheets_msg(features::sheets::RequestQuit{}));
    return {};
  }

  if (settings_window && sheets.last_focused_window == settings_window) {
    switch (a) {
      case Action::undo: return undo_redo(true);
      case Action::redo: return undo_redo(false);
      case Action::close_panel:
      case Action::close_window:
      case Action::quick_command: return handle_message(settings_msg(features::settings_window::ShowSettings{false}));
      case Action::settings: return Task::focus_window(*settings_window);
      case Action::quit: return handle_message(sheets_msg(features::sheets::RequestQuit{}));
      default: return {};
    }
  }

  const bool modal = features::sheets::has_modal(open_sheets());
  // What works whether or not a sheet is in front.
  switch (a) {
    case Action::undo: return undo_redo(true);
    case Action::redo: return undo_redo(false);
    case Action::copy_session_command: return copy_session_command(true);
    case Action::full_screen: return full_screen_toggle(window);
    case Action::guide: return handle_message(guide_message(features::guide_sheet::ShowGuide{!guide_sheet.open}));
    case Action::quick_command: return {};  // the built-in assistant is not part of this build
    case Action::settings: return handle_message(settings_msg(features::settings_window::ShowSettings{true}));
    case Action::quit: return handle_message(sheets_msg(features::sheets::RequestQuit{}));
    case Action::close_panel: return cancel_front(modal);
    case Action::close_window:
      if (modal) return cancel_front(true);
      return Task::message(msg::CloseRequested{sheets.last_focused_window.value_or(window)});
    default: break;
  }
  if (modal) return {};

  const auto* camera = selected_camera();
  switch (a) {
    case Action::discover_cameras: return discovery_message(features::discovery::DiscoverCameras{});
    case Action::connect_address: return handle_message(msg::FocusConnect{});
    case Action::connect_camera:
      // With a camera shown the other one would get a window of its own,
      // which this build cannot open yet: the window says so instead.
      if (selection) {
        set_status("A second window is not available in this build yet",
                   "This window shows one camera at a time. To see another camera beside it, start another window "
                   "from a terminal: rudivedava gui --name second -c ADDRESS",
                   notice::Level::info);
        return {};
      }
      return handle_message(msg::FocusConnect{});
    case Action::toggle_streaming: return camera ? handle_message(msg::ToggleStreaming{}) : Task{};
    case Action::capture_and_save: return camera ? handle_message(msg::CapturePanel{features::capture_panel::CaptureAndSave{}}) : Task{};
    case Action::capture_all: return camera ? handle_message(msg::CapturePanel{features::capture_panel::CaptureAll{}}) : Task{};
    case Action::toggle_recording:
      return camera ? handle_message(video_panel_msg(features::video_panel::ToggleRecording{})) : Task{};
    case Action::toggle_auto:
      return camera ? handle_message(features_column_msg(features::features_column::SetAuto{!camera->auto_})) : Task{};
    case Action::search_features: {
      layout_message(features::layout::OpenInspector{});
      const WidgetId inspector = ui::named_id("inspector");
      Task t = Task::operation([inspector] { return std::make_unique<SnapToStart>(inspector); });
      t.join(select_all("feature-search"));
      return t;
    }
    case Action::features_panel: return handle_message(msg::ShowCameraFeatures{});
    case Action::capture_panel: return handle_message(msg::OpenPanel{0});
    case Action::video_panel: return handle_message(msg::OpenPanel{1});
    case Action::zoom_in: return handle_message(msg::Stage{features::stage::ZoomBy{1.25f}});
    case Action::zoom_out: return handle_message(msg::Stage{features::stage::ZoomBy{0.8f}});
    case Action::zoom_to_fit: return handle_message(msg::Stage{features::stage::ZoomToFit{}});
    case Action::actual_pixels: return handle_message(msg::Stage{features::stage::ActualPixels{}});
    case Action::activity_log: return layout_message(features::layout::ToggleActivity{});
    case Action::camera_features: return layout_message(features::layout::ShowInspector{});
    case Action::capture_settings: return layout_message(features::layout::ShowSidebar{});
    case Action::image_only: return layout_message(features::layout::ToggleImageOnly{});
    case Action::histogram: return handle_message(msg::PictureTools{features::picture_tools::ToggleHistogram{}});
    case Action::focus_region: return handle_message(msg::PictureTools{features::picture_tools::ToggleFocusRegion{}});
    default: return {};
  }
}

}  // namespace rudivedava::gui
