// The assistant settings section as the tick keeps it: provider edits passed
// on once they have rested, the worker's replies applied by kind (older
// revisions and other providers never overwrite newer state), and a worker
// that went away reset so that the next use starts a new one.
#include <gtest/gtest.h>

#include "fixtures/scoped_env.hpp"
#include "gui/features/assistant/settings.hpp"

namespace rudivedava::gui::features::assistant::settings {
namespace {

using namespace std::chrono_literals;

const Instant t0{std::chrono::seconds(100)};
const ProviderId openai = ProviderId::at(0), claude = ProviderId::at(1), gemini = ProviderId::at(2);

ProviderSettings model(std::string m) {
  ProviderSettings p;
  p.model = std::move(m);
  return p;
}

// A section with a worker whose ends the test holds.
struct Section {
  State s;
  std::optional<jobs::Channel<Reply>::Sender> replies;
  jobs::Channel<Request>::Receiver asked;
  Section() {
    auto [rtx, rrx] = jobs::Channel<Reply>::make();
    auto [qtx, qrx] = jobs::Channel<Request>::make();
    replies.emplace(std::move(rtx));
    s.worker.emplace(std::move(rrx));
    s.requests.emplace(std::move(qtx));
    asked = std::move(qrx);
  }
  std::vector<Request> requests() {
    std::vector<Request> out;
    std::optional<Request> r;
    while (asked.try_receive(r) == jobs::Channel<Request>::Poll::value) out.push_back(std::move(*r));
    return out;
  }
  void reply(Reply r) {
    replies->send(std::move(r));
    s.take_replies();
  }
};

TEST(AssistantSettings, AnEditIsPassedOnOnce600msAfterItsLastChange) {
  Section x;
  x.s.resting[1] = {model("a"), t0};
  x.s.pass_rested_edits(t0 + 400ms);
  x.s.resting[1] = {model("b"), t0 + 400ms};  // a second edit of the same provider
  x.s.resting[2] = {model("g"), t0 + 500ms};
  x.s.pass_rested_edits(t0 + 999ms);
  EXPECT_TRUE(x.requests().empty());
  EXPECT_EQ(x.s.resting.size(), 2u);

  x.s.pass_rested_edits(t0 + 1000ms);
  const auto sent = x.requests();
  ASSERT_EQ(sent.size(), 1u) << "handed on once, 600 ms after the second edit";
  const auto* save = std::get_if<request::Save>(&sent[0]);
  ASSERT_TRUE(save);
  EXPECT_EQ(save->provider, claude);
  EXPECT_EQ(save->settings.model, "b");
  EXPECT_EQ(x.s.unsaved.at(claude).model, "b");
  EXPECT_EQ(x.s.resting.count(2), 1u) << "the younger edit stays";
  EXPECT_EQ(x.s.in_flight, 1u);
}

TEST(AssistantSettings, ALoadedReplyIsDroppedWhenItCouldOverwriteNewerState) {
  Settings stored;
  stored.providers[claude].saved_key = true;
  const struct {
    const char* name;
    bool loaded, key_test;
    std::uint64_t requested, revision;
    bool applied;
  } cases[] = {
      {"first load during a key test", false, true, 5, 3, true},
      {"reload during a key test", true, true, 3, 3, false},
      {"reload of an older revision", true, false, 4, 3, false},
      {"reload of the requested revision", true, false, 3, 3, true},
  };
  for (const auto& c : cases) {
    Section x;
    x.s.loaded = c.loaded;
    x.s.loading = true;
    x.s.key_test = c.key_test;
    x.s.requested_revision = c.requested;
    x.s.key_notice = "API key saved in the OS credential store.";
    x.reply(reply::Loaded{stored, c.revision});
    EXPECT_FALSE(x.s.loading) << c.name;
    EXPECT_EQ(x.s.loaded_revision == c.revision, c.applied) << c.name;
    EXPECT_EQ(x.s.rows.count(claude) == 1, c.applied) << c.name;
    EXPECT_EQ(!x.s.key_notice, c.applied) << c.name;
    if (c.applied) {
      EXPECT_TRUE(x.s.loaded) << c.name;
      EXPECT_TRUE(x.s.rows.at(claude).key_saved) << c.name;
    }
  }
}

TEST(AssistantSettings, RepliesForOtherProvidersOnlyTouchTheirRows) {
  Section x;
  x.s.status_check = x.s.key_test = true;
  // No provider selected counts as provider 1 (claude).
  x.reply(reply::Status{gemini, {gemini, "gemini status", false}});
  EXPECT_FALSE(x.s.status);
  EXPECT_FALSE(x.s.status_check);
  x.reply(reply::Status{claude, {claude, "claude status", true}});
  ASSERT_TRUE(x.s.status);
  EXPECT_EQ(x.s.status->summary, "claude status");

  x.reply(reply::KeyChanged{gemini, reply::KeyOutcome::stored, CredentialStatus{gemini, "stored", true},
                            sys::SecretBuffer("gk")});
  EXPECT_TRUE(x.s.rows.at(gemini).key_saved);
  EXPECT_TRUE(x.s.providers.at(gemini).saved_key);
  EXPECT_FALSE(x.s.key_notice) << "not the selected provider";
  EXPECT_EQ(x.s.key_inputs.at(gemini).view(), "gk");

  x.reply(reply::KeyChanged{claude, reply::KeyOutcome::removed, CredentialStatus{claude, "removed", false},
                            sys::SecretBuffer()});
  EXPECT_EQ(x.s.key_notice, "Saved API key removed. Environment variables still take precedence.");
  EXPECT_EQ(x.s.status->summary, "removed");
  EXPECT_FALSE(x.s.rows.at(claude).key_saved);

  x.reply(reply::KeyChanged{claude, reply::KeyOutcome::failed, std::string("Could not reach the credential store."),
                            sys::SecretBuffer()});
  EXPECT_EQ(x.s.status_text, "Could not reach the credential store.");
  EXPECT_EQ(x.s.status->summary, "removed") << "a failure keeps the last status";

  x.reply(reply::Tested{openai, true, CredentialStatus{openai, "works", true}, {true, "ok"}, sys::SecretBuffer()});
  EXPECT_FALSE(x.s.key_test);
  EXPECT_TRUE(x.s.rows.at(openai).working);
  EXPECT_FALSE(x.s.test) << "not the selected provider";
  x.reply(reply::Tested{claude, false, std::nullopt, {false, "401"}, sys::SecretBuffer()});
  EXPECT_EQ(x.s.test, (TestOutcome{false, "401"}));
  EXPECT_FALSE(x.s.rows[claude].working);
  EXPECT_EQ(x.s.status->summary, "removed") << "no status came back";
}

TEST(AssistantSettings, SavedRepliesClearTheEditsTheyMatch) {
  Section x;
  x.s.unsaved[claude] = model("b");
  x.s.unsaved[gemini] = model("g");
  x.s.status_text = "Saving…";
  x.reply(reply::Saved{claude, model("older")});
  EXPECT_EQ(x.s.unsaved.count(claude), 1u) << "saved something older than the edit";
  x.reply(reply::Saved{claude, model("b")});
  EXPECT_EQ(x.s.unsaved.count(claude), 0u);
  EXPECT_EQ(x.s.status_text, "Saving…");
  x.reply(reply::Saved{gemini, std::string("assistant.json is read-only")});
  EXPECT_EQ(x.s.status_text, "assistant.json is read-only");
  x.reply(reply::Saved{gemini, model("g")});
  EXPECT_TRUE(x.s.unsaved.empty());
  EXPECT_FALSE(x.s.status_text);
}

TEST(AssistantSettings, AnAwaitedProfileRegionRecomputesTheFieldsWhileEditing) {
  rdv_fixtures::ScopedEnv profile{"AWS_PROFILE", "lab"};
  Section x;
  x.s.editing = true;
  x.s.profile_lookups = {"lab", "other"};
  x.s.awaited_profile = "lab";
  x.reply(reply::ProfileRegion{"other", "us-east-1"});
  EXPECT_EQ(x.s.awaited_profile, "lab");
  EXPECT_TRUE(x.s.field_defaults.empty());
  x.reply(reply::ProfileRegion{"lab", "eu-west-1"});
  EXPECT_FALSE(x.s.awaited_profile);
  EXPECT_TRUE(x.s.profile_lookups.empty());
  EXPECT_EQ(x.s.field_defaults, (std::map<std::string, std::string>{{"profile", "lab"}, {"region", "eu-west-1"}}));
}

TEST(AssistantSettings, AWorkerThatWentAwayIsReportedOnlyWithRequestsInFlight) {
  for (const std::uint32_t in_flight : {0u, 2u}) {
    Section x;
    x.s.loaded = x.s.loading = x.s.status_check = x.s.key_test = true;
    x.s.in_flight = in_flight;
    x.s.awaited_profile = "lab";
    x.replies->send(reply::Status{claude, {claude, "ok", true}});
    x.replies.reset();
    x.s.take_replies();
    EXPECT_EQ(x.s.status->summary, "ok") << "the waiting reply is applied first";
    EXPECT_EQ(x.s.status_text.has_value(), in_flight > 0);
    if (in_flight) EXPECT_EQ(x.s.status_text, "The assistant Settings worker stopped.");
    EXPECT_FALSE(x.s.worker);
    EXPECT_FALSE(x.s.requests);
    EXPECT_FALSE(x.s.loaded || x.s.loading || x.s.status_check || x.s.key_test);
    EXPECT_EQ(x.s.in_flight, 0u);
    EXPECT_FALSE(x.s.awaited_profile);
  }
}

TEST(AssistantSettings, AReloadIsDueOnlyForANewRevisionWithNothingInHand) {
  const struct {
    bool loading, editing;
    std::uint32_t in_flight;
    std::uint64_t loaded, stored;
    bool due;
  } cases[] = {{false, false, 0, 3, 4, true}, {false, false, 0, 4, 4, false}, {true, false, 0, 3, 4, false},
               {false, true, 0, 3, 4, false}, {false, false, 1, 3, 4, false}};
  for (const auto& c : cases) {
    State s;
    s.loading = c.loading;
    s.editing = c.editing;
    s.in_flight = c.in_flight;
    s.loaded_revision = c.loaded;
    EXPECT_EQ(worker::reload_due(s, c.stored), c.due) << c.loading << c.editing << c.in_flight << c.loaded;
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::settings
