#pragma once
// What the person copied last, and when: a copy button shows "Copied" for
// a while after its text went to the clipboard (the activity log's button
// after the log did). And the camera problems the person dismissed: one
// stays away until the camera reports another text. The views that show
// either read them here; only this feature's messages change them.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "gui/features/copied_and_dismissed/messages/copied_and_dismissed_messages.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::features::copied_and_dismissed {

// What the copy feedback holds after the activity log was copied: a key no
// copied text can equal (it starts with a NUL), so "Copied" shows on the
// log's own button only.
inline const std::string kActivityLogCopyKey{"\0activity log", 13};

// A camera's problem as the window watched it: its text, since when it
// shows and the camera's frame count then; resolved once a frame came after
// it (or the person dismissed it), shown once it lasted 250 ms.
struct Problem {
  std::string text;
  Instant since{};
  std::uint64_t frames = 0;
  bool resolved = false, shown = false;
};

struct State {
  std::optional<std::pair<std::string, Instant>> copied;  // the text last copied, and when
  std::map<std::string, std::set<std::string>> dismissed;  // by camera: the problem texts put away
  std::map<std::string, Problem> problems;                 // by listed camera with a problem
};

// Waits for no answer: a copy and a problem put away are done at once.
inline bool busy(const State&) { return false; }

// What the feature reads of the window.
struct Context {
  Instant now{};
  std::span<const session::CameraSnapshot> cameras;  // every camera the session lists
  // The session's log and activity as text, made only when it is copied.
  std::function<std::string()> activity_log;
};

// The task puts a copied text on the clipboard.
BasicTask<Msg> update(State& state, const Msg& message, const Context& context);

// Whether a copy box of `text` shows "Copied": it was the last text
// copied, at most 1.5 s ago.
bool copied_recently(const State& state, std::string_view text, Instant now);
// Whether the activity log's button shows "Copied".
bool activity_log_copied(const State& state, Instant now);

// How long a problem lasts before it shows: one that clears sooner never
// flashes up.
inline constexpr std::chrono::milliseconds kProblemHold{250};

// Each listed camera's problem watched on the tick: shown once it lasted
// kProblemHold, put away once a frame came after it. `at_once`: a
// screenshot scene's problem, shown as placed and kept while its frames come.
void watch_problems(State& state, std::span<const session::CameraSnapshot> cameras, Instant now, bool at_once);

// The camera's problem text once it shows, unless a frame came after it or
// the person dismissed that text.
std::optional<std::string> camera_problem(const State& state, std::span<const session::CameraSnapshot> cameras,
                                          const std::string& camera);

// ---- screenshot scenes ----
// The text shown as copied just now (nothing goes to the clipboard).
void scene_copied(State& state, std::string text, Instant now);

// What the feature's scene words act on: its state, and the session's
// status command a scene shows as copied.
struct ScenePart {
  State& state;
  std::string session_command;
};

// The screenshot scene words the feature takes, each on its own state.
std::span<const scene::Entry<ScenePart>> scene_words();

}  // namespace rudivedava::gui::features::copied_and_dismissed
