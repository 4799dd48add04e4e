#pragma once
// The program's update checks as its windows run them, and the
// announcement of a newer release: the first check 30 s after the first
// window was built, then one an hour while checks are on, whichever window
// reaches the time first (a window opened beside others checks nothing
// again), each on the window's threads through the update checker (which
// keeps the update settings and their daily limit), and one whenever the
// Settings window asks; a newer release that is not skipped is announced
// once in a run of the program, at a quiet moment. The Software Update
// sheet tells what the last check found and carries the user's two choices
// (a skipped release, the automatic checks), written to the update settings
// on a worker thread. Each check and save answers as the feature's own
// message.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>

#include "gui/features/events/events.hpp"
#include "gui/features/update_checks/messages/update_checks_messages.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::features::update_checks {

using Instant = std::chrono::steady_clock::time_point;

// One check, blocking: run on the worker thread.
using Checker = std::function<Reply(bool automatic)>;

// The checks of this build: the release list at its address, recorded in
// the update settings of the state directory; the automatic one only when
// the settings and this computer's policy allow it and a day has passed.
Checker native_checker();

inline constexpr std::chrono::seconds kFirstCheck{30};
inline constexpr std::chrono::seconds kCheckEvery{3600};

// What the windows of one program share of their checks: the time of the
// next automatic check, and the release last announced.
struct Shared {
  std::optional<Instant> due;
  std::optional<std::string> announced;
};

struct State {
  std::shared_ptr<const Checker> checker;  // the launch's; none: the window checks nothing
  bool checking = false;                   // a check runs
  std::optional<Instant> checking_since;   // when the latest check from a person started
  checks::Settings settings;
  bool automatic = false;  // of the running check
  std::optional<std::string> pending;  // a release waiting for a quiet moment in this window
  // Checks are off on this computer, with the policy's source when known.
  std::optional<std::optional<std::string>> policy_block;
  std::optional<checks::UpdateError> last_failure;  // of the last check from the sheet
  std::optional<Instant> last_reply_at;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();  // the program's windows' own
  bool demo = false;  // a screenshot's sample release: no checks, no writes, no announcement
  bool open = false;     // the Software Update sheet shows
  bool divider = false;  // the sheet's body is scrolled off its top
  // Choices written on a worker and not answered yet; each undone in
  // memory when its save fails.
  std::uint32_t saving = 0;
};

// Whether it waits for an answer of the session: never (its checks go to
// the network and its choices to the preferences, on the window's workers).
inline bool busy(const State&) { return false; }

// The checks of a window built at `booted_at` with this checker, sharing
// the schedule and the announcement of the program's other windows (the
// first window's start sets the first check): the settings and the policy
// as they stand at boot; without a checker nothing is read.
State boot(std::shared_ptr<const Checker> checker, std::shared_ptr<Shared> shared, Instant booted_at);

// What keeps an announcement waiting.
struct Busy {
  bool screenshot = false;  // a screenshot sequence runs: no checks either
  bool notice_shown = false;
  bool own_pending = false;
  bool modal = false;
  bool forwarding = false;  // the session records or forwards
};

// What the sheet's opening reads of the window.
struct Gates {
  bool confirming = false;             // a close or quit confirmation waits
  bool settings_window_active = false;  // the Settings, in a window of their own, are in use
  bool other_sheet = false;            // another sheet, overlay or dialog is open
  bool guide_open = false;             // the quick guide shows
};

// What the checks read of the window.
struct Context {
  Instant now{};
  Instant booted_at{};
  ::rudivedava::runtime::Threads* threads = nullptr;  // none: nothing is checked or saved
  Busy busy;
  Gates gates;
};

// A check a person asked for shows as under way for at least this long,
// so that one answered at once (offline) is seen to have run.
inline constexpr std::chrono::milliseconds kLeastChecking{800};
// The check shows as under way: it runs, or it was asked for a moment ago.
bool checking_shown(const State& state, Instant now);

// Whether an announcement may be near (a release waits, or a check runs
// whose reply may bring one): only then does the window need to say
// whether anything forwards.
bool may_announce(const State& state);

// The Settings window hides first: the sheet opens in its place.
struct HideSettings {};
// An address for the desktop's browser, its check passed.
struct OpenLink {
  std::string address;
};

// What the checks tell the window: an announcement (an information notice)
// and failures (error notices); as the sheet opens from the quick guide or
// the Settings window, that one gives way; a link to open; the sheet's
// close button takes the focus as it opens or is asked for again.
RDV_MESSAGE_LIST(Event, events::Notice, events::CloseGuide, HideSettings, OpenLink, events::Focus);

struct Update {
  BasicTask<Msg> task;  // a check's answer
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context);

// The tick's step: the scheduled check when due, and the announcement
// when one is due now.
Update upkeep(State& state, const Context& context);
// Whether upkeep may do anything at `now`: a release waits to be announced,
// or a scheduled check may be due. Without either, upkeep changes nothing
// and says nothing.
bool upkeep_due(const State& state, Instant now);

std::string announcement(std::string_view version);

// Why an address may not be opened from the sheet, or nothing: the maker's
// downloads page as it stands, else an address that reads back unchanged
// under the maker's site, the program's release pages, or the origin of
// the release-list override in force.
std::optional<std::string> link_refusal(std::string_view address);

// The screenshot scenes of the sheet ("updates" … "updates-checking"):
// sample data, no file, no check, no notice. False for any other word;
// with `confirm_only` nothing changes.
bool demo_release(State& state, std::string_view scene, bool confirm_only, bool may_open);

// What the scene words act on: the state, and whether the sheet may open
// (neither the Settings nor the quick guide show).
struct ScenePart {
  State& state;
  bool may_open = false;
};
std::span<const scene::Entry<ScenePart>> scene_words();

}  // namespace rudivedava::gui::features::update_checks
