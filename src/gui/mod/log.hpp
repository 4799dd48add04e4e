#pragma once
// The session's log and activity as text people copy into a report, and
// the keys that tell which log warnings and errors a window has shown.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "gui/notice/notice.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui {

namespace client_activity {
// "Running · 3/10 frames" for a capture job, else "Queued", "Running",
// "Done" or "Failed".
std::string frames_text(const session::activity::SessionActivity& a);
}  // namespace client_activity

// Every log line, then every activity record, one a line:
// "{time} [{level}] {message}" and
// "{time} [{name} [{id}] · Human / Done] [{camera}] {label}", a detail on
// a line of its own below its record.
std::string activity_log_text(const session::SessionSnapshot& snapshot);

// What the copy feedback holds after the activity log was copied: a key no
// copied text can equal (it starts with a NUL), so "Copied" shows on the
// log's own button only.
inline const std::string kActivityLogCopyKey{"\0activity log", 13};

// One pass over a log: the same entry keeps its key from snapshot to
// snapshot, and identical entries are told apart by their place among
// each other.
class LogKeys {
 public:
  struct Keyed {
    std::uint64_t key;
    notice::Level level;
  };
  // None for entries that are neither warnings nor errors.
  std::optional<Keyed> next(const session::log::LogEntry& entry);

 private:
  std::unordered_map<std::uint64_t, std::uint32_t> seen_;
};

// The activity badge's upkeep: with the panel in view every entry counts
// as seen and there is no badge; otherwise an unseen error makes it an
// error, an unseen warning a warning. Past 512 keys the set keeps only
// those of the current log.
std::optional<notice::Level> log_alert(const std::vector<session::log::LogEntry>& logs, bool panel_in_view,
                                       std::unordered_set<std::uint64_t>& seen);

inline constexpr std::size_t kSeenLogKeysKept = 512;

}  // namespace rudivedava::gui
