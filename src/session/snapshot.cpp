/*
 * Turns a CameraSnapshot into a JSON document value or compact text and back, and decides when two
 * snapshots are equal. One table, kFields, drives reading, writing and value building, so the
 * three agree on keys and order; members that need special handling go through the small codec
 * structs above it. Each codec offers the same trio of read, write and value, and the public
 * methods only pass the snapshot and the table to the json record functions. Equality is kept by
 * hand apart from the table, so a new field has to be added in both places.
 */
#include "session/snapshot.hpp"

#include <cmath>

#include "json/fields.hpp"

namespace rudivedava::session {

namespace {

using json::Omit;
using json::Presence;

// Records that read, write and give a value through their own methods.
template <class T>
struct MethodCodec {
  // The three static calls give such a type the shape the field table expects of a codec, without
  // the type having to know about codecs.
  static T read(const json::In& in) { return T::read(in); }
  static void write(json::Writer& w, const T& v) { v.write(w); }
  static json::Value value(const T& v) { return v.to_value(); }
};

struct FeaturesCodec {
  static FeatureList read(const json::In& in) {
    // The list is allocated once here and is const from then on, which is what lets copies of the
    // snapshot share it.
    return std::make_shared<const std::vector<genicam::FeatureInfo>>(
        in.list([](const json::In& item) { return genicam::FeatureInfo::read(item); }));
  }
  static void write(json::Writer& w, const FeatureList& v) {
    w.begin_array();
    // The pointer may be null; a null list is written as an empty array, the same text an empty
    // list gives, so a reader cannot tell the two apart.
    if (v) {
      for (const auto& f : *v) f.write(w);
    }
    w.end_array();
  }
  static json::Value value(const FeatureList& v) {
    json::Value out = json::Value::array();
    // Same rule as in write: null and empty both become an empty array.
    if (v) {
      for (const auto& f : *v) out.push_back(f.to_value());
    }
    return out;
  }
};

// An unknown or non-finite rate is written as 0 so that one bad rate
// cannot make every later snapshot unreadable.
struct RateCodec {
  static double read(const json::In& in) { return in.f64(); }
  // NaN and both infinities become 0; any other rate passes unchanged, for example 29.97 stays
  // 29.97. Only the output is altered, the snapshot in memory keeps its value.
  static double finite(double v) { return std::isfinite(v) ? v : 0.0; }
  static void write(json::Writer& w, double v) { w.f64(finite(v)); }
  static json::Value value(double v) { return json::Value(finite(v)); }
};

struct ProgressCodec {
  using T = std::optional<media::ForwardingProgress>;
  static T read(const json::In& in) {
    // Null stands for no progress and has to be caught before the record reader, which is given
    // only non-null input.
    if (in.is_null()) return std::nullopt;
    return media::ForwardingProgress::read(in);
  }
  static void write(json::Writer& w, const T& v) {
    // The comma with void() gives the expression type void, so the null can be written and the
    // function left in one statement.
    if (!v) return w.null(), void();
    v->write(w);
  }
  // The document value is made by parsing the record's own JSON text, unlike the other codecs,
  // which build it directly.
  static json::Value value(const T& v) { return v ? json::parse(v->to_json()) : json::Value(nullptr); }
};

struct StatsCodec {
  using T = std::optional<types::TransportStats>;
  static T read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    return types::TransportStats::read(in);
  }
  static void write(json::Writer& w, const T& v) {
    // The transport key has no omit rule in the table, so a camera without figures is written with
    // null here.
    if (!v) return w.null(), void();
    v->write(w);
  }
  static json::Value value(const T& v) { return v ? v->to_value() : json::Value(nullptr); }
};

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
  // Shares the public function defined further down, so the jobs inside a snapshot and a job list
  // on its own have the same form.
  static json::Value value(const T& v) { return jobs_to_value(v); }
};

struct HistoryCodec {
  static CameraHistoryStatus read(const json::In& in) { return CameraHistoryStatus::read(in); }
  static void write(json::Writer& w, const CameraHistoryStatus& v) { v.write(w); }
  // The history's document form comes from the engine's function, while reading and writing text
  // use the status's own methods.
  static json::Value value(const CameraHistoryStatus& v) { return engine::history::status_json(v); }
};

constexpr auto req = Presence::required;
constexpr auto opt = Presence::optional;   // may be absent from objects, not from arrays
constexpr auto dflt = Presence::defaulted;  // may be absent from both
constexpr auto skip_empty = Omit::when_empty;

// The order of the rows is the order of the written keys and, for the array form, the position of
// each member, so moving a row changes what existing arrays mean. carried_over and note have no
// row and therefore never leave the process; after reading they hold their defaults.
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
// Unknown keys are skipped, so a record with extra keys still reads. An array may hold fewer
// members than the table, which is what the defaulted rows allow for.
constexpr json::Record<CameraSnapshot> kSnapshot{"struct CameraSnapshot", kFields, json::Unknown::skip,
                                                 json::Positional::fewer};

}  // namespace

// The pointer is never read; its type alone picks the overload, so a null pointer of the right
// type will do.
const json::Record<CameraSnapshot>& record_of(const CameraSnapshot*) { return kSnapshot; }

json::Value CameraSnapshot::to_value() const { return json::record_value(*this, kSnapshot); }
void CameraSnapshot::write(json::Writer& w) const { json::write_record(w, *this, kSnapshot); }
CameraSnapshot CameraSnapshot::deserialize(const json::In& in) { return json::read_record(in, kSnapshot); }
CameraSnapshot CameraSnapshot::from_text(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return deserialize(in); });
}

// A plain member-by-member default would compare the feature pointers and call two equal lists
// different when they were built separately, as after reading the same text twice.
bool CameraSnapshot::operator==(const CameraSnapshot& o) const {
  auto same_features = [](const FeatureList& a, const FeatureList& b) {
    // Copies share one list, so this usually settles it without looking at the descriptions.
    if (a == b) return true;
    // Null counts as size 0: null against an empty list is equal, null against three features is
    // not.
    std::size_t na = a ? a->size() : 0, nb = b ? b->size() : 0;
    if (na != nb) return false;
    // The zero test must come first. Past it both sizes are equal and above zero, so neither
    // pointer is null when dereferenced.
    return na == 0 || *a == *b;
  };
  return info == o.info && same_features(features, o.features) && streaming == o.streaming && frames == o.frames &&
         received_bytes == o.received_bytes && dropped == o.dropped && fps == o.fps && last_error == o.last_error &&
         worker_pid == o.worker_pid && forwarding == o.forwarding && forwarding_id == o.forwarding_id &&
         forwarding_progress == o.forwarding_progress && recording_path == o.recording_path &&
         forwarding_since_ms == o.forwarding_since_ms && forwarding_until_ms == o.forwarding_until_ms &&
         jobs == o.jobs && auto_ == o.auto_ && transport == o.transport && history == o.history && lost == o.lost &&
         preview_skipped == o.preview_skipped;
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

// Writes a key followed by its value, so the caller must have an object open in the writer and
// closes it afterwards.
void write_history(json::Writer& w, const CameraHistoryStatus& status) {
  w.key("history");
  status.write(w);
}

}  // namespace rudivedava::session
