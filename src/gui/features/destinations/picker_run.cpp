/*
 * Holds the steps that a picker's update and tick share. A Run works directly on the picker but
 * keeps its own copy of the pattern and gathers focus, scroll and history requests in `asked`;
 * finish then turns these into events. Methods that change the selection or pattern therefore have
 * to run before record, which reads both as the change's result.
 */
#include "gui/features/destinations/picker_run.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "error/error.hpp"

namespace rudivedava::gui::features::destinations {

namespace dp = ::rudivedava::gui::destinations;
using destination::Destination;

std::string capitalised(std::string_view text) {
  std::string out(text);
  // Plain ASCII letters alone are changed, so the first byte of a UTF-8 character stays intact.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// The pointer leads into the picker's list and dangles once apply_list replaces it.
const Destination* find(const Picker& p, std::string_view name) {
  auto it = std::find_if(p.destinations.begin(), p.destinations.end(),
                         [&](const Destination& d) { return d.name == name; });
  return it == p.destinations.end() ? nullptr : &*it;
}

events::Events<Event> Run::finish() {
  const bool recording = p.for_recordings;
  events::Events<Event> out;
  // The pattern and the changes are moved out, so finish is the last call of a run.
  if (pattern != c.pattern) out.push_back(PatternChanged{std::move(pattern), recording});
  for (auto& change : asked.changes) out.push_back(ListChanged{std::move(change), recording});
  if (asked.reverted) out.push_back(RevertEnded{*asked.reverted, recording});
  out.push_back(SheetFocus{asked.focus, asked.scroll_to_top, !was_open || asked.sheet_opened, recording});
  return out;
}

void Run::want_preferred(std::optional<std::string> name) {
  if (p.preferred_job) {
    // A newer wish overwrites the waiting one: with A being written, B and then C leave just C,
    // which tick starts after A's answer.
    p.preferred_next = std::move(name);
    return;
  }
  p.preferred_job = background<std::optional<std::string>>(c.workers, [name = std::move(name)] {
    try {
      destination::set_preferred(name);
      return std::optional<std::string>();
    } catch (const Error& e) {
      return std::optional<std::string>(e.text());
    }
  });
}

void Run::select(std::optional<std::string> name) {
  const bool had = p.selected.has_value();
  if (name != p.selected) {
    // The name is copied here, as the next line moves it away.
    if (p.remember_choice) want_preferred(name);
    p.selected = std::move(name);
    p.folder_status.reset();
  }
  pattern = dp::rebase(pattern, had, p.selected.has_value(), p.for_recordings, c.capture_root);
}

PendingChange Run::pending() const { return {pattern, p.selected, std::nullopt, c.now}; }

void Run::record(const PendingChange& from, std::optional<Destination> before, std::optional<Destination> after) {
  std::string label;
  if (before && after) {
    label = fmt::format("Edit destination {}", after->name);
  } else if (after) {
    label = fmt::format("Add destination {}", after->name);
  } else if (before) {
    label = fmt::format("Remove destination {}", before->name);
  } else {
    return;
  }
  // `from` gives the side before, the run's present pattern and selection the side after.
  auto change = std::make_shared<const Change>(Change{from.pattern_before, from.selected_before, pattern, p.selected,
                                                      label, std::move(before), std::move(after), from.at});
  asked.changes.push_back({label, from.at, std::move(change)});
}

void Run::open_with(Editor editor) {
  asked.focus = "destination-name";
  p.editor = std::move(editor);
  p.removing.reset();
  p.remove_focus.reset();
  // Reported just when the sheet was closed, so moving from the list to the editor is no new
  // opening.
  if (!p.manager_open) asked.sheet_opened = true;
  p.manager_open = true;
  p.body_scrolled = false;
  asked.scroll_to_top = true;
}

void Run::back_to_list() {
  p.editor.reset();
  p.removing.reset();
  p.remove_focus.reset();
  p.body_scrolled = false;
  asked.scroll_to_top = true;
}

void Run::withdraw_question() {
  if (!p.removing) return;
  p.removing.reset();
  asked.focus = "destination-remove-trigger";
}

void Run::apply_list(std::vector<Destination> list) {
  p.destinations = std::move(list);
  p.loaded_at = c.now;
  // Cleared directly and not through select, so the preferred destination is not rewritten.
  if (p.selected && !find(p, *p.selected)) p.selected.reset();
}

}  // namespace rudivedava::gui::features::destinations
