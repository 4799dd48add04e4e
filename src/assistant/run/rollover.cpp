/*
 * Moves a running task into a new conversation segment: the task's state is gathered into a
 * checkpoint, rendered to text and joined by newly read camera images, and a replacement
 * conversation is built from these and the old one. Everything that can refuse the move runs
 * before the conversation is swapped, except the log write, which follows it. The image budget
 * depends on the provider and bounds both the cameras read and the total base64 size.
 */
#include "assistant/run/rollover.hpp"

#include <limits>

#include <fmt/format.h>

#include "dataset/status.hpp"
#include "tools/read/read.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::run {

FreshImageBudget fresh_image_budget(ProviderId provider) {
  const segment::ImageBudget request = segment::image_budget(provider);
  const auto& entry = provider::entry(provider);
  for (std::string_view large : {"openai", "anthropic", "gemini", "vertex", "bedrock", "azure", "perplexity"})
    if (entry.id == large) return {};
  // One image of the request's allowance is held back, so a count of 5 gives 4 cameras; the zero
  // test keeps the subtraction from wrapping. Bytes are capped at 4 MiB even if the request allows
  // more.
  return {request.count > 0 ? request.count - 1 : 0, std::min<std::uint64_t>(4'194'304, request.base64_bytes)};
}

segment::Checkpoint gather_checkpoint(const Runtime& rt) {
  segment::Checkpoint c;
  c.goal = rt.goal;
  c.mode = rt.autonomous ? "Autonomous" : "Supervised";
  c.scope = rt.scope.to_json();
  c.limits_remaining = rt.limiter.remaining(rt.now_ms()).to_value();
  c.cameras = camera_states_for_model(rt.latest_context.snapshot.cameras, rt.scope_cameras);
  const auto& open = rt.latest_context.snapshot.dataset;
  // The dataset is described only when the scope allows data and names the very slot that is open;
  // otherwise the checkpoint carries no status for it.
  if (open && rt.scope.allow_data && rt.scope.dataset && open->slot_id == rt.scope.dataset) {
    json::Value status = nullptr;
    try {
      status = dataset::status_json(*open);
    } catch (const std::exception&) {
      // A status that cannot be produced becomes null, so the rollover goes on without it.
      status = nullptr;
    }
    c.dataset = tools::redact::for_model(std::move(status));
  }
  c.experiments = rt.books.experiments;
  c.notes = rt.notes;
  c.user_decisions = rt.user_decisions;
  c.human_changes = rt.human_changes;
  c.last_message = rt.last_text;
  return c;
}

namespace {

// An empty result is a normal outcome. Stops and reached limits are reported through failure, so
// the caller must test that before using the images.
std::vector<conversation::ImagePart> fresh_images(Runtime& rt, Result<std::monostate>& failure) {
  std::vector<conversation::ImagePart> images;
  if (provider::entry(rt.provider).id == "perplexity" || !rt.scope.allow_images || !rt.vision.sends_images()) return images;
  const FreshImageBudget budget = fresh_image_budget(rt.provider);
  std::vector<std::string> names;
  // Names keep the scope's order, and cameras missing from the snapshot don't use up the budget.
  for (const auto& name : rt.scope_cameras)
    for (const auto& camera : rt.latest_context.snapshot.cameras)
      if (camera.info.id == name && names.size() < budget.cameras) {
        names.push_back(name);
        break;
      }
  std::uint64_t total = 0;
  tools::read::ReadOptions options(tools::exec::Audience::model);
  // The aliasing constructor points at the stop flag while sharing ownership of the control
  // object, so the flag outlives the read.
  options.stop = std::shared_ptr<const std::atomic<bool>>(rt.control.shared_ptr(), &rt.shared().stop);
  for (const auto& name : names) {
    if (rt.stopped()) {
      failure = unexpected(Error(kStopped));
      return images;
    }
    limits::ToolImpact one;
    one.images = 1;
    if (auto reached = rt.limiter.check_tool(rt.now_ms(), one)) {
      failure = unexpected(reached->error());
      return images;
    }
    // Counted before the read, so a camera whose read then fails has still used one image of the
    // limit.
    rt.limiter.add_image();
    const std::uint64_t now = rt.now_ms();
    const std::uint64_t end = rt.limiter.started_ms() + rt.limiter.limits().max_wall_ms;
    // The read gets what is left of the task's wall time: started at 1000 with 60000 allowed, at
    // 41000 it has 20000 ms. Past the end it gets 0, since the unsigned difference would wrap.
    options.time_left = std::chrono::milliseconds(end > now ? end - now : 0);
    tools::ToolCall inspect{"inspect_frame",
                            {{"camera", name}, {"fresh", 0}, {"max_dimension", 1280}, {"region", nullptr}, {"include_image", true}}};
    auto read = tools::read::run_read(*rt.host, rt.latest_context, inspect, options);
    if (!read) continue;
    for (const auto& image : read->images) {
      total += segment::base64_size(image.data ? image.data->size() : 0);
      // The image that crosses the byte budget is dropped and the remaining cameras are not read;
      // those already collected are kept.
      if (total > budget.base64_bytes) return images;
      auto part = conversation::ImagePart::make(image.caption, image.mime, image.data ? *image.data : std::string(), image.width,
                                                image.height);
      rt.events(TaskEvent{ProgressEvent{ProgressEvent::Image{part}}});
      images.push_back(std::move(part));
    }
  }
  return images;
}

}  // namespace

Result<std::monostate> roll_over_segment(Runtime& rt, segment::RolloverReason reason,
                                         const std::map<std::string, std::string>& aliases) {
  if (!rt.conversation) return unexpected(Error("The task has no conversation to continue."));
  if (auto ok = rt.conversation->check_invariant(); !ok) return ok;
  if (auto observed = rt.observe_humans(); !observed) return observed;
  if (auto reached = rt.wall_reached(rt.now_ms())) return unexpected(reached->error());

  Result<std::monostate> failure = std::monostate{};
  auto images = fresh_images(rt, failure);
  if (!failure) return failure;

  const segment::Checkpoint checkpoint = gather_checkpoint(rt);
  // The number stops at the largest 32-bit value instead of wrapping to 0.
  const std::uint32_t next =
      rt.segment < std::numeric_limits<std::uint32_t>::max() ? rt.segment + 1 : std::numeric_limits<std::uint32_t>::max();
  auto rendered = checkpoint.render(next, rt.latest_context.zone.rfc3339(static_cast<std::int64_t>(rt.now_ms())));
  if (!rendered) return unexpected(std::move(rendered).error());
  auto fresh = segment::rollover(*rt.conversation, *rendered, images);
  if (!fresh) return unexpected(std::move(fresh).error());

  // From here the rollover takes effect: an earlier return leaves the old conversation and segment
  // number in place, while a failed log write below returns with the new ones already set.
  const std::uint32_t from = rt.segment;
  rt.conversation.emplace(std::move(*fresh));
  rt.human_change_notes.clear();
  rt.checkpoint_images = std::move(images);
  rt.segment = next;
  rt.segment_requests = 0;
  if (auto written = rt.log_record("rollover", {{"from", from},
                                                {"to", next},
                                                {"reason", segment::reason_name(reason)},
                                                {"checkpoint_sha256", rendered->sha256}});
      !written)
    return written;
  rt.notice(fmt::format("Continuing in segment {} with a fresh capture checkpoint.", next));
  rt.scope_cameras = scope_camera_names(rt.scope.cameras, aliases);
  return std::monostate{};
}

}  // namespace rudivedava::assistant::run
