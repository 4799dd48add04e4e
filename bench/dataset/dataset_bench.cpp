// Cataloguing and querying against plain DuckDB doing the same work:
// record_saved in batches of 64 against an appender committing every 64
// rows, and a bounded 1,000-row query against the C++ API writing the same
// JSON with the same writer, the two in turns, by medians. Each pair
// reports its ratio.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <benchmark/benchmark.h>
#include <duckdb.hpp>
#include <fmt/format.h>

#include "common/ratio_reporter.hpp"
#include "common/turns.hpp"
#include "fixtures/ledgers.hpp"
#include "dataset/db/dataset.hpp"
#include "dataset/query/query.hpp"

namespace fs = std::filesystem;
using namespace rudivedava;
using namespace rudivedava::dataset;

namespace {

// Shared by both sides of the catalogue comparison. 10,000 is not a multiple of 64, so a round
// takes 157 batches: 156 full ones covering 9,984 records, then one of 16.
constexpr int kFiles = 10'000;
constexpr int kBatch = 64;

// Declare it before any dataset opened inside it: locals are destroyed in reverse order, so the
// databases close before the folder holding them is removed.
struct Scratch {
  fs::path dir;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "rdv-dataset-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern must be a writable string, and it holds
    // the real folder name afterwards.
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    fs::create_directories(dir / "state");
    ::chmod((dir / "state").c_str(), 0700);
    ::setenv("RUDIVEDAVA_SESSION_DIR", (dir / "state").c_str(), 1);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Builds the same records for each round except for the run number in the path. Record 5 of round
// 0 is /captures/run0/cam-00005.png, one millisecond after record 4.
std::vector<SavedFile> files(int round) {
  std::vector<SavedFile> out;
  out.reserve(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    SavedFile f;
    f.wall_ms = 1'700'000'000'000ULL + i;
    f.path = fmt::format("/captures/run{}/cam-{:05}.png", round, i);
    f.bytes = 1'228'800;
    f.context = {{"line", "3"}};
    f.kind = SavedCapture{static_cast<std::uint64_t>(i), 1000ULL * i, 1280, 960, 0x01080001, "png", "capture",
                          std::nullopt};
    out.push_back(std::move(f));
  }
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Each round opens two new database files, so neither side inherits rows from an earlier one.
// Building the records and opening and closing the databases fall outside the two stopwatches but
// inside the benchmark's own time, so the comparison rests on the counters, not on the table's
// time column.
void catalogue(benchmark::State& state) {
  Scratch scratch;
  double ours = 0, plain = 0;
  int round = 0;
  for (auto _ : state) {
    const auto records = files(round);
    {
      auto d = db::Dataset::open(rdv_fixtures::ledgers(), scratch.dir / fmt::format("ours{}.duckdb", round), OpenMode::create, std::nullopt);
      const auto t = std::chrono::steady_clock::now();
      for (int i = 0; i < kFiles; i += kBatch) {
        // The min keeps the last batch in range: at i = 9,984 it ends at 10,000 rather than
        // 10,048. This copy is timed as part of our side.
        std::vector<SavedFile> batch(records.begin() + i, records.begin() + std::min(i + kBatch, kFiles));
        d->record_saved(std::nullopt, batch);
      }
      ours += seconds_since(t);
    }
    {
      // The same schema and rows through DuckDB's appender.
      auto d = db::Dataset::open(rdv_fixtures::ledgers(), scratch.dir / fmt::format("plain{}.duckdb", round), OpenMode::create, std::nullopt);
      duckdb::Connection& con = d->connection();
      const auto t = std::chrono::steady_clock::now();
      for (int i = 0; i < kFiles; i += kBatch) {
        // The explicit transaction makes the batch one commit; without it the appended rows would
        // be committed on their own.
        con.Query("BEGIN TRANSACTION");
        duckdb::Appender app(con, "captures");
        for (int j = i; j < std::min(i + kBatch, kFiles); ++j) {
          const SavedFile& f = records[j];
          const auto& c = std::get<SavedCapture>(f.kind);
          app.BeginRow();
          // The appender fills columns by position, so these calls must follow the column order of
          // the captures table, with a NULL or empty string holding the place of each column that
          // has no figure here. Ids start at 1.
          app.Append<std::uint64_t>(static_cast<std::uint64_t>(j + 1));
          app.Append<std::uint64_t>(f.wall_ms);
          app.Append(duckdb::Value("unknown"));
          for (int k = 0; k < 4; ++k) app.Append(duckdb::Value(""));
          app.Append(duckdb::Value());
          app.Append<std::uint64_t>(c.frame_id);
          app.Append<std::uint64_t>(c.timestamp_ns);
          app.Append<std::uint32_t>(c.width);
          app.Append<std::uint32_t>(c.height);
          app.Append(duckdb::Value("Mono8"));
          app.Append<std::uint32_t>(c.pixel_format);
          app.Append(duckdb::Value(c.format));
          app.Append<std::uint64_t>(f.bytes);
          app.Append(duckdb::Value(f.path));
          app.Append(duckdb::Value(f.path.substr(f.path.rfind('/') + 1)));
          app.Append(duckdb::Value());
          app.Append(duckdb::Value(c.origin));
          for (int k = 0; k < 6; ++k) app.Append(duckdb::Value());
          app.Append(duckdb::Value(*db::context_text(f.context)));
          app.EndRow();
        }
        // Close flushes the buffered rows, so it must come before COMMIT for them to belong to
        // this transaction.
        app.Close();
        con.Query("COMMIT");
      }
      plain += seconds_since(t);
    }
    ++round;
  }
  // Here round equals the number of iterations, so these are mean milliseconds per round. The
  // ratio divides the totals, which gives the same result as dividing the means.
  state.counters["ours_ms"] = ours * 1000 / round;
  state.counters["appender_ms"] = plain * 1000 / round;
  state.counters["ratio"] = ours / plain;
}

void query_json(benchmark::State& state) {
  Scratch scratch;
  auto d = db::Dataset::open(rdv_fixtures::ledgers(), scratch.dir / "q.duckdb", OpenMode::create, std::nullopt);
  // A fixed answer of 2^40 for both figures, whatever the path, keeps the host's real disk space
  // out of the run.
  d->set_disk_probe([](const fs::path&) { return std::optional<storage::DiskSpace>({1ULL << 40, 1ULL << 40}); });
  const auto records = files(0);
  // Stores only the first 1,000 of the 10,000 records, in 16 batches with 40 in the last, so the
  // query's LIMIT returns the whole table.
  for (int i = 0; i < 1000; i += kBatch) {
    d->record_saved(std::nullopt, std::vector<SavedFile>(records.begin() + i, records.begin() + std::min(i + kBatch, 1000)));
  }
  auto readers = std::make_shared<query::Readers>();
  auto reader = query::Reader::open(*d, readers, std::nullopt);
  const std::string sql = "SELECT * FROM captures ORDER BY id LIMIT 1000";
  // A second connection to the same database instance, so both sides read the same rows.
  duckdb::Connection plain_con(*d->engine()->database);
  std::size_t bytes = 0;
  const auto m = rdv_bench::in_turns(
      state, {[&] {
                return rdv_bench::wall_ms([&] {
                  json::Value answer = reader->query_bounded(sql, 1000, 0, query::kMaxResultBytes);
                  std::string text = json::dump(answer);
                  bytes = text.size();
                  benchmark::DoNotOptimize(text);
                });
              },
              [&] {
                return rdv_bench::wall_ms([&] {
                  // Query returns a materialized result, which is why the row count is known up
                  // front and values can be fetched by index, column first.
                  auto result = plain_con.Query(sql);
                  json::Value rows = json::Value::array();
                  for (duckdb::idx_t i = 0; i < result->RowCount(); ++i) {
                    json::Value r = json::Value::array();
                    for (duckdb::idx_t c = 0; c < result->ColumnCount(); ++c) {
                      r.push_back(query::to_json(result->GetValue(c, i)));
                    }
                    rows.push_back(std::move(r));
                  }
                  std::string plain_text = json::dump(rows);
                  benchmark::DoNotOptimize(plain_text);
                });
              }});
  // The medians come back in the order the sides were passed: ours first, plain DuckDB second.
  rdv_bench::report_medians(state, m[0], m[1]);
  state.counters["json_bytes"] = static_cast<double>(bytes);
}

}  // namespace

// A fixed iteration count becomes part of the reported name, as in "catalogue/iterations:3".
// Changing a count here means changing the matching name in main, or the lookup finds no counter
// and prints "not measured".
BENCHMARK(catalogue)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(query_json)->Unit(benchmark::kMillisecond)->Iterations(50);
int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_measured_ratio("cataloguing 10,000 saved files in batches of 64 / a DuckDB appender committing every 64 rows",
                         "catalogue/iterations:3", "target <= 2");
  r.print_measured_ratio("a bounded 1,000-row query as JSON / the DuckDB C++ API writing the same JSON",
                         "query_json/iterations:50", "target <= 1.3");
  benchmark::Shutdown();
  return 0;
}

