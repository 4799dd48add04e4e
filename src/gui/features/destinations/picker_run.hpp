#pragma once
// One run of a picker's update or tick, shared by both: the output pattern
// as the run changes it, what the run tells the window, and the steps that
// both take (selection, recording a change, opening the editor).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/destinations/pattern/pattern.hpp"
#include "gui/features/destinations/destinations.hpp"

namespace rudivedava::gui::features::destinations {

// Failure texts start with a capital on the status and result lines.
std::string capitalised(std::string_view text);
const destination::Destination* find(const Picker& picker, std::string_view name);

// What a run has to tell the window so far.
struct Asked {
  std::optional<std::string_view> focus;  // widget id to focus
  bool scroll_to_top = false;             // "sheet-body" back to its start
  bool sheet_opened = false;              // the destinations sheet has just opened
  std::vector<local_history::DestinationChange> changes;
  std::optional<bool> reverted;
};

struct Run {
  Picker& p;
  const Context& c;
  std::string pattern;
  Asked asked;
  bool was_open;  // the destinations sheet, as the run began

  Run(Picker& picker, const Context& context)
      : p(picker), c(context), pattern(context.pattern), was_open(picker.manager_open) {}

  ::rudivedava::gui::destinations::Where where() const { return {p.selected.has_value(), c.capture_root}; }
  // What the run tells the window, the pattern first when it changed.
  events::Events<Event> finish();
  // The preferred destination of destinations.json written as a job, one
  // at a time; the latest wish waits for the running one.
  void want_preferred(std::optional<std::string> name);
  // A selection: the preferred destination follows (capture picker), the
  // folder's status goes, and the pattern is rebased.
  void select(std::optional<std::string> name);
  // The pattern and selection now, as a change's starting point.
  PendingChange pending() const;
  // A Change from `from` to now, queued for the window's history.
  void record(const PendingChange& from, std::optional<destination::Destination> before,
              std::optional<destination::Destination> after);
  // The sheet open on this editor, focused on its name.
  void open_with(Editor editor);
  // The editor and the removal question gone, the sheet's body at its start.
  void back_to_list();
  // The removal question withdrawn, the focus back on its trigger.
  void withdraw_question();
  // A newly read list; a selection no longer in it goes.
  void apply_list(std::vector<destination::Destination> list);
};

}  // namespace rudivedava::gui::features::destinations
