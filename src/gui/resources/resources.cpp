/*
 * Applies one change to the saved resource limits, and gathers a snapshot of limits and usage for
 * display. Saving goes through the monitor and turns exceptions into text; sampling does so for
 * each fallible read separately, so one failure leaves the other parts filled in.
 */
#include "gui/resources/resources.hpp"

#include <algorithm>
#include <exception>

#include "error/error.hpp"
#include "resources/buffers/buffers.hpp"

namespace rudivedava::gui::resources {

namespace {

std::string text_of(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) return err->text();
  return e.what();
}

}  // namespace

// The final branch stands for Reset: a new alternative added to LimitChange without its own branch
// would clear both limits.
limits::Policy changed(limits::Policy saved, const LimitChange& change) {
  if (std::holds_alternative<BufferAutomatic>(change)) saved.buffer_bytes.reset();
  else if (const auto* b = std::get_if<BufferLimit>(&change)) saved.buffer_bytes = b->bytes;
  else if (const auto* t = std::get_if<ThreadLimit>(&change)) saved.cpu_threads = t->count;
  else saved = limits::Policy{};
  return saved;
}

SaveOutcome save(limits::Monitor& monitor, const LimitChange& change) {
  try {
    // Reset needs nothing of the saved policy; the other changes edit the one update hands in,
    // which keeps the other limit.
    if (std::holds_alternative<Reset>(change)) return monitor.configure(limits::Policy{});
    return monitor.update([&](limits::Policy& saved) { saved = changed(saved, change); });
  } catch (const std::exception& e) {
    return text_of(e);
  }
}

Sample sample(limits::Monitor& monitor, std::uint64_t generation) {
  Sample s;
  s.generation = generation;
  s.host = monitor.sample();
  try {
    s.saved = limits::load_path(limits::path());
  } catch (const std::exception& e) {
    s.saved = text_of(e);
  }
  const limits::host::Sample now = monitor.sample();
  // Capped at the core count, with 0 cores taken as 1: a limit of 8 on 4 cores gives 4.
  s.thread_limit = std::min<std::uint64_t>(limits::effective_threads(monitor.current(), now),
                                           std::max<std::uint32_t>(s.host.cpu_cores, 1));
  s.buffer_budget = limits::buffer_budget(monitor.current(), monitor.sample());
  try {
    const auto usage = limits::buffers::usage();
    s.buffer_usage = BufferUsage{usage.used_bytes, usage.allocations};
  } catch (const std::exception& e) {
    s.buffer_usage = text_of(e);
  }
  return s;
}

// After a start at 10.0 s, 10.4 is too early and 11.0 is due. A time before the last start also
// counts as due.
bool sampling_due(const State& state, std::chrono::steady_clock::time_point now) {
  if (state.sampler || state.saving) return false;
  return !state.last_start || now - *state.last_start >= std::chrono::seconds(1) || now < *state.last_start;
}

}  // namespace rudivedava::gui::resources
