/*
 * Works on values that sit behind selectors: reading one in its bank, and listing the banks an
 * undo record has to cover. Selecting and putting back form a pair: select_bank notes each
 * selector's old value before writing it, and put_back_selectors walks those notes backwards.
 * read_in_bank wraps its read in that pair through in_bank, while banks_for_undo leaves the
 * selection alone.
 */
#include "engine/history/banks.hpp"

#include <algorithm>

#include "auto/features.hpp"
#include "fmt/format.h"

namespace rudivedava::engine::history {

Error too_many_banks(std::string_view feature) {
  return Error(TooManyBanks::code, fmt::format("too many selected banks for {} undo", feature));
}

Selection select_bank(camera::Camera& camera, const std::vector<std::pair<std::string, std::string>>& bank) {
  Selection s;
  for (const auto& [selector, wanted] : bank) {
    try {
      json::Value now = camera.nodes().value(camera.backend(), selector);
      if (auto_::value_text(now) == wanted) continue;
      // Recorded before the write, so a selector whose set throws is still put back; changes must
      // be restored even when failure is set.
      s.changes.push_back({selector, std::move(now)});
      camera.set(selector, wanted);
    } catch (const Error& e) {
      s.failure = e;
      break;
    }
  }
  return s;
}

// Goes on after a failed write, so one stuck selector does not keep the others from being
// restored.
void put_back_selectors(camera::Camera& camera, const std::vector<SelectorChange>& changes) {
  std::vector<std::string> failures;
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    try {
      camera.set(it->selector, auto_::value_text(it->previous));
    } catch (const std::exception& e) {
      failures.push_back(fmt::format("{}: {}", it->selector, error_text(e)));
    }
  }
  if (!failures.empty()) throw Error(fmt::format("could not restore selectors: {}", fmt::join(failures, "; ")));
}

json::Value read_in_bank(camera::Camera& camera, const Address& address) {
  return in_bank(camera, address, [&]() -> json::Value {
    try {
      return camera.nodes().value(camera.backend(), address.feature);
    } catch (const Error&) {
      // Merely unavailable in this bank reads as null; anything else keeps
      // the read's own error.
      genicam::Availability a = genicam::Availability::available;
      try {
        a = camera.nodes().chain_availability(camera.backend(), address.feature);
      } catch (const Error&) {
      }
      if (a == genicam::Availability::unavailable) return nullptr;
      // The inner handler has ended by now, so this rethrows the read's error, not one from the
      // availability query.
      throw;
    }
  });
}

std::vector<Address> banks_for_undo(camera::Camera& camera, std::string_view feature,
                                    const std::function<bool(std::string_view)>& expand) {
  std::vector<Address> banks{Address{std::string(feature), {}}};
  for (const std::string& selector : camera.nodes().selectors(feature)) {
    std::vector<std::string> values;
    try {
      values.push_back(auto_::value_text(camera.nodes().value(camera.backend(), selector)));
    } catch (const Error& e) {
      throw e.context(fmt::format("read {} for undo", selector));
    }
    if (expand(selector)) {
      try {
        for (auto& choice : camera.nodes().choices(camera.backend(), selector)) {
          if (std::find(values.begin(), values.end(), choice) == values.end()) values.push_back(std::move(choice));
        }
      } catch (const Error&) {
        // Without its choices the selector keeps its current value.
      }
    }
    // Checked before the product is built: 16 banks times 17 values is 272 and throws, while 16
    // times 16 just fits.
    if (banks.size() * values.size() > kMaxBanks) throw too_many_banks(feature);
    std::vector<Address> next;
    next.reserve(banks.size() * values.size());
    // The current value leads values, so the first bank stays the current selection: {1, 2} and
    // then {x, y} give 1x, 1y, 2x, 2y.
    for (const auto& bank : banks) {
      for (const auto& value : values) {
        Address a = bank;
        a.selectors.emplace_back(selector, value);
        next.push_back(std::move(a));
      }
    }
    banks = std::move(next);
  }
  return banks;
}

}  // namespace rudivedava::engine::history
