#pragma once
// The camera sign-in sheet: opened when a connect is refused for want of a
// sign-in, its inputs, the connect it asks for with the typed sign-in,
// remembering that sign-in in the saved sign-ins store once it worked, and
// the saved sign-ins themselves (which the Settings window lists and
// forgets). The store's jobs answer as the sheet's own messages.

#include <chrono>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "camera/families.hpp"
#include "error/error.hpp"
#include "gui/features/events/events.hpp"
#include "gui/features/sign_in/messages/sign_in_messages.hpp"
#include "gui/features/sign_in/sign_in_sheet.hpp"
#include "gui/notice/notice.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "login_address/address.hpp"
#include "logins/store/logins.hpp"
#include "message_list/message_list.hpp"
#include "session_protocol/snapshot.hpp"
#include "types/types.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::features::sign_in {

// The sheet's two fields.
inline constexpr WidgetId user_field_id = ui::named_id("sign-in-user");
inline constexpr WidgetId password_field_id = ui::named_id("sign-in-password");

// A save that the credential store has not answered within this time is
// said to wait for it.
inline constexpr std::chrono::milliseconds kStoreWait{1500};

struct State {
  std::optional<Sheet> sheet;  // open
  // Sign-in key to user name: what the sheet looks up and the Settings
  // window lists, one copy of the store's list.
  std::map<std::string, std::string> saved;
  bool fixed = false;  // a screenshot scene's sign-ins: the store is not read over them
  // A read of the store runs; another asked for meanwhile follows it (one
  // stuck on a hung store is not joined by a second).
  bool loading = false, load_again = false;
};

// Whether it waits for an answer of the session: never (the saved sign-ins
// are read from the credential store on a worker).
inline bool busy(const State&) { return false; }

// What the sheet reads of the window.
struct Context {
  const camera::SourceFamilies& families;
  std::span<const types::CameraInfo> known;  // what discovery found
  const session::SessionSnapshot& snapshot;
  const logins::Logins* store = nullptr;  // the launch's; none: nothing is remembered
  ::rudivedava::runtime::Threads* workers = nullptr;    // where the store's jobs run; none: they start nothing
};

// A connect the sheet asks the window to send with the typed sign-in,
// which is remembered once it works when `remember` is set.
struct Connect {
  std::string address;
  logins::Login login;
  bool remember = false;
};

// The sheet was cancelled while signing in to this address: its connects
// under way no longer reopen or save anything.
struct Dismissed {
  std::string address;
};

// What the sheet tells the window: a notice, the sheet's cancel while
// signing in, a connect to send.
RDV_MESSAGE_LIST(Event, events::Notice, Dismissed, Connect);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context);

// The address a camera's sign-in is kept under: the address itself when
// it forms a sign-in key, else the id of the ONVIF camera it names.
std::string login_key(const Context& context, std::string_view address);
// The user name saved for the address.
std::optional<std::string> saved_user(const State& state, const Context& context, std::string_view address);
// The saved sign-ins read from the store again, on a worker; they come as
// Loaded.
Update reload(State& state, const Context& context);

// Forgets the sign-in saved under the key on a worker; the answer comes as
// Forgot. Nothing starts without a store.
Update forget(State& state, const Context& context, std::string key, bool address_too);

// A connect that failed, as the sheet hears of it: the camera as asked
// for, whether a sign-in went with it, the user name that came inside the
// address, and whether the sheet was cancelled meanwhile.
struct Refusal {
  std::string camera;
  bool login_supplied = false;
  std::optional<std::string> address_user;
  bool dismissed = false;
  std::optional<std::string> said;  // the error's text as it may be shown; none: its own
};
// A sign-in asked for or refused opens the sheet (again); another failure
// of the sheet's camera becomes its error.
void refused(State& state, const Context& context, const Refusal& refusal, const Error& error);
// A connect that worked closes the sheet of its camera and saves the
// sign-in that was to be remembered.
Update connected(State& state, const Context& context, const std::string& camera,
                 std::optional<logins::Login> to_save);
// The connect asked for by Submit could not be sent: the sheet is left
// for another try.
void connect_not_sent(State& state);

// The tick's upkeep: the open sheet's first focus.
Update upkeep(State& state);

// ---- screenshot scenes ----
// The sheet as a scene shows it; the saved sign-ins stay as they are
// (the store is not read over them).
void show_sheet(State& state, Sheet sheet);
// The scene's saved sign-ins, which the store is not read over.
void show_saved(State& state, std::map<std::string, std::string> saved);

// The screenshot scene words the feature takes, each on its own state.
std::span<const scene::Entry<State>> scene_words();

}  // namespace rudivedava::gui::features::sign_in
