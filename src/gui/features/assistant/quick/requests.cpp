// The operations of the Quick Command that start work: each checks its
// guards, records what the sheet shows while the work is in flight and
// hands the work to the runner; and the two through which every request,
// event and failure reaches the person.
#include <limits>

#include <fmt/format.h>

#include "assistant/prompt/prompt.hpp"
#include "assistant/provider/catalogue.hpp"
#include "gui/features/assistant/quick/quick.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::quick {

namespace {

using rudivedava::assistant::usage::saturating_add;

// An Images entry counts its title and detail here; its pictures are weighed apart by image_bytes.
// The other kinds of entry count their text.
std::size_t text_bytes(const TranscriptEntry& e) {
  return std::visit(
      [](const auto& v) -> std::size_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, entry::Images>) {
          return v.title.size() + v.detail.size();
        } else {
          return v.text.size();
        }
      },
      e);
}

// Decoded pixels at four bytes each, plus the encoded bytes if they are held. A decoded 1920 by
// 1080 picture counts 8,294,400 bytes before its encoded data. Widening the width first keeps the
// product in 64 bits, and the sum stops at the maximum instead of wrapping.
std::uint64_t image_bytes(const sheet::SheetImage& image) {
  const std::uint64_t pixels = image.image ? std::uint64_t{image.width} * image.height * 4 : 0;
  return saturating_add(pixels, image.data ? image.data->size() : 0);
}

}  // namespace

// Replaces the error and clears what belonged to an earlier one, so that an old provider message
// or retry never stands beside the new text.
void QuickCommand::show_error(std::string text) {
  error = tools::redact::for_output_text(text);
  provider_message.reset();
  retry_request.reset();
}

void QuickCommand::show_error_str(std::string_view text) { show_error(std::string(text)); }

void QuickCommand::push_transcript(TranscriptEntry e) {
  transcript.push_back(std::move(e));
  std::size_t text = 0;
  for (const auto& t : transcript) text += text_bytes(t);
  std::size_t drop = 0;
  // Counts how many of the oldest entries must go until both limits hold. The new entry is already
  // in the list, so one whose own text is over the limit is dropped too, and the transcript may
  // end up empty.
  while (drop < transcript.size() && (transcript.size() - drop > kMaxTranscriptEntries || text > kMaxTranscriptText))
    text -= text_bytes(transcript[drop++]);
  transcript.erase(transcript.begin(), transcript.begin() + static_cast<std::ptrdiff_t>(drop));

  std::uint64_t images = 0;
  for (const auto& t : transcript)
    if (const auto* i = std::get_if<entry::Images>(&t))
      for (const auto& image : i->images) images = saturating_add(images, image_bytes(image));
  // The oldest pictures go first; their entries stay with title and detail.
  for (auto& t : transcript) {
    if (images <= kMaxTranscriptImageBytes) break;
    auto* i = std::get_if<entry::Images>(&t);
    if (i == nullptr) continue;
    std::size_t removed = 0;
    while (removed < i->images.size() && images > kMaxTranscriptImageBytes) {
      const std::uint64_t bytes = image_bytes(i->images[removed++]);
      // The total may have stopped at its maximum, so a subtraction could pass zero; it is held at
      // 0 instead of wrapping to a huge number.
      images = bytes > images ? 0 : images - bytes;
    }
    i->images.erase(i->images.begin(), i->images.begin() + static_cast<std::ptrdiff_t>(removed));
  }
}

void QuickCommand::send(Instant now) {
  if (screenshot) return;
  if (auto refused = rudivedava::assistant::prompt::validate_prompt(prompt); !refused)
    return show_error(refused.error().message());
  if (!settings.provider) return show_error_str("Choose an AI provider in Settings before sending a request.");
  // The plan is checked before it is copied into the request below.
  check_plan();
  generation = raised(generation);
  error.reset();
  provider_message.reset();
  // Takes the text out of the composer; if the job does not start, it is put back so that the
  // person loses nothing.
  std::string text = std::exchange(prompt, std::string());
  retry_request.reset();
  rudivedava::assistant::agent::PlanRequest request;
  request.text = text;
  request.plan = plan;
  request.conversation = conversation;
  request.allow_images = see_images;
  request.allow_data = read_rows;
  // One flag with two holders: the job reads it and the pending turn keeps it, so setting it there
  // reaches the running request.
  auto stop = std::make_shared<rudivedava::assistant::agent::Stop>(false);
  auto events = runner::turn(services, settings, std::move(request), drafts.snapshot(), stop);
  if (!events) {
    prompt = std::move(text);
    show_error_str(kCouldNotStart);
  } else {
    push_transcript(entry::Request{text});
    status = fmt::format("Asking {}…", rudivedava::assistant::provider::entry(*settings.provider).name);
    // Keeps the usage and the plan as they were when the request left, next to the new generation.
    turn.emplace(PendingTurn{usage, std::move(*events), std::move(text), plan, std::move(stop), generation, false});
  }
  if (!context) gather_context(now);
}

// `revision` is the plan the person was looking at. If the plan has changed since, nothing runs
// and the reason shows both as error and as status.
void QuickCommand::run_plan(std::uint64_t revision) {
  if (screenshot) return;
  if (revision != plan.revision()) {
    show_error_str(kPlanChanged);
    status = error.value_or("");
    return;
  }
  const auto& steps = plan.steps();
  // The emptiness test is needed because all_of is true for an empty list. Each step must have a
  // check that passed, which also makes the dereference of `checked` below valid.
  const bool ready = idle() && context && !steps.empty() && std::all_of(steps.begin(), steps.end(), [](const PlanStep& s) {
                       return s.checked && s.checked->passes();
                     });
  if (!ready) {
    if (auto blocking = attention_text(*this)) show_error(std::move(blocking->second));
    return;
  }
  std::vector<tools::exec::Checked> approved;
  for (const auto& s : steps) approved.push_back(*s.checked);
  // The approvals and the calls are both taken from the same unchanged plan. The runner gets a
  // copy of the calls, while the job record keeps this one.
  std::vector<tools::check::PlanStep> calls = plan.calls();
  auto stop = std::make_shared<rudivedava::assistant::agent::Stop>(false);
  auto events = runner::apply(services, calls, std::move(approved), drafts.snapshot(), stop);
  if (!events) return show_error_str(kCouldNotStart);
  error.reset();
  provider_message.reset();
  status = "Checking the reviewed plan…";
  step_notes.clear();
  run.emplace(ApplyJob{std::move(*events), std::move(calls), std::move(stop)});
}

Outcome QuickCommand::export_plan() {
  if (screenshot || exporting || export_document) return outcome::None{};
  tools::plan::PlanDocument document = plan.document();
  // A plan that cannot be written shows why before any dialog.
  if (auto refused = runner::export_refusal(document)) {
    show_error(std::move(*refused));
    return outcome::None{};
  }
  // Holds the document while the path is asked for, so later edits of the plan do not reach the
  // file. While it is set, a second export is refused.
  export_document = std::move(document);
  return outcome::AskExportPath{export_dialog()};
}

void QuickCommand::export_to(std::optional<std::string> path) {
  // Emptied before anything else, so a cancelled dialog also leaves the sheet ready for another
  // export.
  auto document = std::exchange(export_document, std::nullopt);
  if (!document || !path || screenshot) return;  // cancelled: nothing is written
  auto written = runner::export_plan(services, std::move(*path), std::move(*document));
  if (!written) return show_error_str(kCouldNotStart);
  exporting = std::move(*written);
}

void QuickCommand::gather_context(Instant now) {
  if (screenshot || gathering) return;
  // The time is noted before the start is tried, so a failed start counts as a request too.
  context_requested_at = now;
  auto gathered = runner::gather(services);
  if (!gathered) return show_error_str(kCouldNotStart);
  gathering = std::move(*gathered);
}

}  // namespace rudivedava::gui::features::assistant::quick
