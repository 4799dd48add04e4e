#pragma once
// The lines of the worker pipe that are more than an operation: the reply
// line a camera worker writes for each line it handles, and a connect with
// its selector's facts; one field table serves each line's writer and reader.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/saved.hpp"
#include "json/json.hpp"
#include "camera/facts.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::session {

// What the worker left out of its snapshot as unchanged since its last
// reply: the features, the history, and how many log entries at its start.
struct ReplyKept {
  bool features = false;
  bool history = false;
  std::uint64_t logs = 0;
  bool operator==(const ReplyKept&) const = default;
};

// One reply line of a worker. Members that are empty (no result, no error,
// no codes, nothing kept, nothing saved) are left out of the line.
struct ParentReply {
  bool ok = false;
  json::Value result;
  std::optional<std::string> error;
  std::optional<std::string> code;
  std::vector<std::string> codes;  // the names of the failure's codes
  std::optional<SessionSnapshot> snapshot;
  ReplyKept kept;
  std::optional<dataset::SavedBatch> saved;

  // Unknown members skipped, repeated ones and wrong types refused; an
  // unreadable snapshot is refused too unless asked to be skipped.
  enum class BadSnapshot : std::uint8_t { refused, skipped };
  static ParentReply from_line(std::string_view line, BadSnapshot bad_snapshot = BadSnapshot::refused);
  // The line as the worker writes it, with its line feed.
  std::string line() const;
};

// A connect as a session hands it to its worker: the operation beside the
// facts the session decided of its selector and what its check of the
// selector read ({"command":…,"facts":…,"checked":…}), so that the worker
// need not classify or check it again and callers cannot supply them.
struct ConnectLine {
  std::optional<SessionCommand> command;
  std::optional<camera::SelectorFacts> facts;
  std::optional<json::Value> checked;

  // The command and facts are required, "checked" is optional; a command
  // other than a connect is refused. Returns the connect with its facts.
  static Connect read(const json::In& in);
  // The line without its line feed.
  static std::string text(const SessionCommand& command, const camera::SelectorFacts& facts,
                          const std::optional<json::Value>& checked);
};

}  // namespace rudivedava::session
