#pragma once
// The Save-to destinations in the window's undo history: a recorded change
// of a destination list taken back or done again through the saved list,
// and the two pickers' chosen destinations of a view snapshot written back.

#include <functional>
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

// Makes `name` (none: no destination) the chosen destination of the
// capture list (false) or the recording list (true); its refusal, with
// nothing written then.
using ChooseDestination =
    std::function<std::optional<Error>(bool recording, const std::optional<std::string>& name)>;

// The chosen capture and recording destinations of `to` where they differ
// from `from`, capture first. When the recording choice is refused, the
// capture choice already written is put back as `from` had it, so a failed
// undo leaves both lists as they were.
std::optional<Error> put_back_destinations(const Snapshot& from, const Snapshot& to, const ChooseDestination& choose);

// The chooser over the two pickers of the saved list (the preferred
// destination written too where a picker follows it): a name no longer in
// its list refuses with "Destination {} no longer exists", a list still
// being changed with "A destination change is still running".
ChooseDestination choose_in(destination::PickerState& capture, destination::PickerState& recording);

}  // namespace rudivedava::gui::local_history
