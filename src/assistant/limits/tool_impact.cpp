/*
 * Turns a checked tool call into the amounts it is expected to consume. Each operation in the plan
 * is looked up in the session's impact table, and its cost is folded into one record: counts and
 * sizes are added up, while durations and end times keep the largest value. Operation kinds that
 * the loop does not name add nothing.
 */
#include <algorithm>
#include <limits>

#include "assistant/limits/limiter.hpp"
#include "assistant/usage/usage.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/impact.hpp"
#include "tools/exec/plan.hpp"

namespace rudivedava::assistant::limits {

namespace {

constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
// The sum is formed in 64 bits and then clamped, so a 32-bit counter cannot wrap back to a small
// value: 4,294,967,290 plus 10 gives 4,294,967,295, not 4.
void add(std::uint32_t& counter, std::uint64_t n) {
  const std::uint64_t sum = usage::saturating_add(counter, n);
  counter = sum > kMax32 ? kMax32 : static_cast<std::uint32_t>(sum);
}
void add(std::uint64_t& total, std::uint64_t n) { total = usage::saturating_add(total, n); }
// An empty slot takes v, even when v is 0, so afterwards the slot is set.
void at_least(std::optional<std::uint64_t>& slot, std::uint64_t v) { slot = std::max(slot.value_or(0), v); }

// What the operation's row says it costs; a forward counts as a recording
// only for the recording tool (a stream is no recording).
void contribute(ToolImpact& impact, const session::SessionCommand& command, bool recording_tool, std::uint64_t now_ms) {
  const session::OperationImpact cost = session::impact_of(command);
  add(impact.setting_changes, cost.setting_changes);
  add(impact.captures, cost.captures);
  add(impact.wall_ms, cost.wall_ms);
  add(impact.data_bytes, cost.data_bytes);
  if (cost.forwards && recording_tool) add(impact.recordings, 1);
  // A forward's length is relative, so now_ms turns it into an end time. Forwards of 5,000 and
  // 8,000 ms at now_ms 1,000,000 leave 8,000 and 1,008,000, not their sum.
  if (cost.forward_ms) {
    at_least(impact.recording_ms, *cost.forward_ms);
    at_least(impact.effects_until_ms, usage::saturating_add(now_ms, *cost.forward_ms));
  }
  if (cost.effects_until_ms) at_least(impact.effects_until_ms, *cost.effects_until_ms);
}

}  // namespace

ToolImpact ToolImpact::from_checked(const tools::exec::Checked& checked, std::uint64_t bytes, std::uint64_t now_ms) {
  using tools::exec::Op;
  ToolImpact impact;
  impact.bytes = bytes;
  const bool recording_tool = checked.call.tool == "start_recording";
  for (const Op& op : checked.commands) {
    if (const auto* c = op.as<Op::Command>()) {
      contribute(impact, c->command.command(), recording_tool, now_ms);
    } else if (const auto* c = op.as<Op::CameraCommand>()) {
      contribute(impact, c->command.command(), recording_tool, now_ms);
    } else if (const auto* c = op.as<Op::StreamCommand>()) {
      contribute(impact, c->command.command(), recording_tool, now_ms);
    } else if (const auto* s = op.as<Op::ApplySetup>()) {
      // The setup's own count of the settings it writes, not the row's bound.
      add(impact.setting_changes, s->changes);
      // Only the wall time is taken from the row here; contribute would add the row's setting
      // changes on top of the setup's own count.
      add(impact.wall_ms, session::impact_of(s->command.command()).wall_ms);
    } else if (const auto* r = op.as<Op::Restartable>()) {
      for (const auto& command : r->commands) contribute(impact, command.command(), recording_tool, now_ms);
    }
  }
  return impact;
}

}  // namespace rudivedava::assistant::limits
