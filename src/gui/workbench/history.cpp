// The window's undo history: every view edit recorded around the message
// that made it, full-screen changes, and undo and redo putting back the
// view or the window mode, or handing a camera change to the Features
// column to replay.
#include <fmt/format.h>

#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/features/destinations/destinations.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/picture_tools/picture_tools.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/features/video_panel/video_panel.hpp"
#include "gui/local_history/destination_history.hpp"
#include "gui/workbench/view_state/view_state.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "gui/workbench/history/edit_labels.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

namespace {

// Who asked for a window mode: the person (0), or an undo or a redo.
constexpr std::uint8_t kModeByUndo = 1, kModeByRedo = 2;

// Focuses the text field with the identifier, every other focusable losing
// the focus, and puts its cursor after its last character.
class FocusAtEnd final : public Operation {
 public:
  explicit FocusAtEnd(WidgetId id) : id_(id), focus_(id, FocusById::Caret::keep) {}
  void focusable(std::optional<WidgetId> id, const Rect& bounds, Focusable& f) override {
    focus_.focusable(id, bounds, f);
  }
  void custom(std::optional<WidgetId> id, const Rect&, std::any state) override {
    if (auto* e = std::any_cast<TextEditing*>(&state); e && id == id_) (*e)->cursor_to_end();
  }

 private:
  WidgetId id_;
  FocusById focus_;
};

}  // namespace

namespace local_history {

Task focus_task(const std::string& id) {
  return Task::operation([id = ui::named_id(id)] { return std::make_unique<FocusAtEnd>(id); });
}

Task window_mode_task(WindowId window, bool full_screen, bool undo) {
  return Task::step([window, full_screen, undo](platform::Shell& shell, const Task::Publish& publish) {
    using platform::WindowMode;
    const WindowMode before = shell.mode(window).value_or(WindowMode::windowed);
    const WindowMode wanted = full_screen ? WindowMode::full_screen : WindowMode::windowed;
    shell.set_mode(window, wanted);
    const WindowMode after = shell.mode(window).value_or(wanted);
    publish(msg::WindowModeChanged{static_cast<std::uint8_t>(before), static_cast<std::uint8_t>(after),
                                   static_cast<std::uint8_t>(wanted), undo ? kModeByUndo : kModeByRedo});
  });
}

}  // namespace local_history

local_history::PlainSettings Workbench::plain_settings() {
  return {prefs,
          connect_bar->address,
          capture_panel->typed,
          video_panel->typed,
          storage_limits->typed,
          capture_panel->on_schedule,
          video_panel->forward_chosen,
          video_panel->other_output,
          layout->sidebar_open_narrow,
          layout->inspector_open_narrow,
          layout->image_only,
          layout->activity_open,
          stage->zoom,
          features_column->camera_details_open,
          panel_sections};
}

local_history::ViewState Workbench::view_snapshot() {
  local_history::ViewState s;
  local_history::plain_view(plain_settings(), s);
  features::features_column::texts_view(*features_column, s);
  features::picture_tools::tools_view(*picture_tools, s);
  s.capture_destination = pickers->capture.selected;
  s.recording_destination = pickers->recording.selected;
  return s;
}

Task Workbench::handle_recorded(const Message& m) {
  auto& h = history();
  if (const auto* mode = unwrapped(m).get<msg::WindowModeChanged>()) {
    window_mode_changed(mode->previous, mode->current, mode->requested, mode->origin);
    return handle_message(m);
  }
  // The tick is no edit and ends no merging: it skips the labels' lookups.
  if (innermost(m).is<msg::SessionChanged>()) return handle_message(m);
  auto label = local_history::edit_label(m);
  if (!label) {
    if (local_history::ends_merging(m)) h.end_merging();
    return handle_message(m);
  }
  auto before = std::make_shared<local_history::ViewState>(view_snapshot());
  Task t = handle_message(m);
  // Resetting the peak counts even when only the scores it cleared differ.
  const bool keeps_scores = label->label == "Reset focus peak";
  record_view_edit(std::move(label->label), label->key, std::move(before), keeps_scores);
  return t;
}

void Workbench::record_view_edit(std::string label, const std::optional<std::string>& key,
                                 std::shared_ptr<local_history::ViewState> before, bool extended) {
  auto after = std::make_shared<local_history::ViewState>(view_snapshot());
  const auto* c = selected_camera();
  const bool scanner = c && c->info.profile.kind == camera_profile::CameraKind::document_scanner;
  if (auto entry =
          local_history::local_edit(std::move(label), key, std::move(before), std::move(after), extended, scanner, now))
    history().record(std::move(*entry));
}

void Workbench::window_mode_changed(std::uint8_t previous, std::uint8_t current, std::uint8_t requested,
                                    std::uint8_t origin) {
  using platform::WindowMode;
  full_screen = current == static_cast<std::uint8_t>(WindowMode::full_screen);
  auto& h = history();
  if (origin == kModeByUndo || origin == kModeByRedo) {
    if (h.idle()) return;
    const bool ok = current == requested;
    finish_history(ok);
    if (!ok) show_notice("Could not restore window mode", std::nullopt, notice::Level::error);
    return;
  }
  if (previous == current) return;
  const auto full = [](std::uint8_t mode) { return mode == static_cast<std::uint8_t>(WindowMode::full_screen); };
  h.record({"Change full screen", std::nullopt, local_history::FullScreen{full(previous), full(current)}, now});
}

std::optional<Error> Workbench::apply_view(const local_history::Local& edit, bool undo, Task& out) {
  const auto& from = undo ? *edit.after : *edit.before;
  const auto& to = undo ? *edit.before : *edit.after;
  namespace s = features::settings_window;
  namespace fd = features::destinations;
  // The chosen destinations first: one gone since refuses the whole edit.
  const auto choose = [this](bool recording, const std::optional<std::string>& name) -> std::optional<Error> {
    fd::Picker& p = picker(recording);
    if (fd::busy(p)) return Error("A destination change is still running");
    if (auto refused = fd::select_preferred(p, name)) return Error(*refused);
    return std::nullopt;
  };
  if (auto refused = local_history::put_back_destinations(from, to, choose)) return refused;
  // The balance goes to the camera it was changed on, or the edit is refused.
  auto balance = features::features_column::put_back_balance(*features_column, from, to, features_column_context(),
                                                              sender());
  if (!balance) return std::move(balance).error();
  out.join(deliver<msg::FeaturesColumn>(std::move(*balance)));
  // The simulator switch searches again, as switching it does.
  if (from.include_simulator != to.include_simulator)
    out.join(settings_message(s::IncludeSimulated{to.include_simulator}));
  // Settings whose change the window carries further (the interface scale,
  // the process's performance decision).
  if (from.appearance != to.appearance) out.join(settings_message(s::SetAppearance{to.appearance}));
  if (from.ui_scale != to.ui_scale) out.join(settings_message(s::SetInterfaceSize{to.ui_scale}));
  if (from.performance != to.performance) out.join(settings_message(s::SetPerformance{to.performance}));
  if (from.auto_start != to.auto_start) out.join(settings_message(s::AutoStartLiveView{to.auto_start}));
  // The address as it was, without the sign-in it never kept; what is typed
  // now keeps its own user name and password when the host is the same.
  if (from.connect_address != to.connect_address)
    out.join(connect_bar_message(features::connect_bar::ConnectAddressChanged{to.connect_address}));
  if (from.feature_search != to.feature_search) features_column->feature_search = to.feature_search;
  auto settings = plain_settings();
  if (local_history::put_back_plain(settings, from, to)) features::stage::refresh(*stage, stage_context());
  features::picture_tools::put_back_tools(*picture_tools, from, to, edit.extended, tools_context());
  // Texts of another camera: it is chosen again while it is connected.
  if (auto other = features::features_column::put_back_texts(*features_column, from, to)) {
    const bool connected = std::any_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                                       [&](const session::CameraSnapshot& c) { return c.info.id == *other; });
    if (connected) out.join(connect_bar_message(features::connect_bar::OpenCamera{*other}));
  }
  apply_camera_selection();
  follow_feature_texts(selected_camera());
  return std::nullopt;
}

void Workbench::finish_history(bool ok) {
  auto& h = history();
  auto newer = std::exchange(h.newer, {});
  auto pending = std::exchange(h.pending_view, std::nullopt);
  if (auto said = h.finish(ok)) show_notice(std::move(*said), std::nullopt, notice::Level::info);
  reapply(std::move(pending), std::move(newer));
}

void Workbench::reapply(std::optional<local_history::Local> pending, std::vector<local_history::Entry> newer) {
  // What the person did meanwhile is the latest state: written again, then
  // recorded after the entry that was finished.
  auto& h = history();
  Task ignored;
  if (pending) {
    if (auto error = apply_view(*pending, false, ignored))
      show_notice("Could not reapply newer edits", error->text(), notice::Level::error);
    h.mergeable = false;
  }
  for (auto& e : newer) {
    if (const auto* l = std::get_if<local_history::Local>(&e.edit)) {
      if (auto error = apply_view(*l, false, ignored)) {
        show_notice("Could not reapply a newer edit", error->text(), notice::Level::error);
        continue;
      }
    }
    h.record(std::move(e));
  }
}

Task Workbench::column_history_message(const features::features_column::Msg& m) {
  // A camera restore the column finishes: the edits made meanwhile are
  // written again after it, as after any undo or redo.
  auto& h = history();
  auto newer = std::exchange(h.newer, {});
  auto pending = std::exchange(h.pending_view, std::nullopt);
  Task t = deliver<msg::FeaturesColumn>(
      features::features_column::update(*features_column, m, features_column_context(), sender()));
  if (h.idle()) {
    reapply(std::move(pending), std::move(newer));
  } else {
    for (auto& e : h.newer) newer.push_back(std::move(e));
    h.newer = std::move(newer);
    if (!h.pending_view) h.pending_view = std::move(pending);
  }
  return t;
}

std::optional<std::string> offered_step(const Workbench& w, bool undo) {
  const auto& side = undo ? w.features_column->history.undo : w.features_column->history.redo;
  if (side.empty()) return std::nullopt;
  const auto& newest = side.back();
  const bool camera_change = std::holds_alternative<local_history::CameraChange>(newest.edit) ||
                             std::holds_alternative<local_history::CameraBatch>(newest.edit);
  if (camera_change && !w.selection) return std::nullopt;
  return newest.label;
}

Task Workbench::undo_redo(bool undo) {
  namespace fd = features::destinations;
  // An open destination editor takes them back in its own form history.
  if (fd::Picker* editing = fd::editing(*pickers)) {
    undo ? fd::undo(*editing) : fd::redo(*editing);
    return {};
  }
  auto& h = history();
  h.end_merging();
  // A window without a camera takes back no camera's change.
  if (!offered_step(*this, undo)) return {};
  // Never while a camera is being written, started, stopped or switched
  // to automatic control, nor during a network scan or a picker's write.
  if (!h.idle() || features::features_column::settings_busy(*features_column) ||
      features::features_column::under_way(*features_column) > 0 || discovery->scanning || fd::busy(pickers->capture) ||
      fd::busy(pickers->recording))
    return {};
  // The destinations sheet offers the window's undo itself; the others cover it.
  if (sheet_covers(*this, {features::sheets::id_of<window_sheets::DestinationsSheet>})) return {};
  // Camera changes are replayed by the session; the column sends them and
  // finishes them when the answer comes.
  if (features::features_column::replays(h, undo))
    return deliver<msg::FeaturesColumn>(
        features::features_column::undo_redo(*features_column, undo, features_column_context(), sender()));
  const auto& side = undo ? h.undo : h.redo;
  if (side.empty()) return {};
  if (const auto* f = std::get_if<local_history::FullScreen>(&side.back().edit)) {
    const bool wanted = undo ? f->before : f->after;
    h.begin(undo);
    return local_history::window_mode_task(window, wanted, undo);
  }
  auto entry = h.begin(undo);
  if (!entry) return {};
  // A list change is put back in the store by its picker's job; its
  // answer finishes the undo.
  if (const auto* d = std::get_if<local_history::Destination>(&entry->edit)) return revert_destination(*d, undo);
  Task t;
  std::optional<Error> error;
  if (const auto* l = std::get_if<local_history::Local>(&entry->edit)) {
    error = apply_view(*l, undo, t);
    if (l->focus) t.join(local_history::focus_task(*l->focus));
  }
  finish_history(!error);
  if (error)
    show_notice(fmt::format("Could not {} {}", undo ? "undo" : "redo", entry->label), error->text(),
                notice::Level::error);
  return t;
}

local_history::History& Workbench::history() { return features_column->history; }

}  // namespace rudivedava::gui
