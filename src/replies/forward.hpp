#pragma once
// What the capture engine answers through a session when a forwarding
// starts and when it stops (with the statistics of the one that ended), as
// records with field tables. Reading skips keys the record does not know.

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.hpp"
#include "json/record.hpp"
#include "replies/forward_stats.hpp"

namespace rudivedava::replies {

// `forward`: {"forwarding", "forwarding_id", "since_ms", "until_ms"?,
// "path"?}: the target as shown, the identity of this forwarding, its
// start, its planned end when timed, and the recording file's absolute
// path when it records to a file.
struct ForwardReply {
  std::string forwarding;
  std::string forwarding_id;
  std::uint64_t since_ms = 0;
  std::optional<std::uint64_t> until_ms;
  std::optional<std::string> path;
  bool operator==(const ForwardReply&) const = default;
};

// `stop_forward` and `stop_forward_if`: {"forwarding": null, "stats"}: the
// statistics of the forwarding that ended, null when none ran. They always
// carry "error", null while nothing failed (the stored progress the same
// record reads leaves it out).
struct StopForwardReply {
  json::Value forwarding;  // always null: nothing forwards after a stop
  std::optional<ForwardingStats> stats;
  bool operator==(const StopForwardReply&) const = default;
};

const json::Record<ForwardReply>& record_of(const ForwardReply*);
const json::Record<StopForwardReply>& record_of(const StopForwardReply*);

}  // namespace rudivedava::replies
