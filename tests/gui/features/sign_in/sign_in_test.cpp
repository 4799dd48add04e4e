// The sign-in sheet's update on its own state: its rules, the inputs of an
// open sheet and while it signs in, the connect a submit asks for, the
// sheet a refused connect opens and whom it asks for, what a connect that
// worked saves, and what the store's answers keep and say.
#include "gui/features/sign_in/sign_in.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "fixtures/owner.hpp"
#include "fixtures/temp_dir.hpp"
#include "gui/features/insets.hpp"
#include "gui/features/memory_logins.hpp"
#include "gui/features/published.hpp"
#include "gui/features/sign_in/sign_in_view.hpp"
#include "runtime/threads.hpp"
#include "gui/toolkit/text_input/secure_fields.hpp"

namespace rudivedava::gui::features::sign_in {
namespace {

using fixtures::MemoryStore;
using fixtures::published;

const std::string kCamera = "rtsp://192.0.2.7:8554/live";

// One sign-in state with what update needs around it. Members are destroyed in reverse order, so
// the workers go before the store that their jobs use, and the directory under the store goes
// last; keep that order when adding members.
struct Fixture {
  rdv_fixtures::TempDir dir{"rdv-sign-in-feature"};
  // Shared with the store, so a test can look at what was really written or removed behind the
  // store's back.
  std::shared_ptr<MemoryStore> items = std::make_shared<MemoryStore>();
  std::optional<logins::Logins> store;
  runtime::Threads workers{std::chrono::seconds(2)};
  session::SessionSnapshot snapshot;
  std::vector<types::CameraInfo> known;
  State state;

  // Passing false leaves store empty, and context() then hands over a null pointer: the state of a
  // program that cannot remember sign-ins.
  explicit Fixture(bool remembering = true) {
    if (remembering) store.emplace(dir.path(), items);
  }
  // Built anew for each call, so a change a test makes to known, snapshot or store counts from the
  // next message on.
  Context context() {
    Context c{.families = rdv_fixtures::families(), .known = known, .snapshot = snapshot};
    c.store = store ? &*store : nullptr;
    c.workers = &workers;
    return c;
  }
  Update operator()(Msg m) { return update(state, m, context()); }
  // A refusal that names no camera is taken to be about kCamera, so tests spell out the camera
  // only where it differs.
  void refuse(const Error& e, Refusal r = {}) {
    if (r.camera.empty()) r.camera = kCamera;
    refused(state, context(), r, e);
  }
  // The sheet open for kCamera with a user and a password typed.
  void typed(std::string user, std::string_view password) {
    // The false says that a sign-in is asked for and none was turned down. The sheet therefore
    // opens without an error, and typing a user and a password is enough to submit.
    refuse(logins::auth_error(kCamera, false));
    (*this)(User{std::move(user)});
    (*this)(PasswordEdit{Password(password)});
  }
};

TEST(SignInRules, SubmittingNeedsAUserAndAfterARefusalANewPassword) {
  struct Case {
    const char* what;
    Sheet sheet;
    bool allowed;
  };
  // The flags come in the order error, saved_rejected, password_edited, signing_in. The error's
  // text plays no part in the rule, only that there is one.
  auto sheet = [](std::string user, bool error, bool rejected, bool edited, bool busy) {
    Sheet s;
    s.user = std::move(user);
    if (error) s.error = "refused";
    s.saved_rejected = rejected;
    s.password_edited = edited;
    s.signing_in = busy;
    return s;
  };
  // An error and a refused saved sign-in work alike: both block until the password is edited,
  // since sending the same one again would be refused again. The spaces row includes a no-break
  // space, so trimming must cover more than ASCII blanks. Signing in blocks even when the rest is
  // in order.
  const Case cases[] = {
      {"a user name", sheet("ada", false, false, false, false), true},
      {"only spaces", sheet(" \u00a0 ", false, false, true, false), false},
      {"after an error, no new password", sheet("ada", true, false, false, false), false},
      {"after an error, a new password", sheet("ada", true, false, true, false), true},
      {"the saved sign-in refused", sheet("ada", false, true, false, false), false},
      {"the saved sign-in refused, a new password", sheet("ada", false, true, true, false), true},
      {"while signing in", sheet("ada", false, false, true, true), false},
  };
  for (const auto& c : cases) EXPECT_EQ(submit_allowed(c.sheet), c.allowed) << c.what;
}

TEST(SignInRules, EachRefusedCredentialSaysItsOwnRule) {
  struct Case {
    std::string user, password;
    std::string_view refusal;  // empty: accepted
  };
  // The length rows sit on either side of each limit: 1,024 bytes of user name pass and 1,025 do
  // not, 4,093 bytes of password pass and 4,094 do not. U+0085 is a control character beyond ASCII
  // and is refused, while U+00A0 is a no-break space and is accepted inside a password.
  const Case cases[] = {
      {std::string(1024, 'u'), "pw", {}},
      {std::string(1025, 'u'), "pw", kUserTooLong},
      {"ada", std::string(4093, 'p'), {}},
      {"ada", std::string(4094, 'p'), kPasswordTooLong},
      {"a\tda", "pw", kControlCharacters},
      {"ada", "p\u0085w", kControlCharacters},
      {"ada", "p\u00a0w", {}},
      {"   ", "pw", kUserMissing},
      // The first rule broken is the one said.
      {std::string(1025, 'u'), "p\nw", kUserTooLong},
  };
  for (const auto& c : cases) {
    const auto checked = validate(c.user, c.password);
    // A result holds either a login or a refusal, so an empty refusal and a present login must go
    // together. The failure text gives lengths only, as the long names would flood the output.
    EXPECT_EQ(checked.login.has_value(), c.refusal.empty()) << c.user.size() << "/" << c.password.size();
    EXPECT_EQ(checked.refusal, c.refusal) << c.user.size() << "/" << c.password.size();
  }
  // The sentence has the limit written out, so it has to be changed along with the limit tested
  // above.
  EXPECT_EQ(kUserTooLong, "User names can be at most 1,024 bytes.");
  // The user name loses its spaces, the password keeps them.
  const auto login = validate("  ada ", " secret ").login;
  ASSERT_TRUE(login);
  EXPECT_EQ(login->user, "ada");
  EXPECT_EQ(login->password, " secret ");

  // An address counts as carrying a token when it has one in its query or a user and password
  // before the host. The submit test below shows the effect: such a sign-in is not remembered.
  EXPECT_FALSE(carries_token(kCamera));
  EXPECT_TRUE(carries_token("rtsp://cam.local/live?token=abc"));
  EXPECT_TRUE(carries_token("rtsp://u:p@cam.local/live"));
  // The origin ends where the path begins and keeps the scheme and port if the address has them; a
  // bare host works too. The notice name drops the scheme as well.
  EXPECT_EQ(address_origin("rtsp://cam.local:8554/a/b"), "rtsp://cam.local:8554");
  EXPECT_EQ(address_origin("cam.local/a"), "cam.local");
  EXPECT_EQ(notice_name("rtsp://192.0.2.7:8554/live"), "192.0.2.7:8554");
}

// An ONVIF camera keeps its sign-in under its own id, also when it is
// named by its serial; any other text keeps it under itself.
TEST(SignInKey, ACameraNamedByItsSerialSignsInWhereItsFamilyKeepsIt) {
  Fixture f;
  auto known = [](std::string id, std::string serial, types::Transport transport) {
    types::CameraInfo c;
    c.id = std::move(id);
    c.serial = std::move(serial);
    c.transport = transport;
    return c;
  };
  // The two ids differ in the case of their prefix on purpose: a key is the id as the camera has
  // it, not a normalised spelling.
  const std::string found = "onvif:http://192.0.2.9/onvif/device_service";
  const std::string held = "ONVIF:http://192.0.2.10/onvif/device_service";
  f.known = {known(found, "SN-9", types::Transport::of("media")),
             known("gige:192.0.2.20", "SN-5", types::Transport::of("gig_e"))};
  // This camera is in the session snapshot and not in the known list, so SN-10 resolves only if
  // login_key searches both.
  session::CameraSnapshot connected;
  connected.info = known(held, "SN-10", types::Transport::of("media"));
  f.snapshot.cameras.push_back(connected);
  // A serial leads to an id only for the ONVIF cameras. SN-5 belongs to a gig_e camera and comes
  // back unchanged, as do a plain label and a stream address, and an id given directly maps to
  // itself.
  const std::pair<std::string, std::string> cases[] = {
      {"SN-9", found}, {found, found}, {"SN-10", held}, {"SN-5", "SN-5"}, {"Lab camera", "Lab camera"}, {kCamera, kCamera},
  };
  for (const auto& [address, key] : cases) EXPECT_EQ(login_key(f.context(), address), key) << address;
}

TEST(SignInSheet, InputsChangeAnOpenSheetOnlyWhileItIsNotSigningIn) {
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "signing in" : "open");
    Fixture f;
    f.refuse(logins::auth_error(kCamera, false));
    ASSERT_TRUE(f.state.sheet);
    // Set by hand in place of a Submit, which would need a user first and so would spoil the check
    // that the fields stay empty.
    f.state.sheet->signing_in = busy;
    f(User{"ada"});
    f(PasswordEdit{Password("pw")});
    f(Remember{false});
    EXPECT_EQ(f.state.sheet->user, busy ? "" : "ada");
    EXPECT_EQ(f.state.sheet->password.view(), busy ? "" : "pw");
    EXPECT_EQ(f.state.sheet->password_edited, !busy);
    // remember starts ticked, and the message above unticks it. It is therefore still true exactly
    // when the sheet was busy and ignored the input.
    EXPECT_EQ(f.state.sheet->remember, busy);
    // Cancel closes it either way; while signing in, the connect's refusal
    // and success no longer belong to a sheet.
    const auto u = f(Cancel{});
    EXPECT_FALSE(f.state.sheet);
    const auto* dismissed = events::find<Dismissed>(u.events);
    // Dismissed is raised only when a connect is under way, and it names the camera, so the owner
    // can tell which connect's outcome has no sheet any more. Closing an idle sheet has nothing to
    // call off.
    EXPECT_EQ(dismissed ? std::optional(dismissed->address) : std::nullopt,
              busy ? std::optional(kCamera) : std::nullopt);
  }
  // A closed sheet takes no input.
  Fixture f;
  const auto u = f(Submit{});
  EXPECT_FALSE(f.state.sheet);
  EXPECT_FALSE(events::find<Connect>(u.events));
}

TEST(SignInSheet, SubmitAsksForAConnectWithTheCheckedSignInAndLetsThePasswordGo) {
  struct Case {
    const char* what;
    bool store;
    std::string address;
    bool remember_ticked;
    bool remembered;
  };
  // Remembering needs three things at once: a store, a ticked box and an address without a token.
  // Each of the last three rows takes away one of them, and the connect is still asked for.
  const Case cases[] = {
      {"a store and a plain address", true, kCamera, true, true},
      {"unticked", true, kCamera, false, false},
      {"an address with a token", true, kCamera + "?token=abc", true, false},
      {"no store", false, kCamera, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.store);
    f.refuse(logins::auth_error(c.address, false), {.camera = c.address});
    f(User{" ada "});
    f(PasswordEdit{Password(" correct horse")});
    f(Remember{c.remember_ticked});
    const auto u = f(Submit{});
    ASSERT_TRUE(events::find<Connect>(u.events));
    EXPECT_EQ(events::find<Connect>(u.events)->address, c.address);
    // The user was typed with spaces around it and goes out trimmed, while the password keeps its
    // leading space, so the event carries the checked sign-in and not the raw fields.
    EXPECT_EQ(events::find<Connect>(u.events)->login.user, "ada");
    EXPECT_EQ(events::find<Connect>(u.events)->login.password, " correct horse");
    EXPECT_EQ(events::find<Connect>(u.events)->remember, c.remembered);
    ASSERT_TRUE(f.state.sheet);
    EXPECT_TRUE(f.state.sheet->signing_in);
    // The password leaves the sheet with the event. Clearing password_edited along with it means
    // that a refusal now needs a newly typed password before the next submit.
    EXPECT_TRUE(f.state.sheet->password.empty());
    EXPECT_FALSE(f.state.sheet->password_edited);
    EXPECT_FALSE(events::find<Connect>(f(Submit{}).events)) << "once";
    // Not sent after all: another try.
    connect_not_sent(f.state);
    EXPECT_FALSE(f.state.sheet->signing_in);
  }
  // A control character: refused before anything is asked, the password dropped.
  Fixture f;
  f.typed("ada", "bad\npassword");
  const auto u = f(Submit{});
  EXPECT_FALSE(events::find<Connect>(u.events));
  EXPECT_EQ(f.state.sheet->error, std::string(kControlCharacters));
  EXPECT_TRUE(f.state.sheet->password.empty());
  EXPECT_FALSE(f.state.sheet->signing_in);
  // The error from the refused password is still there and the password is gone, so submitting
  // stays blocked until the password itself is edited.
  f(User{"ada2"});
  EXPECT_FALSE(events::find<Connect>(f(Submit{}).events)) << "a new user name is not a new password";
}

TEST(SignInSheet, ARefusalOpensTheSheetForWhomItAsksAndWhy) {
  // Same host and port as kCamera with another path: close enough to suggest a user name, yet a
  // different camera when a failure is matched to the sheet.
  const std::string other_path = "rtsp://192.0.2.7:8554/other";
  struct Case {
    const char* what;
    std::map<std::string, std::string> saved;
    Refusal refusal;
    bool rejected;  // the camera refused the sign-in that went
    std::string user;
    bool error, saved_rejected;
  };
  // The user name is looked for in this order: the one in the address, the one saved for this
  // camera, one saved for the same host. With ada saved and eve in the address, eve wins. A
  // refusal becomes an error when the sign-in was typed, and saved_rejected when it came from the
  // store.
  const Case cases[] = {
      {"asked, nothing known", {}, {}, false, "", false, false},
      {"the user typed in the address", {{kCamera, "ada"}}, {.address_user = "eve"}, false, "eve", false, false},
      {"the saved user", {{kCamera, "ada"}}, {}, false, "ada", false, false},
      {"one saved for the same host", {{other_path, "bob"}}, {}, false, "bob", false, false},
      {"a typed sign-in refused", {}, {.login_supplied = true}, true, "", true, false},
      {"the saved sign-in refused", {{kCamera, "ada"}}, {}, true, "ada", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.state.saved = c.saved;
    f.refuse(logins::auth_error(kCamera, c.rejected), c.refusal);
    ASSERT_TRUE(f.state.sheet);
    EXPECT_EQ(f.state.sheet->address, kCamera);
    EXPECT_EQ(f.state.sheet->user, c.user);
    EXPECT_EQ(f.state.sheet->error.has_value(), c.error);
    if (c.error) {
      EXPECT_EQ(*f.state.sheet->error, std::string(kRejected));
    }
    EXPECT_EQ(f.state.sheet->saved_rejected, c.saved_rejected);
    // Set whenever a refusal opens the sheet; upkeep uses it up to move the focus once.
    EXPECT_TRUE(f.state.sheet->focus_pending);
  }
  // Refused again: the name already in the sheet stays.
  Fixture f;
  f.typed("ada2", "wrong");
  f(Submit{});
  // login_supplied marks this as the refusal of what was typed. It names no user, so the sheet has
  // to keep ada2 by itself.
  f.refuse(logins::auth_error(kCamera, true), {.login_supplied = true});
  EXPECT_EQ(f.state.sheet->user, "ada2");
  EXPECT_FALSE(f.state.sheet->signing_in);
  // Submit let the password go, so after the refusal there is an error and no edited password, and
  // both must change before another try.
  EXPECT_FALSE(submit_allowed(*f.state.sheet));
  // Another failure of the sheet's camera is its error; one of another camera leaves it.
  f(PasswordEdit{Password("right")});
  f(Submit{});
  // The failure is for the other path, so the sheet goes on waiting for its own camera's answer.
  f.refuse(Error("no route to host"), {.camera = other_path});
  EXPECT_TRUE(f.state.sheet->signing_in);
  f.refuse(Error("connection reset by peer"));
  // A failure that is not about the sign-in is shown in its own words, and it ends the signing-in
  // state just as a refusal does.
  EXPECT_EQ(f.state.sheet->error, "connection reset by peer");
  EXPECT_FALSE(f.state.sheet->signing_in);
  // Advice to a terminal reads as what the sheet can do.
  f(Submit{});
  // The hint about the longer timeout and its command line option has no counterpart in the sheet,
  // so that clause is replaced by "try again" and the rest of the message stays.
  f.refuse(Error("No reply from cam. Check it is on this network and streaming, or retry with a longer timeout "
                 "(--timeout-ms 10000)."));
  EXPECT_EQ(f.state.sheet->error, "No reply from cam. Check it is on this network and streaming, or try again.");
  // Cancelled meanwhile: a refusal opens nothing.
  Fixture gone;
  gone.refuse(logins::auth_error(kCamera, false), {.dismissed = true});
  EXPECT_FALSE(gone.state.sheet);
}

TEST(SignInSheet, AConnectThatWorkedClosesItsSheetAndSavesOnlyWhatWasToBeRemembered) {
  Fixture f;
  f.refuse(logins::auth_error(kCamera, false));
  // No login means there is nothing to save, so the task is empty, and the address is not the
  // sheet's, so the sheet stays open.
  EXPECT_TRUE(connected(f.state, f.context(), "rtsp://192.0.2.8/live", std::nullopt).task.empty());
  EXPECT_TRUE(f.state.sheet) << "another camera's connect leaves the sheet";
  // The login passed here is the one to remember. The sheet closes at once, and the save runs in
  // the returned task, whose answer arrives later as Saved.
  auto u = connected(f.state, f.context(), kCamera, logins::Login("ada", "correct horse"));
  EXPECT_FALSE(f.state.sheet);
  const auto answer = published(u.task);
  ASSERT_TRUE(answer);
  const auto* saved = std::get_if<Saved>(&*answer);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->key, kCamera);
  EXPECT_EQ(saved->user, "ada");
  EXPECT_FALSE(saved->error);
  // Read back through the store itself, so the test covers what was written and not just the
  // answer's claim.
  const auto stored = f.store->remembered(kCamera);
  ASSERT_TRUE(std::holds_alternative<logins::Login>(stored));
  EXPECT_EQ(std::get<logins::Login>(stored).password, "correct horse");

  // An address that forms no sign-in key, or no store: nothing starts.
  Fixture no_store(false);
  // The first fixture has a store but gets a name that is no address; the second has a proper
  // address but no store. Either lack alone is enough to start no save.
  for (auto* fx : {&f, &no_store}) {
    const std::string camera = fx == &f ? "Lab camera" : kCamera;
    EXPECT_TRUE(connected(fx->state, fx->context(), camera, logins::Login("ada", "pw")).task.empty()) << camera;
  }
}

// A credential store that must first be unlocked asks for its password in
// a prompt of its own and answers the save only then: after a moment the
// window says what the save waits for, and the save's answer follows.
TEST(SavedSignIns, ASaveTheStoreHoldsBackSaysWhatItWaitsFor) {
  // A store whose writes block until unlock() is called. Reads and removals pass straight through
  // to the memory store, so only the save is held back.
  struct HeldStore final : logins::Store {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    MemoryStore inside;
    Result<std::optional<std::string>> read(std::string_view account) override { return inside.read(account); }
    Result<std::monostate> write(std::string_view account, std::string_view value) override {
      std::unique_lock l(lock);
      // The wait checks open first, so an unlock that comes before the write is not missed. It is
      // limited to five seconds, so a failing test ends and does not hang on the worker.
      opened.wait_for(l, std::chrono::seconds(5), [this] { return open; });
      return inside.write(account, value);
    }
    Result<std::monostate> remove(std::string_view account) override { return inside.remove(account); }
    void unlock() {
      std::lock_guard l(lock);
      open = true;
      opened.notify_all();
    }
  };
  Fixture f;
  auto held = std::make_shared<HeldStore>();
  f.store.emplace(f.dir.path(), held);
  auto u = connected(f.state, f.context(), kCamera, logins::Login("ada", "correct horse"));
  std::vector<Msg> got;
  platform::fake::Shell shell;
  u.task.run(shell, [&got](Msg m) { got.push_back(std::move(m)); });
  // The shell needs a handler to pump its events into; the answers come through the callback given
  // to run, so this one ignores everything.
  struct Loop final : platform::EventHandler {
    void on_event(const platform::Event&) override {}
    void draw(platform::WindowId, platform::Renderer&) override {}
  } loop;
  shell.pump(loop);
  EXPECT_TRUE(got.empty());
  // With the write held, the single timer is the only thing that can speak. It is read from the
  // fake shell and fired by hand, so the test does not sit through kStoreWait.
  EXPECT_EQ(shell.timer_intervals(), std::vector<std::chrono::milliseconds>{kStoreWait});
  shell.fire_timers();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<SaveWaiting>(got[0]));
  // SaveWaiting goes through update like other messages and only raises a notice; the save itself
  // is still running and answers below.
  const auto answer = update(f.state, got[0], f.context());
  const auto* waiting = events::find<events::Notice>(answer.events);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->text, "Connected to 192.0.2.7:8554. Saving the sign-in waits for the credential store.");
  EXPECT_TRUE(shell.timer_intervals().empty()) << "said once";

  held->unlock();
  // The worker answers on its own thread, so the loop pumps until the second message is in. 2,000
  // turns of 2 ms make at least four seconds before it gives up.
  for (int i = 0; i < 2000 && got.size() < 2; ++i) {
    shell.pump(loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<Saved>(got[1]));
  EXPECT_FALSE(std::get<Saved>(got[1]).error);

  // A store that answers at once says nothing of waiting.
  Fixture quick;
  auto v = connected(quick.state, quick.context(), kCamera, logins::Login("ada", "correct horse"));
  std::vector<Msg> answers;
  platform::fake::Shell other;
  v.task.run(other, [&answers](Msg m) { answers.push_back(std::move(m)); });
  for (int i = 0; i < 2000 && answers.empty(); ++i) {
    other.pump(loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Saved>(answers[0]));
  // The timer must go when the answer comes, or a later firing would claim to wait for a save that
  // is already done.
  EXPECT_TRUE(other.timer_intervals().empty()) << "the answer ended the wait";
}

TEST(SavedSignIns, TheStoresAnswersKeepTheListAndSaySo) {
  struct Case {
    const char* what;
    Msg answer;
    std::map<std::string, std::string> saved;
    std::string notice;
    std::optional<std::string> detail;
    notice::Level level;
  };
  // 554 is the standard RTSP port, so the notices name this camera without it, while kCamera keeps
  // its 8554.
  const std::string other = "rtsp://10.0.0.7:554/stream";
  // A failed save or forget leaves the list as it was, so bob's entry is expected in both. The
  // failed save is a warning with the reason in its text, as the connect did work; the failed
  // forget is an error with the reason in the detail.
  const Case cases[] = {
      {"saved", Saved{kCamera, "ada", std::nullopt}, {{kCamera, "ada"}, {other, "bob"}},
       "Signed in to 192.0.2.7:8554. Saved on this computer.", std::nullopt, notice::Level::info},
      {"not saved", Saved{kCamera, "ada", "the keyring is locked"}, {{other, "bob"}},
       "Connected, but the sign-in couldn't be saved: the keyring is locked", std::nullopt, notice::Level::warning},
      {"forgotten", Forgot{other, false, std::nullopt}, {}, "Removed the saved sign-in for 10.0.0.7.", std::nullopt,
       notice::Level::info},
      {"forgotten with its address", Forgot{other, true, std::nullopt}, {}, "Forgot 10.0.0.7 and its saved sign-in.",
       std::nullopt, notice::Level::info},
      {"not forgotten", Forgot{other, false, "the keyring is locked"}, {{other, "bob"}},
       "Could not forget the saved sign-in", "the keyring is locked", notice::Level::error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(false);  // no store: a forget reads nothing back over the list
    f.state.saved = {{other, "bob"}};
    // With fixed set the list is not read again from the store, yet a forget that worked still
    // takes out its own entry, and one that failed leaves it.
    if (std::holds_alternative<Forgot>(c.answer)) f.state.fixed = true;
    const auto u = f(c.answer);
    EXPECT_EQ(f.state.saved, c.saved);
    ASSERT_TRUE(events::find<events::Notice>(u.events));
    EXPECT_EQ(events::find<events::Notice>(u.events)->text, c.notice);
    EXPECT_EQ(events::find<events::Notice>(u.events)->detail, c.detail);
    EXPECT_EQ(events::find<events::Notice>(u.events)->level, c.level);
  }
}

TEST(SavedSignIns, AForgetRemovesTheSignInFromTheStoreAndTheListIsReadBack) {
  Fixture f;
  // Written to the store directly and not through the feature, so the state knows nothing of the
  // two sign-ins until a read brings them in.
  f.store->save(kCamera, logins::Login("ada", "pw-one"));
  f.store->save("rtsp://10.0.0.7:554/stream", logins::Login("bob", "pw-two"));
  // Read on the sign-in worker; a second read asked for meanwhile waits for
  // the first (one stuck on a hung store is never joined by another).
  const auto first = reload(f.state, f.context());
  EXPECT_TRUE(f.state.saved.empty()) << "nothing read on the interface thread";
  // The empty task does not mean the request is lost: it is noted in the state and becomes the
  // task of the update that takes in the first answer.
  EXPECT_TRUE(reload(f.state, f.context()).task.empty());
  const auto loaded = published(first.task);
  ASSERT_TRUE(loaded);
  const auto again = f(*loaded);
  EXPECT_EQ(f.state.saved.size(), 2u);
  EXPECT_FALSE(again.task.empty()) << "the waiting read starts once the first answered";
  const auto reread = published(again.task);
  ASSERT_TRUE(reread);
  f(*reread);
  // The same answer is handed in a second time. With no request noted, it must start nothing, or
  // reads would follow each other without end.
  EXPECT_TRUE(f(*reread).task.empty()) << "no read waits any more";
  EXPECT_EQ(saved_user(f.state, f.context(), kCamera), "ada");
  // Another window saves a sign-in meanwhile: the list read back after the
  // forget shows it.
  const std::string other = "rtsp://10.0.0.9:554/line";
  f.store->save(other, logins::Login("cy", "pw-three"));
  const auto answer = published(forget(f.state, f.context(), "rtsp://10.0.0.7:554/stream", false).task);
  ASSERT_TRUE(answer);
  const auto forgotten = f(*answer);
  // The answer takes bob out of the list at once. cy is still unknown to this state, which shows
  // that the list was edited here and not yet read.
  EXPECT_EQ(f.state.saved, (std::map<std::string, std::string>{{kCamera, "ada"}}));
  const auto read_back = published(forgotten.task);
  ASSERT_TRUE(read_back) << "a forget reads the saved sign-ins back";
  f(*read_back);
  EXPECT_EQ(f.state.saved, (std::map<std::string, std::string>{{kCamera, "ada"}, {other, "cy"}}));
  // Three sign-ins were saved in all and one was forgotten, so two items remain in the memory
  // behind the store.
  EXPECT_EQ(f.items->items.size(), 2u) << "bob's password is gone";
  // A scene's list is not read over.
  show_saved(f.state, {{"rtsp://scene", "admin"}});
  EXPECT_TRUE(reload(f.state, f.context()).task.empty());
  f(*reread);  // a read that was under way when the scene came
  EXPECT_EQ(f.state.saved, (std::map<std::string, std::string>{{"rtsp://scene", "admin"}}));
}

TEST(SignInSheet, TheFirstUpkeepFocusesTheEmptyFieldOnce) {
  Fixture f;
  EXPECT_TRUE(upkeep(f.state).task.empty()) << "no sheet";
  f.refuse(logins::auth_error(kCamera, false));
  // The single operation is the focus move that the refusal left pending. Upkeep clears the mark
  // as it hands it out, so running it again does not pull the focus back while the user types.
  EXPECT_EQ(upkeep(f.state).task.operations().size(), 1u);
  EXPECT_TRUE(upkeep(f.state).task.empty()) << "once";
}

// Every view pass hands the password field the sheet's own bytes: what was
// typed is never copied for the view.
TEST(SignInView, ThePasswordFieldSharesTheTypedBytes) {
  Fixture f;
  f.typed("admin", "pw-Secret-1");
  // A reference and not a copy, since the test is about the identity of the password's bytes in
  // this very sheet.
  const Sheet& sheet = *f.state.sheet;
  const Palette& palette = Palette::from(style::theme_for(false, false, false));
  for (int pass = 0; pass < 3; ++pass) {
    const auto card = view(Model{.sheet = sheet, .camera = "Gate camera"}, palette);
    const auto secure = gui::testing::secure_fields(*card);
    ASSERT_EQ(secure.size(), 1u);
    // Handles are compared, not contents: equal text in a second buffer would fail here. The
    // field's ordinary value stays empty, so the password is not carried there either.
    EXPECT_EQ(secure[0]->secret, sheet.password.handle());
    EXPECT_TRUE(secure[0]->value.empty());
  }
}

// The fields' labels above them: 12 in the regular weight and the
// secondary colour.
TEST(SignInSheet, TheFieldsLabelsAreSecondaryTextInTheRegularWeight) {
  Sheet sheet;
  sheet.address = "rtsp://10.0.0.9/stream";
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  const auto card = view({.sheet = sheet, .camera = "10.0.0.9"}, p);
  const auto r = fixtures::drawn(*card, {420, 460});
  for (const char* label : {"User name", "Password"}) {
    const auto found = fixtures::texts_reading(r, label);
    // One match per label, so the font and colour below are those of the label and not of a
    // placeholder that repeats its words.
    ASSERT_EQ(found.size(), 1u) << label;
    const auto* text = &found.front();
    EXPECT_EQ(text->font.weight, platform::FontWeight::regular) << label;
    EXPECT_EQ(text->font.size, 12) << label;
    EXPECT_EQ(text->color, p.text_secondary) << label;
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::sign_in
