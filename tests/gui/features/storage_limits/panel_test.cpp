// The storage limits panel: the person's limits as a policy, the limits in
// force against the app-wide policy, the usage line and captions, the size
// and age texts, the cache's readings on the window's threads, and the
// panel as a screen reader finds it collapsed and open.
#include "gui/features/storage_limits/panel.hpp"
#include "gui/toolkit/ui/map.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "gui/features/capture_panel/view/screen_reader.hpp"
#include "gui/features/insets.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::storage_limits {
namespace {

using namespace std::chrono_literals;
using testing::find;
using testing::nodes_of;

// The 1ull matters: 10 * GiB is past the range of 32 bits, so the products below must be worked
// out in 64.
constexpr std::uint64_t GiB = 1ull << 30, MiB = 1ull << 20;

// Wraps the panel's own message in the window's, which is the conversion ui::map needs to turn the
// panel's view into one of the window's.
Message lift(Msg m) { return msg::StorageLimits{std::move(m)}; }

// The arguments stand in another order than Policy's fields: the age comes last here but first in
// the braces. All are integers or a flag, so a swap could go unnoticed by the compiler.
Policy app(std::uint64_t bytes = 10 * GiB, std::uint32_t files = 10000, bool delete_oldest = false,
           std::optional<std::uint64_t> age = std::nullopt) {
  return {age, bytes, files, delete_oldest};
}

TEST(StorageLimits, ThePersonsLimitsAsAPolicy) {
  // 0.01 × 1,073,741,824 is 10,737,418.24, and the fraction of a byte is dropped.
  EXPECT_EQ(person_policy({.gib = 0.01}).max_bytes, 10'737'418u);
  // This is no whole number of KiB, so the text falls back to bytes. The 1.5 GiB below is no whole
  // number of GiB but is exactly 1,536 MiB, so it is given in MiB.
  EXPECT_EQ(size_text(person_policy({.gib = 0.01}).max_bytes), "10,737,418 bytes");
  EXPECT_EQ(size_text(person_policy({.gib = 1.5}).max_bytes), "1,536 MiB");
  // A negative budget becomes 0 and a huge one the largest value that fits. Both need a limit
  // before the conversion, since in C++ converting a double outside the integer's range is
  // undefined.
  EXPECT_EQ(person_policy({.gib = -3}).max_bytes, 0u);
  EXPECT_EQ(person_policy({.gib = 1e30}).max_bytes, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(person_policy({.retention = false, .days = 7}).max_age_seconds) << "an age only while it is on";
  // 7 days × 86,400 seconds.
  EXPECT_EQ(person_policy({.retention = true, .days = 7}).max_age_seconds, 604'800u);

  // try_from hands back either a Policy or the text that says why it refused, so the checks pick
  // the alternative they expect.
  storage::StoragePolicy bad;
  bad.max_files = 0;
  EXPECT_EQ(std::get<std::string>(Policy::try_from(bad)), "storage file limit must be 1..100000");
  // Back to the defaults, or the file limit of 0 would have the next policy refused as well.
  bad = {};
  bad.on_full = "delete-oldest";
  EXPECT_TRUE(std::get<Policy>(Policy::try_from(bad)).delete_oldest);
}

TEST(StorageLimits, EveryLimitFieldsBoundsAndMessage) {
  struct Case {
    Num kind;
    std::vector<std::string> accepted, refused;
  };
  // A leading plus and spaces around the number are accepted, but a plus alone is not.
  // Whole-number fields refuse a fraction, while the budget also takes decimals and exponents. NaN
  // and inf are refused although they can be read as floating point numbers. Both ends of each
  // range are included, with a value just past each end refused.
  const Case cases[] = {
      {Num::quota_files, {"+15", "1", "100000", " 7 "}, {"0", "100001", "-5", "1.5", "+", ""}},
      {Num::quota_gib, {"1e3", "0.01", "102400"}, {"NaN", "inf", "0.001", "102400.5"}},
      {Num::retention_days, {"1", "3650"}, {"0", "3651", "2.5"}},
  };
  for (const Case& c : cases) {
    for (const auto& t : c.accepted) EXPECT_TRUE(num_text_valid(c.kind, t)) << num_name(c.kind) << " " << t;
    for (const auto& t : c.refused) EXPECT_FALSE(num_text_valid(c.kind, t)) << num_name(c.kind) << " " << t;
  }
  // The messages name the same bounds that the table above accepts, written with thousands
  // separators.
  EXPECT_EQ(pieces::field_message(Num::quota_gib), "Enter a disk budget from 0.01 to 102,400 GiB.");
  EXPECT_EQ(pieces::field_message(Num::quota_files), "Enter a whole file limit from 1 to 100,000.");
  EXPECT_EQ(pieces::field_message(Num::retention_days), "Enter a whole retention age from 1 to 3,650 days.");
}

TEST(StorageLimits, SizeAndAgeTexts) {
  // The exact text takes the largest unit that divides the size evenly: 1536 MiB is 1.5 GiB, so it
  // stays in MiB, and 1000 stays in bytes. Zero would divide by every unit and reads as bytes.
  const std::pair<std::uint64_t, std::string> sizes[] = {
      {0, "0 bytes"}, {10 * GiB, "10 GiB"}, {1536 * MiB, "1,536 MiB"}, {3 * 1024, "3 KiB"}, {1000, "1,000 bytes"}};
  for (const auto& [b, t] : sizes) EXPECT_EQ(size_text(b), t);
  // The approximate text takes the largest unit the size reaches and gives one decimal, so 1023 is
  // still bytes and 1024 is 1.0 KiB. Its byte counts have no thousands separator, unlike those of
  // the exact text.
  const std::pair<std::uint64_t, std::string> approx[] = {
      {2 * GiB, "2.0 GiB"}, {88 * MiB, "88.0 MiB"}, {1023, "1023 bytes"}, {1024, "1.0 KiB"}, {3ull << 40, "3.0 TiB"}};
  for (const auto& [b, t] : approx) EXPECT_EQ(approx_size_text(b), t);
  // Again the largest unit that divides evenly: 90,000 s is 25 × 3,600 but no whole number of
  // days, and 61 s is no whole number of minutes. A count of one takes the singular.
  const std::pair<std::uint64_t, std::string> ages[] = {{90'000, "25 hours"}, {172'800, "2 days"}, {61, "61 seconds"},
                                                        {0, "0 seconds"},     {3'600, "1 hour"},   {120, "2 minutes"}};
  for (const auto& [s, t] : ages) EXPECT_EQ(age_text(s), t);
}

TEST(StorageLimits, CaptionsSayWhatIsInForce) {
  const auto person = person_policy({});
  EXPECT_EQ(policy_text(Checking{}, person), (std::vector<Caption>{{"Reading app-wide storage policy…", Tone::plain}}));
  EXPECT_EQ(header_summary(Checking{}, person), "Checking…");
  EXPECT_EQ(header_summary(Unavailable{"damaged"}, person), "Policy unavailable");
  EXPECT_EQ(policy_text(Unavailable{"damaged"}, person).at(0).tone, Tone::error);
  // The reason may or may not end in a full stop; both spellings must give the same sentence,
  // without a doubled stop.
  for (const char* why : {"damaged", "damaged."})
    EXPECT_EQ(policy_text(Unavailable{why}, person).at(0).text,
              "App-wide storage policy unavailable: damaged. Effective limits and deletion behavior cannot be confirmed.")
        << why;

  // The person's default limits do not tighten the app-wide ones, so the header shows the latter
  // as they are.
  EXPECT_EQ(header_summary(Known{app()}, person), "10 GiB · 10,000 files");
  EXPECT_EQ(policy_text(Known{app()}, person),
            (std::vector<Caption>{{"Effective app-wide limits: 10 GiB · 10,000 files · no age limit.", Tone::plain},
                                  {"At capacity, saving stops and existing files are preserved.", Tone::plain}}));
  // A larger personal budget changes nothing; a smaller one shows both.
  EXPECT_EQ(policy_text(Known{app()}, person_policy({.gib = 20})).size(), 2u);
  // 5 GiB is below the app-wide 10, so the limits in force are no longer the app-wide ones. The
  // first caption then drops the word Effective, and a second one gives the combined limits.
  const auto smaller = policy_text(Known{app()}, person_policy({.gib = 5}));
  ASSERT_EQ(smaller.size(), 3u);
  EXPECT_EQ(smaller[0].text, "App-wide limits: 10 GiB · 10,000 files · no age limit.");
  EXPECT_EQ(smaller[1].text, "Effective limits: 5 GiB · 10,000 files · no age limit.");

  // The app-wide Delete oldest overrides Stop when full.
  const auto overridden = policy_text(Known{app(10 * GiB, 10000, true)}, person);
  // The indexes below need at least three captions, so a shorter list has to end the test here.
  ASSERT_GE(overridden.size(), 3u);
  EXPECT_EQ(overridden[1], (Caption{"App-wide Delete oldest overrides this panel\u2019s Stop setting.", Tone::caution}));
  EXPECT_EQ(overridden[2].tone, Tone::caution);
  // The app-wide age is 86,400 s, one day, and the person's is seven. The shorter one is in force,
  // so the caption below speaks of 1 day, and of saving stopping because neither side deletes the
  // oldest.
  const auto aged = policy_text(Known{app(10 * GiB, 10000, false, 86'400)}, person_policy({.retention = true, .days = 7}));
  EXPECT_EQ(aged.back(), (Caption{"Saving stops when a Rudivedava managed file is at least 1 day old.", Tone::plain}));
  EXPECT_EQ(header_summary(Known{app(10 * GiB, 10000, false, 86'400)}, person), "10 GiB · 10,000 files · 1 day");
}

TEST(StorageLimits, UsageCountsTheDisksRoomAndTheFileLimit) {
  const auto person = person_policy({});
  // Without a known policy there is no limit to measure against, and without a reading no usage;
  // either way there is no line.
  EXPECT_FALSE(usage_text(Checking{}, person, Usage{}));
  EXPECT_FALSE(usage_text(Known{app()}, person, std::nullopt));

  // The disk is the tightest limit here. Of the 600 MiB free, 512 are kept, which leaves 88 for
  // captures.
  auto line = usage_text(Known{app()}, person, Usage{GiB, 10, 600 * MiB});
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text,
            "1.0 GiB of 10 GiB · 10 of 10,000 files · 88.0 MiB, left for captures on this disk (saves keep 512 MiB free)");
  // The used 1024 MiB plus the 88 left make 1112 MiB of room, so about 92% is taken. By the budget
  // alone it would be 10%, and by the file count 0.1%; the fullest of the three decides.
  EXPECT_NEAR(line->fraction, 1024.0 / 1112.0, 1e-5);
  EXPECT_EQ(line->level, Tone::caution);

  // 400 MiB free is already under the 512 kept. The room left must stop at 0, since an unsigned
  // subtraction would wrap round to a huge number; 1024 of 1024 MiB is then full.
  line = usage_text(Known{app()}, person, Usage{GiB, 10, 400 * MiB});
  EXPECT_EQ(line->fraction, 1.0f) << "below the kept floor the room is what is used";
  EXPECT_EQ(line->level, Tone::error);
  EXPECT_TRUE(line->caption.starts_with("Storage 100% full: ")) << line->caption;

  // Even after the kept 512 MiB the disk has more room than the 9 GiB left in the budget, so the
  // budget sets the fraction, 10%, and the text gives the plain free space.
  line = usage_text(Known{app()}, person, Usage{GiB, 10, 100 * GiB});
  EXPECT_EQ(line->text, "1.0 GiB of 10 GiB · 10 of 10,000 files · 100.0 GiB free on this disk");
  EXPECT_EQ(line->level, Tone::plain);
  // Nothing is used and the disk's room is unknown, so only the file count speaks: 8000 of 10,000
  // is 80% and a caution, 9500 is 95% and an error, and 7999 falls just short of the caution.
  EXPECT_EQ(usage_text(Known{app()}, person, Usage{0, 8000, std::nullopt})->level, Tone::caution);
  EXPECT_EQ(usage_text(Known{app()}, person, Usage{0, 9500, std::nullopt})->level, Tone::error);
  EXPECT_EQ(usage_text(Known{app()}, person, Usage{0, 7999, std::nullopt})->level, Tone::plain);
}

// Pumping the shell needs a handler. This one ignores events and drawing, as the answers arrive
// through the callback given to the task.
struct Loop final : platform::EventHandler {
  void on_event(const platform::Event&) override {}
  void draw(platform::WindowId, platform::Renderer&) override {}
};

TEST(StorageCache, OneReadingAtATimeAndAtMostEveryFiveSeconds) {
  rudivedava::runtime::Threads threads;
  platform::fake::Shell shell;
  Loop loop;
  // Atomic because the reader runs on another thread while this one goes on.
  std::atomic<int> reads{0};
  auto read = [&](const std::optional<std::filesystem::path>& folder) {
    ++reads;
    EXPECT_EQ(folder, std::filesystem::path("/captures"));
    return Reply{app(), Usage{1, 2, std::nullopt}};
  };
  Cache cache;
  const Instant t0{std::chrono::seconds(100)};
  // Starts the reader and marks the cache as in flight; the task returned is what later brings the
  // answer to this thread.
  auto task = cache.refresh(threads, "/captures", t0, read);
  ASSERT_TRUE(task);
  EXPECT_TRUE(cache.in_flight);
  EXPECT_FALSE(cache.refresh(threads, "/captures", t0, read)) << "none while one runs";
  std::vector<Msg> got;
  task->run(shell, [&](Msg m) { got.push_back(std::move(m)); });
  // The answer comes from another thread but is delivered only while the shell is pumped. Up to
  // 500 rounds of 2 ms allow it about a second, and the sleep is skipped once it is there.
  for (int i = 0; i < 500 && got.empty(); ++i) {
    shell.pump(loop);
    if (got.empty()) std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<StoragePolicyRead>(got[0]));
  // The reply counts as arriving at t0 + 1 s, and the wait of 5 s runs from then, not from the
  // start of the reading.
  cache.apply(std::get<StoragePolicyRead>(got[0]).reply, t0 + 1s);
  EXPECT_FALSE(cache.in_flight);
  EXPECT_TRUE(std::holds_alternative<Known>(cache.state));
  EXPECT_EQ(cache.usage, (Usage{1, 2, std::nullopt}));
  // 5.9 s after the start, but only 4.9 s after the reply.
  EXPECT_FALSE(cache.refresh(threads, "/captures", t0 + 5900ms, read)) << "under 5 s since the last reply";
  // Exactly 5 s after the reply is enough. The returned task is dropped unrun, yet its reader
  // counts below, since refresh itself starts the reader.
  EXPECT_TRUE(cache.refresh(threads, "/captures", t0 + 6s, read));
  // Must come before the count is read, so that the second reader has finished. It also has to end
  // before the locals that the reader refers to: they were declared after the threads and so are
  // destroyed first.
  threads.stop();
  EXPECT_EQ(reads.load(), 2);

  // A reader that ends without answering still settles the cache.
  rudivedava::runtime::Threads more;
  Cache quiet;
  // The reader throws instead of replying. Unless that too became a message, the cache would stay
  // in flight and refuse each later reading.
  auto silent = quiet.refresh(more, std::nullopt, t0, [](const std::optional<std::filesystem::path>&) -> Reply {
    throw std::runtime_error("gone");
  });
  got.clear();
  silent->run(shell, [&](Msg m) { got.push_back(std::move(m)); });
  // Stopping first means the reader has ended and its message is waiting, so a single pump is
  // enough and no waiting loop is needed.
  more.stop();
  shell.pump(loop);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<StoragePolicyRead>(got[0]));
  quiet.apply(std::get<StoragePolicyRead>(got[0]).reply, t0);
  ASSERT_TRUE(std::holds_alternative<Unavailable>(quiet.state));
  EXPECT_EQ(std::get<Unavailable>(quiet.state).message, "The app-wide storage policy reader stopped.");
}

TEST(StoragePanel, CollapsedItShowsOnlyWhatNeedsSaying) {
  PanelModel m;
  // App-wide deletion against the person's Stop gives a caption with the caution tone, which is
  // the kind the closed panel still shows.
  m.state = Known{app(10 * GiB, 10000, true)};
  // 1 of 10 GiB with ample disk room is 10%, a plain level, so the usage row has no reason to show
  // while the panel is closed.
  m.usage = Usage{GiB, 10, 100 * GiB};
  auto nodes = nodes_of([&](const Palette& p) { return ui::map(panel_view(m, p), lift); });
  EXPECT_FALSE(find(nodes, "At capacity, saving stops and existing files are preserved."));
  EXPECT_TRUE(find(nodes, "App-wide Delete oldest overrides this panel\u2019s Stop setting."));
  EXPECT_FALSE(find(nodes, "When a storage limit is reached")) << "no form while collapsed";
  EXPECT_FALSE(find(nodes, "Storage 10% full: 1.0 GiB of 10 GiB · 10 of 10,000 files · 100.0 GiB free on this disk"))
      << "a plain usage row waits for the open panel";

  m.open = true;
  // Turns on the person's own age limit, which the toggle checked below has to report.
  m.limits.retention = true;
  nodes = nodes_of([&](const Palette& p) { return ui::map(panel_view(m, p), lift); });
  for (const char* label : {"When a storage limit is reached", "Use up to", "Keep at most", "Older than",
                            "Delete captures older than a set age"})
    EXPECT_TRUE(find(nodes, label)) << label;
  // Beside their rows' captions the fields read as what they hold.
  for (const char* field : {"Maximum storage size", "Maximum managed file count", "Maximum file age"}) {
    const auto* n = find(nodes, field);
    EXPECT_TRUE(n && n->role == platform::Role::text_input) << field;
  }
  EXPECT_TRUE(find(nodes, "Delete captures older than a set age")->toggled.value_or(false));
  // The row's name and its numeric value must agree: 10% in the text and 0.1 as the fraction.
  const auto* usage = find(nodes, "Storage 10% full: 1.0 GiB of 10 GiB · 10 of 10,000 files · 100.0 GiB free on this disk");
  ASSERT_TRUE(usage && usage->numeric);
  EXPECT_NEAR(usage->numeric->value, 0.1, 1e-6);
}

// The When full list keeps 5 by 10 in its box and around each row of its
// menu.
TEST(StoragePanel, TheWhenFullListKeepsItsRoomInTheBoxAndTheMenu) {
  PanelModel m;
  m.open = true;
  // Builds the form on its own, without the panel's header and captions around it.
  const auto form = limits_form(m, palettes()[4]);
  fixtures::expect_pick_room<Choice>(*form, "When a storage limit is reached", fixtures::inset(5, 10),
                                     fixtures::inset(5, 10));
}

}  // namespace
}  // namespace rudivedava::gui::features::storage_limits
