/*
 * Asks each source family that takes part for its cameras, some on threads of their own and the
 * rest on the calling thread, and joins the outcomes into one list with warnings. Each family
 * fills its own Outcome, and the threads are joined before any outcome is read, so no lock is
 * needed here. An exception from a family's discover call does not end the discovery for the
 * others.
 */
#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "camera/selector.hpp"
#include "camera_profile_detect/detect.hpp"

namespace rudivedava::camera {

namespace {

// What one family's discovery produced.
struct Outcome {
  std::optional<Found> value;
  std::optional<std::string> error;  // the failure with its causes
  bool stopped = false;              // ended by something other than an Error
};

// Turns every exception into a field of out, since one that left a thread's function would
// terminate the program.
template <class Fn>
void collect(Outcome& out, Fn&& fn) noexcept {
  try {
    out.value = fn();
  } catch (const Error& e) {
    out.error = e.text();
  } catch (...) {
    out.stopped = true;
  }
}

// Threads that live for one call only; all are joined before it returns.
class Scope {
 public:
  ~Scope() {
    for (auto& t : threads_) t.join();
  }
  template <class Fn>
  void spawn(Outcome& out, Fn fn) {
    try {
      threads_.emplace_back([&out, fn = std::move(fn)]() mutable { collect(out, fn); });
    } catch (const std::system_error& e) {
      // Costs only this family its result; the others go on.
      out.error = fmt::format("could not start a discovery thread: {}", e.what());
    }
  }

 private:
  std::vector<std::thread> threads_;
};

struct Taking {
  const SourceFamily* family;
  DiscoveryRole role;
  Outcome outcome;
};

void merge(Taking& t, Discovery& d) {
  Outcome& out = t.outcome;
  if (out.value) {
    for (auto& c : out.value->cameras) d.cameras.push_back(std::move(c));
    for (auto& w : out.value->warnings) d.warnings.push_back(std::move(w));
  } else if (out.error) {
    d.warnings.push_back(fmt::format("{} discovery: {}", t.role.label, *out.error));
  } else if (out.stopped && t.role.place == DiscoveryRole::Place::merged) {
    d.warnings.push_back(t.role.run == DiscoveryRole::Run::own_thread
                             ? fmt::format("{} discovery worker stopped", t.role.label)
                             : fmt::format("{} discovery: ended unexpectedly", t.role.label));
  }
}

}  // namespace

Discovery discover_with(const SourceFamilies& families, Duration timeout, bool simulated, bool include_hubs,
                        runtime::Settings& settings, std::stop_token stop) {
  DiscoveryRequest request(families, timeout, simulated, include_hubs, settings);
  request.stop = std::move(stop);
  std::vector<Taking> taking;
  for (const auto& family : families.all()) {
    if (auto role = family->discovery(request)) taking.push_back({family.get(), *role, {}});
  }
  {
    // taking must be complete by now: the threads hold references to its outcomes, which a later
    // push_back could move. The end of this block joins them.
    Scope scope;
    for (Taking& t : taking) {
      if (t.role.run != DiscoveryRole::Run::own_thread) continue;
      scope.spawn(t.outcome, [f = t.family, &request] { return f->discover(request); });
    }
  }
  for (Taking& t : taking) {
    // Runs after the threads are joined, so these families never overlap with the threaded ones.
    if (t.role.run == DiscoveryRole::Run::calling_thread) collect(t.outcome, [&] { return t.family->discover(request); });
  }

  Discovery d;
  for (Taking& t : taking) {
    if (t.role.place == DiscoveryRole::Place::merged) merge(t, d);
  }
  // One entry per id: the family earlier in the registry wins.
  std::stable_sort(d.cameras.begin(), d.cameras.end(),
                   [](const CameraInfo& a, const CameraInfo& b) { return a.id < b.id; });
  // The stable sort kept equal ids in registry order and unique keeps the first: if two families
  // report id X, the earlier one's entry stays.
  d.cameras.erase(std::unique(d.cameras.begin(), d.cameras.end(),
                              [](const CameraInfo& a, const CameraInfo& b) { return a.id == b.id; }),
                  d.cameras.end());
  for (Taking& t : taking) {
    // Added after sorting, so these cameras stay at the end and are not checked for duplicate ids.
    if (t.role.place == DiscoveryRole::Place::appended) merge(t, d);
  }

  for (auto& c : d.cameras) {
    const bool scanner = families.describe(c.id, std::span(&c, 1)).frame_class == FrameClass::scanner;
    c.profile = camera_profile::detect(c, {}, scanner);
  }
  return d;
}

}  // namespace rudivedava::camera
