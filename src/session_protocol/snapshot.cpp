/*
 * Converts camera and session snapshots to and from JSON, and keeps the session's top-level camera
 * fields in step with one entry of its camera list. Each record has one field table that its
 * document form, its text form and its reading share, with small codecs ahead of the tables for
 * members that need their own rules. select_view stores the chosen id and camera_views then copies
 * the matching entry's values up, or empties them. The comparisons and camera_views name their
 * members by hand, so a new field has to be added there as well as to the tables.
 */
#include "session_protocol/snapshot.hpp"

#include <cmath>
#include <tuple>

#include "json/codecs.hpp"
#include "json/fields.hpp"
#include "media/url.hpp"

namespace rudivedava::session {

namespace {

using json::Omit;
using json::Presence;

using json::MethodCodec;
using json::OptionalOf;

// A null pointer is written as an empty array, in the text and in the document form alike, and
// reading always produces a non-null list. A null list therefore comes back as an empty one, which
// same_features treats as equal.
struct FeaturesCodec {
  static FeatureList read(const json::In& in) {
    return std::make_shared<const std::vector<genicam::FeatureInfo>>(
        in.list([](const json::In& item) { return genicam::FeatureInfo::read(item); }));
  }
  static void write(json::Writer& w, const FeatureList& v) {
    w.begin_array();
    if (v) {
      for (const auto& f : *v) f.write(w);
    }
    w.end_array();
  }
  static json::Value value(const FeatureList& v) {
    json::Value out = json::Value::array();
    if (v) {
      for (const auto& f : *v) out.push_back(f.to_value());
    }
    return out;
  }
};

// Borrows the codec of a plain vector of entries for every direction, schema included, so a log
// list has the same JSON form as that vector. Reading relies on LogList being constructible from
// the vector.
struct LogsCodec {
  using Entries = json::Codec<std::vector<log::LogEntry>>;
  static log::LogList read(const json::In& in) { return Entries::read(in); }
  static void write(json::Writer& w, const log::LogList& v) { Entries::write(w, v.entries()); }
  static json::Value value(const log::LogList& v) { return Entries::value(v.entries()); }
  static json::Value schema() { return Entries::schema(); }
};

// An unknown or non-finite rate is written as 0 so that one bad rate
// cannot make every later snapshot unreadable.
struct RateCodec {
  static double read(const json::In& in) { return in.f64(); }
  // NaN and both infinities become 0.0, while 29.97 passes unchanged. Both write and value go
  // through here, so the text and the document form agree; read takes the number as it finds it.
  static double finite(double v) { return std::isfinite(v) ? v : 0.0; }
  static void write(json::Writer& w, double v) { w.f64(finite(v)); }
  static json::Value value(double v) { return json::Value(finite(v)); }
};

// An absent progress corresponds to null in both directions. Both tables use this codec with
// skip_empty, so an absent progress normally leaves its key out, and the null branch matters when
// a reader meets an explicit null.
struct ProgressCodec {
  using T = std::optional<media::ForwardingProgress>;
  static T read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    return media::ForwardingProgress::read(in);
  }
  static void write(json::Writer& w, const T& v) {
    // The comma with void() makes the returned expression void whatever null() returns, so the
    // early exit fits on one line.
    if (!v) return w.null(), void();
    v->write(w);
  }
  // The document form is obtained by writing the progress as text and parsing that text again, so
  // each call pays for both.
  static json::Value value(const T& v) { return v ? json::parse(v->to_json()) : json::Value(nullptr); }
};

// Same null rule as ProgressCodec, but the tables list transport without skip_empty: a camera
// without figures still has the key "transport", with the value null.
struct StatsCodec {
  using T = std::optional<types::TransportStats>;
  static T read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    return types::TransportStats::read(in);
  }
  static void write(json::Writer& w, const T& v) {
    if (!v) return w.null(), void();
    v->write(w);
  }
  static json::Value value(const T& v) { return v ? v->to_value() : json::Value(nullptr); }
};

// The document form is left to jobs_to_value, so a job list inside a snapshot looks the same as
// one converted on its own. An empty list is written as an empty array, not as null.
struct JobsCodec {
  using T = std::vector<scheduling::CaptureJob>;
  static T read(const json::In& in) {
    return in.list([](const json::In& item) { return scheduling::CaptureJob::read(item); });
  }
  static void write(json::Writer& w, const T& v) {
    w.begin_array();
    for (const auto& job : v) job.write(w);
    w.end_array();
  }
  static json::Value value(const T& v) { return jobs_to_value(v); }
};

// The text comes from the status's own write and the document form from replies::status_json, so a
// change to the history's keys has to hold for both.
struct HistoryCodec {
  static CameraHistoryStatus read(const json::In& in) { return CameraHistoryStatus::read(in); }
  static void write(json::Writer& w, const CameraHistoryStatus& v) { v.write(w); }
  static json::Value value(const CameraHistoryStatus& v) { return replies::status_json(v); }
};

constexpr auto req = Presence::required;
constexpr auto opt = Presence::optional;   // may be absent from objects, not from arrays
constexpr auto dflt = Presence::defaulted;  // may be absent from both
// A field marked with this loses its key when the member is empty, so its presence must also let
// the key be absent on reading; every use below pairs it with dflt.
constexpr auto skip_empty = Omit::when_empty;

// The order is part of the format: text is written in it, and the array form is read by position.
// A new field belongs at the end with dflt, so that older objects and shorter arrays still read;
// an array of 20 elements, for example, leaves preview_skipped, the 21st, at its default. Putting
// a field in the middle would shift every later position.
constexpr json::Field<CameraSnapshot> kFields[] = {
    json::field<&CameraSnapshot::info, MethodCodec<types::CameraInfo>>("info"),
    json::field<&CameraSnapshot::features, FeaturesCodec>("features"),
    json::field<&CameraSnapshot::streaming>("streaming"),
    json::field<&CameraSnapshot::frames>("frames"),
    json::field<&CameraSnapshot::received_bytes>("received_bytes", dflt),
    json::field<&CameraSnapshot::dropped>("dropped", req),
    json::field<&CameraSnapshot::fps, RateCodec>("fps"),
    json::field<&CameraSnapshot::last_error>("last_error", opt),
    json::field<&CameraSnapshot::worker_pid>("worker_pid"),
    json::field<&CameraSnapshot::forwarding>("forwarding", dflt),
    json::field<&CameraSnapshot::forwarding_id>("forwarding_id", dflt, skip_empty),
    json::field<&CameraSnapshot::forwarding_progress, ProgressCodec>("forwarding_progress", dflt, skip_empty),
    json::field<&CameraSnapshot::recording_path>("recording_path", dflt, skip_empty),
    json::field<&CameraSnapshot::forwarding_since_ms>("forwarding_since_ms", dflt, skip_empty),
    json::field<&CameraSnapshot::forwarding_until_ms>("forwarding_until_ms", dflt, skip_empty),
    json::field<&CameraSnapshot::jobs, JobsCodec>("jobs", dflt),
    json::field<&CameraSnapshot::auto_>("auto", dflt),
    json::field<&CameraSnapshot::transport, StatsCodec>("transport", dflt),
    json::field<&CameraSnapshot::history, HistoryCodec>("history", dflt),
    json::field<&CameraSnapshot::lost>("lost", dflt),
    json::field<&CameraSnapshot::preview_skipped>("preview_skipped", dflt),
};
// Unknown keys are skipped, so a snapshot from a writer that knows more fields can still be read.
// carried_over and note have no entry in the table and therefore never reach the JSON.
constexpr json::Record<CameraSnapshot> kSnapshot{"struct CameraSnapshot", kFields, json::Unknown::skip,
                                                 json::Positional::fewer};

using InfoCodec = MethodCodec<types::CameraInfo>;

// The keys lifted from the viewed camera use the same codecs as in kFields, so a value looks alike
// at the top and inside "cameras". The camera's info appears here as "connected", which may be
// empty, and worker_pid has no counterpart at this level. The rule about order and new fields is
// the same as for kFields.
constexpr json::Field<SessionSnapshot> kSessionFields[] = {
    json::field<&SessionSnapshot::devices, json::ListOf<InfoCodec>>("devices"),
    json::field<&SessionSnapshot::network_scan, OptionalOf<MethodCodec<network::NetworkScan>>>("network_scan", opt),
    json::field<&SessionSnapshot::connected, OptionalOf<InfoCodec>>("connected", opt),
    json::field<&SessionSnapshot::features, FeaturesCodec>("features"),
    json::field<&SessionSnapshot::streaming>("streaming"),
    json::field<&SessionSnapshot::frames>("frames"),
    json::field<&SessionSnapshot::received_bytes>("received_bytes", dflt),
    json::field<&SessionSnapshot::dropped>("dropped"),
    json::field<&SessionSnapshot::lost>("lost", dflt),
    json::field<&SessionSnapshot::preview_skipped>("preview_skipped", dflt),
    json::field<&SessionSnapshot::fps, RateCodec>("fps"),
    json::field<&SessionSnapshot::last_error>("last_error", opt),
    json::field<&SessionSnapshot::logs, LogsCodec>("logs"),
    json::field<&SessionSnapshot::activity>("activity", dflt),
    json::field<&SessionSnapshot::activity_revision>("activity_revision", dflt),
    json::field<&SessionSnapshot::cameras>("cameras", dflt),
    json::field<&SessionSnapshot::active_camera>("active_camera", dflt),
    json::field<&SessionSnapshot::forwarding>("forwarding", dflt),
    json::field<&SessionSnapshot::forwarding_id>("forwarding_id", dflt, skip_empty),
    json::field<&SessionSnapshot::forwarding_progress, ProgressCodec>("forwarding_progress", dflt, skip_empty),
    json::field<&SessionSnapshot::recording_path>("recording_path", dflt, skip_empty),
    json::field<&SessionSnapshot::forwarding_since_ms>("forwarding_since_ms", dflt, skip_empty),
    json::field<&SessionSnapshot::forwarding_until_ms>("forwarding_until_ms", dflt, skip_empty),
    json::field<&SessionSnapshot::jobs, JobsCodec>("jobs", dflt),
    json::field<&SessionSnapshot::auto_>("auto", dflt),
    json::field<&SessionSnapshot::transport, StatsCodec>("transport", dflt),
    json::field<&SessionSnapshot::history, HistoryCodec>("history", dflt),
    json::field<&SessionSnapshot::dataset>("dataset", dflt, skip_empty),
    json::field<&SessionSnapshot::dataset_auto_error>("dataset_auto_error", dflt, skip_empty),
};
constexpr json::Record<SessionSnapshot> kSession{"struct SessionSnapshot", kSessionFields, json::Unknown::skip,
                                                 json::Positional::fewer};

// Two lists are equal when they hold equal features, shared or not.
bool same_features(const FeatureList& a, const FeatureList& b) {
  // Copies of a snapshot share their list, so the usual comparison ends here without looking at a
  // single feature. Two null pointers are equal here too.
  if (a == b) return true;
  std::size_t na = a ? a->size() : 0, nb = b ? b->size() : 0;
  // The test for zero must come before the dereference: with a null and b an empty list, both
  // sizes are 0 and *a must not be evaluated. Beyond it both sizes are equal and nonzero, so
  // neither pointer is null.
  return na == nb && (na == 0 || *a == *b);
}

}  // namespace

// The overload is chosen by the pointer's type alone; its value is not used, so a null pointer
// serves as well.
const json::Record<CameraSnapshot>& record_of(const CameraSnapshot*) { return kSnapshot; }

json::Value CameraSnapshot::to_value() const { return json::record_value(*this, kSnapshot); }
void CameraSnapshot::write(json::Writer& w) const { json::write_record(w, *this, kSnapshot); }
CameraSnapshot CameraSnapshot::deserialize(const json::In& in) { return json::read_record(in, kSnapshot); }
CameraSnapshot CameraSnapshot::from_text(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return deserialize(in); });
}

// Lists the members by hand, so one added to kFields but not here would let differing records
// compare equal. The rate is compared as stored, not as written: infinity and 0 differ here
// although both are written as 0.
bool CameraSnapshot::operator==(const CameraSnapshot& o) const {
  return info == o.info && same_features(features, o.features) && streaming == o.streaming && frames == o.frames &&
         received_bytes == o.received_bytes && dropped == o.dropped && fps == o.fps && last_error == o.last_error &&
         worker_pid == o.worker_pid && forwarding == o.forwarding && forwarding_id == o.forwarding_id &&
         forwarding_progress == o.forwarding_progress && recording_path == o.recording_path &&
         forwarding_since_ms == o.forwarding_since_ms && forwarding_until_ms == o.forwarding_until_ms &&
         jobs == o.jobs && auto_ == o.auto_ && history == o.history && lost == o.lost &&
         preview_skipped == o.preview_skipped && std::tie(transport) == std::tie(o.transport);
}

json::Value cameras_to_value(const std::vector<CameraSnapshot>& cameras) {
  json::Value out = json::Value::array();
  for (const auto& c : cameras) out.push_back(c.to_value());
  return out;
}

json::Value jobs_to_value(const std::vector<scheduling::CaptureJob>& jobs) {
  json::Value out = json::Value::array();
  for (const auto& job : jobs) out.push_back(job.to_value());
  return out;
}

// Writes a key and its value but opens and closes nothing, so the caller must have an object open
// in the writer and must not write the key "history" itself.
void write_history(json::Writer& w, const CameraHistoryStatus& status) {
  w.key("history");
  status.write(w);
}

CameraHistoryStatus history_status(const std::vector<RecordedChange>& changes) {
  std::vector<CameraHistoryEntry> entries;
  entries.reserve(changes.size());
  for (const auto& c : changes) {
    // The initialiser goes by position, so its order must follow the members of
    // CameraHistoryEntry. Take care with the two neighbouring times: the first is in milliseconds,
    // the second in microseconds. The count of recorded values, which may be absent, is turned
    // into the entry's form by replies::setting_changes.
    entries.push_back(CameraHistoryEntry{c.token, c.label, c.applied, c.created_at_ms, c.last_changed_at_us, c.feature,
                                         c.kind, replies::setting_changes(c.recorded_values)});
  }
  return replies::status_of(std::move(entries));
}

// ---- the session snapshot -----------------------------------------------------------------

json::Value SessionSnapshot::to_value() const { return json::record_value(*this, kSession); }
void SessionSnapshot::write(json::Writer& w) const { json::write_record(w, *this, kSession); }
// The table has no key for revision, so a record read here keeps 0, the value for unknown,
// whatever the writer's record held.
SessionSnapshot SessionSnapshot::deserialize(const json::In& in) { return json::read_record(in, kSession); }
SessionSnapshot SessionSnapshot::deserialize(const json::Value& v) { return deserialize(json::In(v)); }
SessionSnapshot SessionSnapshot::from_text(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return deserialize(in); });
}

// revision is not compared, so two records built at different revisions can still be equal. Each
// element of cameras is compared with its own operator, which leaves out that record's in-memory
// members.
bool SessionSnapshot::operator==(const SessionSnapshot& o) const {
  return devices == o.devices && network_scan == o.network_scan && connected == o.connected &&
         same_features(features, o.features) && streaming == o.streaming && frames == o.frames &&
         received_bytes == o.received_bytes && dropped == o.dropped && lost == o.lost &&
         preview_skipped == o.preview_skipped && fps == o.fps && last_error == o.last_error && logs == o.logs &&
         activity == o.activity && activity_revision == o.activity_revision && cameras == o.cameras &&
         active_camera == o.active_camera && forwarding == o.forwarding && forwarding_id == o.forwarding_id &&
         forwarding_progress == o.forwarding_progress && recording_path == o.recording_path &&
         forwarding_since_ms == o.forwarding_since_ms && forwarding_until_ms == o.forwarding_until_ms &&
         jobs == o.jobs && auto_ == o.auto_ && history == o.history && dataset == o.dataset &&
         dataset_auto_error == o.dataset_auto_error &&
         std::tie(transport) == std::tie(o.transport);
}

void SessionSnapshot::select_view(std::optional<std::string> camera) {
  // The id must be stored first because camera_views looks it up. An id that matches no camera
  // stays in active_camera while the camera fields are emptied.
  active_camera = std::move(camera);
  camera_views(*this);
}

// Running this again without a change to cameras or active_camera gives the same result. It has to
// be run after either of them changes, because the top-level fields are copies and do not follow
// the entry.
void camera_views(SessionSnapshot& s) {
  const CameraSnapshot* entry = nullptr;
  if (s.active_camera) {
    for (const auto& c : s.cameras) {
      if (c.info.id == *s.active_camera) {
        // The first match wins, so with a repeated id the earlier entry is shown. The pointer
        // stays valid through the copying below because nothing there changes s.cameras.
        entry = &c;
        break;
      }
    }
  }
  if (entry) {
    s.connected = entry->info;
    s.features = entry->features;  // shared, never changed once built
    s.streaming = entry->streaming;
    s.frames = entry->frames;
    s.received_bytes = entry->received_bytes;
    s.dropped = entry->dropped;
    s.lost = entry->lost;
    s.preview_skipped = entry->preview_skipped;
    s.fps = entry->fps;
    s.forwarding = entry->forwarding;
    s.forwarding_id = entry->forwarding_id;
    s.forwarding_progress = entry->forwarding_progress;
    s.recording_path = entry->recording_path;
    s.forwarding_since_ms = entry->forwarding_since_ms;
    s.forwarding_until_ms = entry->forwarding_until_ms;
    s.jobs = entry->jobs;
    s.auto_ = entry->auto_;
    s.transport = entry->transport;
    s.history = entry->history;
    // Replaced even when the camera has no error, so a message that stood at the top before is
    // gone once a camera is viewed.
    s.last_error = entry->last_error;
    return;
  }
  // Empties what the branch above copies, apart from last_error. A field added to only one of the
  // two branches would keep showing the value of the camera viewed before.
  s.connected.reset();
  // An empty list rather than a null pointer, as in a newly made snapshot, so code that
  // dereferences features keeps working.
  s.features = std::make_shared<const std::vector<genicam::FeatureInfo>>();
  s.streaming = false;
  s.frames = s.received_bytes = s.dropped = s.lost = s.preview_skipped = 0;
  s.fps = 0.0;
  s.forwarding.reset();
  s.forwarding_id.reset();
  s.forwarding_progress.reset();
  s.recording_path.reset();
  s.forwarding_since_ms.reset();
  s.forwarding_until_ms.reset();
  s.jobs.clear();
  s.auto_.reset();
  s.transport.reset();
  s.history = CameraHistoryStatus{};
}

// Changes the record in place; the full id cannot be recovered from it afterwards.
void redact_identity(types::CameraInfo& info) {
  info.id = media::redact_url(info.id);
  if (info.address) info.address = media::redact_url(*info.address);
}

// Covers each place where the session record holds a camera identity: found devices, the viewed
// camera, the camera list, the active id and the scan results. Work on a copy when the full ids
// are still needed as keys. Select the view beforehand, since a full id given to select_view
// afterwards no longer matches an entry whose id was altered.
void redact_camera_ids(SessionSnapshot& s) {
  for (auto& d : s.devices) redact_identity(d);
  if (s.connected) redact_identity(*s.connected);
  for (auto& r : s.cameras) redact_identity(r.info);
  // Goes through the same function as the entries' ids, so the active id can still be matched with
  // its entry.
  if (s.active_camera) s.active_camera = media::redact_url(*s.active_camera);
  if (s.network_scan)
    for (auto& c : s.network_scan->cameras) redact_identity(c.camera);
}

}  // namespace rudivedava::session
