/*
 * Turns the two structs into JSON and back through constant field tables, with one table serving
 * both directions so that written and accepted keys cannot drift apart. Live counters enter
 * through from_stats, which copies them into a ForwardingProgress that no longer depends on its
 * source, and to_json and from_slice are the text ends of the same mapping.
 */
#include "media_forward/records.hpp"

#include "json/fields.hpp"

namespace rudivedava::media {

namespace {

// Keys this program does not define are skipped.
constexpr json::Field<FinishedRecording> kRecordingFields[] = {
    json::field<&FinishedRecording::path>("path"),
    json::field<&FinishedRecording::bytes>("bytes"),
    json::field<&FinishedRecording::started_ms>("started_ms"),
    json::field<&FinishedRecording::ended_ms>("ended_ms"),
    json::field<&FinishedRecording::encoder>("encoder"),
};
constexpr json::Record<FinishedRecording> kRecording{"struct FinishedRecording", kRecordingFields,
                                                     json::Unknown::skip};

}  // namespace

// The pointer only picks the overload by its type and is never read, so a null one will do.
const json::Record<FinishedRecording>& record_of(const FinishedRecording*) { return kRecording; }

namespace {

// A member added to the struct travels only once it is listed here too. The recording is the one
// key that may be absent: it is left out when empty.
constexpr json::Field<ForwardingProgress> kProgressFields[] = {
    json::field<&ForwardingProgress::id>("id"),
    json::field<&ForwardingProgress::accepted>("accepted"),
    json::field<&ForwardingProgress::written>("written"),
    json::field<&ForwardingProgress::dropped>("dropped"),
    json::field<&ForwardingProgress::late>("late"),
    json::field<&ForwardingProgress::stalled>("stalled"),
    json::field<&ForwardingProgress::recording>("recording", json::Presence::optional, json::Omit::when_empty),
};
constexpr json::Record<ForwardingProgress> kProgress{"struct ForwardingProgress", kProgressFields,
                                                     json::Unknown::skip};

}  // namespace

void FinishedRecording::write(json::Writer& w) const { json::write_record(w, *this, kRecording); }

FinishedRecording FinishedRecording::read(const json::In& in) { return json::read_record(in, kRecording); }

ForwardingProgress ForwardingProgress::from_stats(std::string id, const ForwardStats& s) {
  ForwardingProgress p;
  p.id = std::move(id);
  p.accepted = s.accepted;
  p.written = s.written;
  p.dropped = s.dropped;
  p.late = s.late;
  p.stalled = s.stalled;
  // The values are matched by position, so they must follow the member order of FinishedRecording;
  // swapping the three integers would still compile. With no recording the optional stays empty.
  if (s.recording)
    p.recording = FinishedRecording{s.recording->path, s.recording->bytes, s.recording->started_ms,
                                    s.recording->ended_ms, s.recording->encoder};
  return p;
}

void ForwardingProgress::write(json::Writer& w) const { json::write_record(w, *this, kProgress); }

std::string ForwardingProgress::to_json() const { return json::record_text(*this, kProgress); }

ForwardingProgress ForwardingProgress::read(const json::In& in) { return json::read_record(in, kProgress); }

ForwardingProgress ForwardingProgress::from_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

}  // namespace rudivedava::media
