/*
 * Draws the capture panel's list of scheduled jobs and turns a job's numbers into a progress share
 * and short texts. jobs_section decides whether anything shows at all, builds the heading with its
 * refresh control, and hands each job to job_card, which asks the number functions for its bar,
 * counts and countdown. Nothing here keeps state: the clock comes in with the model, and a press
 * leaves as a RefreshJobs or CancelJob message.
 */
#include "gui/features/scheduled_jobs/scheduled_jobs_view.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/pieces/pieces_impl.hpp"
#include "gui/toolkit/ui/progress.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::scheduled_jobs {

using pieces::column;
using Element = ui::Element<Msg>;
using pieces::kCardWidth;
using pieces::middle_cut;
using pieces::paragraph;
using pieces::sided;
using pieces::spread;
using pieces::text;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;

namespace {

// The small 12-point buttons of the section: padding 3 above and below, 8
// at the sides.
std::unique_ptr<button::Button<Msg>> small_button(std::string label, std::optional<Msg> on_press,
                                                      const Palette& p, FontWeight weight) {
  // The text's colour depends on whether on_press holds a message, and the text needs the label,
  // so both are read here before the moves below empty them. The 8 at the sides is 5 from sided
  // plus the button's own padding of 3.
  auto b = std::make_unique<button::Button<Msg>>(sided<Msg>(text<Msg>(label, 12, on_press ? p.text : p.text_secondary, weight), 5));
  b->padding = 3;
  b->style = style::secondary;
  b->label = std::move(label);
  b->on_press = std::move(on_press);
  return b;
}

// There is no default case, so a compiler that checks enum switches can point out a new status;
// until it gets a case of its own it would take the secondary colour, as cancelled does.
Color status_colour(scheduling::JobStatus status, const Palette& p) {
  switch (status) {
    case scheduling::JobStatus::complete: return p.ink(p.success);
    case scheduling::JobStatus::running:
    case scheduling::JobStatus::pending: return p.accent_text;
    case scheduling::JobStatus::failed: return p.ink(p.danger);
    case scheduling::JobStatus::cancelled: break;
  }
  return p.text_secondary;
}

Element job_card(const scheduling::CaptureJob& job, std::chrono::system_clock::time_point now, const Palette& p) {
  auto col = column<Msg>(6);
  col->push(spread<Msg>(text<Msg>(fmt::format("Job {}", job.id), 13, p.text, FontWeight::medium),
                        text<Msg>(capitalize(scheduling::status_word(job.status)), 11, status_colour(job.status, p))));
  auto bar = std::make_unique<ui::ProgressBar<Msg>>(0.0f, 1.0f, job_progress(job));
  bar->bar = p.accent;
  bar->label = fmt::format("Job {} progress", job.id);
  col->push(std::move(bar));
  col->push(text<Msg>(job_counts(job), 11, p.text_secondary));
  // The path is cut to the width left inside the card: 24 is its padding of 12 on both sides, so
  // the two must change together.
  col->push(std::make_unique<ui::Text<Msg>>(
      middle_cut(job.output, kCardWidth - 24, 11), Font{FontFamily::monospace, 11},
      [c = p.text_secondary](const Palette&) { return c; }));
  // A job that is no longer active has no next frame to count down to and nothing to stop, so the
  // whole row is left out.
  if (job.active()) {
    auto stop = small_button("Stop", CancelJob{job.id}, p, FontWeight::regular);
    // Heard apart from the stream's Stop in the strip.
    stop->label = fmt::format("Stop job {}", job.id);
    col->push(spread<Msg>(text<Msg>(next_frame_text(remaining_ms(job.next_at_ms, now)), 11, p.text_secondary), std::move(stop)));
  }
  // Shown whatever the status, so a job that is still active can carry an error too.
  if (job.error) col->push(paragraph<Msg>(*job.error, 11, p.ink(p.danger)));
  auto card = std::make_unique<ui::Container<Msg>>(std::move(col));
  card->padding = 12;
  card->width = ui::Length::fill();
  return ui::styled<Msg>(std::move(card), style::group_card);
}

}  // namespace

float job_progress(const scheduling::CaptureJob& job) {
  // The max keeps a count of 0 from dividing by zero: 0 captured of 0 gives 0 / 1, an empty bar.
  const float share = static_cast<float>(job.captured) / static_cast<float>(std::max<std::uint32_t>(job.count, 1));
  // More frames than planned still fill the bar exactly: 5 of 4 is 1.25 and becomes 1.
  return std::min(1.0f, share);
}

std::string job_counts(const scheduling::CaptureJob& job) {
  std::string out = fmt::format("{} / {} frames", job.captured, job.count);
  if (job.skipped > 0) out += fmt::format(" · {} skipped", job.skipped);
  if (job.retries > 0) out += fmt::format(" · {} retried", job.retries);
  return out;
}

std::uint64_t remaining_ms(std::uint64_t next_at_ms, std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  // A negative count cast to unsigned would wrap to a huge time and make every frame look due.
  if (since.count() < 0) return next_at_ms;
  const auto wall = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  // Compared before subtracting, because the unsigned difference would wrap for a frame already
  // due. A frame planned at 10500 with the clock at 9000 leaves 1500; at 11000 it leaves 0.
  return next_at_ms > wall ? next_at_ms - wall : 0;
}

std::string next_frame_text(std::uint64_t remaining) {
  // Tenths of a second from whole milliseconds, a tie going to the even
  // tenth, so the text never depends on how a double rounds.
  std::uint64_t tenths = remaining / 100;
  const std::uint64_t rest = remaining % 100;
  // 1250 is 12 tenths and 50 over, and 12 is even, so it stays 1.2; 1350 is 13 and 50 over, so it
  // goes up to 1.4. The carry reaches the seconds by itself: 1960 becomes 20 tenths, shown as 2.0.
  if (rest > 50 || (rest == 50 && tenths % 2 == 1)) ++tenths;
  return fmt::format("Next frame in {}.{} s", tenths / 10, tenths % 10);
}

ui::Element<Msg> jobs_section(const JobsModel& m, const Palette& p) {
  const bool listed = !m.jobs.empty();
  // Jobs already listed keep the section visible with the schedule switched off, so they can still
  // be followed and stopped.
  if (!m.schedule_on && !listed) return nullptr;
  Element trailing;
  if (m.refreshing) {
    // In the room of the button it stands in for.
    auto busy = std::make_unique<ui::Container<Msg>>(sided<Msg>(text<Msg>("Refreshing…", 12, p.text_secondary), 5));
    busy->padding = 3;
    trailing = std::move(busy);
  } else {
    // Without a selected camera the button gets no message, which also gives its text the
    // secondary colour.
    trailing = small_button("Refresh", m.camera_selected ? std::optional<Msg>(RefreshJobs{}) : std::nullopt, p,
                            FontWeight::medium);
  }
  auto section = column<Msg>(10);
  section->push(spread<Msg>(text<Msg>("Scheduled jobs", 11, p.text_secondary, FontWeight::semibold), std::move(trailing)));
  // Reached with an empty list only while the schedule switch is on, as the return above took the
  // other case.
  if (m.jobs.empty()) {
    section->push(text<Msg>("No scheduled captures for this camera.", 12, p.text_secondary));
    return section;
  }
  for (const auto& job : m.jobs) section->push(job_card(job, m.wall_now, p));
  return section;
}

}  // namespace rudivedava::gui::features::scheduled_jobs
