// Camera changes in the window's history as the session reports them: a
// change held once whoever reports it, other clients' changes brought in,
// undo and redo done elsewhere followed, batches split when their cameras
// part ways, cameras that left taken out, busy cameras left for later, and
// the session's wall-clock times placed on the window's clock.
#include "gui/local_history/camera_history.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::local_history::camera_history {
namespace {

using namespace std::chrono_literals;

// The session's clock reads 1,000 s after the epoch when the window's reads 10,000 s.
constexpr std::uint64_t kWallNow = 1'000'000'000;
const Instant kNow = Instant{} + 10'000s;
const Instant kStarted = Instant{} + 9'000s;
const Clocks kClocks{kWallNow, kNow, kStarted};

// A change `ago` before now on the session's clock.
std::uint64_t ago(std::chrono::seconds s) { return kWallNow - static_cast<std::uint64_t>(s.count()) * 1'000'000; }

replies::CameraHistoryEntry reported(std::string token, bool applied, std::uint64_t at_us, std::string kind = "set",
                                     std::optional<std::string> feature = "ExposureTime") {
  replies::CameraHistoryEntry e;
  e.token = std::move(token);
  e.label = "Set " + feature.value_or(kind);
  e.kind = std::move(kind);
  e.feature = std::move(feature);
  e.applied = applied;
  e.last_changed_at_us = at_us;
  return e;
}

session::CameraSnapshot camera(std::string id, std::vector<replies::CameraHistoryEntry> entries) {
  session::CameraSnapshot c;
  c.info.id = std::move(id);
  c.history.entries = std::move(entries);
  return c;
}

Change change(std::string camera, std::string token, std::uint64_t at_us, std::string label = "Set ExposureTime") {
  return {std::move(camera), std::move(token), std::move(label), "set:ExposureTime", at_us};
}

Entry batch_of(std::vector<Change> changes, Instant at) {
  return Entry{"Start stream on 3 cameras", std::nullopt, CameraBatch{std::move(changes)}, at};
}

// The tokens of a side in list order; a batch as its tokens joined by "+".
std::vector<std::string> tokens(const std::deque<Entry>& side) {
  std::vector<std::string> out;
  for (const auto& e : side) {
    if (const auto* c = std::get_if<CameraChange>(&e.edit)) out.push_back(c->change.token);
    else if (const auto* b = std::get_if<CameraBatch>(&e.edit)) {
      std::string joined;
      for (const auto& c : b->changes) joined += (joined.empty() ? "" : "+") + c.token;
      out.push_back(joined);
    } else out.push_back("local");
  }
  return out;
}

using Tokens = std::vector<std::string>;

struct Merge {
  History history;
  KnownChanges known;
  Waiting waiting;
  // Whether anything moved.
  bool operator()(const std::vector<session::CameraSnapshot>& cameras) {
    return sync_camera_history(history, known, cameras, waiting, kClocks);
  }
};

TEST(CameraHistoryMerge, OwnChangeIsHeldOnceAndStaysPut) {
  Merge m;
  const Instant sent = kNow - 1s;
  record_change(m.history, m.known, change("cam", "t1", ago(2s)), sent);
  record_change(m.history, m.known, change("cam", "t1", ago(2s)), sent + 1s);  // reported twice
  EXPECT_EQ(m.known.at("t1"), (ChangeState{true, ago(2s)}));
  m({camera("cam", {reported("t1", true, ago(2s))})});
  ASSERT_EQ(tokens(m.history.undo), Tokens{"t1"});
  EXPECT_EQ(m.history.undo[0].at, sent);
  EXPECT_TRUE(m.history.redo.empty());
}

TEST(CameraHistoryMerge, FollowsUndoAndRedoDoneElsewhere) {
  Merge m;
  record_change(m.history, m.known, change("cam", "t1", ago(30s)), kNow - 30s);
  record_change(m.history, m.known, change("cam", "t2", ago(20s)), kNow - 20s);
  m.history.redo.push_back(Entry{"older undone", std::nullopt, CameraChange{change("cam", "t0", ago(40s))}, kNow - 40s});
  auto t0 = reported("t0", false, ago(40s));
  m.known["t0"] = {false, ago(40s)};

  // The command line undoes t1: it goes to the end of redo, next to redo.
  m({camera("cam", {t0, reported("t1", false, ago(5s)), reported("t2", true, ago(20s))})});
  EXPECT_EQ(tokens(m.history.undo), Tokens{"t2"});
  EXPECT_EQ(tokens(m.history.redo), (Tokens{"t0", "t1"}));
  EXPECT_EQ(m.history.redo.back().at, kNow - 5s);

  // And redoes it: back on the undo side in time order, redo left as it was.
  m({camera("cam", {t0, reported("t1", true, ago(1s)), reported("t2", true, ago(20s))})});
  EXPECT_EQ(tokens(m.history.undo), (Tokens{"t2", "t1"}));
  EXPECT_EQ(tokens(m.history.redo), Tokens{"t0"});

  // The same snapshot again moves nothing.
  const auto undo = tokens(m.history.undo);
  EXPECT_FALSE(m({camera("cam", {t0, reported("t1", true, ago(1s)), reported("t2", true, ago(20s))})}));
  EXPECT_EQ(tokens(m.history.undo), undo);
}

TEST(CameraHistoryMerge, BringsInOtherClientsChanges) {
  // An agent's set: on the undo side under the session's label, and what
  // could be redone goes as after any new edit.
  Merge m;
  m.history.redo.push_back(Entry{"undone", std::nullopt, CameraChange{change("cam", "t0", ago(40s))}, kNow - 40s});
  m.known["t0"] = {false, ago(40s)};
  m({camera("cam", {reported("t0", false, ago(40s)), reported("agent", true, ago(3s))})});
  ASSERT_EQ(tokens(m.history.undo), Tokens{"agent"});
  const auto& c = std::get<CameraChange>(m.history.undo[0].edit).change;
  EXPECT_EQ(m.history.undo[0].label, "Set ExposureTime");
  EXPECT_EQ(c, (Change{"cam", "agent", "Set ExposureTime", "set:ExposureTime", ago(3s)}));
  EXPECT_EQ(m.history.undo[0].at, kNow - 3s);
  EXPECT_TRUE(m.history.redo.empty());

  // A change never seen here that is already undone goes straight to redo,
  // placed by its time among the others (newest first).
  Merge r;
  for (auto [token, age] : {std::pair{"new", 10s}, {"old", 50s}}) {
    r.history.redo.push_back(
        Entry{token, std::nullopt, CameraChange{change("cam", token, ago(age))}, kNow - age});
    r.known[token] = {false, ago(age)};
  }
  r({camera("cam", {reported("new", false, ago(10s)), reported("old", false, ago(50s)),
                    reported("middle", false, ago(30s))})});
  EXPECT_EQ(tokens(r.history.redo), (Tokens{"new", "middle", "old"}));
  EXPECT_TRUE(r.history.undo.empty());
}

TEST(CameraHistoryMerge, SessionKindsAndTheJobsTheyReplayAs) {
  struct Case {
    std::string kind;
    std::optional<std::string> feature, job;
  } cases[] = {
      {"start", std::nullopt, "start"},       {"stop", std::nullopt, "stop"},
      {"auto", std::nullopt, "auto"},         {"manual", std::nullopt, "manual"},
      {"balance", std::nullopt, "balance"},   {"set", "Gain", "set:Gain"},
      {"set_many", std::nullopt, "set_many"}, {"apply_setup", std::nullopt, "apply_setup"},
      {"set", std::nullopt, std::nullopt},    {"execute", "TriggerSoftware", std::nullopt},
      {"write_memory", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Merge m;
    const std::vector cams{camera("cam", {reported("t", true, ago(1s), c.kind, c.feature)})};
    m(cams);
    SCOPED_TRACE(c.kind + " " + c.feature.value_or("-"));
    if (!c.job) {
      EXPECT_TRUE(m.history.undo.empty());
      // Looked at once: known, so a later merge passes it by.
      EXPECT_EQ(m.known.at("t"), (ChangeState{true, ago(1s)}));
      continue;
    }
    ASSERT_EQ(m.history.undo.size(), 1u);
    EXPECT_EQ(std::get<CameraChange>(m.history.undo[0].edit).change.job, *c.job);
  }
}

TEST(CameraHistoryMerge, BatchesSplitWhenTheirCamerasPartWays) {
  const std::vector three{change("a", "ta", ago(60s), "Start stream"), change("b", "tb", ago(60s), "Start stream"),
                          change("c", "tc", ago(60s), "Start stream")};
  // A batch on three cameras of which one part was undone elsewhere: two
  // entries on the undo side, one on redo, each under its own label.
  Merge m;
  m.history.record(batch_of(three, kNow - 60s));
  for (const auto& c : three) m.known[c.token] = {true, c.last_changed_at_us};
  m({camera("a", {reported("ta", true, ago(60s), "start", std::nullopt)}),
     camera("b", {reported("tb", false, ago(5s), "start", std::nullopt)}),
     camera("c", {reported("tc", true, ago(60s), "start", std::nullopt)})});
  EXPECT_EQ(tokens(m.history.undo), (Tokens{"ta", "tc"}));
  EXPECT_EQ(tokens(m.history.redo), Tokens{"tb"});
  for (const auto* side : {&m.history.undo, &m.history.redo})
    for (const auto& e : *side) EXPECT_EQ(e.label, "Start stream");

  // A batch undone as a whole moves as one, with its latest member.
  Merge whole;
  whole.history.record(batch_of(three, kNow - 60s));
  for (const auto& c : three) whole.known[c.token] = {true, c.last_changed_at_us};
  whole({camera("a", {reported("ta", false, ago(7s), "start", std::nullopt)}),
         camera("b", {reported("tb", false, ago(6s), "start", std::nullopt)}),
         camera("c", {reported("tc", false, ago(5s), "start", std::nullopt)})});
  EXPECT_TRUE(whole.history.undo.empty());
  ASSERT_EQ(tokens(whole.history.redo), Tokens{"ta+tb+tc"});
  EXPECT_EQ(whole.history.redo[0].at, kNow - 5s);

  // This window undid one part itself before the rest failed and its
  // rollback failed too: the state is known, yet the part must still go
  // to the redo side, or undoing it again would be refused.
  Merge rolled;
  rolled.history.record(batch_of(three, kNow - 60s));
  for (const auto& c : three) rolled.known[c.token] = {true, c.last_changed_at_us};
  rolled.known["tc"] = {false, ago(5s)};
  EXPECT_TRUE(rolled({camera("a", {reported("ta", true, ago(60s), "start", std::nullopt)}),
                      camera("b", {reported("tb", true, ago(60s), "start", std::nullopt)}),
                      camera("c", {reported("tc", false, ago(5s), "start", std::nullopt)})}));
  EXPECT_EQ(tokens(rolled.history.undo), (Tokens{"ta", "tb"}));
  EXPECT_EQ(tokens(rolled.history.redo), Tokens{"tc"});
}

TEST(CameraHistoryMerge, SplittingABatch) {
  const std::vector two{change("a", "ta", 1, "Start A"), change("b", "tb", 1, "Start B")};
  const auto a_on = reported("ta", true, 1), a_off = reported("ta", false, 1), b_on = reported("tb", true, 1);
  using Reports = std::vector<Reported>;
  struct Case {
    const char* what;
    std::vector<Change> changes;
    Reports reports;
    std::optional<Tokens> parts;
  } cases[] = {
      {"all applied", two, {{"a", &a_on}, {"b", &b_on}}, std::nullopt},
      {"mixed", two, {{"a", &a_off}, {"b", &b_on}}, Tokens{"ta", "tb"}},
      {"one no longer reported", two, {{"b", &b_on}}, Tokens{"tb"}},
      {"none reported", two, {}, Tokens{}},
      {"no changes", {}, {{"a", &a_on}}, Tokens{}},
  };
  for (const auto& c : cases) {
    const auto parts = split_batch(c.changes, c.reports);
    ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.what;
    if (!parts) continue;
    Tokens got;
    for (const auto& p : *parts) got.push_back(p.token);
    EXPECT_EQ(got, *c.parts) << c.what;
  }
  // The parts keep their own labels.
  const Reports mixed{{"a", &a_off}, {"b", &b_on}};
  EXPECT_EQ(split_batch(two, mixed)->at(1).label, "Start B");
}

TEST(CameraHistoryMerge, ACameraThatLeftTakesItsEntriesAlong) {
  Merge m;
  record_change(m.history, m.known, change("gone", "g1", ago(50s)), kNow - 50s);
  record_change(m.history, m.known, change("stays", "s1", ago(40s)), kNow - 40s);
  m.history.record(batch_of({change("gone", "g2", ago(30s)), change("stays", "s2", ago(30s))}, kNow - 30s));
  m.known["g2"] = m.known["s2"] = {true, ago(30s)};
  m.history.redo.push_back(Entry{"undone", std::nullopt, CameraChange{change("gone", "g3", ago(20s))}, kNow - 20s});
  m.known["g3"] = {false, ago(20s)};

  m({camera("stays", {reported("s1", true, ago(40s)), reported("s2", true, ago(30s))})});
  EXPECT_EQ(tokens(m.history.undo), (Tokens{"s1", "s2"}));  // the batch's other part stays, alone
  EXPECT_TRUE(m.history.redo.empty());
  EXPECT_EQ(m.known.size(), 2u);
}

TEST(CameraHistoryMerge, WaitsForOperationsUnderWay) {
  const std::vector cams{camera("busy", {reported("b1", true, ago(2s))}),
                         camera("free", {reported("f1", true, ago(1s))})};
  // A set running on a camera: its entries wait for a later merge.
  Merge m;
  m.waiting.cameras = {"busy"};
  m(cams);
  EXPECT_EQ(tokens(m.history.undo), Tokens{"f1"});
  EXPECT_FALSE(m.known.contains("b1"));
  m.waiting.cameras.clear();
  m(cams);
  EXPECT_EQ(tokens(m.history.undo), (Tokens{"b1", "f1"}));

  // An operation on several cameras still collecting, or an undo in flight: nothing at all.
  Merge bulk;
  bulk.waiting.bulk = true;
  bulk(cams);
  EXPECT_TRUE(bulk.history.undo.empty());
  Merge flying;
  flying.history.record(Entry{"local", std::nullopt, CameraChange{change("x", "x1", 0)}, kNow - 100s});
  flying.known["x1"] = {true, 0};
  ASSERT_TRUE(flying.history.begin(true));
  flying(cams);
  EXPECT_TRUE(flying.history.undo.empty());
  EXPECT_TRUE(flying.known.contains("x1"));
}

TEST(CameraHistoryMerge, SessionTimesOnTheWindowsClock) {
  struct Case {
    const char* what;
    std::uint64_t at_us;
    Clocks clocks;
    Instant expected;
  } cases[] = {
      {"in the past", ago(90s), kClocks, kNow - 90s},
      {"in the future", kWallNow + 5'000'000, kClocks, kNow},
      {"before the monotonic clock began", 0, Clocks{kWallNow, Instant{} + 500s, Instant{} + 100s},
       Instant{} + 100s},
      {"wall clock before the epoch", 7, Clocks{0, kNow, kStarted}, kNow},
  };
  for (const auto& c : cases) EXPECT_EQ(instant_of(c.at_us, c.clocks), c.expected) << c.what;

  // A change reported from the future is placed at now, after every other.
  Merge m;
  record_change(m.history, m.known, change("cam", "own", ago(1s)), kNow - 1s);
  m({camera("cam", {reported("own", true, ago(1s)), reported("ahead", true, kWallNow + 60'000'000)})});
  EXPECT_EQ(tokens(m.history.undo), (Tokens{"own", "ahead"}));
  EXPECT_EQ(m.history.undo.back().at, kNow);
}

TEST(CameraRestore, TheFieldFollowsTheRestoredValueUnlessTypedMeanwhile) {
  struct Case {
    const char* what;
    std::optional<std::string> typed_when_sent, typed_now, field_after;
  } cases[] = {
      {"nothing typed", std::nullopt, std::nullopt, std::nullopt},
      {"the text typed before, untouched", "12", "12", std::nullopt},
      {"typed while the replay ran", std::nullopt, "15", "15"},
      {"retyped while the replay ran", "12", "13", "13"},
      {"cleared while the replay ran", "12", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> typed{{"Width", "800"}}, known{{"Gain", "12"}, {"Width", "640"}};
    if (c.typed_now) typed["Gain"] = *c.typed_now;
    refresh_restored_text({typed, known}, Remembered{"cam", "Gain", c.typed_when_sent}, "10");
    SCOPED_TRACE(c.what);
    EXPECT_EQ(typed.contains("Gain") ? std::optional(typed.at("Gain")) : std::nullopt, c.field_after);
    EXPECT_EQ(known.at("Gain"), "10") << "the restored value is the last known one";
    EXPECT_EQ(typed.at("Width"), "800") << "other features keep what was typed";
    EXPECT_EQ(known.at("Width"), "640");
  }
}

TEST(CameraRestore, OnlyASetOfOneFeatureHasAField) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"set:Gain", "Gain"},          {"set:", std::nullopt},   {"set_many", std::nullopt},
      {"execute:TriggerSoftware", std::nullopt}, {"start", std::nullopt}, {"apply_setup", std::nullopt},
  };
  for (const auto& [job, feature] : cases) EXPECT_EQ(set_feature(job), feature) << job;
}

TEST(CameraSetupReading, TheReadingOrWhereTheReplyIsWrong) {
  setup::Reading reading;
  reading.camera.vendor = "Rudivedava";
  reading.camera.model = "Pattern";
  reading.values = {{"ExposureTime", setup::Scalar{20000.0}, {}}, {"Gain", setup::Scalar{std::uint64_t{3}}, {}}};
  const auto read = position_error(reading.to_value());
  ASSERT_TRUE(std::holds_alternative<setup::Reading>(read)) << std::get<std::string>(read);
  EXPECT_EQ(std::get<setup::Reading>(read), reading);

  struct Case {
    const char* what;
    json::Value reply;
    const char* says;
  };
  json::Value wrong_value = reading.to_value();
  wrong_value["values"][1]["feature"] = 7;
  json::Value no_values = reading.to_value();
  no_values.erase("values");
  const Case cases[] = {
      {"a member of the wrong type", wrong_value, "invalid type"},
      {"a member missing", no_values, "values"},
      {"not an object", json::Value("features"), "invalid type"},
  };
  for (const auto& c : cases) {
    const auto got = position_error(c.reply);
    ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.what;
    const auto& text = std::get<std::string>(got);
    EXPECT_NE(text.find(c.says), std::string::npos) << c.what << ": " << text;
    EXPECT_NE(text.find(" at line 1 column "), std::string::npos) << c.what << ": " << text;
  }
}

}  // namespace
}  // namespace rudivedava::gui::local_history::camera_history
