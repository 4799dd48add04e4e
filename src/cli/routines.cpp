/*
 * Converts small values at the edge of the command line: JSON into table cells, hex text into
 * bytes, workspaces into JSON, and dataset usage errors into input errors. Headings and rows both
 * go through cell_text and so follow the same rules. No state is kept; a table value of the wrong
 * shape gives an empty list or cell, while bad hex or bad UTF-8 throws.
 */
#include "cli/routines.hpp"

#include "cli/report.hpp"
#include "dataset/command.hpp"
#include "storage/ledger.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::cli {

namespace human {

std::string cell_text(const json::Value& v) {
  if (v.is_null()) return {};
  if (v.is_string()) {
    // Edits a copy, one space for one character, so the text keeps its length.
    std::string s = v.get<std::string>();
    for (char& c : s) {
      if (c == '\t' || c == '\n') c = ' ';
    }
    return s;
  }
  return json::dump(v);
}

std::vector<std::string> column_names(const json::Value* columns) {
  std::vector<std::string> out;
  if (!columns || !columns->is_array()) return out;
  for (const auto& c : *columns) {
    // A column that is not an object or has no name still gets an empty cell, so later headings
    // stay above their own values.
    auto name = c.is_object() ? c.find("name") : c.end();
    out.push_back(c.is_object() && name != c.end() ? cell_text(*name) : std::string());
  }
  return out;
}

std::vector<std::string> row_cells(const json::Value* row) {
  std::vector<std::string> out;
  if (!row || !row->is_array()) return out;
  for (const auto& v : *row) out.push_back(cell_text(v));
  return out;
}

}  // namespace human

namespace {
// Returns -1 for anything else, which parse_hex_data must test before it combines the halves.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::vector<std::uint8_t> parse_hex_data(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (text.empty() || text.size() % 2 != 0 || !ascii) {
    throw invalid_input("hex data needs an even number of ASCII digits");
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) throw invalid_input("invalid digit found in string");
    // For example 3f gives 3 and 15, and 3 * 16 + 15 = 63.
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

json::Value workspaces_json(const std::vector<Workspace>& workspaces) {
  json::Value out = json::Value::array();
  for (const auto& w : workspaces) {
    const std::string path = w.path.string();
    // Checked before the path enters the JSON, whose text has to be UTF-8; one bad path fails the
    // whole list.
    if (!utf8::is_valid(path)) throw storage::path_utf8_error();
    out.push_back(json::Value{{"id", w.id},
                              {"path", path},
                              {"reserved_bytes", w.reserved_bytes},
                              {"removable", w.removable},
                              {"error", w.error ? json::Value(*w.error) : json::Value(nullptr)}});
  }
  return out;
}

std::optional<std::string> session_from_env(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  if (!utf8::is_valid(*value)) throw Error("RUDIVEDAVA_SESSION must be valid UTF-8");
  return value;
}

Error usage_as_input(const Error& failure) {
  if (!failure.has(dataset::usage_code)) return failure;
  return invalid_input(failure.message());
}

}  // namespace rudivedava::cli
