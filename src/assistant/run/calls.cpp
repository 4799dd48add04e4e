/*
 * Takes a tool call through the stages that need no catalogue check. finish_task and remember are
 * answered on the spot, wait_while_paused holds the task back, and scope_refusal compares the
 * arguments with the task's scope. Failures travel on two levels: an unexpected Error goes up to
 * the caller, while a refusal is an ordinary CallOutcome whose error record the model can read. A
 * call answered here is counted by the limiter first and logged before the answer is returned, so
 * a failed log write replaces the answer.
 */
#include "assistant/run/calls.hpp"

#include <fmt/format.h>

#include "sys/text.hpp"
#include "tools/camera.hpp"
#include "tools/catalogue.hpp"
#include "tools_redact/redact.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::assistant::run {

using conversation::CallRecord;
using conversation::ResultRecord;

namespace {

// Counts code points, not bytes: "é" is two bytes in UTF-8 but counts once. next_code_point
// advances i, which is why the loop header has no step.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    utf8::next_code_point(text, i);
    ++n;
  }
  return n;
}

// Both assistant tools call this before looking at their arguments, so a malformed call counts
// towards the limits too.
Result<std::monostate> count_call(Runtime& rt, const CallRecord& call) {
  if (auto reached = rt.limiter.record_call(tools::ToolCall{call.name, call.args})) return unexpected(reached->error());
  return std::monostate{};
}

// Arguments the tool does not take: told to the model, and booked as a
// call that did not run.
Result<CallOutcome> refuse_usage(Runtime& rt, const CallRecord& call, const char* usage) {
  if (auto written = rt.log_record("tool", {{"call_id", call.id}, {"name", call.name}, {"args", call.args},
                                            {"outcome", "refused"}, {"summary", usage}});
      !written)
    return unexpected(std::move(written).error());
  rt.account_step(call.name, call_title(call.name), "refused", usage);
  return CallOutcome{ResultRecord::error_for(call, usage), std::nullopt};
}

Result<CallOutcome> finish_task(Runtime& rt, const CallRecord& call) {
  if (auto counted = count_call(rt, call); !counted) return unexpected(std::move(counted).error());
  const json::Value& args = call.args;
  std::optional<std::string> summary;
  std::optional<OutcomeKind> outcome;
  if (args.is_object()) {
    // A summary that is too long is not cut: summary stays empty and the call ends in the usage
    // refusal. 1000 code points pass, 1001 do not.
    if (auto s = args.find("summary"); s != args.end() && s->is_string() && scalar_count(s->get_ref<const std::string&>()) <= 1000)
      summary = s->get<std::string>();
    if (auto o = args.find("outcome"); o != args.end() && o->is_string()) {
      if (*o == "succeeded") outcome = OutcomeKind::finished;
      else if (*o == "needs_user") outcome = OutcomeKind::needs_user;
      else if (*o == "failed") outcome = OutcomeKind::failed;
    }
  }
  // With both values set, a size of exactly 2 proves there are no other keys; a third member such
  // as "note" gets the call refused.
  if (!args.is_object() || args.size() != 2 || !summary || !outcome) return refuse_usage(rt, call, kFinishUsage);
  const std::string redacted = tools::redact::for_model_text(*summary);
  if (auto written = rt.log_record("tool", {{"call_id", call.id}, {"name", call.name}, {"args", call.args}, {"outcome", "ok"},
                                            {"summary", redacted}});
      !written)
    return unexpected(std::move(written).error());
  // The task is not ended here. The FinishRequest travels beside the result, and acting on it is
  // left to the caller.
  return CallOutcome{ResultRecord{call.id, call.name, {{"finished", true}}, false, {}}, FinishRequest{*outcome, redacted}};
}

Result<CallOutcome> remember(Runtime& rt, const CallRecord& call) {
  if (auto counted = count_call(rt, call); !counted) return unexpected(std::move(counted).error());
  const json::Value& args = call.args;
  // The order matters: at() throws on a missing key, so the object and contains tests must come
  // first. Unlike the summary of finish_task, the limit is in bytes, so 2048 bytes hold only 1024
  // two-byte characters.
  const bool ok = args.is_object() && args.size() == 1 && args.contains("notes") && args.at("notes").is_string() &&
                  args.at("notes").get_ref<const std::string&>().size() <= 2048;
  if (!ok) return refuse_usage(rt, call, kRememberUsage);
  // New notes replace the old ones instead of being added to them.
  rt.notes = {tools::redact::for_model_text(args.at("notes").get_ref<const std::string&>())};
  if (auto written = rt.log_record("tool", {{"call_id", call.id}, {"name", call.name}, {"args", call.args}, {"outcome", "ok"},
                                            {"summary", "Updated task notes."}});
      !written)
    return unexpected(std::move(written).error());
  return CallOutcome{ResultRecord{call.id, call.name, {{"remembered", true}}, false, {}}, std::nullopt};
}

std::string not_in_task(std::string_view what) {
  return fmt::format("{} is not part of this task. Ask the user to add it.", tools::redact::for_model_text(what));
}

}  // namespace

// For an unknown name the result is a view of the argument itself, so it must not outlive the
// caller's string.
std::string_view call_title(std::string_view name) {
  if (name == "finish_task") return "Finish the task";
  if (name == "remember") return "Keep task notes";
  if (const tools::ToolEntry* entry = tools::entry(name)) return entry->title;
  return name;
}

// The outer optional means "not one of these tools" and lets dispatch_call go on; success or
// failure of a tool that did match is in the inner Result.
std::optional<Result<CallOutcome>> assistant_tool(Runtime& rt, const CallRecord& call) {
  if (call.name == "finish_task") return finish_task(rt, call);
  if (call.name == "remember") return remember(rt, call);
  return std::nullopt;
}

Result<bool> wait_while_paused(Runtime& rt) {
  bool waited = false;
  while (true) {
    // Stop is tested before pause, so a task stopped during a pause fails instead of looking
    // resumed.
    if (rt.stopped()) return unexpected(Error(kStopped));
    if (!rt.shared().pause.load()) return waited;
    // Paused time still counts against the wall-time limit, so a long pause can end the task.
    if (auto reached = rt.wall_reached(rt.now_ms())) return unexpected(reached->error());
    // Chosen anew each round, so the text changes if dataset_changed turns true during the pause.
    rt.set_status(RunPhase::paused, rt.dataset_changed
                                        ? "The dataset changed. Stop this task and start a new task to approve the current dataset."
                                        : "Paused. Resume when you are ready.");
    rt.deps.clock->wait(std::chrono::milliseconds(250), rt.shared().stop);
    if (auto observed = rt.observe_humans(); !observed) return unexpected(std::move(observed).error());
    waited = true;
  }
}

// Edits the camera in place, and a later destination test can still refuse the call. Callers that
// need the arguments as sent must therefore pass a copy.
std::optional<std::string> scope_refusal(const Runtime& rt, CallRecord& call, const std::map<std::string, std::string>& aliases) {
  const RunScope& scope = rt.scope;
  json::Value& args = call.args;
  if (call.name == "open_dataset" && (!scope.allow_data || (!rt.bound_dataset && scope.cameras.empty())))
    return "Choose a camera or capture catalog in task setup before opening a dataset.";
  if (args.is_object() && !args.empty()) {
    if (auto slot = args.find("slot_id"); slot != args.end() && slot->is_string()) {
      if (!rt.bound_dataset || !scope.allow_data || *slot != *rt.bound_dataset)
        return "That dataset is not part of this task. Ask the user to select its current open instance.";
    }
    if (auto camera = args.find("camera"); camera != args.end()) {
      const auto allowed = scope_camera_names(scope.cameras, aliases);
      if (camera->is_string()) {
        const std::string text = camera->get<std::string>();
        auto resolved = tools::resolve_camera(rt.latest_context.families, rt.latest_context.snapshot, "camera", text, true);
        if (!resolved) return resolved.error().message;
        std::string id = resolved->camera;
        // One alias step only: with a->b and b->c, an id of a becomes b, not c.
        if (auto alias = aliases.find(id); alias != aliases.end()) id = alias->second;
        if (!allowed.contains(id)) return not_in_task(text);
        *camera = id;
      } else if (call.name == "get_camera_features" || call.name == "inspect_frame") {
        // Reached when the camera key is present but not a string, such as null. A scope of one
        // camera supplies the id; with none or several the model has to choose.
        if (scope.cameras.size() != 1) return "Choose a camera from this task explicitly.";
        std::string id = scope.cameras.front();
        if (auto alias = aliases.find(id); alias != aliases.end()) id = alias->second;
        *camera = id;
      }
    }
    if (auto destination = args.find("destination"); destination != args.end()) {
      if (destination->is_string()) {
        const std::string& name = destination->get_ref<const std::string&>();
        bool listed = false;
        // Case is ignored for ASCII letters, so "Studio" matches "studio". An empty destination
        // list matches nothing, so a named destination is then refused.
        for (const auto& allowed : scope.destinations) listed = listed || sys::iequals_ascii(allowed, name);
        if (!listed) return not_in_task(name);
      } else if (!scope.destinations.empty()) {
        return "Choose one of this task's allowed destinations.";
      }
    }
  }
  if (call.name == "schedule_captures" && !scope.allow_schedules) return "Schedules are not allowed in this task.";
  if (call.name == "start_recording") {
    if (!scope.allow_recordings) return "Recording is not allowed in this task.";
    // Only a non-empty string is required here; whether it is a usable duration is not examined.
    const bool duration = args.is_object() && args.contains("duration") && args.at("duration").is_string() &&
                          !args.at("duration").get_ref<const std::string&>().empty();
    if (!duration) return "Set a duration for this task's recording.";
  }
  return std::nullopt;
}

// Takes the call as the model sent it, not the copy scope_refusal may have rewritten. The account
// step is left to dispatch_call.
Result<CallOutcome> refuse_by_scope(Runtime& rt, const CallRecord& sent, const std::string& refusal) {
  if (auto counted = count_call(rt, sent); !counted) return unexpected(std::move(counted).error());
  if (auto written = rt.log_record("tool", {{"call_id", sent.id}, {"name", sent.name}, {"args", sent.args},
                                            {"outcome", "refused"}, {"summary", refusal}});
      !written)
    return unexpected(std::move(written).error());
  return CallOutcome{ResultRecord::error_for(sent, tools::redact::for_model_text(refusal)), std::nullopt};
}

}  // namespace rudivedava::assistant::run
