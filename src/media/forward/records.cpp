#include "media/forward/records.hpp"

#include <array>

namespace rudivedava::media {

void FinishedRecording::write(json::Writer& w) const {
  w.begin_object()
      .field("path", path)
      .field("bytes", bytes)
      .field("started_ms", started_ms)
      .field("ended_ms", ended_ms)
      .field("encoder", encoder)
      .end_object();
}

FinishedRecording FinishedRecording::read(const json::In& in) {
  static constexpr std::string_view kFields[] = {"path", "bytes", "started_ms", "ended_ms", "encoder"};
  FinishedRecording r;
  std::array<bool, 5> seen{};
  auto obj = in.object("struct FinishedRecording");
  obj.each([&](const json::ObjectIn::Member& m) {
    auto i = json::field_index(m.key, kFields);
    if (i < 5) seen[i] = true;
    switch (i) {
      case 0: r.path = m.value.string(); break;
      case 1: r.bytes = m.value.u64(); break;
      case 2: r.started_ms = m.value.u64(); break;
      case 3: r.ended_ms = m.value.u64(); break;
      case 4: r.encoder = m.value.string(); break;
      default: break;  // keys this record does not define are skipped
    }
  });
  for (std::size_t i = 0; i < 5; ++i) {
    if (!seen[i]) obj.missing_field(kFields[i]);
  }
  return r;
}

ForwardingProgress ForwardingProgress::from_stats(std::string id, const ForwardStats& s) {
  ForwardingProgress p;
  p.id = std::move(id);
  p.accepted = s.accepted;
  p.written = s.written;
  p.dropped = s.dropped;
  p.late = s.late;
  p.stalled = s.stalled;
  if (s.recording)
    p.recording = FinishedRecording{s.recording->path, s.recording->bytes, s.recording->started_ms,
                                    s.recording->ended_ms, s.recording->encoder};
  return p;
}

void ForwardingProgress::write(json::Writer& w) const {
  w.begin_object()
      .field("id", id)
      .field("accepted", accepted)
      .field("written", written)
      .field("dropped", dropped)
      .field("late", late)
      .field("stalled", stalled);
  if (recording) {
    w.key("recording");
    recording->write(w);
  }
  w.end_object();
}

std::string ForwardingProgress::to_json() const {
  std::string out;
  json::Writer w(out);
  write(w);
  return out;
}

ForwardingProgress ForwardingProgress::read(const json::In& in) {
  static constexpr std::string_view kFields[] = {"id", "accepted", "written", "dropped", "late", "stalled", "recording"};
  ForwardingProgress p;
  std::array<bool, 7> seen{};
  auto obj = in.object("struct ForwardingProgress");
  obj.each([&](const json::ObjectIn::Member& m) {
    auto i = json::field_index(m.key, kFields);
    if (i < 7) seen[i] = true;
    switch (i) {
      case 0: p.id = m.value.string(); break;
      case 1: p.accepted = m.value.u64(); break;
      case 2: p.written = m.value.u64(); break;
      case 3: p.dropped = m.value.u64(); break;
      case 4: p.late = m.value.u64(); break;
      case 5: p.stalled = m.value.boolean(); break;
      case 6: if (!m.value.is_null()) p.recording = FinishedRecording::read(m.value); break;
      default: break;
    }
  });
  for (std::size_t i = 0; i < 6; ++i) {
    if (!seen[i]) obj.missing_field(kFields[i]);
  }
  return p;
}

ForwardingProgress ForwardingProgress::from_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

}  // namespace rudivedava::media
