// The window's two Save-to pickers: their input carried by the root
// message, their ticks, their destinations sheet, and the undo and redo
// texts that an open editor takes over from the window's history. What
// they tell the window is routed as their events.
#include "gui/features/destinations/destinations_view.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/workbench/workbench.hpp"
#include "storage/writer.hpp"

namespace rudivedava::gui {

namespace fd = features::destinations;
namespace in = ::rudivedava::gui::destinations;
namespace events = features::events;

namespace {

// How a picker's input enters the window's message.
using Lift = Message (*)(fd::Msg);
Lift lift_of(bool recording) { return recording ? recording_destinations_msg : capture_destinations_msg; }

}  // namespace

fd::Context Workbench::destinations_context(bool recording) const {
  return destinations_context(recording, capture_root());
}

fd::Context Workbench::destinations_context(bool recording, const std::filesystem::path& root) const {
  return {.pattern = recording ? prefs.forward_output : prefs.output,
          .now = now,
          .capture_root = root,
          .workers = workers.get(),
          .window = window,
          .check = {}};
}

const std::filesystem::path& Workbench::capture_root() const {
  const char* home = std::getenv("HOME");
  const std::optional<std::string_view> now = home ? std::optional<std::string_view>(home) : std::nullopt;
  if (!capture_root_ || capture_root_->home != now)
    capture_root_ = CaptureRoot{now ? std::optional<std::string>(*now) : std::nullopt, storage::capture_root()};
  return capture_root_->root;
}

const fd::Picker* sheet_picker(const Workbench& w) {
  if (w.pickers->capture.manager_open) return &w.pickers->capture;
  if (w.pickers->recording.manager_open) return &w.pickers->recording;
  return nullptr;
}

Task Workbench::destinations_message(bool recording, const in::Input& input) {
  fd::Picker& p = picker(recording);
  // Without an editor, Undo and Redo are the window's (a list change among them).
  if (!p.editor && std::holds_alternative<in::Undo>(input)) return undo_redo(true);
  if (!p.editor && std::holds_alternative<in::Redo>(input)) return undo_redo(false);
  return deliver(fd::update(p, input, destinations_context(recording)), lift_of(recording));
}

Task Workbench::destinations_upkeep() {
  Task t;
  // Looked up once for both pickers, and only for a picker with something
  // due: the lookup reads the environment. A tick with nothing due says
  // nothing, and its empty answer would ask for no focus either.
  const std::filesystem::path* root = nullptr;
  // What the ticks change of the chosen folders (a destination gone from
  // the list, a drive's answer) is an edit of the view, unless it is a list
  // change or an undo of one, which the history has already.
  std::shared_ptr<local_history::ViewState> before;
  bool list_changed = false;
  for (const bool recording : {false, true}) {
    if (!fd::tick_due(picker(recording), now)) continue;
    if (!root) root = &capture_root();
    if (!before) before = std::make_shared<local_history::ViewState>(view_snapshot());
    auto u = fd::tick(picker(recording), destinations_context(recording, *root));
    list_changed =
        list_changed || events::raised<fd::ListChanged>(u.events) || events::raised<fd::RevertEnded>(u.events);
    t.join(deliver(std::move(u), lift_of(recording)));
  }
  if (before && !list_changed) record_view_edit("Choose output folder", std::nullopt, std::move(before), false);
  return t;
}

Task Workbench::revert_destination(const local_history::Destination& edit, bool undo) {
  return deliver(fd::revert(picker(edit.recording), edit.change, undo, destinations_context(edit.recording)),
                 lift_of(edit.recording));
}

namespace {

// An open editor's next form step, when it is the editor's history that
// Undo and Redo take; none: the window's history speaks.
std::optional<std::optional<std::string>> editor_step(const fd::State& pickers, bool undo) {
  for (const fd::Picker* p : {&pickers.capture, &pickers.recording}) {
    if (!p->editor) continue;
    if (p->editor->saving) return std::optional<std::string>();
    const auto& side = undo ? p->editor->undo : p->editor->redo;
    if (side.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::string(side.back().label));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> next_step_text(const Workbench& w, bool undo) {
  if (auto step = editor_step(*w.pickers, undo)) return *step;
  // A history that is busy describes nothing.
  const auto& h = w.features_column->history;
  if (!h.idle() || features::features_column::settings_busy(*w.features_column) ||
      features::features_column::under_way(*w.features_column) > 0 || w.discovery->scanning ||
      fd::busy(w.pickers->capture) || fd::busy(w.pickers->recording))
    return std::nullopt;
  const auto& side = undo ? h.undo : h.redo;
  if (side.empty()) return std::nullopt;
  return side.back().label;
}

namespace window_sheets {

// A Save-to picker's destinations sheet: Escape leaves the removal question
// or the editor first, then the sheet.
struct DestinationsSheet {
  static constexpr std::string_view name = "destinations";
  static constexpr bool modal = true;
  static bool open(const Workbench& w) { return sheet_picker(w) != nullptr; }
  static bool recording(const Workbench& w) { return sheet_picker(w) == &w.pickers->recording; }
  static Message close(const Workbench& w) { return lift_of(recording(w))(in::CloseSheet{}); }
  static features::sheets::Escape escape(const Workbench& w) {
    const fd::Picker* p = sheet_picker(w);
    if (p->removing || p->editor) return features::sheets::EscapeBack{lift_of(recording(w))(in::Cancel{})};
    return features::sheets::EscapeCloses{};
  }
  static features::sheets::Front card(const Workbench& w, const Palette& palette) {
    // As tall as the window at most, as the assistant's panel.
    auto card = ui::map(fd::editor_view(*sheet_picker(w), palette, w.now, w.layout->window_size.height,
                                        next_step_text(w, true), next_step_text(w, false)),
                        lift_of(recording(w)));
    return {std::move(card), std::nullopt};
  }
};

}  // namespace window_sheets

extern const features::sheets::Row<Workbench> destinations_registration;
const features::sheets::Row<Workbench> destinations_registration =
    features::sheets::registration<Workbench, window_sheets::DestinationsSheet>;

features::destinations::Picker& Workbench::picker(bool recording) { return recording ? pickers->recording : pickers->capture; }

}  // namespace rudivedava::gui
