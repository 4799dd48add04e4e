#include "cli/summary.hpp"

#include <fmt/format.h>

#include <optional>

#include "cli/members.hpp"
#include "storage/policy.hpp"

namespace rudivedava::cli::summary {

using members::member;
const auto unsigned_of = members::count_of;

std::string duration(std::uint64_t ms) {
  if (ms == 0 || ms % 1000 != 0) return fmt::format("{}ms", ms);
  const std::uint64_t hours = ms / 3'600'000, minutes = (ms / 60'000) % 60, seconds = (ms / 1000) % 60;
  std::string out;
  if (ms >= 3'600'000) out += fmt::format("{}h", hours);
  if (minutes != 0) out += fmt::format("{}m", minutes);
  if (seconds != 0) out += fmt::format("{}s", seconds);
  return out;
}

std::string due_in(std::uint64_t ms) {
  if (ms < 1000) return "now";
  return "in " + duration(ms - ms % 1000);
}

std::string storage(const json::Value& result) {
  std::string out;
  const json::Value* quota = member(result, "quota");
  const bool configured = quota != nullptr && quota->is_object();
  if (configured) out += "Saved the storage policy.\n";
  const json::Value& s = configured ? *quota : result;
  static const json::Value none = json::Value::object();
  const json::Value* policy_member = member(s, "policy");
  const json::Value& p = policy_member != nullptr ? *policy_member : none;

  const json::Value* on_full = member(p, "on_full");
  std::string free_text;
  if (auto free = unsigned_of(s, "free_bytes")) free_text = fmt::format(" · {} free on disk", storage::human_bytes(*free));
  out += fmt::format("Using {} of {} ({} of {} files) · when full: {}{}\n", storage::human_bytes(unsigned_of(s, "allocated_bytes").value_or(0)),
                     storage::human_bytes(unsigned_of(p, "max_bytes").value_or(0)), unsigned_of(s, "files").value_or(0),
                     unsigned_of(p, "max_files").value_or(0),
                     on_full != nullptr && on_full->is_string() ? on_full->get<std::string>() : std::string("stop"), free_text);
  if (auto age = unsigned_of(p, "max_age_seconds")) {
    // Ages past 64-bit milliseconds are past any clock; say so in seconds.
    const std::string text = *age <= UINT64_MAX / 1000 ? duration(*age * 1000) : fmt::format("{}s", *age);
    out += fmt::format("Files older than {} are removed.\n", text);
  }
  if (const json::Value* over = member(s, "over_limit"); over != nullptr && over->is_boolean() && over->get<bool>()) {
    out += "Over limit: new saves stop until files are removed or the limits are raised (storage configure).\n";
  }
  if (auto active = unsigned_of(s, "active_reservations"); active && *active > 0) {
    out += fmt::format("{} file(s) being written now ({} reserved).\n", *active,
                       storage::human_bytes(unsigned_of(s, "reserved_bytes").value_or(0)));
  }
  if (auto changed = unsigned_of(s, "externally_changed_files"); changed && *changed > 0) {
    out += fmt::format("{} file(s) changed outside Rudivedava; they are kept and never removed automatically.\n", *changed);
  }
  if (const json::Value* retained = member(s, "retained_namespaces"); retained != nullptr && retained->is_array() && !retained->empty()) {
    out += fmt::format("{} retained task workspace(s); see rudivedava storage task-data list.\n", retained->size());
  }
  if (const json::Value* ledger = member(s, "ledger"); ledger != nullptr && ledger->is_string()) {
    out += fmt::format("Ledger: {}\n", ledger->get<std::string>());
  }
  out += "Use storage --json for full details.\n";
  return out;
}

}  // namespace rudivedava::cli::summary
