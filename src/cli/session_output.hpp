#pragma once
// Results of session and camera commands for people: session state,
// connection, features, the setting journal, the activity record, the jobs
// table and the hints after a discovery listing. Each builds its text and
// prints nothing. Those of a reply with a record read the record; in the
// others, documents, a missing member never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/invocation.hpp"
#include "cli/devices.hpp"
#include "json/json.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::cli {

// "--session NAME " with the name shell-quoted.
std::string session_flag(std::string_view session);
// The name, ASCII lower-cased, holds the (lower-cased) filter.
bool feature_name_matches(std::string_view filter, std::string_view name);

namespace summary {
// The ID / STATUS / PROGRESS / NEXT / OUTPUT table of capture jobs.
std::string jobs(const std::vector<scheduling::CaptureJob>& jobs, const std::optional<std::string>& session,
                 std::uint64_t now_ms);
// One identity line of a camera and its capabilities.
std::string cameras(const camera::SourceFamilies& families, const types::CameraInfo& camera);
}  // namespace summary

// The feature readings of `get` and `set`: the replies as they came, under
// "features", and the feature and value each one was read as.
struct FeatureReadings {
  json::Value document;
  std::vector<session::FeatureReading> readings;
};

namespace human {
std::string status_text(const session::StatusReply& result, const std::optional<std::string>& session);
// Nothing when the result names no connected camera.
std::optional<std::string> connect_text(const session::ConnectReply& result, const std::optional<std::string>& session);
std::string select_text(const session::SelectReply& result);
std::string cancel_text(const replies::CancelReply& result);
// The feature readings of `get` and `set`, one line each.
std::string features_text(const std::vector<session::FeatureReading>& readings);
// The same of a result with a "features" list (a reading passed on as it
// came, `info`'s list).
std::string features_text(const json::Value& result);
// `info`: the camera's identity line, when one is connected, then one line
// per feature.
std::string info_text(const camera::SourceFamilies& families, const std::optional<types::CameraInfo>& camera,
                      const std::vector<genicam::FeatureInfo>& features);
std::string undo_text(const session::ReplayReply& result, bool redo);
std::string history_text(const std::string& camera, const replies::CameraHistoryStatus& history);
std::string activity_text(const session::ActivityReply& result);
// The next-step lines after a discovery listing, without line feeds.
std::vector<std::string> discovery(const camera::SourceFamilies& families, const std::vector<Device>& devices,
                                   SourceKind kind);
}  // namespace human

// The printers of the session and camera commands' rows: true when one
// printed, false to leave the result to the printer of shapes. Those of a
// reply with a record take the record, which the run read once.
bool print_undo(const Invocation& cli, const session::ReplayReply& result);
bool print_redo(const Invocation& cli, const session::ReplayReply& result);
bool print_activity(const Invocation& cli, const session::ActivityReply& result);
bool print_status(const Invocation& cli, const session::StatusReply& result);
bool print_jobs(const Invocation& cli, const replies::JobsReply& result);
bool print_cancel(const Invocation& cli, const replies::CancelReply& result);
bool print_network_scan(const Invocation& cli, const session::NetworkScanReply& result);
bool print_disconnect(const Invocation& cli, const std::optional<session::DisconnectReply>& result);
bool print_select(const Invocation& cli, const session::SelectReply& result);
bool print_connect(const Invocation& cli, const session::ConnectReply& result);
// A result with a "features" list, as the feature readings of get, set and
// info.
bool print_feature_list(const Invocation& cli, const json::Value& result);

}  // namespace rudivedava::cli
