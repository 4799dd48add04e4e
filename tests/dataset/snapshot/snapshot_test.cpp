// The sanitized copy of an open dataset into a private engine: what it
// removes and redacts, the definitions it refuses before reading a row, its
// row and byte limits at their edges, and the stop conditions its watchdog
// turns into interrupts of both connections, also when one watchdog is
// kept for many operations.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures/ledgers.hpp"
#include "dataset/db/dataset.hpp"
#include "dataset/snapshot/snapshot.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "tools_redact/redact.hpp"

namespace fs = std::filesystem;
using namespace rudivedava;
using namespace rudivedava::dataset;
using namespace std::chrono_literals;
using rdv_fixtures::error_of;
using snapshot::SnapshotLimits;

namespace {

constexpr SnapshotLimits kRoomy{1000, 1ULL << 30, 1ULL << 28, 60'000};
const std::string kToken(32, 'b');

// A fresh private engine for each copy: a copy creates its tables.
struct Private {
  duckdb::DuckDB engine{nullptr};
  duckdb::Connection connection{engine};
};

class Snapshot : public ::testing::Test {
 protected:
  rdv_fixtures::TempDir tmp{"rdv-snapshot"};
  fs::path state = tmp.path() / "state";
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", state.string()};
  rdv_fixtures::ScopedEnv home{"HOME", "/home/ada"};
  std::shared_ptr<query::Readers> readers = std::make_shared<query::Readers>();
  std::unique_ptr<db::Dataset> dataset;
  std::unique_ptr<query::Reader> reader;
  std::atomic<bool> cancel{false};
  std::vector<std::string> hooked;

  void SetUp() override {
    fs::create_directories(state);
    ::chmod(state.c_str(), 0700);
    dataset = open("plant");
  }
  void TearDown() override {
    reader.reset();
    dataset.reset();
  }

  std::unique_ptr<db::Dataset> open(const std::string& name) {
    return db::Dataset::open(rdv_fixtures::ledgers(), tmp.path() / (name + ".duckdb"), OpenMode::create, std::nullopt);
  }

  void sql(const std::string& text) {
    auto result = dataset->connection().Query(text);
    ASSERT_FALSE(result->HasError()) << result->GetError();
  }

  // A camera reached through an address with a password, two of its
  // captures, one recording and a note about it.
  void fill() {
    SavedCamera cam;
    cam.id = "rtsp://admin:hunter2@10.0.0.5:554/live";
    cam.transport = types::Transport::of("media");
    cam.vendor = "Acme";
    cam.model = "Dome";
    cam.serial = "SN-0042";
    cam.source = "rtsp://10.0.0.5:554/live";
    std::vector<SavedFile> files;
    for (int i = 0; i < 2; ++i) {
      SavedFile f;
      f.wall_ms = 1000 + i;
      f.path = fmt::format("/home/ada/caps/{}.png", i);
      f.bytes = 10;
      f.sha256 = std::string(64, 'a');
      f.context = {{"line", "A"}};
      f.kind = SavedCapture{static_cast<std::uint64_t>(i), 5, 8, 8, 0x01080001, "png", "capture", std::nullopt};
      files.push_back(f);
    }
    SavedFile clip;
    clip.wall_ms = 3000;
    clip.path = "/home/ada/clips/c.mp4";
    clip.bytes = 20;
    clip.kind = SavedRecording{2000, 3000, "h264", "libx264", 25};
    files.push_back(clip);
    dataset->record_saved(cam, files);
    sql("INSERT INTO captures (wall_ms, camera_id, format, bytes, path, file_name, origin, remote_url) VALUES "
        "(4000, 'sim:0', 'png', 1, 'https://ada:s3cret@store.example/b/f.png', 'f.png', 'capture', "
        "'https://ada:s3cret@store.example/b/f.png?token=t0k3n')");
    dataset->record_event("note", cam.id, std::nullopt, "lens cleaned", {});
  }

  query::Reader& open_reader() {
    reader = query::Reader::open(*dataset, readers, kToken);
    return *reader;
  }

  // One copy as the model query makes it, its transactions ended afterwards.
  snapshot::SnapshotReceipt copy(Private& into, const SnapshotLimits& limits,
                                 snapshot::Clock::time_point deadline = snapshot::Clock::now() + 60s,
                                 snapshot::Hook hook = {}) {
    if (!reader) open_reader();
    snapshot::Marker from = nullptr;
    snapshot::Marker to = nullptr;
    struct End {
      snapshot::Marker& from;
      snapshot::Marker& to;
      ~End() {
        if (to) (void)to->Query("ROLLBACK");
        if (from) (void)from->Query("ROLLBACK");
      }
    } end{from, to};
    return snapshot::copy_source_into_with_hook(snapshot::SnapshotSource::of(*reader), into.connection, cancel,
                                                deadline, limits, from, to, [&](std::string_view table) {
                                                  hooked.emplace_back(table);
                                                  if (hook) hook(table);
                                                });
  }

  std::string copy_error(const SnapshotLimits& limits) {
    Private into;
    return error_of([&] { copy(into, limits); });
  }
};

std::vector<std::vector<duckdb::Value>> rows(duckdb::Connection& c, const std::string& sql) {
  auto result = c.Query(sql);
  EXPECT_FALSE(result->HasError()) << result->GetError();
  std::vector<std::vector<duckdb::Value>> out;
  for (duckdb::idx_t r = 0; r < result->RowCount(); ++r) {
    out.emplace_back();
    for (duckdb::idx_t col = 0; col < result->ColumnCount(); ++col) out.back().push_back(result->GetValue(col, r));
  }
  return out;
}

std::string text(const duckdb::Value& v) { return v.IsNull() ? "NULL" : v.ToString(); }

std::string model_form(const duckdb::Value& v) {
  return v.IsNull() ? "NULL" : tools::redact::for_model_text(v.ToString());
}

}  // namespace

TEST_F(Snapshot, CopiesTheFourTablesWithSerialsRemovedAndLocatorsRedacted) {
  fill();
  Private into;
  snapshot::Marker from = nullptr;
  snapshot::Marker to = nullptr;
  open_reader();
  const auto receipt = snapshot::copy_source_into_with_hook(snapshot::SnapshotSource::of(*reader), into.connection,
                                                            cancel, snapshot::Clock::now() + 60s, kRoomy, from, to,
                                                            [&](std::string_view t) { hooked.emplace_back(t); });
  EXPECT_EQ(receipt.dataset_id, dataset->dataset_id());
  EXPECT_EQ(receipt.slot_id, kToken);
  EXPECT_TRUE(receipt.sanitized);
  using Counts = std::vector<std::pair<std::string, std::uint64_t>>;
  EXPECT_EQ(receipt.tables, (Counts{{"dataset_info", 1}, {"captures", 3}, {"recordings", 1}, {"events", 2}}));
  EXPECT_EQ(receipt.rows, 7u);
  EXPECT_GT(receipt.bytes, 0u);
  EXPECT_EQ(hooked, (std::vector<std::string>{"dataset_info", "captures", "recordings", "events"}));
  // The copy is committed; the source's read-only transaction is left to the caller.
  EXPECT_EQ(to, &into.connection);
  EXPECT_EQ(from, &reader->connection());
  EXPECT_FALSE(reader->connection().Query("ROLLBACK")->HasError());

  for (const char* table : {"captures", "recordings"}) {
    EXPECT_EQ(text(rows(into.connection, fmt::format("SELECT count(*) FROM {} WHERE serial IS NOT NULL", table))[0][0]),
              "0")
        << table;
  }
  const char* kColumns = "id, camera_id, source, path, remote_url, object_key, vendor, serial, context";
  for (const char* table : {"captures", "recordings"}) {
    const auto theirs = rows(dataset->connection(), fmt::format("SELECT {} FROM {} ORDER BY id", kColumns, table));
    const auto ours = rows(into.connection, fmt::format("SELECT {} FROM {} ORDER BY id", kColumns, table));
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t r = 0; r < ours.size(); ++r) {
      EXPECT_EQ(text(ours[r][0]), text(theirs[r][0]));
      for (std::size_t c = 1; c <= 5; ++c) EXPECT_EQ(model_form(ours[r][c]), model_form(theirs[r][c])) << table << c;
      EXPECT_EQ(ours[r][4].IsNull(), theirs[r][4].IsNull());  // NULLs stay NULL
      EXPECT_EQ(ours[r][5].IsNull(), theirs[r][5].IsNull());
      EXPECT_EQ(text(ours[r][6]), text(theirs[r][6]));  // other columns pass unchanged
      EXPECT_TRUE(ours[r][7].IsNull());
      EXPECT_EQ(text(ours[r][8]), text(theirs[r][8]));
    }
  }
  const auto events = rows(into.connection, "SELECT camera_id, text FROM events ORDER BY id");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0][0].IsNull());
  EXPECT_EQ(events[1][1].ToString(), "lens cleaned");
  // No credential, serial or home folder is left anywhere in the copy.
  for (std::string_view table : snapshot::kApprovedTables) {
    for (const auto& row : rows(into.connection, fmt::format("SELECT * FROM {}", table))) {
      for (const auto& v : row) {
        const std::string text = v.ToString();
        for (const char* secret : {"hunter2", "s3cret", "t0k3n", "SN-0042", "/home/ada"}) {
          EXPECT_EQ(text.find(secret), std::string::npos) << table << ": " << text;
        }
      }
    }
  }
}

TEST_F(Snapshot, DefinitionsOtherThanTheApprovedOnesAreRefusedBeforeAnyRowIsRead) {
  std::string wide = "CREATE TABLE wide (";
  for (int c = 0; c < 129; ++c) wide += fmt::format("{}c{} INTEGER", c ? ", " : "", c);
  wide += ")";
  struct Case {
    std::string change;
    std::string error;
  };
  const Case cases[] = {
      {"DROP TABLE events", "source catalog is missing an approved base table"},
      {"ALTER TABLE captures ADD COLUMN extra VARCHAR", "source catalog has an unsupported table or column schema"},
      {"ALTER TABLE captures ALTER COLUMN origin SET DEFAULT 'x'",
       "source catalog has an unsupported table or column schema"},
      {"DROP TABLE events; CREATE TABLE events (id UBIGINT PRIMARY KEY, wall_ms UBIGINT NOT NULL, kind VARCHAR NOT "
       "NULL, camera_id VARCHAR, source_id VARCHAR, text BLOB NOT NULL, context VARCHAR)",
       "source catalog has an unsupported table or column schema"},
      {"DROP TABLE dataset_info; " + wide + "; ALTER TABLE wide RENAME TO dataset_info",
       "source catalog has an unsupported column schema"},
  };
  int n = 0;
  for (const auto& c : cases) {
    reader.reset();
    dataset = open(fmt::format("changed{}", n++));
    sql("INSERT INTO captures (wall_ms, camera_id, format, bytes, path, file_name, origin) VALUES "
        "(1, 'c', 'png', 1, '/p', 'p', 'capture')");
    sql(c.change);
    hooked.clear();
    EXPECT_EQ(copy_error(kRoomy), c.error) << c.change;
    EXPECT_TRUE(hooked.empty()) << c.change;
  }
}

TEST_F(Snapshot, RowAndByteLimitsHoldAtTheirEdges) {
  for (int i = 0; i < 3; ++i) {
    sql(fmt::format("INSERT INTO captures (wall_ms, camera_id, format, bytes, path, file_name, origin) VALUES "
                    "({}, 'c', 'png', 1, '/p', 'p', 'capture')",
                    i));
  }
  // dataset_info, three captures, no recording and the opening event.
  Private whole;
  const auto receipt = copy(whole, {5, 1ULL << 30, 1ULL << 28, 60'000});
  EXPECT_EQ(receipt.rows, 5u);
  using Counts = std::vector<std::pair<std::string, std::uint64_t>>;
  EXPECT_EQ(receipt.tables, (Counts{{"dataset_info", 1}, {"captures", 3}, {"recordings", 0}, {"events", 1}}));
  const std::uint64_t bytes = receipt.bytes;
  Private exact;
  EXPECT_EQ(copy(exact, {5, bytes, 1ULL << 28, 60'000}).bytes, bytes);

  EXPECT_EQ(copy_error({4, 1ULL << 30, 1ULL << 28, 60'000}), "source snapshot exceeds its row limit");
  EXPECT_EQ(copy_error({5, bytes - 1, 1ULL << 28, 60'000}), "source snapshot exceeds its transfer byte limit");
  // One batch over its own limit fails although the total would allow it.
  EXPECT_EQ(copy_error({5, 1ULL << 30, 1, 60'000}), "source snapshot batch exceeds its transfer byte limit");

  struct Case {
    SnapshotLimits limits;
    const char* error;
  };
  const Case refused[] = {
      {{0, 1, 1, 1}, "snapshot row limit must be 1..100000000"},
      {{100'000'001, 1, 1, 1}, "snapshot row limit must be 1..100000000"},
      {{1, 0, 1, 1}, "snapshot transfer byte limit must be positive"},
      {{1, 1, 0, 1}, "snapshot batch limit must be 1 byte to 256 MiB"},
      {{1, 1, 268'435'457, 1}, "snapshot batch limit must be 1 byte to 256 MiB"},
      {{1, 1, 1, 0}, "snapshot deadline must be 1..300000 milliseconds"},
      {{1, 1, 1, 300'001}, "snapshot deadline must be 1..300000 milliseconds"},
  };
  for (const auto& c : refused) EXPECT_EQ(copy_error(c.limits), c.error);
  EXPECT_EQ(error_of([] { snapshot::validate({100'000'000, 1, 268'435'456, 300'000}); }), "(no error)");
}

// Each stop condition, raised while the copy runs, interrupts the source's
// and the private connection and is what the copy fails with, not the
// engine's interrupt.
TEST_F(Snapshot, StopConditionsInterruptBothConnectionsAndNameThemselves) {
  fill();
  enum class Stop { cancel, close, deadline };
  struct Case {
    Stop stop;
    std::string error;
  };
  const Case cases[] = {
      {Stop::cancel, "task dataset operation was cancelled"},
      {Stop::close, std::string(query::kCancelled)},
      {Stop::deadline, "task dataset operation exceeded its deadline"},
  };
  for (const auto& c : cases) {
    cancel = false;
    open_reader();
    Private into;
    std::thread closer;
    bool interrupted = false;
    const auto deadline = snapshot::Clock::now() + (c.stop == Stop::deadline ? 1500ms : 60s);
    const std::string error = error_of([&] {
      copy(into, kRoomy, deadline, [&](std::string_view table) {
        if (table != "captures") return;
        if (c.stop == Stop::cancel) cancel = true;
        if (c.stop == Stop::close) closer = std::thread([&] { readers->close_all(10s); });
        interrupted = rdv_fixtures::wait_for(
            [&] { return reader->connection().context->interrupted.load() && into.connection.context->interrupted.load(); },
            10s);
      });
    });
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(interrupted) << c.error;
    reader.reset();  // lets a closing slot finish
    if (closer.joinable()) closer.join();
    EXPECT_EQ(hooked.back(), "captures");
    hooked.clear();
  }
}

TEST_F(Snapshot, TheWatchdogDecidesWhetherAnOperationsResultStands) {
  Private into;
  const snapshot::SnapshotSource none;
  bool ran = false;
  cancel = true;
  EXPECT_EQ(error_of([&] {
              snapshot::with_source_watchdog(none, into.connection, cancel, snapshot::Clock::now() + 60s,
                                             [&] { ran = true; });
            }),
            "task dataset operation was cancelled");
  EXPECT_FALSE(ran);
  cancel = false;
  EXPECT_EQ(snapshot::with_source_watchdog(none, into.connection, cancel, snapshot::Clock::now() + 60s, [] { return 7; }),
            7);
  // A deadline that passes while the operation runs replaces its value, and
  // its own error too.
  const auto soon = snapshot::Clock::now() + 50ms;
  EXPECT_EQ(error_of([&] {
              snapshot::with_source_watchdog(none, into.connection, cancel, soon, [&] {
                rdv_fixtures::wait_for([&] { return into.connection.context->interrupted.load(); }, 10s);
                throw Error("engine interrupted");
              });
            }),
            "task dataset operation exceeded its deadline");
}

// One watchdog kept for many operations: each operation's deadline stops
// it on time although the watchdog's thread waited idle since the last, a
// watch that has ended is never checked again, and a check that fails
// ends its operation with the worker's failure.
TEST_F(Snapshot, AKeptWatchdogWatchesEachOperationAlone) {
  Private into;
  const snapshot::SnapshotSource none;
  snapshot::Watchdog watchdog;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(snapshot::with_source_watchdog(watchdog, none, into.connection, cancel, snapshot::Clock::now() + 60s,
                                             [] { return 7; }),
              7);
    std::this_thread::sleep_for(20ms);
    into.connection.context->interrupted = false;
    const auto began = snapshot::Clock::now();
    EXPECT_EQ(error_of([&] {
                snapshot::with_source_watchdog(watchdog, none, into.connection, cancel, began + 50ms, [&] {
                  rdv_fixtures::wait_for([&] { return into.connection.context->interrupted.load(); }, 10s);
                  throw Error("engine interrupted");
                });
              }),
              "task dataset operation exceeded its deadline");
    EXPECT_LT(snapshot::Clock::now() - began, 5s) << i;
  }

  std::atomic<int> checks{0};
  {
    snapshot::Watchdog::Watch watch(watchdog, snapshot::Clock::time_point::max(), 1ms, [&] {
      ++checks;
      return false;
    });
    ASSERT_TRUE(rdv_fixtures::wait_for([&] { return checks.load() > 0; }, 10s));
    watch.end();
    const int seen = checks.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(checks.load(), seen);
    EXPECT_FALSE(watch.failed());
  }

  // A check that throws is noted as failed; the thread goes on watching the others.
  snapshot::Watchdog::Watch failing(watchdog, snapshot::Clock::time_point::max(), 1ms,
                                    []() -> bool { throw Error("no clock"); });
  std::this_thread::sleep_for(20ms);
  into.connection.context->interrupted = false;
  EXPECT_EQ(error_of([&] {
              snapshot::with_source_watchdog(watchdog, none, into.connection, cancel,
                                             snapshot::Clock::now() + 50ms, [&] {
                                               rdv_fixtures::wait_for(
                                                   [&] { return into.connection.context->interrupted.load(); }, 10s);
                                             });
            }),
            "task dataset operation exceeded its deadline");
  failing.end();
  EXPECT_TRUE(failing.failed());
}
