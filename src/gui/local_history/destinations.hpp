#pragma once
// The Save-to destinations in the window's undo history: a recorded change
// of a destination list taken back or done again through the saved list,
// and the two pickers' chosen destinations of a view snapshot written back.

#include <optional>
#include <string>

#include "destination/destination.hpp"
#include "error/error.hpp"
#include "gui/local_history/local_history.hpp"

namespace rudivedava::gui::local_history {

// One recorded change of a list put back (`undo`) or done again; the list's
// own refusal ("A destination change is still running", a destination
// changed outside the edit) as the error.
std::optional<Error> revert_destination(destination::PickerState& picker, const destination::RecordedChange& change,
                                        bool undo);

// The chosen capture and recording destinations of `to` where they differ
// from `from`, capture first. A name no longer in its list refuses with
// "Destination {} no longer exists"; a choice already written by then is
// put back as `from` had it, so a failed undo leaves both lists as they were.
std::optional<Error> put_back_destinations(destination::PickerState& capture, destination::PickerState& recording,
                                           const Snapshot& from, const Snapshot& to);

}  // namespace rudivedava::gui::local_history
