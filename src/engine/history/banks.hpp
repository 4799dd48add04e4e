#pragma once
// Work on a value behind selectors: set only the selectors that differ,
// remembering what each held, and afterwards, also after a failure, write
// them back last first, so the camera shows the same selection as before.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "camera/camera.hpp"
#include "engine/history/journal.hpp"
#include "error/error.hpp"
#include "json/json.hpp"

namespace rudivedava::engine::history {

// One selector written while selecting a bank, and what it held before.
struct SelectorChange {
  std::string selector;
  json::Value previous;
};

// A feature would have more banks than an undo record takes.
struct TooManyBanks {
  static constexpr ErrorCode code{"history.too_many_banks"};
};
inline constexpr std::size_t kMaxBanks = 256;
Error too_many_banks(std::string_view feature);

struct Selection {
  std::vector<SelectorChange> changes;  // also when the selection failed
  std::optional<Error> failure;
};

// Sets the bank's selectors that differ, in order; stops at the first
// failed read or write.
Selection select_bank(camera::Camera& camera, const std::vector<std::pair<std::string, std::string>>& bank);
// Writes the remembered values back, last first; every failure is listed
// in "could not restore selectors: {}".
void put_back_selectors(camera::Camera& camera, const std::vector<SelectorChange>& changes);

// Runs `work` inside the address's bank and puts the selectors back. A
// failed put-back replaces the outcome of the work.
template <class Fn>
auto in_bank(camera::Camera& camera, const Address& address, Fn&& work) -> decltype(work()) {
  Selection s = select_bank(camera, address.selectors);
  std::exception_ptr failure;
  std::optional<decltype(work())> result;
  if (s.failure) {
    failure = std::make_exception_ptr(*s.failure);
  } else {
    try {
      result.emplace(work());
    } catch (...) {
      failure = std::current_exception();
    }
  }
  put_back_selectors(camera, s.changes);
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

// Every bank of the feature: the current selection first; selectors for
// which `expand` holds range over all their choices, the others keep their
// current value. Writes nothing.
std::vector<Address> banks_for_undo(camera::Camera& camera, std::string_view feature,
                                    const std::function<bool(std::string_view)>& expand);

}  // namespace rudivedava::engine::history
