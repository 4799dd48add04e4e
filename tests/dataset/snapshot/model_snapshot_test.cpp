// Model queries: answered on a sanitized private copy only, by an engine
// that can reach no file, extension or setting once hardened, within one
// budget; what is refused before the engine opens, and how a statement
// that runs too long, is cancelled or loses its dataset ends.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures/ledgers.hpp"
#include "dataset/db/dataset.hpp"
#include "dataset/model_snapshot/model_snapshot.hpp"
#include "dataset/running_query.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "tools_redact/redact.hpp"

namespace fs = std::filesystem;
using namespace rudivedava;
using namespace rudivedava::dataset;
using namespace std::chrono_literals;
using model_snapshot::ModelQueryLimits;
using rdv_fixtures::error_of;

namespace {

constexpr ModelQueryLimits kLimits{100'000, 16'777'216, 8'388'608, 30'000, 65'536, 1000};

class ModelQuery : public ::testing::Test {
 protected:
  rdv_fixtures::TempDir tmp{"rdv-model"};
  fs::path state = tmp.path() / "state";
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", state.string()};
  rdv_fixtures::ScopedEnv home{"HOME", "/home/ada"};
  std::shared_ptr<query::Readers> readers = std::make_shared<query::Readers>();
  std::unique_ptr<db::Dataset> dataset;
  std::unique_ptr<query::Reader> reader;
  std::atomic<bool> cancel{false};

  void SetUp() override {
    fs::create_directories(state);
    ::chmod(state.c_str(), 0700);
    dataset = db::Dataset::open(rdv_fixtures::ledgers(), tmp.path() / "plant.duckdb", OpenMode::create, std::nullopt);
    SavedCamera cam;
    cam.id = "sim:0";
    cam.serial = "SIM0";
    std::vector<SavedFile> files;
    for (int i = 0; i < 10; ++i) {
      SavedFile f;
      f.wall_ms = 1000 + i;
      f.path = fmt::format("/home/ada/caps/{}.png", i);
      f.bytes = 10;
      f.kind = SavedCapture{static_cast<std::uint64_t>(i), 0, 8, 8, 0x01080001, "png", "capture", std::nullopt};
      files.push_back(f);
    }
    dataset->record_saved(cam, files);
    reader = query::Reader::open(*dataset, readers, std::string(32, 'c'));
  }
  void TearDown() override {
    reader.reset();
    dataset.reset();
  }

  json::Value ask(std::string_view sql, ModelQueryLimits limits = kLimits, const model_snapshot::EngineHooks& hooks = {}) {
    return model_snapshot::query_source(snapshot::SnapshotSource::of(*reader), sql, limits, cancel, hooks);
  }
  std::string refusal(std::string_view sql, ModelQueryLimits limits = kLimits,
                      const model_snapshot::EngineHooks& hooks = {}) {
    return error_of([&] { ask(sql, limits, hooks); });
  }
  // `n` more captures, of paths, digests and tags as real ones carry.
  void fill(int n) {
    auto added = dataset->connection().Query(fmt::format(
        "INSERT INTO captures (wall_ms, camera_id, vendor, model, serial, transport, frame_id, timestamp_ns, width, "
        "height, pixel_format, pixel_format_code, format, bytes, path, file_name, sha256, origin, context) "
        "SELECT 1700000000000 + i, 'sim:' || (i % 4), 'Rudivedava', 'Pattern', 'SIM' || (i % 4), 'simulator', i, "
        "i * 1000, 1280, 960, 'Mono8', 17301505, 'png', 1228800, "
        "'/home/ada/captures/line-' || (i % 7) || '/frame-' || lpad(i::VARCHAR, 6, '0') || '.png', "
        "'frame-' || lpad(i::VARCHAR, 6, '0') || '.png', sha256(i::VARCHAR), 'schedule', "
        "'{{\"line\":\"' || (i % 7) || '\"}}' FROM range({}) t(i)",
        n));
    ASSERT_FALSE(added->HasError()) << added->GetError();
  }
  // The dataset as a person's query sees it; also proves the model query
  // left no transaction open on the reader.
  json::Value captures() { return reader->query_bounded("SELECT count(*) FROM captures", 10, 0, 4096)["rows"]; }
};

std::string run(duckdb::Connection& c, const std::string& sql) {
  auto result = c.Query(sql);
  return result->HasError() ? result->GetError() : "ok";
}

}  // namespace

TEST_F(ModelQuery, AnswersOnASanitizedCopy) {
  const json::Value counted = ask("SELECT count(*) AS n FROM captures");
  EXPECT_EQ(json::dump(counted["rows"]), "[[10]]");
  EXPECT_EQ(counted["columns"][0]["name"], "n");
  EXPECT_EQ(counted["truncated"], false);
  EXPECT_EQ(counted["max_result_bytes"], 65'536u);

  const json::Value listed = ask("SELECT serial, path FROM captures ORDER BY id");
  ASSERT_EQ(listed["rows"].size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_TRUE(listed["rows"][i][0].is_null());
    EXPECT_EQ(listed["rows"][i][1], tools::redact::for_model_text(fmt::format("/home/ada/caps/{}.png", i)));
  }
  EXPECT_EQ(listed["rows"][0][1], "~/caps/0.png");
  // Row and byte limits are the bounded runner's.
  ModelQueryLimits two = kLimits;
  two.limit = 2;
  const json::Value cut = ask("SELECT id FROM captures", two);
  EXPECT_EQ(cut["row_count"], 2u);
  EXPECT_EQ(cut["truncation_reason"], "rows");
  EXPECT_EQ(json::dump(captures()), "[[10]]");
}

TEST_F(ModelQuery, RefusesAnythingButOneQueryAndLeavesTheDatasetAsItWas) {
  for (const char* sql : {"DELETE FROM captures", "SELECT 1; SELECT 2", "ATTACH 'other.duckdb'",
                          "COPY captures TO 'out.csv'", "INSTALL httpfs", "LOAD httpfs", "SET threads = 8"}) {
    EXPECT_EQ(refusal(sql), "dataset query accepts one SELECT/WITH statement") << sql;
  }
  const std::string outside =
      "dataset query is invalid: it may read only the dataset's own tables and views, not files or other databases";
  const fs::path file = tmp.path() / "plant.duckdb";
  for (const std::string& sql : std::vector<std::string>{"SELECT * FROM read_csv('/etc/passwd')",
                                                         "SELECT * FROM read_blob('" + file.string() + "')",
                                                         "SELECT * FROM glob('/etc/*')"}) {
    EXPECT_EQ(refusal(sql), outside) << sql;
  }
  EXPECT_EQ(json::dump(captures()), "[[10]]");
}

// What the private engine refuses once hardened, tried on the engine itself.
TEST_F(ModelQuery, TheHardenedEngineReachesNothingOutsideItself) {
  model_snapshot::PrivateEngine engine;
  engine.harden();
  duckdb::Connection& c = engine.connection();
  const fs::path out = tmp.path() / "leak.csv";
  struct Case {
    std::string sql;
    std::string starts;
  };
  const Case cases[] = {
      {"SELECT * FROM read_csv('/etc/passwd')", "Permission Error"},
      {"ATTACH '" + (tmp.path() / "other.duckdb").string() + "'", "Permission Error"},
      {"COPY (SELECT 1) TO '" + out.string() + "'", "Permission Error"},
      {"INSTALL httpfs", "Permission Error"},
      {"LOAD httpfs", "Permission Error"},
      {"SET enable_external_access = true", "Invalid Input Error: Cannot change configuration option"},
      {"SET max_memory = '1GiB'", "Invalid Input Error: Cannot change configuration option"},
      {"SET temp_directory = '" + tmp.path().string() + "'", "Invalid Input Error: Cannot change configuration option"},
      {"RESET lock_configuration", "Invalid Input Error: Cannot change configuration option"},
  };
  for (const auto& k : cases) EXPECT_TRUE(run(c, k.sql).starts_with(k.starts)) << k.sql << ": " << run(c, k.sql);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(tmp.path() / "other.duckdb"));

  // More than 32 MiB of sorting fails instead of spilling anywhere.
  const fs::path before = fs::current_path();
  const auto entries = [] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(fs::current_path())) n += e.exists();
    return n;
  };
  const std::size_t here = entries();
  EXPECT_NE(run(c, "SELECT count(*) FROM (SELECT i::VARCHAR || repeat('x', 100) s FROM range(3000000) t(i) ORDER BY s)")
                .find("Out of Memory"),
            std::string::npos);
  EXPECT_EQ(entries(), here);
  EXPECT_FALSE(fs::exists(before / ".tmp"));
  EXPECT_FALSE(fs::exists(before / model_snapshot::kPrivateDirectory));

  // The verification holds on it, and not on an engine left as it opened.
  auto check = [](model_snapshot::PrivateEngine& e) {
    auto statement = e.connection().Prepare(model_snapshot::verification_statement());
    EXPECT_FALSE(statement->HasError()) << statement->GetError();
    duckdb::vector<duckdb::Value> expected = e.expected_settings();
    auto result = statement->Execute(expected, false);
    if (result->HasError()) return result->GetError();
    const duckdb::Value held = result->Cast<duckdb::MaterializedQueryResult>().GetValue(0, 0);
    return held.IsNull() ? std::string("NULL") : held.ToString();
  };
  EXPECT_EQ(check(engine), "true");
  model_snapshot::PrivateEngine unhardened;
  EXPECT_NE(check(unhardened), "true");

  // With a spill folder the engine reaches that folder and still nothing else.
  const fs::path spill = tmp.path() / "spill";
  fs::create_directory(spill);
  model_snapshot::PrivateEngine spilling({}, spill);
  spilling.harden();
  EXPECT_EQ(check(spilling), "true");
  EXPECT_TRUE(run(spilling.connection(), "SELECT * FROM read_csv('/etc/passwd')").starts_with("Permission Error"));
  EXPECT_TRUE(run(spilling.connection(), "SET temp_directory = '/tmp'").starts_with("Invalid Input Error"));
}

// 45,000 captures overflow the engine's 32 MiB while they are copied: its
// own spill folder takes the rest, and goes with the call. What still does
// not fit says which limit it reached, its figure and what to narrow.
TEST_F(ModelQuery, ALargeCatalogueFitsThroughTheEnginesSpillFolder) {
  EXPECT_EQ(refusal("SELECT count(*) FROM (SELECT i::VARCHAR || repeat('x', 100) s FROM range(3000000) t(i) GROUP BY s)"),
            "model dataset query ran out of its 32 MiB memory limit; narrow the statement: fewer columns, a WHERE "
            "filter, or an aggregate instead of every row");
  fill(45'000);
  EXPECT_EQ(json::dump(ask("SELECT count(*) AS n, count(DISTINCT path) AS paths FROM captures")["rows"]),
            "[[45010,45010]]");
  // The engine's settings, which the model can read, show no path of the home folder.
  const std::string settings = json::dump(ask("SELECT current_setting('temp_directory'), "
                                              "current_setting('allowed_directories')::VARCHAR")["rows"]);
  EXPECT_EQ(settings.find(tmp.path().string()), std::string::npos) << settings;
  EXPECT_NE(settings.find("/proc/self/fd/"), std::string::npos) << settings;
  for (const auto& e : fs::directory_iterator(reader->staging()->path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("model-")) << e.path();
  }
  snapshot::SnapshotSource unspilled = snapshot::SnapshotSource::of(*reader);
  unspilled.staging.reset();
  EXPECT_EQ(error_of([&] { model_snapshot::query_source(unspilled, "SELECT 1", kLimits, cancel); }),
            "model dataset query ran out of its 32 MiB memory limit while copying the dataset; open a dataset with "
            "fewer captures");

  // The spill folder holds no more than its limit, while copying or after.
  model_snapshot::EngineHooks small;
  small.spill_bytes = 1'048'576;
  EXPECT_EQ(refusal("SELECT 1", kLimits, small),
            "model dataset query ran out of its 1 MiB of temporary disk space while copying the dataset; open a "
            "dataset with fewer captures");
  small.spill_bytes = 64 * 1'048'576;
  EXPECT_EQ(refusal("SELECT max(rn) FROM (SELECT row_number() OVER (ORDER BY s) rn FROM (SELECT md5(i::VARCHAR) || "
                    "md5((i + 7)::VARCHAR) s FROM range(2000000) t(i)))",
                    kLimits, small),
            "model dataset query ran out of its 64 MiB of temporary disk space; narrow the statement: fewer columns, "
            "a WHERE filter, or an aggregate instead of every row");
  EXPECT_EQ(json::dump(captures()), "[[45010]]");
}

TEST_F(ModelQuery, AConfigurationThatDoesNotHoldEndsTheQuery) {
  model_snapshot::EngineHooks loose;
  loose.configure = [](duckdb::DBConfig& config) {
    config.SetOptionByName("allow_unredacted_secrets", duckdb::Value::BOOLEAN(true));
  };
  EXPECT_EQ(refusal("SELECT count(*) FROM captures", kLimits, loose),
            "private model snapshot configuration was not enforced");
  EXPECT_EQ(json::dump(captures()), "[[10]]");
}

TEST_F(ModelQuery, LimitsAndTheStatementAreCheckedBeforeTheEngineOpens) {
  auto with = [](auto change) {
    ModelQueryLimits l = kLimits;
    change(l);
    return l;
  };
  struct Case {
    std::string sql;
    ModelQueryLimits limits;
    std::string error;
  };
  const Case cases[] = {
      {"SELECT 1", with([](auto& l) { l.max_rows = 0; }), "snapshot row limit must be 1..100000000"},
      {"SELECT 1", with([](auto& l) { l.max_transfer_bytes = 0; }), "snapshot transfer byte limit must be positive"},
      {"SELECT 1", with([](auto& l) { l.max_batch_bytes = 268'435'457; }), "snapshot batch limit must be 1 byte to 256 MiB"},
      {"SELECT 1", with([](auto& l) { l.deadline_ms = 300'001; }), "snapshot deadline must be 1..300000 milliseconds"},
      {std::string(65'537, ' '), kLimits, "dataset query must be 1 byte to 64 KiB of SQL"},
      {"SELECT 1" + std::string(65'529, ' '), kLimits, "dataset query must be 1 byte to 64 KiB of SQL"},
      {" \t\n\u3000", kLimits, "dataset query must be 1 byte to 64 KiB of SQL"},
      {"SELECT 1", with([](auto& l) { l.limit = 0; }), "dataset query limit must be 1..10000"},
      {"SELECT 1", with([](auto& l) { l.limit = 10'001; }), "dataset query limit must be 1..10000"},
      {"SELECT 1", with([](auto& l) { l.max_result_bytes = 255; }), "dataset query result limit must be 256..8388608 bytes"},
  };
  int opened = 0;
  model_snapshot::EngineHooks counting;
  counting.configure = [&](duckdb::DBConfig&) { ++opened; };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.sql, c.limits, counting), c.error) << c.error;
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(json::dump(ask("SELECT 1" + std::string(65'528, ' '), kLimits, counting)["rows"]), "[[1]]");
  EXPECT_EQ(opened, 1);
}

TEST_F(ModelQuery, TheCopysLimitsStopTheQueryBeforeItsStatement) {
  // dataset_info, ten captures and the opening event.
  EXPECT_EQ(refusal("SELECT 1", ModelQueryLimits{11, 16'777'216, 8'388'608, 30'000, 4096, 10}),
            "source snapshot exceeds its row limit: the dataset's four tables hold more than the 11 rows a model "
            "query copies; open a dataset with fewer captures");
  EXPECT_EQ(json::dump(ask("SELECT 1", ModelQueryLimits{12, 16'777'216, 8'388'608, 30'000, 4096, 10})["rows"]), "[[1]]");
  EXPECT_EQ(refusal("SELECT 1", ModelQueryLimits{100, 1000, 8'388'608, 30'000, 4096, 10}),
            "source snapshot exceeds its transfer byte limit: the dataset's rows take more than the 1000 bytes a "
            "model query copies; open a dataset with fewer captures");
  EXPECT_EQ(refusal("SELECT 1", ModelQueryLimits{100, 16'777'216, 1000, 30'000, 4096, 10}),
            "source snapshot batch exceeds its transfer byte limit: one batch of the dataset's rows takes more than "
            "the 1000 bytes a model query copies at once; its notes, tags or paths are too long");
  // The schema is checked before rows are read: a changed dataset is refused.
  ASSERT_FALSE(dataset->connection().Query("ALTER TABLE captures ADD COLUMN extra VARCHAR")->HasError());
  EXPECT_EQ(refusal("SELECT 1"), "source catalog has an unsupported table or column schema");
}

TEST_F(ModelQuery, OneBudgetCoversSetUpCopyAndStatement) {
  // A budget gone before the engine has opened.
  model_snapshot::EngineHooks slow;
  slow.configure = [](duckdb::DBConfig&) {
    const auto until = std::chrono::steady_clock::now() + 5ms;
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  };
  EXPECT_EQ(refusal("SELECT 1", ModelQueryLimits{100'000, 16'777'216, 8'388'608, 1, 4096, 10}, slow),
            "model dataset query exceeded its deadline");

  // A statement that outlives the budget reports what was left of it.
  model_snapshot::EngineHooks marked;
  marked.opened = [](duckdb::Connection& c) { running_query::install(c); };
  const std::string error = refusal(running_query::kSql, ModelQueryLimits{100'000, 16'777'216, 8'388'608, 2000, 4096, 10}, marked);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(error, m, std::regex("dataset query timed out after ([0-9]+) ms"))) << error;
  EXPECT_GT(std::stoul(m[1]), 0u);
  EXPECT_LT(std::stoul(m[1]), 2000u);
  EXPECT_EQ(json::dump(captures()), "[[10]]");
}

// Cancelling, or closing the dataset, while the statement runs ends it at
// once with the closed dataset's message.
TEST_F(ModelQuery, CancellingOrClosingStopsARunningStatement) {
  for (const bool close : {false, true}) {
    if (close) reader = query::Reader::open(*dataset, readers, std::string(32, 'c'));
    cancel = false;
    model_snapshot::EngineHooks marked;
    marked.opened = [](duckdb::Connection& c) { running_query::install(c); };
    std::string error;
    running_query::started() = false;
    std::thread asking([&] {
      error = refusal(running_query::kSql, ModelQueryLimits{100'000, 16'777'216, 8'388'608, 120'000, 4096, 10}, marked);
      if (close) reader.reset();
    });
    ASSERT_TRUE(rdv_fixtures::wait_for([] { return running_query::started().load(); }, 30s));
    const auto began = std::chrono::steady_clock::now();
    if (close) {
      EXPECT_TRUE(readers->close_all(30s));
    } else {
      cancel = true;
    }
    asking.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
    EXPECT_EQ(error, query::kCancelled) << close;
  }
}

namespace {

// Every row of the four tables as a model sees them.
constexpr const char* kEverything[] = {
    "SELECT * FROM dataset_info",
    "SELECT * FROM captures ORDER BY id",
    "SELECT * FROM recordings ORDER BY id",
    "SELECT * FROM events ORDER BY id",
};

SavedFile capture_file(int i, const std::string& folder = "/home/ada/caps") {
  SavedFile f;
  f.wall_ms = 5000 + static_cast<std::uint64_t>(i);
  f.path = fmt::format("{}/more-{}.png", folder, i);
  f.bytes = 10;
  f.sha256 = std::string(64, 'a');
  f.kind = SavedCapture{static_cast<std::uint64_t>(i), 0, 8, 8, 0x01080001, "png", "capture", std::nullopt};
  return f;
}

SavedCamera credentialed_camera() {
  SavedCamera cam;
  cam.id = "rtsp://admin:hunter2@10.1.1.1:554/live";
  cam.source = "rtsp://admin:hunter2@10.1.1.1:554/live";
  cam.serial = "SN-SECRET-7";
  return cam;
}

}  // namespace

// A kept copy answers as a copy made afresh would, whatever the catalogue
// changed since the last query; rows added are appended to it, anything
// else makes it afresh.
TEST_F(ModelQuery, AKeptCopyFollowsWhatTheCatalogueChanged) {
  int opened = 0;
  model_snapshot::EngineHooks counting;
  counting.configure = [&](duckdb::DBConfig&) { ++opened; };
  model_snapshot::SanitizedCopy kept(counting);
  auto kept_answer = [&](const char* sql) {
    return json::dump(model_snapshot::query_source(snapshot::SnapshotSource::of(*reader), sql, kLimits, cancel, kept));
  };
  auto agrees_with_a_fresh_copy = [&](const std::string& change) {
    for (const char* sql : kEverything) {
      const json::Value fresh = ask(sql);
      EXPECT_EQ(kept_answer(sql), json::dump(fresh)) << change << ": " << sql;
    }
  };
  auto run_on_dataset = [&](const std::string& sql) {
    auto result = dataset->connection().Query(sql);
    ASSERT_FALSE(result->HasError()) << result->GetError();
  };
  agrees_with_a_fresh_copy("first query");
  const int first = opened;

  struct Change {
    std::string name;
    std::function<void()> apply;
    bool appended;  // brought up to date on the same engine
  };
  const Change changes[] = {
      {"nothing", [] {}, true},
      {"captures catalogued",
       [&] { dataset->record_saved(credentialed_camera(), {capture_file(1), capture_file(2)}); }, true},
      {"a note and a recording",
       [&] {
         dataset->record_event("note", "rtsp://admin:hunter2@10.1.1.1:554/live", std::nullopt, "lens cleaned", {});
         SavedFile clip;
         clip.wall_ms = 9000;
         clip.path = "/home/ada/clips/a.mp4";
         clip.bytes = 100;
         clip.kind = SavedRecording{8000, 9000, "h264", "libx264", 30.0};
         dataset->record_saved(credentialed_camera(), {clip});
       },
       true},
      {"a file catalogued again", [&] { dataset->record_saved(credentialed_camera(), {capture_file(1)}); }, true},
      {"a capture re-catalogued with another digest",
       [&] { run_on_dataset("UPDATE captures SET sha256 = repeat('b', 64), bytes = 11 WHERE path LIKE '%more-1.png'"); },
       false},
      {"a note's text edited", [&] { run_on_dataset("UPDATE events SET text = 'lens replaced' WHERE kind = 'note'"); },
       false},
      {"captures removed", [&] { run_on_dataset("DELETE FROM captures WHERE frame_id < 3"); }, false},
      {"a row added with a key below the highest",
       [&] { run_on_dataset("INSERT INTO events (id, wall_ms, kind, text) VALUES (0, 1, 'note', 'back-dated')"); },
       false},
      {"more captures after that", [&] { dataset->record_saved(credentialed_camera(), {capture_file(3)}); }, true},
      // Only the catalogue's own writes are known to add rows alone.
      {"a change rolled back",
       [&] {
         run_on_dataset("BEGIN TRANSACTION");
         run_on_dataset("DELETE FROM captures");
         run_on_dataset("ROLLBACK");
       },
       false},
  };
  int engines = first;
  for (const Change& c : changes) {
    c.apply();
    for (const char* sql : kEverything) EXPECT_EQ(kept_answer(sql), json::dump(ask(sql))) << c.name << ": " << sql;
    if (c.appended) {
      EXPECT_EQ(opened, engines) << c.name << " made a fresh copy";
    } else {
      EXPECT_EQ(opened, engines + 1) << c.name << " was not copied afresh";
    }
    engines = opened;
  }
  // What was added since stays sanitized like the rest.
  const std::string rows = kept_answer("SELECT serial, camera_id, source, path FROM captures WHERE path LIKE '%more-%'");
  EXPECT_NE(rows.find("more-3.png"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("hunter2"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("SN-SECRET"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("/home/ada"), std::string::npos) << rows;
  // A statement that fails leaves the copy and its connections fit for the next.
  EXPECT_NE(error_of([&] { kept_answer("SELECT CAST(path AS INTEGER) FROM captures"); }), "");
  EXPECT_EQ(kept_answer("SELECT count(*) FROM captures"), json::dump(ask("SELECT count(*) FROM captures")));
  EXPECT_EQ(opened, engines);
}

// The copy belongs to one open instance of one dataset: another dataset,
// or the same file closed, changed and opened again, is copied afresh.
TEST_F(ModelQuery, AKeptCopyIsMadeAfreshForAnotherDatasetOrInstance) {
  model_snapshot::SanitizedCopy kept;
  auto kept_count = [&](query::Reader& from) {
    return json::dump(model_snapshot::query_source(snapshot::SnapshotSource::of(from),
                                                   "SELECT count(*), min(name) FROM captures, dataset_info", kLimits,
                                                   cancel, kept)["rows"]);
  };
  EXPECT_EQ(kept_count(*reader), R"([[10,"plant"]])");

  auto other = db::Dataset::open(rdv_fixtures::ledgers(), tmp.path() / "other.duckdb", OpenMode::create, std::nullopt);
  other->record_saved(std::nullopt, {capture_file(1)});
  auto other_reader = query::Reader::open(*other, readers, std::string(32, 'd'));
  EXPECT_EQ(kept_count(*other_reader), R"([[1,"other"]])");
  EXPECT_EQ(kept_count(*reader), R"([[10,"plant"]])");

  // Closed, changed behind the session's back, opened again: a new instance
  // whose connection has counted nothing yet.
  const fs::path file = dataset->path();
  reader.reset();
  dataset.reset();
  {
    duckdb::DuckDB db(file.string());
    duckdb::Connection c(db);
    ASSERT_FALSE(c.Query("DELETE FROM captures WHERE frame_id >= 4")->HasError());
  }
  dataset = db::Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::open, std::nullopt);
  reader = query::Reader::open(*dataset, readers, std::string(32, 'c'));
  EXPECT_EQ(kept_count(*reader), R"([[4,"plant"]])");

  // Replaced by another file under the same name.
  reader.reset();
  dataset.reset();
  other_reader.reset();
  other.reset();
  fs::rename(tmp.path() / "other.duckdb", file);
  dataset = db::Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::open, std::nullopt);
  reader = query::Reader::open(*dataset, readers, std::string(32, 'c'));
  EXPECT_EQ(kept_count(*reader), R"([[1,"other"]])");
}

// Statements on a kept copy run while the catalogue grows and the copy is
// brought up to date beside them: each sees whole batches only, never
// fewer captures than an earlier answer on its thread.
TEST_F(ModelQuery, StatementsNeverSeeAHalfUpdatedCopy) {
  model_snapshot::SanitizedCopy kept;
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int b = 0; b < 40; ++b) {
      std::vector<SavedFile> files;
      for (int i = 0; i < 10; ++i) files.push_back(capture_file(b * 10 + i));
      dataset->record_saved(credentialed_camera(), files);
      std::this_thread::sleep_for(2ms);
    }
    writing = false;
  });
  std::vector<std::string> failures(3);
  std::vector<std::thread> askers;
  for (std::size_t t = 0; t < failures.size(); ++t) {
    askers.emplace_back([&, t] {
      auto own = query::Reader::open(*dataset, readers, std::string(32, 'c'));
      std::uint64_t seen = 0;
      do {
        const json::Value rows = model_snapshot::query_source(
            snapshot::SnapshotSource::of(*own),
            "SELECT count(*), count(serial), count(*) FILTER (path LIKE '%hunter2%') FROM captures", kLimits, cancel,
            kept)["rows"];
        const auto n = rows[0][0].get<std::uint64_t>();
        if (n % 10 != 0 || n < seen || rows[0][1] != 0u || rows[0][2] != 0u) {
          failures[t] = fmt::format("after {} captures: {}", seen, json::dump(rows));
          return;
        }
        seen = n;
      } while (writing.load());
    });
  }
  writer.join();
  for (auto& a : askers) a.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
  EXPECT_EQ(json::dump(model_snapshot::query_source(snapshot::SnapshotSource::of(*reader),
                                                    "SELECT count(*) FROM captures", kLimits, cancel, kept)["rows"]),
            "[[410]]");
}

// The engine's connections for statements are hardened with it and reach
// nothing outside it either.
TEST_F(ModelQuery, TheEnginesStatementConnectionsAreHardenedToo) {
  model_snapshot::PrivateEngine engine({}, std::nullopt, 2);
  engine.harden();
  ASSERT_EQ(engine.statement_connections(), 2u);
  const std::string file = (tmp.path() / "plant.duckdb").string();
  for (std::size_t i = 0; i < 2; ++i) {
    duckdb::Connection& c = engine.statement_connection(i);
    EXPECT_NO_THROW(engine.verify(c));
    EXPECT_TRUE(run(c, "SELECT * FROM read_blob('" + file + "')").starts_with("Permission Error")) << i;
    EXPECT_TRUE(run(c, "ATTACH '" + file + "' (READ_ONLY)").starts_with("Permission Error")) << i;
    EXPECT_TRUE(run(c, "SET enable_external_access = true").starts_with("Invalid Input Error")) << i;
    EXPECT_EQ(run(c, "SELECT current_setting('home_directory')"), "ok");
  }
}

// A kept copy of 100,000 captures is held compressed, and its statements
// read it there.
TEST_F(ModelQuery, AKeptCopyIsHeldCompressed) {
  fill(100'000);
  const ModelQueryLimits roomy{1'000'000, 1ULL << 32, 8'388'608, 300'000, 65'536, 1000};
  duckdb::Connection* engine = nullptr;
  model_snapshot::EngineHooks watching;
  watching.opened = [&](duckdb::Connection& c) { engine = &c; };
  model_snapshot::SanitizedCopy kept(watching);
  auto kept_rows = [&](const char* sql) {
    return json::dump(
        model_snapshot::query_source(snapshot::SnapshotSource::of(*reader), sql, roomy, cancel, kept)["rows"]);
  };
  const char* everything = "SELECT count(*), count(DISTINCT path) FROM captures";
  EXPECT_EQ(kept_rows(everything), "[[100010,100010]]");
  EXPECT_EQ(kept_rows(everything), json::dump(ask(everything, roomy)["rows"]));
  ASSERT_NE(engine, nullptr);
  auto r = engine->Query("SELECT bool_and(persistent) FROM pragma_storage_info('captures')");
  EXPECT_EQ(r->HasError() ? r->GetError() : r->GetValue(0, 0).ToString(), "true");
}

namespace {

// Threads of this process named as the dataset watchdog names its own.
int watchdog_threads() {
  int n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "rdv-dataset-wat") ++n;
  }
  return n;
}

}  // namespace

// A kept copy's queries are watched by one thread kept with it, joined when
// the copy goes; its statements keep their budget and cancellation, and a
// refused text stays refused however often it is asked.
TEST_F(ModelQuery, AKeptCopyKeepsOneWatchdogForItsQueries) {
  model_snapshot::EngineHooks marked;
  marked.opened = [](duckdb::Connection& c) { running_query::install(c); };
  auto kept = std::make_unique<model_snapshot::SanitizedCopy>(marked);
  auto kept_query = [&](std::string_view sql, ModelQueryLimits limits = kLimits) {
    return model_snapshot::query_source(snapshot::SnapshotSource::of(*reader), sql, limits, cancel, *kept);
  };
  const int before = watchdog_threads();
  // A query that would write is refused by the statement's read-only
  // transaction, each time.
  const std::string writing = "SELECT nextval('capture_ids')";
  const std::string refused =
      "dataset query failed for :memory:: TransactionContext Error: Cannot write to database \"sanitized\" - "
      "transaction is launched in read-only mode";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(json::dump(kept_query("SELECT count(*) FROM captures")["rows"]), "[[10]]");
    EXPECT_EQ(error_of([&] { kept_query("DELETE FROM captures"); }), "dataset query accepts one SELECT/WITH statement");
    EXPECT_EQ(error_of([&] { kept_query(writing); }), refused);
    EXPECT_EQ(watchdog_threads(), before + 1);
  }

  const std::string late = error_of([&] {
    kept_query(running_query::kSql, ModelQueryLimits{100'000, 16'777'216, 8'388'608, 1000, 4096, 10});
  });
  EXPECT_TRUE(std::regex_match(late, std::regex("dataset query timed out after [0-9]+ ms"))) << late;

  running_query::started() = false;
  std::string cancelled;
  std::thread asking([&] {
    cancelled = error_of([&] {
      kept_query(running_query::kSql, ModelQueryLimits{100'000, 16'777'216, 8'388'608, 120'000, 4096, 10});
    });
  });
  ASSERT_TRUE(rdv_fixtures::wait_for([] { return running_query::started().load(); }, 30s));
  cancel = true;
  asking.join();
  EXPECT_EQ(cancelled, query::kCancelled);
  cancel = false;

  EXPECT_EQ(json::dump(kept_query("SELECT count(*) FROM captures")["rows"]), "[[10]]");
  kept.reset();
  EXPECT_EQ(watchdog_threads(), before);
}

// A statement text the engine's check accepted is not parsed again when it
// is asked again on the kept copy; a refused one is checked, and refused,
// each time.
TEST_F(ModelQuery, AKeptCopyChecksEachAcceptedTextOnce) {
  duckdb::Connection* engine = nullptr;
  model_snapshot::EngineHooks logging;
  logging.opened = [&](duckdb::Connection& c) {
    engine = &c;
    ASSERT_FALSE(c.Query("CALL enable_logging('QueryLog')")->HasError());
  };
  model_snapshot::SanitizedCopy kept(logging);
  auto kept_query = [&](std::string_view sql) {
    return model_snapshot::query_source(snapshot::SnapshotSource::of(*reader), sql, kLimits, cancel, kept);
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(json::dump(kept_query("SELECT count(*) FROM captures")["rows"]), "[[10]]");
    EXPECT_EQ(error_of([&] { kept_query("SELECT 1; SELECT 2"); }), "dataset query accepts one SELECT/WITH statement");
  }
  ASSERT_NE(engine, nullptr);
  auto checks = engine->Query(
      "SELECT count(*) FILTER (message LIKE '%json_serialize_sql%'), count(*) FILTER (message = 'SELECT count(*) FROM "
      "captures') FROM duckdb_logs WHERE type = 'QueryLog'");
  ASSERT_FALSE(checks->HasError()) << checks->GetError();
  EXPECT_EQ(checks->GetValue(0, 0).ToString(), "4");  // once for the accepted text, thrice for the refused
  EXPECT_EQ(checks->GetValue(1, 0).ToString(), "3");
}
