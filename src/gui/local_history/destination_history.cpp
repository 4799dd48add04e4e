/*
 * Puts destination choices and recorded list changes back for undo and redo, handing refusals back
 * as errors. choose_in wraps two pickers in one function, which put_back_destinations calls for
 * the lists whose choice differs between two snapshots.
 */
#include "gui/local_history/destination_history.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace rudivedava::gui::local_history {

namespace {

// Makes `name` the picker's choice (and the saved preferred one where the
// picker follows it); nothing is written when it is refused.
std::optional<Error> choose(destination::PickerState& picker, const std::optional<std::string>& name) {
  if (picker.job_running) return Error("A destination change is still running");
  // No name means no destination, which needs no lookup in the list.
  if (name && std::none_of(picker.destinations.begin(), picker.destinations.end(),
                           [&](const destination::Destination& d) { return d.name == *name; }))
    return Error(fmt::format("Destination {} no longer exists", *name));
  // The preferred destination is written before `selected` changes, so an Error from the write
  // leaves the picker's choice as it was.
  if (picker.follow_preferred) {
    try {
      destination::set_preferred(name);
    } catch (const Error& e) {
      return e;
    }
  }
  picker.selected = name;
  return std::nullopt;
}

}  // namespace

std::optional<Error> revert_destination(destination::PickerState& picker, const destination::RecordedChange& change,
                                        bool undo) {
  if (auto refused =
          destination::revert_change(picker, change, undo ? destination::Direction::undo : destination::Direction::redo))
    return Error(*refused);
  return std::nullopt;
}

std::optional<Error> put_back_destinations(const Snapshot& from, const Snapshot& to, const ChooseDestination& choose) {
  const bool capture_differs = from.capture_destination != to.capture_destination;
  if (capture_differs)
    if (auto error = choose(false, to.capture_destination)) return error;
  if (from.recording_destination != to.recording_destination) {
    if (auto error = choose(true, to.recording_destination)) {
      // Needed only if the capture choice was written above; when both snapshots agree on it,
      // there is nothing to put back.
      if (capture_differs) choose(false, from.capture_destination);
      return error;
    }
  }
  return std::nullopt;
}

ChooseDestination choose_in(destination::PickerState& capture, destination::PickerState& recording) {
  // Both pickers are captured by reference and must outlive the returned function.
  return [&capture, &recording](bool for_recording, const std::optional<std::string>& name) {
    return choose(for_recording ? recording : capture, name);
  };
}

}  // namespace rudivedava::gui::local_history
