// The assistant settings section as the window keeps it: edits saved once
// they have rested, replies that lost their meaning dropped, the typed key
// kept only where it belongs, the Bedrock region looked up before a test,
// and the close's saves answered in order within their bound.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "gui/features/assistant/settings/settings.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::assistant::settings {
namespace {

using namespace std::chrono_literals;
namespace rp = rudivedava::assistant::provider;

// A fixed instant. The tests pass their own times to update and poll, so a resting period of 600
// ms is crossed by adding to t0 and nothing has to sleep for it.
const Instant t0{std::chrono::seconds(100)};
// These are positions in the provider table, so reordering that table would make the names here
// stand for other providers.
const ProviderId openai = ProviderId::at(0), gemini = ProviderId::at(2), custom = ProviderId::at(21);

// Everything but the model keeps its default, so two results of this helper differ just where
// their model strings do. The confirmation checks below rely on that to tell an older save from a
// newer one.
ProviderSettings model(std::string m) {
  ProviderSettings p;
  p.model = std::move(m);
  return p;
}

input::KeyEdited typed(std::string_view text) { return {std::make_shared<const sys::SecretBuffer>(text)}; }

// A loaded, shown, expanded section whose worker ends the test holds.
struct Section {
  State s;
  // Both ends sit in optionals so that a test can drop one: resetting replies closes that channel
  // and stands for a worker that has gone.
  std::optional<worker::Requests::Receiver> asked;
  std::optional<worker::Replies::Sender> replies;

  // Makes both channels and gives the state the ends a worker's owner would hold, keeping the
  // opposite ends here. No thread runs: a request waits in its queue until the test takes it, and
  // a reply exists only if the test sends it.
  explicit Section(std::optional<ProviderId> chosen = std::nullopt) {
    auto [qtx, qrx] = worker::Requests::make();
    auto [rtx, rrx] = worker::Replies::make();
    s.worker.emplace(worker::Ends{std::move(qtx), std::move(rrx)});
    asked.emplace(std::move(qrx));
    replies.emplace(std::move(rtx));
    // The flags are set directly, so no load request goes out first to disturb the request counts.
    s.loaded = s.visible = s.open = true;
    s.settings.provider = chosen;
  }
  // Takes out what has been queued since the last call. The deadline is the present moment, so the
  // first empty receive ends the loop instead of waiting.
  std::vector<Request> requests() {
    std::vector<Request> out;
    while (true) {
      auto [got, r] = asked->recv_until(std::chrono::steady_clock::now());
      if (!r) return out;
      out.push_back(std::move(*r));
    }
  }
  // Sends and polls in one step, so the state has taken the reply in when this returns. The
  // default time is t0, at which an edit made at t0 is still resting, so a reply does not push its
  // save out early.
  void reply(Reply r, Instant now = t0) {
    replies->send(std::move(r));
    s.poll(now);
  }
  void in(Input i, Instant now = t0) { s.update(i, now); }
};

// Keeps the requests of one kind and discards the rest. Since requests() has already emptied the
// queue, a test that wants two kinds from the same moment must keep the whole list.
template <class T>
std::vector<T> only(std::vector<Request> all) {
  std::vector<T> out;
  for (auto& r : all)
    if (auto* x = std::get_if<T>(&r)) out.push_back(std::move(*x));
  return out;
}

TEST(AssistantSettingsEdits, TwoEditsOfOneProvider300msApartGiveOneSave600msAfterTheSecond) {
  Section x(openai);
  x.in(input::FieldEdited{Field::model, "gpt-a"}, t0);
  x.in(input::FieldEdited{Field::model, "gpt-b"}, t0 + 300ms);
  // Another provider's edit in between rests on its own schedule.
  x.s.settings.provider = gemini;
  x.in(input::ModelChosen{"gemini-x"}, t0 + 400ms);
  x.s.settings.provider = openai;

  // The second edit came at 300 ms and rests for 600, so it is due at 900. At 899 nothing may go,
  // although the first edit is by then 899 ms old.
  x.s.poll(t0 + 899ms);
  EXPECT_TRUE(only<request::Save>(x.requests()).empty());
  x.s.poll(t0 + 900ms);
  auto saves = only<request::Save>(x.requests());
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].provider, openai);
  EXPECT_EQ(saves[0].settings.model, "gpt-b");
  EXPECT_TRUE(saves[0].select) << "the selected provider's save records the choice";
  // Gemini was edited at 400 ms and is due at 1000, untouched by the other provider's schedule.
  x.s.poll(t0 + 1000ms);
  saves = only<request::Save>(x.requests());
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].provider, gemini);
  // Gemini was the chosen provider when its edit was made but not when its save went out, so
  // select follows the choice at sending time.
  EXPECT_FALSE(saves[0].select);
  EXPECT_TRUE(x.s.pending.empty());
  // A save that has gone out stays in saving until a reply confirms it. No reply is sent here, so
  // both providers remain.
  EXPECT_EQ(x.s.saving.size(), 2u);
}

TEST(AssistantSettingsEdits, AnEditAfterTheSavesWentRestsFromItsOwnTime) {
  Section x(openai);
  x.in(input::FieldEdited{Field::model, "gpt-a"}, t0);
  x.s.poll(t0 + 100ms);
  x.s.poll(t0 + 600ms);
  ASSERT_EQ(only<request::Save>(x.requests()).size(), 1u);
  // Polls with nothing resting, then an edit made long after.
  x.s.poll(t0 + 5s);
  x.in(input::FieldEdited{Field::model, "gpt-b"}, t0 + 10s);
  // One millisecond short of the new edit's 600. A due time left over from the first save, or from
  // the idle poll at 5 s, would already have passed and would let the save out here.
  x.s.poll(t0 + 10s + 599ms);
  EXPECT_TRUE(only<request::Save>(x.requests()).empty());
  x.s.poll(t0 + 10s + 600ms);
  const auto saves = only<request::Save>(x.requests());
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].settings.model, "gpt-b");
}

TEST(AssistantSettingsEdits, AnEditFailingItsCheckIsNotSavedAndDropsTheOlderOne) {
  Section x(custom);
  x.in(input::FieldEdited{Field::base_url, "https://gateway.example.com/v1"}, t0);
  EXPECT_TRUE(x.s.pending.contains(custom));
  // The refused text also takes the earlier valid address out of pending. Otherwise that address
  // would be saved after the person had already replaced it.
  x.in(input::FieldEdited{Field::base_url, "not a url"}, t0 + 10ms);
  EXPECT_FALSE(x.s.pending.contains(custom));
  EXPECT_FALSE(x.s.field_problems().empty());
}

TEST(AssistantSettingsEdits, WithNoProviderChosenAnEditAppliesToAnthropicAndSelectsIt) {
  Section x;
  x.s.poll(t0);
  x.in(input::FieldEdited{Field::model, "claude-x"});
  EXPECT_EQ(x.s.settings.provider, kAnthropic);
  EXPECT_EQ(x.s.settings.providers[kAnthropic].model, "claude-x");
}

TEST(AssistantSettingsReplies, RepliesThatLostTheirMeaningAreDropped) {
  Section x(openai);
  // A status for another provider still ends the check.
  x.s.checking = true;
  // The status itself is not kept, because openai is the chosen provider. The check must end all
  // the same, since the section's controls are disabled while checking is set.
  x.reply(reply::Status{gemini, CredentialStatus{"env", {}, true}});
  EXPECT_FALSE(x.s.checking);
  EXPECT_FALSE(x.s.status);

  // A load sent before an edit is discarded; the edit is saved as usual.
  x.s.in_flight = 1;
  // A Loaded reply carries the edit count from when the load was asked for. The edit on the next
  // line moves s.edits on, so the counts no longer agree and the loaded settings are not taken.
  const std::uint64_t before = x.s.edits;
  x.in(input::FieldEdited{Field::model, "gpt-c"});
  Snapshot elsewhere;
  elsewhere.settings.providers[openai] = model("old");
  x.reply(reply::Loaded{elsewhere, 9, before});
  EXPECT_EQ(x.s.settings.providers[openai].model, "gpt-c");
  // Recording revision 9 without its settings would mark a state of the file as read that the
  // section does not hold.
  EXPECT_NE(x.s.loaded_revision, 9u);
  x.s.poll(t0 + 600ms);
  ASSERT_EQ(only<request::Save>(x.requests()).size(), 1u);

  // A confirmation of older settings keeps the newer save in flight, and
  // the notice stays until nothing is left.
  x.s.saving[openai] = model("newer");
  x.s.notice = "Could not save assistant settings. Check the session folder permissions.";
  x.reply(reply::Saved{openai, model("gpt-c"), std::nullopt});
  EXPECT_TRUE(x.s.saving.contains(openai));
  EXPECT_TRUE(x.s.notice);
  // These settings equal the ones in flight, so the entry is removed. With saving empty, the
  // notice goes too.
  x.reply(reply::Saved{openai, model("newer"), std::nullopt});
  EXPECT_TRUE(x.s.saving.empty());
  EXPECT_FALSE(x.s.notice);
}

TEST(AssistantSettingsKey, AKeyComesBackIntoTheFieldOnlyWhileNothingMovedOn) {
  struct Case {
    const char* what;
    std::function<void(State&)> between;
    bool back;
  };
  // Each change runs between the Store request and its failed reply. Hiding the window, choosing
  // another provider or moving the revision is enough on its own to keep the key from coming back.
  const std::vector<Case> cases = {
      {"nothing happened", [](State&) {}, true},
      {"the window was hidden", [](State& s) { s.set_visible(false); }, false},
      {"another provider was chosen", [](State& s) { s.settings.provider = gemini; }, false},
      {"the revision moved", [](State& s) { s.revision->fetch_add(1); }, false},
  };
  for (const auto& c : cases) {
    Section x(openai);
    x.in(typed("sk-abcdef"));
    x.in(input::SaveKey{});
    // The list is taken unfiltered, so its size also shows that saving a key sends nothing besides
    // the Store.
    auto stores = x.requests();
    ASSERT_EQ(stores.size(), 1u) << c.what;
    auto& store = std::get<request::Store>(stores[0]);
    EXPECT_EQ(store.key.view(), "sk-abcdef");
    EXPECT_TRUE(x.s.key.empty()) << "the key left with the request";
    c.between(x.s);
    // The failed reply hands back the very key that was sent, with the revision it was sent under.
    // The state compares that revision with the current one before it lets the key into the field
    // again.
    x.reply(reply::Key{openai, KeyOutcome::failed, std::nullopt, std::string(kStoreFailed),
                       HeldKey{std::move(store.key), store.revision}});
    EXPECT_EQ(x.s.key.view() == "sk-abcdef", c.back) << c.what;
    // The check ends in all four cases, also where the returned key is dropped.
    EXPECT_FALSE(x.s.checking);
  }
}

TEST(AssistantSettingsKey, OnlyAnAcceptableKeyIsSavedOrTested) {
  struct Case {
    std::string key;
    bool acceptable;
  };
  // The length limit is inclusive: 4096 characters pass and 4097 do not. A space, a tab or a line
  // break inside the key refuses it, and an empty key cannot be saved.
  const std::vector<Case> cases = {
      {std::string(4096, 'k'), true},  {std::string(4097, 'k'), false}, {"sk one", false},
      {"sk\tone", false},              {"sk\none", false},               {"", false},
  };
  for (const auto& c : cases) {
    Section x(custom);
    // The custom provider needs a model and an address before a test may start. With both filled
    // in, the key alone decides the outcome.
    x.s.settings.providers[custom] = model("m1");
    x.s.settings.providers[custom].base_url = "http://127.0.0.1:9/v1";
    x.in(typed(c.key));
    x.in(input::SaveKey{});
    EXPECT_EQ(x.requests().size(), c.acceptable ? 1u : 0u) << c.key.size();
    // No reply comes for the save, so the check it began is ended by hand before a test is asked
    // for.
    x.s.checking = false;
    // An accepted key left the field with its Store request, so it has to be typed again for the
    // test.
    x.in(typed(c.key));
    x.in(input::TestConnection{});
    auto tests = only<request::Test>(x.requests());
    // An empty key tests without one; an invalid one keeps the test back.
    const bool tested = c.acceptable || c.key.empty();
    ASSERT_EQ(tests.size(), tested ? 1u : 0u) << c.key.size();
    if (tested) {
      EXPECT_EQ(tests[0].key.has_value(), c.acceptable);
    }
    if (!c.acceptable && !c.key.empty()) {
      EXPECT_EQ(x.s.key.view(), c.key) << "the typed text is kept to correct";
    }
  }
}

// A test of a provider that never answers can be given up: Cancel sets the
// flag the worker's test watches, and its answer then says it was cancelled
// instead of a failure; closing the window gives it up as well.
TEST(AssistantSettingsTest, ATestUnderWayCanBeCancelledAndTheCloseCancelsIt) {
  Section x(kOnDevice);
  x.in(input::TestConnection{});
  auto tests = only<request::Test>(x.requests());
  ASSERT_EQ(tests.size(), 1u);
  ASSERT_TRUE(tests[0].cancel);
  EXPECT_FALSE(tests[0].cancel->load());
  x.in(input::CancelTest{});
  EXPECT_TRUE(tests[0].cancel->load());
  // The worker reports the cancelled test as a failure. Because the cancel was asked for here, the
  // state leaves test empty and puts the cancellation text in confirmation.
  x.reply(reply::Tested{kOnDevice, false, std::nullopt, std::nullopt, TestOutcome{TestFailure{"HTTP request to x was cancelled", std::nullopt}}});
  EXPECT_FALSE(x.s.testing);
  EXPECT_FALSE(x.s.test) << "a cancelled test is no failure";
  EXPECT_EQ(x.s.confirmation, std::optional<std::string>(std::string(kTestCancelled)));

  x.in(input::TestConnection{});
  tests = only<request::Test>(x.requests());
  ASSERT_EQ(tests.size(), 1u);
  // The first flag is still set to true. If the second test shared it, that test would be given up
  // as soon as it began.
  EXPECT_FALSE(tests[0].cancel->load()) << "each test has a flag of its own";
}

TEST(AssistantSettingsKey, TheOnDeviceModelIgnoresFieldsAndKeysButStillTests) {
  Section x(kOnDevice);
  x.in(input::FieldEdited{Field::model, "x"});
  x.in(typed("sk-abc"));
  x.in(input::RemoveKey{});
  EXPECT_TRUE(x.s.key.empty());
  EXPECT_TRUE(x.s.pending.empty());
  EXPECT_TRUE(x.requests().empty());
  x.in(input::TestConnection{});
  auto tests = only<request::Test>(x.requests());
  ASSERT_EQ(tests.size(), 1u);
  EXPECT_FALSE(tests[0].key);
  EXPECT_TRUE(x.s.testing);
  EXPECT_FALSE(x.s.checking);
}

TEST(AssistantSettingsKey, HidingTheWindowWipesTheTypedKey) {
  Section x(openai);
  x.in(typed("sk-abc"));
  EXPECT_TRUE(x.s.expanded());
  x.s.set_visible(false);
  EXPECT_TRUE(x.s.key.empty());
  // The view's field shares the buffer through this handle, so an empty text alone would not show
  // that the section has let go of the bytes.
  EXPECT_FALSE(x.s.key.handle()) << "no share of the bytes is kept";
}

TEST(AssistantSettingsKey, ARemovedKeyWhoseFileMarkFailedIsReportedRemovedWithTheFailureApart) {
  Section x(openai);
  x.s.settings.providers[openai].saved_key = true;
  x.in(input::RemoveKey{});
  ASSERT_EQ(only<request::Remove>(x.requests()).size(), 1u);
  // The key is gone from the store although the mark in the settings file could not be written.
  // The outcome therefore clears saved_key and confirms the removal, while the last member carries
  // the file's failure into the notice.
  x.reply(reply::Key{openai, KeyOutcome::removed, CredentialStatus{"Not configured", {"API key"}, false}, std::nullopt,
                     std::nullopt, std::string(kSaveFailed)});
  EXPECT_FALSE(x.s.settings.providers[openai].saved_key);
  EXPECT_EQ(x.s.confirmation, std::string(kKeyRemoved));
  EXPECT_EQ(x.s.notice, std::string(kSaveFailed));
}

TEST(AssistantSettingsRegion, BedrockLooksUpItsProfileRegionBeforeATest) {
  Section x(kBedrock);
  // With no region and no profile stored, the lookup falls back to the profile named default.
  // Until its region is known, the region field reports that it is being checked.
  x.s.settings.providers[kBedrock] = model("anthropic.claude-x");
  EXPECT_EQ(x.s.region_profile(), "default");
  EXPECT_EQ(x.s.field_problems().at(0).message, kRegionChecking);

  x.in(input::TestConnection{});
  auto regions = only<request::Region>(x.requests());
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].profile, "default");
  // Remembers which profile the waiting test depends on. The Region reply for that name clears it
  // and, having found a region, sends the Test request.
  EXPECT_EQ(x.s.test_profile, "default");
  x.reply(reply::Region{"default", "eu-west-1"});
  EXPECT_FALSE(x.s.test_profile);
  EXPECT_TRUE(x.s.field_problems().empty());
  EXPECT_EQ(only<request::Test>(x.requests()).size(), 1u);

  // Known, but Test looks again; a profile naming none starts no test.
  x.s.testing = false;
  x.in(input::TestConnection{});
  ASSERT_EQ(only<request::Region>(x.requests()).size(), 1u);
  // This answer replaces the eu-west-1 found before, so the problem changes from checking to
  // missing and the waiting test is dropped.
  x.reply(reply::Region{"default", std::nullopt});
  EXPECT_FALSE(x.s.test_profile);
  EXPECT_TRUE(x.requests().empty());
  EXPECT_EQ(x.s.field_problems().at(0).message, kRegionMissing);

  // A region from the environment makes the profile irrelevant.
  x.s.env_values["AWS_DEFAULT_REGION"] = "us-east-1";
  EXPECT_FALSE(x.s.region_profile());
}

TEST(AssistantSettingsProblems, EffectiveSettingsComeFromTheEnvironmentAndAreNormalised) {
  struct Case {
    ProviderId provider;
    ProviderSettings stored;
    std::map<std::string, std::string> env;
    bool fine;
  };
  ProviderSettings azure_suffix = model("deploy");
  azure_suffix.endpoint = "https://res.openai.azure.com/openai/v1";
  ProviderSettings azure_none = model("deploy");
  const std::vector<Case> cases = {
      {ProviderId::at(5), azure_suffix, {}, true},
      {ProviderId::at(5), azure_none, {}, false},
      {ProviderId::at(5), azure_none, {{"AZURE_OPENAI_ENDPOINT", "https://res.openai.azure.com"}}, true},
      {ProviderId::at(3), model("gemini-2.5-pro"), {{"GOOGLE_CLOUD_PROJECT", "my-project-1"}}, true},
      {ProviderId::at(19), model("llama3"), {{"OLLAMA_HOST", "127.0.0.1:11434"}}, true},
      {ProviderId::at(19), model("llama3"), {{"OLLAMA_HOST", "ftp://x y"}}, false},
  };
  for (const auto& c : cases) {
    Section x(c.provider);
    x.s.settings.providers[c.provider] = c.stored;
    // The values go into the state's own map, so the environment of the machine running the tests
    // does not decide these cases.
    x.s.env_values = c.env;
    const auto problems = x.s.field_problems();
    EXPECT_EQ(problems.empty(), c.fine) << c.provider.id() << (problems.empty() ? "" : problems[0].message);
  }
}

TEST(AssistantSettingsWorker, AWorkerGoneEndsTheLoadedStateAndSaysSoOnlyWithRequestsInFlight) {
  for (const bool busy : {false, true}) {
    Section x(openai);
    x.s.in_flight = busy ? 1 : 0;
    // Dropping the sender closes the reply channel, which the next poll takes as the worker's end.
    x.replies.reset();
    x.s.poll(t0);
    EXPECT_FALSE(x.s.loaded);
    EXPECT_FALSE(x.s.worker);
    EXPECT_EQ(x.s.notice.has_value(), busy);
    // Without threads to run on, the next load cannot start one.
    x.s.ensure_loaded();
    EXPECT_EQ(x.s.notice, std::string(kWorkerNotStarted));
  }
}

// Services that answer saves from a table of failing providers.
class Saves final : public Services {
 public:
  // A plain set, although the worker's thread reads it: a test must fill it before sending the
  // saves that look at it.
  std::set<ProviderId> failing;
  // While set, save does not return, which keeps the worker from reaching later requests. It is
  // atomic because the test changes it while the worker is reading it.
  std::atomic<bool> hold{false};
  // What the file holds and its stamp, as another process leaves them.
  std::optional<ProviderId> chosen;
  std::atomic<std::uint64_t> stamp{0};
  Snapshot load() override {
    Snapshot out;
    out.settings.provider = chosen;
    return out;
  }
  std::uint64_t revision() const override { return stamp.load(); }
  std::optional<std::string> save(ProviderId p, const ProviderSettings&, bool) override {
    while (hold) std::this_thread::sleep_for(1ms);
    // The provider's id is part of the message, so a test can tell whose failure was passed on.
    if (failing.contains(p)) return std::string(kSaveFailed) + " " + std::string(p.id());
    return std::nullopt;
  }
  CredentialStatus status(ProviderId, const ProviderSettings&) override { return {}; }
  std::optional<std::string> store(ProviderId, std::string_view) override { return std::nullopt; }
  Removal remove(ProviderId) override { return {}; }
  // A provider that never answers: the test ends only when given up.
  std::atomic<bool> silent{false};
  TestOutcome test(ProviderId, const ProviderSettings&, bool, std::atomic<bool>& cancel) override {
    // Ends on the cancel flag, or after 10,000 sleeps of 1 ms, so a cancellation that fails to
    // arrive costs some ten seconds and not a hung run.
    for (int i = 0; silent && !cancel && i < 10'000; ++i) std::this_thread::sleep_for(1ms);
    return {};
  }
  std::optional<std::string> profile_region(std::string_view) override { return std::nullopt; }
};

std::optional<std::string> answer_of(jobs::OneShot<std::optional<std::string>>::Receiver& rx) {
  std::promise<std::optional<std::string>> got;
  auto f = got.get_future();
  // The outer optional is empty when the sender was dropped without an answer, which becomes
  // "gone". The inner one is the answer itself, where nullopt means that no save failed.
  rx.on_ready([&got](std::optional<std::optional<std::string>> v) { got.set_value(v ? *v : std::string("gone")); });
  EXPECT_EQ(f.wait_for(10s), std::future_status::ready);
  return f.get();
}

// A shown section loaded by a real worker over `services`.
struct Live {
  // Declared before the state because members are destroyed in reverse order: the state, which
  // holds a plain pointer to the threads, goes first.
  runtime::Threads threads;
  std::shared_ptr<Saves> services = std::make_shared<Saves>();
  State s;
  Live() {
    s.threads = &threads;
    s.services = services;
    s.visible = true;
    s.ensure_loaded();
    // The worker's reply is taken in by poll alone, so waiting without polling would not set
    // loaded. The loop gives up after 2000 rounds.
    for (int i = 0; i < 2000 && !s.loaded; ++i) {
      s.poll(t0);
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(s.loaded);
  }
};

TEST(AssistantSettingsClose, FlushAnswersAfterEveryEarlierSaveWithTheLowestFailingProvider) {
  Live live;
  live.services->failing = {ProviderId::at(7), ProviderId::at(2)};
  State& s = live.s;
  s.settings.provider = ProviderId::at(7);
  s.update(input::ModelChosen{"m7"}, t0);
  s.settings.provider = ProviderId::at(2);
  s.update(input::ModelChosen{"m2"}, t0);
  s.saving[openai] = model("unconfirmed");

  auto [tx, rx] = jobs::OneShot<std::optional<std::string>>::make();
  ASSERT_TRUE(flush_for_close(s, std::move(tx)));
  // Both edited providers fail. The answer names gemini at position 2 and not position 7, although
  // the edit for 7 was made first.
  EXPECT_EQ(answer_of(rx), std::string(kSaveFailed) + " gemini");
  // Flush sends the resting edits without waiting out their 600 ms. No poll has run since, so none
  // of the four requests has been counted off yet.
  EXPECT_EQ(s.in_flight, 4u) << "two edits, one save sent again, and Flush";
}

TEST(AssistantSettingsClose, AWorkerThatDoesNotAnswerIsWaitedForOnlyUpToTheBound) {
  Live live;
  State& s = live.s;
  live.services->hold = true;
  s.update(input::ModelChosen{"m"}, t0);
  auto [tx, rx] = jobs::OneShot<std::optional<std::string>>::make();
  ASSERT_TRUE(flush_for_close(s, std::move(tx), 20ms));
  EXPECT_EQ(answer_of(rx), std::string(kFlushTimedOut));
  // The loop in save has no bound of its own, so the worker could not finish if hold stayed set.
  live.services->hold = false;
}

// A provider chosen in a terminal while the window runs moves the file's
// stamp: the section reads the settings again when asked.
TEST(AssistantSettingsLoad, ASaveByAnotherProcessIsReadAgain) {
  Live live;
  State& s = live.s;
  s.set_visible(false);
  EXPECT_EQ(s.settings.provider, std::nullopt);
  s.ensure_loaded();
  EXPECT_FALSE(s.loading) << "nothing changed: nothing to read";
  live.services->chosen = ProviderId::at(7);
  // The changed stamp is what makes ensure_loaded read again. The new choice is put in place
  // first, so the load it causes finds it.
  live.services->stamp = 42;
  s.ensure_loaded();
  EXPECT_TRUE(s.loading);
  for (int i = 0; i < 2000 && s.loading; ++i) {
    s.poll(t0);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(s.settings.provider, ProviderId::at(7));
}

// Closing the window while a provider's test never answers gives the test
// up, so that the worker comes to the saves well within the bound.
TEST(AssistantSettingsClose, ATestThatNeverAnswersGivesWayToTheSaves) {
  Live live;
  State& s = live.s;
  live.services->silent = true;
  s.settings.provider = kOnDevice;
  s.update(input::TestConnection{}, t0);
  ASSERT_TRUE(s.testing);
  // Gives the worker time to enter the test, so that closing has to interrupt a running test and
  // not one still in the queue.
  std::this_thread::sleep_for(20ms);  // the worker is in the test
  auto [tx, rx] = jobs::OneShot<std::optional<std::string>>::make();
  // The bound of 5 s is shorter than the silent test's own limit of about ten. Without the
  // cancellation the bound would answer first, and its text would fail the comparison with
  // nullopt.
  ASSERT_TRUE(flush_for_close(s, std::move(tx), 5s));
  EXPECT_EQ(answer_of(rx), std::nullopt) << "answered by the worker, not by the bound";
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::settings
