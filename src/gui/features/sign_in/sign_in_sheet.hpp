#pragma once
// The camera sign-in sheet's rules: what the sheet holds while it is open,
// when it may submit, how typed credentials are checked, which addresses
// may be remembered, and the two background jobs that save and forget a
// sign-in in the saved sign-ins store (the user name in the sign-in list,
// the password only in the credential store).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "camera/families.hpp"
#include "gui/features/sign_in/messages/sign_in_messages.hpp"
#include "gui/jobs/oneshot.hpp"
#include "login_address/address.hpp"
#include "logins/store/logins.hpp"
#include "runtime/threads.hpp"
#include "sys/shared_secret.hpp"

namespace rudivedava::gui::features::sign_in {

// The answers of the background jobs.
using Reply = std::variant<Saved, Forgot>;

// The open sheet.
struct Sheet {
  std::string address;  // the sign-in address (login_key of the camera's)
  std::string user;     // as typed; trimmed when used
  sys::SharedSecret password;  // its field is handed a share
  std::optional<std::string> error;
  bool remember = true;
  bool saved_rejected = false;  // the camera refused the saved sign-in
  bool signing_in = false;      // a connect with the typed sign-in runs
  bool focus_pending = true;    // the next tick focuses a field
  bool password_edited = false;  // typed since the sheet opened or its last refusal
};

inline constexpr std::string_view kUserMissing = "Enter a user name.";
inline constexpr std::string_view kUserTooLong = "User names can be at most 1,024 bytes.";
inline constexpr std::string_view kPasswordTooLong = "Passwords can be at most 4,093 bytes.";
inline constexpr std::string_view kControlCharacters = "User names and passwords can't contain control characters.";
inline constexpr std::string_view kRejected = "That user name and password didn't work. Check them and try again.";

// Not while signing in; a user name that is more than white space; after a
// refusal (an error shown, or the saved sign-in refused) a newly typed
// password.
bool submit_allowed(const Sheet& sheet);

// The trimmed user name and the password as they are (their spaces are
// part of them) as a checked sign-in, or the sentence of the first rule
// they break.
struct Checked {
  std::optional<logins::Login> login;
  std::string_view refusal;  // set when login is none
};
Checked validate(std::string_view user, std::string_view password);

// The address holds credentials or a secret query value: it is never
// remembered.
bool carries_token(std::string_view address);

// Scheme, host and port: the address up to the first "/" after its "://"
// (without "://", up to its first "/").
std::string address_origin(std::string_view address);

// How the sheet names the camera: the short form of its sign-in key, else
// the address without credentials as a camera label.
std::string camera_name(const camera::SourceFamilies& families, std::string_view address);

// How notices name a saved sign-in: the key's short form up to its first "/".
std::string notice_name(std::string_view key);

// Saves the sign-in under the key on a worker named
// "rudivedava-camera-sign-in" and sends the answer; the worker zeroes its
// copy of the password. Throws when the worker cannot start (the sign-in is
// zeroed with it, and the answer's sender dropped unsent).
void save(::rudivedava::runtime::Threads& workers, logins::Logins store, std::string key, logins::Login login,
          jobs::OneShot<Reply>::Sender answer);
// Forgets the sign-in saved under the key (its stored password too).
void forget(::rudivedava::runtime::Threads& workers, logins::Logins store, std::string key, bool address_too,
            jobs::OneShot<Reply>::Sender answer);

// Reads the saved sign-ins (sign-in key to user name; empty when the list
// cannot be read) on a worker and sends them. Throws when the worker cannot
// start.
void read_saved(::rudivedava::runtime::Threads& workers, logins::Logins store,
                jobs::OneShot<std::map<std::string, std::string>>::Sender answer);

}  // namespace rudivedava::gui::features::sign_in
