#pragma once
// What the window's resources sheet works with: one change of the saved
// resource limits and the worker body that saves it under the limits lock
// as a read-modify-write (a limit another process saved meanwhile is kept),
// and the resource sample (host figures, the saved and the effective limits,
// the camera buffers in use) with the sampler body that takes it. Both run
// on the window's worker threads against the process's resource monitor.

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <variant>

#include "resources/limits.hpp"

namespace rudivedava::gui::resources {

namespace limits = ::rudivedava::resources;
// The process's resource monitor, which its owner holds.
using Monitor = limits::Monitor;

// One change of the saved limits; the other limit keeps what is saved.
struct BufferAutomatic {};
struct BufferLimit {
  std::uint64_t bytes = 0;
};
struct ThreadLimit {
  std::optional<std::uint32_t> count;  // none: Automatic
};
struct Reset {};  // both Automatic
using LimitChange = std::variant<BufferAutomatic, BufferLimit, ThreadLimit, Reset>;

// The saved limits after the change.
limits::Policy changed(limits::Policy saved, const LimitChange& change);

// The limits now saved, or the failure's text with its causes.
using SaveOutcome = std::variant<limits::Policy, std::string>;

// The settings worker's body: saves the change and makes the monitor's
// limits in force follow at once. Never throws.
SaveOutcome save(limits::Monitor& monitor, const LimitChange& change);

// The camera buffers reserved now.
struct BufferUsage {
  std::uint64_t bytes = 0;
  std::uint32_t reservations = 0;
  bool operator==(const BufferUsage&) const = default;
};

struct Sample {
  std::uint64_t generation = 0;
  std::variant<limits::Policy, std::string> saved;  // or the read error
  limits::host::Sample host;
  std::variant<BufferUsage, std::string> buffer_usage;  // or the read error
  std::uint64_t thread_limit = 1;   // image-processing threads in force
  std::uint64_t buffer_budget = 0;  // camera-buffer bytes in force
};

// The sampler's body. Never throws: a part that cannot be read carries its
// error text, the host figures and the limits in force are always there.
Sample sample(limits::Monitor& monitor, std::uint64_t generation);

// The sheet's inputs: apply one change, and the settings worker's answer.
struct Apply {
  LimitChange change;
};
struct Saved {
  SaveOutcome outcome;
};
using Input = std::variant<Apply, Saved>;

// Kept in the window: the change being saved, the last answers, and the
// sampler's schedule.
struct State {
  bool saving = false;                   // a change is being saved: no other, and no sampling
  std::uint32_t requests = 0;            // changes asked for
  std::optional<std::string> error;      // the last change's failure
  std::optional<limits::Policy> saved;   // the limits the last change saved
  std::optional<Sample> sample;          // the newest sample of the current generation
  std::optional<std::string> sample_error;
  std::uint64_t generation = 0;
  std::optional<std::future<Sample>> sampler;  // the sample outstanding
  std::optional<std::chrono::steady_clock::time_point> last_start;
};

// The sampler may start now: none outstanding, no change being saved, and
// a whole second since the last start.
bool sampling_due(const State& state, std::chrono::steady_clock::time_point now);

}  // namespace rudivedava::gui::resources
