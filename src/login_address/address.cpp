/*
 * Takes credentials out of camera addresses, checks them and puts them back in, keeping passwords
 * in memory no longer than needed. The address functions share two helpers: authority() bounds the
 * host part and userinfo_end() finds the "@" that closes the credentials. split_userinfo sends
 * what lies before that "@" through percent_decode and validate_credentials, and with_credentials
 * goes the other way through percent_encode. validate_credentials registers the password with
 * scrub before a Login leaves it.
 */
#include "login_address/address.hpp"

#include <fmt/format.h>

#include "scrub/scrub.hpp"
#include "media/url.hpp"
#include "types/types.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::logins {

namespace {

bool control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Control characters counted by code point; bytes that are not UTF-8 are
// checked one by one.
bool has_control(std::string_view s) {
  // The loop has no increment: next_code_point must move i forward, even past a byte it cannot
  // decode. The start is kept in at, so that such a byte can be tested alone. A stray 0x85
  // therefore counts as a control character, while the 0x80 inside "À" (C3 80) does not.
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    auto c = utf8::next_code_point(s, i);
    if (c ? control(*c) : control(static_cast<unsigned char>(s[at]))) return true;
  }
  return false;
}

// Accepts both letter cases; -1 marks any other character, so callers must test for a negative
// result before using it.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// [start, end) of the authority after the first "://", or none.
std::optional<std::pair<std::size_t, std::size_t>> authority(std::string_view address) {
  auto sep = address.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::size_t start = sep + 3;
  auto end = address.find_first_of("/?#", start);
  return std::pair{start, end == std::string_view::npos ? address.size() : end};
}

// Offset of the last "@" of the authority, or none.
std::optional<std::size_t> userinfo_end(std::string_view address) {
  auto a = authority(address);
  if (!a) return std::nullopt;
  auto at = address.substr(a->first, a->second - a->first).rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return a->first + at;
}

}  // namespace

void wipe(std::string& secret) noexcept {
  // Writes through a volatile pointer must be carried out, whereas plain stores to a string about
  // to be emptied could be optimised away. The loop runs on size(), so clear() has to come last.
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

Login& Login::operator=(const Login& o) {
  // Without the self-assignment test, wipe would destroy the very password about to be copied. The
  // old one is wiped first because string assignment may free or reuse its buffer with the bytes
  // still there.
  if (this != &o) {
    wipe(password);
    user = o.user;
    password = o.password;
  }
  return *this;
}
Login& Login::operator=(Login&& o) noexcept {
  if (this != &o) {
    wipe(password);
    user = std::move(o.user);
    password = std::move(o.password);
  }
  return *this;
}
Login::~Login() { wipe(password); }

std::string percent_decode(std::string_view text) {
  std::string out;
  // Wipes the decoded text on each way out, including the throws below.
  struct Wiper {
    std::string& s;
    ~Wiper() { wipe(s); }
  } wiper{out};
  // Decoding never lengthens the text, so this reservation prevents a later reallocation from
  // leaving an unwiped partial copy behind.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs three characters from the "%" on; "%4" at the end is refused. "%41" gives 4
    // * 16 + 1 = 65, which is "A". A "+" is kept as it is.
    if (text.size() - i < 3) {
      throw Error("truncated ONVIF credential percent escape");
    }
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) throw Error("invalid ONVIF credential percent escape");
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (!utf8::is_valid(out)) throw Error("ONVIF credentials are not UTF-8");
  if (has_control(out)) throw Error("ONVIF credentials must not contain control characters");
  // A separate copy is returned because with `return out` the compiler may build out directly in
  // the caller's object, which wiper would then empty.
  std::string result = out;
  return result;
}

// An empty password is acceptable, an empty user name is not. Lengths are counted in bytes, not
// characters.
std::optional<CredentialFault> credential_fault(std::string_view user, std::string_view password) {
  if (user.empty() || user.size() > kMaxUser) return CredentialFault::user_length;
  if (password.size() > kMaxPassword) return CredentialFault::password_length;
  if (has_control(user) || has_control(password)) return CredentialFault::control_character;
  return std::nullopt;
}

Login validate_credentials(std::string_view user, std::string_view password) {
  // Each case throws, so the code after the switch is reached only when there is no fault.
  if (const auto fault = credential_fault(user, password)) switch (*fault) {
      case CredentialFault::user_length: throw Error::usage("camera user name must contain 1..1024 bytes");
      case CredentialFault::password_length: throw Error::usage("camera password must contain at most 4093 bytes");
      case CredentialFault::control_character:
        throw Error::usage("camera user names and passwords must not contain control characters");
    }
  scrub::register_secret(password);
  return Login(std::string(user), std::string(password));
}

std::pair<std::string, std::optional<Login>> split_userinfo(std::string_view address) {
  auto at = userinfo_end(address);
  if (!at) return {std::string(address), std::nullopt};
  std::size_t start = authority(address)->first;
  std::string_view info = address.substr(start, *at - start);
  // The first colon separates the two, so "u:a:b" gives user "u" and password "a:b". Splitting
  // comes before decoding, which lets an escaped "%3A" belong to the user name. Without a colon
  // the password is empty.
  auto colon = info.find(':');
  std::string user = percent_decode(info.substr(0, colon));
  std::string password = colon == std::string_view::npos ? std::string() : percent_decode(info.substr(colon + 1));
  struct Wiper {
    std::string& s;
    ~Wiper() { wipe(s); }
  } wiper{password};
  Login login = validate_credentials(user, password);
  std::string rest = std::string(address.substr(0, start)) + std::string(address.substr(*at + 1));
  return {std::move(rest), std::move(login)};
}

std::string strip_userinfo(std::string_view address) {
  if (auto at = userinfo_end(address)) {
    std::size_t start = authority(address)->first;
    return std::string(address.substr(0, start)) + std::string(address.substr(*at + 1));
  }
  auto a = authority(address);
  if (a && a->second > a->first && address[a->first] != '[') {
    std::string_view auth = address.substr(a->first, a->second - a->first);
    auto colon = auth.find(':');
    if (colon != std::string_view::npos) {
      for (char c : auth.substr(colon + 1)) {
        if (c < '0' || c > '9') {
          return std::string(address.substr(0, a->first + colon)) + std::string(address.substr(a->second));
        }
      }
    }
  }
  return std::string(address);
}

std::string percent_encode(std::string_view text) {
  std::string out;
  // The unsigned type keeps bytes from 0x80 up positive, so each formats as two digits: "é"
  // becomes %C3%A9.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string with_credentials(std::string_view address, const Login& login) {
  auto a = authority(address);
  if (!a) throw Error("camera address has no authority");
  auto at = userinfo_end(address);
  // Copying resumes behind the old "@", or at the host when there was none. Encoding turns ":" and
  // "@" inside the credentials into %3A and %40, so the result splits again at the right places.
  // It contains the password and must be redacted before being shown.
  std::size_t rest = at ? *at + 1 : a->first;
  return std::string(address.substr(0, a->first)) + percent_encode(login.user) + ":" +
         percent_encode(login.password) + "@" + std::string(address.substr(rest));
}

Error auth_error(std::string_view address, bool refused) {
  // Both messages use only the redacted address, since the one passed in may carry credentials.
  std::string a = media::redact_url(address);
  if (refused) return Error(Category::auth_rejected, fmt::format("{} refused the user name or password", a));
  return Error(Category::auth_required,
               fmt::format("{} needs a user name and password; sign in from the app or run `rudivedava login add "
                           "{} --user USER --password-stdin`",
                           a, a));
}

bool is_auth_error(const Error& error) {
  auto word = types::error_transport_code(error);
  return word && (*word == "auth_required" || *word == "auth_rejected");
}

}  // namespace rudivedava::logins
