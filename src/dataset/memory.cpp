/*
 * Reads a result cell as one expected type and throws Error when it holds another. A NULL throws
 * too, so test is_null first where one can occur.
 */
#include "dataset/memory.hpp"

#include <cmath>

#include "error/error.hpp"

namespace rudivedava::dataset::memory {

// A signed cell passes unless negative: 7 gives 7, -1 throws.
std::uint64_t as_u64(const Cell& cell) {
  if (const auto* u = std::get_if<std::uint64_t>(&cell)) return *u;
  if (const auto* i = std::get_if<std::int64_t>(&cell); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  throw Error("database value is not an unsigned integer");
}

// Integers beyond 2^53 may be rounded.
double as_f64(const Cell& cell) {
  if (const auto* d = std::get_if<double>(&cell)) return *d;
  if (const auto* u = std::get_if<std::uint64_t>(&cell)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return static_cast<double>(*i);
  throw Error("database value is not a number");
}

// The reference points into the cell and lasts no longer than it.
const std::string& as_text(const Cell& cell) {
  if (const auto* s = std::get_if<std::string>(&cell)) return *s;
  throw Error("database value is not a text");
}

bool is_null(const Cell& cell) { return std::holds_alternative<std::monostate>(cell); }

}  // namespace rudivedava::dataset::memory
