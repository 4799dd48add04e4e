#pragma once
// Who submitted an operation: the actor recorded with every activity
// record, sent by request clients and checked by every door of a session.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::session {

enum class ActorKind : std::uint8_t { human, agent };
// Which face of the program this process is.
enum class ProcessRole : std::uint8_t { command_line, desktop };
// "human", "agent".
json::WordSet words_of(ActorKind);

struct SessionActor {
  std::string id;
  std::string name;
  ActorKind kind = ActorKind::human;

  // The actor standing for this process when nobody named one: "cli:PID" /
  // "CLI PID", or for the desktop "desktop:PID" / "Desktop PID"; human.
  static SessionActor process(ProcessRole role);

  // Throws the first broken rule: "actor id must use 1..128 letters,
  // digits, '-', '_', '.' or ':'", then "actor name must use 1..128 bytes
  // and contain no control characters".
  void validate() const;

  // {"id","name","kind"}: written in that order, or as a document value.
  void write(json::Writer& w) const;
  json::Value to_value() const;
  // An object (unknown keys skipped) or an array of exactly three. Reading
  // does not validate.
  static SessionActor read(const json::In& in);
  static SessionActor from_json_slice(std::string_view text);

  bool operator==(const SessionActor&) const = default;
};

const json::Record<SessionActor>& record_of(const SessionActor*);

}  // namespace rudivedava::session
