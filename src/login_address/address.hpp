#pragma once
// Camera addresses and the credentials typed into them: taking credentials
// out of an address, putting them into the address handed to a stream
// reader, checking them, and the errors a camera's sign-in refusal gives.
// The sign-in keys and short display forms live with the sign-in store.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error/error.hpp"

namespace rudivedava::logins {

// Credentials of one camera. The password's memory is zeroed on release.
struct Login {
  std::string user;
  std::string password;

  Login() = default;
  Login(std::string u, std::string p) : user(std::move(u)), password(std::move(p)) {}
  Login(const Login&) = default;
  Login(Login&&) noexcept = default;
  Login& operator=(const Login& o);
  Login& operator=(Login&& o) noexcept;
  ~Login();
  bool operator==(const Login&) const = default;
};

// Overwrites a text's bytes with zeros and empties it.
void wipe(std::string& secret) noexcept;

inline constexpr std::size_t kMaxUser = 1024;
inline constexpr std::size_t kMaxPassword = 4093;

// Percent escapes decoded; the result must be UTF-8 without control
// characters. Plain errors without category.
std::string percent_decode(std::string_view text);

// The address without its user information, and the Login taken from it
// (none when it had none); throws the decoding or validation error.
std::pair<std::string, std::optional<Login>> split_userinfo(std::string_view address);

// The address without credentials; never fails.
std::string strip_userinfo(std::string_view address);

// The address with user and password (percent-encoded) as its user
// information, replacing any there; throws "camera address has no authority".
std::string with_credentials(std::string_view address, const Login& login);

// Which rule a user name and password break first, in the order they are
// checked: the user name's length, the password's, then control characters
// (U+0000..U+001F, U+007F..U+009F) in either. None: both are acceptable.
enum class CredentialFault { user_length, password_length, control_character };
std::optional<CredentialFault> credential_fault(std::string_view user, std::string_view password);

// A checked Login; throws a usage error naming the fault, never the value.
Login validate_credentials(std::string_view user, std::string_view password);

// The error for a camera that asks for a sign-in (refused false) or refused
// the one given (refused true); category auth_required or auth_rejected.
Error auth_error(std::string_view address, bool refused);

// True when the error or one of its causes is an authentication error.
bool is_auth_error(const Error& error);

// Every byte other than A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode(std::string_view text);

}  // namespace rudivedava::logins
