/*
 * Tests the analytics store, which turns snapshots of running camera counters into one-second
 * rows, totals and metrics text. Tests call observe() with made-up snapshots, move the clock by
 * hand, and read back through snapshot(), camera_states(), sample_count() or metrics(). Counters
 * are cumulative per worker process, so results depend on the order of observations and on the
 * state kept from earlier ones. The database opens at the first observation, which lets a test
 * install its own opener after the store exists. Later tests cover retention, a blocked reader, a
 * failed opening and the exported metrics.
 */
#include "analytics_store/store.hpp"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dataset/layer.hpp"
#include "fixtures/files.hpp"
#include "fixtures/run.hpp"
#include "fixtures/temp_dir.hpp"

namespace rudivedava::analytics {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr std::uint64_t kWall = 1'700'000'000'000;

// A store on a clock the test moves.
struct Fixture {
  // Moves only through advance(). The wall clock stays at kWall, so later timestamps come from the
  // time elapsed here, as in kWall + 1000 after one second.
  steady::time_point now = steady::time_point{} + 1000h;
  // Optional replacement for the normal in-memory database. It is looked up when the store opens
  // one, so it must be set before the first observe().
  std::function<std::unique_ptr<dataset::memory::Database>(const dataset::memory::Options&)> open;
  // Declared after now and open, and so destroyed before them, because the store's callbacks refer
  // to both.
  std::unique_ptr<Analytics> store;

  // Copied into the environment by reset(), so a new value has no effect until reset() is called.
  std::uint64_t max_samples = kMaxSamples;

  Fixture() { reset(); }
  // Replaces the store with a fresh one, and all recorded rows and camera states go with the old
  // one.
  void reset() {
    StoreEnvironment env;
    env.max_samples = max_samples;
    env.monotonic = [this] { return now; };
    env.wall_ms = [] { return kWall; };
    env.open_database = [this](const dataset::memory::Options& o) {
      return open ? open(o) : dataset::layer().open_memory(o);
    };
    store = std::make_unique<Analytics>(env);
  }
  void advance(std::chrono::milliseconds d) { now += d; }
};

// The counters are running totals, not increments. The pid tells the store whether they continue
// an earlier count or belong to a restarted worker.
session::CameraSnapshot camera(std::string id, std::uint32_t pid, std::uint64_t frames, std::uint64_t bytes,
                               std::uint64_t dropped = 0, std::uint64_t lost = 0) {
  session::CameraSnapshot c;
  c.info.id = std::move(id);
  c.info.vendor = "Sim";
  c.info.model = "Cam";
  c.worker_pid = pid;
  c.frames = frames;
  c.received_bytes = bytes;
  c.dropped = dropped;
  c.lost = lost;
  c.fps = 30;
  c.streaming = true;
  return c;
}

session::SessionSnapshot of(std::vector<session::CameraSnapshot> cameras) {
  session::SessionSnapshot s;
  s.cameras = std::move(cameras);
  return s;
}

TEST(AnalyticsStore, RowsCountDeltasAndRatesOncePerSecond) {
  Fixture f;
  f.store->observe(of({camera("a", 10, 100, 1000, 2)}));
  // The first row carries the counters observed so far, with no rate.
  auto s = f.store->snapshot();
  ASSERT_EQ(s.points.size(), 1u);
  EXPECT_EQ(s.points[0].frames, 100u);
  EXPECT_EQ(s.points[0].fps, 0);
  EXPECT_EQ(s.totals.frames, 100u);
  EXPECT_EQ(s.totals.dropped, 2u);

  f.advance(400ms);
  // These 10 frames stay pending and join the 20 of the next observation, which gives the second
  // row its 30.
  f.store->observe(of({camera("a", 10, 110, 1100, 2)}));
  EXPECT_EQ(f.store->sample_count(), 1u);  // within the second: no row
  f.advance(600ms);
  f.store->observe(of({camera("a", 10, 130, 1300, 2, 5)}));
  EXPECT_EQ(f.store->sample_count(), 2u);
  s = f.store->snapshot();
  ASSERT_EQ(s.points.size(), 2u);
  EXPECT_EQ(s.points[1].frames, 30u);  // both observations' counts
  EXPECT_EQ(s.points[1].fps, 30.0);
  EXPECT_EQ(s.points[1].bytes_per_second, 300.0);
  // Loss is measured against frames received plus frames lost: 5 of 35, about 14.3 percent.
  EXPECT_DOUBLE_EQ(s.points[1].lost_percent, 5 * 100.0 / 35);
  ASSERT_EQ(s.cameras.size(), 1u);
  EXPECT_EQ(s.cameras[0].name, "Sim Cam");
  EXPECT_EQ(s.cameras[0].bytes_per_second, 300.0);
  EXPECT_EQ(s.cameras[0].fps, 30.0);
  EXPECT_EQ(s.collected_at_ms, kWall + 1000);
}

TEST(AnalyticsStore, RestartsAndResetsCountButGiveNoRate) {
  Fixture f;
  f.store->observe(of({camera("a", 10, 100, 1000)}));
  // A new worker counts from zero: its counters are all new.
  f.advance(1s);
  f.store->observe(of({camera("a", 11, 5, 50)}));
  // The same worker going backwards: the current value is the delta.
  f.advance(1s);
  // Each counter is judged by itself. Frames fall from 5 to 3 and count as 3 new ones, while bytes
  // rise from 50 to 80 and count as 30.
  f.store->observe(of({camera("a", 11, 3, 80)}));
  const auto s = f.store->snapshot();
  // 100 from the first worker, 5 from its successor and 3 after the reset.
  EXPECT_EQ(s.totals.frames, 108u);
  EXPECT_EQ(s.totals.bytes, 1080u);  // 1000 + 50 + (80 - 50)
  ASSERT_EQ(s.points.size(), 3u);
  // A restart or reset has no earlier count to measure against, so a rate here would be a false
  // spike. The frames still enter the totals.
  for (const auto& p : s.points) EXPECT_EQ(p.fps, 0) << p.timestamp_ms;
}

TEST(AnalyticsStore, StaleCamerasAndDepartures) {
  Fixture f;
  f.store->observe(of({camera("a", 10, 100, 1000)}));
  f.advance(1s);
  // Values far above the real ones, so that taking them by mistake would show in the totals.
  auto stale = camera("a", 10, 500, 5000);
  stale.carried_over = true;
  f.store->observe(of({stale}));
  auto states = f.store->camera_states();
  EXPECT_EQ(states["a"].frames, 100u);  // a stale record's counters are not taken
  EXPECT_EQ(states["a"].fps, 0);
  EXPECT_TRUE(states["a"].stale);

  // Counts gathered, then the camera leaves: the row is written at once.
  f.advance(1s);
  // Counting goes on from the last fresh value: 120 - 100 = 20, as if the stale record had never
  // come.
  f.store->observe(of({camera("a", 10, 120, 1200)}));
  f.advance(100ms);
  // Only 100 ms after the last observation, so these 30 frames are still pending when the camera
  // leaves.
  f.store->observe(of({camera("a", 10, 150, 1500)}));
  const auto before = f.store->sample_count();
  f.advance(100ms);
  f.store->observe(of({}));
  EXPECT_EQ(f.store->sample_count(), before + 1);
  // Nothing pending and nobody there: no row, but the camera stays listed.
  f.advance(2s);
  f.store->observe(of({}));
  EXPECT_EQ(f.store->sample_count(), before + 1);
  const auto s = f.store->snapshot();
  ASSERT_EQ(s.cameras.size(), 1u);
  EXPECT_FALSE(s.cameras[0].streaming);
  // 100 + 20 + 30; the stale 500 left no trace.
  EXPECT_EQ(s.totals.frames, 150u);
}

// Ids of up to 512 bytes are used as they are. Longer ones become a prefix of at most 447 bytes, a
// # and a 64-character suffix, which again makes at most 512.
TEST(AnalyticsStore, CameraKeys) {
  EXPECT_EQ(camera_key(std::string(512, 'x')), std::string(512, 'x'));
  const std::string long_id(600, 'y');
  const std::string key = camera_key(long_id);
  EXPECT_EQ(key.size(), 447u + 1 + 64);
  EXPECT_EQ(key.substr(0, 448), std::string(447, 'y') + "#");
  EXPECT_NE(camera_key(long_id + "z"), key);  // a common prefix stays distinct
  // 446 ASCII bytes and a two-byte character: the cut does not split it.
  const std::string split = std::string(446, 'a') + "\xC3\xA9" + std::string(65, 'b');
  ASSERT_EQ(split.size(), 513u);
  EXPECT_EQ(camera_key(split).find('#'), 446u);
}

TEST(AnalyticsStore, EvictsTheAbsentStateSeenLongestAgo) {
  Fixture f;
  std::vector<session::CameraSnapshot> all;
  // Fills all 256 places for camera states at the same moment.
  for (int i = 0; i < 256; ++i) all.push_back(camera(fmt::format("c{:03}", i), 1, 1, 1));
  f.store->observe(of(all));
  // c000 and c001 leave; c001 is seen once more afterwards.
  f.advance(1s);
  std::vector<session::CameraSnapshot> rest(all.begin() + 1, all.end());
  f.store->observe(of(rest));
  f.advance(1s);
  // Now c000 and c001 are both absent, last seen at 0 s and 1 s, and new1 needs a place. The one
  // seen earlier gives way.
  std::vector<session::CameraSnapshot> fewer(all.begin() + 2, all.end());
  fewer.push_back(camera("new1", 1, 1, 1));
  f.store->observe(of(fewer));
  auto states = f.store->camera_states();
  EXPECT_FALSE(states.contains("c000"));
  EXPECT_TRUE(states.contains("c001"));
  EXPECT_TRUE(states.contains("new1"));
  // Every state present: a further camera is not counted.
  f.advance(1s);
  std::vector<session::CameraSnapshot> full(all.begin() + 1, all.end());
  full.push_back(camera("new1", 1, 1, 1));
  // c001 to c255 and new1 already make 256 present cameras, so new2 would be the 257th and there
  // is no absent state to evict.
  full.push_back(camera("new2", 1, 7, 7));
  f.store->observe(of(full));
  states = f.store->camera_states();
  EXPECT_EQ(states.size(), 256u);
  EXPECT_FALSE(states.contains("new2"));
}

TEST(AnalyticsStore, RetentionByAgeAtMostOnceAMinute) {
  Fixture f;
  f.store->observe(of({camera("a", 1, 1, 1)}));
  f.advance(1s);
  f.store->observe(of({camera("a", 1, 2, 2)}));
  EXPECT_EQ(f.store->sample_count(), 2u);
  // A day later both rows are old; the first retention deletes them.
  f.advance(std::chrono::hours(24) + 1s);
  // The clock stands at 24 h 2 s, so the window starts at 2 s and the rows from 0 s and 1 s both
  // fall out. The single row left is the one written now.
  f.store->observe(of({camera("a", 1, 3, 3)}));
  EXPECT_EQ(f.store->sample_count(), 1u);
  // The next old rows wait for the minute to pass.
  f.advance(std::chrono::hours(24) + 1s);
  f.store->observe(of({camera("a", 1, 4, 4)}));
  EXPECT_EQ(f.store->sample_count(), 1u);
  f.advance(30s);
  f.store->observe(of({}));
  EXPECT_EQ(f.store->snapshot().samples, 1u);
}

TEST(AnalyticsStore, RowCapTruncatesTheOldest) {
  Fixture f;
  f.max_samples = 300;
  f.reset();
  // Counts left behind by a camera that went are written at once, so rows
  // come faster than one a second.
  for (std::uint64_t i = 1; i <= 301; ++i) {
    // One new frame per round. The first round writes its row at once; later ones leave the frame
    // pending until the empty snapshot below writes it, so 301 rounds give 301 rows of one frame.
    f.store->observe(of({camera("a", 1, i, i)}));
    f.store->observe(of({}));
  }
  EXPECT_EQ(f.store->sample_count(), 301u);  // the cap is checked before a row
  // The next retention removes the oldest row for good.
  auto s = f.store->snapshot();
  EXPECT_TRUE(s.truncated);
  EXPECT_EQ(s.samples, 300u);
  // The counter jumps from 301 to 400, which makes a row of 99 frames. The 300 rows kept are that
  // one and 299 single frames: 398.
  f.store->observe(of({camera("a", 1, 400, 1)}));
  f.store->observe(of({}));
  s = f.store->snapshot();
  EXPECT_TRUE(s.truncated);
  EXPECT_EQ(s.samples, 300u);
  // One bucket (the clock stood still): 400 frames less the two oldest rows' one each.
  ASSERT_EQ(s.points.size(), 1u);
  EXPECT_EQ(s.points.front().frames, 398u);
}

TEST(AnalyticsStore, BucketsAndGaps) {
  struct Case {
    std::uint64_t span;
    // The cases fit span / 1440 + 1 in whole numbers: 1,439,999 gives 999 + 1, and 1,440,000 gives
    // 1000 + 1. A full day thus needs no more than 1440 buckets.
    std::uint64_t bucket;
  } cases[] = {{1'439'999, 1000}, {1'440'000, 1001}, {86'400'000, 60'001}};
  for (const Case& c : cases) EXPECT_EQ(bucket_ms(c.span), c.bucket) << c.span;

  Fixture f;
  f.store->observe(of({camera("a", 1, 1, 1)}));
  f.advance(1s);
  f.store->observe(of({camera("a", 1, 2, 2)}));
  f.advance(9s);
  f.store->observe(of({camera("a", 1, 3, 3)}));
  const auto s = f.store->snapshot();
  std::vector<std::uint64_t> at;
  for (const auto& p : s.points) at.push_back(p.timestamp_ms - kWall);
  // Rows exist at 0, 1000 and 10,000 only. Zero points are added just inside both ends of the gap,
  // so a line drawn through them falls to zero instead of sloping across the silence.
  EXPECT_EQ(at, (std::vector<std::uint64_t>{0, 1000, 2000, 9000, 10000}));
  EXPECT_EQ(s.points[2].frames, 0u);
  EXPECT_EQ(s.points[3].frames, 0u);
}

// A database whose next bucket query waits until the test lets it go.
class HeldDatabase : public dataset::memory::Database {
 public:
  explicit HeldDatabase(std::unique_ptr<dataset::memory::Database> inner) : inner_(std::move(inner)) {}
  void execute(std::string_view sql) override { inner_->execute(sql); }
  std::unique_ptr<dataset::memory::Statement> prepare(std::string_view sql) override { return inner_->prepare(sql); }
  // Only statements containing GROUP BY wait; everything else passes straight through. Once
  // released stays true, later bucket queries don't stop either.
  std::vector<dataset::memory::Row> query(std::string_view sql, std::span<const dataset::memory::Param> p) override {
    if (sql.find("GROUP BY") != std::string_view::npos) {
      std::unique_lock lock(mutex);
      // Set under the mutex before waiting, so the test can tell that the reader is inside the
      // query.
      held = true;
      changed.notify_all();
      // The condition covers spurious wake-ups and a release that came first. The lock ends with
      // this block, so the real query runs without it.
      changed.wait(lock, [&] { return released; });
    }
    return inner_->query(sql, p);
  }
  std::unique_ptr<dataset::memory::Database> inner_;
  std::mutex mutex;
  std::condition_variable changed;
  // Both flags are guarded by mutex, and changed announces either one.
  bool held = false;
  bool released = false;
};

TEST(AnalyticsStore, ObservationsWhileAReaderHoldsTheStoreAreDroppedNotLost) {
  Fixture f;
  HeldDatabase* db = nullptr;
  f.open = [&](const dataset::memory::Options& o) {
    auto held = std::make_unique<HeldDatabase>(dataset::layer().open_memory(o));
    // Borrowed pointer: the store takes ownership of the database, so db is valid only while
    // f.store lives.
    db = held.get();
    return held;
  };
  f.store->observe(of({camera("a", 1, 10, 10)}));
  ASSERT_NE(db, nullptr);
  std::thread reader([&] { (void)f.store->snapshot(); });
  {
    std::unique_lock lock(db->mutex);
    // Without this wait, observe() might run before the reader has reached the query, and nothing
    // would be dropped.
    db->changed.wait(lock, [&] { return db->held; });
  }
  f.advance(1s);
  // The reader goes on only after the release below, so an observe() that waited for it would hang
  // the test here.
  f.store->observe(of({camera("a", 1, 20, 20)}));  // returns at once, dropped
  {
    std::lock_guard lock(db->mutex);
    db->released = true;
  }
  db->changed.notify_all();
  reader.join();
  EXPECT_EQ(f.store->sample_count(), 1u);
  f.store->observe(of({camera("a", 1, 30, 30)}));  // carries the dropped counts
  EXPECT_EQ(f.store->sample_count(), 2u);
  // The dropped observation didn't move the baseline from 10, so the next one counts 30 - 10 = 20.
  EXPECT_EQ(f.store->snapshot().points.back().frames, 20u);
}

TEST(AnalyticsStore, AnOpeningFailureStaysForTheSession) {
  Fixture f;
  int opened = 0;
  // The return type is spelled out because the body only throws; it would otherwise be deduced as
  // void and not fit the opener's signature.
  f.open = [&](const dataset::memory::Options&) -> std::unique_ptr<dataset::memory::Database> {
    ++opened;
    throw Error("no engine");
  };
  EXPECT_TRUE(f.store->health().ready);
  EXPECT_TRUE(f.store->snapshot().points.empty());  // reading never opens
  EXPECT_EQ(opened, 0);
  f.store->observe(of({camera("a", 1, 1, 1)}));
  const auto health = f.store->health();
  EXPECT_FALSE(health.ready);
  EXPECT_EQ(health.error, "open in-memory analytics DuckDB: no engine");
  // Fresh counts and departures would each write a row in a working store. Here they must neither
  // retry the opening nor replace the first error.
  for (int i = 0; i < 3; ++i) {
    f.advance(2s);
    f.store->observe(of({camera("a", 1, 2 + i, 2)}));
    f.advance(2s);
    f.store->observe(of({}));
  }
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(f.store->health().error, "open in-memory analytics DuckDB: no engine");
  try {
    (void)f.store->snapshot();
    // Reached only if snapshot() returns normally. A try block is used because the exact text of
    // the error is compared.
    FAIL() << "snapshot succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "analytics database is unavailable: open in-memory analytics DuckDB: no engine");
  }
  // The cameras and totals are still kept in memory.
  EXPECT_EQ(f.store->camera_states().size(), 1u);
}

// Points into the source tree, not the build tree, so an updated golden file shows up as a change
// to the sources.
std::string golden_path(std::string_view name) { return std::string(RDV_SOURCE_DIR) + "/tests/analytics/golden/" + std::string(name); }

TEST(AnalyticsMetrics, TextMatchesItsGoldenAndPassesPromtool) {
  // Backslash, double quote and line feed are the characters that must be escaped in a label value
  // of the Prometheus text format.
  Fixture f;
  auto odd = camera("b\\2", 20, 7, 70);
  odd.info.vendor = "Quote\"";
  odd.info.model = "Line\nFeed";
  f.store->observe(of({camera("a", 10, 100, 1000, 1, 2), odd}));
  f.advance(1s);
  auto second = camera("a", 10, 130, 2500, 1, 2);
  second.fps = 29.5;
  f.store->observe(of({second, odd}));
  // The snapshot passed to metrics() lists camera a alone, although the store has observed both.
  auto current = of({second});
  const std::string text = f.store->metrics(current);
  const std::string golden = golden_path("metrics.txt");
  // With the variable set, even to nothing, the golden file is rewritten first and the comparison
  // below passes by itself, so check the file's changes by hand. The temporary stream closes at
  // the end of the statement, before the file is read.
  if (std::getenv("RUDIVEDAVA_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text;
  EXPECT_EQ(text, rdv_fixtures::file_text(golden));
  EXPECT_NE(text.find(R"(name="Quote\" Line\nFeed")"), std::string::npos);
  EXPECT_NE(text.find("rudivedava_analytics_retention_seconds 86400\n"), std::string::npos);

  rdv_fixtures::TempDir dir("rdv-metrics");
  const auto file = dir.path() / "metrics.txt";
  std::ofstream(file, std::ios::binary) << text;
  // Needs promtool on the path. The shell is there for the input redirection.
  const auto checked = rdv_fixtures::run_shell("promtool check metrics < '" + file.string() + "'");
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
}

TEST(AnalyticsMetrics, WithoutCamerasEveryHeaderStays) {
  Fixture f;
  const std::string text = f.store->metrics(of({}));
  // 51 lines: 11 metrics have two header lines and a value, while 9 per-camera metrics have only
  // their headers when no camera is present.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11 * 3 + 9 * 2);
  EXPECT_NE(text.find("# TYPE rudivedava_camera_stale gauge\n"), std::string::npos);
  EXPECT_NE(text.find("rudivedava_analytics_ready 1\n"), std::string::npos);
}

}  // namespace
}  // namespace rudivedava::analytics
