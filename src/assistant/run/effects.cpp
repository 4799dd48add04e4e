/*
 * Books what a task did to cameras and dataset, so that its end can name what remains.
 * book_step_effects runs after an executed step and draws on the step's replies, the view before
 * it and a fresh view after it. A recording or stream is at first only accepted; settle_forwarding
 * confirms or drops it once a live camera record is there. The same booking moves the scope, the
 * approvals and the HumanTracker baseline along, so that the task's own effects are not later
 * taken for a person's. leftovers compares the books with a snapshot and changes nothing.
 */
#include "assistant/run/effects.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "session_protocol/settings.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/exec/op.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::run {

namespace {

const session::CameraSnapshot* find_camera(const std::vector<session::CameraSnapshot>& cameras, const std::string& id) {
  for (const auto& camera : cameras)
    if (camera.info.id == id) return &camera;
  return nullptr;
}

// A carried-over record does not count as a sighting of the camera, so settle_forwarding leaves an
// acceptance pending instead of judging it by such a record.
const session::CameraSnapshot* live_record(const std::vector<session::CameraSnapshot>& cameras, const std::string& id) {
  for (const auto& camera : cameras)
    if (camera.info.id == id && !camera.carried_over) return &camera;
  return nullptr;
}

std::optional<std::string> string_arg(const json::Value& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The reply must be an object, which the caller has checked. The id may be held as a signed or an
// unsigned number: 7 is taken either way, while -1, a text or a missing id gives none.
std::optional<std::uint64_t> job_id(const json::Value& reply) {
  auto job = reply.find("job");
  if (job == reply.end() || !job->is_object()) return std::nullopt;
  auto id = job->find("id");
  if (id == job->end()) return std::nullopt;
  if (id->is_number_unsigned()) return id->get<std::uint64_t>();
  if (id->is_number_integer() && id->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(id->get<std::int64_t>());
  return std::nullopt;
}

bool ends_with(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

}  // namespace

RunEffects EffectBooks::run_effects() const { return {setting_changes, task_workers}; }

// A confirmed camera without a booked forwarding id is left out, so an entry returned here has
// both.
std::map<std::string, std::string> EffectBooks::owned_recordings() const {
  std::map<std::string, std::string> out;
  for (const auto& camera : forwarding_cameras)
    if (auto id = forwarding_ids.find(camera); id != forwarding_ids.end()) out.emplace(camera, id->second);
  return out;
}

void EffectBooks::settle_forwarding(const std::vector<session::CameraSnapshot>& cameras) {
  if (cameras.empty()) return;
  // A copy, because the loop erases from accepted_forwarding while it walks the cameras.
  const std::set<std::string> pending = accepted_forwarding;
  for (const auto& camera : pending) {
    const auto* record = live_record(cameras, camera);
    // Without a live record nothing is decided: the camera stays accepted, and leftovers reports
    // its state as unavailable.
    if (!record) continue;
    // From here the acceptance is used up either way: confirmed below, or dropped when the worker,
    // the id or the forwarding flag does not fit. With worker 41 booked and 57 in the record, it
    // is dropped.
    accepted_forwarding.erase(camera);
    auto worker = accepted_workers.find(camera);
    if (worker == accepted_workers.end() || worker->second != record->worker_pid) continue;
    auto id = accepted_ids.find(camera);
    if (id != accepted_ids.end() && record->forwarding_id == id->second && record->forwarding) {
      forwarding_ids[camera] = id->second;
      forwarding_cameras.insert(camera);
      task_workers[camera] = record->worker_pid;
      accepted_workers[camera] = record->worker_pid;
    }
  }
}

// A feature booked as 1 and later set back to 1 has equal before and after and is not counted. If
// it was the camera's only change, there is no leftover.
std::optional<Leftover> settings_leftover(const std::vector<SettingChange>& changes, const std::string& camera) {
  std::size_t n = 0;
  for (const auto& change : changes)
    if (change.camera == camera && change.before != change.after) ++n;
  if (n == 0) return std::nullopt;
  return Leftover{"settings", camera,
                  fmt::format("Changed {} settings on {}.", n, tools::redact::for_output_text(camera)), std::nullopt,
                  std::nullopt};
}

std::vector<Leftover> EffectBooks::leftovers(const std::vector<session::CameraSnapshot>& cameras) const {
  using tools::redact::for_output_text;
  std::vector<Leftover> out;
  for (const auto& camera : cameras) {
    const std::string& id = camera.info.id;
    const std::string shown = for_output_text(id);
    // Listed only while the booked worker still forwards under the id the task was given. If that
    // recording was replaced by another one, the ids differ and the new one is not laid to the
    // task.
    if (forwarding_cameras.contains(id)) {
      auto worker = task_workers.find(id);
      auto started = forwarding_ids.find(id);
      if (worker != task_workers.end() && worker->second == camera.worker_pid && camera.forwarding &&
          started != forwarding_ids.end() && camera.forwarding_id == started->second)
        out.push_back({"recording", id, fmt::format("Recording or streaming on {}.", shown), std::nullopt,
                       camera.forwarding_until_ms});
    }
    // Matched by camera and job id together. A job that is no longer active, or that the task did
    // not book, is passed over.
    for (const auto& job : camera.jobs)
      if (job.active() && task_schedules.contains({id, job.id}))
        out.push_back({"schedule", id, fmt::format("Schedule #{} on {}.", job.id, shown), job.id, std::nullopt});
    if (camera.auto_ && camera.auto_->state != "off" && auto_cameras.contains(id))
      out.push_back({"auto", id, fmt::format("Auto exposure remains on for {}.", shown), std::nullopt, std::nullopt});
    if (auto settings = settings_leftover(setting_changes, id)) out.push_back(std::move(*settings));
  }
  // These come from the books and not from the snapshot, so a camera the snapshot lacks is still
  // reported. They carry no end time.
  for (const auto& camera : accepted_forwarding)
    out.push_back({"recording", camera,
                   fmt::format("A recording or stream was accepted on {}. Its current state is unavailable; review the "
                               "camera before starting more work.",
                               for_output_text(camera)),
                   std::nullopt, std::nullopt});
  return out;
}

// The order of the parts matters: aliases are resolved before anything is booked under a camera
// id, an accepted recording is entered before settle_forwarding looks at it, and the worker check
// clears old entries before new ones go in. state and executor hold references, so passing them by
// value still edits the task's and the executor's own data.
void book_step_effects(EffectBooks& books, BookingState state, const tools::exec::Checked& checked,
                       const tools::context::Context& before, const std::vector<json::Value>& replies,
                       tools::context::Context& fresh, ExecutorBooks executor) {
  const std::string& tool = checked.call.tool;
  const json::Value& args = checked.call.args;

  // 1. What the replies started.
  std::optional<std::string> forwarding_id;
  std::set<std::uint64_t> jobs;
  for (const auto& reply : replies) {
    if (!reply.is_object()) continue;
    // With several replies the last forwarding_id wins, while job ids are gathered from each reply
    // that has one.
    if (auto id = reply.find("forwarding_id"); id != reply.end() && id->is_string()) forwarding_id = id->get<std::string>();
    if (auto id = job_id(reply)) jobs.insert(*id);
  }

  // 2, 3. The scope's names and the step's camera under the ids connections gave.
  state.scope_cameras = scope_camera_names(state.scope.cameras, executor.aliases);
  // The call may name the camera by another text than its id. Books, snapshots and tracker are
  // searched by id, so an alias left unresolved here would miss them.
  std::optional<std::string> camera = string_arg(args, "camera");
  if (camera)
    if (auto alias = executor.aliases.find(*camera); alias != executor.aliases.end()) camera = alias->second;

  // 4. A recording or stream the step reports as accepted.
  const bool forwards = tool == "stream_to_url" || tool == "start_recording";
  if (forwards && forwarding_id && session::valid_forwarding_id(*forwarding_id) && camera) {
    books.accepted_ids[*camera] = *forwarding_id;
    books.accepted_forwarding.insert(*camera);
    // The worker seen before the step is the one expected to run the recording; a pid already
    // booked is kept. settle_forwarding confirms the acceptance only if the fresh record still has
    // that pid.
    if (const auto* record = find_camera(before.snapshot.cameras, *camera); record && !books.accepted_workers.contains(*camera))
      books.accepted_workers[*camera] = record->worker_pid;
  }

  // 5. The dataset the task opened itself.
  std::optional<std::string> opened;
  if (tool == "open_dataset") {
    // Searched from the back, so the latest reply that carries a slot id decides.
    for (auto it = replies.rbegin(); it != replies.rend() && !opened; ++it)
      if (it->is_object())
        if (auto slot = it->find("slot_id"); slot != it->end() && slot->is_string()) opened = slot->get<std::string>();
    if (opened) {
      books.opened_dataset = opened;
      state.dataset_changed = false;
    }
  }

  // 7, 8. The task's own dataset operations move the binding, not a person.
  auto fresh_slot = [&]() -> std::optional<std::string> {
    return fresh.snapshot.dataset ? fresh.snapshot.dataset->slot_id : std::nullopt;
  };
  // The binding follows only when the fresh view shows the very slot the reply named. If another
  // slot is open by then, binding, scope and tracker stay as they were.
  if (tool == "open_dataset" && opened && fresh_slot() == opened) {
    // Approvals are withdrawn under the old slot's name, so this has to come before bound_dataset
    // is overwritten.
    if (state.bound_dataset) state.approvals.invalidate_data_resource("dataset:" + *state.bound_dataset);
    state.bound_dataset = opened;
    state.scope.dataset = opened;
    books.opened_dataset = opened;
    fresh.approved_dataset = opened;
    // The new slot becomes the tracker's baseline. Otherwise dataset_changes would report the
    // task's own open as a replacement by someone else.
    state.tracker.accept_dataset(fresh);
  }
  if (tool == "close_dataset" && !fresh.snapshot.dataset) {
    // The exchange empties the binding while handing over the old slot; a task that had no binding
    // withdraws nothing.
    if (auto old = std::exchange(state.bound_dataset, std::nullopt))
      state.approvals.invalidate_data_resource("dataset:" + *old);
    state.scope.dataset.reset();
    state.dataset_changed = false;
    fresh.approved_dataset.reset();
    state.tracker.accept_dataset(fresh);
  }

  // 9.
  books.settle_forwarding(fresh.snapshot.cameras);

  // 10. The camera the step acted on, as the session sees it now.
  const session::CameraSnapshot* record = camera ? find_camera(fresh.snapshot.cameras, *camera) : nullptr;
  if (record) {
    const std::string& id = *camera;
    // Compares with the pid booked so far, which is overwritten only further down, so the check
    // has to stand first. connect_camera is exempt: after it a new pid is simply booked.
    if (auto known = books.task_workers.find(id);
        tool != "connect_camera" && known != books.task_workers.end() && known->second != record->worker_pid) {
      // A restarted worker: nothing the task knew about the camera holds.
      std::erase_if(books.task_schedules, [&](const auto& s) { return s.first == id; });
      std::erase_if(books.undo_tokens, [&](const auto& t) { return t.first == id; });
      // The executor's own list is pruned too, because undo_tokens is copied from it at the end of
      // this function and would otherwise bring the old tokens back.
      std::erase_if(executor.changes, [&](const auto& t) { return t.first == id; });
      books.forwarding_cameras.erase(id);
      books.task_workers.erase(id);
      books.accepted_workers.erase(id);
      books.accepted_ids.erase(id);
      books.forwarding_ids.erase(id);
      books.auto_cameras.erase(id);
      state.approvals.invalidate_camera(id);
      // Setting changes stay on the books with their first values and are only marked.
      for (auto& change : books.setting_changes)
        if (change.camera == id) change.selector_dependent = true;
    }
    books.task_workers[id] = record->worker_pid;
    books.accepted_workers[id] = record->worker_pid;
    // Keeps camera_changes from reporting the new worker as a person's reconnect.
    state.tracker.workers[id] = record->worker_pid;
    if (forwards) {
      // The id decides here, not the forwarding flag, and a carried-over record is not enough.
      if (forwarding_id && !record->carried_over && record->forwarding_id == forwarding_id) {
        books.forwarding_cameras.insert(id);
        books.forwarding_ids[id] = *forwarding_id;
        books.accepted_ids[id] = *forwarding_id;
      }
    } else if (tool == "schedule_captures") {
      // A job is booked only when a reply named it and the record shows it, which leaves out other
      // jobs on the same camera.
      for (const auto& job : record->jobs)
        if (jobs.contains(job.id)) books.task_schedules.insert({id, job.id});
    } else if (tool == "set_auto_exposure" || tool == "apply_camera_setup") {
      if (!record->auto_ || record->auto_->state == "off") books.auto_cameras.erase(id);
      else books.auto_cameras.insert(id);
    }
  }

  // 11. Setting changes.
  if (camera) {
    const std::string& id = *camera;
    std::map<std::string, std::string> reported;
    collect_after_values(json::Value(replies), reported);
    const ValueMap values_before = values(before.snapshot.cameras, {id});
    const auto command = string_arg(args, "command");
    // For these tools the two views are compared as well, so a feature that moved without being
    // named in a reply is caught: 3 before and 5 after is entered as 5. A difference found here
    // replaces what a reply said.
    if (tool == "set_auto_exposure" || tool == "undo_camera_change" || tool == "apply_camera_setup" ||
        (tool == "run_camera_command" && command && ends_with(*command, "AutoOnce"))) {
      for (const auto& [key, value] : values(fresh.snapshot.cameras, {id})) {
        auto was = values_before.find(key);
        if (was == values_before.end() || was->second != value) reported[key.second] = value;
      }
    }
    bool selector_written = false;
    if (auto list = args.is_object() ? args.find("values") : args.end(); args.is_object() && list != args.end() && list->is_array())
      for (const auto& item : *list)
        if (auto feature = string_arg(item, "feature"); feature && ends_with(*feature, "Selector")) selector_written = true;
    std::set<std::string> banked;
    for (const auto& op : checked.commands)
      if (const auto* setup = op.as<tools::exec::Op::ApplySetup>()) banked.insert(setup->banked.begin(), setup->banked.end());

    for (const auto& [feature, value] : reported) {
      // A step that writes GainSelector together with Gain marks Gain as dependent, since its
      // value belongs to the selected entry. The selector itself is marked only when an applied
      // setup lists it in banked.
      const bool dependent = selector_written && !ends_with(feature, "Selector") ? true : banked.contains(feature);
      // A feature without a value in the earlier view has no before to go back to, so it enters
      // neither the changes nor the experiments; only the tracker learns its value.
      if (auto was = values_before.find({id, feature}); was != values_before.end()) {
        auto existing = std::find_if(books.setting_changes.begin(), books.setting_changes.end(),
                                     [&](const SettingChange& c) { return c.camera == id && c.feature == feature; });
        if (existing != books.setting_changes.end()) {
          // The first before is kept and only after moves on. A value set from 1 to 4 and then to
          // 6 stays one change, 1 to 6, while experiments gets a line for each of the two steps.
          existing->after = value;
          existing->selector_dependent = existing->selector_dependent || dependent;
        } else {
          books.setting_changes.push_back({id, feature, was->second, value, dependent});
        }
        books.experiments.push_back(fmt::format("{} {}: {} \xE2\x86\x92 {}", tools::redact::for_model_text(id), feature,
                                                was->second, value));
      }
      // The task's own writes become the baseline; without this, camera_changes could report them
      // as a person's.
      state.tracker.values[{id, feature}] = value;
    }
  }

  // 12.
  books.undo_tokens = executor.changes;
}

}  // namespace rudivedava::assistant::run
