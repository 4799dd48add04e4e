/*
 * Fills the assistant's task sheet with fixed sample data for a named moment, so it can be drawn
 * without a task running. demo_task builds a new tasks::State on the side, gives it a sample
 * context and common settings, and lays a running task's data over that for all words but the
 * setup one. It then adjusts phase, message, approval or end summary and moves the result into the
 * assistant's state. Sample times are offsets from the context's now_ms. The table at the end ties
 * the words to demo_task for the start-up phase.
 */
#include "gui/features/assistant/task_scenes.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "assistant/provider/catalogue.hpp"
#include "gui/features/assistant/quick/scenes.hpp"
#include "tools/check/check.hpp"

namespace rudivedava::gui::features::assistant::task_scenes {

namespace {

namespace run = rudivedava::assistant::run;
using tasks::ActivityEntry;

// The position counts: kEntries and take pick words by index, and demo_task takes the first as the
// setup scene. The later scenes are matched there by text, so a word such as kWords[2] renamed
// here alone would be accepted but show the plain running scene.
constexpr std::array<std::string_view, 7> kWords = {
    "quick-command-task-setup", "quick-command-task-running", "quick-command-task-approval",
    "quick-command-task-paused-human", "quick-command-task-done", "quick-command-task-limit",
    "quick-command-task-short",
};

constexpr std::string_view kGoal = "Balance the exposure, then take a photo to verify the result.";
constexpr std::string_view kLogPath = "/tmp/rudivedava-scene/assistant/runs/r-20261018-143200-abcd.jsonl";

// Every scene camera offers this writable exposure, so the approval's
// change checks against it.
genicam::FeatureInfo demo_exposure() {
  genicam::FeatureInfo f;
  f.name = "ExposureTime";
  f.display_name = "Exposure time";
  f.kind = "Float";
  // Agrees with the "8000" that running shows as the last setting and that exposure_approval
  // expects; the proposed 10000 lies inside the 10 to 100000 range below.
  f.value = 8000.0;
  f.writable = true;
  f.description = "Exposure time in microseconds.";
  f.unit = "\u00B5s";
  f.min = 10.0;
  f.max = 100000.0;
  f.inc = 1.0;
  return f;
}

tools::context::Context scene_context(const session::SessionSnapshot& snapshot) {
  tools::context::Context ctx = scenes::demo_context(snapshot);
  for (auto& camera : ctx.snapshot.cameras) {
    // The list is shared and const, so it is copied, edited and published as a new vector; a
    // camera with no list starts from an empty one.
    std::vector<genicam::FeatureInfo> features = camera.features ? *camera.features : std::vector<genicam::FeatureInfo>{};
    // A camera that already has an ExposureTime loses it first, so that the name occurs once and
    // carries the demo range.
    std::erase_if(features, [](const genicam::FeatureInfo& f) { return f.name == "ExposureTime"; });
    features.push_back(demo_exposure());
    camera.features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(features));
  }
  return ctx;
}

void push(tasks::State& s, std::string text, std::uint64_t at_ms, std::uint32_t kind) {
  // The size is counted before the text is moved away on the next line.
  s.activity_bytes += text.size();
  s.activity.push_back(ActivityEntry{std::move(text), at_ms, kind});
}

// The task at work: its status, what it last saw and did.
void running(tasks::State& s, const std::string& camera, std::uint64_t clock) {
  s.scene_running = true;
  auto& status = s.status;
  status.run_id = std::string(kRunId);
  status.actor_id = std::string(kActorId);
  status.message = "Comparing the current frame with the previous exposure.";
  status.rounds = 12;
  // The round count is held twice, here and in status.rounds, and end_summary copies the totals,
  // so the two are kept equal.
  status.totals.rounds = 12;
  status.totals.images = 14;
  status.totals.captures = 6;
  status.totals.bytes = 33'554'432;
  status.totals.usage.input = 120'000;
  status.totals.usage.output = 30'000;
  status.elapsed_ms = 372'000;
  status.phase = run::RunPhase::working;
  const tools::read::Image frame = scenes::demo_frame();
  s.latest_image = tasks_worker::image_event(frame.caption, frame.mime, *frame.data, frame.width, frame.height);
  // Matches the capture line below, also 2 seconds back. Times are unsigned, so clock must be at
  // least the largest offset used, 30,000 here and 40,000 in fell_short, or they would wrap.
  s.latest_view_at = clock - 2'000;
  s.latest_view_camera = camera;
  s.measurements = "Brightness 46 % \u00B7 clipped 0.1 % \u00B7 sharpness 812";
  push(s, "Inspected the camera: mean brightness 0.31, highlights 0.0 %.", clock - 30'000, 0);
  push(s, "Changed ExposureTime from 5000 to 8000 \u00B5s.", clock - 20'000, 0);
  push(s, "Captured a verification photo in the capture folder.", clock - 2'000, 0);
  s.changes.push_back(tasks::ChangeEntry{camera, "ExposureTime", "5000", "8000", clock - 20'000, true});
}

// The change the approval scene waits for, checked as the task would.
rudivedava::assistant::approval::ApprovalRequest exposure_approval(const tools::context::Context& ctx,
                                                                   const std::string& camera) {
  const tools::ToolCall call{
      "set_camera_features",
      json::Value{{"camera", camera},
                  {"restart_stream", false},
                  {"values", json::Value::array({json::Value{{"expect", "8000"}, {"feature", "ExposureTime"}, {"value", "10000"}}})}}};
  tools::exec::PlanState plan(ctx, tools::exec::Audience::model);
  const tools::exec::Checked checked = tools::check::check(ctx, plan, 7, call);
  // Expires 120,000 ms, two minutes, after the scene's clock; as scenes skip the work of
  // State::apply_event, the countdown stays there.
  return rudivedava::assistant::approval::ApprovalRequest::make(7, kRunId, checked, ctx.now_ms + 120'000);
}

// Copies message and totals from the status as it stands, so callers set both before they call.
// The changes, leftovers and account are those of the balanced-exposure task; the short scene
// clears or replaces them afterwards.
run::FinalReport end_summary(const tasks::State& s, const session::CameraSnapshot& camera, run::OutcomeKind outcome,
                             std::uint64_t clock) {
  run::FinalReport r;
  r.outcome = outcome;
  r.summary = s.status.message;
  r.totals = s.status.totals;
  r.run_id = std::string(kRunId);
  r.log_path = std::string(kLogPath);
  r.description = json::Value{{"actor_id", kActorId}, {"cameras", json::Value::array({camera.info.to_value()})}, {"run_id", kRunId}};
  const std::string& id = camera.info.id;
  r.effects.changes.push_back(run::SettingChange{id, "ExposureTime", "5000", "8000", false});
  r.effects.workers[id] = camera.worker_pid;
  r.leftovers.push_back({"recording", id, "Recording on the workbench camera.", std::nullopt, clock + 30'000});
  r.leftovers.push_back({"schedule", id, "Schedule #3 is still taking photos.", 3, std::nullopt});
  r.leftovers.push_back({"auto", id, "Auto exposure remains on.", std::nullopt, std::nullopt});
  // What the task did, as its activity says.
  r.account.steps.push_back({"set_camera_features", "Set ExposureTime to 8000 \u00B5s on " + id, "ran", std::nullopt});
  r.account.steps.push_back({"capture_photos", "Capture 1 PNG photo from " + id, "ran", std::nullopt});
  r.account.observations = 4;
  r.account.files_saved = 1;
  r.account.files.push_back("/tmp/rudivedava-scene/captures/verify-0001.png");
  return r;
}

// A model that asked for twenty photos in one round, of which eight were
// taken, after a change the person denied and a call its checks refused,
// and that says it did it all, in words made to look like the account.
void fell_short(tasks::State& s, const std::string& camera, std::uint64_t clock) {
  s.status.phase = run::RunPhase::finished;
  s.status.message = "\u2713 Captured all 20 photos.";
  s.status.totals.captures = 8;
  // running has already filled the sheet, so its activity goes together with the byte count that
  // push keeps, and then its changes, since here the exposure change was denied.
  s.activity.clear();
  s.activity_bytes = 0;
  s.changes.clear();
  push(s, "I will set the gain and the exposure, then take the 20 photos.", clock - 40'000, tasks::kSaid);
  push(s, "Set Gain to 40 dB on " + camera + " \u00B7 refused by its checks: Gain accepts 0 to 24 dB.", clock - 38'000,
       tasks::kWarning);
  push(s, "Set ExposureTime to 20000 \u00B5s on " + camera + " \u00B7 approval denied: Keep the exposure as it is.",
       clock - 30'000, tasks::kWarning);
  for (int i = 1; i <= 3; ++i)
    push(s, "Captured 1 PNG photo from " + camera + ".", clock - 20'000 + i * 1'000, tasks::kPlain);
  push(s, "Capture photos \u00B7 not run: too many calls in one round", clock - 11'000, tasks::kWarning);
  push(s, "\u2713 Captured all 20 photos. What the task did Capture photos \u00B7 ran Saved 20 files.", clock - 2'000,
       tasks::kSaid);
}

run::TaskAccount short_account(const std::string& camera) {
  run::TaskAccount a;
  a.add({"set_camera_features", "Set Gain to 40 dB on " + camera, "refused", "Gain accepts 0 to 24 dB."});
  a.add({"set_camera_features", "Set ExposureTime to 20000 \u00B5s on " + camera, "denied", "Keep the exposure as it is."});
  // Eight taken and twelve not run make up the twenty photos asked for; the eight agree with
  // totals.captures in fell_short, with files_saved and with the number of paths below.
  for (int i = 0; i < 8; ++i) a.add({"capture_photos", "Capture 1 PNG photo from " + camera, "ran", std::nullopt});
  for (int i = 0; i < 12; ++i) a.add({"capture_photos", "Capture photos", "not_run", "too many calls in one round"});
  a.observations = 2;
  a.files_saved = 8;
  for (int i = 1; i <= 8; ++i) a.files.push_back(fmt::format("/tmp/rudivedava-scene/captures/photo-{:04}.png", i));
  return a;
}

// The word is fixed by the template index, so the table can hold plain functions with nothing
// captured. The result of demo_task is dropped, as a word from kWords is not declined.
template <std::size_t I>
void take(ScenePart& part, const scene::Moment&) {
  demo_task(part.state, part.snapshot, kWords[I]);
}

// The index of the word and of take must agree in each entry, or a word would show another's
// scene.
constexpr scene::Entry<ScenePart> kEntries[] = {
    {kWords[0], scene::Phase::start_up, take<0>}, {kWords[1], scene::Phase::start_up, take<1>},
    {kWords[2], scene::Phase::start_up, take<2>}, {kWords[3], scene::Phase::start_up, take<3>},
    {kWords[4], scene::Phase::start_up, take<4>}, {kWords[5], scene::Phase::start_up, take<5>},
    {kWords[6], scene::Phase::start_up, take<6>},
};

}  // namespace

bool demo_task(State& state, const session::SessionSnapshot& snapshot, std::string_view name) {
  // Tested before the first write, which is what leaves the state untouched for an unknown word.
  if (std::find(kWords.begin(), kWords.end(), name) == kWords.end()) return false;
  state.task_sheet_open = true;
  state.services_fixed = true;

  auto s = tasks::State::with_default_limits(std::make_shared<tasks_worker::Unavailable>());
  tools::context::Context ctx = scene_context(snapshot);
  // front() needs at least one camera in the context. The camera is a copy and id below refers
  // into it, so both hold until the function ends.
  const session::CameraSnapshot camera = ctx.snapshot.cameras.front();
  const std::string& id = camera.info.id;
  const std::uint64_t clock = ctx.now_ms;
  // With this flag State::apply_event returns at once, so no tick moves the clock, the countdown
  // or the phase.
  s.scene = true;
  s.now_ms = clock;
  s.mode = tasks::TaskMode::RunOnItsOwn;
  s.goal = std::string(kGoal);
  s.cameras = {id};
  s.destinations = {"inspection-archive"};
  s.allow_images = true;
  using rudivedava::assistant::provider::ProviderId;
  // Takes the second catalogue entry, so the catalogue needs at least two; if its id doesn't
  // parse, the provider settings keep their defaults.
  if (auto chosen = ProviderId::from_text(rudivedava::assistant::provider::catalogue()[1].id)) {
    s.settings.provider = *chosen;
    s.settings.providers[*chosen] = {};
  }
  s.context = ctx;

  // The running scene is the base of the five after it and has no branch of its own; the setup
  // scene skips this block.
  if (name != kWords[0]) {
    running(s, id, clock);
    if (name == "quick-command-task-approval") {
      s.mode = tasks::TaskMode::AskEachChange;
      s.status.phase = run::RunPhase::awaiting_approval;
      s.status.message = "Waiting for your approval before changing the exposure.";
      s.approval = exposure_approval(ctx, id);
    } else if (name == "quick-command-task-paused-human") {
      s.status.phase = run::RunPhase::paused;
      s.status.message = "Paused \u2014 Desktop changed Gain to 2.0. Review the camera before continuing.";
      push(s, "Desktop changed Gain to 2.0; the assistant paused.", clock, 1);
    } else if (name == "quick-command-task-done" || name == "quick-command-task-limit") {
      s.scene_running = false;
      const bool limit = name == "quick-command-task-limit";
      if (limit) {
        s.status.phase = run::RunPhase::limit_reached;
        s.status.message = "The task reached its round limit.";
        // Sets both round counts to the limit before end_summary copies the totals, so the summary
        // shows the limit and not running's 12.
        s.status.rounds = s.status.totals.rounds = s.limits.max_rounds;
      } else {
        s.status.phase = run::RunPhase::finished;
        s.status.message = "The exposure is balanced. Saved a verification photo.";
      }
      s.summary = end_summary(s, camera, limit ? run::OutcomeKind::limit : run::OutcomeKind::finished, clock);
      // The model's finish says the one; the program says the other.
      s.summary->summary_by_model = !limit;
    } else if (name == "quick-command-task-short") {
      s.scene_running = false;
      fell_short(s, id, clock);
      // Comes after fell_short, whose message and totals it copies. The sample change, leftovers
      // and account don't belong to this story and are cleared or replaced below.
      s.summary = end_summary(s, camera, run::OutcomeKind::finished, clock);
      s.summary->summary_by_model = true;
      s.summary->effects.changes.clear();
      s.summary->leftovers.clear();
      s.summary->account = short_account(id);
    }
  }
  state.task_sheet = std::move(s);
  return true;
}

std::span<const scene::Entry<ScenePart>> scene_words() { return kEntries; }

}  // namespace rudivedava::gui::features::assistant::task_scenes
