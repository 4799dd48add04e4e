// The run controls in their three layouts, the budget's rows and texts and
// the latest view, as a screen reader finds and presses them.
#include "gui/features/assistant/tasks_view/run_controls.hpp"

#include <gtest/gtest.h>

#include "../../insets.hpp"
#include "reader.hpp"

namespace rudivedava::gui::features::assistant::tasks {
namespace {

using platform::Role;
using run::RunPhase;
using testing::Reader;

Reader controls(const State& s) {
  return Reader([&s](const Palette& p) { return controls_view(s, p); });
}

TEST(TaskRunTexts, ElapsedTimeAndDataSizesSwitchUnitsAtTheirBounds) {
  const std::pair<std::uint64_t, std::string_view> elapsed[] = {
      {0, "0:00"}, {372'000, "6:12"}, {3'599'999, "59:59"}, {3'600'000, "1:00:00"}, {90'061'000, "25:01:01"}};
  for (const auto& [ms, text] : elapsed) EXPECT_EQ(elapsed_text(ms), text) << ms;
  const std::pair<std::uint64_t, std::string_view> sizes[] = {{1'536, "1.5 KiB"},
                                                              {1'048'575, "1024.0 KiB"},
                                                              {1'048'576, "1.0 MiB"},
                                                              {33'554'432, "32.0 MiB"},
                                                              {2'147'483'648, "2.00 GiB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(data_text(bytes), text) << bytes;
}

TEST(TaskRunControls, StartWaitsForItsBlockerWhichIsShownAboveIt) {
  State s;  // no mode chosen yet
  Reader r = controls(s);
  const auto start = r.find("Start assistant task");
  ASSERT_TRUE(start);
  EXPECT_TRUE(start->disabled);
  EXPECT_EQ(start->description, "Begin this task with the cameras, dataset, destinations and hard limits shown above.");
  EXPECT_TRUE(r.find("Choose a task mode."));
  EXPECT_FALSE(r.press("Start assistant task"));
}

TEST(TaskRunControls, ARunningTaskSteersPausesAndSendsOnlyWhatMayBeSent) {
  const struct {
    RunPhase phase;
    std::string message;
    bool pause, send;
  } cases[] = {
      {RunPhase::working, "Check the gain too", true, true},
      {RunPhase::awaiting_approval, "Check the gain too", true, true},
      {RunPhase::working, "   ", true, false},
      {RunPhase::stopping, "Check the gain too", false, false},
      {RunPhase::starting, "Check", false, true},
  };
  for (const auto& c : cases) {
    State s;
    s.scene_running = true;
    s.status.phase = c.phase;
    s.message = c.message;
    Reader r = controls(s);
    SCOPED_TRACE(static_cast<int>(c.phase));
    auto stop = r.press("Stop assistant task");
    ASSERT_TRUE(stop);
    EXPECT_TRUE(std::holds_alternative<input::Stop>(*stop));
    EXPECT_EQ(r.press("Pause assistant task").has_value(), c.pause);
    auto sent = r.press("Send message to assistant task");
    EXPECT_EQ(sent.has_value(), c.send);
    if (sent) {
      EXPECT_TRUE(std::holds_alternative<input::SendMessage>(*sent));
    }
    const auto field = r.find("Message the assistant", Role::text_input);
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->disabled);  // typing goes on while stopping
  }
}

TEST(TaskRunControls, ResumeShowsWhyItCannotAndTakeOverNamesWhatItTakes) {
  State s;
  s.scene_running = true;
  s.status.phase = RunPhase::paused;
  s.allow_data = true;
  s.dataset = "slot-1";
  s.context = tools::context::Context{};  // the dataset was closed since
  {
    Reader r = controls(s);
    const auto resume = r.find("Resume assistant task");
    ASSERT_TRUE(resume);
    EXPECT_TRUE(resume->disabled);
    EXPECT_EQ(resume->description, *s.resume_blocker());
    EXPECT_FALSE(r.find("Pause assistant task"));
    auto take = r.press("Take over data capture control");
    ASSERT_TRUE(take);
    EXPECT_EQ(std::get<input::TakeOver>(*take).camera, std::nullopt);
  }
  s.allow_data = false;
  s.cameras = {"sim:1", "sim:0"};
  Reader r = controls(s);
  auto resume = r.press("Resume assistant task");
  ASSERT_TRUE(resume);
  EXPECT_TRUE(std::holds_alternative<input::Resume>(*resume));
  auto take = r.press("Take over camera control");
  ASSERT_TRUE(take);
  EXPECT_EQ(std::get<input::TakeOver>(*take).camera, "sim:0");
}

TEST(TaskRunControls, AFinishedTaskOffersRestoreOnlyForRestorableChangesAndWaitsForAPendingReview) {
  State s;
  s.status.run_id = "r-1";
  s.changes = {ChangeEntry{"sim:0", "Gain", "0", "2", 0, false}};
  {
    Reader r = controls(s);
    EXPECT_FALSE(r.find("Review assistant setting restoration"));
    EXPECT_TRUE(r.press("New assistant task"));
  }
  s.changes.push_back(ChangeEntry{"sim:0", "ExposureTime", "5000", "8000", 0, true});
  s.restore_review = RestoreReview{};
  Reader r = controls(s);
  const auto restore = r.find("Review assistant setting restoration");
  ASSERT_TRUE(restore);
  EXPECT_TRUE(restore->disabled);
  EXPECT_FALSE(r.press("New assistant task"));
  auto exported = r.press("Export assistant task log");
  ASSERT_TRUE(exported);
  EXPECT_TRUE(std::holds_alternative<input::ExportLog>(*exported));
}

std::vector<std::string> meters(const Reader& r) {
  std::vector<std::string> out;
  for (const auto& n : r.nodes())
    if (n.role == Role::progress_indicator) out.push_back(n.label);
  return out;
}

TEST(TaskBudget, RowsFollowTheScopeAndTheCostLimit) {
  State s;
  s.status.rounds = 12;
  s.status.totals.rounds = 11;
  s.status.elapsed_ms = 372'000;
  s.status.totals.bytes = 33'554'432;
  s.status.totals.usage.input = 100'000;
  s.status.totals.usage.output = 50'000;
  {
    Reader r([&](const Palette& p) { return budget_view(s, p); });
    EXPECT_EQ(meters(r), (std::vector<std::string>{"Rounds 12 of 40", "Time 6:12 of 30:00", "Data 32.0 MiB of 2.00 GiB",
                                                   "Tokens 150,000 of 3,150,000"}));
  }
  s.cameras = {"sim:0"};
  s.status.totals.captures = 6;
  s.status.totals.images = 14;
  s.status.totals.cost_usd = 0.5;
  s.limits.max_cost_usd = 5;
  s.dataset = "slot-1";
  Reader r([&](const Palette& p) { return budget_view(s, p); });
  EXPECT_EQ(meters(r), (std::vector<std::string>{"Rounds 12 of 40", "Time 6:12 of 30:00", "Images 14 of 60",
                                                 "Captures 6 of 100", "Data 32.0 MiB of 2.00 GiB",
                                                 "Export data 0.0 KiB of 512.0 MiB", "Est. cost $0.50 of $5.00"}));
}

TEST(TaskLatestView, ShowsMeasurementsOnlyOrTheImageSentWithItsTime) {
  State s;
  s.measurements = "Brightness 46 %";
  {
    Reader r([&](const Palette& p) { return latest_view(s, p); });
    EXPECT_TRUE(r.find("Latest view", Role::heading));
    EXPECT_TRUE(r.find("Measurements only"));
    EXPECT_TRUE(r.find("Brightness 46 %"));
  }
  tasks_worker::event::Image image;
  image.camera = "Workbench camera";
  image.width = 96;
  image.height = 64;
  s.latest_image = image;
  s.latest_view_at = 45'296'000;
  Reader r([&](const Palette& p) { return latest_view(s, p); });
  EXPECT_TRUE(r.find("Workbench camera · exact image sent to the assistant · 96 × 64", Role::image));
  EXPECT_TRUE(r.find("Workbench camera · seen 12:34:56"));
  EXPECT_FALSE(r.find("Measurements only"));

  // The picture is fitted whole into its 240 × 150 box: a 96 × 64 frame
  // grows to 225 × 150, centred.
  s.latest_image->picture = tasks_worker::Picture{96, 64, std::vector<std::uint8_t>(96 * 64 * 4, 200)};
  const auto drawn = fixtures::drawn(*latest_view(s, Palette::from(style::theme_for(true, false, false))), {400, 600});
  const auto images = drawn.all<platform::fake::draw::DrawImage>();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_FLOAT_EQ(images[0].target.width, 225);
  EXPECT_FLOAT_EQ(images[0].target.height, 150);
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::tasks
