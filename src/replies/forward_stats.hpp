#pragma once
// The statistics of a forwarding as the capture engine reports them when it
// stops (and as the camera's stored progress keeps them): its frame
// counters, its encoder, the error that ended it and the recording file it
// finished. A record with a field table, so every front end reads the
// document once. Every member may be left out, since the stored progress
// carries fewer of them than the stop reply; a member of the wrong type
// does not read. Reading skips keys the record does not know (the stored
// progress's `id`).

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::replies {

// The file a recording finished.
struct RecordedFileStats {
  std::optional<std::string> path;
  std::optional<std::uint64_t> bytes;
  std::optional<std::string> sha256;
  std::optional<std::uint64_t> started_ms;
  std::optional<std::uint64_t> ended_ms;
  std::optional<std::string> codec;
  std::optional<std::string> encoder;
  std::optional<double> fps;
  std::optional<std::string> destination;
  bool operator==(const RecordedFileStats&) const = default;
};

struct ForwardingStats {
  std::optional<std::string> id;  // the forwarding's identity, in the stored progress
  std::optional<std::uint64_t> accepted, written, dropped, late;
  bool stalled = false;
  std::optional<std::string> encoder;
  std::optional<std::string> error;  // null or absent while nothing failed
  std::optional<RecordedFileStats> recording;
  bool operator==(const ForwardingStats&) const = default;
};

const json::Record<RecordedFileStats>& record_of(const RecordedFileStats*);
const json::Record<ForwardingStats>& record_of(const ForwardingStats*);

}  // namespace rudivedava::replies
