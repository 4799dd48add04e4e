/*
 * Converts CaptureJob and RecordingMeta to and from JSON. Each type has one constant field table
 * that its writers and readers share, so a member added to the table takes part in both
 * directions. The methods are thin calls into the json record functions, and the from_value and
 * from_slice forms end in read, which keeps the acceptance rules in one place.
 */
#include "scheduling/jobs.hpp"

#include "context/record.hpp"
#include "json/fields.hpp"

namespace rudivedava::scheduling {

namespace {

using json::Omit;
using json::Presence;

// Indexed by the numeric value of JobStatus, so the order must match the enumerators: cancelled is
// 4 and names the fifth word. A new status needs its word at the same position.
constexpr std::string_view kStatusWords[] = {"pending", "running", "complete", "failed", "cancelled"};

// Members marked defaulted may be missing from the input. That is required for destination and
// context, which the writer leaves out when empty and which must still read back.
constexpr json::Field<CaptureJob> kJobFields[] = {
    json::field<&CaptureJob::id>("id"),
    json::field<&CaptureJob::status>("status"),
    json::field<&CaptureJob::output>("output"),
    json::field<&CaptureJob::count>("count"),
    json::field<&CaptureJob::captured>("captured"),
    json::field<&CaptureJob::skipped>("skipped"),
    json::field<&CaptureJob::retries>("retries"),
    json::field<&CaptureJob::first_at_ms>("first_at_ms"),
    json::field<&CaptureJob::interval_ms>("interval_ms"),
    json::field<&CaptureJob::next_at_ms>("next_at_ms"),
    json::field<&CaptureJob::last_file>("last_file", Presence::defaulted),
    json::field<&CaptureJob::error>("error", Presence::defaulted),
    json::field<&CaptureJob::destination>("destination", Presence::defaulted, Omit::when_empty),
    json::field<&CaptureJob::context, context::TagsCodec>("context", Presence::defaulted, Omit::when_empty),
};
constexpr json::Record<CaptureJob> kJob{"struct CaptureJob", kJobFields, json::Unknown::skip};

constexpr json::Field<RecordingMeta> kRecordingFields[] = {
    json::field<&RecordingMeta::path>("path"),
    json::field<&RecordingMeta::destination>("destination", Presence::defaulted, Omit::when_empty),
    json::field<&RecordingMeta::started_ms>("started_ms"),
    json::field<&RecordingMeta::context, context::TagsCodec>("context", Presence::defaulted, Omit::when_empty),
};
constexpr json::Record<RecordingMeta> kRecording{"struct RecordingMeta", kRecordingFields, json::Unknown::skip};

}  // namespace

json::WordSet words_of(JobStatus) { return {kStatusWords, "enum JobStatus"}; }
// The index is not checked, so status must be one of the declared enumerators.
std::string_view status_word(JobStatus status) { return kStatusWords[static_cast<std::size_t>(status)]; }

// The pointer only selects the overload by type and is not read, so a null pointer will do. The
// reference is to a constant that lasts for the whole program.
const json::Record<CaptureJob>& record_of(const CaptureJob*) { return kJob; }
const json::Record<RecordingMeta>& record_of(const RecordingMeta*) { return kRecording; }

json::Value CaptureJob::to_value() const { return json::record_value(*this, kJob); }
void CaptureJob::write(json::Writer& w) const { json::write_record(w, *this, kJob); }
std::string CaptureJob::to_json() const { return json::record_text(*this, kJob); }
CaptureJob CaptureJob::read(const json::In& in) { return json::read_record(in, kJob); }
CaptureJob CaptureJob::from_value(const json::Value& v) { return read(json::In(v)); }
CaptureJob CaptureJob::from_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

json::Value RecordingMeta::to_value() const { return json::record_value(*this, kRecording); }
void RecordingMeta::write(json::Writer& w) const { json::write_record(w, *this, kRecording); }
RecordingMeta RecordingMeta::read(const json::In& in) { return json::read_record(in, kRecording); }
RecordingMeta RecordingMeta::from_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

}  // namespace rudivedava::scheduling
