#pragma once
// The replies front ends read, as records with field tables: what the
// session and the camera worker write, and what a session's clients read
// back (skipping keys a record does not know); the records of the replies
// the capture engine writes are below both (src/replies). And the pieces
// of the frame-inspection reply with a fixed JSON form, each adding its
// key to the document object the caller is building.

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "error/error.hpp"
#include "genicam/feature_info.hpp"
#include "json/codecs.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "auto/status.hpp"
#include "replies/capture.hpp"
#include "replies/forward.hpp"
#include "replies/history.hpp"
#include "replies/setup.hpp"
#include "session_protocol/activity.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/snapshot.hpp"
#include "dataset/status.hpp"
#include "types/types.hpp"

namespace rudivedava::session {

// `status`: the session's state, viewed through the camera the request
// named when it named one (that camera's id, as "target_camera"), else
// through the active camera.
struct StatusReply : SessionSnapshot {
  std::optional<std::string> target_camera;
  static StatusReply deserialize(const json::Value& v);
  json::Value to_value() const;
  bool operator==(const StatusReply&) const = default;
};

// `activity`: the records in recorded order and the log's revision when
// they were copied; `shutting_down` when a wait for a newer revision was
// ended by the session's shut-down, not by a change or its time-out
// (written only then).
struct ActivityReply {
  std::uint64_t revision = 0;
  std::vector<activity::SessionActivity> activity;
  bool shutting_down = false;
  bool operator==(const ActivityReply&) const = default;
};
json::Value activity_reply(std::uint64_t revision, const std::vector<activity::SessionActivity>& records,
                           bool shutting_down = false);

// `discover`: the cameras found (identities redacted) and what got in the
// way of finding others.
struct DiscoverReply {
  std::vector<types::CameraInfo> devices;
  std::vector<std::string> warnings;
  bool operator==(const DiscoverReply&) const = default;
};

// `network_scan`: the report, as the snapshot keeps it too.
struct NetworkScanReply {
  network::NetworkScan network_scan;
  bool operator==(const NetworkScanReply&) const = default;
};

// `optimize_network`: the network defaults written to the camera and what
// got in the way.
struct OptimizeNetworkReply {
  types::NetworkTuning tuning;
  bool operator==(const OptimizeNetworkReply&) const = default;
};

// `connect`: the camera as it leaves the session (sign-in details of its
// addresses removed) and the pid of the worker that holds it.
struct ConnectReply {
  std::optional<types::CameraInfo> connected;
  std::uint32_t worker_pid = 0;
  bool operator==(const ConnectReply&) const = default;
};

// `get`: the feature and its value as the camera gives it.
struct FeatureReading {
  std::string name;
  json::Value value;
  bool operator==(const FeatureReading&) const = default;
};

// `set`: the feature, its value read back, whether the write made the
// session leave automatic control (the key "auto", null), and, when the
// change was recorded, the change and the history after it; or why undo
// is unavailable for it.
struct SetReply {
  std::string name;
  json::Value value;
  bool left_auto = false;
  std::optional<replies::ChangeSummary> camera_change;
  std::optional<replies::CameraHistoryStatus> history;
  std::optional<std::string> history_unavailable;
  bool operator==(const SetReply&) const = default;
};

// `set_many`: every feature and its value read back, in the order written,
// whether the writes made the session leave automatic control (the key
// "auto", null), and, when the change was recorded, the change and the
// history after it.
struct SetManyReply {
  std::vector<FeatureReading> values;
  bool left_auto = false;
  std::optional<replies::ChangeSummary> camera_change;
  std::optional<replies::CameraHistoryStatus> history;
  bool operator==(const SetManyReply&) const = default;
};

// `start`, `stop`: whether the camera streams now; that a start had to
// take control of the camera again first; and, when the start or stop was
// recorded, the change and the history after it, or why undo is
// unavailable for it.
struct StreamReply {
  bool streaming = false;
  bool control_taken_again = false;
  std::optional<replies::ChangeSummary> camera_change;
  std::optional<replies::CameraHistoryStatus> history;
  std::optional<std::string> history_unavailable;
  bool operator==(const StreamReply&) const = default;
};

// `auto`, `manual`: automatic control's status after it (null when off)
// and, when the switch was recorded, the change and the history after it,
// or why undo is unavailable for it.
struct AutoReply {
  std::optional<auto_::AutoStatus> auto_;
  std::optional<replies::ChangeSummary> camera_change;
  std::optional<replies::CameraHistoryStatus> history;
  std::optional<std::string> history_unavailable;
  bool operator==(const AutoReply&) const = default;
};

// `xml`: the camera's description file, as it gives it.
struct XmlReply {
  std::string xml;
  bool operator==(const XmlReply&) const = default;
};

// `read_memory`: the address read and the bytes found there.
struct MemoryReadReply {
  std::uint64_t address = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const MemoryReadReply&) const = default;
};

// `write_memory`: the address, how many bytes were written there, and why
// undo is unavailable for it.
struct MemoryWriteReply {
  std::uint64_t address = 0;
  std::uint64_t written = 0;
  std::string history_unavailable;
  bool operator==(const MemoryWriteReply&) const = default;
};

// `select`: the session's default camera now, none when it has none.
struct SelectReply {
  std::optional<std::string> active_camera;
  bool operator==(const SelectReply&) const = default;
};

// `disconnect`: the camera is gone ("connected" is null). A worker that
// ended while it disconnected leaves no reply at all (null).
struct DisconnectReply {
  std::optional<types::CameraInfo> connected;
  bool operator==(const DisconnectReply&) const = default;
};

// `execute`: the command feature run and why undo is unavailable for it;
// a command that starts or stops the stream answers as `start` and `stop`
// do, with "streaming" and without "executed".
struct ExecuteReply {
  std::optional<std::string> executed;
  std::optional<bool> streaming;
  std::optional<std::string> history_unavailable;
  bool operator==(const ExecuteReply&) const = default;
};

// `dataset_export`, `dataset_export_if`: the folder written, the rows
// written of each table and, when images were copied, how many were and
// how many were skipped as missing or changed.
struct ExportedMedia {
  std::uint64_t copied = 0;
  std::uint64_t skipped = 0;
  bool operator==(const ExportedMedia&) const = default;
};
struct DatasetExportReply {
  std::string output;
  std::map<std::string, std::uint64_t> tables;
  std::optional<ExportedMedia> media;
  bool operator==(const DatasetExportReply&) const = default;
};

// `features`: every feature of the camera.
struct FeaturesReply {
  std::vector<genicam::FeatureInfo> features;
  bool operator==(const FeaturesReply&) const = default;
};

// `undo`, `redo`, `replay_camera_change`: the change moved ("undone" or
// "redone", its label), its camera, and the camera's state after it.
struct ReplayReply {
  std::optional<auto_::AutoStatus> auto_;  // null when automatic control is off
  std::string camera;
  std::vector<genicam::FeatureInfo> features;
  replies::CameraHistoryStatus history;
  std::optional<std::string> undone;
  std::optional<std::string> redone;
  bool streaming = false;
  bool operator==(const ReplayReply&) const = default;
};

const json::Record<ActivityReply>& record_of(const ActivityReply*);
const json::Record<DiscoverReply>& record_of(const DiscoverReply*);
const json::Record<NetworkScanReply>& record_of(const NetworkScanReply*);
const json::Record<OptimizeNetworkReply>& record_of(const OptimizeNetworkReply*);
const json::Record<ConnectReply>& record_of(const ConnectReply*);
const json::Record<FeatureReading>& record_of(const FeatureReading*);
const json::Record<SetReply>& record_of(const SetReply*);
const json::Record<FeaturesReply>& record_of(const FeaturesReply*);
const json::Record<ReplayReply>& record_of(const ReplayReply*);
const json::Record<SetManyReply>& record_of(const SetManyReply*);
const json::Record<StreamReply>& record_of(const StreamReply*);
const json::Record<AutoReply>& record_of(const AutoReply*);
const json::Record<XmlReply>& record_of(const XmlReply*);
const json::Record<MemoryReadReply>& record_of(const MemoryReadReply*);
const json::Record<MemoryWriteReply>& record_of(const MemoryWriteReply*);
const json::Record<SelectReply>& record_of(const SelectReply*);
const json::Record<DisconnectReply>& record_of(const DisconnectReply*);
const json::Record<ExecuteReply>& record_of(const ExecuteReply*);
const json::Record<ExportedMedia>& record_of(const ExportedMedia*);
const json::Record<DatasetExportReply>& record_of(const DatasetExportReply*);

namespace detail {
template <class T>
struct IsOptionalReply : std::false_type {};
template <class T>
struct IsOptionalReply<std::optional<T>> : std::true_type {};
}  // namespace detail

// A reply read into its record: a document value as it is, null as no
// value of an optional reply, a record with its own reader (the snapshot)
// through it, any other through its field table.
template <class R>
R reply_from(const json::Value& v) {
  if constexpr (std::is_same_v<R, json::Value>) {
    return v;
  } else if constexpr (detail::IsOptionalReply<R>::value) {
    if (v.is_null()) return std::nullopt;
    return reply_from<typename R::value_type>(v);
  } else if constexpr (requires { R::deserialize(v); }) {
    return R::deserialize(v);
  } else {
    return json::read_value<R>(v);
  }
}

// The failure of a reply that does not read as its record: the session's
// fault, never the caller's, so an operation failure whatever words the
// reader's message holds, naming the operation before that message.
[[noreturn]] void unreadable_reply(std::string_view word, const Error& reader);

// A reply to the operation `word` read into R, as reply_from reads it.
template <class R>
R reply_as(std::string_view word, const json::Value& v) {
  try {
    return reply_from<R>(v);
  } catch (const Error& e) {
    unreadable_reply(word, e);
  }
}

// A reply to operation T read into the record its row names.
template <Operation T>
reply_of<T> read_reply(const json::Value& v) {
  return reply_as<reply_of<T>>(T::traits.word, v);
}

// A reply read into R as reply_from reads it, or none when it does not
// read: for readers that fall back to what they knew without it (a notice
// without the reply's details, a tool's last known state).
template <class R>
std::optional<R> reply_if(const json::Value& v) {
  try {
    return reply_from<R>(v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The document value of a reply, as its writer gives it.
template <class R>
json::Value reply_value(const R& r) {
  if constexpr (std::is_same_v<R, json::Value>) {
    return r;
  } else if constexpr (detail::IsOptionalReply<R>::value) {
    return r ? reply_value(*r) : json::Value(nullptr);
  } else if constexpr (requires { r.to_value(); }) {
    return r.to_value();
  } else {
    return json::value_of(r);
  }
}

// x / width, y / height, width / width, height / height of the frame.
void write_normalized(json::Value& region, const std::array<double, 4>& fractions);
// Sixteen brightness bands, darkest first.
void write_histogram16(json::Value& exposure, const std::array<std::uint32_t, 16>& counts);
struct ChannelMeans {
  double red = 0, green = 0, blue = 0;
};
// null for a frame without colour channels.
void write_channels(json::Value& exposure, const std::optional<ChannelMeans>& means);

}  // namespace rudivedava::session
