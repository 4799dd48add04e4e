#pragma once
// The session operations a checked call will send, as the checks planned
// them: each `Op` names one operation (or one tightly coupled group) with
// what step execution needs to carry results of earlier operations into
// later ones. People, the assistant and the approved-plan comparison see
// them as JSON, credentials redacted.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "destination/destination.hpp"
#include "json/json.hpp"
#include "session_protocol/command.hpp"
#include "tools/call.hpp"

namespace rudivedava::tools::exec {

// The camera an operation acts on.
struct CameraTarget {
  enum Kind : std::uint8_t {
    connected = 0,   // connected when the call was checked; `camera` is its id
    discovered = 1,  // found by discovery; an earlier Op::Connect connects it
    typed = 2,       // named by the caller; an earlier Op::Connect connects it
  };
  std::uint8_t kind = connected;
  std::string camera;  // the id, or the name or selector used for it
  bool operator==(const CameraTarget&) const = default;
};

struct Op {
  // A dataset operation as given; `dataset_from_plan`: it acts on the
  // dataset an earlier step of the same run opens.
  struct Command {
    session::SessionCommand command;
    bool dataset_from_plan = false;
  };
  // `connect` with this selector, 10 s, no login.
  struct Connect {
    std::string selector;
    bool saved_login = true;  // the connection may use saved camera sign-ins
  };
  struct CameraCommand {
    CameraTarget target;
    session::SessionCommand command;
  };
  // `apply_setup`, then the restore's result processing.
  struct ApplySetup {
    CameraTarget target;
    session::SessionCommand command;
    std::vector<std::string> features;  // what the restore writes
    std::vector<std::string> banked;    // those kept per selector bank
    std::uint64_t changes = 0;
    bool auto_ = false;  // the setup turns automatic exposure on
  };
  // `stop_forward_if` with this id, or the one this run recorded.
  struct StopForwardIf {
    CameraTarget target;
    std::optional<std::string> forwarding_id;
  };
  // `stop`, `set_many`, `start`, acquisition resumed whatever happens.
  struct Restartable {
    CameraTarget target;
    std::vector<session::SessionCommand> commands;
  };
  // Written to the destination store directly.
  struct CreateDestination {
    destination::Destination destination;
  };
  // `forward` to a stream URL, the stream password merged in when it runs.
  struct StreamCommand {
    CameraTarget target;
    session::SessionCommand command;
  };
  // `replay_camera_change` undoing this token, or this run's latest one.
  struct Undo {
    CameraTarget target;
    std::optional<std::string> token;
  };
  // An observation tool, run read-only.
  struct Observe {
    ToolCall call;
  };

  using Variant = std::variant<Command, Connect, CameraCommand, ApplySetup, StopForwardIf, Restartable, CreateDestination,
                               StreamCommand, Undo, Observe>;
  Variant v;

  template <class T>
    requires std::is_constructible_v<Variant, T>
  Op(T op) : v(std::move(op)) {}

  template <class T>
  const T* as() const {
    return std::get_if<T>(&v);
  }
  // The camera it acts on, for the variants that act on one.
  const CameraTarget* target() const;
};

// One operation's JSON object, redacted for output. Throws when a
// destination's folder is not valid UTF-8.
json::Value session_command_for_step(const Op& op);
// Each operation's object in order; the first failure stops it.
json::Value ops_json(std::span<const Op> ops);

}  // namespace rudivedava::tools::exec
