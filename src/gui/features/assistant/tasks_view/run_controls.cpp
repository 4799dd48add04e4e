/*
 * Builds three blocks of the task sheet from a const State: the buttons that steer a task, the
 * last image the assistant was sent, and the meters of its budget. controls_view chooses one of
 * three button sets by whether a task is on view, has left a run behind or is still being set up.
 * Nothing here changes the state: a press or typed text becomes an Input lifted into Msg, and the
 * effect shows once the views are built again from the updated State. A control that may not be
 * used stays in place but is given no message.
 */
#include "gui/features/assistant/tasks_view/run_controls.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/format/format.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::assistant::tasks {

namespace {

using Element = ui::Element<Msg>;
using platform::Font;
using platform::FontFamily;
using ui::Length;
using run::RunPhase;

Element words(std::string text, float size = 13) {
  return std::make_unique<ui::Text<Msg>>(std::move(text), Font{FontFamily::sans, size}, nullptr);
}

// Gives the message when enabled and nullopt otherwise, so a button built from it has nothing to
// send. The caller makes the Input in both cases, so making one must have no effect of its own.
std::optional<Msg> when(bool enabled, Input input) {
  if (!enabled) return std::nullopt;
  return lift(std::move(input));
}

// Either sign is enough: a run that left no end summary is still known by its run id and keeps its
// closing buttons.
bool started(const State& s) { return s.summary || !s.status.run_id.empty(); }

// The upper row steers the run, the lower one sends it a message. Each main_lengths lists one
// length per pushed child in push order, so a control added to a row needs its length added at the
// same place.
Element running_controls(const State& s, const Palette& p) {
  const RunPhase phase = s.status.phase;
  auto first = kit::row<Msg>(7);
  auto stop_content = kit::row<Msg>(6);
  stop_content->push(icon<Msg>(Icon::stop_fill, p.text, 12));
  stop_content->push(words("Stop"));
  auto stop = padded_button(std::move(stop_content), "Stop assistant task",
                      "Stop the assistant. Review any recordings and capture schedules after the task.", 7, 10,
                      style::neutral, lift(input::Stop{}));
  stop->id = ui::named_id("assistant-task-stop");
  first->push(std::move(stop));
  // A task at rest offers Resume in the place of Pause. When something blocks it, the reason
  // replaces the usual description, so the button that cannot be pressed says why.
  if (phase == RunPhase::paused || phase == RunPhase::needs_user) {
    const auto blocker = s.resume_blocker();
    first->push(padded_button(words("Resume"), "Resume assistant task",
                              blocker.value_or("Continue within the task's original scope and limits."), 7, 10,
                              style::neutral, when(s.task_on_view() && !blocker, input::Resume{})));
  } else {
    // The remaining phases, stopping among them, keep the Pause button without a message, so the
    // row holds its four children in each phase.
    const bool pausable =
        phase == RunPhase::working || phase == RunPhase::waiting || phase == RunPhase::awaiting_approval;
    first->push(padded_button(words("Pause"), "Pause assistant task", std::nullopt, 7, 10, style::neutral,
                              when(s.task_on_view() && pausable, input::Pause{})));
  }
  first->push(spring());
  const bool camera = !s.cameras.empty();
  // The set is ordered by id, so this is the lowest id and not the camera checked first: with
  // "cam-b" checked before "cam-a", "cam-a" is sent. A task without cameras sends nullopt.
  std::optional<std::string> first_camera;
  if (camera) first_camera = *s.cameras.begin();
  first->push(padded_button(words("Take over"), camera ? "Take over camera control" : "Take over data capture control",
                      camera ? "Stop the assistant and open this camera in the inspector."
                             : "Stop the assistant and flush its captures so you can review the data manually.",
                      7, 10, style::neutral, lift(input::TakeOver{first_camera})));
  first->main_lengths = {Length::shrink(), Length::shrink(), Length::fill(), Length::shrink()};

  // One result governs the Return key, the send button and the icon's colour, so they cannot
  // disagree.
  const bool sendable = can_send(s);
  auto field = text_input::text_field<Msg>("Message the assistant…", s.message)
                   .with_label("Message the assistant")
                   .with_description(
                       "Delivered at the next round. Return sends this message; it never stops or "
                       "approves an action.")
                   .with_id(ui::named_id("assistant-task-message"))
                   .with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
                       [](const std::string& t) { return lift(input::Message{t}); }));
  if (sendable) field.with_on_submit(lift(input::SendMessage{}));
  field.input.text_size = 13;
  field.input.padding = {7, 10};
  auto second = kit::row<Msg>(7);
  second->push(std::make_unique<text_input::TextField<Msg>>(std::move(field)));
  auto send = padded_button(icon<Msg>(Icon::caret_right, sendable ? p.text : p.text_secondary, 14),
                            "Send message to assistant task", std::nullopt, 9, 9, style::neutral,
                            when(sendable, input::SendMessage{}));
  second->push(std::move(send));
  second->main_lengths = {Length::fill(), Length::shrink()};

  auto c = stack(8);
  c->push(std::move(first));
  c->push(std::move(second));
  return c;
}

// While a restore review is open, Restore and New task lose their messages, so neither can start
// over the review being read. Export log keeps its message.
Element finished_controls(const State& s) {
  auto c = stack(7);
  const bool reviewing = s.restore_review.has_value();
  // One restorable change is enough for the button. If none can be restored it is left out, not
  // merely disabled.
  if (std::any_of(s.changes.begin(), s.changes.end(), [](const ChangeEntry& e) { return e.restorable; }))
    c->push(padded_button(words("Restore settings…"), "Review assistant setting restoration", std::nullopt, 7, 10,
                          style::neutral, when(!reviewing, input::ReviewRestore{})));
  auto r = kit::row<Msg>(8);
  r->push(padded_button(words("Export log…"), "Export assistant task log", std::nullopt, 7, 10, style::plain,
                  lift(input::ExportLog{})));
  r->push(spring());
  r->push(padded_button(words("New task"), "New assistant task", std::nullopt, 7, 12, style::emphasis,
                        when(!reviewing, input::NewTask{})));
  r->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  c->push(std::move(r));
  return c;
}

// The blocker is asked for once, then shown as a note, used to dim the icon and used to withhold
// Start, so the stated reason and the button match.
Element start_controls(const State& s, const Palette& p) {
  auto c = stack(7);
  const auto blocker = s.start_blocker();
  if (blocker) c->push(note(*blocker, p));
  auto content = kit::row<Msg>(7);
  content->push(icon<Msg>(Icon::play_fill, blocker ? p.text_secondary : Color{1, 1, 1, 1}, 14));
  content->push(words("Start task"));
  auto start = padded_button(std::move(content), "Start assistant task",
                             "Begin this task with the cameras, dataset, destinations and hard limits shown above.", 8,
                             12, style::emphasis, when(!blocker, input::Start{}));
  start->id = ui::named_id("assistant-task-start");
  c->push(std::move(start));
  return c;
}

// Plain unsigned addition would wrap to a small number and make a nearly full meter look empty.
// Subtracting b from the maximum cannot wrap: with b = 10, an a above the maximum less 10 gives
// the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// Whole division drops the remainder: 3,599,999 ms is 3599 s and gives "59:59", while 3,661,000 ms
// is 3661 s and gives "1:01:01". Hours are not folded into days, so 25 hours reads "25:00:00".
std::string elapsed_text(std::uint64_t ms) {
  const std::uint64_t s = ms / 1000;
  if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::string data_text(std::uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (bytes < 1'048'576) return fmt::format("{:.1f} KiB", b / 1024);
  if (bytes < 1'073'741'824) return fmt::format("{:.1f} MiB", b / 1'048'576);
  return fmt::format("{:.2f} GiB", b / 1'073'741'824);
}

// Only spaces and bytes 9 to 13, tab to carriage return, count as blank. An empty message is blank
// too, as all_of holds for an empty range. Bytes of non-ASCII UTF-8 count as text.
bool can_send(const State& s) {
  const bool blank =
      std::all_of(s.message.begin(), s.message.end(), [](unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); });
  return !blank && s.status.phase != RunPhase::stopping;
}

// The running test comes first because a task on view may already have a run id; asked first,
// started would give it the closing buttons.
Element controls_view(const State& s, const Palette& p) {
  if (s.task_on_view()) return running_controls(s, p);
  if (started(s)) return finished_controls(s);
  return start_controls(s, p);
}

Element latest_view(const State& s, const Palette& p) {
  auto c = stack(6);
  c->push(caption("Latest view"));
  if (!s.latest_image) {
    auto r = kit::row<Msg>(8);
    r->push(icon<Msg>(Icon::chart_bar, p.text_secondary, 20));
    r->push(kit::text<Msg>("Measurements only", 13, p.text_secondary));
    c->push(soft_card(std::move(r), p));
  } else {
    const auto& image = *s.latest_image;
    std::string reading =
        fmt::format("{} · exact image sent to the assistant · {} × {}", image.camera, image.width, image.height);
    // An image can be recorded without a picture or with no pixels. Its camera and size are still
    // known, so the same reading then labels the replacement note as an image.
    if (image.picture && !image.picture->rgba.empty()) {
      // The pixels are copied into a buffer the view shares, so it does not point into the state,
      // whose latest image can be replaced.
      Image shown{image.picture->width, image.picture->height,
                  std::make_shared<const std::vector<std::uint8_t>>(image.picture->rgba)};
      // Fitted into its 240 × 150 box whole, scaled up or down.
      auto view = std::make_unique<ui::ImageView<Msg>>(std::move(shown));
      view->description = reading;
      view->width = Length::fixed(240);
      view->height = Length::fixed(150);
      view->fit = ui::ContentFit::contain;
      c->push(std::move(view));
    } else {
      c->push(accessibility::label::label<Msg>(note("Sent image preview unavailable.", p), platform::Role::image,
                                               std::move(reading)));
    }
    // The camera of the latest view wins over the image's own, which serves as the fallback.
    // Without a recorded time the "seen" part is left out.
    std::string seen = s.latest_view_camera.value_or(image.camera);
    if (s.latest_view_at) seen += fmt::format(" · seen {}", clock_text(s, *s.latest_view_at));
    c->push(note(std::move(seen), p));
  }
  if (!s.measurements.empty()) c->push(note(s.measurements, p));
  return c;
}

Element budget_view(const State& s, const Palette& p) {
  const auto& used = s.status.totals;
  const auto& l = s.limits;
  auto c = stack(8);
  c->push(caption("Task budget"));
  auto count = [&](std::string label, std::uint64_t u, std::uint64_t limit) {
    c->push(budget_meter(std::move(label), format::thousands(u), format::thousands(limit), p,
                         static_cast<double>(u), static_cast<double>(limit)));
  };
  auto size = [&](std::string label, std::uint64_t u, std::uint64_t limit) {
    c->push(budget_meter(std::move(label), data_text(u), data_text(limit), p, static_cast<double>(u),
                         static_cast<double>(limit)));
  };
  // Rounds are kept in both the status and its totals. The larger is shown, so the meter does not
  // lag behind when one of them does.
  count("Rounds", std::max(s.status.rounds, used.rounds), l.max_rounds);
  c->push(budget_meter("Time", elapsed_text(s.status.elapsed_ms), elapsed_text(l.max_wall_ms), p,
                       static_cast<double>(s.status.elapsed_ms), static_cast<double>(l.max_wall_ms)));
  if (!s.cameras.empty()) {
    count("Images", used.images, l.max_images);
    count("Captures", used.captures, l.max_captures);
  }
  size("Data", used.bytes, l.max_bytes);
  // Bytes already charged keep this row visible even when no dataset is chosen, so spent budget is
  // not hidden.
  if (s.dataset || used.data_bytes != 0) size("Export data", used.data_bytes, l.max_data_bytes);
  // Cost is shown only when both the spend and its limit are known; a known spend of 0 still
  // counts. Otherwise tokens stand in, all four counters against both token limits together: 1,000
  // input, 200 output, 3,000 cache read and 0 cache write against limits of 50,000 and 10,000 show
  // 4,200 of 60,000.
  const bool cost_row = used.cost_usd && l.max_cost_usd;
  if (cost_row) {
    c->push(budget_meter("Est. cost", fmt::format("${:.2f}", *used.cost_usd), fmt::format("${:.2f}", *l.max_cost_usd),
                         p, *used.cost_usd, *l.max_cost_usd));
  } else {
    const auto& u = used.usage;
    const std::uint64_t tokens =
        saturating_add(saturating_add(u.input, u.output), saturating_add(u.cache_read, u.cache_write));
    count("Tokens", tokens, saturating_add(l.max_input_tokens, l.max_output_tokens));
  }
  return c;
}

}  // namespace rudivedava::gui::features::assistant::tasks
