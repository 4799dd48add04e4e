/*
 * Puts recorded checkpoint values back on the camera and proves each by reading it. restore_values
 * sorts the restorable addresses, then loops: restore_one writes what differs, and unsettled reads
 * the whole address list again to name what the next pass must retry. Errors from single values
 * are collected as text and thrown together only after the last pass. The auto slot is assigned
 * once nothing is left unsettled, so any throw leaves it untouched.
 */
#include "engine/history/restore.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <tuple>

#include "auto/features.hpp"
#include "engine/history/banks.hpp"
#include "fmt/format.h"
#include "setup/setup.hpp"

namespace rudivedava::engine::history {

namespace {

bool non_negative_integer(const json::Value& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

// Automatic control owns these while it manages them: their recorded
// value is only where the controller stood.
bool exempt(const Checkpoint& checkpoint, const Address& address) {
  // This exempts an address from the check in unsettled, not from the first pass of
  // restore_values, so its recorded value is still written once and a failure there is ignored.
  return moved_by_control(address.feature) && manages(checkpoint.auto_control, address.feature);
}

json::Value read(camera::Camera& camera, const std::string& feature) {
  return camera.nodes().value(camera.backend(), feature);
}

// Compares, writes if needed and reads back inside one in_bank call, so all three steps address
// the same bank.
void restore_one(camera::Camera& camera, const Address& address, const json::Value& recorded) {
  in_bank(camera, address, [&] {
    const std::string text = auto_::value_text(recorded);
    // A failed read leaves this false, so the write is still attempted.
    bool equal = false;
    try {
      equal = exactly_equal(read(camera, address.feature), recorded);
    } catch (const Error&) {
    }
    if (!equal) {
      if (address.feature == "VideoMode" && camera.streaming()) {
        // A stream-bound mode changes only with the stream stopped.
        camera.stop();
        // The write error is held back so that the stream is started again before the error
        // leaves.
        std::optional<Error> write_failure;
        try {
          camera.set(address.feature, text);
        } catch (const Error& e) {
          write_failure = e;
        }
        try {
          camera.start();
        } catch (const Error&) {
          // When both the write and the restart fail, the write error is the one reported.
          if (!write_failure) throw;
        }
        if (write_failure) throw *write_failure;
      } else {
        camera.set(address.feature, text);
      }
    }
    // Runs even when nothing was written. Unlike the first read, an error here is passed on to the
    // caller.
    if (!exactly_equal(read(camera, address.feature), recorded)) {
      throw Error(fmt::format("{} did not accept the recorded value exactly", address.feature));
    }
    return 0;
  });
}

}  // namespace

// Numbers are handled before the type comparison, since a signed and an unsigned 5 may differ in
// stored type yet must match.
bool exactly_equal(const json::Value& a, const json::Value& b) {
  if (a.is_number() || b.is_number()) {
    if (!a.is_number() || !b.is_number()) return false;
    if (a.is_number_float() || b.is_number_float()) {
      return a.is_number_float() && b.is_number_float() && a.get<double>() == b.get<double>();
    }
    // Without this sign test, -1 and 18446744073709551615 would compare equal once both were read
    // as 64-bit unsigned.
    if (non_negative_integer(a) != non_negative_integer(b)) return false;
    if (non_negative_integer(a)) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!exactly_equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // The equal sizes checked above let one end test serve both iterators.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !exactly_equal(*ia, *ib)) return false;
    }
    return true;
  }
  return a == b;
}

bool restorable(const Checkpoint& checkpoint, const Address& address) {
  auto it = checkpoint.values.find(address);
  return it != checkpoint.values.end() && !it->second.is_null();
}

// One address gives 2, ten give 10 and fifty give 31. Passes count from 0, so a limit of 2 allows
// three of them.
std::size_t pass_limit(std::size_t n) { return std::clamp<std::size_t>(n, 2, 31); }

Unsettled unsettled(const std::vector<Address>& addresses, const Checkpoint& checkpoint, camera::Camera& camera,
                    const std::map<Address, std::string>& pass_failures) {
  Unsettled out;
  for (const auto& address : addresses) {
    if (!restorable(checkpoint, address) || exempt(checkpoint, address)) continue;
    const json::Value& recorded = checkpoint.values.at(address);
    std::string text;
    try {
      // A value that reads correctly counts as settled even if its write reported an error in this
      // pass.
      if (exactly_equal(read_in_bank(camera, address), recorded)) continue;
      auto failed = pass_failures.find(address);
      text = failed != pass_failures.end() ? failed->second : "did not retain its recorded value";
    } catch (const Error& e) {
      text = e.text();
    }
    out.pending.push_back(address);
    out.texts.push_back(fmt::format("{}: {}", address.feature, text));
  }
  return out;
}

void restore_values(camera::Camera& camera, std::optional<auto_::AutoController>& auto_slot,
                    const Checkpoint& checkpoint, const std::vector<Address>& addresses, bool hold_auto) {
  if (hold_auto) auto_::hold(camera);
  std::vector<Address> pending;
  for (const auto& a : addresses) {
    if (restorable(checkpoint, a)) pending.push_back(a);
  }
  if (pending.size() >= 2) {
    using Key = std::tuple<setup::OrderKey, const std::vector<std::pair<std::string, std::string>>*, std::size_t>;
    // The keys point at selectors inside pending, so pending must stay unchanged until the sort is
    // done.
    std::vector<Key> keys;
    keys.reserve(pending.size());
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const std::string text = auto_::value_text(checkpoint.values.at(pending[i]));
      keys.emplace_back(setup::order_key(pending[i].feature, text), &pending[i].selectors, i);
    }
    std::sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
      if (std::get<0>(x) != std::get<0>(y)) return std::get<0>(x) < std::get<0>(y);
      if (*std::get<1>(x) != *std::get<1>(y)) return *std::get<1>(x) < *std::get<1>(y);
      // The original index breaks the last ties, which makes the result the same on every run.
      return std::get<2>(x) < std::get<2>(y);
    });
    std::vector<Address> sorted;
    sorted.reserve(pending.size());
    for (const auto& k : keys) sorted.push_back(pending[std::get<2>(k)]);
    pending = std::move(sorted);
  }
  const std::size_t limit = pass_limit(addresses.size());
  for (std::size_t pass = 0;; ++pass) {
    std::map<Address, std::string> failures;
    for (const auto& address : pending) {
      try {
        restore_one(camera, address, checkpoint.values.at(address));
      } catch (const Error& e) {
        failures[address] = e.text();
      }
    }
    // Checks every address given, not just the pending ones, because a later write can disturb a
    // value that already held. Retries follow the order of the addresses given, not the sorted
    // order.
    Unsettled check = unsettled(addresses, checkpoint, camera, failures);
    if (check.pending.empty()) break;
    // Tested after the check, so the last pass can still succeed.
    if (pass == limit) {
      throw Error(fmt::format("could not restore camera values: {}", fmt::join(check.texts, "; ")));
    }
    pending = std::move(check.pending);
  }
  // An empty recorded controller clears the slot as well.
  auto_slot = checkpoint.auto_control;
  if (auto_slot) {
    auto_slot->replan = true;
    auto_slot->retake = true;
  }
}

}  // namespace rudivedava::engine::history
