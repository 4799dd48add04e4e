// The Settings window's update on its own state: what each preference,
// update and sign-in message says for the window to change, its window's
// opening and closing, and the keys card's credential worker answered as
// its own message, the typed key wiped whenever it is replaced or dropped.
#include "gui/features/settings_window/settings_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "gui/platform/fake/fake.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::settings_window {
namespace {

using namespace std::chrono_literals;
using credentials::KeyStore;

// Keys in memory; `gate` holds each save until the test lets it go.
struct Keys final : KeyStore {
  // Mutable because the store's interface is const even for save and remove. The lock covers the
  // map, since the credential worker writes it from another thread; tests that read the map
  // directly do so while no job is touching it.
  mutable std::mutex lock;
  mutable std::map<ai::Provider, std::string> saved_keys;
  // Null by default, so saves go straight through. A promise hands out its future only once, so a
  // gate serves a single save; a second gated save would throw std::future_error.
  std::shared_ptr<std::promise<void>> gate;
  // With no key from the environment, a provider's status depends on saved_keys alone.
  std::optional<std::string> environment(ai::Provider) const override { return std::nullopt; }
  Result<bool> saved(ai::Provider p) const override {
    std::lock_guard l(lock);
    return saved_keys.count(p) > 0;
  }
  Result<std::monostate> save(ai::Provider p, std::string_view key) const override {
    // Waits before taking the lock, so a held save does not also block saved, remove or another
    // user of the map.
    if (gate) gate->get_future().wait();
    std::lock_guard l(lock);
    saved_keys[p] = std::string(key);
    return std::monostate{};
  }
  // Erasing a key that is not there still counts as success.
  Result<std::monostate> remove(ai::Provider p) const override {
    std::lock_guard l(lock);
    saved_keys.erase(p);
    return std::monostate{};
  }
};

// Pumping the shell needs a handler; events and drawing are ignored because the tests only look at
// published messages and at the state.
struct Loop final : platform::EventHandler {
  void on_event(const platform::Event&) override {}
  void draw(platform::WindowId, platform::Renderer&) override {}
};

// Holds what an update reads from outside its own state. The context is rebuilt for each message,
// so a test changes a field here and the next message sees it.
struct Fixture {
  prefs::Prefs prefs = prefs::Prefs::defaults();
  std::map<std::string, std::string> logins;
  // The update does not set these. A test that opens a window must store its id here itself, as
  // the rest of the program would, before later messages count it as open.
  std::optional<WindowId> window, other_window;
  bool screenshot = false, covered = false;
  platform::fake::Shell shell;
  std::shared_ptr<Keys> store = std::make_shared<Keys>();
  // Stopped before the shell its answers are posted to goes.
  std::shared_ptr<runtime::Threads> threads = std::make_shared<runtime::Threads>();
  State state;

  Context context() const {
    Context c{.prefs = prefs, .saved_logins = logins};
    // A target serves as its own key, so a saved sign-in and a recent camera match when they carry
    // the same address.
    c.key_of = [](const std::string& target) { return std::optional<std::string>(target); };
    c.window = window;
    c.other_window = other_window;
    c.main = 1;
    c.screenshot = screenshot;
    c.covered = covered;
    c.key_store = store;
    c.threads = threads.get();
    return c;
  }
  Update operator()(const Msg& m) { return update(state, m, context()); }

  // Runs the task on the shell; what it published, once `until` holds of
  // it (pumped for at most a second).
  std::vector<Msg> run(const BasicTask<Msg>& task, std::function<bool(const std::vector<Msg>&)> until = nullptr) {
    // Shared with the callback, so an answer that arrives after the wait has run out still lands
    // in live memory.
    auto got = std::make_shared<std::vector<Msg>>();
    task.run(shell, [got](Msg m) { got->push_back(std::move(m)); });
    Loop loop;
    // 500 rounds of 2 ms make up the second. Without `until` nothing is pumped, and only what the
    // task published while starting is returned. Running out of time is not a failure here, so
    // callers check the size of what they get.
    for (int i = 0; i < 500 && until && !until(*got); ++i) {
      shell.pump(loop);
      std::this_thread::sleep_for(2ms);
    }
    return *got;
  }
  // Runs the credential worker's task and hands its answer back.
  void settle(const BasicTask<Msg>& task) {
    const auto out = run(task, [](const std::vector<Msg>& m) { return !m.empty(); });
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<CredentialsAnswered>(out[0])) << name_of(out[0]);
    (*this)(out[0]);
  }
};

// The one event raised, when it is of type E, passes `test`.
template <class E, class Test>
std::function<bool(const Event&)> is(Test test) {
  return [test](const Event& e) {
    const auto* hit = std::get_if<E>(&e);
    // An event of another type gives a null hit and so false; the test is never called on it.
    return hit && test(*hit);
  };
}

TEST(SettingsWindowUpdate, EachPreferenceMessageSaysWhatToChangeAndNothingElse) {
  struct Case {
    const char* what;
    Msg message;
    std::function<bool(const Event&)> said;  // none: nothing is said
  };
  // Choices arrive as plain numbers, so one outside the enum must be dropped rather than cast: 2
  // becomes dark, while 7 raises no event.
  const std::vector<Case> cases{
      {"Dark", SetAppearance{2},
       is<AppearanceChosen>([](const AppearanceChosen& s) { return s.appearance == prefs::Appearance::dark; })},
      {"not an appearance", SetAppearance{7}, nullptr},
      {"Larger", SetInterfaceSize{static_cast<std::uint8_t>(prefs::UiScale::larger)},
       is<InterfaceSizeChosen>([](const InterfaceSizeChosen& s) { return s.scale == prefs::UiScale::larger; })},
      {"not a size", SetInterfaceSize{9}, nullptr},
      {"Efficient", SetPerformance{static_cast<std::uint8_t>(prefs::Performance::efficient)},
       is<PerformanceChosen>(
           [](const PerformanceChosen& s) { return s.performance == prefs::Performance::efficient; })},
      {"not a performance", SetPerformance{7}, nullptr},
      {"simulated cameras", IncludeSimulated{true},
       is<SimulatorIncluded>([](const SimulatorIncluded& s) { return s.include; })},
      {"auto start off", AutoStartLiveView{false}, is<AutoStartChosen>([](const AutoStartChosen& s) { return !s.on; })},
      {"checks on", Updates{UpdatesAction::set_automatic, true}, is<UpdateChecksAsked>([](const UpdateChecksAsked& s) {
         return s.request.action == UpdatesAction::set_automatic && s.request.flag;
       })},
      {"check now", Updates{},
       is<UpdateChecksAsked>([](const UpdateChecksAsked& s) { return s.request.action == UpdatesAction::check_now; })},
      {"forget a sign-in nobody was asked about", ForgetSignIn{"rtsp://10.0.0.7:554/stream"}, nullptr},
      {"asking before forgetting", AskForget{"rtsp://10.0.0.7:554/stream"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture for each case, so no case sees state left by the one before.
    Fixture f;
    const Update u = f(c.message);
    // Only the question moves the focus, onto its Cancel.
    EXPECT_EQ(u.task.empty(), !std::holds_alternative<AskForget>(c.message));
    // The count is checked first, so events[0] is read only when exactly one event exists, and a
    // case without a predicate fails on any event.
    ASSERT_EQ(u.events.size(), c.said ? 1u : 0u);
    if (c.said) {
      EXPECT_TRUE(c.said(u.events[0]));
    }
  }
}

// Forget asks first, naming the address; only its own answer forgets, and
// Cancel or another row's answer forgets nothing.
TEST(SettingsWindowUpdate, ForgettingASignInAsksFirst) {
  const std::string kKey = "rtsp://10.0.0.7:554/stream";
  struct Case {
    const char* what;
    Msg answer;
    std::optional<std::string> forgotten;
  };
  const std::vector<Case> cases{
      {"Forget", ForgetSignIn{kKey}, kKey},
      {"Cancel", AskForget{std::nullopt}, std::nullopt},
      {"another row's answer", ForgetSignIn{"rtsp://192.0.2.7/live"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.logins[kKey] = "bob";
    const Update asked = f(AskForget{kKey});
    EXPECT_FALSE(events::raised<SignInForgotten>(asked.events));
    EXPECT_FALSE(asked.task.empty()) << "the question takes the focus, on its Cancel";
    EXPECT_EQ(model(f.state, f.context()).forgetting, kKey) << "the row asks";
    // The question is open for kKey at this point. Forget names the same key and raises the event;
    // Cancel carries no key, and the third answer names a different one, so neither raises it.
    const Update answered = f(c.answer);
    const auto* forgotten = events::find<SignInForgotten>(answered.events);
    EXPECT_EQ(forgotten ? std::optional(forgotten->key) : std::nullopt, c.forgotten);
    EXPECT_FALSE(model(f.state, f.context()).forgetting) << "answered";
    // The first answer used up the question, whichever answer it was, so even the right key now
    // forgets nothing.
    EXPECT_FALSE(events::raised<SignInForgotten>(f(ForgetSignIn{kKey}).events)) << "once";
  }
  Fixture f;
  f(AskForget{kKey});
  // The first Cancel closes an open question and has focus to return; the second finds none open,
  // so its task is empty.
  EXPECT_FALSE(f(AskForget{std::nullopt}).task.empty()) << "Cancel gives the focus back to the row's Forget";
  EXPECT_TRUE(f(AskForget{std::nullopt}).task.empty()) << "nothing was asked";
}

// Opening takes two steps: ShowSettings marks the state as opening and returns a task, and only
// the WindowOpened which that task publishes, fed back in, makes it shown.
TEST(SettingsWindowUpdate, OpensOneWindowAndClosesItWithTheMainWindowInUse) {
  Fixture f;
  Update u = f(ShowSettings{true});
  EXPECT_TRUE(f.state.opening);
  EXPECT_TRUE(events::raised<ReadSignIns>(u.events)) << "the sign-ins are read again before they show";
  EXPECT_TRUE(f(ShowSettings{true}).task.empty()) << "one window asked for at a time";
  f.shell.open_window({});  // the main window
  const auto out = f.run(u.task);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<WindowOpened>(out[0]));
  const WindowId id = std::get<WindowOpened>(out[0]).window;
  ASSERT_TRUE(f.shell.window(id));
  EXPECT_EQ(f.shell.window(id)->settings.title, "Settings");

  u = f(out[0]);
  ASSERT_TRUE(events::find<Opened>(u.events));
  EXPECT_EQ(events::find<Opened>(u.events)->window, id);
  EXPECT_TRUE(f.state.shown);
  EXPECT_FALSE(f.state.opening);
  // From here the context knows the window, so ShowSettings takes the path that raises it instead
  // of opening another.
  f.window = id;
  u = f(ShowSettings{true});
  EXPECT_FALSE(events::raised<ReadSignIns>(u.events)) << "an open window is only raised";
  f.run(u.task);
  EXPECT_TRUE(f.shell.window(id)->active);

  f(EditKey{"sk-typed"});
  u = f(ShowSettings{false});
  ASSERT_TRUE(events::find<Closed>(u.events));
  EXPECT_EQ(events::find<Closed>(u.events)->window, id);
  EXPECT_TRUE(f.state.draft.empty()) << "the typed key goes with the window";
  EXPECT_FALSE(f.state.shown);
  f.run(u.task);
  EXPECT_FALSE(f.shell.window(id));
  f.window.reset();

  // A window that opens after nobody waits for it is closed again.
  const WindowId late = f.shell.open_window({});
  // The state is no longer opening, so this window is not adopted: no Opened is raised and the
  // returned task closes it.
  u = f(WindowOpened{late});
  EXPECT_FALSE(events::raised<Opened>(u.events));
  f.run(u.task);
  EXPECT_FALSE(f.shell.window(late));
}

TEST(SettingsWindowUpdate, ARunsSheetAnotherWindowsSettingsOrASheetInFront) {
  Fixture inline_sheet;
  // In screenshot mode the settings are shown inside the existing window, so shown is set at once,
  // with no opening step and no WindowOpened to wait for.
  inline_sheet.screenshot = true;
  Update u = inline_sheet(ShowSettings{true});
  EXPECT_TRUE(inline_sheet.state.shown);
  EXPECT_TRUE(inline_sheet.run(u.task).empty()) << "no second window";
  EXPECT_TRUE(inline_sheet.shell.windows().empty());
  EXPECT_EQ(u.task.operations().size(), 1u) << "the sheet's close button takes the focus";
  u = inline_sheet(ShowSettings{false});
  EXPECT_FALSE(inline_sheet.state.shown);
  // Closed carries a window id, and the sheet never had a window of its own.
  EXPECT_FALSE(events::raised<Closed>(u.events));

  Fixture other;
  // No window 5 exists in the fake shell; the id in the context alone is enough to stop a second
  // one.
  other.other_window = 5;
  u = other(ShowSettings{true});
  EXPECT_FALSE(other.state.opening) << "one Settings window for the whole program";
  EXPECT_FALSE(events::raised<ReadSignIns>(u.events));

  Fixture covered;
  covered.covered = true;
  EXPECT_TRUE(covered(ShowSettings{true}).task.empty());
  EXPECT_FALSE(covered.state.opening);
}

TEST(SettingsKeys, SavingMovesTheKeyIntoTheStoreAndKeepsNoCopy) {
  Fixture f;
  // Set before the save, so the worker stays held and the checks made while busy do not depend on
  // timing.
  f.store->gate = std::make_shared<std::promise<void>>();
  // No such window is open in the shell; the id only tells the update that the window is open,
  // without which no key status is asked for.
  f.window = 2;
  EXPECT_TRUE(f(SaveKey{}).task.empty()) << "nothing typed: nothing to save";
  f(EditKey{"   "});
  EXPECT_TRUE(f(SaveKey{}).task.empty()) << "blanks are no key";
  // A key the store would refuse is refused here, and stays to be corrected.
  for (const std::string& bad : {std::string("sk-test-0123456789 "), std::string("sk test"), std::string(4097, 'k')}) {
    // The three bad keys have a trailing space, an inner space, and 4097 characters, one past the
    // limit. The trailing space is not trimmed: the draft stays exactly as typed beside the error.
    f(EditKey{bad});
    EXPECT_TRUE(f(SaveKey{}).task.empty()) << bad.size();
    EXPECT_EQ(f.state.error, "An API key is 1 to 4096 printable characters without spaces.");
    EXPECT_EQ(f.state.draft.view(), bad) << "nothing typed is lost";
  }
  // Kept in a variable so the message can be examined afterwards. It is passed by const reference,
  // yet its text is emptied by the update.
  Msg typed = EditKey{std::string(4096, 'k')};
  f(typed);
  EXPECT_TRUE(std::get<EditKey>(typed).text.empty()) << "the message's copy is wiped";
  f(EditKey{"sk-test-0123456789"});
  EXPECT_EQ(f.state.draft.view(), "sk-test-0123456789");
  const Update save = f(SaveKey{});
  ASSERT_FALSE(save.task.empty());
  EXPECT_TRUE(f.state.busy);
  EXPECT_TRUE(f.state.draft.empty()) << "the typed key went to the worker";

  // While the store works, typing, choosing another provider and other
  // requests are ignored.
  f(EditKey{"sk-other"});
  EXPECT_TRUE(f.state.draft.empty());
  EXPECT_TRUE(f(SelectKeyProvider{ai::Provider::claude}).task.empty());
  EXPECT_EQ(f.state.provider, ai::Provider::openai);
  EXPECT_TRUE(f(RemoveKey{}).task.empty());
  EXPECT_TRUE(f(RefreshKeyStatus{}).task.empty());
  EXPECT_EQ(keys_summary(model(f.state, f.context()).keys), "Checking keys…");

  // Must come before settle: with the gate closed no answer would arrive, and settle would fail
  // after its second of pumping.
  f.store->gate->set_value();
  f.settle(save.task);
  EXPECT_FALSE(f.state.busy);
  // Read without the lock, which works because the worker finished writing before it posted the
  // answer.
  EXPECT_EQ(f.store->saved_keys[ai::Provider::openai], "sk-test-0123456789");
  EXPECT_EQ(f.state.notice, "API key saved in the OS credential store.");
  EXPECT_EQ(f.state.status, "API key saved in the OS credential store");
  EXPECT_FALSE(f.state.error);

  // Another provider: its status is asked for at once.
  const Update choose = f(SelectKeyProvider{ai::Provider::claude});
  // Cleared with the choice itself, so the old provider's status is not shown under the new one
  // while its own loads.
  EXPECT_FALSE(f.state.status);
  f.settle(choose.task);
  EXPECT_EQ(f.state.status, "No API key configured");
  EXPECT_FALSE(f.state.notice);
  f.threads->stop();
}

// The key an answer marks, as (provider, saved); none.
std::optional<std::pair<ai::Provider, bool>> marked(const Update& u) {
  if (const auto* k = events::find<KeyMarked>(u.events)) return std::make_pair(k->provider, k->saved);
  return std::nullopt;
}

// Settles the worker's answer, returning the key it marks.
std::optional<std::pair<ai::Provider, bool>> settle_marked(Fixture& f, const BasicTask<Msg>& task) {
  const auto out = f.run(task, [](const std::vector<Msg>& m) { return !m.empty(); });
  EXPECT_EQ(out.size(), 1u);
  return out.empty() ? std::nullopt : marked(f(out[0]));
}

TEST(SettingsKeys, RemovalAsksFirstAndTheAssistantHearsOfEachChangeToTheStore) {
  Fixture f;
  f.window = 2;
  // Written straight into the map, which is fine while no job runs. With a key present, the empty
  // task below comes from the unasked question and not from an empty store.
  f.store->saved_keys[ai::Provider::gemini] = "sk-g";
  f.settle(f(SelectKeyProvider{ai::Provider::gemini}).task);
  EXPECT_TRUE(f(RemoveKey{}).task.empty()) << "nothing is removed without the question's answer";
  EXPECT_EQ(f.store->saved_keys.count(ai::Provider::gemini), 1u);

  EXPECT_FALSE(f(AskRemoveKey{true}).task.empty()) << "the question takes the focus, on its Cancel";
  auto m = model(f.state, f.context());
  EXPECT_TRUE(m.keys.asking_remove);
  f(AskRemoveKey{false});
  EXPECT_FALSE(f.state.asking_remove);
  EXPECT_TRUE(f(RemoveKey{}).task.empty()) << "Cancel answered it";

  f(AskRemoveKey{true});
  // The question is open again, so this time the removal reaches the worker, and its answer marks
  // the provider with saved as false.
  const Update remove = f(RemoveKey{});
  ASSERT_FALSE(remove.task.empty());
  EXPECT_EQ(settle_marked(f, remove.task), std::make_pair(ai::Provider::gemini, false));
  EXPECT_EQ(f.store->saved_keys.count(ai::Provider::gemini), 0u);

  f(EditKey{"sk-new"});
  EXPECT_EQ(settle_marked(f, f(SaveKey{}).task), std::make_pair(ai::Provider::gemini, true));
  EXPECT_FALSE(settle_marked(f, f(RefreshKeyStatus{}).task)) << "a status read changes nothing";
  f.threads->stop();
}

TEST(SettingsKeys, TheAnalyticsSheetsWayInOpensTheCardForItsProviderAfterAJobRuns) {
  Fixture f;
  f.store->gate = std::make_shared<std::promise<void>>();
  f.window = 2;
  f(EditKey{"sk-test"});
  const Update save = f(SaveKey{});
  // The card opens at once, but the switch to claude waits until the save in progress is answered.
  const Update show = f(ShowKeys{ai::Provider::claude});
  ASSERT_TRUE(events::find<KeysCardOpen>(show.events));
  EXPECT_TRUE(events::find<KeysCardOpen>(show.events)->open);
  EXPECT_EQ(f.state.provider, ai::Provider::openai) << "the running job keeps its provider";
  f.store->gate->set_value();
  const auto out = f.run(save.task, [](const std::vector<Msg>& m) { return !m.empty(); });
  ASSERT_EQ(out.size(), 1u);
  const Update after = f(out[0]);
  // The mark names openai, the provider the job was started for, although the same answer also
  // moves the card on to claude.
  EXPECT_EQ(marked(after), std::make_pair(ai::Provider::openai, true));
  EXPECT_EQ(f.state.provider, ai::Provider::claude);
  // The finished save's confirmation belongs to openai, so it must not appear as claude's status;
  // that stays empty until the follow-up task is answered.
  EXPECT_FALSE(f.state.status);
  ASSERT_FALSE(after.task.empty()) << "the new provider's status loads";
  f.settle(after.task);
  EXPECT_EQ(f.state.status, "No API key configured");
  f.threads->stop();
}

TEST(SettingsKeys, TheCardsPreferenceItsErrorAndAnswersThatFail) {
  Fixture f;
  f(EditKey{"sk-typed"});
  // The answer is fed in directly, with no worker or window behind it, to reach the failure path.
  f(CredentialsAnswered{
      {.failure = "Could not read the OS credential store: locked", .status = {}, .confirmation = {}}});
  EXPECT_EQ(f.state.error, "Could not read the OS credential store: locked");
  EXPECT_TRUE(api_key_entry_open(f.state, f.prefs)) << "an error holds the card open";
  EXPECT_TRUE(model(f.state, f.context()).keys.open());

  Update u = f(SetKeysOpen{false});
  ASSERT_TRUE(events::find<KeysCardOpen>(u.events));
  EXPECT_FALSE(events::find<KeysCardOpen>(u.events)->open);
  // Closing must also clear the error, since an error alone holds the card open whatever the
  // preference says.
  EXPECT_FALSE(f.state.error);
  EXPECT_FALSE(api_key_entry_open(f.state, f.prefs));
  EXPECT_EQ(f.state.draft.view(), "sk-typed") << "closing the card keeps what was typed";
  // The update only raises the event; the preference is written by hand here to show where
  // keys_open reads it.
  f.prefs.video_analytics = json::Value{{"keys_open", true}};
  EXPECT_TRUE(keys_open(f.prefs));

  u = f(SetKeysOpen{true});
  EXPECT_TRUE(u.task.empty()) << "no status asked for while the window is closed";
  f.window = 2;
  u = f(SetKeysOpen{true});
  ASSERT_FALSE(u.task.empty());
  f.settle(u.task);
  EXPECT_EQ(f.state.status, "No API key configured");

  // Without a store, or with the window's threads gone, the card says so.
  Fixture none;
  none.store.reset();
  EXPECT_TRUE(none(RefreshKeyStatus{}).task.empty());
  EXPECT_EQ(none.state.error, "The OS credential store is not available in this window.");
  Fixture stopped;
  // Stopped before the save, so the worker cannot start. Unlike a malformed key, which stays in
  // the draft to be corrected, this one has already been taken out of it.
  stopped.threads->stop();
  stopped(EditKey{"sk-typed"});
  EXPECT_TRUE(stopped(SaveKey{}).task.empty());
  EXPECT_EQ(stopped.state.error, "Could not start the credential worker.");
  EXPECT_FALSE(stopped.state.busy);
  EXPECT_TRUE(stopped.state.draft.empty()) << "the key that went nowhere is wiped too";
}

TEST(SettingsModel, ItReadsTheWindowsPreferencesAndSignIns) {
  Fixture f;
  f.prefs.appearance = prefs::Appearance::dark;
  f.prefs.include_simulator = true;
  f.prefs.recent = {prefs::Recent{"rtsp://10.0.0.7:554/stream", "Gate camera", "Media"}};
  // Listed in reverse on purpose of the ordering check: std::map sorts by key. Only the first key
  // in that order has a recent entry, and so takes its title from there.
  f.logins = {{"rtsp://10.0.0.9:554/live", "operator"}, {"rtsp://10.0.0.7:554/stream", "ada"}};
  // Fills the state without any worker: the checks below find gemini as provider, the given text
  // as the draft, and a save error.
  show_keys(f.state, "example-key", true);
  const Model m = model(f.state, f.context());
  EXPECT_EQ(m.appearance, prefs::Appearance::dark);
  EXPECT_TRUE(m.include_simulator);
  ASSERT_EQ(m.sign_ins.size(), 2u);
  EXPECT_EQ(m.sign_ins[0].key, "rtsp://10.0.0.7:554/stream") << "in ascending key order";
  EXPECT_EQ(m.sign_ins[0].title, "Gate camera");
  EXPECT_EQ(m.sign_ins[1].subtitle, "Signed in as operator");
  EXPECT_EQ(m.keys.provider, ai::Provider::gemini);
  EXPECT_EQ(m.keys.draft, f.state.draft.handle()) << "the model shares the typed key, it does not copy it";
  EXPECT_EQ(f.state.draft.view(), "example-key");
  EXPECT_FALSE(m.keys.draft_blank);
  EXPECT_EQ(m.keys.error, "The OS credential store could not save this key.");
  EXPECT_EQ(name_of(CredentialsAnswered{}), "CredentialsAnswered");
}

}  // namespace
}  // namespace rudivedava::gui::features::settings_window
