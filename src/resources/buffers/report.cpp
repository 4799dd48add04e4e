/*
 * Builds the resource report once in two forms, typed members and a JSON document, from the same
 * figures. The policy and the host sample come first and give the effective values; buffers and
 * storage follow, each in its own try block. A failure in one of those two becomes an "error"
 * object in its section and leaves its typed member empty, while a failure to load the policy file
 * reaches the caller.
 */
#include <cmath>

#include "resources/buffers/buffers.hpp"
#include "resources/limits.hpp"
#include "storage/status.hpp"

namespace rudivedava::resources {
namespace {

// An unknown number stays in the document as null, so the key is present either way.
json::Value optional_number(const std::optional<std::uint64_t>& v) { return v ? json::Value(*v) : json::Value(); }

json::Value error_object(const std::exception& e) {
  json::Value o = json::Value::object();
  o["error"] = e.what();
  return o;
}

}  // namespace

Snapshot snapshot_of(Monitor& monitor, storage::Ledgers& ledgers) {
  // Read straight from the file, so "policy" shows what is saved now. current() below may answer
  // from a cache up to a second old or fall back when the file can't be read, so "effective" can
  // briefly differ.
  const Policy file = load_path(path());
  const host::Sample sample = monitor.sample();
  const Policy in_force = monitor.current();
  const std::uint64_t budget = buffer_budget(in_force, sample);
  Snapshot found;
  found.cpu_threads = effective_threads(in_force, sample);
  found.buffer_bytes = budget;
  if (sample.cpu_percent && std::isfinite(*sample.cpu_percent)) found.cpu_percent = static_cast<double>(*sample.cpu_percent);
  found.memory_available = sample.memory_available;
  json::Value& out = found.document;
  out = json::Value::object();
  out["policy"] = {{"cpu_threads", file.cpu_threads ? json::Value(*file.cpu_threads) : json::Value()},
                   {"buffer_bytes", optional_number(file.buffer_bytes)}};
  out["effective"] = {{"cpu_threads", found.cpu_threads}, {"buffer_bytes", budget}};
  json::Value host = json::Value::object();
  host["cpu_percent"] = found.cpu_percent ? json::Value(*found.cpu_percent) : json::Value();
  host["cpu_cores"] = sample.cpu_cores;
  host["memory_total"] = optional_number(sample.memory_total);
  host["memory_available"] = optional_number(sample.memory_available);
  host["pressure"] = std::string(pressure_word(sample.pressure));
  out["host"] = host;
  try {
    const buffers::Usage u = buffers::usage();
    // Clamped at 0 because the budget can be lowered below what is already reserved: 1.5 GiB used
    // under a 1 GiB budget must not wrap to a huge number.
    const std::uint64_t budget_room = budget > u.used_bytes ? budget - u.used_bytes : 0;
    std::optional<std::uint64_t> physical;
    if (sample.memory_available) {
      const std::uint64_t kept = memory_kept_free(sample.memory_total);
      physical = *sample.memory_available > kept ? *sample.memory_available - kept : 0;
    }
    // The tighter limit counts: 300 MiB left in the budget but 100 MiB of spare memory gives 100
    // MiB. Without a memory figure the budget decides alone.
    const std::uint64_t headroom = physical ? std::min(budget_room, *physical) : budget_room;
    json::Value b = json::Value::object();
    b["used_bytes"] = u.used_bytes;
    b["allocations"] = u.allocations;
    b["budget_headroom_bytes"] = budget_room;
    b["physical_headroom_bytes"] = optional_number(physical);
    b["headroom_bytes"] = headroom;
    if (!u.warnings.empty()) b["warnings"] = u.warnings;
    out["buffers"] = b;
    // Set last, so the typed member exists only if the whole section was built.
    found.buffers = Snapshot::Buffers{u.used_bytes, physical, headroom};
  } catch (const std::exception& e) {
    out["buffers"] = error_object(e);
  }
  try {
    storage::QuotaStatus quota = storage::quota_of(ledgers);
    // Only the document is moved out; the numbers read from quota on the next line are untouched.
    out["storage"] = std::move(quota.document);
    found.storage = Snapshot::Disk{quota.allocated_bytes, quota.free_bytes, quota.policy.max_bytes};
  } catch (const std::exception& e) {
    out["storage"] = error_object(e);
  }
  return found;
}

json::Value snapshot(Monitor& monitor, storage::Ledgers& ledgers) { return snapshot_of(monitor, ledgers).document; }

}  // namespace rudivedava::resources
