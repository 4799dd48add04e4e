/*
 * Turns text from a terminal, a pipe, an environment variable or the credential store into a
 * Secret, and keeps or removes the stored copy. Each of these ways ends in Secret::make, which
 * checks the text against its kind's rule and registers it with the scrubber. Turning echo off
 * uses state shared by the whole process, because the signal handler is passed nothing but the
 * signal number; read_from holds the standard-input lock while that state is in use. Failures of
 * the credential store pass through store_failure, which swaps the wording and keeps the category.
 */
#include "hubs/secret/secret.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "error/error.hpp"
#include "scrub/scrub.hpp"
#include "keychain/keychain.hpp"
#include "sys/stdin.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::hubs::secret {
namespace {

using registry::Kind;

constexpr std::size_t kMaxSecret = 4096;
// 4096 bytes, and room to tell a terminal newline (CR LF) from a longer text.
constexpr std::size_t kMaxInput = kMaxSecret + 3;

constexpr std::string_view kReadFailed =
    "cannot read the hub secret from the OS credential store; unlock it and try again";
constexpr std::string_view kSaveFailed =
    "cannot save the hub secret in the OS credential store; unlock it and try again";
constexpr std::string_view kRemoveFailed =
    "cannot remove the hub secret from the OS credential store; unlock it and try again";

bool visible_ascii_kind(Kind kind) { return kind == Kind::home_assistant || kind == Kind::unifi_protect; }

constexpr std::string_view kNoStore =
    "no credential store is running to keep the hub's secret; start one (a Secret Service such as gnome-keyring) "
    "and try again, or keep the secret in an environment variable and add the hub with --secret-env VAR";

// The credential store's failure in our words; its category (a store that
// is not running is `unavailable`) stays.
Error store_failure(const Error& cause, std::string_view message) {
  // Checked first, since this failure gets the advice on starting a store or using --secret-env in
  // place of the caller's message.
  if (cause.has(keychain::not_running_code)) return Error(keychain::not_running_code, std::string(kNoStore), Category::unavailable);
  if (auto category = cause.category()) return Error(*category, std::string(message));
  return Error(std::string(message));
}

// A std::string the credential store handed us, moved into a zeroing
// buffer; the string's whole block is zeroed.
sys::SecretBuffer take(std::string& s) {
  sys::SecretBuffer out(s);
  // Growing to the capacity allocates nothing and brings the bytes past the old end into range, so
  // zero() covers those too.
  s.resize(s.capacity());
  sys::zero(s.data(), s.size());
  s.clear();
  return out;
}

// Goes by code point, not byte: the second byte of C3 80 (U+00C0) lies in 80..9F but is no control
// character. Text that does not decode counts as having one.
bool has_control(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = utf8::next_code_point(text, i);
    if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return true;
  }
  return false;
}

// ---- the terminal -------------------------------------------------------------

std::atomic<int> g_tty_fd{-1};
termios g_saved_modes{};
std::atomic<int> g_caught{0};
constexpr int kRestoredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_on_signal(int sig) {
  const int fd = g_tty_fd.load();
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &g_saved_modes);
  g_caught.store(sig);
}

// Echo off for one line; the modes come back when the value goes, and on a
// signal from the handler itself, before the signal's own action runs.
class EchoOff {
 public:
  // The order matters to the handler: the modes are saved before the descriptor is published, and
  // both before the handlers go in and echo goes off, so a signal in between finds modes it can
  // put back. If the modes cannot be read, nothing is changed and restore() does nothing.
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd, &g_saved_modes) != 0) return;
    g_caught.store(0);
    g_tty_fd.store(fd);
    struct sigaction sa {};
    sa.sa_handler = restore_on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the read returns and sees the signal
    for (std::size_t i = 0; i < std::size(kRestoredSignals); ++i)
      ::sigaction(kRestoredSignals[i], &sa, &previous_[i]);
    termios quiet = g_saved_modes;
    // ECHONL goes too, as it would echo the newline even without ECHO. Line mode (ICANON) is left
    // as it was, so the erase key still works there while typing.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    ::tcsetattr(fd, TCSANOW, &quiet);
    active_ = true;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() { restore(); }

  // The signal that interrupted the read, or 0.
  int caught() const { return g_caught.load(); }

  // Modes back, the previous signal actions back, and a caught signal sent
  // again so that it has its usual effect (ending the program by default).
  void restore() {
    // read_input calls this itself and the destructor calls it again; the second call must not
    // reset or raise anything.
    if (!active_) return;
    active_ = false;
    ::tcsetattr(fd_, TCSANOW, &g_saved_modes);
    g_tty_fd.store(-1);
    for (std::size_t i = 0; i < std::size(kRestoredSignals); ++i)
      ::sigaction(kRestoredSignals[i], &previous_[i], nullptr);
    // Comes after the old actions are back; raised earlier, the signal would only reach
    // restore_on_signal again.
    if (const int sig = g_caught.exchange(0)) ::raise(sig);
  }

 private:
  int fd_;
  bool active_ = false;
  struct sigaction previous_[std::size(kRestoredSignals)] {};
};

// One read, repeated when a signal interrupts it; EBADF is the end.
std::size_t read_once(int fd, char* at, std::size_t room, const EchoOff* tty) {
  for (;;) {
    const ssize_t n = ::read(fd, at, room);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A signal the handler did not record is no reason to stop, so the read is tried again; a
    // recorded one ends the input.
    if (errno == EINTR) {
      if (tty != nullptr && tty->caught() != 0) throw Error("reading the secret was interrupted");
      continue;
    }
    if (errno == EBADF) return 0;
    throw Error::os(errno);
  }
}

sys::SecretBuffer read_input(int fd, std::string_view label) {
  sys::SecretBuffer input;
  input.reserve(kMaxInput);
  if (::isatty(fd) == 1) {
    const std::string prompt = fmt::format("Paste the {}, then press Enter:\n", label);
    (void)!::write(STDERR_FILENO, prompt.data(), prompt.size());
    {
      EchoOff quiet(fd);
      // One read may bring just part of the line, so this goes on until a newline, the end of
      // input or a full buffer.
      while (input.size() < kMaxInput && input.view().find('\n') == std::string_view::npos) {
        const std::size_t n = read_once(fd, input.spare(kMaxInput - input.size()), kMaxInput - input.size(), &quiet);
        if (n == 0) break;
        input.commit(n);
      }
      quiet.restore();
    }
    // The Enter the user typed was not echoed.
    (void)!::write(STDERR_FILENO, "\n", 1);
    const std::size_t line_end = input.view().find('\n');
    // Whatever was pasted after the first newline is dropped: abc, newline, def leaves abc and its
    // newline.
    if (line_end != std::string_view::npos) input.truncate(line_end + 1);
    if (!input.empty() && input.view().back() != '\n' && input.size() > kMaxSecret)
      throw Error(fmt::format("the {} exceeds 4096 bytes", label));
  } else {
    // Input that is no terminal is read to its end, not to the first newline; a newline inside the
    // text stays and is refused by validate() later.
    while (input.size() < kMaxInput) {
      const std::size_t n = read_once(fd, input.spare(kMaxInput - input.size()), kMaxInput - input.size(), nullptr);
      if (n == 0) break;
      input.commit(n);
    }
  }
  return input;
}

}  // namespace

std::string_view label_of(Kind kind) {
  switch (kind) {
    case Kind::home_assistant:
      return "access token";
    case Kind::unifi_protect:
      return "API key";
    case Kind::frigate:
    case Kind::go2rtc:
      break;
  }
  return "password";
}

std::string_view add_command(Kind kind) {
  switch (kind) {
    case Kind::home_assistant:
      return "add-home-assistant";
    case Kind::frigate:
      return "add-frigate";
    case Kind::go2rtc:
      return "add-go2rtc";
    case Kind::unifi_protect:
      break;
  }
  return "add-unifi-protect";
}

void validate(Kind kind, std::string_view text) {
  bool ok = !text.empty() && text.size() <= kMaxSecret;
  if (visible_ascii_kind(kind)) {
    for (std::size_t i = 0; ok && i < text.size(); ++i) ok = text[i] >= 0x21 && text[i] <= 0x7E;
    if (!ok) throw Error(fmt::format("the {} must be 1-4096 visible ASCII characters with no spaces", label_of(kind)));
    return;
  }
  if (!ok || has_control(text)) throw Error(fmt::format("the {} must be 1-4096 bytes with no control characters", label_of(kind)));
}

Secret Secret::make(Kind kind, sys::SecretBuffer text) {
  // Checked first, so refused text is not registered.
  validate(kind, text.view());
  scrub::register_secret(text.view());
  return Secret(kind, std::move(text));
}

Secret read_from(Kind kind, int fd) {
  const std::string_view lbl = label_of(kind);
  auto held = sys::lock_stdin();
  sys::SecretBuffer input = read_input(fd, lbl);
  held.unlock();
  // The longest accepted input is 4096 bytes plus CR LF, 4098 in all; reading stops at 4099, which
  // is enough to tell that the text is too long.
  if (input.size() > kMaxSecret + 2)
    throw Error(fmt::format("the {} on stdin exceeds 4096 bytes plus a terminal newline", lbl));
  // Takes off one line ending at most: abc CR LF becomes abc, while abc LF LF keeps one LF, which
  // validate() refuses. A CR without LF stays and is refused as well.
  if (!input.empty() && input.view().back() == '\n') {
    input.truncate(input.size() - 1);
    if (!input.empty() && input.view().back() == '\r') input.truncate(input.size() - 1);
  }
  // Without this check has_control() would report broken UTF-8 in a password as a control
  // character.
  if (!utf8::is_valid(input.view())) throw Error(fmt::format("the {} on stdin must be UTF-8", lbl));
  if (input.empty()) throw Error(fmt::format("the {} on stdin is empty", lbl));
  return Secret::make(kind, std::move(input));
}

Secret read_stdin(Kind kind) { return read_from(kind, STDIN_FILENO); }

void require_store() {
  auto reached = keychain::reachable();
  if (!reached) throw store_failure(reached.error(), kSaveFailed);
}

std::optional<sys::SecretBuffer> keychain_replace(std::string_view account, const Secret& secret) {
  // The old text is read first because storing overwrites it; if it cannot be read, nothing is
  // stored.
  auto current = keychain::read_secret(keychain::kHubService, account);
  if (!current) throw store_failure(current.error(), kReadFailed);
  std::optional<sys::SecretBuffer> previous;
  if (*current) previous = take(**current);
  auto stored = keychain::store_secret(keychain::kHubService, account, secret.text());
  if (!stored) throw store_failure(stored.error(), kSaveFailed);  // `previous` is zeroed as it goes
  return previous;
}

std::optional<Secret> resolve(const registry::Hub& hub) {
  const std::string_view lbl = label_of(hub.kind);
  switch (hub.secret) {
    case registry::SecretStorage::none:
      return std::nullopt;
    case registry::SecretStorage::environment: {
      // A hub without a variable name gives an empty one, which skips getenv() and ends in the
      // same error as an unset variable.
      const std::string var = hub.secret_env.value_or("");
      const char* value = var.empty() ? nullptr : std::getenv(var.c_str());
      if (value == nullptr || *value == '\0' || !utf8::is_valid(value))
        throw Error(fmt::format(
            "{} is not set in the process that opened hub {}; a GUI started from the desktop's application menu does "
            "not see shell variables; save the secret with --secret-stdin instead",
            var, hub.name));
      sys::SecretBuffer copy{std::string_view(value)};
      try {
        // Secret::make checks the same rule again; this earlier check lets the error name the
        // variable and the hub.
        validate(hub.kind, copy.view());
      } catch (const Error&) {
        throw Error(fmt::format("{} does not hold a valid {} for hub {}", var, lbl, hub.name));
      }
      return Secret::make(hub.kind, std::move(copy));
    }
    case registry::SecretStorage::keychain:
      break;
  }
  const std::string account = hub.account();
  // The result has two levels: a false stored is a failure of the store, a false *stored means
  // that no item exists.
  auto stored = keychain::read_secret(keychain::kHubService, account);
  if (!stored) throw store_failure(stored.error(), kReadFailed);
  if (!*stored)
    throw Error(fmt::format("no secret saved for hub {}; add it again with `rudivedava hub {} {} --url URL --secret-stdin`",
                            hub.name, add_command(hub.kind), hub.name));
  sys::SecretBuffer text = take(**stored);
  try {
    // The stored item is checked like fresh input, since it may have been changed outside this
    // program.
    validate(hub.kind, text.view());
  } catch (const Error&) {
    throw Error(fmt::format("the saved secret for hub {} is not a valid {}; add the hub again with --secret-stdin",
                            hub.name, lbl));
  }
  return Secret::make(hub.kind, std::move(text));
}

bool forget_unused(const registry::Store& store, std::string_view account) {
  // Held until the function returns, so no hub can be saved with this account between the look
  // through the list and the deletion.
  auto held = store.lock();
  const registry::File file = store.read();
  for (const auto& hub : file.hubs) {
    if (hub.secret == registry::SecretStorage::keychain && hub.account() == account) return false;
  }
  auto removed = keychain::delete_secret(keychain::kHubService, account);
  if (!removed) throw store_failure(removed.error(), kRemoveFailed);
  return true;
}

}  // namespace rudivedava::hubs::secret
