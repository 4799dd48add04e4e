/*
 * Keeps a session's camera counters and writes them, summed over all cameras, as rows of an
 * in-memory DuckDB table. Each observation is turned from running counts into differences, which
 * collect as pending until a row is due, normally once a second. Snapshots prune old rows and then
 * condense the rest into points. Prompt measurements go into a second table of the same database,
 * which is opened at the first write. After construction the state is reached under one mutex, and
 * an exception that escapes while it is held makes observe() ignore later snapshots.
 */
#include "analytics_store/store.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "analytics/format.hpp"
#include "analytics/report.hpp"
#include "analytics_measurements/chart.hpp"
#include "dataset/layer.hpp"
#include "json/json.hpp"
#include "sys/sha256.hpp"

namespace rudivedava::analytics {

namespace {

using steady = std::chrono::steady_clock;
using dataset::memory::Param;

constexpr std::string_view kCreateSamples =
    "SET temp_directory = ''; SET enable_external_access = false; "
    "CREATE TABLE samples (sequence UBIGINT NOT NULL, timestamp_ms UBIGINT NOT NULL, camera_id UBIGINT NOT NULL, "
    "frames UBIGINT NOT NULL, dropped UBIGINT NOT NULL, bytes UBIGINT NOT NULL, fps DOUBLE NOT NULL, "
    "bytes_per_second DOUBLE NOT NULL, rate_frames UBIGINT NOT NULL, rate_dropped UBIGINT NOT NULL, "
    "lost UBIGINT NOT NULL, rate_lost UBIGINT NOT NULL)";
// sample_json holds the whole sample and is the column read back; timestamp and sequence serve
// order and pruning. Value and confidence may be NULL for an answer that lacks them.
constexpr std::string_view kCreateMeasurements =
    "CREATE TABLE IF NOT EXISTS measurement_samples (sequence UBIGINT NOT NULL, timestamp_ms UBIGINT NOT NULL, "
    "value DOUBLE, confidence DOUBLE, sample_json VARCHAR NOT NULL)";
// Twelve values by position: the row built in record_observation must follow the column order of
// kCreateSamples.
constexpr std::string_view kInsert = "INSERT INTO samples VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The parameters are the oldest time wanted, the origin of the buckets and their width. With
// origin 5000 and width 1000, a row at 6400 falls into bucket 1. Each bucket carries its latest
// timestamp, sums of counts and averages of rates. read_point takes the ten columns by position.
constexpr std::string_view kBuckets =
    "SELECT CAST(max(timestamp_ms) AS UBIGINT), CAST(sum(frames) AS UBIGINT),\n"
    "        CAST(sum(dropped) AS UBIGINT), CAST(sum(bytes) AS UBIGINT), avg(fps), avg(bytes_per_second),\n"
    "        CAST(sum(rate_frames) AS UBIGINT), CAST(sum(rate_dropped) AS UBIGINT),\n"
    "        CAST(sum(lost) AS UBIGINT), CAST(sum(rate_lost) AS UBIGINT)\n"
    "        FROM samples WHERE camera_id = 0 AND timestamp_ms >= ? GROUP BY (timestamp_ms - ?) // ? ORDER BY 1";

// Stops at the largest value instead of wrapping, and sub stops at 0, so counters and times never
// jump to the other end of the range.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }
std::uint64_t sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
void add_to(Counters& into, const Counters& d) {
  for (std::size_t i = 0; i < into.size(); ++i) into[i] = add(into[i], d[i]);
}
double usable(double v) { return std::isfinite(v) && v >= 0 ? v : 0; }
// Share of `part` in the sum of both, not in `other` alone: 5 dropped beside 95 frames is 5
// percent. Nothing counted gives 0.
double percent(std::uint64_t part, std::uint64_t other) {
  const double sum = static_cast<double>(part) + static_cast<double>(other);
  return sum == 0 ? 0 : static_cast<double>(part) * 100.0 / sum;
}

// Milliseconds since the epoch, or 0 if the clock stands before it.
std::uint64_t wall_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// At most `limit` bytes of UTF-8 text, cut before a continuation byte.
std::string_view cut_at_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out. If it continues a character, the cut moves back to that
  // character's start: a two-byte letter with limit 1 leaves nothing.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Trimming removes the joining space when vendor or model is empty, and happens before the cut so
// that outer blanks use no room.
std::string display_name(const types::CameraInfo& info) {
  const std::string joined = info.vendor + " " + info.model;
  return std::string(cut_at_boundary(trim_white_space(joined), kMaxKeyBytes));
}

std::string error_text_of(const std::exception& e) { return error_text(e); }

}  // namespace

// A short id is its own key. A long one becomes at most 447 bytes of prefix, "#" and 64 hex
// digits, 512 bytes in all; the hash covers the whole id, so long ids with the same beginning stay
// apart.
std::string camera_key(std::string_view id) {
  if (id.size() <= kMaxKeyBytes) return std::string(id);
  return std::string(cut_at_boundary(id, 447)) + "#" + sys::sha256_hex(id);
}

// The data behind the store and the steps that work on it. The methods do no locking; the caller
// must hold the mutex.
struct Analytics::State {
  StoreEnvironment env;
  std::optional<std::uint64_t> last_sample_ms;
  std::optional<std::uint64_t> last_prune_ms;
  std::optional<std::string> error;
  // Declared before `insert`, because members are destroyed in reverse order and the statement has
  // to go before its database.
  std::unique_ptr<dataset::memory::Database> connection;
  std::unique_ptr<dataset::memory::Statement> insert;
  steady::time_point started;
  std::optional<steady::time_point> last_sample_at;
  std::uint64_t started_at_ms = 0;
  std::uint64_t collected_at_ms = 0;
  std::uint64_t sequence = 0;
  std::uint64_t samples = 0;
  // Counts for the whole session; they are never reduced, not even when rows are pruned.
  Counters totals{};
  // Counts since the last row written. They are cleared only after a successful insert.
  Counters pending{};
  // The part of `pending` that was measured against an earlier count of the same worker; only this
  // part may be turned into rates.
  Counters pending_rate{};
  std::map<std::string, CameraState> cameras;
  bool truncated = false;

  // Wall time at the start plus monotonic time passed, so a changed system clock cannot put rows
  // out of order. A start at 10,000 and 2,500 ms passed give 12,500.
  std::uint64_t now_ms() const {
    const steady::time_point now = env.monotonic();
    if (now < started) return started_at_ms;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
    return add(started_at_ms, static_cast<std::uint64_t>(elapsed));
  }

  // Failures are kept as text; the first opening failure stays.
  void record_failure(const std::exception& e) {
    // Without a connection, a stored error is the reason why open() refuses further tries, so it
    // is not overwritten.
    if (!connection && error) return;
    error = error_text_of(e);
  }

  // Opens the database at first use. The connection is stored only after both tables exist, so a
  // failed setup is never used. A failure is thrown, not recorded: record_observation records it
  // and thereby ends later tries, while record_measurements just reports it.
  dataset::memory::Database& open() {
    if (connection) return *connection;
    if (error) throw Error(fmt::format("analytics database is unavailable: {}", *error));
    std::unique_ptr<dataset::memory::Database> db;
    const dataset::memory::Options options{"128MB", 1};
    try {
      db = env.open_database ? env.open_database(options) : dataset::layer().open_memory(options);
    } catch (const Error& e) {
      throw Error(e).context("open in-memory analytics DuckDB");
    }
    db->execute(kCreateSamples);
    try {
      db->execute(kCreateMeasurements);
    } catch (const Error& e) {
      throw Error(e).context("initialize prompt measurement analytics");
    }
    insert.reset();
    connection = std::move(db);
    return *connection;
  }

  // Forgets old cameras, deletes rows by age at intervals, and checks the row limit on every call.
  // `samples` mirrors the table's row count and is lowered by what each DELETE reports.
  void enforce_retention(std::uint64_t now) {
    const std::uint64_t cutoff = sub(now, kRetentionMs);
    // A camera present in the last observation stays, however old its time is.
    std::erase_if(cameras, [&](const auto& entry) { return !entry.second.seen && entry.second.last_seen_ms < cutoff; });
    if (!connection) return;
    if (!last_prune_ms || sub(now, *last_prune_ms) >= kPruneEveryMs) {
      const Param p[] = {cutoff};
      const auto rows = connection->query("DELETE FROM samples WHERE timestamp_ms < ?", p);
      samples = sub(samples, rows.empty() ? 0 : dataset::memory::as_u64(rows[0][0]));
      last_prune_ms = now;
    }
    // With a limit of 100 and 103 rows, the 3 lowest sequences go. `truncated` then stays set for
    // the session; deleting by age does not set it.
    if (samples > env.max_samples) {
      const Param p[] = {samples - env.max_samples};
      const auto rows = connection->query(
          "DELETE FROM samples WHERE sequence IN (SELECT sequence FROM samples ORDER BY sequence LIMIT ?)", p);
      const std::uint64_t deleted = rows.empty() ? 0 : dataset::memory::as_u64(rows[0][0]);
      samples = sub(samples, deleted);
      if (deleted > 0) truncated = true;
    }
  }

  // Updates each camera's state, then decides whether a row is due and writes it. The early
  // returns leave pending counts in place, so they go into a later row.
  void record_observation(const std::vector<session::CameraSnapshot>& observed) {
    const std::uint64_t now = now_ms();
    collected_at_ms = now;
    std::set<std::string> present;
    // All keys are collected beforehand, so that making room for one camera cannot remove another
    // of the same observation.
    for (const auto& c : observed) present.insert(camera_key(c.info.id));
    for (auto& [key, state] : cameras) state.seen = state.streaming = false;

    for (const auto& c : observed) {
      const std::string key = camera_key(c.info.id);
      auto it = cameras.find(key);
      if (it == cameras.end()) {
        if (cameras.size() >= kMaxCameraStates) {
          // Looks for the absent camera that was seen longest ago.
          auto oldest = cameras.end();
          for (auto s = cameras.begin(); s != cameras.end(); ++s) {
            if (present.contains(s->first)) continue;
            if (oldest == cameras.end() || s->second.last_seen_ms < oldest->second.last_seen_ms) oldest = s;
          }
          if (oldest == cameras.end()) continue;  // every state is present: this camera is not counted
          cameras.erase(oldest);
        }
        CameraState fresh;
        fresh.id = key;
        fresh.name = display_name(c.info);
        fresh.last_seen_ms = now;
        fresh.worker_pid = c.worker_pid;
        it = cameras.emplace(key, std::move(fresh)).first;
      }
      CameraState& s = it->second;
      s.seen = true;
      s.streaming = c.streaming;
      s.stale = c.carried_over;
      // A carried-over status brings no new counts: rates drop to 0, while the counters, the
      // baseline and last_seen_ms stay as they were.
      if (s.stale) {
        s.fps = 0;
        s.bytes_per_second = 0;
        continue;
      }
      // This order gives the indexes used throughout: 0 frames, 1 dropped, 2 bytes, 3 lost, 4
      // preview skipped.
      const Counters current{c.frames, c.dropped, c.received_bytes, c.lost, c.preview_skipped};
      // Starts from the full counts, which is right for a new worker process, whose counters begin
      // again at zero.
      Counters delta = current;
      bool rated = false;
      if (s.worker_pid == c.worker_pid) {
        bool reset = false;
        for (std::size_t i = 0; i < delta.size(); ++i) {
          // With a baseline of 100, a count of 130 adds 30. A count of 20 means the counter
          // restarted, so all 20 are new.
          if (current[i] >= s.baseline[i]) {
            delta[i] = current[i] - s.baseline[i];
          } else {
            reset = true;
          }
        }
        // After a reset or without a baseline the counts still enter the totals, but not the
        // rates, because the time they cover is unknown.
        rated = !reset && s.has_baseline;
      }
      if (rated) {
        add_to(s.pending_rate, delta);
        add_to(pending_rate, delta);
      }
      add_to(s.pending, delta);
      add_to(pending, delta);
      add_to(totals, delta);
      s.frames = add(s.frames, delta[0]);
      s.dropped = add(s.dropped, delta[1]);
      s.bytes = add(s.bytes, delta[2]);
      s.lost = add(s.lost, delta[3]);
      s.preview_skipped = add(s.preview_skipped, delta[4]);
      s.drop_percent = percent(s.dropped, s.frames);
      s.lost_percent = percent(s.lost, s.frames);
      s.fps = c.streaming ? usable(c.fps) : 0;
      s.worker_pid = c.worker_pid;
      s.baseline = current;
      s.has_baseline = true;
      s.last_seen_ms = now;
    }
    bool any_seen = false;
    for (auto& [key, s] : cameras) {
      any_seen = any_seen || s.seen;
      if (!s.seen || !s.streaming) s.fps = s.bytes_per_second = 0;
    }
    const bool nothing_pending = std::all_of(pending.begin(), pending.end(), [](auto v) { return v == 0; });
    const steady::time_point mono = env.monotonic();
    // At most one row a second, and none while the clock reads earlier than the last one. The
    // exception is counts still pending with no camera left: they are written at once, as no later
    // observation may come.
    if (any_seen || nothing_pending) {
      if (last_sample_at && (mono < *last_sample_at || mono - *last_sample_at < std::chrono::seconds(1))) return;
    }
    try {
      enforce_retention(now);
    } catch (const Error& e) {
      record_failure(e);
      return;
    }
    // Seconds since the last attempt, at least 0.001 to avoid dividing by zero, and 1 for the
    // first row. 45 frames in 1500 ms give a rate of 30.
    const double interval =
        last_sample_ms ? static_cast<double>(std::max<std::uint64_t>(sub(now, *last_sample_ms), 1)) / 1000.0 : 1.0;
    last_sample_ms = now;
    // Nothing to write: only the time is noted, so idle calls too run the retention at most once a
    // second.
    if (!any_seen && nothing_pending) {
      last_sample_at = mono;
      // An opening failure stays for the rest of the session.
      if (connection) error.reset();
      return;
    }
    try {
      auto& db = open();
      if (!insert) insert = db.prepare(kInsert);
      // Camera id 0 marks the sum over all cameras, which the queries select. The lost counts
      // stand last, away from the other counters, as in the table.
      const Param row[] = {sequence,
                           now,
                           std::uint64_t{0},
                           pending[0],
                           pending[1],
                           pending[2],
                           static_cast<double>(pending_rate[0]) / interval,
                           static_cast<double>(pending_rate[2]) / interval,
                           pending_rate[0],
                           pending_rate[1],
                           pending[3],
                           pending_rate[3]};
      insert->run(row);
    } catch (const Error& e) {
      record_failure(e);
      return;
    }
    // From here on the row is stored, so the counts it holds may be cleared.
    sequence = add(sequence, 1);
    samples = add(samples, 1);
    pending = {};
    pending_rate = {};
    for (auto& [key, s] : cameras) {
      // A camera's byte rate is updated only when a row is written, over the same interval as the
      // row.
      if (s.seen && s.streaming && !s.stale) s.bytes_per_second = static_cast<double>(s.pending_rate[2]) / interval;
      s.pending = {};
      s.pending_rate = {};
    }
    // Reads the clock again, so the time spent on the insert does not count towards the next
    // second.
    last_sample_at = env.monotonic();
    error.reset();
  }

  // Prunes first, so that points and sample count agree with the retention. Before the first row
  // there is no connection and no error, and the snapshot simply has no points.
  Result<AnalyticsSnapshot> take_snapshot() {
    const std::uint64_t now = now_ms();
    AnalyticsSnapshot out;
    try {
      enforce_retention(now);
      // With no camera present, observations no longer stand for the current time, so the snapshot
      // takes its own.
      if (std::none_of(cameras.begin(), cameras.end(), [](const auto& c) { return c.second.seen; }))
        collected_at_ms = now;
      // An earlier opening failure makes the whole snapshot fail, although the counters in memory
      // exist.
      if (!connection && error) return unexpected(Error(fmt::format("analytics database is unavailable: {}", *error)));
      if (connection) out.points = points(now);
    } catch (const Error& e) {
      record_failure(e);
      return unexpected(e);
    }
    for (const auto& [key, s] : cameras) {
      // Copies just the CameraAnalytics part; baselines and pending counts stay inside.
      out.cameras.push_back(static_cast<const CameraAnalytics&>(s));
    }
    out.started_at_ms = started_at_ms;
    out.collected_at_ms = collected_at_ms;
    out.samples = samples;
    out.truncated = truncated;
    out.totals = Totals{totals[0], totals[1], totals[2], totals[3], totals[4]};
    return out;
  }

  std::vector<AnalyticsPoint> points(std::uint64_t now) {
    std::vector<AnalyticsPoint> out;
    const Param since[] = {sub(now, kRetentionMs)};
    const auto range =
        connection->query("SELECT min(timestamp_ms), max(timestamp_ms) FROM samples WHERE camera_id = 0 AND timestamp_ms >= ?", since);
    // min and max over no rows give one row of NULLs, so both the row and its values are checked.
    if (range.empty() || dataset::memory::is_null(range[0][0]) || dataset::memory::is_null(range[0][1])) return out;
    const std::uint64_t min = dataset::memory::as_u64(range[0][0]);
    const std::uint64_t max = dataset::memory::as_u64(range[0][1]);
    const std::uint64_t bucket = bucket_ms(sub(max, min));
    const Param params[] = {min, min, bucket};
    const auto rows = connection->query(kBuckets, params);
    std::vector<AnalyticsPoint> read;
    read.reserve(rows.size());
    for (const auto& row : rows) read.push_back(read_point(row));
    out.reserve(read.size() + 8);
    for (const auto& p : read) {
      // A pause of more than three buckets gets a point just after it begins and one just before
      // it ends, carrying only a time. With buckets of 1000, points at 5000 and 20000 get 6000 and
      // 19000 between them, so the two sides are not joined directly.
      if (!out.empty() && p.timestamp_ms > add(out.back().timestamp_ms, 3 * bucket)) {
        AnalyticsPoint after;
        after.timestamp_ms = out.back().timestamp_ms + bucket;
        AnalyticsPoint before;
        before.timestamp_ms = p.timestamp_ms - bucket;
        out.push_back(after);
        out.push_back(before);
      }
      out.push_back(p);
    }
    return out;
  }
};

// Chooses the width so that a span never needs more than 1440 buckets, with one second as the
// minimum. Twenty-four hours, 86,400,000 ms, give 60,000 + 1; the added 1 makes up for the
// division's rounding down.
std::uint64_t bucket_ms(std::uint64_t span_ms) {
  const std::uint64_t w = span_ms / 1440;
  return w < 1000 ? 1000 : w + 1;
}

// Reads a row of kBuckets by position. NULL counts as 0, and unusable rates become 0.
AnalyticsPoint read_point(const dataset::memory::Row& row) {
  using namespace dataset::memory;
  if (row.size() < 10) throw Error("analytics bucket row has too few columns");
  auto count = [&](std::size_t i) { return is_null(row[i]) ? 0 : as_u64(row[i]); };
  auto number = [&](std::size_t i) { return is_null(row[i]) ? 0.0 : usable(as_f64(row[i])); };
  AnalyticsPoint p;
  p.timestamp_ms = count(0);
  p.frames = count(1);
  p.dropped = count(2);
  p.bytes = count(3);
  p.fps = number(4);
  p.bytes_per_second = number(5);
  const std::uint64_t rate_frames = count(6);
  // Both percentages use the rate columns, 7 and 9 against 6, so counts without a known time span
  // do not distort them.
  p.drop_percent = percent(count(7), rate_frames);
  p.lost = count(8);
  p.lost_percent = percent(count(9), rate_frames);
  return p;
}

// Runs `fn` on the state. The unnamed lock parameter makes the caller show a lock; it is not
// checked.
template <class Fn>
decltype(auto) Analytics::locked(std::unique_lock<std::mutex>&, Fn&& fn) {
  // Sets the flag when `fn` is left by an exception. Comparing with the count at entry keeps it
  // correct when the call itself happens during another unwinding. An error returned as a Result
  // does not set it.
  struct Poison {
    bool& poisoned;
    int before = std::uncaught_exceptions();
    ~Poison() {
      if (std::uncaught_exceptions() > before) poisoned = true;
    }
  } guard{poisoned_};
  return fn(*state_);
}

Analytics::Analytics(StoreEnvironment environment) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.env = std::move(environment);
  // The default must be in place before the clock is read for `started`.
  if (!s.env.monotonic) s.env.monotonic = [] { return steady::now(); };
  // The two start times are read together, as now_ms() adds monotonic time to the wall time.
  s.started = s.env.monotonic();
  s.started_at_ms = s.env.wall_ms ? s.env.wall_ms() : wall_now();
  s.collected_at_ms = s.started_at_ms;
}

// Defined here because destroying the unique_ptr needs the complete State.
Analytics::~Analytics() = default;

// Does not wait for the mutex while cameras are present: a busy store skips the snapshot. Since
// counts are running totals, the next snapshot includes what was skipped. An empty camera list
// goes to observe_final, which waits, so the last pending counts get their chance to be written.
void Analytics::observe(const session::SessionSnapshot& snapshot) {
  if (snapshot.cameras.empty()) return observe_final(snapshot);
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || poisoned_) return;
  locked(lock, [&](State& s) { s.record_observation(snapshot.cameras); });
}

void Analytics::observe_final(const session::SessionSnapshot& snapshot) {
  std::unique_lock lock(mutex_);
  locked(lock, [&](State& s) { s.record_observation(snapshot.cameras); });
}

AnalyticsSnapshot Analytics::snapshot() {
  std::unique_lock lock(mutex_);
  // The error travels as a value and is thrown after unlocking, so a database error does not
  // poison the store.
  Result<AnalyticsSnapshot> r = locked(lock, [](State& s) { return s.take_snapshot(); });
  lock.unlock();
  if (!r) throw r.error();
  return std::move(*r);
}

AnalyticsHealth Analytics::health() {
  std::unique_lock lock(mutex_);
  AnalyticsHealth h;
  h.error = state_->error;
  h.ready = !h.error;
  return h;
}

std::string Analytics::svg() {
  auto picture = render_svg_with_options(snapshot(), SvgOptions::defaults());
  if (!picture) throw picture.error();
  return std::move(*picture);
}

std::uint64_t Analytics::sample_count() {
  std::lock_guard lock(mutex_);
  return state_->samples;
}

std::map<std::string, CameraState> Analytics::camera_states() {
  std::lock_guard lock(mutex_);
  return state_->cameras;
}

bool Analytics::database_open() {
  std::lock_guard lock(mutex_);
  return state_->connection != nullptr;
}

// ---- prompt measurements ------------------------------------------------------

namespace measurements {

// Counts the rows afresh instead of keeping a tally. The oldest by timestamp go first, with the
// sequence deciding ties: 10,020 rows lose 20.
void enforce_measurement_retention(dataset::memory::Database& db, std::uint64_t now) {
  const Param cutoff[] = {sub(now, kRetentionMs)};
  db.query("DELETE FROM measurement_samples WHERE timestamp_ms < ?", cutoff);
  const auto count = db.query("SELECT count(*) FROM measurement_samples");
  const std::uint64_t rows = count.empty() ? 0 : dataset::memory::as_u64(count[0][0]);
  if (rows > kMaxSamples) {
    const Param extra[] = {rows - kMaxSamples};
    db.query("DELETE FROM measurement_samples WHERE sequence IN (\n"
             "SELECT sequence FROM measurement_samples\n"
             "ORDER BY timestamp_ms, sequence LIMIT ?\n"
             ")",
             extra);
  }
}

}  // namespace measurements

// Stores the whole batch or none of it. Every sample is checked and turned into text before the
// lock is taken, so a bad one throws without touching the database.
void Analytics::record_measurements(std::span<const MeasurementSample> batch) {
  if (batch.size() > measurements::kMaxSamples) throw Error("measurement batch exceeds the session row limit");
  std::vector<std::string> texts;
  texts.reserve(batch.size());
  for (const auto& sample : batch) texts.push_back(measurements::measurement_json(sample));
  std::unique_lock lock(mutex_);
  Result<std::monostate> done = locked(lock, [&](State& s) -> Result<std::monostate> {
    const std::uint64_t now = s.now_ms();
    dataset::memory::Database* db = nullptr;
    try {
      db = &s.open();
      db->execute("BEGIN TRANSACTION");
    } catch (const Error& e) {
      return unexpected(e);
    }
    try {
      // Numbering continues after the highest stored sequence, or starts at 0 in an empty table.
      const auto max = db->query("SELECT max(sequence) FROM measurement_samples");
      std::uint64_t first = 0;
      if (!max.empty() && !dataset::memory::is_null(max[0][0])) {
        const std::uint64_t top = dataset::memory::as_u64(max[0][0]);
        if (top == UINT64_MAX) throw Error("measurement sequence exhausted");
        first = top + 1;
      }
      auto insert = db->prepare(
          "INSERT INTO measurement_samples (sequence, timestamp_ms, value, confidence, sample_json)\n"
          "VALUES (?, ?, ?, ?, ?)");
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (i > UINT64_MAX - first) throw Error("measurement sequence exhausted");
        const auto& r = batch[i].result;
        const Param row[] = {first + i, batch[i].timestamp_ms,
                             r.value ? Param(*r.value) : Param(std::monostate{}),
                             r.confidence ? Param(*r.confidence) : Param(std::monostate{}), texts[i]};
        insert->run(row);
      }
      // Pruning belongs to the same transaction, so a failure undoes the inserts too. Samples
      // older than the retention are removed again right here.
      measurements::enforce_measurement_retention(*db, now);
    } catch (const Error& e) {
      // A failing ROLLBACK is ignored, so that the caller gets the error that caused it.
      try {
        db->execute("ROLLBACK");
      } catch (const Error&) {
      }
      return unexpected(e);
    }
    std::optional<Error> committed;
    try {
      db->execute("COMMIT");
    } catch (const Error& e) {
      committed = e;
    }
    // Runs after either outcome. After a failed COMMIT it ends a transaction left open; after a
    // good one there is nothing to roll back, and the resulting error is dropped.
    try {
      db->execute("ROLLBACK");
    } catch (const Error&) {
    }
    if (committed) return unexpected(*committed);
    return std::monostate{};
  });
  lock.unlock();
  if (!done) throw done.error();
}

// Fetches the texts under the lock and parses them after releasing it, so a long history does not
// hold up observations. Before the database is opened the history is empty, unless an opening
// failure was recorded.
std::vector<Analytics::MeasurementSample> Analytics::measurement_history() {
  std::unique_lock lock(mutex_);
  Result<std::vector<std::string>> texts = locked(lock, [&](State& s) -> Result<std::vector<std::string>> {
    if (!s.connection) {
      if (s.error) return unexpected(Error(fmt::format("analytics database is unavailable: {}", *s.error)));
      return std::vector<std::string>{};
    }
    try {
      measurements::enforce_measurement_retention(*s.connection, s.now_ms());
      const Param limit[] = {static_cast<std::uint64_t>(measurements::kMaxSamples)};
      const auto rows = s.connection->query(
          "SELECT sample_json FROM measurement_samples\nORDER BY timestamp_ms, sequence LIMIT ?", limit);
      std::vector<std::string> out;
      out.reserve(rows.size());
      for (const auto& row : rows) out.push_back(dataset::memory::as_text(row[0]));
      return out;
    } catch (const Error& e) {
      return unexpected(e);
    }
  });
  lock.unlock();
  if (!texts) throw texts.error();
  std::vector<MeasurementSample> samples;
  samples.reserve(texts->size());
  for (const auto& text : *texts) {
    try {
      // One unreadable text fails the whole call; no partial history is returned.
      samples.push_back(measurements::read_sample(text));
    } catch (const Error& e) {
      throw Error(e).context("read stored prompt measurement");
    }
  }
  return samples;
}

std::string Analytics::measurement_svg() {
  const auto history = measurement_history();
  auto picture = measurements::render_measurement_svg_with_options(history, SvgOptions::defaults());
  if (!picture) throw picture.error();
  return std::move(*picture);
}

}  // namespace rudivedava::analytics
