// Proves the prebuilt DuckDB library links and its built-in Parquet and JSON
// support work with extension auto-loading switched off.

#include <filesystem>
#include <string>

#include <duckdb.hpp>
#include <gtest/gtest.h>

#include "fixtures/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

void offline(duckdb::DBConfig& config) {
  config.SetOptionByName("autoinstall_known_extensions", duckdb::Value::BOOLEAN(false));
  config.SetOptionByName("autoload_known_extensions", duckdb::Value::BOOLEAN(false));
}

void exec(duckdb::Connection& con, const std::string& sql) {
  auto result = con.Query(sql);
  ASSERT_FALSE(result->HasError()) << sql << ": " << result->GetError();
}

}  // namespace

TEST(DuckDbSmoke, TableCopiedToParquetAndJsonReadsBack) {
  const rdv_fixtures::TempDir tmp{"rdv-duckdb"};
  const fs::path& dir = tmp.path();
  std::string db_path = (dir / "smoke.duckdb").string();
  {
    duckdb::DBConfig config;
    offline(config);
    duckdb::DuckDB db(db_path, &config);
    duckdb::Connection con(db);
    exec(con, "CREATE TABLE captures(id INTEGER, name VARCHAR, bytes BIGINT)");
    exec(con, "INSERT INTO captures VALUES (1, 'a.png', 100), (2, 'b.png', 250), (3, 'c.jpg', 75)");
    exec(con, "COPY captures TO '" + (dir / "captures.parquet").string() + "' (FORMAT parquet)");
    exec(con, "COPY captures TO '" + (dir / "captures.json").string() + "' (FORMAT json)");
  }
  ASSERT_TRUE(fs::exists(db_path));
  duckdb::DBConfig config;
  offline(config);
  duckdb::DuckDB db(db_path, &config);
  duckdb::Connection con(db);
  auto parquet = con.Query("SELECT sum(bytes), count(*) FROM read_parquet('" + (dir / "captures.parquet").string() + "')");
  ASSERT_FALSE(parquet->HasError()) << parquet->GetError();
  EXPECT_EQ(parquet->GetValue(0, 0).GetValue<int64_t>(), 425);
  EXPECT_EQ(parquet->GetValue(1, 0).GetValue<int64_t>(), 3);
  auto json = con.Query("SELECT name FROM read_json('" + (dir / "captures.json").string() + "') ORDER BY id");
  ASSERT_FALSE(json->HasError()) << json->GetError();
  ASSERT_EQ(json->RowCount(), 3u);
  EXPECT_EQ(json->GetValue(0, 2).ToString(), "c.jpg");
  auto table = con.Query("SELECT count(*) FROM captures");
  EXPECT_EQ(table->GetValue(0, 0).GetValue<int64_t>(), 3);
}
