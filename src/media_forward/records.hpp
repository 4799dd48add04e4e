/*
 * Plain value types that own their strings, each able to write itself to JSON and be rebuilt from
 * it, with from_stats as the way in from a forwarding's statistics.
 */
#pragma once
// The counters of a forwarding and the kept recording file as they leave
// the camera worker.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "json/record.hpp"
#include "media_forward/forwarder.hpp"

namespace rudivedava::media {

// Stays an aggregate: from_stats fills it by position, so reordering members or adding a
// constructor affects that code.
struct FinishedRecording {
  std::string path;
  std::uint64_t bytes = 0;
  std::uint64_t started_ms = 0;
  std::uint64_t ended_ms = 0;
  std::string encoder;

  void write(json::Writer& w) const;
  static FinishedRecording read(const json::In& in);
  bool operator==(const FinishedRecording&) const = default;
};

const json::Record<FinishedRecording>& record_of(const FinishedRecording*);

struct ForwardingProgress {
  std::string id;
  std::uint64_t accepted = 0, written = 0, dropped = 0, late = 0;
  bool stalled = false;
  // Empty when the statistics held no recording, which is distinct from a recording of zero bytes.
  std::optional<FinishedRecording> recording;

  static ForwardingProgress from_stats(std::string id, const ForwardStats& stats);
  void write(json::Writer& w) const;
  std::string to_json() const;
  static ForwardingProgress read(const json::In& in);
  static ForwardingProgress from_slice(std::string_view text);
  bool operator==(const ForwardingProgress&) const = default;
};

}  // namespace rudivedava::media
