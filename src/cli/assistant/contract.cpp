// The assistant's promises as data: providers, subcommands, modes and risks,
// what always needs a person, scope, limits, approvals, the action log,
// what reaches a provider, plan application and exit statuses.

#include "cli/assistant/contract.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "assistant/limits_defaults/limits.hpp"
#include "assistant/provider/catalogue.hpp"
#include "assistant/settings/document.hpp"
#include "assistant/vision/vision.hpp"

namespace rudivedava::cli::assistant {

namespace {

namespace ra = rudivedava::assistant;
using json::Value;

// Takes an initializer list because a bare braced list can't be deduced by the template below.
// Each view is copied into a string of its own, so the result doesn't depend on the caller's text.
Value texts(std::initializer_list<std::string_view> items) {
  Value out = Value::array();
  for (std::string_view t : items) out.push_back(std::string(t));
  return out;
}

// Accepts a range whose items convert to string_view, such as a catalogue entry's list of models,
// and keeps its order.
template <class Range>
Value text_array(const Range& items) {
  // Starting from an array makes an empty range come out as [] instead of null.
  Value out = Value::array();
  for (std::string_view t : items) out.push_back(std::string(t));
  return out;
}

// Maps three states to JSON: true, false, and null where the answer depends on the model, so a
// reader must not take null for "no".
Value vision_default(ra::provider::VisionDefault d) {
  switch (d) {
    case ra::provider::VisionDefault::yes: return true;
    case ra::provider::VisionDefault::no: return false;
    case ra::provider::VisionDefault::depends: return nullptr;
  }
  // Reached only by a value outside the three enumerators, which is then reported as undecided.
  // With no default case in the switch, a compiler that warns about enum switches can point at a
  // new enumerator.
  return nullptr;
}

// Joins three sources by position: entry i of the schema's provider list, entry i of the catalogue
// and ProviderId::at(i) must all mean the same provider. Reordering one of them alone would attach
// models and image support to the wrong provider.
Value providers() {
  // This is a separate value, so the members added below don't change the settings schema itself.
  Value list = ra::schema_contract()["providers"];
  const auto catalogue = ra::provider::catalogue();
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const ra::provider::ProviderEntry& p = catalogue[i];
    // A reference into the list: the assignments add to the schema's entry in place and keep its
    // other members.
    Value& out = list[i];
    out["suggested_models"] = text_array(p.suggested_models);
    // A provider without a suggestion gets an explicit null, so the key is there on every
    // catalogue entry.
    out["suggested_vision_model"] =
        p.suggested_vision_model ? Value(std::string(*p.suggested_vision_model)) : Value(nullptr);
    out["vision_default"] = vision_default(p.vision_default);
    // The index is narrowed to eight bits, so it identifies the right provider only up to 255.
    const auto id = ra::ProviderId::at(static_cast<std::uint8_t>(i));
    // Resolved for the provider's default model under the automatic setting, so it describes the
    // starting state and not what a user has chosen. The catalogue's own default stands beside it
    // in vision_default.
    out["vision"] = vision_decision_json(
        ra::vision::resolve(id, p.default_model, ra::provider::VisionSetting::automatic, std::nullopt));
  }
  return list;
}

Value limits() {
  // These figures are written out by hand and don't follow a change made elsewhere. Times are in
  // milliseconds: 86'400'000 is 24 hours and 604'800'000 is 7 days. max_bytes and max_data_bytes
  // hold sentences, so a reader can't treat every ceiling as a number.
  Value ceilings = {{"max_rounds", 1000},
                    {"max_wall_ms", 86'400'000},
                    {"max_input_tokens", 50'000'000},
                    {"max_output_tokens", 5'000'000},
                    {"max_cost_usd", 500},
                    {"max_images", 2000},
                    {"max_captures", 100'000},
                    {"max_bytes", "live storage ceiling"},
                    {"max_recordings", 32},
                    {"max_recording_ms", 604'800'000},
                    {"max_setting_changes", 10'000},
                    {"max_data_bytes",
                     "twice each export bundle limit for staged and published copies; failed attempts stay charged; "
                     "physical database growth and scratch are separate"},
                    {"max_consecutive_errors", 5},
                    {"max_identical_calls", 3},
                    {"approval_timeout_ms", 86'400'000}};
  // The defaults come from a default-constructed Limits and so follow that type, unlike the
  // literal ceilings and minimums. The export formula halves the smaller remainder because two
  // copies are charged: with 1000 bytes and 701 data bytes left, it gives floor(701 / 2) = 350.
  return {{"defaults", ra::limits_defaults::Limits{}.to_value()},
          {"ceilings", std::move(ceilings)},
          {"minimums",
           {{"max_wall_ms", 60'000}, {"max_recording_ms", 1000}, {"approval_timeout_ms", 1000}, {"min_round_interval_ms", 1000}}},
          {"prices", "user-entered USD per million tokens; no built-in prices; max_cost needs known prices"},
          {"unique_images", true},
          {"projected_usage_before_request", true},
          {"export_reservation",
           {{"bundle_limit_unchanged", true},
            {"copies", 2},
            {"cumulative_attempts", true},
            {"remaining_bundle_limit", "floor(min(remaining.bytes, remaining.data_bytes) / 2)"},
            {"excluded", "database/WAL growth, query scratch and filesystem overhead"}}}};
}

}  // namespace

// The decision holds small numeric codes that index the name tables, so the order of names in each
// table is part of its meaning; insert or reorder a name only together with the codes.
json::Value vision_decision_json(const ra::vision::VisionDecision& d) {
  static constexpr std::string_view kModes[] = {"auto", "on", "off"};
  static constexpr std::string_view kSources[] = {"user override", "provider models API", "built-in table", "unknown",
                                                  "provider rejected images"};
  static constexpr std::string_view kPlacements[] = {"native", "follow_up_user", "tool_message_parts", "sibling",
                                                     "unsupported"};
  // A code past the end of its table takes the fallback name instead of reading out of bounds. A
  // source of 9, for instance, gives index 3, "unknown", not the last name. The fallback itself
  // isn't checked and must lie inside the table.
  auto pick = [](const auto& table, std::uint8_t i, std::size_t fallback) {
    return std::string(table[i < std::size(table) ? i : fallback]);
  };
  // Only 0 and 1 are definite answers; any other support value stays null. "enabled" is asked of
  // the decision separately, so it is a plain yes or no even when this is null.
  Value resolved = nullptr;
  if (d.support == 0) resolved = false;
  if (d.support == 1) resolved = true;
  return {{"mode", pick(kModes, d.setting, 0)},
          {"resolved", resolved},
          {"enabled", d.sends_images()},
          {"source", pick(kSources, d.source, 3)},
          {"placement", pick(kPlacements, d.image_style, 4)}};
}

// Nothing here enforces what it states: apart from the provider, settings and default-limit parts,
// the values are literals that must be kept in step with the behaviour they describe.
json::Value contract_section() {
  Value s = Value::object();
  s["providers"] = providers();
  s["supported"] = true;
  s["settings"] = ra::settings::schema_contract();
  s["commands"] = texts({"providers", "use", "key set", "key remove", "test", "ask", "run", "runs", "log"});
  s["modes"] = texts({"plan", "supervised", "autonomous"});
  s["risks"] = texts({"observe", "reversible", "bounded", "disruptive", "human_only"});
  s["always_ask"] = texts({"stop_live_view or restart while the camera is busy",
                           "write after a recent non-agent write, or while non-agent jobs or recordings run",
                           "stop or cancel work not started by this run",
                           "set_auto_exposure, connect or disconnect outside scope (runtime refuses these calls)",
                           "stream_to_url",
                           "commands or features outside the safe allowlist",
                           "scanner starts",
                           "overwrite a value a human set during this run",
                           "create a destination (HumanOnly; approve once)"});
  // The minimum of 0 cameras has to be read with "selection": a task without a camera is in scope
  // only when it names a dataset.
  s["scope"] = {{"cameras", {{"min", 0}, {"max", 8}, {"pinned_ids", true}}},
                {"dataset", "--dataset pins an existing camera dataset slot"},
                {"selection", "at least one camera or dataset"},
                {"data", "--allow-data is explicit consent to send camera dataset rows for this task"},
                {"destinations", "saved names; empty means the local capture root"},
                {"images", "--see-images is explicit consent for this task"},
                {"recordings", "max_recordings > 0 permits file recordings"},
                {"schedules", "max_captures > 0 permits schedules"},
                {"effects_may_outlive_run", false}};
  s["limits"] = limits();
  // The two scopes don't apply to every risk: human_only, the last of the risks listed above, can
  // be approved only once at a time and never for the run.
  s["approvals"] = {{"cli", texts({"ask", "deny"})},
                    {"default", "ask with stdin/stderr TTY, deny otherwise"},
                    {"scopes", texts({"once", "run"})},
                    {"run_scope_binding", texts({"tool", "camera", "risk", "exact egress", "dataset slot"})},
                    {"human_only", "once only"},
                    {"recheck_after_wait", true},
                    {"max_denials_or_timeouts", 3},
                    {"no_auto_approve", true}};
  // EventStream depends on the same facts: it opens <run_id>.jsonl, refuses a log with any group
  // or other permission bit, and rejects a record whose "v" isn't 1. A change to the name, mode or
  // version has to be made there too.
  s["action_log"] = {{"path", "<state_dir>/assistant/runs/<run_id>.jsonl"},
                     {"version", 1},
                     {"mode", "0600"},
                     {"directory_mode", "0700"},
                     {"events", "--events FILE|- copies the exact flushed JSONL; - writes stderr"},
                     {"records", texts({"start", "request", "text", "tool", "observation", "approval", "human_change",
                                        "rollover", "limit", "stop", "end"})},
                     {"image_bytes", false},
                     {"credentials", false},
                     {"opaque_provider_reasoning", false}};
  s["data_sent"] = {
      {"when", "only when the user sends an assistant request"},
      {"text", texts({"request and conversation", "current plan", "tool schemas and descriptions",
                      "camera names, models and IDs", "discovered devices", "destination names and redacted locations",
                      "storage use", "job file names", "recent activity", "tool observations, settings and metrics"})},
      {"data", "camera tags, annotations and dataset rows only with explicit --allow-data consent and fixed dataset scope"},
      {"images", "only inspected or checkpoint images when explicitly allowed and supported; resized bytes and labels"},
      {"never", texts({"API keys", "passwords", "destination secrets", "credential URLs", "base64 images in logs"})},
      // This build has no on-device model; the sentence says what is true here.
      {"privacy",
       "Apple Intelligence is not available in this build. Other requests go to the selected provider under its data "
       "terms. Loopback and plain HTTP requests bypass proxies."}};
  s["apply"] = {{"default_allow_tools", texts({"connect_camera", "start_recording", "stop_recording", "capture_photos",
                                               "schedule_captures", "cancel_job"})},
                {"all_steps_ready", true},
                {"whole_plan_allowlist_check", true},
                {"remote_output", false},
                {"needs_session", true}};
  // Status 1 covers several endings, so a script can't tell a short finish from a failure by the
  // status alone and has to read the outcome.
  s["exit_codes"] = {{"finished", 0},
                     {"finished_short_needs_user_stopped_limit_or_failed", 1},
                     {"refused_config", 2},
                     {"unavailable", 3},
                     {"timeout", 4},
                     {"unsupported_build", 5},
                     {"storage_full", 6}};
  return s;
}

}  // namespace rudivedava::cli::assistant
