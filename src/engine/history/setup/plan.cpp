/*
 * Decides, for each value of a saved setup, whether it already holds, would change or cannot be
 * applied, without writing any of the saved values. plan first tries decided_by_name, which needs
 * no current value of the feature, and sends the remaining rows to decide_by_value, which falls
 * back to look_again when the read fails. Only when all rows have a verdict does it settle the
 * deferred ones and work out whether the stream must restart, since both depend on the whole set
 * of changes. still_applicable and unkept_values serve the later restore passes.
 */
#include "engine/history/setup/plan.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "auto/features.hpp"
#include "engine/history/banks.hpp"
#include "fmt/format.h"
#include "genicam/value.hpp"
#include "setup/feature_names.hpp"
#include "setup/match.hpp"

namespace rudivedava::engine::history::setup {

namespace {

constexpr std::string_view kEnable = "applies only if earlier changes in this setup enable it";

// Integers and floats are both "number", so a saved 5 passes the kind check against a feature that
// reads 5.0.
std::string_view kind_word(const json::Value& v) {
  if (v.is_boolean()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_string()) return "text";
  return "value";
}

struct DecidedBy {
  std::string_view feature, automatic;
};
// Each value feature is paired with the automatic mode that overrides it when the same setup turns
// that mode on.
constexpr std::array<DecidedBy, 6> kDecidedBy = {{{"ExposureTime", "ExposureAuto"},
                                                  {"ExposureTimeAbs", "ExposureAuto"},
                                                  {"Gain", "GainAuto"},
                                                  {"GainAbs", "GainAuto"},
                                                  {"GainRaw", "GainAuto"},
                                                  {"BalanceRatio", "BalanceWhiteAuto"}}};

// These are skipped under a saved auto exposure even when no controller is running. GainRaw is not
// among them, so it is skipped only if the controller manages it.
bool taken_by_auto_exposure(std::string_view f) {
  return f == "Gain" || f == "GainAbs" || f == "ExposureTime" || f == "ExposureTimeAbs";
}

std::string bound_text(const std::optional<double>& v) { return v ? json::plain_decimal(*v) : "?"; }

Address address_of(const st::SetupValue& v) {
  Address a{v.feature, {}};
  for (const auto& b : v.at) a.selectors.emplace_back(b.selector, b.value);
  return a;
}

bool usable_selector(std::string_view s) { return !st::managed_name(s) && s.size() >= 8 && s.ends_with("Selector"); }

// A name without a match gives a default kind instead of an error.
genicam::FeatureKind node_kind(const genicam::NodeMap& nodes, std::string_view name) {
  for (const auto& f : nodes.facts()) {
    if (f.name == name) return f.kind;
  }
  return {};
}

// Steps 3 to 7: the verdicts that need no camera value.
bool decided_by_name(camera::Camera& camera, const st::Setup& setup,
                     const std::optional<auto_::AutoController>& controller, const st::SetupValue& v, PlanRow& row,
                     const genicam::FeatureKind& kind) {
  const genicam::NodeMap& nodes = camera.nodes();
  // True means the row is finished. This exit keeps the reason "not on this camera" that plan put
  // in beforehand.
  if (!nodes.contains(v.feature)) return true;
  if (st::managed_name(v.feature) || !kind.is_value()) {
    row.verdict = refused;
    row.reason = "not allowed in a setup";
    return true;
  }
  const auto selectors = nodes.selectors(v.feature);
  // Each selector of the bank must have an allowed name, exist on the camera, really select this
  // feature and offer the saved entry. The first test that fails decides the row.
  for (const auto& b : v.at) {
    if (!usable_selector(b.selector)) {
      row.verdict = refused;
      row.reason = "not allowed in a setup";
      return true;
    }
    if (!nodes.contains(b.selector)) {
      row.reason = fmt::format("{} is not on this camera", b.selector);
      return true;
    }
    if (std::find(selectors.begin(), selectors.end(), b.selector) == selectors.end()) {
      row.verdict = refused;
      row.reason = fmt::format("{} does not select {} on this camera", b.selector, v.feature);
      return true;
    }
    // If the choices cannot be read the list stays empty, and the selector entry is reported as
    // not on this camera.
    std::vector<std::string> choices;
    try {
      choices = nodes.choices(camera.backend(), b.selector);
    } catch (const Error&) {
    }
    if (std::find(choices.begin(), choices.end(), b.value) == choices.end()) {
      row.reason = fmt::format("{} {} is not on this camera", b.selector, b.value);
      return true;
    }
  }
  // With ExposureAuto = Continuous in the setup, a saved ExposureTime is skipped, because the
  // automatic would overwrite it; with ExposureAuto = Off it goes on to the next tests. Only the
  // first entry of the automatic without a bank is considered.
  for (const auto& d : kDecidedBy) {
    if (d.feature != v.feature) continue;
    for (const auto& other : setup.values) {
      if (other.feature != d.automatic || !other.at.empty()) continue;
      if (const auto* text = std::get_if<std::string>(&other.value.v); text && *text != "Off") {
        row.verdict = skipped_v;
        row.reason = fmt::format("set by {} = {} in this setup", d.automatic, *text);
        return true;
      }
      break;
    }
  }
  // Applies only when the setup itself saves automatic control. A controller running now does not
  // cause a skip on its own.
  if (setup.auto_) {
    const bool managed = controller && std::find(controller->managed.begin(), controller->managed.end(),
                                                 v.feature) != controller->managed.end();
    if (managed || taken_by_auto_exposure(v.feature)) {
      row.verdict = skipped_v;
      row.reason = "managed by Rudivedava auto exposure";
      return true;
    }
  }
  return false;
}

// Everything decide_by_value needs from the camera, collected in a single in_bank call.
struct Look {
  bool writable = false;
  json::Value value;
  genicam::Bounds bounds;
  std::optional<std::vector<std::string>> choices;
  bool locked_now = false;
};

// Called after a failed read to tell a feature that is merely unavailable at the moment, which
// another change may enable, from one that cannot be read at all.
void look_again(camera::Camera& camera, PlanRow& row, bool enumeration, const Error& read_error) {
  const genicam::NodeMap& nodes = camera.nodes();
  std::optional<std::pair<genicam::Availability, std::pair<bool, genicam::Availability>>> seen;
  try {
    seen = in_bank(camera, row.address, [&] {
      genicam::Availability walk = nodes.chain_availability(camera.backend(), row.feature);
      bool writable = nodes.statically_writable(camera.backend(), row.feature);
      genicam::Availability entry = genicam::Availability::available;
      // Only text saved for an enumeration has an entry to look up. Other values keep "available",
      // so the feature's own state decides.
      if (row.saved_value.is_string() && enumeration) {
        entry = camera.feature(row.feature, row.saved_value.get<std::string>());
      }
      return std::pair{walk, std::pair{writable, entry}};
    });
  } catch (const Error&) {
  }
  if (seen && seen->first == genicam::Availability::unavailable && seen->second.first) {
    if (seen->second.second == genicam::Availability::not_implemented) {
      // An entry the camera does not implement cannot be enabled by other changes, so the row is
      // not deferred.
      row.verdict = invalid;
      row.reason = fmt::format("{} has no choice {}", row.feature, auto_::value_text(row.saved_value));
    } else {
      // The row counts as a change for now, and the pending verdict and reason record what it
      // becomes if nothing else in the setup can enable it.
      row.verdict = change;
      row.warning = fmt::format("not available now; {}", kEnable);
      row.pending_verdict = missing;
      row.pending_reason = "not available on this camera now";
    }
    return;
  }
  // Also reached when the second look fails itself; the text is from the first read.
  row.verdict = missing;
  row.reason = fmt::format("could not read: {}", read_error.text());
}

void decide_by_value(camera::Camera& camera, PlanRow& row, bool enumeration) {
  const genicam::NodeMap& nodes = camera.nodes();
  Look look;
  try {
    look = in_bank(camera, row.address, [&] {
      Look l;
      l.writable = nodes.statically_writable(camera.backend(), row.feature);
      l.value = nodes.value(camera.backend(), row.feature);
      // Bounds and choices are optional extras with their own catch, so their failure does not
      // send a readable feature to look_again.
      try {
        l.bounds = nodes.bounds(camera.backend(), row.feature);
      } catch (const Error&) {
      }
      if (enumeration) {
        try {
          l.choices = nodes.choices(camera.backend(), row.feature);
        } catch (const Error&) {
        }
      }
      // Asked only while streaming. Outside a stream the flag stays false.
      l.locked_now = camera.streaming() && auto_::feature_locked(camera, row.feature);
      return l;
    });
  } catch (const Error& e) {
    look_again(camera, row, enumeration, e);
    return;
  }
  row.current_value = look.value;
  row.locked_now = look.locked_now;
  // The order of the tests matters from here on: read-only comes before any comparison, so a
  // read-only feature that already holds the saved value is still reported as read-only.
  if (!look.writable) {
    row.verdict = read_only;
    row.reason = "read-only now";
    return;
  }
  // Comes before the choice and limit tests, so those compare values of one kind.
  if (kind_word(look.value) != kind_word(row.saved_value)) {
    row.verdict = invalid;
    row.reason = fmt::format("{} holds a {} on this camera, but the setup has a {}", row.feature,
                             kind_word(look.value), kind_word(row.saved_value));
    return;
  }
  if (row.saved_value.is_string() && look.choices) {
    const auto& text = row.saved_value.get_ref<const std::string&>();
    if (std::find(look.choices->begin(), look.choices->end(), text) == look.choices->end()) {
      const std::string must = fmt::format("{} must be one of {}", row.feature, fmt::join(*look.choices, ", "));
      std::optional<genicam::Availability> state;
      try {
        state = entry_state_in_bank(camera, row.address, row.feature, text);
      } catch (const Error&) {
      }
      // An entry that exists but is unavailable now may be enabled by an earlier change, so the
      // row is deferred. Any other state, including a failed lookup, makes it invalid.
      if (state == genicam::Availability::unavailable) {
        row.verdict = change;
        row.warning = fmt::format("{} is not available now; {}", text, kEnable);
        row.pending_verdict = invalid;
        row.pending_reason = fmt::format("{} is not available now; {}", text, must);
      } else {
        row.verdict = invalid;
        row.reason = must;
      }
      return;
    }
  }
  // Passes the feature's increment along when it is known, the same comparison that write_saved
  // and unkept_values use.
  if (genicam::values_equal(look.value, row.saved_value, look.bounds.inc)) {
    row.verdict = same;
    return;
  }
  row.verdict = change;
  if (row.saved_value.is_number()) {
    const double n = row.saved_value.get<double>();
    const auto& b = look.bounds;
    // A value outside the limits stays a change and only gets a warning, since an earlier change
    // may widen them. With limits of 10..100, a saved 150 is still attempted. A missing limit is
    // not tested.
    if ((b.min && n < *b.min) || (b.max && n > *b.max)) {
      row.warning = fmt::format(
          "outside the current limits ({}..{}); restoring fails and puts every value back unless earlier changes "
          "in this setup widen them",
          bound_text(b.min), bound_text(b.max));
    }
  }
}

}  // namespace

std::string_view verdict_word(std::uint8_t verdict) {
  // The words are indexed by verdict, so their order must follow the verdict numbers. A number
  // past the end reads as "missing".
  static constexpr std::array<std::string_view, 7> kWords = {"same",    "change",  "missing", "read_only",
                                                             "invalid", "skipped", "refused"};
  return verdict < kWords.size() ? kWords[verdict] : "missing";
}

// Skipped is left out on purpose of the test: such a row is set by something else in the setup.
bool not_applicable(std::uint8_t v) { return v == missing || v == read_only || v == invalid || v == refused; }

json::Value scalar_json(const st::Scalar& s) {
  return std::visit([](const auto& x) { return json::Value(x); }, s.v);
}

Plan plan(camera::Camera& camera, const camera::SourceFamilies& families,
          const std::optional<auto_::AutoController>& controller, const st::Setup& setup, bool allow_other_model,
          const std::vector<std::string>& running_activities) {
  const auto reads = camera.nodes().cache_reads(camera.backend());
  const st::Match match = st::matching(setup.camera, camera.info(), families);
  // Refused before any row is built, so a setup for another model fails as a whole unless the
  // caller allows it.
  if (match.kind == st::MatchKind::other_model && !allow_other_model) {
    throw Error(Category::unsupported, st::other_model_message(setup, camera.info()));
  }
  Plan p;
  p.auto_now = controller.has_value();
  if (controller) p.auto_now_balance = controller->balance;
  p.setup_auto = setup.auto_.has_value();
  if (setup.auto_) p.setup_auto_balance = setup.auto_->balance;
  p.name = setup.name;
  p.notes = match.notes;
  p.match_kind = static_cast<std::uint8_t>(match.kind);

  for (const auto& v : setup.values) {
    PlanRow row;
    row.feature = v.feature;
    row.at = v.at;
    row.address = address_of(v);
    row.reason = "not on this camera";
    row.saved = v.value;
    row.saved_value = scalar_json(v.value);
    const genicam::FeatureKind kind =
        camera.nodes().contains(v.feature) ? node_kind(camera.nodes(), v.feature) : genicam::FeatureKind();
    if (!decided_by_name(camera, setup, controller, v, row, kind)) {
      // The preset reason served only the name tests and must not leak into a row decided by its
      // value.
      row.reason.reset();
      decide_by_value(camera, row, kind == genicam::NodeKind::enumeration);
    }
    p.rows.push_back(std::move(row));
  }

  // A change that is not itself deferred. Deferred rows cannot count, or two of them would keep
  // each other alive with nothing to enable either.
  const bool real_change =
      std::any_of(p.rows.begin(), p.rows.end(), [](const PlanRow& r) { return r.verdict == change && !r.pending_reason; });
  // With no real change nothing can enable the deferred rows, so each takes its pending verdict. A
  // setup whose only differing row is unavailable thus ends as missing, not as a change.
  if (!real_change) {
    for (auto& r : p.rows) {
      if (!r.deferred()) continue;
      r.verdict = r.pending_verdict;
      // Copied before pending_reason is cleared below.
      r.reason = r.pending_reason;
      r.warning.reset();
      r.pending_reason.reset();
    }
  }

  // Built after the deferred rows are settled, so it names just the features that will be written.
  // Sorting first lets unique drop a feature that is saved in several banks.
  std::vector<std::string> changing;
  for (const auto& r : p.rows) {
    if (r.verdict == change) changing.push_back(r.feature);
  }
  std::sort(changing.begin(), changing.end());
  changing.erase(std::unique(changing.begin(), changing.end()), changing.end());
  std::vector<std::string> locked;
  for (auto& r : p.rows) {
    if (r.verdict != change) continue;
    if (genicam::stream_locked(r.feature)) {
      r.stream_locked = true;
    } else if (r.locked_now) {
      // A lock seen now does not count when lock_controlled_by ties it to one of the features
      // being changed.
      r.stream_locked = !auto_::lock_controlled_by(camera.nodes(), r.feature, changing);
    }
    // Keeps plan order and names each feature once in the message below.
    if (r.stream_locked && std::find(locked.begin(), locked.end(), r.feature) == locked.end()) {
      locked.push_back(r.feature);
    }
  }
  // Rows are marked stream-locked even when the camera is idle, but a restart is planned only for
  // a running stream.
  p.restart_stream = camera.streaming() && !locked.empty();
  if (p.restart_stream && !running_activities.empty()) {
    // Recorded in the plan and not thrown, so the comparison can still be shown together with what
    // blocks it.
    p.stop_first = fmt::format("Stop {} first: this setup changes {}.", fmt::join(running_activities, " and "),
                               fmt::join(locked, ", "));
  }
  p.digest = st::digest(setup);
  return p;
}

genicam::Availability entry_state_in_bank(camera::Camera& camera, const Address& bank, std::string_view feature,
                                          std::string_view text) {
  return in_bank(camera, bank, [&] { return camera.feature(feature, text); });
}

bool still_applicable(const std::set<Address>& candidates, camera::Camera& camera, std::set<Address>& skipped,
                      const SavedValue& value) {
  // Values that were not deferred are always expected to hold, so they count as applicable without
  // asking the camera.
  if (!candidates.contains(value.address)) return true;
  bool inapplicable = false;
  try {
    inapplicable = in_bank(camera, value.address, [&] {
      const auto& nodes = camera.nodes();
      if (!nodes.contains(value.address.feature)) return true;
      if (nodes.chain_availability(camera.backend(), value.address.feature) != genicam::Availability::available) {
        return true;
      }
      if (node_kind(nodes, value.address.feature) == genicam::NodeKind::enumeration) {
        // The feature may be available while the saved entry is not, so enumerations are checked
        // for both.
        return camera.feature(value.address.feature, auto_::value_text(value.value)) !=
               genicam::Availability::available;
      }
      return false;
    });
  } catch (const Error&) {
    // An error proves nothing about availability, so the value stays applicable and its failure is
    // reported.
    return true;
  }
  if (inapplicable) skipped.insert(value.address);
  return !inapplicable;
}

// The returned pointers refer into `values`, which must outlive them unchanged. Texts are
// appended, so a caller that reuses check_texts has to clear it between passes.
std::vector<const SavedValue*> unkept_values(const std::vector<SavedValue>& values, camera::Camera& camera,
                                             std::vector<std::pair<Address, std::string>>& check_texts,
                                             const std::map<Address, std::string>& pass_failures) {
  std::vector<const SavedValue*> out;
  for (const auto& v : values) {
    const std::string& feature = v.address.feature;
    std::string text;
    try {
      auto [now, inc] = in_bank(camera, v.address, [&] {
        json::Value read = camera.nodes().value(camera.backend(), feature);
        std::optional<double> increment;
        try {
          increment = camera.nodes().bounds(camera.backend(), feature).inc;
        } catch (const Error&) {
        }
        return std::pair{std::move(read), increment};
      });
      // Decided by what the camera reads now, so an earlier write error is dropped if the value
      // holds.
      if (genicam::values_equal(now, v.value, inc)) continue;
      auto failed = pass_failures.find(v.address);
      // The write error from this pass says more than the plain mismatch, so it is preferred when
      // there is one.
      text = failed != pass_failures.end() ? failed->second : "did not keep the saved value";
    } catch (const Error& e) {
      text = e.text();
    }
    check_texts.emplace_back(v.address, fmt::format("{}: {}", feature, text));
    out.push_back(&v);
  }
  return out;
}

}  // namespace rudivedava::engine::history::setup
