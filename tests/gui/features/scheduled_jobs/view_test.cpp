// The scheduled jobs section: the progress, counts and count-down texts,
// and the section as a screen reader finds it (when it shows, Refresh and
// Stop, the statuses).
#include "gui/features/scheduled_jobs/scheduled_jobs_view.hpp"
#include "gui/toolkit/ui/map.hpp"

#include <gtest/gtest.h>

#include "gui/features/capture_panel/view/screen_reader.hpp"
#include "gui/features/insets.hpp"

namespace rudivedava::gui::features::scheduled_jobs {
namespace {

using namespace std::chrono_literals;
using testing::find;
using testing::nodes_of;

// A fixed clock, the same instant as the now_ms of the tests below, so a job due at now_ms + 1500
// has exactly 1.5 s left.
const std::chrono::system_clock::time_point wall{std::chrono::milliseconds(1'800'000'000'000)};

// Wraps the section's own message in the application's, which is what ui::map needs to turn the
// section into an element that nodes_of can read.
Message lift(Msg m) { return msg::ScheduledJobs{std::move(m)}; }

TEST(JobCards, ProgressAndCounts) {
  struct Case {
    std::uint32_t captured, count, skipped, retries;
    float progress;
    std::string counts;
  };
  // A count of 0 gives progress 0 instead of a division by zero, and 7 of 3 stops at 1.0 while the
  // text still tells the true numbers. Skipped and retried frames are named only when there are
  // some, and leave the progress as it is.
  const Case cases[] = {
      {5, 10, 0, 0, 0.5f, "5 / 10 frames"},
      {5, 10, 2, 1, 0.5f, "5 / 10 frames · 2 skipped · 1 retried"},
      {5, 10, 0, 3, 0.5f, "5 / 10 frames · 3 retried"},
      {0, 0, 0, 0, 0.0f, "0 / 0 frames"},
      {7, 3, 0, 0, 1.0f, "7 / 3 frames"},
      {1, 3, 0, 0, 1.0f / 3.0f, "1 / 3 frames"},
  };
  for (const Case& c : cases) {
    scheduling::CaptureJob j;
    j.captured = c.captured;
    j.count = c.count;
    j.skipped = c.skipped;
    j.retries = c.retries;
    // Compared exactly, which is why the last row writes 1.0f / 3.0f: a rounded decimal such as
    // 0.33f would not be equal.
    EXPECT_EQ(job_progress(j), c.progress) << c.counts;
    EXPECT_EQ(job_counts(j), c.counts);
  }
}

TEST(JobCards, TheCountDownNeverGoesBelowZeroAndRoundsHalvesToEven) {
  const std::uint64_t now_ms = 1'800'000'000'000;
  EXPECT_EQ(remaining_ms(now_ms + 1500, wall), 1500u);
  // One millisecond late gives 0. The times are unsigned, so a plain subtraction would wrap to a
  // huge wait.
  EXPECT_EQ(remaining_ms(now_ms - 1, wall), 0u);
  // The clock is one second before the epoch and counts as 0, so 5000 remains 5000 and doesn't
  // become 6000.
  EXPECT_EQ(remaining_ms(5000, std::chrono::system_clock::time_point{-1s}), 5000u) << "a clock before the epoch";
  struct Case {
    std::uint64_t ms;
    std::string text;
  };
  // The text keeps one decimal. 1250 ms lies halfway between 1.2 and 1.3 and goes to the even
  // digit, 1.2; 1350 goes to 1.4 by the same rule; 1251 is past the half and gives 1.3. 59'950
  // rounds up across the whole second to 60.0 and stays in seconds.
  for (const Case& c : {Case{1500, "Next frame in 1.5 s"}, Case{1250, "Next frame in 1.2 s"},
                        Case{1350, "Next frame in 1.4 s"}, Case{1251, "Next frame in 1.3 s"},
                        Case{0, "Next frame in 0.0 s"}, Case{49, "Next frame in 0.0 s"},
                        Case{59'950, "Next frame in 60.0 s"}})
    EXPECT_EQ(next_frame_text(c.ms), c.text) << c.ms;
}

// Leaves the counts at their defaults; a test that needs progress or a due time sets them on the
// job it gets back.
scheduling::CaptureJob job(std::uint64_t id, scheduling::JobStatus status) {
  scheduling::CaptureJob j;
  j.id = id;
  j.status = status;
  return j;
}

// Sets the fixed clock along with the jobs, since the count-down text depends on the model's time.
// A test of the unselected state has to clear camera_selected itself.
JobsModel listing(std::vector<scheduling::CaptureJob> jobs) {
  JobsModel m;
  m.jobs = std::move(jobs);
  m.camera_selected = true;
  m.wall_now = wall;
  return m;
}

TEST(JobsSection, ShownWhileSchedulingOrWithJobs) {
  JobsModel m;
  // Without the schedule switch and without jobs the section is an empty element, so it can be
  // tested like a null pointer.
  EXPECT_FALSE(jobs_section(m, Palette::from(style::theme_for(true, false, false)))) << "no section, no space";
  m.schedule_on = true;
  m.camera_selected = true;
  auto nodes = nodes_of([&](const Palette& p) { return ui::map(jobs_section(m, p), lift); });
  EXPECT_TRUE(find(nodes, "No scheduled captures for this camera."));
  ASSERT_TRUE(find(nodes, "Refresh"));
  EXPECT_FALSE(find(nodes, "Refresh")->disabled);

  m.refreshing = true;
  // The nodes are a reading of one moment and have to be taken again after the model changes. That
  // "Refresh" is then not found also shows that find doesn't accept a label that merely begins
  // with the text.
  nodes = nodes_of([&](const Palette& p) { return ui::map(jobs_section(m, p), lift); });
  EXPECT_TRUE(find(nodes, "Refreshing…"));
  EXPECT_FALSE(find(nodes, "Refresh"));

}

// One job of each of four statuses, with no camera selected: a Stop needs only its job's list,
// while Refresh needs a camera to ask.
TEST(JobsSection, StatusesStopAndRefreshWithoutACamera) {
  const std::uint64_t now_ms = 1'800'000'000'000;
  // 5 of 10 frames gives the bar its 0.5, and a due time 1500 ms after the fixed clock gives "Next
  // frame in 1.5 s".
  auto running = job(4, scheduling::JobStatus::running);
  running.captured = 5;
  running.count = 10;
  running.next_at_ms = now_ms + 1500;
  auto failed = job(6, scheduling::JobStatus::failed);
  failed.error = "storage is full";
  auto m =
      listing({running, job(5, scheduling::JobStatus::complete), failed, job(7, scheduling::JobStatus::cancelled)});
  m.camera_selected = false;
  const auto nodes = nodes_of([&](const Palette& p) { return ui::map(jobs_section(m, p), lift); });
  for (const char* t :
       {"Job 4", "Running", "Next frame in 1.5 s", "Complete", "Failed", "storage is full", "Cancelled"})
    EXPECT_TRUE(find(nodes, t)) << t;
  ASSERT_TRUE(find(nodes, "Refresh"));
  EXPECT_TRUE(find(nodes, "Refresh")->disabled) << "no camera to ask";
  // Counted over all nodes, since looking up "Stop job 4" alone would not notice a Stop on a
  // finished job.
  std::size_t stops = 0;
  for (const auto& n : nodes)
    if (n.label.starts_with("Stop")) {
      EXPECT_EQ(n.label, "Stop job 4") << "heard with its job";
      ++stops;
      EXPECT_FALSE(n.disabled) << "a running job can be stopped without a selection";
    }
  EXPECT_EQ(stops, 1u) << "only the running job has Stop";
  const auto* bar = find(nodes, "Job 4 progress");
  // Both the bar and its numeric part may be absent; the check ends the test before either is
  // dereferenced below.
  ASSERT_TRUE(bar && bar->numeric);
  EXPECT_EQ(bar->numeric->value, 0.5);
  EXPECT_EQ(bar->role, platform::Role::progress_indicator);
}

// A job's card is a group card (the panel's quiet fill, radius 10, no
// edge) with 12 of room; Refresh and Stop keep 3 above and below and 8 at
// the sides.
TEST(JobCards, DrawnAsGroupCardsWithSmallButtons) {
  using fixtures::inset;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const Theme& theme = style::theme_for(true, dark, false);
    auto running = job(4, scheduling::JobStatus::running);
    running.output = "captures/{seq}.png";
    // Drawn without ui::map: the check is of drawing alone, so the section's messages need no
    // wrapping.
    const auto section = jobs_section(listing({running}), Palette::from(theme));
    ASSERT_TRUE(section);
    fixtures::expect_button_room(*section, "Refresh", inset(3, 8));
    fixtures::expect_button_room(*section, "Stop job 4", inset(3, 8));
    platform::fake::Shaper shaper;
    ui::Context ctx(shaper, theme);
    ui::Tree tree;
    // Laid out 284 wide. The card fills that width, and the checks below know it by this number,
    // so the two must change together.
    const ui::Node node = ui::layout_root(*section, tree, {284, 600}, ctx);
    platform::fake::Renderer drawn;
    section->draw(tree, node, ctx, drawn);
    const auto look = style::group_card(theme);
    const auto fills = drawn.all<platform::fake::draw::FillRect>();
    const auto card = std::find_if(fills.begin(), fills.end(), [&](const auto& f) { return f.rect.width == 284; });
    // find_if returns the end iterator when nothing matches, and the lines below dereference it.
    ASSERT_NE(card, fills.end()) << "the card's fill";
    EXPECT_EQ(card->color, *look.background);
    EXPECT_EQ(card->radius, 10);
    // Narrower strokes, such as a button's edge, may be there; one as wide as the card would be
    // the card's own.
    for (const auto& edge : drawn.all<platform::fake::draw::StrokeRect>())
      EXPECT_NE(edge.rect.width, 284) << "no edge round the card";
    const auto texts = drawn.all<platform::fake::draw::Text>();
    const auto title = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.text == "Job 4"; });
    ASSERT_NE(title, texts.end());
    EXPECT_GE(title->origin.x, card->rect.x + 12);
    // Half a pixel of tolerance: with the card at x = 0 the title has to start from 12 up to, but
    // not at, 12.5.
    EXPECT_LT(title->origin.x, card->rect.x + 12.5f) << "12 in";
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::scheduled_jobs
