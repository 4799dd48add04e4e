// The set-up form as a screen reader finds it: what it offers before a
// context is gathered, the scope rows (vanished entries kept to be
// cleared), the limits editor with its messages, the provider notes and
// the read-only form of a started task.
#include "gui/features/assistant/tasks_view/setup.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "assistant/provider/catalogue.hpp"
#include "reader.hpp"

namespace rudivedava::gui::features::assistant::tasks {
namespace {

using platform::Role;
using rudivedava::assistant::provider::ProviderId;
using testing::Reader;

Reader form(const State& s) {
  return Reader([&s](const Palette& p) { return setup_view(s, p); });
}

bool shows_text_with(const Reader& r, std::string_view part) {
  for (const auto& n : r.nodes())
    if (n.label.find(part) != std::string::npos) return true;
  return false;
}

State with_context() {
  State s;
  tools::context::Context ctx;
  session::CameraSnapshot cam;
  cam.info.id = "sim:0";
  cam.info.model = "Workbench camera";
  ctx.snapshot.cameras.push_back(cam);
  tools::context::DestinationInfo local, remote;
  local.name = "inspection-archive";
  remote.name = "lab-share";
  remote.remote = true;
  ctx.destinations = {local, remote};
  dataset::DatasetStatus open;
  open.slot_id = "slot-1";
  open.name = "Line 2";
  open.captures = 12'345;
  open.recordings = 3;
  ctx.snapshot.dataset = open;
  s.context = std::move(ctx);
  return s;
}

TEST(TaskSetupForm, WithoutProviderOrContextItSaysWhatIsMissingAndStillEdits) {
  State s;
  Reader r = form(s);
  EXPECT_TRUE(r.find("Set up this task", Role::heading));
  EXPECT_TRUE(r.find("Gathering cameras and saved destinations…"));
  EXPECT_TRUE(r.find("Choose a provider to check image support"));
  EXPECT_TRUE(shows_text_with(r, "Sends inspected images to Choose a provider,"));
  EXPECT_FALSE(shows_text_with(r, "Estimated model cost"));
  EXPECT_FALSE(shows_text_with(r, "For camera images, try"));
  EXPECT_TRUE(r.find("40 rounds · 30 min · 60 images · 100 captures · 2.00 GiB data"));
  const auto goal = r.find("Assistant task goal", Role::text_input);
  ASSERT_TRUE(goal);
  EXPECT_FALSE(goal->disabled);
  auto images = r.press("Let the assistant see camera images", Role::check_box);
  ASSERT_TRUE(images);
  EXPECT_TRUE(std::get<input::AllowImages>(*images).on);
}

TEST(TaskSetupForm, ScopeRowsListTheContextAndKeepVanishedChoicesToClear) {
  State s = with_context();
  s.cameras = {"sim:0", "gige:gone"};
  s.destinations = {"old-share"};
  Reader r = form(s);
  const auto cam = r.find("Workbench camera · sim:0", Role::check_box);
  ASSERT_TRUE(cam);
  EXPECT_EQ(cam->toggled, true);
  auto gone = r.press("gige:gone (not available)", Role::check_box);
  ASSERT_TRUE(gone);
  EXPECT_EQ(std::get<input::Camera>(*gone).id, "gige:gone");
  EXPECT_FALSE(std::get<input::Camera>(*gone).on);
  EXPECT_TRUE(r.find("lab-share · leaves this computer", Role::check_box));
  auto old = r.press("old-share (not available)", Role::check_box);
  ASSERT_TRUE(old);
  EXPECT_FALSE(std::get<input::Destination>(*old).on);
  auto dataset = r.press("Use Line 2 · 12,345 captures · 3 recordings", Role::check_box);
  ASSERT_TRUE(dataset);
  EXPECT_TRUE(std::get<input::UseDataset>(*dataset).on);
}

TEST(TaskSetupForm, TheLimitsEditorShowsTypedTextsWithTheirMessageAndFormattedFallbacks) {
  State s;
  s.limits_open = true;
  s.limits.max_wall_ms = 5'400'000;
  s.limit_drafts.erase("max_wall_ms");  // shown from the limits
  s.limit_drafts["max_rounds"] = "0";
  Reader r = form(s);
  const auto time = r.find("Assistant task limit: Time", Role::text_input);
  ASSERT_TRUE(time);
  EXPECT_EQ(time->value, "1h30m");  // as the field reads it back
  EXPECT_FALSE(time->invalid);
  const auto rounds = r.find("Assistant task limit: Rounds", Role::text_input);
  ASSERT_TRUE(rounds);
  EXPECT_EQ(rounds->value, "0");
  EXPECT_TRUE(rounds->invalid);
  EXPECT_EQ(rounds->description, *s.limit_error("max_rounds"));
  EXPECT_TRUE(r.find(*s.limit_error("max_rounds"), Role::alert));
  EXPECT_TRUE(r.find("Assistant task limit: Time between rounds", Role::text_input));
  const auto toggle = r.find("Edit limits");
  ASSERT_TRUE(toggle);
  EXPECT_EQ(toggle->expanded, true);

  const std::pair<std::uint64_t, std::string_view> durations[] = {
      {59'999, "59 s"}, {60'000, "1 min"}, {5'400'000, "1 h"}, {3'599'999, "59 min"}};
  for (const auto& [ms, text] : durations) EXPECT_EQ(summary_duration(ms), text) << ms;
}

TEST(TaskSetupForm, AStartedTaskShowsItsScopeReadOnlyButTheLimitsStillOpen) {
  State s = with_context();
  s.status.run_id = "r-1";
  s.cameras = {"sim:0"};
  Reader r = form(s);
  const auto goal = r.find("Assistant task goal", Role::text_input);
  ASSERT_TRUE(goal);
  EXPECT_TRUE(goal->disabled);
  const auto cam = r.find("Workbench camera · sim:0", Role::check_box);
  ASSERT_TRUE(cam);
  EXPECT_TRUE(cam->disabled);
  EXPECT_FALSE(r.press("Read dataset rows", Role::check_box));
  const auto preset = r.find("Assistant task limits preset", Role::combo_box);
  ASSERT_TRUE(preset);
  EXPECT_TRUE(preset->disabled);
  auto open = r.press("Edit limits", Role::disclosure);
  ASSERT_TRUE(open);
  EXPECT_TRUE(std::get<input::ShowLimits>(*open).open);
}

TEST(TaskSetupForm, TheOnDeviceProviderKeepsImagesOffAndPricesDecideTheEstimate) {
  State s;
  s.settings.provider = ProviderId::at(rudivedava::assistant::provider::kProviderCount - 1);
  {
    Reader r = form(s);
    const auto images = r.find("Camera images unavailable · text-only model", Role::check_box);
    ASSERT_TRUE(images);
    EXPECT_TRUE(images->disabled);
    EXPECT_EQ(images->toggled, false);
    EXPECT_FALSE(r.find("Let the assistant see camera images", Role::check_box));
  }
  s.settings.provider = ProviderId::from_text("anthropic");
  const std::string key = "anthropic/" + s.model_id();
  s.settings.prices[key] = {3, 15, 0.3, 3.75};
  // 3.75 × 3,000,000 + 15 × 150,000, per million.
  EXPECT_EQ(cost_estimate(s), "Estimated model cost: $0.00–$13.50. Actual use varies with the task.");
  for (double bad : {-1.0, std::numeric_limits<double>::infinity()}) {
    s.settings.prices[key] = {3, bad, 0.3, 3.75};
    EXPECT_EQ(cost_estimate(s), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::tasks
