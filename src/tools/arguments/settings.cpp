/*
 * Checks a batch of camera feature changes and turns it into one planned write. check_settings
 * walks the values in order, collecting issues, warnings, facts and listed feature names, and
 * carries on after a bad value so that one pass can report several problems. If the call passes,
 * push_settings_step puts the values into a single SetMany, alone or between a stop and a start of
 * live view, and the changed names are then recorded in the plan state. The activity records serve
 * to decide whether an outdated expected value may still be accepted.
 */
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "error/error.hpp"
#include "genicam/value.hpp"
#include "hint/unicode.hpp"
#include "tools/arguments/control.hpp"
#include "tools/arguments/reader.hpp"
#include "tools/risk/risk.hpp"
#include "tools/text.hpp"

namespace rudivedava::tools::arguments {

namespace {

using session::activity::SessionActivity;

// Decimal digits with an optional sign ("+" only for unsigned numbers).
template <class T>
std::optional<T> read_integer(std::string_view text) {
  // std::from_chars takes no leading plus, so it is removed here. The second test stops "+-5" from
  // being read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  T v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text has to be used up, so "12px", an empty text and a number too large for T all
  // give nothing.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Follows the same sign and whole-text rules as read_integer. Exponents are accepted, so "1e3"
// reads as 1000.
std::optional<double> read_float(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The expected text names the present value exactly, by the value's type.
bool same_value(const std::optional<json::Value>& present, std::string_view expected) {
  // Without a present value nothing can match, so any expectation fails.
  if (!present) return false;
  const json::Value& v = *present;
  if (v.is_string()) return v.get_ref<const std::string&>() == expected;
  // Only the exact lower-case words match; "True" and "1" do not.
  if (v.is_boolean()) return expected == (v.get<bool>() ? "true" : "false");
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    // Numbers below 2^63 are compared as signed, so "-0" matches 0. Larger ones do not fit a
    // signed integer and need the unsigned reading below.
    if (n < (std::uint64_t{1} << 63)) {
      const auto e = read_integer<std::int64_t>(expected);
      return e && *e == static_cast<std::int64_t>(n);
    }
    const auto e = read_integer<std::uint64_t>(expected);
    return e && *e == n;
  }
  if (v.is_number_integer()) {
    const auto e = read_integer<std::int64_t>(expected);
    return e && *e == v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    const auto e = read_float(expected);
    // Both sides are compared as doubles without tolerance: "0.10" matches 0.1, while "0.1001"
    // does not.
    return e && *e == v.get<double>();
  }
  return false;
}

// The latest matching record: the largest id, the later one of equal ids.
const SessionActivity* latest_change(const context::Context& ctx, std::string_view camera, std::string_view feature) {
  // The result points into the context's activity list and is null when no record matches.
  const SessionActivity* latest = nullptr;
  for (const auto& r : ctx.snapshot.activity) {
    if (activity_touches_feature(camera, feature, r) && (latest == nullptr || r.id >= latest->id)) latest = &r;
  }
  return latest;
}

// Strings are shown without the quotes that a JSON dump would put around them.
std::string present_text(const std::optional<json::Value>& value) {
  if (!value) return "unavailable";
  if (value->is_string()) return value->get<std::string>();
  return json::dump(*value);
}

}  // namespace

bool activity_touches_feature(std::string_view camera, std::string_view feature, const SessionActivity& record) {
  namespace s = session;
  static constexpr std::array<s::Op, 8> kChanges{
      s::op_of<s::Set>,  s::op_of<s::SetMany>, s::op_of<s::Auto>,       s::op_of<s::Manual>,
      s::op_of<s::Undo>, s::op_of<s::Redo>,    s::op_of<s::ApplySetup>, s::op_of<s::ReplayCameraChange>};
  if (!record.camera || *record.camera != camera) return false;
  if (record.state != session::activity::ActivityState::succeeded) return false;
  if (std::find(kChanges.begin(), kChanges.end(), record.operation) == kChanges.end()) return false;
  // A record that names no feature may have changed any of them, so it counts for whichever
  // feature is asked about.
  return !record.feature || *record.feature == feature;
}

// Also used by plan_region. The write is checked before anything is added, so a refusal leaves the
// call with an issue and no new command. The plan state is const here: callers ask passes() again
// and record the changed features themselves.
void push_settings_step(const context::Context& ctx, const exec::PlanState& state, exec::Checked& checked,
                        const CameraRef& camera, std::vector<session::FeatureValue> settings, bool restart) {
  auto write =
      exec::PlannedCommand::check(session::SessionCommand(session::SetMany{std::move(settings)}), ctx.families);
  if (const Error* refused = write.refusal()) {
    usage_issue(checked, "values", sentence(refused->text()));
    return;
  }
  if (restart) {
    const auto jobs = state.active_jobs.find(camera.id);
    // A restart interrupts the camera's stream, so it is refused while the plan state has the
    // camera forwarding or holds a job count above zero for it.
    if (state.forwarding.contains(camera.id) || (jobs != state.active_jobs.end() && jobs->second > 0)) {
      raise_to_disruptive(checked);
      usage_issue(checked, "camera",
                  "Stop the recording or stream and cancel scheduled captures before restarting live view.");
      return;
    }
  }
  checked.summary = fmt::format("Set camera settings on {}{}.", camera.id, restart ? " and restart live view" : "");
  if (restart) {
    // Locked features can be written only while live view is stopped, so the order stop, write,
    // start matters, and the three travel as one operation.
    checked.commands.emplace_back(exec::Op::Restartable{
        camera.target,
        {exec::PlannedCommand::check(session::SessionCommand(session::Stop{}), ctx.families), std::move(write),
         exec::PlannedCommand::check(session::SessionCommand(session::Start{}), ctx.families)}});
  } else {
    checked.commands.emplace_back(exec::Op::CameraCommand{camera.target, std::move(write)});
  }
}

void check_settings(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked,
                    const SettingsArgs& args) {
  // There is no return here, so problems with the camera and with the single values are still
  // reported in the same pass.
  if (args.values.empty() || args.values.size() > 16)
    usage_issue(checked, "values", "Choose from 1 to 16 feature values.");
  const auto camera = require_connected(ctx, state, checked, args.camera);
  if (!camera) return;
  if (camera->snapshot == nullptr) {
    usage_issue(checked, "camera", "Read this camera's features after connecting it, then add the settings step.");
    return;
  }
  const session::CameraSnapshot& snapshot = *camera->snapshot;
  const std::string& id = camera->camera.id;
  const auto live = state.streaming.find(id);
  // plan_on follows the plan state that earlier steps leave behind, while session_on is what the
  // snapshot shows now. The two differ when an earlier step stops or starts live view.
  const bool plan_on = live != state.streaming.end() && live->second;
  const bool session_on = snapshot.streaming;
  bool restart_needed = false;
  std::vector<session::FeatureValue> settings;

  for (std::size_t i = 0; i < args.values.size(); ++i) {
    const control::Setting& setting = args.values[i];
    const std::string at = index_path("values", i) + ".";
    const std::string path = at + "feature";
    const genicam::FeatureInfo* feature =
        state.features->find(snapshot.features, hint::trim_white_space(setting.feature));
    // The typed name is tested before the null check, so a managed name gets this message even if
    // the camera does not list it. That is why feature may still be null here.
    if (risk::managed_name(setting.feature)) {
      usage_issue(checked, path,
                  fmt::format("Rudivedava manages {}; change it in the camera inspector.",
                              feature ? feature->name : setting.feature));
      continue;
    }
    if (feature == nullptr) {
      usage_issue(checked, path, fmt::format("Choose a feature this camera has; {} is not listed.", setting.feature));
      continue;
    }
    const std::string& name = feature->name;
    // The feature found can be spelled differently from the typed text, if only by trimmed spaces,
    // so its own name is tested too.
    if (risk::managed_name(name) || !feature->is_value()) {
      usage_issue(checked, path, fmt::format("Rudivedava manages {}; change it in the camera inspector.", name));
      continue;
    }
    const bool locked = genicam::stream_locked(name);
    const bool needs_restart = plan_on && locked;
    restart_needed = restart_needed || needs_restart;
    // The camera streams now but will not by the time this step runs, so a locked feature that is
    // unwritable in the snapshot is accepted without a restart.
    const bool stopped_by_plan = session_on && !plan_on && locked;
    if (!feature->writable) {
      // A media source's pixel format is what its decoder delivers.
      const bool media_format = name == "PixelFormat" && ctx.families.describe(snapshot.info).capabilities.media_source;
      if (media_format || !(stopped_by_plan || (needs_restart && args.restart_stream))) {
        usage_issue(checked, path, fmt::format("{} cannot be written in the camera's current state.", name));
      }
    }
    // validate_input reports a bad value by throwing. Catching it here keeps the loop going for
    // the remaining values.
    try {
      feature->validate_input(setting.value);
    } catch (const Error& e) {
      usage_issue(checked, at + "value", sentence(e.text()));
    }
    // A mismatch is forgiven when the newest successful change touching the feature was the same
    // actor's own. If "10" is expected and the value is now 12, the step stands if that actor made
    // the latest change; without an actor id it is always an issue.
    if (setting.expect && !same_value(feature->value, *setting.expect)) {
      const SessionActivity* latest = state.actor_id ? latest_change(ctx, id, name) : nullptr;
      if (latest == nullptr || !exec::own_activity(state.actor_id, state.actor_kind, latest->actor)) {
        usage_issue(
            checked, at + "expect",
            fmt::format("{} changed since it was observed; read its current value and review the change.", name));
      }
    }
    if (snapshot.auto_ && std::find(snapshot.auto_->managed.begin(), snapshot.auto_->managed.end(), name) !=
                              snapshot.auto_->managed.end()) {
      checked.issue(Issue{IssueCode::usage, Severity::warning, at + "value",
                          fmt::format("Setting {} turns auto exposure off.", name)});
    }
    // This raises the call's risk and gives the reason, but adds no issue, so the value stays in
    // the step.
    if (!risk::image_quality(name)) {
      raise_to_disruptive(checked);
      checked.reasons.push_back(fmt::format("{} is outside the image-quality allowlist.", name));
    }
    checked.call.args["values"][i]["feature"] = name;
    checked.facts.emplace_back(name, fmt::format("{} → {}{}", present_text(feature->value), setting.value,
                                                 feature->unit ? " " + *feature->unit : std::string()));
    // Values that drew an issue above may be added too; the list is used only if the whole call
    // passes.
    settings.push_back({name, setting.value});
  }
  // Reported once for the call, however many of its values need the restart.
  if (restart_needed && !args.restart_stream) {
    usage_issue(checked, "restart_stream",
                "These settings are locked while streaming; allow restart_stream or stop live view first.");
  }
  if (!checked.passes()) return;
  // The names are copied first because the settings are moved away in the next call.
  std::vector<std::string> names;
  for (const auto& s : settings) names.push_back(s.feature);
  push_settings_step(ctx, state, checked, camera->camera, std::move(settings), restart_needed);
  if (checked.passes()) state.changed_features[id].insert(names.begin(), names.end());
}

}  // namespace rudivedava::tools::arguments
