/*
 * Writes a setup's values until they hold, retrying because one value can make another writable.
 * write_in_passes orders the pending values, writes them through write_saved, then has
 * unkept_values check the full list to form the next pass. After the last pass, still_applicable
 * separates deferred values that stayed unavailable from real failures, and only the latter throw.
 */
#include "engine/history/setup/passes.hpp"

#include <algorithm>
#include <map>

#include "auto/features.hpp"
#include "engine/history/banks.hpp"
#include "fmt/format.h"
#include "genicam/value.hpp"
#include "setup/setup.hpp"

namespace rudivedava::engine::history::setup {

void restore_ordered(std::vector<SavedValue>& pending) {
  using Key = std::pair<st::OrderKey, std::size_t>;
  std::vector<Key> keys;
  keys.reserve(pending.size());
  for (std::size_t i = 0; i < pending.size(); ++i) {
    keys.emplace_back(st::order_key(pending[i].address.feature, auto_::value_text(pending[i].value)), i);
  }
  // The comparator reads pending through the indices, so values are moved out only after sorting.
  std::stable_sort(keys.begin(), keys.end(), [&](const Key& x, const Key& y) {
    if (x.first != y.first) return x.first < y.first;
    return pending[x.second].address.selectors < pending[y.second].address.selectors;
  });
  std::vector<SavedValue> sorted;
  sorted.reserve(pending.size());
  for (const auto& k : keys) sorted.push_back(std::move(pending[k.second]));
  pending = std::move(sorted);
}

bool write_saved(camera::Camera& camera, const SavedValue& v) {
  return in_bank(camera, v.address, [&] {
    const auto& nodes = camera.nodes();
    try {
      json::Value now = nodes.value(camera.backend(), v.address.feature);
      std::optional<double> inc;
      // Caught separately, so that a feature without bounds is still compared and not written
      // needlessly.
      try {
        inc = nodes.bounds(camera.backend(), v.address.feature).inc;
      } catch (const Error&) {
      }
      if (genicam::values_equal(now, v.value, inc)) return false;
    } catch (const Error&) {
    }
    camera.set(v.address.feature, auto_::value_text(v.value));
    return true;
  });
}

PassesDone write_in_passes(camera::Camera& camera, std::string_view setup_name,
                           const std::vector<SavedValue>& applicable, const std::set<Address>& deferred,
                           const SteadyNow& now, const std::function<void(std::string)>& log) {
  const std::size_t n = applicable.size();
  // One value gets up to 2 passes, three get 3, and ten get 4. With no values the loop never runs.
  const std::size_t limit = std::clamp<std::size_t>(n, 2, 4);
  // Taken once, so all passes share the same time budget.
  const auto deadline = now() + kRestoreLimit;
  std::vector<SavedValue> pending = applicable;
  PassesDone done;
  std::vector<std::pair<Address, std::string>> checks;
  for (std::size_t pass = 1; !pending.empty(); ++pass) {
    restore_ordered(pending);
    if (pass > 1) log(fmt::format("Restoring setup {}: pass {}, {} values left", setup_name, pass, pending.size()));
    std::map<Address, std::string> failures;
    // With 10 values and 3 pending, 7 are done; a timeout at i = 1 reports 8 of 10.
    const std::size_t done_before = n - pending.size();
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (now() >= deadline) {
        throw Error(fmt::format("setup restore exceeded {} s after {} of {} values", kRestoreLimit.count(),
                                done_before + i, n));
      }
      try {
        // A value found already holding returns false and is not listed as changed.
        if (write_saved(camera, pending[i])) done.changed.insert(pending[i].address);
      } catch (const Error& err) {
        failures[pending[i].address] = err.text();
      }
    }
    checks.clear();
    std::vector<SavedValue> next;
    // A value that held earlier can come back here if a later write disturbed it.
    for (const auto* v : unkept_values(applicable, camera, checks, failures)) next.push_back(*v);
    pending = std::move(next);
    if (pass == limit) break;
  }
  if (!pending.empty()) {
    bool remains = false;
    // The |= has no short circuit, so every pending value is classified and done.unavailable is
    // complete before the texts are filtered. With || the first true would end the classification.
    for (const auto& v : pending) remains |= still_applicable(deferred, camera, done.unavailable, v);
    if (remains) {
      std::vector<std::string> texts;
      for (const auto& [a, text] : checks) {
        if (!done.unavailable.contains(a)) texts.push_back(text);
      }
      throw Error(fmt::format("could not restore setup values: {}", fmt::join(texts, "; ")));
    }
  }
  return done;
}

}  // namespace rudivedava::engine::history::setup
