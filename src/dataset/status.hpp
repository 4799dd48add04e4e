#pragma once
// The one description of an open dataset instance that leaves the dataset
// store: the slot caches it, open, close and status answer with it, and the
// session snapshot carries it under `dataset`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::dataset {

struct DatasetStatus {
  std::string path;
  std::string dataset_id;
  std::optional<std::string> slot_id;  // the slot token of this opening; none outside a slot
  std::string name;
  std::uint64_t created_ms = 0;
  std::uint64_t captures = 0;
  std::uint64_t recordings = 0;
  std::uint64_t events = 0;
  std::uint64_t bytes = 0;  // database file plus its write-ahead file
  std::uint64_t max_bytes = 0;
  std::optional<std::uint64_t> first_ms;  // none for an empty catalogue
  std::optional<std::uint64_t> last_ms;
  std::optional<std::string> last_saved;
  std::uint64_t missed_files = 0;
  std::optional<std::string> last_error;

  // From a document value, or a value of a text being read (keys the
  // record does not define are skipped; an array holds all 15 values).
  static DatasetStatus deserialize(const json::In& in);
  static DatasetStatus deserialize(const json::Value& v);
  static DatasetStatus from_text(std::string_view text);
  // Compact text, keys in declaration order (a worker line).
  void write(json::Writer& w) const;

  bool operator==(const DatasetStatus&) const = default;
};

const json::Record<DatasetStatus>& record_of(const DatasetStatus*);

// The status as a document object: `slot_id` only when present, the other
// optional members as null. Never fails.
json::Value status_json(const DatasetStatus& status);

}  // namespace rudivedava::dataset
