/*
 * Checks how hub secrets are validated, read, looked up and hidden from output. A secret can
 * arrive through a pipe, a terminal, an environment variable or the credential store, and on each
 * route it must meet the rule for its hub kind before it is accepted. Accepted secrets are also
 * registered with the scrubber, which replaces them in later text unless they are too short.
 * piped() and TerminalRead turn a read into one string, "ok:" plus the secret or else the error
 * text, so a single comparison covers both outcomes.
 */
#include "hubs/secret/secret.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "fixtures/error_of.hpp"
#include "fixtures/keyring.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "scrub/scrub.hpp"
#include "keychain/keychain.hpp"

namespace secret = rudivedava::hubs::secret;
namespace reg = rudivedava::hubs::registry;
namespace scrub = rudivedava::scrub;
namespace keychain = rudivedava::keychain;
using rdv_fixtures::error_of;
using reg::Kind;

namespace {

// The keyring must exist before the first credential-store call.
using rdv_fixtures::keyring;

// Feeds the input through a real pipe and returns "ok:" plus the secret, or the error text. The
// prefix keeps a secret from being mistaken for a message.
std::string piped(Kind kind, const std::string& input) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  // Writing from a thread lets the read proceed at the same time, so an input larger than the
  // pipe's buffer cannot block the test before reading starts. Closing the write end afterwards
  // gives the reader its end of input.
  std::thread writer([&] {
    (void)!::write(fds[1], input.data(), input.size());
    ::close(fds[1]);
  });
  std::string out;
  try {
    out = "ok:" + std::string(secret::read_from(kind, fds[0]).text());
  } catch (const rudivedava::Error& e) {
    out = e.text();
  }
  ::close(fds[0]);  // unread bytes beyond the limit end the writer
  writer.join();
  return out;
}

TEST(HubSecret, RulesPerKind) {
  const std::string token_rule = "the access token must be 1-4096 visible ASCII characters with no spaces";
  const std::string key_rule = "the API key must be 1-4096 visible ASCII characters with no spaces";
  const std::string password_rule = "the password must be 1-4096 bytes with no control characters";
  struct Case {
    Kind kind;
    std::string text, message;
  };
  // Lengths count bytes, with 4096 accepted and 4097 refused. Tokens and API keys must be visible
  // ASCII, so the two-byte é fails there, while passwords may hold spaces and UTF-8. The bytes C2
  // 85 are valid UTF-8 but encode the control character U+0085, so a password with them is
  // refused. The NUL case passes its length of 5, as the string would otherwise end at the NUL.
  const Case cases[] = {
      {Kind::home_assistant, "abc.DEF~123", ""},
      {Kind::home_assistant, "has space", token_rule},
      {Kind::home_assistant, std::string(4096, 'x'), ""},
      {Kind::home_assistant, std::string(4097, 'x'), token_rule},
      {Kind::unifi_protect, "", key_rule},
      {Kind::unifi_protect, "caf\xC3\xA9", key_rule},
      {Kind::frigate, "p\xC3\xA4ss word", ""},
      {Kind::go2rtc, "tab\there", password_rule},
      {Kind::frigate, "c1\xC2\x85", password_rule},
      {Kind::frigate, std::string("nul\0x", 5), password_rule},
      {Kind::frigate, "del\x7F", password_rule},
      {Kind::go2rtc, std::string(4097, 'p'), password_rule},
  };
  // The second argument is the text returned when nothing is thrown, so an empty message in the
  // table means the secret is valid.
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { secret::validate(c.kind, c.text); }, ""), c.message) << c.text;
}

TEST(HubSecret, MadeSecretsAreRegisteredUnlessTooShort) {
  // make() has two effects: it returns the secret, and it registers the text so that scrubbed()
  // hides it. scrubbed() is given only the text to clean, so the two meet in state shared across
  // the process.
  const auto s = secret::Secret::make(Kind::frigate, rudivedava::sys::SecretBuffer("registered-pass"));
  EXPECT_EQ(s.text(), "registered-pass");
  EXPECT_EQ(scrub::scrubbed("refused registered-pass"), "refused <redacted>");
  // Five characters make a valid password, but one too short to be registered, so it stays
  // readable in scrubbed text.
  const auto short_one = secret::Secret::make(Kind::go2rtc, rudivedava::sys::SecretBuffer("pw5ch"));
  EXPECT_EQ(scrub::scrubbed("refused pw5ch"), "refused pw5ch");
  // Validation comes before registration: a refused text is not added to the scrubber, as the
  // unchanged output below shows.
  EXPECT_EQ(error_of([] { secret::Secret::make(Kind::home_assistant, rudivedava::sys::SecretBuffer("never registered")); }),
            "the access token must be 1-4096 visible ASCII characters with no spaces");
  EXPECT_EQ(scrub::scrubbed("never registered"), "never registered");
}

TEST(HubSecret, StandardInputThroughAPipe) {
  struct Case {
    Kind kind;
    std::string input, want;
  };
  const std::string t4096(4096, 't');
  // One line ending is removed, either \n or \r\n. For "pass\n\n" a newline is left over and
  // breaks the password rule, and a lone \r is not a line ending at all. The read limit is 4096
  // bytes plus two for \r\n, so 4098 in total: 4097 letters and \n just fit and fail the length
  // rule, while 4098 letters and \n make 4099 and fail the read limit.
  const Case cases[] = {
      {Kind::home_assistant, "tok-123\n", "ok:tok-123"},
      {Kind::home_assistant, "tok-123\r\n", "ok:tok-123"},
      {Kind::home_assistant, "tok-123", "ok:tok-123"},
      {Kind::frigate, "pass\n\n", "the password must be 1-4096 bytes with no control characters"},
      {Kind::home_assistant, "tok-123\r", "the access token must be 1-4096 visible ASCII characters with no spaces"},
      {Kind::home_assistant, t4096 + "\r\n", "ok:" + t4096},
      {Kind::home_assistant, t4096 + "t\n", "the access token must be 1-4096 visible ASCII characters with no spaces"},
      {Kind::home_assistant, t4096 + "tt\n", "the access token on stdin exceeds 4096 bytes plus a terminal newline"},
      {Kind::home_assistant, std::string(60000, 't'),
       "the access token on stdin exceeds 4096 bytes plus a terminal newline"},
      {Kind::unifi_protect, "", "the API key on stdin is empty"},
      {Kind::unifi_protect, "\n", "the API key on stdin is empty"},
      {Kind::frigate, "caf\xC3\n", "the password on stdin must be UTF-8"},
      {Kind::frigate, "mot de passe \xC3\xA9\n", "ok:mot de passe \xC3\xA9"},
  };
  // Only the first 40 bytes are shown on failure, since one input is 60000 bytes long.
  for (const auto& c : cases) EXPECT_EQ(piped(c.kind, c.input), c.want) << c.input.substr(0, 40);
  // A closed descriptor reads as the end of input.
  EXPECT_EQ(error_of([] { secret::read_from(Kind::unifi_protect, 1000); }), "the API key on stdin is empty");
}

// A child reading from a terminal it controls; the parent plays the user.
struct TerminalRead {
  // The user's side of the terminal: writing here types keys, and reading gives what the screen
  // shows.
  int master = -1;
  // Kept open in the parent as well, so the terminal and its modes can still be inspected after
  // the child has exited.
  int slave = -1;
  int report = -1;
  pid_t pid = -1;

  explicit TerminalRead(Kind kind) {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid = ::fork();
    // setsid comes first because only a session leader without a terminal can take one as its
    // controlling terminal. That link is what turns ctrl-c into a SIGINT for this child.
    // Descriptors 0 and 2 then go to the terminal, so input and anything written to standard error
    // pass through it.
    if (pid == 0) {
      ::close(master);
      ::close(fds[0]);
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, 0);
      ::dup2(slave, 2);
      std::string out;
      try {
        out = "ok:" + std::string(secret::read_stdin(kind).text());
      } catch (const rudivedava::Error& e) {
        out = e.text();
      }
      (void)!::write(fds[1], out.data(), out.size());
      ::_exit(0);
    }
    ::close(fds[1]);
    // The parent's copy of the write end is closed by now, so result() sees the end of input as
    // soon as the child exits.
    report = fds[0];
  }
  // Kills the child only if wait() has not collected it yet. That covers a test that stops early
  // at a failed assertion while the child still waits for keys.
  ~TerminalRead() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(master);
    ::close(slave);
    ::close(report);
  }
  // Terminal modes belong to the terminal and not to a descriptor, so the parent sees through its
  // own slave descriptor what the child has changed.
  bool echo_on() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return (t.c_lflag & ECHO) != 0;
  }
  // What the terminal showed so far.
  std::string screen() {
    std::string out;
    char buf[256];
    // Ends after 50 ms without new output. Waiting for the end of input would hang, because the
    // parent itself holds the slave side open.
    while (true) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) break;
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // The keys pass through the terminal driver as if typed, so they are echoed if echo is on, and
  // \x03 acts as ctrl-c.
  void type(const std::string& keys) { (void)!::write(master, keys.data(), keys.size()); }
  // Blocks until the child exits, so the keys that finish the read must be typed before this call.
  std::string result() {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(report, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  // Returns the raw wait status, to be taken apart with the W macros. Clearing pid keeps the
  // destructor from signalling a process number that may since have been reused.
  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
};

TEST(HubSecret, AtATerminalThePromptShowsAndTheSecretNeverEchoes) {
  TerminalRead tty(Kind::home_assistant);
  // Echo going off is the sign that the reader is ready. Keys typed earlier would be echoed by the
  // terminal and make the check for a hidden secret fail.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return !tty.echo_on(); }));
  tty.type("typed-token-1\n");
  EXPECT_EQ(tty.result(), "ok:typed-token-1");
  // Read after result() has returned, when the child has written everything it will, so the search
  // covers the complete output.
  const std::string shown = tty.screen();
  EXPECT_NE(shown.find("Paste the access token, then press Enter:"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("typed-token-1"), std::string::npos) << shown;
  EXPECT_EQ(tty.wait(), 0);
  EXPECT_TRUE(tty.echo_on());
}

TEST(HubSecret, AtATerminalModesComeBackAfterARefusalAndAnInterrupt) {
  {
    TerminalRead tty(Kind::home_assistant);
    ASSERT_TRUE(rdv_fixtures::wait_for([&] { return !tty.echo_on(); }));
    tty.type("with space\n");
    // The refusal comes after the line has been read with echo off, so this covers restoring the
    // modes on the error path.
    EXPECT_EQ(tty.result(), "the access token must be 1-4096 visible ASCII characters with no spaces");
    tty.wait();
    EXPECT_TRUE(tty.echo_on());
  }
  TerminalRead tty(Kind::frigate);
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return !tty.echo_on(); }));
  // No newline follows, so the reader is still waiting for the rest of the line when the interrupt
  // arrives.
  tty.type("half-typ");
  tty.type("\x03");  // ctrl-c: SIGINT to the reader, which it does not survive
  const int status = tty.wait();
  // The child has to die from SIGINT itself and not exit with a code, and echo must be back on
  // even so.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(tty.echo_on());
}

// The name is fixed because the expected messages contain "home". Only Frigate gets a user and an
// RTSP port. A caller that picks environment storage has to set secret_env itself.
reg::Hub saved_hub(Kind kind, reg::SecretStorage storage) {
  reg::Hub h;
  h.name = "home";
  h.kind = kind;
  h.url = kind == Kind::home_assistant ? "http://ha:8123" : "https://nvr:8971";
  h.secret = storage;
  if (kind == Kind::frigate) {
    h.user = "admin";
    h.rtsp_port = 8554;
  }
  return h;
}

TEST(HubSecret, ResolvesFromTheEnvironment) {
  reg::Hub hub = saved_hub(Kind::home_assistant, reg::SecretStorage::environment);
  hub.secret_env = "RUDIVEDAVA_HUB_TEST_TOKEN";
  // One text serves for both an unset and an empty variable; the first two blocks check each in
  // turn.
  const std::string not_set =
      "RUDIVEDAVA_HUB_TEST_TOKEN is not set in the process that opened hub home; a GUI started from the desktop's "
      "application menu does not see shell variables; save the secret with --secret-stdin instead";
  {
    rdv_fixtures::ScopedEnv unset("RUDIVEDAVA_HUB_TEST_TOKEN", std::nullopt);
    EXPECT_EQ(error_of([&] { secret::resolve(hub); }), not_set);
  }
  {
    rdv_fixtures::ScopedEnv empty("RUDIVEDAVA_HUB_TEST_TOKEN", "");
    EXPECT_EQ(error_of([&] { secret::resolve(hub); }), not_set);
  }
  {
    // The space makes the token invalid. The message names the variable but does not repeat its
    // value, and the value is not registered with the scrubber either.
    rdv_fixtures::ScopedEnv bad("RUDIVEDAVA_HUB_TEST_TOKEN", "two words-xx");
    EXPECT_EQ(error_of([&] { secret::resolve(hub); }),
              "RUDIVEDAVA_HUB_TEST_TOKEN does not hold a valid access token for hub home");
    EXPECT_EQ(scrub::scrubbed("two words-xx"), "two words-xx");
  }
  rdv_fixtures::ScopedEnv good("RUDIVEDAVA_HUB_TEST_TOKEN", "env-token-value");
  auto s = secret::resolve(hub);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->text(), "env-token-value");
  EXPECT_EQ(scrub::scrubbed("x env-token-value"), "x <redacted>");
  // A hub saved without a secret yields an empty result, not an error.
  EXPECT_FALSE(secret::resolve(saved_hub(Kind::go2rtc, reg::SecretStorage::none)).has_value());
}

TEST(HubSecret, KeepsResolvesAndForgetsCredentialStoreItems) {
  // Without a usable credential store the test is skipped and the reason reported, since every
  // step below depends on one.
  if (!keyring().ready()) GTEST_SKIP() << keyring().reason();
  rdv_fixtures::TempDir tmp;
  reg::Store store(tmp.path());
  const reg::Hub home = saved_hub(Kind::home_assistant, reg::SecretStorage::keychain);
  // The account is derived from the hub and is the key of its item in the credential store. The
  // hub list in the temporary folder is separate: resolve() works from the hub alone, before it
  // has been saved there.
  const std::string account = home.account();

  EXPECT_EQ(error_of([&] { secret::resolve(home); }),
            "no secret saved for hub home; add it again with `rudivedava hub add-home-assistant home --url URL "
            "--secret-stdin`");
  auto first = secret::Secret::make(Kind::home_assistant, rudivedava::sys::SecretBuffer("first-token"));
  // Returns the secret that was stored before, or nothing for a new account. A caller can use the
  // returned value to put the old secret back.
  EXPECT_FALSE(secret::keychain_replace(account, first).has_value());
  auto second = secret::Secret::make(Kind::home_assistant, rudivedava::sys::SecretBuffer("second-token"));
  auto previous = secret::keychain_replace(account, second);
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(previous->view(), "first-token");
  EXPECT_EQ(secret::resolve(home)->text(), "second-token");

  // Stored directly because Secret::make would refuse the spaces. This shows that resolve() checks
  // stored values again instead of relying on the check made when they were saved.
  ASSERT_TRUE(keychain::store_secret(keychain::kHubService, account, "not a token"));
  EXPECT_EQ(error_of([&] { secret::resolve(home); }),
            "the saved secret for hub home is not a valid access token; add the hub again with --secret-stdin");

  // Another saved hub with the same account keeps the item.
  store.save(home);
  EXPECT_FALSE(secret::forget_unused(store, account));
  EXPECT_TRUE(keychain::has_secret(keychain::kHubService, account));
  // With the hub gone from the list no entry uses the account, so the next call deletes the item.
  // The result is true when no item remains, which is why repeating the call also gives true.
  store.remove("home");
  EXPECT_TRUE(secret::forget_unused(store, account));
  EXPECT_FALSE(keychain::has_secret(keychain::kHubService, account));
  EXPECT_TRUE(secret::forget_unused(store, account));  // nothing left to delete
}

}  // namespace
