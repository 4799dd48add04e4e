#pragma once
// The window's own update checks and the announcement of a newer release:
// the first check 30 s after the window was built, then one an hour while
// checks are on, each on a worker thread through the update checker (which
// keeps the update settings and their daily limit); a newer release that
// is not skipped is announced once per window, at a quiet moment.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "gui/widget/widget.hpp"
#include "runtime/threads.hpp"
#include "updates/settings.hpp"

namespace rudivedava::gui::updates {

namespace checks = ::rudivedava::updates;

struct Reply {
  bool automatic = false;       // started by the schedule, not from the sheet
  checks::Settings settings;    // as the check left them
  enum class Outcome : std::uint8_t { none, success, failure };
  Outcome outcome = Outcome::none;  // none: no check ran (not due, or the settings were busy)
  std::optional<checks::UpdateError> failure;
};

// One check, blocking: run on the worker thread.
using Checker = std::function<Reply(bool automatic)>;

// The checks of this build: the release list at its address, recorded in
// the update settings of the state directory; the automatic one only when
// the settings and this computer's policy allow it and a day has passed.
Checker native_checker();

inline constexpr std::chrono::seconds kFirstCheck{30};
inline constexpr std::chrono::seconds kCheckEvery{3600};

struct State {
  std::optional<std::future<Reply>> reply;  // while a check runs
  checks::Settings settings;
  bool automatic = false;  // of the running check
  std::optional<std::string> announced;  // the release last announced in this window
  std::optional<std::string> pending;    // a release waiting for a quiet moment
  // Checks are off on this computer, with the policy's source when known.
  std::optional<std::optional<std::string>> policy_block;
  std::optional<checks::UpdateError> last_failure;  // of the last check from the sheet
  std::optional<Instant> last_reply_at;
  std::optional<Instant> due;
  bool demo = false;  // a screenshot's sample release: no checks, no announcement
};

// The settings and the policy as they stand at boot.
State boot_state();

// Starts a check unless one runs, checks are off here or a sample release
// is shown. A worker that cannot start ends the check with no outcome.
void spawn(State& s, runtime::Threads& workers, const Checker& checker, bool automatic);

// What keeps an announcement waiting.
struct Busy {
  bool screenshot = false;  // a screenshot sequence runs: no checks either
  bool notice_shown = false;
  bool own_pending = false;
  bool modal = false;
  bool forwarding = false;  // the session records or forwards
};

// The tick's step: takes a reply, starts the scheduled check when due,
// and returns the announcement to show when one is due now.
std::optional<std::string> tick(State& s, Instant now, Instant booted_at, const Busy& busy, runtime::Threads& workers,
                                const Checker* checker);

std::string announcement(std::string_view version);

}  // namespace rudivedava::gui::updates
