// The task sheet's shared blocks: field paths, clock texts on and off a
// gathered context, meter colours, the log panel's bounded tail, and the
// banner, meter, check row and log panel as a screen reader finds them.
#include "gui/features/assistant/tasks_view/task_blocks.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "reader.hpp"

namespace rudivedava::gui::features::assistant::tasks {
namespace {

using testing::Reader;

TEST(TaskBlocks, FieldPathsTurnBracketsIntoDots) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"steps[2].args", "steps.2.args"}, {"a[0][1]", "a.0.1"}, {"goal", "goal"}, {"", ""}};
  for (const auto& [path, dotted] : cases) EXPECT_EQ(dotted_field_path(path), dotted) << path;
}

State with_zone(tools::context::Zone zone) {
  State s;
  tools::context::Context c;
  c.zone = zone;
  s.context = std::move(c);
  return s;
}

TEST(TaskBlocks, ClockTextFollowsTheContextsOffsetAndSurvivesTimesPastTheCalendar) {
  constexpr std::uint64_t kBeyond = 185'480'451'504'000'000ull;
  const State utc;
  const State west = with_zone(tools::context::Zone::fixed(-14'400));
  const State day = with_zone(tools::context::Zone::fixed(86'400));
  const State minus_day = with_zone(tools::context::Zone::fixed(-86'400));
  const struct {
    const State* state;
    std::uint64_t ms;
    std::string_view text;
  } cases[] = {
      {&utc, 0, "00:00:00"},
      {&utc, 1'792'344'960'999, "17:36:00"},
      {&utc, kBeyond, "—"},
      {&utc, UINT64_MAX, "—"},
      {&west, 0, "20:00:00"},                  // the day before
      {&west, 1'792'344'960'000, "13:36:00"},
      {&west, kBeyond, "20:00:00"},            // the epoch at the offset
      {&day, 3'600'000, "01:00:00"},           // a whole day counts as none
      {&minus_day, 3'600'000, "01:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(clock_text(*c.state, c.ms), c.text) << c.ms;
}

TEST(TaskBlocks, MeterColourTurnsWarningAtEightyPercentAndDangerWhenFull) {
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  const struct {
    double used, limit, ratio;
    Color colour;
  } cases[] = {
      {0, 0, 0, p.ink(p.accent)},   {1, 0, 1, p.ink(p.danger)},    {7, 10, 0.7, p.ink(p.accent)},
      {8, 10, 0.8, p.ink(p.warning)}, {10, 10, 1, p.ink(p.danger)}, {12, 10, 1.2, p.ink(p.danger)},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(meter_ratio(c.used, c.limit), c.ratio) << c.used << " of " << c.limit;
    EXPECT_EQ(meter_colour(p, meter_ratio(c.used, c.limit)), c.colour) << c.used << " of " << c.limit;
  }
}

TEST(TaskBlocks, TheLogTailKeepsWholeNewestRecordsWithinOneMebibyteAndCountsTheRest) {
  const std::string record(99, 'x');  // 100 bytes with its line end
  std::string log;
  for (int i = 0; i < 20'000; ++i) log += record + "\n";  // 2,000,000 bytes
  const LogTail tail = log_tail(log);
  EXPECT_LE(tail.text.size(), kLogTailBytes);
  EXPECT_EQ(tail.text.size(), 10'485 * 100u);
  EXPECT_EQ(tail.left_out, 20'000u - 10'485u);
  EXPECT_EQ(tail.text.substr(0, 100), record + "\n");
  EXPECT_EQ(left_out_note(tail.left_out), "9,515 earlier records are not shown.");

  // Exactly the bound, and an empty log: everything shows.
  const std::string full(kLogTailBytes, 'y');
  EXPECT_EQ(log_tail(full).text.size(), kLogTailBytes);
  EXPECT_EQ(log_tail("").left_out, 0u);
  EXPECT_EQ(left_out_note(0), std::nullopt);
  EXPECT_EQ(left_out_note(1), "1 earlier record is not shown.");

  // One record longer than the bound: its end shows, from a whole character.
  std::string huge = "first\n";
  for (std::size_t i = 0; i < kLogTailBytes; ++i) huge += "é";
  const LogTail end = log_tail(huge);
  EXPECT_LE(end.text.size(), kLogTailBytes);
  EXPECT_EQ(static_cast<unsigned char>(end.text.front()), 0xC3u);
  EXPECT_EQ(end.left_out, 2u);  // "first" and the cut record
}

TEST(TaskBlocks, TheUnfinishedBannerOffersTheLogAndTheLogPanelCloses) {
  State s;
  s.unfinished = Unfinished{"r-1", 45'296'000};  // 12:34:56 UTC
  const auto log = std::make_shared<const std::string>("{\"record\":1}\n");
  Reader r([&](const Palette& p) {
    auto c = ui::column<Msg>();
    c->push(*unfinished_view(s, p));
    c->push(log_view(log, p));
    return ui::Element<Msg>(std::move(c));
  });
  EXPECT_TRUE(r.find("The last assistant task did not finish (Rudivedava stopped at 12:34:56)."));
  auto view = r.press("View unfinished assistant task log");
  ASSERT_TRUE(view);
  EXPECT_TRUE(std::holds_alternative<input::ViewLog>(*view));
  EXPECT_TRUE(r.find("Task log", platform::Role::heading));
  auto close = r.press("Close assistant task log");
  ASSERT_TRUE(close);
  EXPECT_TRUE(std::holds_alternative<input::CloseLog>(*close));

  State none;
  EXPECT_FALSE(unfinished_view(none, Palette::from(style::theme_for(true, false, false))).has_value());
}

// A log never changes once read, so the panel knows the one it showed last
// by its address; any other shows as itself: one past the bound cut to its
// newest records, the same log cut short, one rewritten at the same length,
// one read after the last is gone (perhaps at its address), and the first
// one again.
TEST(TaskBlocks, TheLogPanelShowsTheLogItIsGiven) {
  const auto shared = [](std::string text) { return std::make_shared<const std::string>(std::move(text)); };
  const auto shows = [](const std::shared_ptr<const std::string>& log, const std::string& text,
                        std::optional<std::string> note = std::nullopt) {
    Reader r([&](const Palette& p) { return log_view(log, p); });
    const auto nodes = r.nodes();
    const bool noted = std::any_of(nodes.begin(), nodes.end(), [](const platform::Node& n) { return n.label.ends_with("not shown."); });
    return r.find(text).has_value() && (note ? r.find(*note).has_value() : !noted);
  };
  const std::string first_text = "{\"record\":1}\n", record(kLogTailBytes / 2, 'x');
  const auto first = shared(first_text);
  EXPECT_TRUE(shows(first, first_text));
  EXPECT_TRUE(shows(first, first_text));

  const auto longer = shared(first_text + record + "\n" + record + "\n" + record + "\n");
  EXPECT_TRUE(shows(longer, record + "\n", "3 earlier records are not shown."));
  const auto cut = shared(longer->substr(0, first_text.size() + record.size() + 1));
  EXPECT_TRUE(shows(cut, *cut));
  const std::string rewritten = "{\"record\":2}\n";
  EXPECT_TRUE(shows(shared(rewritten), rewritten));

  auto gone = shared("{\"record\":3}\n");
  EXPECT_TRUE(shows(gone, *gone));
  gone.reset();
  const std::string again = "{\"record\":4}\n";
  EXPECT_TRUE(shows(shared(again), again));
  EXPECT_TRUE(shows(first, first_text));
  EXPECT_TRUE(shows(nullptr, "Task log"));
}

TEST(TaskBlocks, CheckRowsSendTheirToggleOrStayDisabledAndMetersReadTheirShare) {
  Reader r([](const Palette& p) {
    auto c = ui::column<Msg>();
    c->push(check_row("Let the assistant see camera images", true, input::AllowImages{false}, p));
    c->push(check_row("Read dataset rows", false, std::nullopt, p));
    c->push(budget_meter("Rounds", "12", "40", p, 12, 40));
    return ui::Element<Msg>(std::move(c));
  });
  const auto images = r.find("Let the assistant see camera images", platform::Role::check_box);
  ASSERT_TRUE(images);
  EXPECT_EQ(images->toggled, true);
  auto sent = r.press("Let the assistant see camera images", platform::Role::check_box);
  ASSERT_TRUE(sent);
  ASSERT_TRUE(std::holds_alternative<input::AllowImages>(*sent));
  EXPECT_FALSE(std::get<input::AllowImages>(*sent).on);

  const auto rows = r.find("Read dataset rows", platform::Role::check_box);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->disabled);
  EXPECT_FALSE(r.press("Read dataset rows", platform::Role::check_box));

  const auto meter = r.find("Rounds 12 of 40", platform::Role::progress_indicator);
  ASSERT_TRUE(meter);
  ASSERT_TRUE(meter->numeric);
  EXPECT_DOUBLE_EQ(meter->numeric->value, 12);
  EXPECT_EQ(meter->numeric->maximum, 40.0);
}

TEST(TaskBlocks, TheDatasetLineCountsWithSeparatorsAndRedactsItsError) {
  State s;
  s.context = tools::context::Context{};
  dataset::DatasetStatus open;
  open.name = "Line 2";
  open.captures = 12'345;
  open.recordings = 1'002;
  open.last_error = "upload to https://user:hunter2@example.com/x failed";
  s.context->snapshot.dataset = open;
  Reader r([&](const Palette& p) { return dataset_summary_view(s, p); });
  EXPECT_TRUE(r.find("Camera dataset", platform::Role::heading));
  EXPECT_TRUE(r.find("Line 2 · 12,345 captures · 1,002 recordings"));
  bool leaked = false;
  for (const auto& n : r.nodes()) leaked = leaked || n.label.find("hunter2") != std::string::npos;
  EXPECT_FALSE(leaked);
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::tasks
