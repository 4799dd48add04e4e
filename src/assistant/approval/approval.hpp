#pragma once
// A person's consent to one risky tool call of an assistant task: what the
// person is shown, the answers an approver gives, the key under which an
// approval for the whole run is remembered, and whether a call checked
// again before it runs is still the call that was approved.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "session_protocol/actor.hpp"
#include "tools/catalogue.hpp"
#include "tools/exec/plan.hpp"

namespace rudivedava::assistant::approval {

// Every text has passed the output redaction except the tool name, so it
// may be shown as it is.
struct ApprovalRequest {
  std::string run_id;
  std::uint64_t request_id = 0;  // counts up within the run
  std::string tool;
  std::string title;
  std::string summary;
  std::vector<std::pair<std::string, std::string>> facts;
  std::vector<std::string> reasons;
  std::optional<std::string> camera;  // the call's "camera" when it is a string
  std::uint64_t call_id = 0;
  std::uint64_t expires_at_ms = 0;  // on the task's clock
  bool needs_typed_value = false;
  bool remember_allowed = true;  // false for human_only
  tools::Risk risk = tools::Risk::observe;

  static ApprovalRequest make(std::uint64_t request_id, std::string_view run_id, const tools::exec::Checked& call,
                              std::uint64_t expires_at_ms);
};

struct ApprovalDecision {
  enum class Kind : std::uint8_t { approved, denied, timeout, cancelled };
  Kind kind = Kind::timeout;
  bool for_run = false;               // approved: "run" rather than "once"
  session::SessionActor by;           // approved and denied
  std::optional<std::string> note;    // denied

  static ApprovalDecision approved(session::SessionActor by, bool for_run) { return {Kind::approved, for_run, std::move(by), {}}; }
  static ApprovalDecision denied(session::SessionActor by, std::optional<std::string> note = std::nullopt) {
    return {Kind::denied, false, std::move(by), std::move(note)};
  }
  static ApprovalDecision timeout() { return {Kind::timeout, false, {}, {}}; }
  static ApprovalDecision cancelled() { return {Kind::cancelled, false, {}, {}}; }

  // "approved", "denied", "timeout", "cancelled".
  std::string_view word() const;
  // {"by","decision","scope"} / {"by","decision","note"} / {"decision"}.
  json::Value to_json() const;

  bool operator==(const ApprovalDecision&) const = default;
};

// What a grant for the whole run is bound to; a grant covers a call only
// when all five are equal.
struct ApprovalBinding {
  std::string tool;
  std::optional<std::string> camera;
  tools::Risk risk = tools::Risk::observe;
  std::optional<std::string> egress;  // SHA-256 (hex) of where the data goes, for calls leaving the computer
  std::set<std::string> resources;

  auto operator<=>(const ApprovalBinding&) const = default;
};

ApprovalBinding binding(const tools::exec::Checked& call);

// True when `current`, checked again just before it runs, may not run
// under the approval that `approved` received.
bool recheck_approved(const tools::exec::Checked& approved, const tools::exec::Checked& current);

}  // namespace rudivedava::assistant::approval
