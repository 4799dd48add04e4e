#pragma once
// Facts of an operation's row that whoever limits a caller reads (an
// agent's task budget): whether it writes camera settings, and what it may
// cost.

#include <cstdint>
#include <optional>

#include "session_protocol/command.hpp"

namespace rudivedava::session {

// Settings written, images taken, how long it may hold the camera, bytes it
// may write, and effects that last after its reply.
struct OperationImpact {
  std::uint64_t setting_changes = 0;
  std::uint64_t captures = 0;
  std::uint64_t wall_ms = 0;
  std::uint64_t data_bytes = 0;
  // It starts a recording or stream, running for `forward_ms` when timed.
  bool forwards = false;
  std::optional<std::uint64_t> forward_ms;
  // Its last effect, as wall time in milliseconds, when it is planned.
  std::optional<std::uint64_t> effects_until_ms;
  bool operator==(const OperationImpact&) const = default;
};

OperationImpact impact_of(const SessionCommand& command);
// It writes camera settings (a setting-change budget counts it).
bool changes_settings(const SessionCommand& command);

}  // namespace rudivedava::session
