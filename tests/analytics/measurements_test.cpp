/*
 * Tests prompt measurements from storage to picture. The store half records batches through
 * Analytics into an in-memory database, then checks the rows both through measurement_history and
 * by direct SQL. The picture half skips the store and passes sample vectors straight to the SVG
 * renderer, searching the result for expected fragments. Both halves build their input with
 * sample(), so one camera and label form one series unless a test changes them.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"

#include "analytics_measurements/chart.hpp"
#include "analytics_store/store.hpp"
#include "dataset/layer.hpp"
#include "analytics/rasterise.hpp"

namespace rudivedava::analytics::measurements {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr std::uint64_t kWall = 1'700'000'000'000;

// Builds a valid sample that tests then spoil or vary. A missing value also leaves the confidence
// empty, and the definition and the result share the id "level".
MeasurementSample sample(std::uint64_t at, std::optional<double> value, std::string camera = "sim:0",
                         std::string label = "Fill level") {
  MeasurementSample s;
  s.timestamp_ms = at;
  s.camera_id = std::move(camera);
  s.frame_id = at / 1000;
  s.definition = {"level", std::move(label), "How full is the tank?", "%"};
  s.provider = ai::Provider::gemini;
  s.model = "gemini-2.5-flash";
  s.result = {"level", value, value ? std::optional<double>(0.8) : std::nullopt, "read from the gauge"};
  return s;
}

// An Analytics store on a hand-moved monotonic clock and a fixed wall clock. The callbacks capture
// this, so a Store must stay where it was constructed.
struct Store {
  steady::time_point now = steady::time_point{} + 1000h;
  // Borrowed from the store, which owns the database. It stays null until something makes the
  // store open it, so rows() and direct queries need a recorded batch first.
  dataset::memory::Database* db = nullptr;
  int opened = 0;
  std::unique_ptr<Analytics> store;
  Store() {
    StoreEnvironment env;
    env.monotonic = [this] { return now; };
    env.wall_ms = [] { return kWall; };
    env.open_database = [this](const dataset::memory::Options& o) {
      ++opened;
      auto d = dataset::layer().open_memory(o);
      db = d.get();
      return d;
    };
    store = std::make_unique<Analytics>(env);
  }
  std::uint64_t rows() { return dataset::memory::as_u64(db->query("SELECT count(*) FROM measurement_samples")[0][0]); }
};

TEST(MeasurementStore, BatchesAreStoredWholeOrNotAtAll) {
  Store s;
  EXPECT_TRUE(s.store->measurement_history().empty());
  EXPECT_EQ(s.opened, 0);  // reading never opens the database

  std::vector<MeasurementSample> batch{sample(kWall, 5), sample(kWall + 1, std::nullopt)};
  s.store->record_measurements(batch);
  auto history = s.store->measurement_history();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history, batch);
  // Numbering starts at 0, so sequence 1 is the second sample, the one without a value. The
  // unknown must be null in the columns as well as in the JSON text.
  const auto nulls = s.db->query("SELECT value, confidence, sample_json FROM measurement_samples WHERE sequence = 1");
  EXPECT_TRUE(dataset::memory::is_null(nulls[0][0]));
  EXPECT_TRUE(dataset::memory::is_null(nulls[0][1]));
  EXPECT_NE(dataset::memory::as_text(nulls[0][2]).find(R"("result":{"id":"level","value":null,"confidence":null,)"),
            std::string::npos);

  // One bad sample refuses its whole batch.
  for (auto bad : {sample(kWall, 1, " \t"), sample(kWall, 1)}) {
    // The first bad sample has a blank camera id. The second is recognised by its intact id and
    // gets a model name with a space in it.
    if (bad.camera_id == "sim:0") bad.model = "gemini 2.5";
    // The good sample stands first, so storing row by row would leave it behind and raise the row
    // count to 3.
    std::vector<MeasurementSample> mixed{sample(kWall + 5, 1), bad};
    EXPECT_NE(rdv_fixtures::error_of([&] { s.store->record_measurements(mixed); }), "(no error)");
  }
  EXPECT_EQ(s.rows(), 2u);
  // The next batch continues the numbering; history follows the timestamps.
  s.store->record_measurements(std::vector<MeasurementSample>{sample(kWall - 10, 9)});
  // Sequences 0 and 1 came from the first batch. A maximum of 2 shows that the refused batches
  // used up no numbers.
  EXPECT_EQ(dataset::memory::as_u64(s.db->query("SELECT max(sequence) FROM measurement_samples")[0][0]), 2u);
  history = s.store->measurement_history();
  EXPECT_EQ(history.front().timestamp_ms, kWall - 10);
}

TEST(MeasurementStore, RetentionKeepsTenThousandRowsOfADay) {
  Store s;
  std::vector<MeasurementSample> full;
  for (std::uint64_t i = 0; i < kMaxSamples; ++i) full.push_back(sample(kWall + i, static_cast<double>(i)));
  std::vector<MeasurementSample> over = full;
  // One sample above the limit. The size is checked before the database is opened, which is why
  // opened is still 0 below.
  over.push_back(sample(kWall, 1));
  EXPECT_EQ(rdv_fixtures::error_of([&] { s.store->record_measurements(over); }), "measurement batch exceeds the session row limit");
  EXPECT_EQ(s.opened, 0);
  s.store->record_measurements(full);
  EXPECT_EQ(s.rows(), kMaxSamples);
  // The table is full, so this newer sample pushes out the row at kWall and the history then
  // starts at kWall + 1.
  s.store->record_measurements(std::vector<MeasurementSample>{sample(kWall + 20'000, 1)});
  EXPECT_EQ(s.rows(), kMaxSamples);
  auto history = s.store->measurement_history();
  EXPECT_EQ(history.front().timestamp_ms, kWall + 1);  // the oldest went
  // A day later everything older than the window goes at the next read.
  s.now += 24h + 30s;
  // The newest row lies 20 s after kWall. With the clock at 24 h 30 s, the window begins 30 s
  // after kWall, so that row is too old as well.
  EXPECT_TRUE(s.store->measurement_history().empty());
}

TEST(MeasurementStore, StoredTextsReadBackLeniently) {
  Store s;
  s.store->record_measurements(std::vector<MeasurementSample>{});  // opens and applies retention
  ASSERT_NE(s.db, nullptr);
  std::string text = measurement_json(sample(kWall, 3));
  // Dropping the opening brace and putting a new one in front makes an unknown field the first
  // member. Reading must ignore it.
  const std::string extra = "{\"later\":[1,2]," + text.substr(1);
  const dataset::memory::Param row[] = {std::uint64_t{0}, kWall, 3.0, 0.8, extra};
  s.db->query("INSERT INTO measurement_samples VALUES (?, ?, ?, ?, ?)", row);
  EXPECT_EQ(s.store->measurement_history().size(), 1u);
  // Cuts from the model field up to the result field, which leaves valid JSON that lacks one
  // required member.
  const std::string missing = text.substr(0, text.find(",\"model\"")) + text.substr(text.find(",\"result\""));
  const dataset::memory::Param bad[] = {std::uint64_t{1}, kWall, 3.0, 0.8, missing};
  s.db->query("INSERT INTO measurement_samples VALUES (?, ?, ?, ?, ?)", bad);
  // Row 0 is still readable, but one incomplete row makes the whole read fail instead of being
  // skipped.
  const std::string why = rdv_fixtures::error_of([&] { (void)s.store->measurement_history(); });
  EXPECT_TRUE(why.starts_with("read stored prompt measurement: missing field `model`")) << why;
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(MeasurementPicture, EmptyHistories) {
  // Even without samples the standalone picture keeps room for one panel: 96 + 280 = 376. The
  // embedded form below has just the 280.
  const std::string standalone = render_measurement_svg_with_options({}, SvgOptions::defaults()).value();
  EXPECT_NE(standalone.find(R"(width="1200" height="376")"), std::string::npos);
  EXPECT_TRUE(standalone.starts_with(R"(<svg role="img" aria-labelledby="measurements-title measurements-description" )"));
  EXPECT_NE(standalone.find(">Prompt measurements<"), std::string::npos);
  EXPECT_NE(standalone.find(">Model estimates for this session. Unknown values remain gaps; units and camera identities "
                            "stay separate.<"),
            std::string::npos);
  EXPECT_NE(standalone.find(">Add a measurement prompt and analyze a camera frame to start collecting values.<"),
            std::string::npos);
  EXPECT_NE(standalone.find("at most twenty-four hours. </desc>"), std::string::npos);
  rasterise(standalone, "measurements-empty");
  SvgOptions o;
  o.embedded = true;
  o.width = 500;
  const std::string embedded = render_measurement_svg_with_options({}, o).value();
  EXPECT_NE(embedded.find(R"(width="500" height="280")"), std::string::npos);
  EXPECT_NE(embedded.find(">No measurements yet<"), std::string::npos);
}

TEST(MeasurementPicture, SeriesPanelsNewestFirst) {
  std::vector<MeasurementSample> samples;
  // Twelve readings five seconds apart, of which the sixth is unknown.
  for (std::uint64_t i = 0; i < 12; ++i)
    samples.push_back(sample(kWall + i * 5000, i == 5 ? std::nullopt : std::optional<double>(40 + i * 3.5)));
  // The latest timestamp puts this series first, the angle brackets in its label must come out
  // escaped, and 2e13 is large enough to move a power of ten into the axis unit.
  auto other = sample(kWall + 90'000, 2e13, "sim:1", "Distance <far>");
  other.definition.unit = "px";
  samples.push_back(other);
  samples.push_back(sample(kWall + 1000, std::nullopt, "sim:2", "Unknown count"));
  const std::string svg = render_measurement_svg_with_options(samples, SvgOptions::defaults()).value();
  EXPECT_NE(svg.find(R"(height="936")"), std::string::npos);  // 96 + 3 × 280
  // The newest series comes first.
  EXPECT_LT(svg.find("Distance &lt;far&gt; · sim:1"), svg.find("Fill level · sim:0"));
  EXPECT_NE(svg.find(">px × 10^13<"), std::string::npos);
  EXPECT_NE(svg.find(">No numeric value available<"), std::string::npos);
  // Samples 0 to 4 and 6 to 11 give the two lines. The other series have one value and none, so
  // they add no polyline.
  EXPECT_EQ(count(svg, "<polyline"), 2u);  // the gap splits sim:0's line in two
  rasterise(svg, "measurements-three");

  SvgOptions o;
  o.embedded = true;
  o.width = 400;
  const std::string embedded = render_measurement_svg_with_options(samples, o).value();
  EXPECT_NE(embedded.find("Distance &lt;far&gt;; camera: sim:1; Gemini / gemini-2.5-flash; unit: px."),
            std::string::npos);
  // The enclosing brackets demand a whole text element, so the label "Unknown count" can't satisfy
  // this by accident.
  EXPECT_NE(embedded.find(">Unknown<"), std::string::npos);
  EXPECT_NE(embedded.find(">Elapsed time<"), std::string::npos);
  rasterise(embedded, "measurements-embedded-400");
}

TEST(MeasurementPicture, AtMostTwentyFourSeries) {
  std::vector<MeasurementSample> samples;
  // Each camera is its own series and is seen one millisecond after the one before, so cam-0 to
  // cam-5 are the six that don't fit among 24.
  for (int i = 0; i < 30; ++i) samples.push_back(sample(kWall + i, 1, "cam-" + std::to_string(i)));
  const std::string svg = render_measurement_svg_with_options(samples, SvgOptions::defaults()).value();
  EXPECT_NE(svg.find(">Showing the 24 most recently observed series; 6 more remain in the session history.<"),
            std::string::npos);
  EXPECT_EQ(svg.find("cam-5 "), std::string::npos);  // among the six oldest
  SvgOptions o;
  o.embedded = true;
  o.width = 400;
  const std::string embedded = render_measurement_svg_with_options(samples, o).value();
  // 52 bytes a line: the notice takes two.
  EXPECT_NE(embedded.find(">Showing 24 latest series; 6 more remain in session<"), std::string::npos);
  // The first line is 50 bytes long; adding " history." would make it 59, so the last word wraps.
  EXPECT_NE(embedded.find(">history.<"), std::string::npos);
  // The height grows with the wrapped notice: 16 + 2 × 18 + 24 × 280 = 6772.
  EXPECT_NE(embedded.find(R"(height=")" + std::to_string(16 + 18 * 2 + 24 * 280) + "\""), std::string::npos);

  // Camera, label and unit are the same, yet a different prompt text alone splits the samples into
  // two series and two panels.
  std::vector<MeasurementSample> prompts{sample(kWall, 1), sample(kWall, 2)};
  prompts[1].definition.prompt = "Another prompt";
  const std::string two = render_measurement_svg_with_options(prompts, SvgOptions::defaults()).value();
  EXPECT_NE(two.find(R"(height=")" + std::to_string(96 + 2 * 280) + "\""), std::string::npos);
  // The renderer has its own row limit, and it reports the excess as an error value rather than by
  // throwing.
  std::vector<MeasurementSample> many(kMaxSamples + 1, sample(kWall, 1));
  EXPECT_EQ(render_measurement_svg_with_options(many, SvgOptions::defaults()).error().text(),
            "measurement chart exceeds the session row limit");
}

TEST(MeasurementPicture, TextFitting) {
  EXPECT_EQ(fit_chart_text("mmmm", 40, 10), "mm\u2026");
  // Empty text stays empty even at width zero; no ellipsis is added.
  EXPECT_EQ(fit_chart_text("", 0, 10), "");
  // The literal is split because a hex escape takes in every hex digit after it, so an unsplit
  // \x01b would be one character. The control character and U+FFFF are dropped, the tab stays.
  EXPECT_EQ(clean_chart_text("a\x01" "b\tc\uFFFF", 10), "ab\tc");
  EXPECT_EQ(clean_chart_text(std::string(30, 'u'), 24), std::string(23, 'u') + "\u2026");
}

}  // namespace
}  // namespace rudivedava::analytics::measurements
