// Bounded queries of an open dataset: values as JSON, the row, byte and time
// limits, the one-read-only-statement rule, and cancellation on close.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixtures/ledgers.hpp"
#include "dataset/query/query.hpp"
#include "dataset/running_query.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"

namespace fs = std::filesystem;
using namespace rudivedava;
using namespace rudivedava::dataset;
using rdv_fixtures::error_of;

namespace {

class DatasetQuery : public ::testing::Test {
 protected:
  rdv_fixtures::TempDir tmp{"rdv-query"};
  fs::path state = tmp.path() / "state";
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", state.string()};
  std::unique_ptr<db::Dataset> dataset;
  std::shared_ptr<query::Readers> readers = std::make_shared<query::Readers>();
  std::unique_ptr<query::Reader> reader;

  void SetUp() override {
    fs::create_directories(state);
    ::chmod(state.c_str(), 0700);
    dataset = db::Dataset::open(rdv_fixtures::ledgers(), tmp.path() / "q.duckdb", OpenMode::auto_, std::nullopt);
    reader = query::Reader::open(*dataset, readers, std::string(32, 'a'));
  }

  json::Value run(const std::string& sql, std::uint32_t limit = 1000, std::uint64_t bytes = query::kMaxResultBytes,
                  std::uint64_t timeout_ms = 0) {
    return reader->query_bounded(sql, limit, timeout_ms, bytes);
  }
};

}  // namespace

TEST_F(DatasetQuery, ValuesBecomeJson) {
  struct Case {
    const char* expr;
    const char* json;
  };
  const Case cases[] = {
      {"NULL", "null"},
      {"true", "true"},
      {"42::TINYINT", "42"},
      {"4000000000::UINTEGER", "4000000000"},
      {"9007199254740992::BIGINT", "9007199254740992"},
      {"-9007199254740992::BIGINT", "-9007199254740992"},
      {"9007199254740993::BIGINT", "\"9007199254740993\""},
      {"-9007199254740993::BIGINT", "\"-9007199254740993\""},
      {"18446744073709551615::UBIGINT", "\"18446744073709551615\""},
      {"170141183460469231731687303715884105727::HUGEINT", "\"170141183460469231731687303715884105727\""},
      {"0.1::FLOAT", "0.10000000149011612"},
      {"2.5::DOUBLE", "2.5"},
      {"'nan'::DOUBLE", "null"},
      {"'inf'::DOUBLE", "null"},
      {"'-inf'::DOUBLE", "null"},
      {"1.5::DECIMAL(10,2)", "\"1.50\""},
      {"-0.05::DECIMAL(4,2)", "\"-0.05\""},
      {"15::DECIMAL(4,0)", "\"15\""},
      {"TIMESTAMP '1969-12-31 23:59:59.5'", "\"1969-12-31T23:59:59.500Z\""},
      {"TIMESTAMP '2024-01-02 03:04:05'", "\"2024-01-02T03:04:05Z\""},
      {"TIMESTAMP '2024-01-02 03:04:05.000123'", "\"2024-01-02T03:04:05.000123Z\""},
      {"'2024-01-02 03:04:05.123456789'::TIMESTAMP_NS", "\"2024-01-02T03:04:05.123456Z\""},
      {"'2024-01-02 03:04:05'::TIMESTAMP_S", "\"2024-01-02T03:04:05Z\""},
      {"'2024-01-02 03:04:05.25'::TIMESTAMP_MS", "\"2024-01-02T03:04:05.250Z\""},
      {"'infinity'::TIMESTAMP", "null"},
      {"DATE '2024-02-29'", "\"2024-02-29\""},
      {"DATE '0099-03-01'", "\"0099-03-01\""},
      {"TIME '12:34:56.789'", "\"12:34:56.789\""},
      {"TIME '24:00:00'", "null"},
      {"INTERVAL '1 month 2 days 3 seconds'", R"({"days":2,"months":1,"nanos":3000000000})"},
      {"'abc'::BLOB", "\"YWJj\""},
      {"'ab'::BLOB", "\"YWI=\""},
      {"'é\"'", "\"é\\\"\""},
      {"[1, 2, NULL]", "[1,2,null]"},
      {"{'b': 1, 'a': 'x'}", R"({"a":"x","b":1})"},
      {"MAP {1: 'a', 2: 'b'}", R"({"1":"a","2":"b"})"},
      {"MAP {'k': [true]}", R"({"k":[true]})"},
      {"union_value(num := 2)", "2"},
  };
  for (const auto& c : cases) {
    json::Value result;
    ASSERT_NO_THROW(result = run(std::string("SELECT ") + c.expr + " AS v")) << c.expr;
    EXPECT_EQ(json::dump(result["rows"][0][0]), c.json) << c.expr;
  }
}

TEST_F(DatasetQuery, ColumnsCarryArrowTypeNames) {
  auto r = run("SELECT 1::BIGINT AS n, 'x' AS s, TIMESTAMP '2024-01-01' AS t, 1.5::DECIMAL(18,3) AS d, "
               "[1]::INTEGER[] AS l, 1 AS n");
  EXPECT_EQ(json::dump(r["columns"]),
            R"j([{"name":"n","type":"Int64"},{"name":"s","type":"Utf8"},{"name":"t","type":"Timestamp(µs)"},)j"
            R"j({"name":"d","type":"Decimal128(18, 3)"},{"name":"l","type":"List(Int32)"},{"name":"n","type":"Int32"}])j");
}

TEST_F(DatasetQuery, RowAndByteLimitsTruncate) {
  auto exact = run("SELECT i FROM range(5) t(i)", 5);
  EXPECT_EQ(exact["row_count"], 5);
  EXPECT_EQ(exact["truncated"], false);
  EXPECT_TRUE(exact["truncation_reason"].is_null());
  auto more = run("SELECT i FROM range(6) t(i)", 5);
  EXPECT_EQ(more["row_count"], 5);
  EXPECT_EQ(more["truncated"], true);
  EXPECT_EQ(more["truncation_reason"], "rows");

  // 136 bytes of metadata, then 3 bytes for the first row and 4 for each next.
  auto bytes = run("SELECT 1::BIGINT AS n FROM range(100)", 100, 256);
  EXPECT_EQ(bytes["row_count"], 30);
  EXPECT_EQ(bytes["truncation_reason"], "bytes");
  EXPECT_LE(json::dump(bytes).size(), 256u);
  EXPECT_EQ(json::dump(bytes).substr(0, 60), R"({"columns":[{"name":"n","type":"Int64"}],"max_result_bytes":)");

  std::string wide = "SELECT 1 AS " + std::string(120, 'a') + ", 2 AS " + std::string(120, 'b');
  EXPECT_EQ(error_of([&] { run(wide, 10, 256); }),
            "dataset query column metadata exceeds the 256-byte result limit; select fewer or shorter columns");
}

TEST_F(DatasetQuery, InputsOutsideTheirRangesAreRefused) {
  const std::string sql_size = "dataset query must be 1 byte to 64 KiB of SQL";
  EXPECT_EQ(error_of([&] { run(""); }), sql_size);
  EXPECT_EQ(error_of([&] { run(" \t\n\u00a0"); }), sql_size);
  EXPECT_EQ(error_of([&] { run("SELECT 1" + std::string(65'536, ' ')); }), sql_size);
  EXPECT_EQ(error_of([&] { run("SELECT 1", 0); }), "dataset query limit must be 1..10000");
  EXPECT_EQ(error_of([&] { run("SELECT 1", 10'001); }), "dataset query limit must be 1..10000");
  EXPECT_EQ(error_of([&] { run("SELECT 1", 10, 8'388'608, 300'001); }),
            "dataset query timeout must be at most 300000 milliseconds");
  EXPECT_NO_THROW(run("SELECT 1", 10, 8'388'608, 300'000));
  EXPECT_EQ(error_of([&] { run("SELECT 1", 10, 255); }), "dataset query result limit must be 256..8388608 bytes");
  EXPECT_EQ(error_of([&] { run("SELECT 1", 10, 8'388'609); }), "dataset query result limit must be 256..8388608 bytes");
  EXPECT_NO_THROW(run("SELECT 1", 10, 256));
}

TEST_F(DatasetQuery, OnlyOneReadOnlyStatementRuns) {
  const std::string one = "dataset query accepts one SELECT/WITH statement";
  const std::string files =
      "dataset query is invalid: it may read only the dataset's own tables and views, not files or other databases";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT 1; SELECT 2", one},
      {"DELETE FROM captures", one},
      {"INSERT INTO events (wall_ms, kind, text) VALUES (1, 'x', 'y')", one},
      {"CREATE TABLE t (x INTEGER)", one},
      {"ATTACH '/tmp/other.duckdb' AS o", one},
      {"COPY captures TO '/tmp/out.csv'", one},
      {"INSTALL httpfs", one},
      {"LOAD httpfs", one},
      {"SET enable_external_access = true", one},
      {"PRAGMA enable_profiling", one},
      {"SELEC 1", one},
      {"SELECT 1; DROP TABLE captures", one},
      {"SELECT * FROM read_csv('/etc/passwd')", files},
  };
  for (const auto& [sql, message] : cases) {
    EXPECT_EQ(error_of([&] { run(sql); }), message) << sql;
  }
  // The engine's text follows on the first line; below it the engine may
  // suggest a name from its own catalogue.
  auto first_line = [&](const std::string& sql) {
    const std::string text = error_of([&] { run(sql); });
    return text.substr(0, text.find('\n'));
  };
  // A file named as a table is only a missing table.
  EXPECT_EQ(first_line("SELECT * FROM '/etc/passwd'"),
            "dataset query is invalid: Catalog Error: Table with name /etc/passwd does not exist!");
  EXPECT_EQ(first_line("SELECT * FROM nothing_here"),
            "dataset query is invalid: Catalog Error: Table with name nothing_here does not exist!");
  // A SELECT that would write is stopped by the read-only transaction.
  EXPECT_EQ(error_of([&] { run("SELECT nextval('capture_ids')"); }),
            "dataset query failed for q.duckdb: TransactionContext Error: Cannot write to database \"q\" - transaction "
            "is launched in read-only mode");
  EXPECT_EQ(error_of([&] { run("SELECT ?"); }),
            "dataset query failed for q.duckdb: Invalid Input Error: Values were not provided for the following "
            "prepared statement parameters: 1");
  // Nothing changed, and the reader still works.
  EXPECT_EQ(run("SELECT count(*) AS n FROM events")["rows"][0][0], 1);
  EXPECT_EQ(run("WITH x AS (SELECT 2 AS v) SELECT v FROM x")["rows"][0][0], 2);
}

TEST_F(DatasetQuery, ALongQueryTimesOut) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of([&] { run("SELECT sum(i) FROM range(10000000000000) t(i)", 10, 8'388'608, 200); }),
            "dataset query timed out after 200 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(run("SELECT 3 AS v")["rows"][0][0], 3);
}

TEST_F(DatasetQuery, ClosingTheDatasetCancelsItsReaders) {
  running_query::install(reader->connection());
  std::string outcome;
  std::thread worker([&] {
    outcome = error_of([&] { run(running_query::kSql, 10, 8'388'608, 60'000); });
    reader.reset();
  });
  // Closed while the query runs, not before it began.
  EXPECT_TRUE(rdv_fixtures::wait_for([] { return running_query::started().load(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(readers->close_all(std::chrono::seconds(5)));
  worker.join();
  EXPECT_EQ(outcome, "dataset operation cancelled because its open instance was closed");
}

TEST_F(DatasetQuery, CataloguedCapturesAreListed) {
  dataset->set_disk_probe([](const fs::path&) { return std::optional<storage::DiskSpace>({1ULL << 40, 1ULL << 40}); });
  std::vector<SavedFile> files;
  for (int i = 0; i < 3; ++i) {
    SavedFile f;
    f.wall_ms = 1000 + i;
    f.path = "/cap/" + std::to_string(i) + ".png";
    f.bytes = 10;
    f.kind = SavedCapture{static_cast<std::uint64_t>(i), 0, 8, 8, 0x01080001, "png", "capture", std::nullopt};
    files.push_back(f);
  }
  ASSERT_EQ(dataset->record_saved(std::nullopt, files), 3u);
  auto r = run("SELECT file_name, wall_ms FROM captures ORDER BY wall_ms");
  EXPECT_EQ(json::dump(r["rows"]), R"([["0.png",1000],["1.png",1001],["2.png",1002]])");
}
