/*
 * Captures a camera's settable values into a reading that holds both the values taken and the
 * reasons for those left out. capture() builds one sorted list of feature names, filters it, gets
 * the bank addresses of each remaining feature and reads them one by one inside in_bank().
 * Features driven by an automatic mode or by the controller are listed as skipped instead of
 * saved. A failed read of a feature or bank becomes a reason, and the capture goes on with the
 * next. The small helpers turn addresses, JSON values and errors into the forms a setup holds.
 */
#include "engine/history/setup/read.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "auto/features.hpp"
#include "engine/history/banks.hpp"
#include "fmt/format.h"
#include "hint/unicode.hpp"
#include "setup/feature_names.hpp"
#include "sys/text.hpp"
#include "types/types.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::engine::history::setup {

namespace {

constexpr std::array<std::string_view, 8> kBankWise = {
    "GainSelector",    "LineSelector",       "TimerSelector",      "TriggerSelector",
    "CounterSelector", "BlackLevelSelector", "UserOutputSelector", "BalanceRatioSelector"};

// Ties an automatic feature to the features it sets while it is on. capture() passes over empty
// places in the array.
struct Driven {
  std::string_view automatic;
  std::array<std::string_view, 3> features;
};
constexpr std::array<Driven, 3> kDriven = {{
    {"ExposureAuto", {"ExposureTime", "ExposureTimeAbs", ""}},
    {"GainAuto", {"Gain", "GainAbs", "GainRaw"}},
    {"BalanceWhiteAuto", {"BalanceRatio", "", ""}},
}};

// Covers both control ranges: up to 0x1f, and 0x7f to 0x9f, which takes in DEL.
bool is_control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

std::vector<st::Bank> banks_of(const Address& address) {
  std::vector<st::Bank> out;
  for (const auto& [s, v] : address.selectors) out.push_back({s, v});
  return out;
}

// Names that managed_name() claims are refused even when they end in "Selector".
bool usable_selector(std::string_view s) {
  return !st::managed_name(s) && s.size() >= 8 && s.ends_with("Selector");
}

// The unsigned test comes before the integer test, so a number that passes both is held as uint64.
// Null, arrays and objects give nullopt, which capture() reports as a value a setup cannot hold.
std::optional<st::Scalar> scalar(const json::Value& v) {
  if (v.is_boolean()) return st::Scalar{v.get<bool>()};
  if (v.is_number_unsigned()) return st::Scalar{v.get<std::uint64_t>()};
  if (v.is_number_integer()) return st::Scalar{v.get<std::int64_t>()};
  if (v.is_number_float()) return st::Scalar{v.get<double>()};
  if (v.is_string()) return st::Scalar{v.get<std::string>()};
  return std::nullopt;
}

// TLParamsLocked is refused whatever the node map says, so it never becomes a saved value.
bool writable(camera::Camera& camera, std::string_view feature) {
  return feature != "TLParamsLocked" && camera.nodes().statically_writable(camera.backend(), feature);
}

}  // namespace

bool bank_wise(std::string_view selector) {
  return std::find(kBankWise.begin(), kBankWise.end(), selector) != kBankWise.end();
}

std::string banks_text(const std::vector<st::Bank>& at) {
  std::vector<std::string> parts;
  for (const auto& b : at) parts.push_back(fmt::format("{} = {}", b.selector, b.value));
  return fmt::format("{}", fmt::join(parts, ", "));
}

// A gap is only remembered, and written as one space when the next visible character arrives.
// Leading and trailing white space therefore leave nothing behind.
std::string compact_reason(std::string_view text) {
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    auto c = utf8::next_code_point(text, i);
    if (c && (hint::is_white_space(*c) || is_control(*c))) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(text.substr(start, i - start));
  }
  if (out.size() <= kMaxReason) return out;
  std::size_t cut = 0;
  // Three bytes are kept free for the ellipsis, which takes three in UTF-8. With 300 ASCII bytes
  // the cut stops at 237 and the result is exactly 240; a longer character that straddles byte 237
  // is left out whole.
  for (std::size_t i = 0; i < out.size();) {
    utf8::next_code_point(out, i);
    if (i > kMaxReason - 3) break;
    cut = i;
  }
  return out.substr(0, cut) + "\u2026";
}

// Every reason passes through compact_reason() here, so text that comes from the camera is bounded
// too.
st::Skipped skipped(std::string feature, std::vector<st::Bank> at, std::string_view reason) {
  return st::Skipped{std::move(feature), std::move(at), compact_reason(reason)};
}

// The full error text goes to the log only; the setup gets one of two fixed phrases. A timeout is
// recognised by its transport code or, failing that, by "timed out" in the text in any letter
// case.
std::string read_failure(const WarnLog& warn, std::string_view feature, const std::vector<st::Bank>& at,
                         const std::exception& error) {
  const std::string text = error_text(error);
  const std::string where = at.empty() ? "" : " at " + banks_text(at);
  warn(fmt::format("Setup: could not read {}{}: {}", feature, where, text));
  bool timeout = false;
  if (const auto* e = dynamic_cast<const Error*>(&error)) timeout = types::error_transport_code(*e) == "timeout";
  if (timeout || sys::ascii_lower(text).find("timed out") != std::string::npos) return "could not read: timed out";
  return "could not read";
}

st::Reading capture(camera::Camera& camera, const camera::SourceFamilies& families,
                    const std::optional<auto_::AutoController>& controller,
                    std::vector<genicam::FeatureInfo> features, const WarnLog& warn) {
  const genicam::NodeMap& nodes = camera.nodes();
  const auto reads = nodes.cache_reads(camera.backend());
  auto has_value = [](const genicam::FeatureInfo& f) { return f.value.has_value(); };
  // An empty list also counts as having no values. If the camera cannot list its features either,
  // the list is cleared and the reading ends up with no values.
  if (std::none_of(features.begin(), features.end(), has_value)) {
    try {
      features = camera.features();
    } catch (const Error&) {
      features.clear();
    }
  }
  std::vector<std::string> names;
  for (const auto& f : features) {
    if (f.value) {
      names.push_back(f.name);
      continue;
    }
    // A feature without a value at the present selector choice may have one in another bank, so it
    // stays in the list when a bank-wise selector addresses it.
    auto selectors = nodes.selectors(f.name);
    if (std::any_of(selectors.begin(), selectors.end(), [](const std::string& s) { return bank_wise(s); })) {
      names.push_back(f.name);
    }
  }
  // Sorting brings equal names together for unique() and gives the reading a fixed order.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());

  std::set<std::string, std::less<>> managed;
  if (controller) managed.insert(controller->managed.begin(), controller->managed.end());

  std::map<std::string, std::string, std::less<>> driven;
  for (const auto& row : kDriven) {
    if (!nodes.contains(row.automatic)) continue;
    std::string text;
    try {
      text = auto_::value_text(nodes.value(camera.backend(), row.automatic));
    } catch (const Error&) {
      // When the automatic feature cannot be read, its features are not treated as driven and are
      // captured like others.
      continue;
    }
    // Any text other than "Off" counts as driving: GainAuto at "Continuous" makes Gain skipped
    // with "set by GainAuto = Continuous".
    if (text == "Off") continue;
    for (std::string_view f : row.features) {
      if (!f.empty()) driven.emplace(std::string(f), fmt::format("set by {} = {}", row.automatic, text));
    }
  }

  // The map holds views of the names, so facts stays in a local for as long as the map is
  // searched.
  std::map<std::string_view, genicam::FeatureKind> kinds;
  const auto facts = nodes.facts();
  for (const auto& f : facts) kinds.emplace(f.name, f.kind);

  st::Reading reading;
  reading.camera = st::SavedCamera::from_info(camera.info(), families);
  if (controller) reading.auto_ = st::SavedAuto{controller->balance};

  // The first filters drop a name without a reason, since it is nothing a setup would hold. From
  // the managed check on, each feature left out gets an entry in skipped.
  for (const auto& name : names) {
    try {
      st::validate_feature_name(name);
    } catch (const Error&) {
      continue;
    }
    if (st::managed_name(name)) continue;
    auto kind = kinds.find(name);
    if (kind != kinds.end() && !kind->second.is_value()) continue;
    auto selectors = nodes.selectors(name);
    const bool banked =
        std::any_of(selectors.begin(), selectors.end(), [](const std::string& s) { return bank_wise(s); });
    // A banked feature passes here unchecked, because its writability is tested again inside each
    // bank.
    if (!banked && !writable(camera, name)) continue;
    if (managed.contains(name)) {
      reading.skipped.push_back(skipped(name, {}, "managed by Rudivedava auto exposure"));
      continue;
    }
    if (auto d = driven.find(name); d != driven.end()) {
      reading.skipped.push_back(skipped(name, {}, d->second));
      continue;
    }
    if (reading.values.size() >= kMaxValues) {
      reading.skipped.push_back(skipped(name, {}, "limit of 512 values reached"));
      continue;
    }
    std::vector<Address> banks;
    try {
      // The inner handler deals only with too many banks and tries again with no selector treated
      // as bank-wise. Other errors, and a failure of that second try, reach the outer handler and
      // skip the feature.
      try {
        banks = banks_for_undo(camera, name, [](std::string_view s) { return bank_wise(s); });
      } catch (const Error& e) {
        if (!e.has(TooManyBanks::code)) throw;
        reading.skipped.push_back(skipped(name, {}, "more than 256 banks; saved at the selected bank only"));
        banks = banks_for_undo(camera, name, [](std::string_view) { return false; });
      }
    } catch (const Error& e) {
      reading.skipped.push_back(skipped(name, {}, read_failure(warn, name, {}, e)));
      continue;
    }

    // Banks that are unavailable or read-only wait here until the feature has given at least one
    // value. If none does, these entries are dropped, so a wholly unusable feature does not fill
    // the list.
    std::vector<st::Skipped> pending;
    bool taken = false;
    for (const auto& address : banks) {
      std::vector<st::Bank> at = banks_of(address);
      if (address.selectors.size() > kMaxBankSelectors ||
          !std::all_of(address.selectors.begin(), address.selectors.end(),
                       [](const auto& p) { return usable_selector(p.first); })) {
        reading.skipped.push_back(skipped(name, {}, "addressed by selectors a setup cannot use"));
        break;
      }
      // The limit can be reached in the middle of a feature. With 510 values held and three
      // readable banks, two are taken, the third is recorded with its bank, and the loop ends.
      if (reading.values.size() >= kMaxValues) {
        reading.skipped.push_back(skipped(name, at, "limit of 512 values reached"));
        break;
      }
      enum class State { value, read_only, not_available };
      std::pair<State, json::Value> outcome;
      try {
        // Availability, writability and value are all asked under the same selector choice, since
        // each may differ from bank to bank. The value is read last, only once the first two allow
        // it.
        outcome = in_bank(camera, address, [&]() -> std::pair<State, json::Value> {
          if (nodes.chain_availability(camera.backend(), name) != genicam::Availability::available) {
            return {State::not_available, nullptr};
          }
          if (!writable(camera, name)) return {State::read_only, nullptr};
          return {State::value, nodes.value(camera.backend(), name)};
        });
      } catch (const Error& e) {
        reading.skipped.push_back(skipped(name, at, read_failure(warn, name, at, e)));
        // One bank that fails does not stop the others of the same feature.
        continue;
      }
      if (outcome.first == State::not_available) {
        pending.push_back(skipped(name, at, "not available"));
        continue;
      }
      if (outcome.first == State::read_only) {
        pending.push_back(skipped(name, at, "read-only"));
        continue;
      }
      const json::Value& v = outcome.second;
      if (v.is_string() && v.get_ref<const std::string&>().size() > kMaxText) {
        reading.skipped.push_back(skipped(name, at, "longer than 1024 bytes"));
        continue;
      }
      auto s = scalar(v);
      if (!s) {
        reading.skipped.push_back(skipped(name, at, "not a value a setup can hold"));
        continue;
      }
      // The bank list is moved only here, after the last branch that needs it for a reason.
      reading.values.push_back(st::SetupValue{name, std::move(*s), std::move(at)});
      taken = true;
    }
    if (taken) {
      for (auto& p : pending) {
        if (!p.at.empty()) reading.skipped.push_back(std::move(p));
      }
    }
  }
  return reading;
}

}  // namespace rudivedava::engine::history::setup
