#pragma once
// The Settings window: a second top-level window (inline as a sheet during
// a screenshot run) with the preferences, the update checks, the
// prompt-measurement keys card and the remembered sign-ins. It keeps its
// own window's progress and size and the keys card (the typed key as a
// secret buffer, wiped whenever it is replaced or dropped); the
// preferences, the update checks and the sign-ins belong to the window,
// which it reads through the context and tells what to change.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ai/definitions.hpp"
#include "efficiency/efficiency.hpp"
#include "gui/animation/animation.hpp"
#include "gui/credentials/credentials.hpp"
#include "gui/features/events/events.hpp"
#include "gui/features/settings_window/messages/settings_window_messages.hpp"
#include "gui/features/settings_window/settings_window_view.hpp"
#include "gui/platform/geometry.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"
#include "sys/secret.hpp"
#include "sys/shared_secret.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::features::settings_window {

struct State {
  bool shown = false;    // in its window, or inline during a screenshot run
  bool opening = false;  // its window asked for, its id not known yet
  Size size{520, 500};   // its window's, which the main window's layout does not follow
  // The keys card: held open by a request; its animation; the provider
  // whose key is edited and the typed key.
  bool keys_requested = false;
  AnimatedValue keys_anim{0, std::chrono::milliseconds(160), std::chrono::milliseconds(120), true};
  ai::Provider provider = ai::Provider::openai;
  sys::SharedSecret draft;
  bool busy = false;  // a credential worker runs; its answer comes as CredentialsAnswered
  credentials::KeyRequest running = credentials::KeyRequest::status;  // what the worker does
  std::optional<ai::Provider> pending_provider;  // to switch to once the worker has answered
  bool asking_remove = false;  // "Remove saved key" waits for its question's answer
  std::optional<std::string> status, notice, error;
  std::optional<std::string> forgetting;  // the sign-in key whose Forget asks first
};

// Whether it waits for an answer of the session: never (its credential
// worker reaches the credential store, not the session).
inline bool busy(const State&) { return false; }

// What the Settings window reads of the window it belongs to.
struct Context {
  const prefs::Prefs& prefs;
  // Sign-in key to user name, the window's copy of the saved sign-ins.
  const std::map<std::string, std::string>& saved_logins;
  // A recent camera's sign-in key, none when it has none.
  std::function<std::optional<std::string>(const std::string&)> key_of;
  std::optional<efficiency::Decision> efficiency;  // the process's decision as it stands
  // What the update checks' section shows of the checks' state (its release
  // list and time of day are filled in here).
  UpdatesModel updates;
  std::optional<WindowId> window;                  // its window, while open
  std::optional<WindowId> other_window;            // another workbench's Settings window
  WindowId main = 0;                               // the window it belongs to
  bool screenshot = false;                         // a screenshot run shows it inline
  bool covered = false;                            // a sheet covers the main window
  Instant now{};
  std::chrono::system_clock::time_point wall_now{};  // the time of day the last check is told from
  Motion motion;
  std::shared_ptr<const credentials::KeyStore> key_store;
  ::rudivedava::runtime::Threads* threads = nullptr;  // where the credential worker runs
};

// Its window is this one now, in use.
struct Opened {
  WindowId window;
};
// Its window closed; the main window is in use.
struct Closed {
  WindowId window;
};
// The saved sign-ins are read again before they show.
struct ReadSignIns {};
// The preferences it edits, each as chosen.
struct AppearanceChosen {
  prefs::Appearance appearance;
};
struct InterfaceSizeChosen {
  prefs::UiScale scale;
};
struct PerformanceChosen {
  prefs::Performance performance;
};
struct AutoStartChosen {
  bool on;
};
// The keys card's preference.
struct KeysCardOpen {
  bool open;
};
// A key saved (true) or removed for this provider: the assistant's
// settings, which share the store's items, mark it.
struct KeyMarked {
  ai::Provider provider;
  bool saved;
};
// The simulated cameras in or out, and a search for cameras again.
struct SimulatorIncluded {
  bool include;
};
// This sign-in forgotten, by its key; the camera stays known.
struct SignInForgotten {
  std::string key;
};
// The update checks' request.
struct UpdateChecksAsked {
  Updates request;
};

// The resources sheet asked for.
struct ResourcesAsked {};

// What the Settings window tells the window, of the state the window owns,
// and the messages of the section the window placed in it.
RDV_MESSAGE_LIST(Event, Opened, Closed, ReadSignIns, AppearanceChosen, InterfaceSizeChosen, PerformanceChosen,
                 AutoStartChosen, KeysCardOpen, KeyMarked, SimulatorIncluded, SignInForgotten, UpdateChecksAsked,
                 ResourcesAsked, events::Embedded);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context);

// The keys card's preference.
bool keys_open(const prefs::Prefs& prefs);
// The keys card shows its body (and the footer names Save key).
bool api_key_entry_open(const State& state, const prefs::Prefs& prefs);

Model model(const State& state, const Context& context);

// It closes with the window it belongs to: nothing shows, the typed key is wiped.
void close(State& state);

// ---- screenshot scenes ----
// Shown inline, as a screenshot run shows it.
void show(State& state);
// The keys card held open for Gemini with `key` typed and no saved key;
// with the credential store's refusal when `failed`.
void show_keys(State& state, std::string_view key, bool failed);

// The screenshot scene words the feature takes, each on its own state.
std::span<const scene::Entry<State>> scene_words();

}  // namespace rudivedava::gui::features::settings_window
