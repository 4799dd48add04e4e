#pragma once
// A private in-memory database of the engine, for stores that keep their
// rows in memory only (the session's capture analytics). Opened through
// the dataset layer (dataset/layer.hpp), so a program that never writes a
// row never loads the engine. One connection; statements run on the
// caller's thread, one at a time: callers serialise their use.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rudivedava::dataset::memory {

struct Options {
  std::string max_memory = "128MB";
  std::uint32_t threads = 1;
};

// A statement parameter; monostate is NULL.
using Param = std::variant<std::monostate, std::uint64_t, double, std::string>;
// A result value: NULL, an unsigned or signed integer, a double or a text.
using Cell = std::variant<std::monostate, std::uint64_t, std::int64_t, double, std::string>;
using Row = std::vector<Cell>;

// A statement prepared once and run as often as wanted.
class Statement {
 public:
  virtual ~Statement() = default;
  // Runs with the parameters; the rows of its result. Throws Error with
  // the engine's message.
  virtual std::vector<Row> run(std::span<const Param> params) = 0;
};

class Database {
 public:
  virtual ~Database() = default;
  // One or more statements without parameters, run in order.
  virtual void execute(std::string_view sql) = 0;
  virtual std::unique_ptr<Statement> prepare(std::string_view sql) = 0;
  // Prepares and runs once.
  virtual std::vector<Row> query(std::string_view sql, std::span<const Param> params = {}) = 0;
};

// Cells read as what a caller expects; a NULL reads as nothing. Throws
// Error naming the expectation otherwise.
std::uint64_t as_u64(const Cell& cell);
double as_f64(const Cell& cell);
const std::string& as_text(const Cell& cell);
bool is_null(const Cell& cell);

}  // namespace rudivedava::dataset::memory
