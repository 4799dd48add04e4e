/*
 * Decides whether a planned call is disruptive and collects the reasons a person reads. classify
 * looks at the tool, its arguments, the planned commands and the session snapshot, and reports
 * each finding through raise_risk, which only raises the level. Ownership decides many cases: a
 * task is judged by its own record of tokens, jobs, recordings and workers, a caller without a
 * task mainly by the session's activity records. The commands must already be planned, since
 * restarts and setup features are read from them.
 */
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "media/url.hpp"
#include "tools/exec/plan.hpp"
#include "tools/risk/risk.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::tools::exec {

namespace {

using session::activity::SessionActivity;

// 10 minutes: a person's change this recent stands unless a person
// approves overwriting it.
constexpr std::uint64_t kRecentMs = 600'000;

// The pointer leads into args and lasts only as long as that value is unchanged. A missing key, a
// value that is not text and args that are no object all give null.
const std::string* string_arg(const json::Value& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

bool active(const scheduling::CaptureJob& job) { return job.active(); }

// "GainAutoOnce" matches by its ending, "AutoGainOnce" by start and end together.
bool one_shot_auto(std::string_view command) {
  return command.ends_with("AutoOnce") || (command.starts_with("Auto") && command.ends_with("Once"));
}

// An unnamed command-line process: "cli:" and its process id.
bool unnamed_command_line(std::string_view id) {
  constexpr std::string_view kPrefix = "cli:";
  if (!id.starts_with(kPrefix) || id.size() == kPrefix.size()) return false;
  return std::all_of(id.begin() + kPrefix.size(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Counts the listed operations by actors other than the caller and agents. Failed ones are left
// out, but those still waiting or running count.
bool is_person_change(const std::optional<std::string>& owner, std::optional<session::ActorKind> owner_kind,
                      const SessionActivity& record) {
  if (own_activity(owner, owner_kind, record.actor)) return false;
  if (record.actor.kind == session::ActorKind::agent) return false;
  if (record.state == session::activity::ActivityState::failed) return false;
  namespace s = session;
  static constexpr std::array<s::Op, 9> kChanges{
      s::op_of<s::Set>,     s::op_of<s::Auto>,       s::op_of<s::Undo>,
      s::op_of<s::Redo>,    s::op_of<s::Manual>,     s::op_of<s::Execute>,
      s::op_of<s::SetMany>, s::op_of<s::ApplySetup>, s::op_of<s::ReplayCameraChange>};
  return std::find(kChanges.begin(), kChanges.end(), record.operation) != kChanges.end();
}

// The job is the caller's by the session's records: started on this camera
// under its current worker by the owner.
bool recorded_as_owners(const context::Context& ctx, const std::string& camera, const session::CameraSnapshot& connected,
                        std::uint64_t job_id, const std::optional<std::string>& owner) {
  // The worker's process id must match as well as the job id, so a record made under another
  // worker does not count even when the job number is the same.
  if (!owner) return false;
  for (const auto& r : ctx.snapshot.activity) {
    if (r.camera == camera && r.job && r.job->id == job_id && r.job->worker_pid == connected.worker_pid && r.actor.id == *owner) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Each run of the command line has its own process id, so "cli:100" and "cli:245" are taken as the
// same person when both are human. A name such as "cli:lab" must match exactly, and without a
// caller id nothing is the caller's own.
bool own_activity(const std::optional<std::string>& caller_id, std::optional<session::ActorKind> caller_kind,
                  const session::SessionActor& actor) {
  if (!caller_id) return false;
  if (*caller_id == actor.id) return true;
  return caller_kind == session::ActorKind::human && actor.kind == session::ActorKind::human &&
         unnamed_command_line(*caller_id) && unnamed_command_line(actor.id);
}

// Leaves human_only as it is, the stricter level. The reason is redacted before the search because
// the stored ones are; a raw text could miss its own duplicate.
void raise_risk(Checked& checked, std::string reason) {
  if (checked.risk != Risk::human_only) checked.risk = Risk::disruptive;
  reason = redact::for_output_text(reason);
  if (std::find(checked.reasons.begin(), checked.reasons.end(), reason) == checked.reasons.end()) {
    checked.reasons.push_back(std::move(reason));
  }
}

// Checks do not stop at the first finding, so the call can gather several reasons, in the order of
// the checks below. An unknown tool has no entry and is still classified; only a known read tool
// is passed over.
void classify(const context::Context& ctx, const std::optional<TaskOwnership>& ownership, Checked& checked) {
  const ToolEntry* entry = tools::entry(checked.call.tool);
  if (entry != nullptr && entry->kind == ToolKind::read) return;
  const std::string& tool = checked.call.tool;
  const json::Value& args = checked.call.args;
  const std::string* camera_arg = string_arg(args, "camera");
  // A task's id replaces the caller's, and its kind stays empty, which switches off the
  // command-line match in own_activity.
  const std::optional<std::string> owner = ownership ? std::optional<std::string>(ownership->actor_id) : checked.actor_id;
  // A task is its own actor alone.
  const std::optional<session::ActorKind> owner_kind = ownership ? std::nullopt : checked.actor_kind;

  if (tool == "stream_to_url") {
    const std::string* url = string_arg(args, "url");
    raise_risk(checked, url && media::open_server_port(*url)
                            ? "Opens a server that anyone who can reach this computer can connect to and watch."
                            : "Sends video to another computer.");
  }
  const std::string* command_arg = string_arg(args, "command");
  const std::string command = command_arg ? *command_arg : std::string();
  // Starting and stopping acquisition are let through here although they may not be on the
  // allowlist.
  if (tool == "run_camera_command" && !risk::command_allowed(command) && command != "AcquisitionStart" &&
      command != "AcquisitionStop") {
    raise_risk(checked, "Runs a command outside the image-quality allowlist.");
  }
  // The checks above need no camera; those below compare with its records and are skipped without
  // one.
  if (camera_arg == nullptr) return;
  const std::string& camera = *camera_arg;

  if (tool == "undo_camera_change") {
    if (const std::string* token = string_arg(args, "token")) {
      // The token must be recorded for this same camera. A caller without a task has no such
      // record, so its undo always raises the risk.
      const bool own = ownership && std::find(ownership->change_tokens.begin(), ownership->change_tokens.end(),
                                              std::pair<std::string, std::string>(camera, *token)) != ownership->change_tokens.end();
      if (!own) raise_risk(checked, "This change token has not been recorded as this run's own change.");
    }
  }

  // Stays null for a camera that is not connected, and later checks test for that. It points into
  // the snapshot.
  const session::CameraSnapshot* connected = nullptr;
  for (const auto& c : ctx.snapshot.cameras) {
    if (c.info.id == camera) {
      connected = &c;
      break;
    }
  }
  if (connected != nullptr) {
    const bool busy = connected->forwarding || std::any_of(connected->jobs.begin(), connected->jobs.end(), active);
    // A planned restart interrupts running work just as stopping the live view does, whichever
    // tool planned it.
    const bool restarts = std::any_of(checked.commands.begin(), checked.commands.end(),
                                      [](const Op& op) { return op.as<Op::Restartable>() != nullptr; });
    if (busy && (tool == "stop_live_view" || restarts)) raise_risk(checked, "Would interrupt an active recording, stream or schedule.");
  }

  if (ownership && !ownership->scope_cameras.contains(camera) &&
      (tool == "connect_camera" || tool == "set_auto_exposure" || tool == "apply_camera_setup")) {
    raise_risk(checked, "Changes a camera outside this task's scope.");
  }

  // The connected camera's description is preferred; the device list serves one that is not
  // connected, and its first match is kept.
  const types::CameraInfo* info = connected != nullptr ? &connected->info : nullptr;
  for (const auto& d : ctx.snapshot.devices) {
    if (info == nullptr && d.id == camera) info = &d;
  }
  if (info != nullptr && ctx.families.describe(*info).capabilities.document_scanner &&
      (tool == "connect_camera" || tool == "capture_photos" || tool == "start_live_view" || tool == "start_recording" ||
       tool == "schedule_captures")) {
    raise_risk(checked, "Starts a physical scanner.");
  }

  const SessionActivity* latest = nullptr;
  for (const auto& r : ctx.snapshot.activity) {
    // The highest id decides, not the place in the list, so only the newest change is measured for
    // age.
    if (r.camera == camera && is_person_change(owner, owner_kind, r) && (latest == nullptr || r.id > latest->id))
      latest = &r;
  }
  if (latest != nullptr) {
    const std::uint64_t at = latest->finished_at_ms.value_or(latest->started_at_ms.value_or(latest->submitted_at_ms));
    // A negative clock is held at 0, since the cast would turn it into a huge time.
    const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(ctx.now_ms, 0));
    // A time ahead of the clock counts as age 0, hence recent. The limit is inclusive: a change at
    // 1,000,000 still counts at 1,600,000 and no longer at 1,600,001.
    if ((at > now ? 0 : now - at) <= kRecentMs) raise_risk(checked, "A person recently changed this camera.");
  }

  // The task's notes on jobs and recordings hold only for the worker they were made under. After a
  // restart under another process id they stop counting. contains comes before at, which throws
  // for a missing key.
  const bool knows_worker = ownership && connected != nullptr && ownership->camera_workers.contains(camera) &&
                            ownership->camera_workers.at(camera) == connected->worker_pid;
  const bool owns_recording = knows_worker && ownership->own_recordings.contains(camera);
  // Asks the task's notes first, then the session's records. knows_worker is false without
  // ownership, so the pointer is not followed then.
  auto own_job = [&](std::uint64_t job_id) {
    if (knows_worker && ownership->own_jobs.contains({camera, job_id})) return true;
    return connected != nullptr && recorded_as_owners(ctx, camera, *connected, job_id, owner);
  };

  if (connected != nullptr) {
    bool others = false;
    for (const auto& job : connected->jobs) {
      if (active(job) && !own_job(job.id)) {
        others = true;
        break;
      }
    }
    // Without a task owns_recording is false, so forwarding counts as another participant's work
    // even if this caller started it.
    if (!others && connected->forwarding && !owns_recording) others = true;
    if (others) raise_risk(checked, "This camera has work started by another participant.");
  }

  if (tool == "stop_recording" && !owns_recording) raise_risk(checked, "Stops a recording or stream this caller did not start.");

  if (tool == "cancel_job") {
    // Stays 0 when the argument is missing, negative or not an integer, and own_job then looks for
    // job 0. Both integer forms are read because a JSON value built from a signed number is not
    // marked unsigned.
    std::uint64_t job_id = 0;
    if (args.is_object()) {
      const auto it = args.find("job_id");
      if (it != args.end() && it->is_number_unsigned()) job_id = it->get<std::uint64_t>();
      if (it != args.end() && it->is_number_integer() && !it->is_number_unsigned() && it->get<std::int64_t>() >= 0) {
        job_id = static_cast<std::uint64_t>(it->get<std::int64_t>());
      }
    }
    if (!own_job(job_id)) raise_risk(checked, "Cancels a schedule this caller did not start.");
  }

  // The features this call names directly. For other tools they come from the setups it plans to
  // apply, so a plan without one leaves the list empty.
  std::vector<std::string> written;
  if (tool == "set_camera_features") {
    const auto values = args.is_object() ? args.find("values") : args.end();
    if (args.is_object() && values != args.end() && values->is_array()) {
      for (const auto& v : *values) {
        if (const std::string* feature = string_arg(v, "feature")) written.push_back(*feature);
      }
    }
  } else if (tool == "set_camera_roi") {
    written = {"Width", "Height", "OffsetX", "OffsetY"};
  } else {
    for (const auto& op : checked.commands) {
      if (const auto* apply = op.as<Op::ApplySetup>()) written.insert(written.end(), apply->features.begin(), apply->features.end());
    }
  }

  // Set when the call lets the camera adjust features by itself, which can change values the call
  // does not name.
  bool indirect = tool == "set_auto_exposure" || (tool == "run_camera_command" && one_shot_auto(command));
  for (const auto& op : checked.commands) {
    if (const auto* apply = op.as<Op::ApplySetup>(); apply != nullptr && apply->auto_) indirect = true;
  }
  for (const auto& feature : written) {
    if (feature.ends_with("Auto")) indirect = true;
    // Writing a feature that the running automatic control manages counts too.
    if (connected != nullptr && connected->auto_ &&
        std::find(connected->auto_->managed.begin(), connected->auto_->managed.end(), feature) != connected->auto_->managed.end()) {
      indirect = true;
    }
  }
  if (indirect && ownership) {
    for (const auto& [key, _] : ownership->person_changes) {
      // Only image-quality features of this camera are taken as within reach of automatic control.
      if (key.first == camera && risk::image_quality(key.second)) {
        raise_risk(checked, fmt::format("May overwrite {}, which a person changed during this task.", key.second));
      }
    }
  }

  for (const auto& feature : written) {
    // This text names no feature, so several such writes end as one reason. The next one names its
    // feature and appears once for each.
    if (!risk::image_quality(feature)) raise_risk(checked, "Writes a feature outside the image-quality allowlist.");
    if (ownership && ownership->person_changes.contains({camera, feature})) {
      raise_risk(checked, fmt::format("Overwrites {}, which a person changed during this task.", feature));
    }
  }
}

}  // namespace rudivedava::tools::exec
