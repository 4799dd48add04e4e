/*
 * Turns export formats, media modes and time ranges into the names, COPY options, table lists and
 * SQL conditions of an export. An enumerator's value is its index into the word list or option
 * table, so both must keep the same order.
 */
#include "dataset/export.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "json/record.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::dataset {

namespace {

// One entry for each ExportFormat in enumerator order, since copy_options indexes it unchecked.
constexpr std::string_view kCopyOptions[] = {"FORMAT csv, HEADER", "FORMAT parquet, COMPRESSION zstd",
                                             "FORMAT json, ARRAY true", "FORMAT json"};

}  // namespace

std::string_view name_of(ExportFormat format) { return words_of(format).words[static_cast<std::size_t>(format)]; }

std::string_view copy_options(ExportFormat format) { return kCopyOptions[static_cast<std::size_t>(format)]; }

ExportFormat format_from_name(std::string_view name) {
  const json::WordSet set = words_of(ExportFormat{});
  const json::Value text = utf8::lossy(name);
  // The word's position in the list is the enumerator's value, which makes this the inverse of
  // name_of.
  return static_cast<ExportFormat>(json::In(text).word(set.words, set.expected));
}

std::vector<ExportFormat> or_default(std::span<const ExportFormat> formats) {
  std::vector<ExportFormat> out;
  // For example, csv, parquet, csv gives csv, parquet.
  for (ExportFormat f : formats) {
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  }
  if (out.empty()) out = {ExportFormat::parquet, ExportFormat::csv};
  return out;
}

json::Value media_json(MediaExport media) {
  return std::string(words_of(media).words[static_cast<std::size_t>(media)]);
}

namespace export_ {

json::Value formats_json(std::span<const ExportFormat> formats) {
  json::Value out = json::Value::array();
  for (ExportFormat f : formats) out.push_back(std::string(name_of(f)));
  return out;
}

std::vector<std::string_view> media_tables(MediaExport media, std::span<const std::string> tables) {
  std::vector<std::string_view> all;
  if (media == MediaExport::images) all = {"captures"};
  if (media == MediaExport::all) all = {"captures", "recordings"};
  // No requested tables means no restriction. Otherwise the order stays that of the list above:
  // mode all with events and captures requested gives captures alone.
  if (tables.empty()) return all;
  std::vector<std::string_view> out;
  for (std::string_view t : all) {
    if (std::find(tables.begin(), tables.end(), t) != tables.end()) out.push_back(t);
  }
  return out;
}

// Both ends are inclusive, and a recording counts by its start alone: since 1000 and until 2000
// give " WHERE start_ms >= 1000 AND start_ms <= 2000". Tables not named here get no filter, so the
// range leaves them whole.
std::string time_filter(std::string_view table, const ExportRequest& request) {
  std::string_view column;
  if (table == "captures" || table == "events") column = "wall_ms";
  else if (table == "recordings") column = "start_ms";
  else return {};
  std::vector<std::string> conditions;
  if (request.since_ms) conditions.push_back(fmt::format("{} >= {}", column, *request.since_ms));
  if (request.until_ms) conditions.push_back(fmt::format("{} <= {}", column, *request.until_ms));
  if (conditions.empty()) return {};
  return fmt::format(" WHERE {}", fmt::join(conditions, " AND "));
}

}  // namespace export_

}  // namespace rudivedava::dataset
