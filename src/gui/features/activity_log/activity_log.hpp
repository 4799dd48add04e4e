#pragma once
// The activity log: the badge its toolbar button shows for log warnings
// and errors not yet seen in the activity panel, and the session's log and
// activity as the text people copy into a report.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "gui/notice/notice.hpp"
#include "message_list/message_list.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::features::activity_log {

// The window read the session's snapshot: the badge follows its log.
struct LogRead {};

RDV_MESSAGE_LIST(Msg, LogRead);

// Past this many seen keys, only those of the current log are kept.
inline constexpr std::size_t kSeenLogKeysKept = 512;

struct State {
  std::unordered_set<std::uint64_t> seen_keys;  // log warnings and errors shown in the panel
  std::optional<notice::Level> alert;           // the badge: an unseen error or warning
  // The log and panel state the alert was last worked out from: the same
  // again leaves the alert and the seen keys as they are.
  struct Pass {
    session::log::LogList logs;
    bool panel_in_view = false;
  };
  std::optional<Pass> last_pass;
  // line_keys of the last pass's log, which the activity panel's rows are known by.
  std::shared_ptr<const std::vector<std::uint64_t>> line_keys;
};

// Waits for no answer: it reads the snapshot's records.
inline bool busy(const State&) { return false; }

// What the badge reads of the window.
struct Context {
  const session::log::LogList& logs;
  bool panel_in_view = false;  // the activity panel is open and the window not image only
};

// With the panel in view every entry counts as seen and there is no badge;
// otherwise an unseen error makes it an error, an unseen warning a warning.
// The same entry keeps its key from snapshot to snapshot, and identical
// entries are told apart by their place among each other.
void update(State& state, const Msg& message, const Context& context);

// The key of every log line, in order: the same line keeps its key from
// snapshot to snapshot, identical lines differ by their place among each
// other. Warnings and errors keep the key the badge remembers them by.
std::vector<std::uint64_t> line_keys(const std::vector<session::log::LogEntry>& logs);

// "Running · 3/10 frames" for a capture job, else "Queued", "Running",
// "Done" or "Failed".
std::string frames_text(const session::activity::SessionActivity& a);

// Every log line, then every activity record, one a line:
// "{time} [{level}] {message}" and
// "{time} [{name} [{id}] · Human / Done] [{camera}] {label}", a detail on
// a line of its own below its record.
std::string activity_log_text(const session::SessionSnapshot& snapshot);

}  // namespace rudivedava::gui::features::activity_log
