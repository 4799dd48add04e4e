#pragma once
// The capture panel's "Scheduled jobs" section: one card per job the
// session last reported, with its status, progress, counts, output and,
// while it runs, the time to its next frame and Stop; Refresh in the
// heading asks the session again.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/features/scheduled_jobs/messages/scheduled_jobs_messages.hpp"
#include "scheduling/jobs.hpp"

namespace rudivedava::gui::features::scheduled_jobs {

// The bar's filled share: min(1, captured / max(count, 1)) in 32-bit floats.
float job_progress(const scheduling::CaptureJob& job);
// "5 / 10 frames · 2 skipped · 1 retried", the last two only when above 0.
std::string job_counts(const scheduling::CaptureJob& job);
// The milliseconds to the next frame at `now`, never negative; the whole
// planned time when the clock reads before the epoch.
std::uint64_t remaining_ms(std::uint64_t next_at_ms, std::chrono::system_clock::time_point now);
// "Next frame in 1.5 s": one decimal, halves to the even digit.
std::string next_frame_text(std::uint64_t remaining);

struct JobsModel {
  bool schedule_on = false;  // capture on a schedule
  // The session's last job list.
  std::vector<scheduling::CaptureJob> jobs;
  bool camera_selected = false;
  bool refreshing = false;  // a job list refresh is under way
  std::chrono::system_clock::time_point wall_now{};
};

// The section, or none when schedules are off and no job is listed.
ui::Element<Msg> jobs_section(const JobsModel& m, const Palette& p);

}  // namespace rudivedava::gui::features::scheduled_jobs
