#pragma once
// The connect bar: the address typed into it, the plan line of what a
// connect to it will try and that line's own file check, Enter (which
// first checks whether a text with white space at an end names a file as
// typed), the connects it sends, and the failures kept per address with
// the shake of a row whose connect just failed. Its connects and file
// checks answer as its own messages.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "camera/families.hpp"
#include "error/error.hpp"
#include "gui/completion/completion.hpp"
#include "gui/features/connect_bar/field/status.hpp"
#include "gui/features/connect_bar/messages/connect_bar_messages.hpp"
#include "gui/features/events/events.hpp"
#include "gui/notice/notice.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "login_address/address.hpp"
#include "message_list/message_list.hpp"
#include "session_protocol/snapshot.hpp"
#include "types/types.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::reveal {
class Opener;
}

namespace rudivedava::gui::features::connect_bar {

// A connect the bar sent, until the session answers it.
struct Attempt {
  std::uint64_t id = 0;
  std::string camera;   // as the session is asked for it, without a sign-in part
  std::string address;  // as handed over
  // Whether it carried a sign-in, the user name that came inside the
  // address, the sheet's sign-in to remember once it works, and whether
  // the sheet was cancelled meanwhile (a refusal then opens no sheet).
  bool login_supplied = false;
  std::optional<std::string> address_user;
  std::optional<logins::Login> to_save;
  bool dismissed = false;
  // The sign-in it was sent with: whatever the session says about it is
  // said without its password.
  std::optional<logins::Login> sent;
  // Typed into the bar (or asked for by the sign-in sheet): its failure is
  // kept for the field's line and shakes the row. The window's own
  // connects (a found or recent camera, the simulator) only say theirs.
  bool typed = true;
  bool held = false;  // a screenshot scene's, sent nowhere
};

// A disconnect the bar sent, until the session answers it.
struct Leaving {
  std::uint64_t id = 0;
  std::string camera;
  bool reconnect = false;  // connected again, as if typed, once it has gone
};

// The file check of a submitted address with white space at an end.
struct AddressCheck {
  std::uint64_t id = 0;
  std::string address;                // as typed
  std::optional<std::string> camera;  // the selected camera when it started
};

// A camera another application holds, tried again until it connects,
// fails otherwise, kHeldPatience has passed, or the person stops waiting.
// An application that went away without letting go holds it only until the
// camera's heartbeat time-out lapses; some cameras count any request as
// that application's heartbeat, so the tries wait in silence, first a
// little longer than the usual time-out, then twice as long each time,
// which outlasts any time-out.
struct Waiting {
  std::string camera;   // as the session is asked for it
  std::string address;  // as handed over
  bool typed = true;    // tried again as typed, its failure then kept for the field
  std::string said;     // why, as the window may show it
  std::chrono::milliseconds gap{};  // the silence before the next try
  Instant next{};       // the next try
  Instant until{};      // the last try starts before this
};
// GigE Vision's default heartbeat time-out is 3 s.
inline constexpr std::chrono::milliseconds kHeldFirstRetry{3500};
inline constexpr std::chrono::seconds kHeldPatience{60};

struct State {
  std::string address;  // as typed
  std::optional<AddressCheck> address_check;
  // The check whose file probe still runs. One stuck on a hung mount is
  // not joined by another: the newest check waits for it to answer.
  std::optional<std::uint64_t> address_probe;
  // The latest failure of each address connected by typing, by the address
  // without white space at its ends; the newest kRecentFailures.
  std::map<std::string, sidebar::ConnectFailure> failures;
  // Why the window's own connect of a camera (a card, the simulator) last
  // failed, by camera id, until it connects or is tried again; the newest
  // kRecentFailures.
  std::map<std::string, sidebar::ConnectFailure> card_failures;
  // Cameras whose requests said they no longer take this connection's (one
  // restarted under the window), or whose stream stopped by itself with an
  // error: offered to be connected again until they stream or go.
  std::set<std::string> reopen_needed;
  // The cameras seen streaming, with the error each said then: one that
  // stops with a new error stopped by itself.
  std::map<std::string, std::optional<std::string>> streaming;
  // What connecting to the typed text will try, and the text it was made for.
  std::optional<std::string> plan;
  std::string plan_address;
  std::optional<Instant> edited_at;
  // The text the plan's own file check runs for, and its last answer.
  std::optional<std::string> plan_check;
  std::optional<std::pair<std::string, bool>> plan_checked;
  // When the address row last shook after a connect to it failed, by the
  // address without white space at its ends.
  std::map<std::string, Instant> shakes;
  std::optional<Waiting> waiting;
  std::vector<Attempt> attempts;  // in the order sent
  std::vector<Leaving> disconnects;
  std::uint64_t last_id = 0;
};

// How many failures are kept of each kind: a further one pushes out the
// oldest.
inline constexpr std::size_t kRecentFailures = 8;

// Keeps the failure under the key, replacing an earlier one; the oldest
// goes once more than kRecentFailures are kept.
void keep_failure(std::map<std::string, sidebar::ConnectFailure>& kept, const std::string& key, std::string message,
                  Instant at);

// The camera's connect failed at the instant: its card says why.
void note_failure(State& state, const std::string& camera, std::string text, Instant at);

// How long the address row shakes after a connect to it failed.
inline constexpr std::chrono::milliseconds kShakeTime{280};

// What the bar reads of the window.
struct Context {
  const session::SessionSnapshot& snapshot;
  std::span<const types::CameraInfo> known;  // what discovery found
  const camera::SourceFamilies& families;
  std::uint64_t timeout_ms = 0;  // a connect's
  Instant now{};
  // The field and what it is for are in view: no close, sheet, settings or
  // image-only view is in front of it.
  bool in_view = true;
  ::rudivedava::runtime::Threads* threads = nullptr;  // where the file checks run; none: they end unanswered
  const reveal::Opener* opener = nullptr;  // none: the desktop's settings cannot be started
};

// A connect answered, as the sign-in sheet hears of it.
struct Outcome {
  std::string camera;
  bool login_supplied = false;
  std::optional<std::string> address_user;
  std::optional<logins::Login> to_save;  // only when it connected
  bool dismissed = false;
  std::optional<Error> error;  // none: connected
  std::string said;            // the error's text as the window may show it: no password in it
  std::optional<types::CameraInfo> connected;  // the camera as the session opened it
};

// The recent camera to forget, with its saved sign-in.
struct DropRecent {
  std::string camera;
};

// An access fix's command to copy to the clipboard.
struct CopyFix {
  std::string command;
};

// What a button of the bar asks of the rest of the window.
struct Asked {
  enum class What : std::uint8_t {
    scan_network,
    scan_report,
    settings,
    guide,
    assistant,
    agent_briefing,
    session_command
  };
  What what{};
};

// What the bar tells the window: a connect or disconnect went out (what was
// said about the last one goes) or was answered, a connect's answer (for
// the sign-in sheet and the recent cameras), a recent camera to forget, a
// notice, a fix to copy, what a toolbar button asks, and the message of a
// control the window placed in the bar.
RDV_MESSAGE_LIST(Event, events::Notice, events::Withdraw, events::Operation, Outcome, DropRecent, CopyFix, Asked,
                 events::Embedded);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context, const completion::Sender& sender);

// Connects to the address: its sign-in part, if any, goes with the
// operation as the sign-in unless one is given, never in the camera's
// name. A sign-in from the sheet is remembered once the connect works when
// `remember` is set; one that came inside the address never is.
Update connect(State& state, const Context& context, const std::string& address,
               std::optional<logins::Login> login, bool remember, const completion::Sender& sender);

// Connects to a camera the window names itself (a found or recent camera,
// the simulator, a screenshot scene's): nothing when one is under way for
// it (a scene's held one does not count); its failure is said as the
// session words it, never kept for the field.
Update open(State& state, const Context& context, const std::string& camera, const completion::Sender& sender);

// Disconnects the camera, and connects it again as if typed once it has
// gone when `reconnect` is set; nothing when a disconnect of it is under
// way.
Update disconnect(State& state, const Context& context, const std::string& camera, bool reconnect,
                  const completion::Sender& sender);

// A camera the command line could not connect, taken as the answer to a
// connect typed into the field: the field holds its address unless that
// carries a sign-in part.
Update failed_at_launch(State& state, const Context& context, const std::string& camera, const Error& error);

// The tick's upkeep: the plan again when the found cameras changed, the
// plan's file check once the text has rested, ended shakes, failures of
// cameras that have connected since, and cameras to reopen that went.
Update upkeep(State& state, const Context& context, bool found_changed);
// Follows the session's streams: a camera whose stream stopped by itself
// with a new error (killed mid-stream, or no longer answering) is offered
// to be connected again, and one that streams needs it no more.
void follow_streams(State& state, std::span<const session::CameraSnapshot> cameras);

// Whether upkeep may change anything: a typed text to plan again or whose
// file check may be due, shakes, failures or cameras to reopen kept.
// Without any, upkeep changes nothing and says nothing.
bool upkeep_due(const State& state, bool found_changed);
// Whether a submitted address's file check is kept (drop_stale_check has
// something to look at).
bool checks_address(const State& state);

// Drops the submitted address's file check once its answer could no longer
// apply (the field, the camera or what is shown changed).
void drop_stale_check(State& state, const Context& context);

// Whether a connect the bar sent is under way for the camera; any camera
// when none is named.
bool connecting(const State& state, const std::optional<std::string>& camera);
// The cameras the bar's connects are under way for.
std::vector<std::string> cameras_connecting(const State& state);
// The simulated camera "Try a simulated camera" opens: the first "sim:N"
// not in the session.
std::string simulator_to_try(const session::SessionSnapshot& snapshot);
// Whether a disconnect the bar sent is under way for the camera; any
// camera when none is named.
bool disconnecting(const State& state, const std::optional<std::string>& camera);
// The connects and disconnects under way, and of them those a screenshot
// scene holds.
std::size_t in_flight(const State& state);
// Whether an operation the feature sent to the session is unanswered: the
// window reads the session as a client meanwhile, which keeps its refresh
// fast.
bool busy(const State& state);

std::size_t held(const State& state);

// The connects under way for cameras `of_sheet` picks: a refusal of theirs
// opens no sheet again, and their success saves no sign-in.
void dismiss_sign_in(State& state, const std::function<bool(const std::string& camera)>& of_sheet);

// Whether the address row shakes now.
bool shaking(const State& state, Instant now);

// The plan line for the trimmed text, with the file check's answer when
// it is for that text.
std::optional<std::string> plan_for(const State& state, const Context& context, std::string_view trimmed);

// The field's status line.
sidebar::StatusLine status(const State& state, const Context& context);

// What the bar says while it waits for a held camera: "Waiting for control
// of {camera}", none when it waits for none.
std::optional<std::string> waiting_line(const State& state);

// ---- screenshot scenes ----
// The field holding the text, as a scene shows it (no plan worked out).
void show_address(State& state, std::string text);
// A connect to the camera shown as under way, sent nowhere; the id its
// answer (Connected) names, should the scene settle it.
std::uint64_t hold_connect(State& state, const std::string& camera);

// The screenshot scene words the feature takes, each on its own state.
std::span<const scene::Entry<State>> scene_words();

}  // namespace rudivedava::gui::features::connect_bar
