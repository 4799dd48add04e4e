#include <algorithm>
#include <limits>

#include "assistant/limits/limiter.hpp"
#include "assistant/usage/usage.hpp"
#include "session_protocol/command.hpp"
#include "tools/exec/plan.hpp"

namespace rudivedava::assistant::limits {

namespace {

constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kSetupWallMs = 240'000;
constexpr std::uint32_t kSetupChanges = 512;

void add(std::uint32_t& counter, std::uint64_t n) {
  const std::uint64_t sum = usage::saturating_add(counter, n);
  counter = sum > kMax32 ? kMax32 : static_cast<std::uint32_t>(sum);
}
void add(std::uint64_t& total, std::uint64_t n) { total = usage::saturating_add(total, n); }
void at_least(std::optional<std::uint64_t>& slot, std::uint64_t v) { slot = std::max(slot.value_or(0), v); }

std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

void contribute(ToolImpact& impact, const session::SessionCommand& command, bool recording_tool, std::uint64_t now_ms) {
  if (command.is<session::Set>() || command.is<session::Auto>() || command.is<session::Manual>()) {
    add(impact.setting_changes, 1);
  } else if (command.is<session::SetMany>()) {
    add(impact.setting_changes, command.as<session::SetMany>().values.size());
  } else if (command.is<session::ApplySetup>()) {
    add(impact.setting_changes, kSetupChanges);
    add(impact.wall_ms, kSetupWallMs);
  } else if (command.is<session::Capture>()) {
    add(impact.captures, command.as<session::Capture>().count);
  } else if (command.is<session::Schedule>()) {
    const auto& s = command.as<session::Schedule>();
    add(impact.captures, s.count);
    const std::uint64_t later = mul(s.count > 0 ? s.count - 1 : 0, s.interval_ms);
    at_least(impact.effects_until_ms, usage::saturating_add(s.first_at_ms, later));
  } else if (command.is<session::Forward>()) {
    const auto& f = command.as<session::Forward>();
    if (recording_tool) add(impact.recordings, 1);
    if (f.duration_ms) {
      at_least(impact.recording_ms, *f.duration_ms);
      at_least(impact.effects_until_ms, usage::saturating_add(now_ms, *f.duration_ms));
    }
  } else if (command.is<session::DatasetExportIf>()) {
    const auto& e = command.as<session::DatasetExportIf>();
    add(impact.data_bytes, mul(2, e.max_bytes));
    add(impact.wall_ms, e.timeout_ms);
  }
}

}  // namespace

ToolImpact ToolImpact::from_checked(const tools::exec::Checked& checked, std::uint64_t bytes, std::uint64_t now_ms) {
  using tools::exec::Op;
  ToolImpact impact;
  impact.bytes = bytes;
  const bool recording_tool = checked.call.tool == "start_recording";
  for (const Op& op : checked.commands) {
    if (const auto* c = op.as<Op::Command>()) {
      contribute(impact, c->command, recording_tool, now_ms);
    } else if (const auto* c = op.as<Op::CameraCommand>()) {
      contribute(impact, c->command, recording_tool, now_ms);
    } else if (const auto* c = op.as<Op::StreamCommand>()) {
      contribute(impact, c->command, recording_tool, now_ms);
    } else if (const auto* s = op.as<Op::ApplySetup>()) {
      add(impact.setting_changes, s->changes);
      add(impact.wall_ms, kSetupWallMs);
    } else if (const auto* r = op.as<Op::Restartable>()) {
      for (const auto& command : r->commands) contribute(impact, command, recording_tool, now_ms);
    }
  }
  return impact;
}

}  // namespace rudivedava::assistant::limits
