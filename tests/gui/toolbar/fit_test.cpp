#include "gui/toolbar/toolbar_fit.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace rudivedava::gui::toolbar {
namespace {

TEST(ToolbarFit, LabelsGiveWayInOrderUntilTheSlotKeepsItsRoom) {
  FitInput in{.window_width = 1100, .left_open = 1, .right_open = 1};
  Fitted f = fit_toolbar(in);
  EXPECT_EQ(f.width, 530);
  EXPECT_TRUE(f.fit.analytics_label);
  EXPECT_FALSE(f.fit.activity_label || f.fit.resources_label || f.fit.saves_to_label || f.fit.show_history);

  // A camera at the same width: Analytics, Record, the Saves-to button and
  // Capture All give way, in that order; the slot keeps 128 for a notice.
  in.camera = true;
  f = fit_toolbar(in);
  EXPECT_EQ(f.fit, (ToolbarFit{.show_history = false, .saves_to = false, .capture_all_label = false,
                               .record_label = false}));
  EXPECT_EQ(f.slot_width, 128);

  // The slot keeps a notice's 128 whether or not one shows, so a notice
  // coming or going moves no button.
  in = FitInput{.window_width = 1000, .camera = true, .records_to_file = true, .stop_time = true};
  f = fit_toolbar(in);
  EXPECT_TRUE(f.fit.show_history) << "from 900 with a camera";
  EXPECT_EQ(f.fit, (ToolbarFit{.show_history = true, .analytics_label = true}));
  EXPECT_EQ(f.slot_width, 148);
  f = fit_toolbar(FitInput{.window_width = 739, .camera = true, .scanner = true});
  EXPECT_EQ(f.fit, (ToolbarFit{.activity_label = true, .analytics_label = true}));
  EXPECT_EQ(f.slot_width, 157);

  // Never wider than 420.
  f = fit_toolbar(FitInput{.window_width = 2400});
  EXPECT_EQ(f.slot_width, 420);

  // No camera below 900 or nothing to undo: no history buttons.
  EXPECT_FALSE(fit_toolbar(FitInput{.window_width = 1000}).fit.show_history);
  EXPECT_TRUE(fit_toolbar(FitInput{.window_width = 1000, .history = true}).fit.show_history);
  EXPECT_FALSE(fit_toolbar(FitInput{.window_width = 899, .camera = true}).fit.show_history);
}

// Groups measured wider than estimated: the next steps of the same order
// give way; what cannot be made to fit leaves the slot no room at all.
TEST(ToolbarFit, MeasuredGroupsGiveWayInTheSameOrder) {
  const FitInput in{.window_width = 1000, .camera = true};
  // The estimate drops the Resources label; a long folder makes the
  // Saves-to text go too, and nothing after it.
  std::vector<ToolbarFit> tried;
  Fitted f = fit_measured(in, [&](const Fitted& t) {
    tried.push_back(t.fit);
    return Groups{t.fit.saves_to_label ? 700.f : 400.f, t.fit.resources_label ? 250.f : 200.f};
  });
  EXPECT_EQ(f.fit, (ToolbarFit{.show_history = true, .activity_label = true, .analytics_label = true}));
  EXPECT_EQ(f.slot_width, 208) << "as estimated, inside the 356 left";
  ASSERT_FALSE(tried.empty());
  EXPECT_FALSE(tried.front().resources_label) << "measured from the estimate's flags on";

  f = fit_measured(in, [](const Fitted&) { return Groups{600, 400}; });
  EXPECT_EQ(f.fit, (ToolbarFit{.show_history = true, .saves_to = false, .capture_all_label = false,
                               .record_label = false}));
  EXPECT_EQ(f.slot_width, 0);
}

TEST(ToolbarTexts, TimerSavedAndSavesTo) {
  const std::uint64_t now = 10'000'000;
  const struct {
    std::uint64_t start;
    std::optional<std::int64_t> stop;
    std::string text;
  } timers[] = {
      {now, static_cast<std::int64_t>(now + 3'599'200), "1:00:00 left"},
      {now, static_cast<std::int64_t>(now + 3'599'000), "59:59 left"},
      {now, static_cast<std::int64_t>(now - 5), "00:00 left"},
      {now, -1, "00:00 left"},
      {now - 3'599'999, std::nullopt, "59:59"},
      {now - 3'600'000, std::nullopt, "1:00:00"},
      {now + 50, std::nullopt, "00:00"},
  };
  for (const auto& t : timers) EXPECT_EQ(recording_timer(now, t.start, t.stop), t.text) << t.text;

  const auto at = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(shows_saved(at, at + std::chrono::milliseconds(1500)));
  EXPECT_FALSE(shows_saved(at, at + std::chrono::milliseconds(1700)));
  EXPECT_TRUE(shows_saved(at, at - std::chrono::seconds(3)));

  const std::optional<std::string> none;
  const struct {
    std::string_view preview;
    std::optional<std::string> destination;
    std::string text;
  } lines[] = {
      {"/data/run/img-1.png", none, "Saves to /data/run"},
      {"/img-1.png", none, "Saves to ~"},
      {"C:", none, "Saves to ~"},
      {"shots/sim/img-1.png", none, "Saves to ~/shots/sim"},
      {"img-1.png", none, "Saves to ~"},
      {"sim/{tag:lot}/img.png", none, "Saves to ~/sim"},
      {"/mnt/line-1/sim/img.png", std::string("line-1"), "Saves to line-1 · mnt"},
      {"img.png", std::string("line-1"), "Saves to line-1"},
  };
  for (const auto& l : lines) EXPECT_EQ(saves_to_text(l.preview, l.destination, "~"), l.text) << l.preview;
  EXPECT_EQ(saves_to_text("shots/x.png", none, "/home/u/"), "Saves to /home/u/shots");
  EXPECT_EQ(tag_note("lot"), "needs a Lot");
  EXPECT_EQ(tag_note("Batch"), "needs the Batch tag");
}

}  // namespace
}  // namespace rudivedava::gui::toolbar
