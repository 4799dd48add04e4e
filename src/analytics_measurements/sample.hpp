#pragma once
// One stored answer of a vision model for one prompt measurement of one
// camera frame, its check and its stored JSON text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/definitions.hpp"
#include "json/fields.hpp"

namespace rudivedava::analytics::measurements {

inline constexpr std::size_t kMaxStoredBytes = 8192;
inline constexpr std::size_t kMaxSamples = 10'000;

struct MeasurementSample {
  std::uint64_t timestamp_ms = 0;  // wall clock, milliseconds since the epoch
  std::string camera_id;
  std::uint64_t frame_id = 0;
  ai::MeasurementDefinition definition;
  ai::Provider provider = ai::Provider::openai;
  std::string model;
  ai::MeasurementOutput result;

  // The first failing rule's message, or nothing.
  std::optional<std::string> validate() const;
  bool operator==(const MeasurementSample&) const = default;
};

const json::Record<MeasurementSample>& record_of(const MeasurementSample*);

// Checks the sample and writes its compact JSON text, fields in order, at
// most 8,192 bytes; throws Error.
std::string measurement_json(const MeasurementSample& sample);
// Writes without the check (the sample was checked before).
void write_sample(json::Writer& w, const MeasurementSample& sample);
// A stored text: an object in any key order (unknown keys skipped), or an
// array of the seven fields. Throws the JSON reader's Error.
MeasurementSample read_sample(std::string_view text);

}  // namespace rudivedava::analytics::measurements
