/*
 * Runs SQL on an in-memory DuckDB database behind the `memory::Database` and `memory::Statement`
 * interfaces. Parameters become engine values on the way in, and result chunks are copied into
 * plain rows on the way out, so no engine type reaches the caller. Engine failures, thrown or
 * recorded in a result, leave `execute`, `prepare` and `run` as `Error`.
 */
#include "dataset/db/memory.hpp"

#include <duckdb.hpp>

#include "error/error.hpp"

namespace rudivedava::dataset::db {

namespace {

// `ErrorData` parses the exception, because DuckDB may encode type and message together in
// `what()`; `Message()` leaves the readable part.
std::string engine_text(const std::exception& e) { return duckdb::ErrorData(e).Message(); }

// Chosen by the variant's index, so the order of alternatives in `memory::Param` matters here:
// reordering them would bind the wrong type. Index 0 falls to the default and binds SQL NULL.
duckdb::Value to_value(const memory::Param& p) {
  switch (p.index()) {
    case 1:
      return duckdb::Value::UBIGINT(std::get<1>(p));
    case 2:
      return duckdb::Value::DOUBLE(std::get<2>(p));
    case 3:
      return duckdb::Value(std::get<3>(p));
    default:
      return duckdb::Value();
  }
}

memory::Cell to_cell(const duckdb::Value& v) {
  // Tested before the type, since a NULL in a typed column still reports that column's type.
  if (v.IsNull()) return std::monostate{};
  using duckdb::LogicalTypeId;
  switch (v.type().id()) {
    case LogicalTypeId::UBIGINT:
    case LogicalTypeId::UINTEGER:
    case LogicalTypeId::USMALLINT:
    case LogicalTypeId::UTINYINT:
      return v.GetValue<std::uint64_t>();
    case LogicalTypeId::BIGINT:
    case LogicalTypeId::INTEGER:
    case LogicalTypeId::SMALLINT:
    case LogicalTypeId::TINYINT:
      return v.GetValue<std::int64_t>();
    case LogicalTypeId::HUGEINT:
    case LogicalTypeId::UHUGEINT: {
      // Sums of unsigned counters: within 64 bits they read as such.
      const double d = v.GetValue<double>();
      // The bound is 2^64. A sum of 300 returns as unsigned 300, while -5 fails the test and
      // returns as the double -5.0.
      if (d >= 0 && d < 18446744073709551616.0) return v.DefaultCastAs(duckdb::LogicalType::UBIGINT).GetValue<std::uint64_t>();
      return d;
    }
    case LogicalTypeId::DOUBLE:
    case LogicalTypeId::FLOAT:
    case LogicalTypeId::DECIMAL:
      return v.GetValue<double>();
    case LogicalTypeId::BOOLEAN:
      // There is no boolean cell: true reads as unsigned 1 and false as 0.
      return static_cast<std::uint64_t>(v.GetValue<bool>() ? 1 : 0);
    default:
      // Other types, such as strings and timestamps, become their text form.
      return v.ToString();
  }
}

// Drains the result chunk by chunk into memory. An error can be recorded before the first fetch,
// thrown by a fetch or recorded during one, hence the three checks; without the last, a failed
// query could pass for a short one. A null or empty chunk marks the end, so a statement without
// rows gives an empty vector.
std::vector<memory::Row> rows_of(duckdb::QueryResult& result) {
  if (result.HasError()) throw Error(result.GetError());
  std::vector<memory::Row> rows;
  while (true) {
    std::unique_ptr<duckdb::DataChunk> chunk;
    try {
      chunk = result.Fetch();
    } catch (const std::exception& e) {
      throw Error(engine_text(e));
    }
    if (result.HasError()) throw Error(result.GetError());
    if (!chunk || chunk->size() == 0) break;
    const duckdb::idx_t columns = chunk->ColumnCount();
    for (duckdb::idx_t r = 0; r < chunk->size(); ++r) {
      memory::Row row;
      row.reserve(columns);
      for (duckdb::idx_t c = 0; c < columns; ++c) row.push_back(to_cell(chunk->GetValue(c, r)));
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

class EngineStatement final : public memory::Statement {
 public:
  explicit EngineStatement(duckdb::unique_ptr<duckdb::PreparedStatement> s) : statement_(std::move(s)) {}
  std::vector<memory::Row> run(std::span<const memory::Param> params) override {
    duckdb::vector<duckdb::Value> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(to_value(p));
    try {
      // `false` declines a streaming result, so the statement has finished executing before its
      // rows are read.
      auto result = statement_->Execute(values, false);
      return rows_of(*result);
    } catch (const Error&) {
      throw;
    } catch (const std::exception& e) {
      throw Error(engine_text(e));
    }
  }

 private:
  duckdb::unique_ptr<duckdb::PreparedStatement> statement_;
};

class EngineDatabase final : public memory::Database {
 public:
  explicit EngineDatabase(const memory::Options& options) {
    try {
      duckdb::DBConfig config;
      // Options are set before the database opens, so the memory and thread limits hold from its
      // start.
      config.SetOptionByName("max_memory", duckdb::Value(options.max_memory));
      config.SetOptionByName("threads", duckdb::Value::BIGINT(options.threads));
      config.SetOptionByName("autoinstall_known_extensions", duckdb::Value::BOOLEAN(false));
      config.SetOptionByName("autoload_known_extensions", duckdb::Value::BOOLEAN(false));
      engine_ = std::make_unique<duckdb::DuckDB>(":memory:", &config);
      connection_ = std::make_unique<duckdb::Connection>(*engine_);
    } catch (const std::exception& e) {
      throw Error(engine_text(e));
    }
  }
  void execute(std::string_view sql) override {
    try {
      auto result = connection_->Query(std::string(sql));
      if (result->HasError()) throw Error(result->GetError());
    } catch (const Error&) {
      throw;
    } catch (const std::exception& e) {
      throw Error(engine_text(e));
    }
  }
  std::unique_ptr<memory::Statement> prepare(std::string_view sql) override {
    try {
      auto s = connection_->Prepare(std::string(sql));
      // DuckDB reports a bad statement on the prepared object rather than by throwing, so it is
      // checked before being wrapped.
      if (s->HasError()) throw Error(s->GetError());
      return std::make_unique<EngineStatement>(std::move(s));
    } catch (const Error&) {
      throw;
    } catch (const std::exception& e) {
      throw Error(engine_text(e));
    }
  }
  std::vector<memory::Row> query(std::string_view sql, std::span<const memory::Param> params) override {
    // The temporary statement dies at the end of this line; the returned rows are copies and
    // outlive it.
    return prepare(sql)->run(params);
  }

 private:
  std::unique_ptr<duckdb::DuckDB> engine_;
  // Declared after `engine_` so that it is destroyed first, closing the connection before its
  // database.
  std::unique_ptr<duckdb::Connection> connection_;
};

}  // namespace

std::unique_ptr<memory::Database> open_memory(const memory::Options& options) {
  return std::make_unique<EngineDatabase>(options);
}

}  // namespace rudivedava::dataset::db
