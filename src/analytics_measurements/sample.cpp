/*
 * Checks one measurement sample, writes it as JSON and reads it back. Writing is spelled out by
 * hand while reading follows the field table, so the two must name the same keys in the same
 * order.
 */
#include "analytics_measurements/sample.hpp"

#include "ai/analyze.hpp"
#include "analytics/format.hpp"
#include "error/error.hpp"

namespace rudivedava::analytics::measurements {

namespace {

// The order counts as well as the names: a sample stored as an array is matched to these entries
// by position.
constexpr json::Field<MeasurementSample> kFields[] = {
    json::field<&MeasurementSample::timestamp_ms>("timestamp_ms"),
    json::field<&MeasurementSample::camera_id>("camera_id"),
    json::field<&MeasurementSample::frame_id>("frame_id"),
    json::field<&MeasurementSample::definition>("definition"),
    json::field<&MeasurementSample::provider>("provider"),
    json::field<&MeasurementSample::model>("model"),
    json::field<&MeasurementSample::result>("result"),
};
constexpr json::Record<MeasurementSample> kSample{"struct MeasurementSample", kFields, json::Unknown::skip,
                                                  json::Positional::described};

}  // namespace

const json::Record<MeasurementSample>& record_of(const MeasurementSample*) { return kSample; }

// Checks the camera first, then the model, then the result against its definition, and stops at
// the first failure.
std::optional<std::string> MeasurementSample::validate() const {
  // The limit counts bytes, not characters. An id of white space alone counts as empty.
  if (trim_white_space(camera_id).empty() || camera_id.size() > 512 || camera_id.find('\0') != std::string::npos)
    return "measurement camera identity is empty or too long";
  if (!ai::valid_model(model)) return std::string(ai::kModelRule);
  // The shared check takes lists, so the one pair is wrapped in arrays of one.
  const ai::MeasurementDefinition definitions[] = {definition};
  const ai::MeasurementOutput outputs[] = {result};
  return ai::validate_outputs(definitions, outputs);
}

void write_sample(json::Writer& w, const MeasurementSample& s) {
  w.begin_object()
      .field("timestamp_ms", s.timestamp_ms)
      .field("camera_id", s.camera_id)
      .field("frame_id", s.frame_id)
      .key("definition");
  ai::write_definition(w, s.definition);
  w.field("provider", ai::provider_word(s.provider)).field("model", s.model).key("result");
  ai::write_output(w, s.result);
  w.end_object();
}

std::string measurement_json(const MeasurementSample& sample) {
  if (auto problem = sample.validate()) throw Error(*problem);
  std::string out;
  out.reserve(128);
  json::Writer w(out);
  write_sample(w, sample);
  // The size is known only once the text is written, so the limit is tested last.
  if (out.size() > kMaxStoredBytes) throw Error("measurement exceeds the maximum stored size");
  return out;
}

// Only parses; validate() is not run on the result.
MeasurementSample read_sample(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return json::read_record(in, kSample); });
}

}  // namespace rudivedava::analytics::measurements
