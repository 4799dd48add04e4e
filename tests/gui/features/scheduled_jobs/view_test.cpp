// The scheduled jobs section: how a job's JSON reads with its defaults, the
// progress, counts and count-down texts, and the section as a screen reader
// finds it (when it shows, Refresh and Stop, the statuses).
#include "gui/features/scheduled_jobs/scheduled_jobs_view.hpp"
#include "gui/toolkit/ui/map.hpp"

#include <gtest/gtest.h>

#include "gui/capture/screen_reader.hpp"

namespace rudivedava::gui::features::scheduled_jobs {
namespace {

using namespace std::chrono_literals;
using testing::find;
using testing::nodes_of;
using json::Value;

const std::chrono::system_clock::time_point wall{std::chrono::milliseconds(1'800'000'000'000)};

Message lift(Msg m) { return msg::ScheduledJobs{std::move(m)}; }

TEST(JobCards, MissingOrMistypedFieldsTakeTheirDefaults) {
  const JobCard blank = read_job(Value::object());
  EXPECT_EQ(blank.id, 0u);
  EXPECT_EQ(blank.status, "unknown");
  EXPECT_EQ(blank.count, 1u);
  EXPECT_EQ(blank.output, "");
  EXPECT_FALSE(blank.error);

  const JobCard odd = read_job(Value{{"id", -3}, {"status", 7}, {"captured", 2.5}, {"count", "10"},
                                     {"skipped", 4}, {"next_at_ms", 1e3}, {"error", nullptr}, {"output", "/c/{seq}.png"}});
  EXPECT_EQ(odd.id, 0u) << "negative";
  EXPECT_EQ(odd.status, "unknown") << "not a string";
  EXPECT_EQ(odd.captured, 0u) << "fractional";
  EXPECT_EQ(odd.count, 1u) << "a string";
  EXPECT_EQ(odd.skipped, 4u);
  EXPECT_EQ(odd.next_at_ms, 0u) << "a double is no whole number";
  EXPECT_FALSE(odd.error);
  EXPECT_EQ(odd.output, "/c/{seq}.png");
  EXPECT_EQ(read_job(Value{{"id", std::uint64_t{18'446'744'073'709'551'615u}}}).id, 18'446'744'073'709'551'615u);
  EXPECT_EQ(read_job(Value::array()).status, "unknown");
}

TEST(JobCards, ProgressAndCounts) {
  struct Case {
    std::uint64_t captured, count, skipped, retries;
    float progress;
    std::string counts;
  };
  const Case cases[] = {
      {5, 10, 0, 0, 0.5f, "5 / 10 frames"},
      {5, 10, 2, 1, 0.5f, "5 / 10 frames · 2 skipped · 1 retried"},
      {5, 10, 0, 3, 0.5f, "5 / 10 frames · 3 retried"},
      {0, 0, 0, 0, 0.0f, "0 / 0 frames"},
      {7, 3, 0, 0, 1.0f, "7 / 3 frames"},
      {1, 3, 0, 0, 1.0f / 3.0f, "1 / 3 frames"},
  };
  for (const Case& c : cases) {
    JobCard j;
    j.captured = c.captured;
    j.count = c.count;
    j.skipped = c.skipped;
    j.retries = c.retries;
    EXPECT_EQ(job_progress(j), c.progress) << c.counts;
    EXPECT_EQ(job_counts(j), c.counts);
  }
}

TEST(JobCards, TheCountDownNeverGoesBelowZeroAndRoundsHalvesToEven) {
  const std::uint64_t now_ms = 1'800'000'000'000;
  EXPECT_EQ(remaining_ms(now_ms + 1500, wall), 1500u);
  EXPECT_EQ(remaining_ms(now_ms - 1, wall), 0u);
  EXPECT_EQ(remaining_ms(5000, std::chrono::system_clock::time_point{-1s}), 5000u) << "a clock before the epoch";
  struct Case {
    std::uint64_t ms;
    std::string text;
  };
  for (const Case& c : {Case{1500, "Next frame in 1.5 s"}, Case{1250, "Next frame in 1.2 s"},
                        Case{1350, "Next frame in 1.4 s"}, Case{1251, "Next frame in 1.3 s"},
                        Case{0, "Next frame in 0.0 s"}, Case{49, "Next frame in 0.0 s"},
                        Case{59'950, "Next frame in 60.0 s"}})
    EXPECT_EQ(next_frame_text(c.ms), c.text) << c.ms;
}

JobsModel listing(Value jobs) {
  JobsModel m;
  m.jobs = std::move(jobs);
  m.camera_selected = true;
  m.wall_now = wall;
  return m;
}

TEST(JobsSection, ShownWhileSchedulingOrWithJobs) {
  JobsModel m;
  EXPECT_FALSE(jobs_section(m, Palette::from(style::theme_for(true, false, false)))) << "no section, no space";
  m.schedule_on = true;
  m.camera_selected = true;
  auto nodes = nodes_of([&](const Palette& p) { return ui::map(jobs_section(m, p), lift); });
  EXPECT_TRUE(find(nodes, "No scheduled captures for this camera."));
  ASSERT_TRUE(find(nodes, "Refresh"));
  EXPECT_FALSE(find(nodes, "Refresh")->disabled);

  m.refreshing = true;
  nodes = nodes_of([&](const Palette& p) { return ui::map(jobs_section(m, p), lift); });
  EXPECT_TRUE(find(nodes, "Refreshing…"));
  EXPECT_FALSE(find(nodes, "Refresh"));

  m.refreshing = false;
  m.jobs = Value{{"not", "a list"}};
  nodes = nodes_of([&](const Palette& p) { return ui::map(jobs_section(m, p), lift); });
  EXPECT_TRUE(find(nodes, "Scheduled jobs")) << "a list that does not read leaves the heading";
  EXPECT_FALSE(find(nodes, "No scheduled captures for this camera."));
}

TEST(JobsSection, StatusesStopAndRefreshWithoutACamera) {
  const std::uint64_t now_ms = 1'800'000'000'000;
  auto m = listing(Value::array({Value{{"id", 4}, {"status", "running"}, {"captured", 5}, {"count", 10},
                                       {"next_at_ms", now_ms + 1500}},
                                 Value{{"id", 5}, {"status", "complete"}},
                                 Value{{"id", 6}, {"status", "failed"}, {"error", "storage is full"}},
                                 Value{{"id", 7}, {"status", "cancelled"}}, Value::object()}));
  m.camera_selected = false;
  const auto nodes = nodes_of([&](const Palette& p) { return ui::map(jobs_section(m, p), lift); });
  for (const char* t : {"Job 4", "Running", "Next frame in 1.5 s", "Complete", "Failed", "storage is full",
                        "Cancelled", "Job 0", "Unknown"})
    EXPECT_TRUE(find(nodes, t)) << t;
  ASSERT_TRUE(find(nodes, "Refresh"));
  EXPECT_TRUE(find(nodes, "Refresh")->disabled) << "no camera to ask";
  std::size_t stops = 0;
  for (const auto& n : nodes)
    if (n.label.starts_with("Stop")) {
      EXPECT_EQ(n.label, "Stop job 4") << "heard with its job";
      ++stops;
      EXPECT_FALSE(n.disabled) << "a running job can be stopped without a selection";
    }
  EXPECT_EQ(stops, 1u) << "only the running job has Stop";
  const auto* bar = find(nodes, "Job 4 progress");
  ASSERT_TRUE(bar && bar->numeric);
  EXPECT_EQ(bar->numeric->value, 0.5);
  EXPECT_EQ(bar->role, platform::Role::progress_indicator);
}

}  // namespace
}  // namespace rudivedava::gui::features::scheduled_jobs
