#pragma once
// What the resources sheet hears: one change of the saved resource limits
// to apply, the settings worker's answer with the limits it saved, and the
// sampler's answer with the resource sample it took.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "resources/limits.hpp"

namespace rudivedava::gui::features::resources {

namespace limits = ::rudivedava::resources;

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

// The limits now saved, or the failure's text with its causes.
using SaveOutcome = std::variant<limits::Policy, std::string>;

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

// Apply one change of the saved limits.
struct Apply {
  static constexpr std::string_view name = "Apply";
  LimitChange change;
};
// The settings worker's answer.
struct Saved {
  static constexpr std::string_view name = "Saved";
  SaveOutcome outcome;
};
// The sampler's answer: the sample, or why there is none.
struct Sampled {
  static constexpr std::string_view name = "Sampled";
  std::variant<Sample, std::string> outcome;
};

using Msg = std::variant<Apply, Saved, Sampled>;

// The alternative's name ("Apply"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::resources
