/*
 * Runs the sheet's blocking work on other threads and hands the answers back as values. For a
 * task, start launches a thread that calls the services, turns each runtime event through forward
 * into a sheet event, and closes with one Finished event built from the outcome. For a review job,
 * start_job launches a thread that calls perform and sends its single result. Task thread and
 * sheet share the approver, the finished flag and the event channel. The window's stop token
 * reaches a task through its run control and a review job through its cancel flag.
 */
#include "gui/features/assistant/tasks_worker/tasks_worker.hpp"

#include "assistant/http/provider_error.hpp"
#include "hubs/image/image.hpp"
#include "runtime/threads.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::tasks_worker {

namespace {

constexpr std::uint32_t kMaxPictureSide = 2048;
// 1.5 × 1024 × 1024, compared with the encoded bytes as received, not with the decoded pixels.
constexpr std::size_t kMaxPictureBytes = 1'572'864;

// Merges lambdas into one visitor for std::visit. The visits here have no catch-all lambda, so a
// new variant alternative that no lambda accepts stops the build instead of being dropped
// silently.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// Success leaves both fields empty, so an error being present is what marks a failed task.
event::Finished finished_event(const Result<run::FinalReport>& outcome) {
  event::Finished out;
  if (outcome) return out;
  const Error& e = outcome.error();
  out.error = tools::redact::for_output_text(e.message());
  // Only errors that carry a provider record get this second text. The shape is tested step by
  // step because details may be no object, lack the key or hold something other than a string; in
  // those cases provider_message stays empty.
  if (const auto* provider = e.record<rudivedava::assistant::http::ProviderError>()) {
    const json::Value details = provider->details();
    if (details.is_object() && details.contains("provider_message") && details["provider_message"].is_string())
      out.provider_message = details["provider_message"].get<std::string>();
  }
  return out;
}

// Ends every record with a newline, the last one included. No records gives an empty string, which
// perform still reports as a log read successfully.
std::string join_records(const std::vector<json::Value>& records) {
  std::string text;
  for (const auto& r : records) {
    text += json::dump(r);
    text += '\n';
  }
  return text;
}

}  // namespace

event::Image image_event(const std::string& camera, const std::string& media_type, std::string_view bytes,
                         std::uint32_t width, std::uint32_t height) {
  // The metadata is filled in first and returned on every path, so an image that cannot be shown
  // still appears with its camera, type and size. The byte count is the encoded length.
  event::Image out{tools::redact::for_output_text(camera), media_type, bytes.size(), width, height, std::nullopt};
  // Tests the declared size before any decoding. At the limit, 2048 × 2048 pixels at 4 bytes each
  // make a 16 MiB RGBA buffer.
  const bool decodable = (media_type == "image/png" || media_type == "image/jpeg") && width >= 1 &&
                         width <= kMaxPictureSide && height >= 1 && height <= kMaxPictureSide &&
                         bytes.size() <= kMaxPictureBytes;
  if (!decodable) return out;
  auto frame = hubs::image::decode(bytes);
  // The decoded frame must match the declaration and hold exactly three bytes per pixel. The loop
  // below relies on this: it reads i + 1 and i + 2 without a bounds check.
  if (!frame || frame->width != width || frame->height != height || frame->pixel_format != hubs::image::kRgb8 ||
      frame->data.size() != std::size_t{width} * height * 3)
    return out;
  Picture p{width, height, {}};
  p.rgba.reserve(std::size_t{width} * height * 4);
  // Widens RGB to RGBA with full opacity: a 2 × 1 picture goes from 6 bytes to 8.
  for (std::size_t i = 0; i < frame->data.size(); i += 3) {
    p.rgba.insert(p.rgba.end(), {frame->data[i], frame->data[i + 1], frame->data[i + 2], 0xFF});
  }
  out.picture = std::move(p);
  return out;
}

// Approval requests and usage reports yield none, and start's sink then sends nothing. The
// runtime's Finished becomes a Summary here; the sheet's own Finished comes only from start, after
// the run has returned.
std::optional<Event> forward(const run::TaskEvent& task_event) {
  return std::visit(
      Overload{
          [](const run::RunStatus& s) -> std::optional<Event> { return event::Status{s}; },
          [](const run::TaskEvent::SettingChanges& c) -> std::optional<Event> { return event::Changes{c.changes}; },
          [](const run::TaskEvent::Finished& f) -> std::optional<Event> { return event::Summary{f.report}; },
          [](const rudivedava::assistant::approval::ApprovalRequest&) -> std::optional<Event> { return std::nullopt; },
          [](const run::ProgressEvent& p) -> std::optional<Event> {
            return std::visit(
                Overload{
                    [](const run::ProgressEvent::Text& t) -> std::optional<Event> { return event::Text{t.text}; },
                    [](const run::ProgressEvent::Notice& n) -> std::optional<Event> { return event::Notice{n.text}; },
                    [](const run::ProgressEvent::UsageReport&) -> std::optional<Event> { return std::nullopt; },
                    [](const run::ProgressEvent::Image& i) -> std::optional<Event> {
                      return image_event(i.image.label, i.image.mime, i.image.bytes(), i.image.width, i.image.height);
                    },
                    [](const run::ProgressEvent::ToolResult& r) -> std::optional<Event> {
                      return event::Action{r.call.name, r.call.args, r.content};
                    },
                    [](const run::ProgressEvent::Step& s) -> std::optional<Event> { return event::Step{s.step}; },
                },
                p.v);
          },
      },
      task_event.v);
}

Result<WorkerHandle, std::string> start(runtime::Threads& threads, std::shared_ptr<const Services> services,
                                        rudivedava::assistant::settings::Settings settings, run::RunRequest request) {
  run::RunControl control;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto [tx, rx] = Bounded<Event>::make(kEventCapacity);
  auto [channel, inbox] = rudivedava::assistant::approval::ChannelApprover::make();
  auto approver = std::make_shared<GuiApprover>(std::move(channel), std::make_shared<Secrets>());
  auto sender = std::make_shared<Bounded<Event>::Sender>(std::move(tx));
  try {
    // The thread holds its own reference to the services, so they last as long as the task. The
    // lambda is mutable because it moves settings and request into the run and resets its sender.
    threads.start(kTaskThread, [services, settings = std::move(settings), request = std::move(request), sender, control,
                                approver, finished](std::stop_token stop) mutable {
      // The window closing stops the task as the Stop button does.
      std::stop_callback on_stop(stop, [control] { control.stop(); });
      const run::EventSink sink = [&](const run::TaskEvent& e) {
        if (auto forwarded = forward(e)) sender->send(std::move(*forwarded), stop);
      };
      // A starting value only: a returned result or either handler below replaces it.
      Result<run::FinalReport> outcome = unexpected(Error(kNoTaskWorker));
      try {
        outcome = services->run(std::move(settings), std::move(request), control, approver, sink);
      } catch (const Error& e) {
        // Keeps the whole Error, so finished_event can still find a provider record in it; the
        // handler below has only a message to keep.
        outcome = unexpected(e);
      } catch (const std::exception& e) {
        outcome = unexpected(Error(e.what()));
      }
      // No secret typed for this task outlives it.
      approver->secrets()->clear();
      // Set before the last send, which may have to wait. A true flag therefore does not mean the
      // sheet has read every event; Finished may still be on its way.
      finished->exchange(true);
      // The one Finished waits for room like every event, unless the
      // window is closing.
      sender->send(finished_event(outcome), stop);
      sender.reset();
    });
  } catch (const std::exception&) {
    return unexpected(std::string(kNoTaskWorker));
  }
  return WorkerHandle{std::move(rx), std::move(inbox), std::move(control), std::move(approver), std::move(finished)};
}

// Takes the job by value so that each branch can move out of it. Failures the services return
// become result values; exceptions pass through to the caller.
ReviewResult perform(const Services& services, ReviewJob job, const std::shared_ptr<std::atomic<bool>>& cancel) {
  return std::visit(
      Overload{
          [&](job::Apply& a) -> ReviewResult {
            // The review is lent to apply and moved only afterwards. It goes back on failure too,
            // so the sheet can tell which item the answer belongs to.
            auto applied = services.apply(a.steps, a.approved, a.review, cancel);
            if (!applied) return result::Applied{unexpected(applied.error().text()), std::move(a.review)};
            return result::Applied{std::move(*applied), std::move(a.review)};
          },
          [&](job::LatestRun&) -> ReviewResult {
            auto runs = services.runs();
            if (!runs) return result::LatestRun{unexpected(std::string(runs.error().what()))};
            // Takes the first run that is neither complete nor active, in the order runs() gives,
            // without sorting. For a list of active, complete, interrupted it returns the third.
            for (auto& r : *runs)
              if (!r.complete && !r.active) return result::LatestRun{std::optional(std::move(r))};
            // Finding no such run is a success holding an empty optional, distinct from the error
            // above.
            return result::LatestRun{std::optional<rudivedava::assistant::log::RunSummary>()};
          },
          [&](job::ReadLog& r) -> ReviewResult {
            auto records = services.read_log(r.run_id);
            if (!records) return result::Log{records.error().what(), false};
            return result::Log{join_records(*records), true};
          },
          [&](job::ExportLog& r) -> ReviewResult {
            auto path = services.export_log(r.run_id);
            if (!path) return result::Exported{unexpected(std::string(path.error().what()))};
            return result::Exported{std::move(*path)};
          },
          [&](job::PlanRestore& r) -> ReviewResult {
            auto ctx = services.gather();
            if (!ctx) return result::PlanFailed{ctx.error().what()};
            // Reads the effects before the next line moves the record away. The calls are then
            // copied into the review, since the plan itself is moved into the result and both must
            // hold them.
            run::RestorePlan plan = run::restore(r.record.effects, *ctx);
            Review made_for{std::nullopt, std::move(r.record), plan.calls};
            return result::Plan{std::move(plan), std::move(made_for),
                                std::make_shared<const tools::context::Context>(std::move(*ctx))};
          },
          [&](job::PlanLeftover& r) -> ReviewResult {
            auto ctx = services.gather();
            if (!ctx) return result::PlanFailed{ctx.error().what()};
            auto plan = plan_leftover(r.record, r.leftover, *ctx);
            // A refusal to plan is answered in the same form as a failed gather, so the sheet
            // handles one kind of failure.
            if (!plan) return result::PlanFailed{plan.error()};
            Review made_for{std::move(r.leftover), std::move(r.record), plan->calls};
            return result::Plan{std::move(*plan), std::move(made_for),
                                std::make_shared<const tools::context::Context>(std::move(*ctx))};
          },
      },
      job);
}

Result<jobs::Channel<ReviewResult>::Receiver, std::string> start_job(runtime::Threads& threads,
                                                                     std::shared_ptr<const Services> services,
                                                                     ReviewJob job,
                                                                     std::shared_ptr<std::atomic<bool>> cancel) {
  auto [tx, rx] = jobs::Channel<ReviewResult>::make();
  try {
    threads.start(kReviewThread, [services, job = std::move(job), tx = std::move(tx), cancel](std::stop_token stop) mutable {
      // The window closing cancels an apply between its steps.
      std::stop_callback on_stop(stop, [cancel] { cancel->store(true); });
      try {
        tx.send(perform(*services, std::move(job), cancel));
      } catch (const std::exception&) {
        // Ends without a result: the sheet reports the worker gone.
      }
    });
  } catch (const std::exception&) {
    return unexpected(std::string(kNoReviewWorker));
  }
  return std::move(rx);
}

}  // namespace rudivedava::gui::features::assistant::tasks_worker
