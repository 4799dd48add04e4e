#pragma once
// Writing a saved setup's values in passes: each pass writes, in
// dependency order, the values that do not hold yet, then every value is
// checked again; at most four passes, and no write starts once the
// restore has run for 90 s.

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "camera/camera.hpp"
#include "engine/history/journal.hpp"
#include "engine/history/setup/plan.hpp"

namespace rudivedava::engine::history::setup {

inline constexpr std::chrono::seconds kRestoreLimit{90};

// The monotonic clock the deadline is taken from.
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// Stable: equal keys keep the pending list's order.
void restore_ordered(std::vector<SavedValue>& pending);

// Writes one saved value in its bank unless it already holds; true when written.
bool write_saved(camera::Camera& camera, const SavedValue& value);

struct PassesDone {
  std::set<Address> changed;      // written without failure
  std::set<Address> unavailable;  // deferred values that never became applicable
};

// Writes `applicable` in passes; fails when the deadline passes before a
// write or when values other than the unavailable deferred ones still do
// not hold after the last pass. `log` takes the "info" lines.
PassesDone write_in_passes(camera::Camera& camera, std::string_view setup_name,
                           const std::vector<SavedValue>& applicable, const std::set<Address>& deferred,
                           const SteadyNow& now, const std::function<void(std::string)>& log);

}  // namespace rudivedava::engine::history::setup
