// Discovery's update on its own state: what a search and a network scan
// send and how their replies read, what an answer keeps, loses and says,
// the pace of the quiet rediscoveries, and the welcome view's highlights.
#include "gui/features/discovery/discovery.hpp"

#include <gtest/gtest.h>


#include "gui/features/discovery/discovery_view.hpp"
#include "gui/features/discovery/report.hpp"
#include "gui/features/insets.hpp"
#include "gui/features/keeping_session.hpp"
#include "gui/features/laid.hpp"
#include "gui/features/published.hpp"
#include "gui/scene/words.hpp"

namespace rudivedava::gui::features::discovery {
namespace {

using namespace std::chrono_literals;
using Stub = fixtures::KeepingSession;
using fixtures::published;

// Gives each record nothing but an id, so what the tests say about found, lost and unchanged
// cameras rests on ids alone.
std::vector<types::CameraInfo> cameras(std::vector<std::string> ids) {
  std::vector<types::CameraInfo> out;
  for (auto& id : ids) {
    types::CameraInfo c;
    c.id = std::move(id);
    out.push_back(std::move(c));
  }
  return out;
}

// Drives the feature as the window would: a message goes through `update`, the timed work through
// `rediscovery_upkeep`, and both act on the same `state`. Requests end up in `stub`, where `ops`
// and `count` read them back.
struct Fixture {
  std::shared_ptr<Stub> stub = std::make_shared<Stub>();
  std::shared_ptr<runtime::Threads> threads = std::make_shared<runtime::Threads>(std::chrono::seconds(2));
  completion::Sender sender{stub, session::SessionActor::process(session::ProcessRole::desktop), threads};
  // The clock moves only when a test or `due` sets it, so waits such as 8 s can be compared
  // exactly.
  Instant now{std::chrono::seconds(1000)};
  bool include_simulator = true;
  // Focused from the start, because a rediscovery does not begin without focus.
  Pace pace{.focused = true};
  State state;

  bool covered = false, guide_sheet_open = false, camera_connected = false, notice_shown = false;
  // Built anew for every call, so a test can change `now`, `covered` or another flag between two
  // messages and the next one sees it.
  Context context() const {
    return {.now = now,
            .include_simulator = include_simulator,
            .covered = covered,
            .guide_sheet_open = guide_sheet_open,
            .camera_connected = camera_connected,
            .notice_shown = notice_shown};
  }
  Update operator()(Msg m) { return update(state, m, context(), sender); }
  Update tick() { return rediscovery_upkeep(state, context(), pace, sender); }
  // The answer to the search under way, as the session's list.
  Update found(std::vector<std::string> ids, std::vector<std::string> warnings = {}) {
    // Hands the answer straight to `update` and leaves the stub's reply alone. `told` stays empty,
    // so a notice that appears after this call was made by `update` itself.
    return (*this)(
        Discovered{.background = background(), .devices = cameras(std::move(ids)), .warnings = std::move(warnings)});
  }
  Update failed(std::string why) {
    return (*this)(Discovered{.background = background(), .error = Error(std::move(why))});
  }
  // Whether the search under way is a rediscovery the tick started.
  bool background() const { return !last_asked; }
  // Says who started the latest search, and through `background` marks the answers that `found`
  // and `failed` build. A test that starts a search with `tick` has to set it by hand.
  bool last_asked = true;
  Update ask() {
    last_asked = true;
    return (*this)(DiscoverCameras{});
  }
  // Jumps the clock to the very moment the next rediscovery is due and ticks once. `rediscover_at`
  // must hold a value, so an answer has to have come in before the first call.
  Update due() {
    now = *state.rediscover_at;
    const auto sent = ops().size();
    Update u = tick();
    // Changes the mark only if the tick really sent something; a tick that sends nothing leaves
    // the earlier search as the one to be answered.
    if (ops().size() > sent) last_asked = false;
    return u;
  }
  // Copies the names while holding the stub's lock, so the caller can compare them after it is
  // released.
  std::vector<std::string> ops() {
    std::vector<std::string> out;
    std::lock_guard l(stub->lock);
    for (const auto& s : stub->sent) out.push_back(s.op);
    return out;
  }
  std::size_t count(std::string_view op) {
    const auto all = ops();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), op));
  }
};


// Follows one search all the way round: the request recorded by the stub, the reply set on it, the
// message the task publishes, and that message fed back to `update`.
TEST(DiscoverySearch, OneSearchAtATimeItsReplyReadAsTheRecord) {
  Fixture f;
  const Update first = f.ask();
  EXPECT_TRUE(events::raised<events::Operation>(first.events)) << "what was said about the last one goes";
  EXPECT_TRUE(f.state.searching);
  EXPECT_FALSE(events::raised<events::Operation>(f.ask().events)) << "a second search while one runs";
  ASSERT_EQ(f.ops(), std::vector<std::string>{"discover"});
  const auto& sent = std::get<session::Discover>(f.stub->sent[0].fields);
  EXPECT_EQ(sent.timeout_ms, 1100u);
  // Comes from `include_simulator`, which the fixture leaves on.
  EXPECT_TRUE(sent.simulated);

  types::CameraInfo sim;
  sim.id = "sim:0";
  json::Value devices = json::Value::array();
  // The device is written by the record's own `to_value`, so the reply has the form that the
  // reading side expects.
  devices.push_back(sim.to_value());
  f.stub->replies[0].set_value({{"devices", devices}, {"warnings", json::Value::array({"GigE: no interface"})}});
  const auto answer = published(first.task);
  ASSERT_TRUE(answer);
  const auto* d = std::get_if<Discovered>(&*answer);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->background);
  EXPECT_FALSE(d->error);
  ASSERT_EQ(d->devices.size(), 1u);
  EXPECT_EQ(d->devices[0].id, "sim:0");
  EXPECT_EQ(d->warnings, std::vector<std::string>{"GigE: no interface"});
  // The person's search says what it found, with its warnings.
  ASSERT_TRUE(d->told);
  // The text carries the two counts in the singular, the warning itself goes to the detail, and
  // one warning is enough to raise the level although a camera was found.
  EXPECT_EQ(d->told->text, "Found 1 camera · 1 warning");
  EXPECT_EQ(d->told->detail, "GigE: no interface");
  EXPECT_EQ(d->told->level, notice::Level::warning);
  // The message brings its notice ready made in `told`; `update` passes it on as an event.
  const Update found = f(*d);
  ASSERT_TRUE(events::find<events::Notice>(found.events));
  EXPECT_EQ(events::find<events::Notice>(found.events)->text, "Found 1 camera · 1 warning");
  // What a search found is told of the window's own accord.
  EXPECT_TRUE(events::find<events::Notice>(found.events)->routine);
}

// A reply of the wrong shape must become an error on the message, not an empty list, which would
// read as a search that found no cameras.
TEST(DiscoverySearch, AReplyThatDoesNotReadIsTheSearchsFailure) {
  // The wrong shapes in turn: a text where the list of devices belongs, a device whose id is a
  // number, a warning that is a number, and a reply that is a list instead of an object.
  const json::Value replies[] = {
      json::Value{{"devices", "none"}},
      json::Value{{"devices", json::Value::array({json::Value{{"id", 7}}})}},
      json::Value{{"warnings", json::Value::array({3})}},
      json::Value::array(),
  };
  for (const auto& reply : replies) {
    // A fresh fixture for each reply, since the search left open by the last one would keep a new
    // one from starting.
    Fixture f;
    const Update u = f.ask();
    f.stub->replies[0].set_value(reply);
    const auto answer = published(u.task);
    ASSERT_TRUE(answer) << json::dump(reply);
    const auto* d = std::get_if<Discovered>(&*answer);
    ASSERT_TRUE(d && d->error) << json::dump(reply);
    // The error names the operation, so its text tells which request got the bad reply.
    EXPECT_NE(d->error->text().find("discover"), std::string::npos) << d->error->text();
  }
}

TEST(DiscoverySearch, AnAnswerKeepsTheListAndAFailureKeepsWhatWasKnown) {
  Fixture f;
  f.ask();
  const Update u = f.found({"sim:1", "sim:0"}, {"GigE: no interface"});
  EXPECT_TRUE(events::raised<events::Operation>(u.events));
  EXPECT_FALSE(events::find<events::Notice>(u.events));
  EXPECT_TRUE(f.state.done);
  EXPECT_FALSE(f.state.searching);
  EXPECT_EQ(f.state.known_cameras.size(), 2u);
  EXPECT_EQ(f.state.warnings, std::vector<std::string>{"GigE: no interface"});
  ASSERT_TRUE(f.state.rediscover_at);
  // The wait is counted from the answer: found at 1000 s, next due at 1008 s.
  EXPECT_EQ(*f.state.rediscover_at - f.now, 8s);

  // A search the person asked for says why it failed; a rediscovery says
  // nothing but the welcome view's reason. Either keeps what was known.
  for (const bool asked : {true, false}) {
    // The two rounds run on one state. The first failure comes at 1001 s and sets the next search
    // for 1009 s; `due` jumps there, and the second failure at 1010 s sets it for 1018 s.
    if (asked) f.ask();
    else f.due();
    f.now += 1s;
    const Update failed = f.failed("no network");
    // Compares whether there is a notice and what it says in one step: an empty optional stands
    // for no notice.
    EXPECT_EQ(events::find<events::Notice>(failed.events)
                  ? std::optional(events::find<events::Notice>(failed.events)->text)
                  : std::nullopt,
              asked ? std::optional<std::string>("Discovery failed: no network") : std::nullopt)
        << asked;
    // A failure answers the person: it is no routine notice.
    if (asked) {
      EXPECT_FALSE(events::find<events::Notice>(failed.events)->routine);
    }
    EXPECT_FALSE(f.state.searching);
    EXPECT_EQ(f.state.known_cameras.size(), 2u) << asked;
    // The reason takes the place of the earlier warnings and is not added to them, so the GigE
    // line is gone after the first failure.
    EXPECT_EQ(f.state.warnings, std::vector<std::string>{"no network"});
    EXPECT_EQ(*f.state.rediscover_at - f.now, 8s);
  }
}

TEST(DiscoverySearch, NothingFoundSaysNothingOverANoticeWhileACameraIsConnected) {
  // The same notice is sent in each case, even with a camera in the list, so whether it is shown
  // depends on the lists and flags and not on its text.
  const Notice nothing{"No cameras found", std::nullopt, {}, notice::Level::info};
  struct Case {
    bool connected, notice_shown;
    std::vector<std::string> found, warnings;
    bool says;
  };
  // The first row is the silent one: connected, a notice showing, no cameras and no warnings. Each
  // later row changes one of these four, and that alone is enough for the notice to be said.
  const Case cases[] = {
      {true, true, {}, {}, false},
      {true, false, {}, {}, true},
      {false, true, {}, {}, true},
      {true, true, {"sim:1"}, {}, true},
      {true, true, {}, {"GigE: no interface"}, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.camera_connected = c.connected;
    f.notice_shown = c.notice_shown;
    f.ask();
    const Update u = f(Discovered{.devices = cameras(c.found), .warnings = c.warnings, .told = nothing});
    EXPECT_EQ((events::find<events::Notice>(u.events) != nullptr), c.says)
        << c.connected << c.notice_shown << c.found.size() << c.warnings.size();
    EXPECT_TRUE(f.state.done) << "what it found is kept all the same";
  }
}

// A refusal is known at once, so the notice comes with the update that asked and not with a later
// message. `searching` must end up false, or the next request would be taken for a second search
// and dropped.
TEST(DiscoverySearch, ARefusedSearchSaysSoAndIsNotUnderWay) {
  Fixture f;
  f.stub->refuse = "the session is busy";
  const Update u = f.ask();
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Discovery failed: the session is busy");
  EXPECT_FALSE(events::raised<events::Operation>(u.events));
  EXPECT_FALSE(f.state.searching);
}

TEST(Rediscovery, SlowsDownWhileNothingChangesAndNotesTheCamerasLost) {
  Fixture f;
  f.ask();
  f.found({"sim:1", "sim:0"});
  for (int round = 1; round <= 3; ++round) {
    f.due();
    // One search from `ask` plus one for each round, so the first round gives 2 and the third
    // gives 4.
    ASSERT_EQ(f.count("discover"), 1u + round) << round;
    EXPECT_TRUE(f.state.searching);
    f.found({"sim:0", "sim:1"});  // the same cameras in another order
  }
  EXPECT_EQ(f.state.unchanged, 3);
  // The third unchanged answer in a row stretches the wait from 8 s to 30 s.
  EXPECT_EQ(*f.state.rediscover_at - f.now, 30s);
  f.due();
  f.found({"sim:0"});
  // A changed list ends the slow pace at once: the count goes back to 0 and the wait to 8 s.
  EXPECT_EQ(f.state.unchanged, 0);
  EXPECT_EQ(*f.state.rediscover_at - f.now, 8s);
  ASSERT_EQ(f.state.lost_cameras.size(), 1u);
  EXPECT_EQ(f.state.lost_cameras[0].id, "sim:1");
  f.due();
  f.found({});
  ASSERT_EQ(f.state.lost_cameras.size(), 1u) << "nothing found marks every known camera lost";
  // The list holds the losses of the latest answer: `sim:1`, noted one answer earlier, is no
  // longer in it.
  EXPECT_EQ(f.state.lost_cameras[0].id, "sim:0");
  // One the person asked for starts the count again and notes no losses.
  f.ask();
  f.found({"sim:2"});
  EXPECT_TRUE(f.state.lost_cameras.empty());
  EXPECT_EQ(f.state.unchanged, 0);
}

TEST(Rediscovery, WaitsForFocusAndForNothingElseGoingOn) {
  Fixture f;
  f.ask();
  f.found({"sim:0"});
  // Three unchanged answers bring on the 30 s wait, so the return to the fast pace further down
  // can be seen.
  for (int i = 0; i < 3; ++i) {
    f.due();
    f.found({"sim:0"});
  }
  ASSERT_EQ(f.state.unchanged, 3);
  const auto before = f.count("discover");
  // Without focus nothing starts, even when due; back in front, 8 s later
  // at the fast pace.
  f.pace.focused = false;
  // 40 s is past the 30 s wait, so the search is overdue and the missing focus is what holds it
  // back.
  f.now += 40s;
  f.tick();
  EXPECT_EQ(f.count("discover"), before);
  f.pace.focused = true;
  // Coming back to the front does not start the overdue search. After this tick the next one is
  // due 8 s from now with the count at 0, so returning to the window does not set off a search at
  // once.
  f.tick();
  EXPECT_EQ(f.count("discover"), before);
  EXPECT_EQ(*f.state.rediscover_at - f.now, 8s);
  EXPECT_EQ(f.state.unchanged, 0);

  // The window busy, a search or a scan under way: nothing starts.
  struct Case {
    const char* what;
    void (*set)(Fixture&, bool on);
  };
  const Case blocked[] = {
      {"the window busy", [](Fixture& x, bool on) { x.pace.busy = on; }},
      {"a search under way", [](Fixture& x, bool on) { x.state.searching = on; }},
      {"a scan under way", [](Fixture& x, bool on) { x.state.scanning = on; }},
  };
  for (const auto& c : blocked) {
    c.set(f, true);
    // One second past the due time, so a tick that sends nothing was stopped by the condition just
    // set and not by the clock.
    f.now = *f.state.rediscover_at + 1s;
    f.tick();
    EXPECT_EQ(f.count("discover"), before) << c.what;
    c.set(f, false);
  }
  // Starts without moving the clock again, which works because the blocked ticks did not push the
  // due time beyond `now`.
  f.tick();
  EXPECT_EQ(f.count("discover"), before + 1) << "once nothing is in the way";

  // A refused rediscovery is tried again later without a word: 8 s, or
  // 30 s once three answers were the same.
  for (std::uint8_t unchanged : {0, 3}) {
    // The search before the first round was started by `tick`, which does not touch this mark.
    // Without the line `found` would present its answer as one the person asked for.
    f.last_asked = false;
    f.found({"sim:0"});
    // Set after `found`, because taking in an answer changes the count itself.
    f.state.unchanged = unchanged;
    f.stub->refuse = "the session is busy";
    const Update u = f.due();
    EXPECT_EQ(*f.state.rediscover_at - f.now, unchanged >= 3 ? 30s : 8s);
    EXPECT_FALSE(events::find<events::Notice>(u.events));
    EXPECT_FALSE(f.state.searching);
    f.stub->refuse.reset();
    // With the refusal lifted the same wait leads to a real search, which the next round's `found`
    // then answers.
    f.due();
  }
}

// Takes one scan through its start, a second request while it runs, a reply that does not read,
// and a refusal, all on one state, so each step relies on what the one before left behind.
TEST(NetworkScan, OneScanAtATimeInTheReportItsFailureKept) {
  Fixture f;
  f.guide_sheet_open = true;
  const Update first = f(ScanNetwork{});
  EXPECT_TRUE(events::raised<events::CloseGuide>(first.events)) << "the guide gives way to the report";
  EXPECT_TRUE(events::raised<events::Operation>(first.events));
  EXPECT_TRUE(f.state.network_open);
  // Closing the guide is left to whoever handles `CloseGuide`; here the test does it by hand, so
  // the next message sees the guide closed.
  f.guide_sheet_open = false;
  const Update again = f(ScanNetwork{});
  EXPECT_FALSE(events::raised<events::CloseGuide>(again.events));
  EXPECT_FALSE(events::raised<events::Operation>(again.events));
  ASSERT_EQ(f.ops(), std::vector<std::string>{"network_scan"});
  EXPECT_EQ(std::get<session::NetworkScan>(f.stub->sent[0].fields).timeout_ms, 1500u);

  // The report comes with the snapshot; a reply that does not read as it
  // fails the scan, kept for the report and said as the scan's failure.
  f.stub->replies[0].set_value(json::Value{{"network_scan", "none"}});
  const auto answer = published(first.task);
  ASSERT_TRUE(answer);
  const auto* n = std::get_if<NetworkScanned>(&*answer);
  ASSERT_TRUE(n && n->error);
  // The answer has been published but not yet handed to `update`, so the state still counts the
  // scan as running. The call below ends it.
  EXPECT_TRUE(f.state.scanning);
  const Update told = f(*answer);
  ASSERT_TRUE(events::find<events::Notice>(told.events));
  EXPECT_TRUE(events::find<events::Notice>(told.events)->text.starts_with("Network scan failed: "))
      << events::find<events::Notice>(told.events)->text;
  // The state keeps the bare reason, while the notice puts "Network scan failed: " in front of it.
  EXPECT_EQ(f.state.network_scan_error, n->error->what());
  EXPECT_FALSE(f.state.scanning);

  // A new scan clears the old failure; one the session refuses leaves its own.
  f.stub->refuse = "the session is busy";
  const Update refused = f(ScanNetwork{});
  ASSERT_TRUE(events::find<events::Notice>(refused.events));
  // A refusal splits the words differently from a bad reply: the text is the short sentence and
  // the reason goes to the detail.
  EXPECT_EQ(events::find<events::Notice>(refused.events)->text, "Network scan failed");
  EXPECT_EQ(events::find<events::Notice>(refused.events)->detail, "the session is busy");
  EXPECT_EQ(f.state.network_scan_error, "the session is busy");
  EXPECT_FALSE(f.state.scanning);
}

// The scan lists an adapter once per IPv4 address; the report lists each
// adapter once, with its addresses in the scan's order.
TEST(NetworkScan, TheReportListsEachAdapterOnceWithItsAddresses) {
  const auto adapter = [](std::string name, std::string address) {
    rudivedava::network::NetworkInterface i;
    i.name = std::move(name);
    i.address = std::move(address);
    return i;
  };
  // `lo` comes twice with `eth0` in between, so the addresses have to be gathered by name; joining
  // neighbours alone would list three adapters. The order follows each name's first appearance.
  const std::vector<rudivedava::network::NetworkInterface> scanned{
      adapter("lo", "127.0.0.1"), adapter("eth0", "10.0.0.5"), adapter("lo", "127.0.0.2")};
  const auto listed = adapters_of(scanned);
  ASSERT_EQ(listed.size(), 2u);
  ASSERT_EQ(listed[0].addresses.size(), 2u);
  EXPECT_EQ(listed[0].addresses[0]->address, "127.0.0.1");
  EXPECT_EQ(listed[0].addresses[1]->address, "127.0.0.2");
  ASSERT_EQ(listed[1].addresses.size(), 1u);
  EXPECT_EQ(listed[1].addresses[0]->name, "eth0");
  EXPECT_TRUE(adapters_of({}).empty());
}

TEST(NetworkScan, TheReportOpensOnlyWithNothingElseInFront) {
  Fixture f;
  // Both ways in are tried while covered: a scan request must neither open the report nor send
  // anything, and a plain request to show the report must not open it either.
  f.covered = true;  // the sign-in sheet
  EXPECT_TRUE(f(ScanNetwork{}).task.empty());
  EXPECT_FALSE(f.state.network_open);
  EXPECT_TRUE(f.ops().empty()) << "no scan starts behind another sheet";
  f(ShowNetworkReport{true});
  EXPECT_FALSE(f.state.network_open);

  f.covered = false;
  f(ShowNetworkReport{true});
  EXPECT_TRUE(f.state.network_open);
  EXPECT_TRUE(f.ops().empty()) << "showing the report scans nothing";
  f(ShowNetworkReport{false});
  EXPECT_FALSE(f.state.network_open);
}

TEST(WelcomeHighlights, FoundCamerasLightUpOneAfterAnother) {
  Fixture f;
  f.ask();
  f.found({"a", "b", "c", "d", "e", "f"});
  const Instant t = f.now;
  EXPECT_TRUE(welcome_upkeep(f.state, t, false));
  auto& marks = f.state.highlights.marks;
  // Each start comes 40 ms after the one before, up to 160 ms: the fifth camera gets 4 × 40 = 160
  // ms and the sixth gets the same, so a long list does not keep its last cameras waiting.
  const std::pair<const char*, std::chrono::milliseconds> want[] = {{"a", 0ms},   {"b", 40ms},  {"c", 80ms},
                                                                    {"d", 120ms}, {"e", 160ms}, {"f", 160ms}};
  for (const auto& [id, delay] : want) {
    // Checked before the lookup below, since `[]` on a map would add a missing id and hide that it
    // was not there.
    ASSERT_TRUE(marks.count(id)) << id;
    EXPECT_EQ(marks[id] - t, delay) << id;
  }
  // The first is coming in; the later ones have not begun.
  auto reveals = welcome_model(f.state, {}, t + 20ms).reveals;
  EXPECT_GT(reveals["a"], 0);
  EXPECT_LT(reveals["a"], 1);
  EXPECT_EQ(reveals["f"], 0);
  EXPECT_TRUE(highlighting(f.state, t + 20ms));
  // 220 ms after its start a highlight is gone; one that starts later stays.
  EXPECT_FALSE(welcome_upkeep(f.state, t + 220ms, false));
  EXPECT_FALSE(marks.count("a"));
  EXPECT_TRUE(marks.count("f"));
  welcome_upkeep(f.state, t + 380ms, false);
  EXPECT_TRUE(marks.empty());
  EXPECT_FALSE(highlighting(f.state, t + 380ms));

  // The same cameras again light nothing; two new ones among them 40 ms
  // apart; fewer cameras light nothing; one that left and came back lights up.
  const auto again = [&](std::vector<std::string> ids) {
    f.now += 1s;
    f.due();
    f.found(std::move(ids));
    return welcome_upkeep(f.state, f.now, false);
  };
  EXPECT_FALSE(again({"a", "b", "c", "d", "e", "f"}));
  EXPECT_TRUE(marks.empty());
  // The delay counts the new cameras and not their places in the list: `x` is the first new one
  // and `y` the second, so they lie 40 ms apart although `b` stands between them.
  EXPECT_TRUE(again({"a", "x", "b", "y"}));
  EXPECT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks["y"] - marks["x"], 40ms);
  f.now += 1s;
  welcome_upkeep(f.state, f.now, false);
  EXPECT_TRUE(again({"a"})) << "the list changed";
  EXPECT_TRUE(marks.empty()) << "fewer cameras, none new";
  // New means not in the answer just before. `x` was found two answers ago but was missing from
  // the last one, so it lights up again.
  again({"a", "x"});
  EXPECT_TRUE(marks.count("x"));
}

TEST(WelcomeHighlights, TheIssuesLineLightsUpOnceAndTheHintReturnsAfterACamera) {
  Fixture f;
  // The issues line has its mark in the same map as the cameras, under a key of its own.
  const std::string mark(welcome::kIssuesMark);
  f.ask();
  f.found({}, {"GigE: no interface on 10.0.0.0/8"});
  welcome_upkeep(f.state, f.now, false);
  ASSERT_TRUE(f.state.highlights.marks.count(mark));
  EXPECT_EQ(f.state.highlights.marks[mark], f.now);
  // 300 ms is past the 220 ms a highlight lasts, so a mark found now would be a second one.
  f.now += 300ms;
  welcome_upkeep(f.state, f.now, false);
  EXPECT_FALSE(f.state.highlights.marks.count(mark)) << "not again while the warnings stay";
  // The line lights up when warnings appear after there were none. "still" replaces a warning
  // already there and lights nothing, the second round clears the warnings, and "new" then counts
  // as a fresh start.
  for (const auto* w : {"still", "", "new"}) {
    f.due();
    f.found({}, *w ? std::vector<std::string>{w} : std::vector<std::string>{});
    welcome_upkeep(f.state, f.now, false);
    EXPECT_EQ(f.state.highlights.marks.count(mark), std::string_view(w) == "new" ? 1u : 0u) << w;
  }
  EXPECT_EQ(welcome_model(f.state, {}, f.now).issues, "new");

  f.state.welcome_dismissed = true;
  welcome_upkeep(f.state, f.now, false);
  EXPECT_TRUE(f.state.welcome_dismissed) << "no camera yet";
  // The last argument tells that a camera is there; with it the dismissal is taken back, so the
  // hint can show again later.
  welcome_upkeep(f.state, f.now, true);
  EXPECT_FALSE(f.state.welcome_dismissed);
}

TEST(WelcomeModel, ShowsTheSearchTheListsAndEveryWarning) {
  Fixture f;
  f.ask();
  EXPECT_TRUE(welcome_model(f.state, {}, f.now).searching);
  f.found({"a", "b"}, {"one", "two"});
  f.due();
  // Leaves `b` as found and `a` as lost, and replaces the two warnings with none.
  f.found({"b"});
  f(ShowAllCameras{});
  WelcomeFacts facts;
  facts.session_cameras = cameras({"s"});
  // Marks the session's camera alone as simulated, so the check below shows that the model asked
  // this function and kept the answer under the right id.
  facts.capabilities = [](const types::CameraInfo& c) {
    types::Capabilities caps;
    caps.simulated = c.id == "s";
    return caps;
  };
  const auto m = welcome_model(f.state, std::move(facts), f.now);
  EXPECT_FALSE(m.searching);
  EXPECT_TRUE(m.show_all);
  ASSERT_EQ(m.remembered.size(), 1u);
  EXPECT_EQ(m.remembered[0].id, "a");
  EXPECT_FALSE(m.issues) << "the latest search had no warnings";
  // `s` and `b` have an entry; `a`, which is merely remembered, gets none.
  EXPECT_EQ(m.capabilities.size(), 2u) << "the session's camera and the found one";
  EXPECT_TRUE(m.capabilities.at("s").simulated);
  f.due();
  f.found({}, {"one", "two"});
  // The warnings are joined in their order, one to a line.
  EXPECT_EQ(welcome_model(f.state, {}, f.now).issues, "one\ntwo");
}

// The network report's sheet opens at start-up and its scan's error waits
// for the cameras; a search with warnings finds the scene's first camera.
TEST(DiscoveryScene, TheReportOpensAtStartUpItsErrorOnceTheCamerasStream) {
  scene::Table<State> words;
  words.add(scene_words());
  State report;
  // One word works in two steps: `start_up` opens the sheet with no error yet, and `live` adds the
  // error to the same state later.
  EXPECT_TRUE(words.start_up(report, "network-error", {}));
  EXPECT_TRUE(report.network_open);
  EXPECT_FALSE(report.network_scan_error);
  EXPECT_TRUE(words.live(report, "network-error", {}));
  ASSERT_TRUE(report.network_scan_error);
  EXPECT_TRUE(report.network_scan_error->starts_with("The network scan worker stopped")) << *report.network_scan_error;

  State found;
  // False does not mean that the word was unknown: the state below has been filled by it. Compare
  // "network-error", which returns true here and has a second step in `live`.
  EXPECT_FALSE(words.start_up(found, "warning", {}));
  ASSERT_EQ(found.known_cameras.size(), 1u);
  EXPECT_EQ(found.known_cameras[0].id, scene::fixture_camera_ids(1).front());
  EXPECT_EQ(found.warnings.size(), 2u);
  EXPECT_FALSE(words.live(found, "warning", {})) << "a start-up word only";
}

// A scan that could not start reads in the report as the workbench's
// error line: the red glyph and the text at 11, in the danger ink.
TEST(NetworkScan, TheReportSaysAFailedScanInTheErrorLine) {
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  // The error is given without a heading; the view itself puts "Network scan failed: " before it.
  const auto sheet = report_view({.error = "the session is shutting down"}, p);
  fixtures::expect_danger_notice(fixtures::Laid(*sheet, {680, 640}, style::theme_for(true, false, false)),
                                 "Network scan failed: the session is shutting down", p);
}

}  // namespace
}  // namespace rudivedava::gui::features::discovery
