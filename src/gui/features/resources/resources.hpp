#pragma once
// The resources sheet: one change of the saved resource limits at a time,
// saved on one of the window's worker threads under the limits lock as a
// read-modify-write (a limit another process saved meanwhile is kept), and
// the resource sample (host figures, the saved and the effective limits,
// the camera buffers in use) taken on another at most once a second. Both
// run against the process's resource monitor and answer as the sheet's
// own messages.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "gui/features/resources/messages/messages.hpp"
#include "gui/task/task.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::features::resources {

// The process's resource monitor, which its owner holds.
using Monitor = limits::Monitor;
using Instant = std::chrono::steady_clock::time_point;

// The saved limits after the change.
limits::Policy changed(limits::Policy saved, const LimitChange& change);

// The settings worker's body: saves the change and makes the monitor's
// limits in force follow at once. Never throws.
SaveOutcome save(Monitor& monitor, const LimitChange& change);

// The sampler's body. Never throws: a part that cannot be read carries its
// error text, the host figures and the limits in force are always there.
Sample sample(Monitor& monitor, std::uint64_t generation);

// The change being saved, the last answers, and the sampler's schedule.
struct State {
  bool saving = false;                   // a change is being saved: no other, and no sampling
  std::uint32_t requests = 0;            // changes asked for
  std::optional<std::string> error;      // the last change's failure
  std::optional<limits::Policy> saved;   // the limits the last change saved
  std::optional<Sample> sample;          // the newest sample of the current generation
  std::optional<std::string> sample_error;
  std::uint64_t generation = 0;
  bool sampling = false;                 // a sample is outstanding
  std::optional<Instant> last_start;
};

// What the sheet reads of the window.
struct Context {
  Monitor& monitor;
  runtime::Threads* threads = nullptr;  // none: nothing runs
  Instant now{};
  bool screenshot = false;  // a screenshot run samples nothing
};

struct Update {
  BasicTask<Msg> task;  // the worker's answer
};

Update update(State& state, const Msg& message, const Context& context);

// The tick's step: the next sample when it is due.
BasicTask<Msg> upkeep(State& state, const Context& context);

// The sampler may start now: none outstanding, no change being saved, and
// a whole second since the last start.
bool sampling_due(const State& state, Instant now);

}  // namespace rudivedava::gui::features::resources
