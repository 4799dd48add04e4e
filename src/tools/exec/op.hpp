#pragma once
// The session operations a checked call will send, as the checks planned
// them: each `Op` names one operation (or one tightly coupled group) with
// what step execution needs to carry results of earlier operations into
// later ones. People, the assistant and the approved-plan comparison see
// them as JSON, credentials redacted.
//
// An operation known when the call is checked is held as a PlannedCommand:
// checked once, there, so that running it sends the proof its check made
// and checks nothing again. Only what a run fills in (a stream password,
// an earlier step's dataset, recording or change token) is checked when it
// is filled in.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "camera/families.hpp"
#include "destination/destination.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "session_protocol/command.hpp"
#include "tools/call.hpp"

namespace rudivedava::tools::exec {

// A session operation as a plan holds it, checked against the planning
// process's camera families when it was planned. What passed carries the
// CheckedCommand its check made; what was refused keeps the operation, to
// show the plan as planned, and the refusal, which running it throws.
class PlannedCommand {
 public:
  static PlannedCommand check(session::SessionCommand command, const camera::SourceFamilies& families);
  // A command checked already needs no second check.
  PlannedCommand(session::CheckedCommand checked) : checked_(std::move(checked)) {}

  const session::SessionCommand& command() const { return checked_ ? checked_->command() : *refused_; }
  const session::SessionCommand* operator->() const { return &command(); }
  // The check's refusal (its row's first failing check), or null.
  const Error* refusal() const { return checked_ ? nullptr : &checked_.error(); }
  // The operation as its check passed it; throws the refusal.
  const session::CheckedCommand& checked() const { return checked_.value(); }

 private:
  PlannedCommand(session::SessionCommand command, Error refusal)
      : checked_(unexpected(std::move(refusal))), refused_(std::move(command)) {}
  Result<session::CheckedCommand> checked_;
  std::optional<session::SessionCommand> refused_;  // only when the check refused it
};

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
  // dataset an earlier step of the same run opens, whose slot is filled
  // in (and the operation checked) as it runs.
  struct Command {
    PlannedCommand command;
    bool dataset_from_plan = false;
  };
  // `connect` with a selector, 10 s, no login.
  class Connect {
   public:
    // The connect of `selector`; `saved_login`: the connection may use
    // saved camera sign-ins.
    static Connect to(std::string selector, bool saved_login, const camera::SourceFamilies& families);
    const PlannedCommand& command() const { return command_; }
    std::string_view selector() const { return command_->as<session::Connect>().camera; }
    bool saved_login() const { return command_->as<session::Connect>().saved_login.value; }

   private:
    explicit Connect(PlannedCommand command) : command_(std::move(command)) {}
    PlannedCommand command_;  // always a connect
  };
  struct CameraCommand {
    CameraTarget target;
    PlannedCommand command;
  };
  // `apply_setup`, then the restore's result processing.
  struct ApplySetup {
    CameraTarget target;
    PlannedCommand command;
    std::vector<std::string> features;  // what the restore writes
    std::vector<std::string> banked;    // those kept per selector bank
    std::uint64_t changes = 0;
    bool auto_ = false;  // the setup turns automatic exposure on
  };
  // `stop_forward_if` with this id, or the one this run recorded; made
  // and checked as it runs.
  struct StopForwardIf {
    CameraTarget target;
    std::optional<std::string> forwarding_id;
  };
  // `stop`, `set_many`, `start`, acquisition resumed whatever happens.
  struct Restartable {
    CameraTarget target;
    std::vector<PlannedCommand> commands;
  };
  // Written to the destination store directly.
  struct CreateDestination {
    destination::Destination destination;
  };
  // `forward` to a stream URL, the stream password merged in (and the
  // merged operation checked) when it runs.
  struct StreamCommand {
    CameraTarget target;
    PlannedCommand command;
  };
  // `replay_camera_change` undoing this token, or this run's latest one;
  // made and checked as it runs.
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
