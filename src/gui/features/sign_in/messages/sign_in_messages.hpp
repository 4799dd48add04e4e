#pragma once
// What the sign-in sheet hears: its two fields' texts, the remember toggle,
// its two buttons (Cancel is also the backdrop, Escape and Close Window),
// and the answers of the jobs that save and forget a sign-in.
// A password is held only in buffers that are zeroed when they are
// replaced or released, in every copy a message makes of it.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "message_list/message_list.hpp"
#include "sys/secret.hpp"

namespace rudivedava::gui::features::sign_in {

// A typed password. Copies are deep (a message is copied as it travels)
// and each zeroes its bytes when it is replaced or goes.
class Password {
 public:
  Password() = default;
  explicit Password(std::string_view text) : bytes_(text) {}
  Password(const Password& o) : bytes_(o.bytes_.copy()) {}
  Password& operator=(const Password& o) {
    if (this != &o) bytes_ = o.bytes_.copy();
    return *this;
  }
  Password(Password&&) noexcept = default;
  Password& operator=(Password&&) noexcept = default;

  std::string_view view() const { return bytes_.view(); }
  bool empty() const { return bytes_.empty(); }
  // Zeroes the bytes.
  void clear() noexcept { bytes_.release(); }

 private:
  sys::SecretBuffer bytes_;
};

// The user name field's text as typed.
struct User {
  std::string text;
};
// The password field's text as typed.
struct PasswordEdit {
  Password text;
};
// "Remember on this computer" ticked or not.
struct Remember {
  bool on = false;
};
// "Sign in", or Enter in a field.
struct Submit {};
// "Cancel", the backdrop, Escape or Close Window.
struct Cancel {};
// A save's answer; `error` holds the failure's text.
struct Saved {
  std::string key;
  std::string user;
  std::optional<std::string> error;
};
// A save the credential store has not answered for a while: it may be
// asking for its own password in a window of its own.
struct SaveWaiting {
  std::string key;
};
// A forget's answer; `error` holds the failure's text.
struct Forgot {
  std::string key;
  bool address_too = false;  // the remembered address was forgotten with it
  std::optional<std::string> error;
};

// The saved sign-ins as read from the store, sign-in key to user name
// (empty when the list cannot be read).
struct Loaded {
  std::map<std::string, std::string> saved;
};

RDV_MESSAGE_LIST(Msg, User, PasswordEdit, Remember, Submit, Cancel, Saved, SaveWaiting, Forgot, Loaded);

}  // namespace rudivedava::gui::features::sign_in
