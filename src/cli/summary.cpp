/*
 * Builds short texts for durations and for the storage quota. The quota text grows line by line:
 * usage, ledger and the closing hint are in it whatever the state, while the other lines depend on
 * the policy, a flag or a non-zero count.
 */
#include "cli/summary.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "storage/policy.hpp"

namespace rudivedava::cli::summary {

std::string duration(std::uint64_t ms) {
  // 1500 gives "1500ms". Zero has to be caught here, since the parts below would all be left out
  // and the text would be empty.
  if (ms == 0 || ms % 1000 != 0) return fmt::format("{}ms", ms);
  const std::uint64_t hours = ms / 3'600'000, minutes = (ms / 60'000) % 60, seconds = (ms / 1000) % 60;
  std::string out;
  // Hours are not wrapped at 24, and zero parts are skipped: 3661000 gives "1h1m1s", 7200000 gives
  // "2h".
  if (ms >= 3'600'000) out += fmt::format("{}h", hours);
  if (minutes != 0) out += fmt::format("{}m", minutes);
  if (seconds != 0) out += fmt::format("{}s", seconds);
  return out;
}

std::string due_in(std::uint64_t ms) {
  if (ms < 1000) return "now";
  // Drops the partial second so that duration does not fall back to milliseconds: 61999 becomes
  // 61000 and reads "in 1m1s".
  return "in " + duration(ms - ms % 1000);
}

std::string storage(const storage::QuotaStatus& quota, bool saved) {
  std::string out;
  if (saved) out += "Saved the storage policy.\n";
  const storage::StoragePolicy& p = quota.policy;

  // Stays empty when the free space is unknown, and the usage line then ends after the when-full
  // word.
  std::string free_text;
  if (quota.free_bytes) free_text = fmt::format(" · {} free on disk", storage::human_bytes(*quota.free_bytes));
  out += fmt::format("Using {} of {} ({} of {} files) · when full: {}{}\n", storage::human_bytes(quota.allocated_bytes),
                     storage::human_bytes(p.max_bytes), quota.files, p.max_files, p.on_full, free_text);
  if (auto age = p.max_age_seconds) {
    // Ages past 64-bit milliseconds are past any clock; say so in seconds.
    const std::string text = *age <= UINT64_MAX / 1000 ? duration(*age * 1000) : fmt::format("{}s", *age);
    out += fmt::format("Files older than {} are removed.\n", text);
  }
  if (quota.over_limit) {
    out += "Over limit: new saves stop until files are removed or the limits are raised (storage configure).\n";
  }
  if (quota.active_reservations > 0) {
    out += fmt::format("{} file(s) being written now ({} reserved).\n", quota.active_reservations,
                       storage::human_bytes(quota.reserved_bytes));
  }
  if (quota.externally_changed_files > 0) {
    out += fmt::format("{} file(s) changed outside Rudivedava; they are kept and never removed automatically.\n",
                       quota.externally_changed_files);
  }
  if (quota.retained_namespaces > 0) {
    out += fmt::format("{} retained task workspace(s); see rudivedava storage task-data list.\n",
                       quota.retained_namespaces);
  }
  out += fmt::format("Ledger: {}\n", quota.ledger);
  out += "Use storage --json for full details.\n";
  return out;
}

}  // namespace rudivedava::cli::summary
