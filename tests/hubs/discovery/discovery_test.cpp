/*
 * Lists the cameras of saved hubs and checks what is found, what is warned about and how long
 * earlier answers are reused. Each test saves records in a temporary directory and calls discover,
 * which asks the hubs through the shared cache and waits no longer than its limit. A listing that
 * misses the limit goes on in its own thread and fills the cache later, so tests wait for settled
 * before they rely on it. Time moves by adding skew_s to the cache's clock, so no test has to sit
 * out the ten seconds or ten minutes.
 */
#include "hubs/discovery/discovery.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "fixtures/fake_hub.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "hubs/registry/store.hpp"
#include "scrub/scrub.hpp"

namespace rudivedava::hubs::discovery {
namespace {

using namespace std::chrono_literals;
using registry::Hub;
using registry::Kind;

// A go2rtc server whose answers can be held back until released.
struct Relay {
  // While set, each request waits in the handler in short pauses. The wait also ends when the
  // connection is stopping, so a held request cannot block the server's shutdown.
  std::atomic<bool> hold{false};
  std::atomic<int> asked{0};
  std::string streams = R"({"front door":{},"yard":{}})";
  rdv_fixtures::HttpServer server{[this](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest& r) {
    // Counted before the wait, so held requests are included.
    ++asked;
    while (hold && !c.stopping()) c.pause(10);
    if (r.target == "/api") {
      c.send(rdv_fixtures::json_answer(200, R"({"version":"1.9.4","rtsp":{"listen":""}})"));
    } else if (r.target == "/api/streams") {
      c.send(rdv_fixtures::json_answer(200, streams));
    } else {
      c.send(rdv_fixtures::json_answer(404, "{}"));
    }
  }};
  std::string url() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
};

class HubDiscovery : public ::testing::Test {
 protected:
  Hub hub(const std::string& name, Kind kind, const std::string& url) {
    Hub h;
    h.name = name;
    h.kind = kind;
    h.url = url;
    // These records name a variable that is meant to be unset, so reading the secret fails before
    // the hub can be asked.
    if (kind == Kind::home_assistant) {
      h.secret = registry::SecretStorage::environment;
      h.secret_env = "RUDIVEDAVA_HUB_UNSET_TEST_TOKEN";
    }
    return h;
  }
  void save(const Hub& h) { registry::Store(dir.path()).save(h); }
  Discovered discover(std::chrono::milliseconds limit = 5s) { return discovered_in(cache, threads, dir.path(), limit); }
  // Waits until the cache has an entry for the hub and no listing of it is running. A missing
  // entry counts as not settled, so a listing that has yet to register is not taken for a finished
  // one.
  bool settled(const std::string& name) {
    return rdv_fixtures::wait_for([&] {
      auto e = cache.entry(dir.path(), name);
      return e && !e->in_flight;
    });
  }

  // Declared first and so destroyed last, which keeps the server up until the listing threads have
  // stopped.
  Relay relay;
  rdv_fixtures::TempDir dir{"rdv-hub-discovery"};
  // Has to come before the cache, whose clock reads it. It is atomic because listing threads may
  // read the clock while a test moves it.
  std::atomic<std::int64_t> skew_s{0};
  Cache cache{[this] { return Clock::now() + std::chrono::seconds(skew_s.load()); }};
  runtime::Threads threads;  // after the cache: its listing threads stop first
};

TEST_F(HubDiscovery, NoSavedHubsFindNothingAndKeepNothing) {
  const Discovered d = discover();
  EXPECT_TRUE(d.cameras.empty());
  EXPECT_TRUE(d.warnings.empty());
  EXPECT_EQ(cache.size(dir.path()), 0u);
}

TEST_F(HubDiscovery, ListsEveryHubSortedAndAsksAgainOnlyAfterTenSeconds) {
  save(hub("yard", Kind::go2rtc, relay.url()));
  save(hub("attic", Kind::go2rtc, relay.url()));
  const Discovered d = discover();
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
  // Two hubs with two streams each give four cameras. They are sorted by hub, so attic comes first
  // although yard was saved first, and the space in "front door" is written as %20 in the id.
  ASSERT_EQ(d.cameras.size(), 4u);
  EXPECT_EQ(d.cameras[0].id, "hub:attic/front%20door");
  EXPECT_EQ(d.cameras[0].address, "hub:attic/front%20door");
  EXPECT_EQ(d.cameras[0].serial, "attic/front%20door");
  EXPECT_EQ(d.cameras[0].vendor, "go2rtc");
  EXPECT_EQ(d.cameras[0].model, "front door");
  EXPECT_EQ(d.cameras[0].transport, types::Transport::of("hub"));
  EXPECT_EQ(d.cameras[3].id, "hub:yard/yard");
  // Kept as a measured count, so the test does not depend on how many requests one listing takes.
  const int asked = relay.asked.load();

  // Five seconds later: answered from the cache, nothing asked.
  skew_s = 5;
  EXPECT_EQ(discover().cameras.size(), 4u);
  EXPECT_EQ(relay.asked.load(), asked);

  skew_s = 11;
  EXPECT_EQ(discover().cameras.size(), 4u);
  // At 11 s the answers are past the ten seconds, so both hubs are listed once more and the total
  // exactly doubles.
  EXPECT_EQ(relay.asked.load(), 2 * asked);

  // A hub no longer saved leaves the cache.
  registry::Store(dir.path()).remove("yard");
  // The last listing was made at 11, so 22 makes it 11 s old and due again. Only the two cameras
  // of attic are left.
  skew_s = 22;
  EXPECT_EQ(discover().cameras.size(), 2u);
  EXPECT_EQ(cache.size(dir.path()), 1u);
  // The same directory written differently is the same cache.
  EXPECT_EQ(cache.size(dir.path() / ""), 1u);
}

TEST_F(HubDiscovery, ALateHubShowsWhatItListedUpToTenMinutesEarlier) {
  save(hub("relay", Kind::go2rtc, relay.url()));
  relay.hold = true;
  Discovered d = discover(50ms);
  EXPECT_TRUE(d.cameras.empty());
  EXPECT_EQ(d.warnings, std::vector<std::string>{"hub relay did not answer within 50 ms"});
  relay.hold = false;
  // Without this wait the next call could run into its 50 ms limit before the released answer is
  // stored.
  ASSERT_TRUE(settled("relay"));

  // The late answer filled the cache for the next call.
  d = discover(50ms);
  EXPECT_EQ(d.cameras.size(), 2u);
  EXPECT_TRUE(d.warnings.empty());

  relay.hold = true;
  skew_s = 11;
  // The earlier answer is 11 s old: too old to be used without asking, but young enough to be
  // shown with its age when the relay is late.
  d = discover(50ms);
  EXPECT_EQ(d.cameras.size(), 2u);
  EXPECT_EQ(d.warnings, std::vector<std::string>{"hub relay did not answer within 50 ms; showing cameras listed 11 s ago"});

  skew_s = 612;  // the listing still runs; its earlier answer is too old now
  d = discover(50ms);
  // The answer is now 612 s old, over the 600 s limit, so nothing is shown and the warning no
  // longer mentions an age.
  EXPECT_TRUE(d.cameras.empty());
  EXPECT_EQ(d.warnings, std::vector<std::string>{"hub relay did not answer within 50 ms"});
  relay.hold = false;
}

TEST_F(HubDiscovery, ASavedAgainHubDropsTheAnswerOfItsOldRecord) {
  save(hub("relay", Kind::go2rtc, relay.url()));
  EXPECT_EQ(discover().cameras.size(), 2u);
  relay.hold = true;
  // Makes the first answer due again, so the short call below starts a listing of the old record
  // that is still held when the new record is saved.
  skew_s = 11;
  (void)discover(20ms);
  // Saved again by another address of the same server: another record.
  Hub changed = hub("relay", Kind::go2rtc, "http://localhost:" + std::to_string(relay.server.port()));
  save(changed);
  Discovered d = discover(20ms);
  EXPECT_TRUE(d.cameras.empty()) << "the old record's cameras are gone at once";
  // Changed before hold is cleared. A waiting handler reads streams only after it sees hold go
  // false, so it cannot read the string while it is being written.
  relay.streams = R"({"new":{}})";
  relay.hold = false;
  ASSERT_TRUE(settled("relay"));
  // Puts the clock 11 s past the last listing, so the relay is due to be asked again under the new
  // record.
  skew_s = 22;
  d = discover();
  ASSERT_EQ(d.cameras.size(), 1u);
  EXPECT_EQ(d.cameras[0].id, "hub:relay/new");
}

TEST_F(HubDiscovery, FailuresAndRefusalsBecomeWarnings) {
  // The secret's variable is not set: the hub is never asked.
  rdv_fixtures::HttpServer refusing([](const rdv_fixtures::HttpRequest&) { return rdv_fixtures::json_answer(401, "{}"); });
  save(hub("home", Kind::home_assistant, refusing.url("")));
  Discovered d = discover();
  ASSERT_EQ(d.warnings.size(), 1u);
  EXPECT_TRUE(d.warnings[0].starts_with("Home Assistant hub home: RUDIVEDAVA_HUB_UNSET_TEST_TOKEN")) << d.warnings[0];
  // Zero connections shows that the missing variable was noticed before the hub was contacted.
  EXPECT_EQ(refusing.accepted(), 0);

  // A refused secret marks the hub, which later calls skip.
  Hub open = hub("nvr", Kind::go2rtc, refusing.url(""));
  save(open);
  d = discover();
  ASSERT_EQ(d.warnings.size(), 2u);
  // The warnings follow the hub names here, home before nvr.
  EXPECT_TRUE(d.warnings[1].starts_with("go2rtc hub nvr: ")) << d.warnings[1];
  ASSERT_TRUE(registry::Store(dir.path()).get("nvr").rejected.has_value());
  EXPECT_EQ(registry::Store(dir.path()).get("nvr").rejected->status, 401);
  d = discover();
  ASSERT_EQ(d.warnings.size(), 2u);
  // The marked hub is not asked again, and its warning now stands first, ahead of the one for
  // home.
  EXPECT_EQ(d.warnings[0],
            "go2rtc hub nvr: the secret was refused (HTTP 401); skipped by discovery until `rudivedava hub test nvr` "
            "succeeds");
}

TEST_F(HubDiscovery, WarningsHideRegisteredSecrets) {
  // The hub's own name is the secret, because a warning names its hub. The failed listing on port
  // 1 below supplies a warning to check.
  scrub::register_secret("relay-secret-name");
  save(hub("relay-secret-name", Kind::go2rtc, "http://127.0.0.1:1"));
  const Discovered d = discover();
  ASSERT_EQ(d.warnings.size(), 1u);
  EXPECT_EQ(d.warnings[0].find("relay-secret-name"), std::string::npos) << d.warnings[0];
  EXPECT_NE(d.warnings[0].find("<redacted>"), std::string::npos) << d.warnings[0];
}

}  // namespace
}  // namespace rudivedava::hubs::discovery
