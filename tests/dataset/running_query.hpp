#pragma once
// A dataset query that runs until something interrupts it, and a way to
// know that it is running: the function `began`, registered on the reader's
// connection, notes the first row it sees.

#include <atomic>
#include <cstdint>

#include <duckdb.hpp>

namespace running_query {

inline std::atomic<bool>& started() {
  static std::atomic<bool> flag{false};
  return flag;
}

inline std::int64_t mark(std::int64_t value) {
  started() = true;
  return value;
}

// Registers `began` on the connection and clears the flag.
inline void install(duckdb::Connection& connection) {
  started() = false;
  connection.CreateScalarFunction<std::int64_t, std::int64_t>("began", &mark);
}

inline constexpr const char* kSql = "SELECT sum(began(i)) FROM range(10000000000000) t(i)";

}  // namespace running_query
