#pragma once
// Small routines of the front end: the cells of human tables, the bytes of
// `memory write` data, the workspace list of the storage status, the
// session variable, and dataset usage errors turned into input errors.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"

namespace rudivedava::cli {

namespace human {
// One cell per column of a query result: each column's `name`.
std::vector<std::string> column_names(const json::Value* columns);
// One cell per value of a result row.
std::vector<std::string> row_cells(const json::Value* row);
// null is empty, a string loses its tabs and line feeds to spaces, any other
// value is its compact JSON text.
std::string cell_text(const json::Value& v);
}  // namespace human

// The bytes of `memory write` data: an even number of ASCII characters,
// each pair two hexadecimal digits, high half first. Throws a usage error.
std::vector<std::uint8_t> parse_hex_data(std::string_view text);

// One retained task workspace as the storage listing gives it.
struct Workspace {
  std::string id;
  std::filesystem::path path;
  std::uint64_t reserved_bytes = 0;
  bool removable = false;
  std::optional<std::string> error;
};
// The `workspaces` array of the storage status; throws path_utf8_error for
// a folder whose name is not UTF-8.
json::Value workspaces_json(const std::vector<Workspace>& workspaces);

// The session named by RUDIVEDAVA_SESSION when --session is not given:
// none when unset; throws when the value is not UTF-8.
std::optional<std::string> session_from_env(const std::optional<std::string>& value);

// A dataset usage error, directly or under context texts, becomes an input
// error of its outermost text alone; every other failure is unchanged.
Error usage_as_input(const Error& failure);

}  // namespace rudivedava::cli
