/*
 * Converts replies between their structs and JSON by tables: an array of fields ties each member
 * to its key, a record wraps that array, and a record_of overload hands the record to the generic
 * JSON code. Keys that a record does not list are skipped on reading. The status reply instead
 * lays one extra key over the snapshot's own reader and writer, and the frame-inspection helpers
 * each add one key to an object the caller holds. recorded_change reads a single key out of
 * whatever reply it is given and sends reader errors through unreadable_reply, which adds the
 * operation's word.
 */
#include "session_protocol/replies.hpp"

#include <cmath>

#include <fmt/format.h>

#include "json/codecs.hpp"
#include "json/fields.hpp"
#include "session_protocol/recorded_change.hpp"

namespace rudivedava::session {

namespace {

using json::Omit;
using json::Presence;

// A field marked dflt may be missing from the document, and one marked skip_empty is left out when
// it holds nothing. Most optional keys carry both marks, so what the writer drops the reader
// accepts as absent.
constexpr auto dflt = Presence::defaulted;
constexpr auto skip_empty = Omit::when_empty;

// JSON has no notation for NaN or infinity, so such a number is turned into null here rather than
// left to the serializer.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

using InfoCodec = json::OptionalOf<json::MethodCodec<types::CameraInfo>>;

// The change a recorded operation names ("camera_change"), none when null:
// one that does not read says which key held it, since the reader names
// only the record it expected.
struct ChangeCodec {
  using T = std::optional<replies::ChangeSummary>;
  // Null is settled before the record reader runs, because that reader expects an object. The null
  // pointer passed to record_of only selects the overload by its type.
  static T read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    try {
      return json::read_record(in, replies::record_of(static_cast<const replies::ChangeSummary*>(nullptr)));
    } catch (const Error& e) {
      throw Error(e).context("camera_change");
    }
  }
  // The comma with void() lets the function return in one statement whatever type null() has. The
  // key itself is already written when this runs, so an empty change must still produce a value.
  static void write(json::Writer& w, const T& v) {
    if (!v) return w.null(), void();
    json::write_record(w, *v, replies::record_of(static_cast<const replies::ChangeSummary*>(nullptr)));
  }
  static json::Value value(const T& v) { return v ? json::value_of(*v) : json::Value(nullptr); }
};
using FeatureListCodec = json::ListOf<json::MethodCodec<genicam::FeatureInfo>>;

// "shutting_down" appears in the document only when it is true; a reply without the key reads as
// false.
constexpr json::Field<ActivityReply> kActivityFields[] = {
    json::field<&ActivityReply::revision>("revision"),
    json::field<&ActivityReply::activity>("activity"),
    json::field<&ActivityReply::shutting_down>("shutting_down", dflt, skip_empty),
};
// Unknown::skip lets a client read a reply that carries more keys than its record lists. The
// struct name is the text a reader's message uses for what it expected.
constexpr json::Record<ActivityReply> kActivity{"struct ActivityReply", kActivityFields, json::Unknown::skip};

// Both lists are always written; one left out reads as empty.
constexpr json::Field<DiscoverReply> kDiscoverFields[] = {
    json::field<&DiscoverReply::devices, json::ListOf<json::MethodCodec<types::CameraInfo>>>("devices", dflt),
    json::field<&DiscoverReply::warnings>("warnings", dflt),
};
constexpr json::Record<DiscoverReply> kDiscover{"struct DiscoverReply", kDiscoverFields, json::Unknown::skip};

constexpr json::Field<NetworkScanReply> kNetworkScanFields[] = {
    json::field<&NetworkScanReply::network_scan, json::MethodCodec<network::NetworkScan>>("network_scan"),
};
constexpr json::Record<NetworkScanReply> kNetworkScan{"struct NetworkScanReply", kNetworkScanFields,
                                                      json::Unknown::skip};

constexpr json::Field<OptimizeNetworkReply> kOptimizeNetworkFields[] = {
    json::field<&OptimizeNetworkReply::tuning, json::MethodCodec<types::NetworkTuning>>("tuning"),
};
constexpr json::Record<OptimizeNetworkReply> kOptimizeNetwork{"struct OptimizeNetworkReply", kOptimizeNetworkFields,
                                                              json::Unknown::skip};

// "connected" goes through an optional codec but is not marked skip_empty, so an empty one is
// written as null and the key stays in the reply.
constexpr json::Field<ConnectReply> kConnectFields[] = {
    json::field<&ConnectReply::connected, InfoCodec>("connected"),
    json::field<&ConnectReply::worker_pid>("worker_pid"),
};
constexpr json::Record<ConnectReply> kConnect{"struct ConnectReply", kConnectFields, json::Unknown::skip};

constexpr json::Field<FeatureReading> kReadingFields[] = {
    json::field<&FeatureReading::name>("name"),
    json::field<&FeatureReading::value>("value"),
};
constexpr json::Record<FeatureReading> kReading{"struct FeatureReading", kReadingFields, json::Unknown::skip};

// "auto" is a flag carried by the key's presence: when left_auto is true the key is written with
// null, and when it is false the key is left out. A client must therefore test for the key, not
// for its value.
constexpr json::Field<SetReply> kSetFields[] = {
    json::field<&SetReply::name>("name"),
    json::field<&SetReply::value>("value"),
    json::field<&SetReply::left_auto, json::NullFlag>("auto", dflt, skip_empty),
    json::field<&SetReply::camera_change, ChangeCodec>("camera_change", dflt, skip_empty),
    json::field<&SetReply::history>("history", dflt, skip_empty),
    json::field<&SetReply::history_unavailable>("history_unavailable", dflt, skip_empty),
};
constexpr json::Record<SetReply> kSet{"struct SetReply", kSetFields, json::Unknown::skip};

constexpr json::Field<FeaturesReply> kFeaturesFields[] = {
    json::field<&FeaturesReply::features, FeatureListCodec>("features"),
};
constexpr json::Record<FeaturesReply> kFeatures{"struct FeaturesReply", kFeaturesFields, json::Unknown::skip};

// Here "auto" is a status and null means automatic control is off, unlike the presence flag of
// SetReply. "undone" and "redone" are left out when empty, so the key found tells which way the
// change moved.
constexpr json::Field<ReplayReply> kReplayFields[] = {
    json::field<&ReplayReply::auto_>("auto"),
    json::field<&ReplayReply::camera>("camera"),
    json::field<&ReplayReply::features, FeatureListCodec>("features"),
    json::field<&ReplayReply::history>("history"),
    json::field<&ReplayReply::undone>("undone", dflt, skip_empty),
    json::field<&ReplayReply::redone>("redone", dflt, skip_empty),
    json::field<&ReplayReply::streaming>("streaming"),
};
constexpr json::Record<ReplayReply> kReplay{"struct ReplayReply", kReplayFields, json::Unknown::skip};

constexpr json::Field<SetManyReply> kSetManyFields[] = {
    json::field<&SetManyReply::values>("values"),
    json::field<&SetManyReply::left_auto, json::NullFlag>("auto", dflt, skip_empty),
    json::field<&SetManyReply::camera_change, ChangeCodec>("camera_change", dflt, skip_empty),
    json::field<&SetManyReply::history>("history", dflt, skip_empty),
};
constexpr json::Record<SetManyReply> kSetMany{"struct SetManyReply", kSetManyFields, json::Unknown::skip};

constexpr json::Field<StreamReply> kStreamFields[] = {
    json::field<&StreamReply::streaming>("streaming"),
    json::field<&StreamReply::control_taken_again>("control_taken_again", dflt, skip_empty),
    json::field<&StreamReply::camera_change, ChangeCodec>("camera_change", dflt, skip_empty),
    json::field<&StreamReply::history>("history", dflt, skip_empty),
    json::field<&StreamReply::history_unavailable>("history_unavailable", dflt, skip_empty),
};
constexpr json::Record<StreamReply> kStream{"struct StreamReply", kStreamFields, json::Unknown::skip};

// "auto" is written even when null, since null is the answer that automatic control is off. The
// change and history keys are dropped when the switch was not recorded.
constexpr json::Field<AutoReply> kAutoFields[] = {
    json::field<&AutoReply::auto_>("auto"),
    json::field<&AutoReply::camera_change, ChangeCodec>("camera_change", dflt, skip_empty),
    json::field<&AutoReply::history>("history", dflt, skip_empty),
    json::field<&AutoReply::history_unavailable>("history_unavailable", dflt, skip_empty),
};
constexpr json::Record<AutoReply> kAuto{"struct AutoReply", kAutoFields, json::Unknown::skip};

constexpr json::Field<XmlReply> kXmlFields[] = {
    json::field<&XmlReply::xml>("xml"),
};
constexpr json::Record<XmlReply> kXml{"struct XmlReply", kXmlFields, json::Unknown::skip};

constexpr json::Field<MemoryReadReply> kMemoryReadFields[] = {
    json::field<&MemoryReadReply::address>("address"),
    json::field<&MemoryReadReply::data>("data"),
};
constexpr json::Record<MemoryReadReply> kMemoryRead{"struct MemoryReadReply", kMemoryReadFields, json::Unknown::skip};

// history_unavailable is a plain string here and carries no skip mark, so unlike in the set,
// stream and execute replies its key is part of each written reply.
constexpr json::Field<MemoryWriteReply> kMemoryWriteFields[] = {
    json::field<&MemoryWriteReply::address>("address"),
    json::field<&MemoryWriteReply::written>("written"),
    json::field<&MemoryWriteReply::history_unavailable>("history_unavailable"),
};
constexpr json::Record<MemoryWriteReply> kMemoryWrite{"struct MemoryWriteReply", kMemoryWriteFields,
                                                      json::Unknown::skip};

constexpr json::Field<SelectReply> kSelectFields[] = {
    json::field<&SelectReply::active_camera>("active_camera"),
};
constexpr json::Record<SelectReply> kSelect{"struct SelectReply", kSelectFields, json::Unknown::skip};

constexpr json::Field<DisconnectReply> kDisconnectFields[] = {
    json::field<&DisconnectReply::connected, InfoCodec>("connected"),
};
constexpr json::Record<DisconnectReply> kDisconnect{"struct DisconnectReply", kDisconnectFields, json::Unknown::skip};

// Every key may be missing because one record covers two shapes: a plain command answers with
// "executed", and a command that starts or stops the stream answers with "streaming".
constexpr json::Field<ExecuteReply> kExecuteFields[] = {
    json::field<&ExecuteReply::executed>("executed", dflt, skip_empty),
    json::field<&ExecuteReply::streaming>("streaming", dflt, skip_empty),
    json::field<&ExecuteReply::history_unavailable>("history_unavailable", dflt, skip_empty),
};
constexpr json::Record<ExecuteReply> kExecute{"struct ExecuteReply", kExecuteFields, json::Unknown::skip};

// The rows written of each table, by its name.
struct RowsByTable {
  using T = std::map<std::string, std::uint64_t>;
  // Each member's key becomes a table name and its value must read as an unsigned integer. A value
  // of another kind fails the whole reply instead of dropping that table.
  static T read(const json::In& in) {
    T out;
    in.object("a map of table names to row counts").visit([&](const json::ObjectIn::Member& m) {
      out.emplace(std::string(m.key), m.value.u64());
    });
    return out;
  }
  // The map is ordered, so tables are written sorted by name, whatever order they were exported
  // in.
  static void write(json::Writer& w, const T& v) {
    w.begin_object();
    for (const auto& [table, rows] : v) w.key(table).u64(rows);
    w.end_object();
  }
  static json::Value value(const T& v) {
    json::Value out = json::Value::object();
    for (const auto& [table, rows] : v) out[table] = rows;
    return out;
  }
};

constexpr json::Field<ExportedMedia> kExportedMediaFields[] = {
    json::field<&ExportedMedia::copied>("copied"),
    json::field<&ExportedMedia::skipped>("skipped"),
};
constexpr json::Record<ExportedMedia> kExportedMedia{"struct ExportedMedia", kExportedMediaFields,
                                                     json::Unknown::skip};

constexpr json::Field<DatasetExportReply> kDatasetExportFields[] = {
    json::field<&DatasetExportReply::output>("output"),
    json::field<&DatasetExportReply::tables, RowsByTable>("tables"),
    json::field<&DatasetExportReply::media>("media", dflt, skip_empty),
};
constexpr json::Record<DatasetExportReply> kDatasetExport{"struct DatasetExportReply", kDatasetExportFields,
                                                          json::Unknown::skip};

// The key a status of one camera adds to the snapshot.
struct StatusTarget {
  std::optional<std::string> target_camera;
};
constexpr json::Field<StatusTarget> kStatusTargetFields[] = {
    json::field<&StatusTarget::target_camera>("target_camera", dflt, skip_empty),
};
// The record carries the name of the whole reply rather than of this helper, so that a message
// about a bad "target_camera" speaks of the reply the client asked for.
constexpr json::Record<StatusTarget> kStatusTarget{"struct StatusReply", kStatusTargetFields, json::Unknown::skip};

// What every reply that records a change has in common.
struct RecordedChange {
  std::optional<replies::ChangeSummary> camera_change;
};
constexpr json::Field<RecordedChange> kRecordedFields[] = {
    json::field<&RecordedChange::camera_change, ChangeCodec>("camera_change", dflt, skip_empty),
};
// A table of one key. With other keys skipped, it can read the change out of a reply of any type
// without knowing the rest of its fields.
constexpr json::Record<RecordedChange> kRecorded{"struct RecordedChange", kRecordedFields, json::Unknown::skip};

}  // namespace

// Copies the reader's error and wraps it, so the reader's own message stays behind the new one.
// The category is set to operation_failed here, whatever category the reader gave. For the word
// "set" the added text is "the session answered set with a reply this program cannot read".
void unreadable_reply(std::string_view word, const Error& reader) {
  throw Error(reader).context(Category::operation_failed,
                              fmt::format("the session answered {} with a reply this program cannot read", word));
}

std::optional<replies::ChangeSummary> recorded_change(std::string_view word, const json::Value& reply) {
  // A null reply, such as a worker that ended during a disconnect leaves, names no change and is
  // not an error.
  if (!reply.is_object()) return std::nullopt;
  try {
    // A missing "camera_change" and a null one both come back as none: the first through the
    // field's default, the second through ChangeCodec.
    return json::read_record(json::In(reply), kRecorded).camera_change;
  } catch (const Error& e) {
    // This call does not return, which is why no value follows it.
    unreadable_reply(word, e);
  }
}

// Reads the same document twice: the snapshot's reader takes its own keys, then the one-key table
// takes "target_camera".
StatusReply StatusReply::deserialize(const json::Value& v) {
  StatusReply out;
  // Assigns only the base part of the result, so target_camera is untouched until the next line
  // sets it.
  static_cast<SessionSnapshot&>(out) = SessionSnapshot::deserialize(v);
  out.target_camera = json::read_record(json::In(v), kStatusTarget).target_camera;
  return out;
}

// The base call must stay qualified: a bare to_value() would name this method and recurse without
// end.
json::Value StatusReply::to_value() const {
  json::Value out = SessionSnapshot::to_value();
  if (target_camera) out["target_camera"] = *target_camera;
  return out;
}

// The pointer parameter is a tag that selects the overload; no overload here looks at it, so null
// is a valid argument. The references point at constants of static storage and stay valid for the
// whole run. A new reply type needs its overload here to be read through its table.
const json::Record<ActivityReply>& record_of(const ActivityReply*) { return kActivity; }
const json::Record<DiscoverReply>& record_of(const DiscoverReply*) { return kDiscover; }
const json::Record<NetworkScanReply>& record_of(const NetworkScanReply*) { return kNetworkScan; }
const json::Record<OptimizeNetworkReply>& record_of(const OptimizeNetworkReply*) { return kOptimizeNetwork; }
const json::Record<ConnectReply>& record_of(const ConnectReply*) { return kConnect; }
const json::Record<FeatureReading>& record_of(const FeatureReading*) { return kReading; }
const json::Record<SetReply>& record_of(const SetReply*) { return kSet; }
const json::Record<FeaturesReply>& record_of(const FeaturesReply*) { return kFeatures; }
const json::Record<ReplayReply>& record_of(const ReplayReply*) { return kReplay; }
const json::Record<SetManyReply>& record_of(const SetManyReply*) { return kSetMany; }
const json::Record<StreamReply>& record_of(const StreamReply*) { return kStream; }
const json::Record<AutoReply>& record_of(const AutoReply*) { return kAuto; }
const json::Record<XmlReply>& record_of(const XmlReply*) { return kXml; }
const json::Record<MemoryReadReply>& record_of(const MemoryReadReply*) { return kMemoryRead; }
const json::Record<MemoryWriteReply>& record_of(const MemoryWriteReply*) { return kMemoryWrite; }
const json::Record<SelectReply>& record_of(const SelectReply*) { return kSelect; }
const json::Record<DisconnectReply>& record_of(const DisconnectReply*) { return kDisconnect; }
const json::Record<ExecuteReply>& record_of(const ExecuteReply*) { return kExecute; }
const json::Record<ExportedMedia>& record_of(const ExportedMedia*) { return kExportedMedia; }
const json::Record<DatasetExportReply>& record_of(const DatasetExportReply*) { return kDatasetExport; }

// Builds the reply by position, so the arguments must keep the member order of ActivityReply. The
// records are copied into it before it is converted.
json::Value activity_reply(std::uint64_t revision, const std::vector<activity::SessionActivity>& records,
                           bool shutting_down) {
  return json::value_of(ActivityReply{revision, records, shutting_down});
}

// The list keeps the order of the array: x, y, width, height. A fraction that is not finite, as a
// division by a zero frame size gives, becomes null, so the list still has four entries.
void write_normalized(json::Value& region, const std::array<double, 4>& fractions) {
  json::Value list = json::Value::array();
  for (double f : fractions) list.push_back(number_or_null(f));
  region["normalized"] = std::move(list);
}

// The index in the list is the band, so zero counts are written too and the list has sixteen
// entries. The cast gives the JSON value its widest unsigned type.
void write_histogram16(json::Value& exposure, const std::array<std::uint32_t, 16>& counts) {
  json::Value list = json::Value::array();
  for (std::uint32_t c : counts) list.push_back(static_cast<std::uint64_t>(c));
  exposure["histogram16"] = std::move(list);
}

// The key is written in both cases, so a reader can tell a frame without colour channels (null)
// from a document where this step was not run (no key).
void write_channels(json::Value& exposure, const std::optional<ChannelMeans>& means) {
  if (!means) {
    exposure["channels"] = nullptr;
    return;
  }
  // Each mean is tested by itself: one that is not finite becomes null and the other two keep
  // their numbers.
  exposure["channels"] = json::Value{{"red", number_or_null(means->red)},
                                     {"green", number_or_null(means->green)},
                                     {"blue", number_or_null(means->blue)}};
}

}  // namespace rudivedava::session
