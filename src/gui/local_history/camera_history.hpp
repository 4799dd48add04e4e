#pragma once
// Camera changes in the window's undo history as the session reports them:
// one change recorded once whoever reports it, and the merge after each
// snapshot that brings in what other clients changed (the command line,
// agents, the browser, other windows) and follows their undo and redo, so
// that an entry sits on the undo side exactly while the session has it
// applied.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gui/local_history/local_history.hpp"
#include "replies/history.hpp"
#include "session_protocol/snapshot.hpp"
#include "setup/setup.hpp"

namespace rudivedava::gui::local_history::camera_history {

// What this window last saw or caused of each change, by token.
using KnownChanges = std::map<std::string, ChangeState>;

// Records the change at `at` unless the history already holds its token
// (alone or in a batch); the token is then known as applied.
void record_change(History& history, KnownChanges& known, const Change& change, Instant at);

// One history entry of a camera as the session's snapshot lists it.
struct Reported {
  std::string_view camera;
  const replies::CameraHistoryEntry* entry = nullptr;
};

// A batch whose changes the session no longer reports alike: none when it
// stays whole (every change reported, all applied or all undone);
// otherwise the single changes that replace it, in batch order, those no
// longer reported dropped (empty: the batch goes).
std::optional<std::vector<Change>> split_batch(const std::vector<Change>& changes, std::span<const Reported> reported);

// What the window is busy with while the merge runs.
struct Waiting {
  // An operation sent to several cameras is still collecting its changes:
  // the merge waits for all of it.
  bool bulk = false;
  // Cameras with a start, stop, automatic control, balance, set or setup
  // operation under way: their entries are looked at by a later merge.
  std::set<std::string, std::less<>> cameras;
};

// The clocks the merge places changes by: the session's times are wall
// clock, the history's monotonic.
struct Clocks {
  std::uint64_t wall_now_us = 0;  // 0 before the epoch
  Instant now{};
  Instant started{};  // the window's start: the floor of a converted time
};

// The session's wall-clock time of a change as a monotonic instant: a time
// in the future is now; one before the monotonic clock began is the start.
Instant instant_of(std::uint64_t last_changed_at_us, const Clocks& clocks);

// Merges the cameras' histories into the window's: does nothing while an
// undo or redo is in flight or a bulk operation is collecting. Whether any
// entry was split, moved, added or removed (the newest entry should then
// take in no further edit).
bool sync_camera_history(History& history, KnownChanges& known, std::span<const session::CameraSnapshot> cameras,
                         const Waiting& waiting, const Clocks& clocks);

}  // namespace rudivedava::gui::local_history::camera_history

namespace rudivedava::gui::local_history {

// ---- a feature's text after its set was replayed ----

// The feature a change sets on its own ("Gain" of "set:Gain"); none for
// every other kind of change.
std::optional<std::string> set_feature(std::string_view job);

// What the feature's field held when the replay of its set was sent: the
// text typed then, none when nothing was typed.
struct Remembered {
  std::string camera, feature;
  std::optional<std::string> typed;
};

// One camera's feature texts: what was typed, and the last value known.
struct FeatureTexts {
  std::map<std::string, std::string>& typed;
  std::map<std::string, std::string>& known;
};

// The replayed set put `restored` back: the field follows it unless the
// person typed something else while the replay ran; it is the feature's
// last known value either way.
void refresh_restored_text(FeatureTexts texts, const Remembered& remembered, const std::string& restored);

// ---- a camera's setup as a reading reports it ----

// The reading a `read_setup` reply carries, or what is wrong with it; a
// fault in the reply names where, "{} at line {} column {}", counted in
// the reply's compact text.
std::variant<setup::Reading, std::string> position_error(const json::Value& reply);

}  // namespace rudivedava::gui::local_history
