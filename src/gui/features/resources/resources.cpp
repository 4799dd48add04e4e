#include "gui/features/resources/resources.hpp"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "error/error.hpp"
#include "gui/jobs/worker.hpp"
#include "resources/buffers/buffers.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::resources {

namespace {

std::string text_of(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) return err->text();
  return e.what();
}

// Runs `body` on one of the window's threads (see jobs::on_worker); a
// window without threads throws as one whose threads cannot start.
template <class Body>
BasicTask<Msg> on_worker(runtime::Threads* threads, const char* name, Body body, Msg if_gone) {
  if (!threads) throw Error("no worker threads in this window");
  return jobs::on_worker<Msg>(*threads, name, std::move(body), std::move(if_gone));
}

BasicTask<Msg> apply(State& r, const Apply& apply, const Context& context) {
  if (r.saving) return {};
  r.saving = true;
  r.error.reset();
  ++r.requests;
  // A sample taken before the change no longer tells what is in force.
  ++r.generation;
  try {
    return on_worker(
        context.threads, "rudivedava-resource-settings",
        [&monitor = context.monitor, change = apply.change] { return Msg(Saved{save(monitor, change)}); },
        Saved{std::string("The resource settings worker stopped.")});
  } catch (const std::exception& e) {
    return BasicTask<Msg>::message(Saved{fmt::format("Could not save resource limits: {}", text_of(e))});
  }
}

}  // namespace

limits::Policy changed(limits::Policy saved, const LimitChange& change) {
  if (std::holds_alternative<BufferAutomatic>(change)) saved.buffer_bytes.reset();
  else if (const auto* b = std::get_if<BufferLimit>(&change)) saved.buffer_bytes = b->bytes;
  else if (const auto* t = std::get_if<ThreadLimit>(&change)) saved.cpu_threads = t->count;
  else saved = limits::Policy{};
  return saved;
}

SaveOutcome save(Monitor& monitor, const LimitChange& change) {
  try {
    if (std::holds_alternative<Reset>(change)) return monitor.configure(limits::Policy{});
    return monitor.update([&](limits::Policy& saved) { saved = changed(saved, change); });
  } catch (const std::exception& e) {
    return text_of(e);
  }
}

Sample sample(Monitor& monitor, std::uint64_t generation) {
  Sample s;
  s.generation = generation;
  s.host = monitor.sample();
  try {
    s.saved = limits::load_path(limits::path());
  } catch (const std::exception& e) {
    s.saved = text_of(e);
  }
  const limits::host::Sample now = monitor.sample();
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

bool sampling_due(const State& state, Instant now) {
  if (state.sampling || state.saving) return false;
  return !state.last_start || now - *state.last_start >= std::chrono::seconds(1) || now < *state.last_start;
}

Update update(State& state, const Msg& message, const Context& context) {
  if (const auto* a = std::get_if<Apply>(&message)) return {apply(state, *a, context)};
  if (const auto* s = std::get_if<Sampled>(&message)) {
    state.sampling = false;
    if (const auto* failure = std::get_if<std::string>(&s->outcome)) {
      state.sample_error = *failure;
    } else if (const auto& got = std::get<Sample>(s->outcome); got.generation == state.generation) {
      state.sample = got;
      state.sample_error.reset();
    }
    return {};
  }
  const auto& saved = std::get<Saved>(message);
  state.saving = false;
  if (const auto* failure = std::get_if<std::string>(&saved.outcome)) {
    state.error = *failure;
  } else {
    state.saved = std::get<limits::Policy>(saved.outcome);
    state.last_start.reset();  // the new limits are sampled at once
  }
  return {upkeep(state, context)};
}

BasicTask<Msg> upkeep(State& state, const Context& context) {
  if (context.screenshot || !context.threads || !sampling_due(state, context.now)) return {};
  state.last_start = context.now;
  state.sampling = true;
  try {
    return on_worker(
        context.threads, "rudivedava-resources",
        [&monitor = context.monitor, generation = state.generation] { return Msg(Sampled{sample(monitor, generation)}); },
        Sampled{std::string("Resource sampling stopped. Trying again shortly.")});
  } catch (const std::exception& e) {
    state.sampling = false;
    state.sample_error = fmt::format("Could not check resources: {}", text_of(e));
    return {};
  }
}

}  // namespace rudivedava::gui::features::resources
