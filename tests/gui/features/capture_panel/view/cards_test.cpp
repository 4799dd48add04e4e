// The capture tags and dataset cards: summaries, the note that says where
// captures are catalogued, the tags' limits and the compact counts.
#include "gui/features/capture_panel/view/cards.hpp"

#include "gui/toolkit/pieces/pieces.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::capture {

using namespace pieces;
namespace {

TagTexts tags(std::initializer_list<std::pair<std::size_t, std::string>> set) {
  TagTexts t;
  for (const auto& [i, v] : set) t[i] = v;
  return t;
}

SessionDataset line1() {
  return {.path = "/data/line1.duckdb", .captures = 12'345, .recordings = 1'500'000};
}

// A long file name or address keeps both ends and fits its room; the
// monospace face is wider than the text face, so it is cut sooner.
TEST(CardTexts, MiddleCutKeepsBothEndsWithinTheRoom) {
  const std::string address = "rtsp://line-1-inspection.factory.example.internal:8554/station-4/main";
  const std::string mono = middle_cut(address, 218, 12, true);
  EXPECT_LE(static_cast<float>(mono.size() - std::string("…").size() + 1) * 0.6f * 12, 218.0f) << mono;
  EXPECT_TRUE(mono.starts_with("rtsp://")) << mono;
  EXPECT_TRUE(mono.ends_with("main")) << mono;
  EXPECT_NE(mono.find("…"), std::string::npos) << mono;
  EXPECT_LT(mono.size(), middle_cut(address, 218, 12).size()) << "the text face fits more";
  EXPECT_EQ(middle_cut("rtsp://h:8554/c", 218, 12, true), "rtsp://h:8554/c") << "a short one stays whole";
  const std::string wide = middle_cut("/media/u/Kamera-Übersicht/Überwachung-Übersicht-2026.mp4", 120, 12, true);
  EXPECT_TRUE(wide.ends_with(".mp4")) << wide;
}

TEST(CaptureTags, SummaryTrimsAndSkipsEmptyTags) {
  EXPECT_EQ(tags_summary({}), "None");
  EXPECT_EQ(tags_summary(tags({{0, "   "}, {5, "\t"}})), "None") << "white space counts as empty";
  EXPECT_EQ(tags_summary(tags({{0, " good "}, {4, "A7"}})), "good · A7");
  EXPECT_EQ(tag_context(tags({{0, " good "}, {4, "A7"}, {2, " "}})),
            (context::Context{{"label", "good"}, {"lot", "A7"}}));
}

TEST(CaptureTags, ValuesOverTheLimitAreRefused) {
  struct Case {
    std::string value;
    bool refused;
  };
  const Case cases[] = {
      {std::string(256, 'x'), false},
      {std::string(257, 'x'), true},
      {[] { std::string s; for (int i = 0; i < 128; ++i) s += "é"; return s; }(), false},  // 256 bytes
      {[] { std::string s; for (int i = 0; i < 129; ++i) s += "é"; return s; }(), true},   // bytes, not letters
      {"tab\tinside", true},                                  // control characters
      {"Inspection 2 · Ü", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tags_problem(tags({{5, c.value}})).has_value(), c.refused) << c.value.size() << " bytes";
  // Every fixed key passes the key rule (1 to 32 characters).
  TagTexts all;
  all.fill("v");
  EXPECT_EQ(tags_problem(all), std::nullopt);
}

TEST(CaptureTags, TheNoteSaysWhatCarriesTagsAndWhereTheyAreCatalogued) {
  struct Case {
    std::string format;
    std::optional<SessionDataset> dataset;
    AutoState automatic;
    std::string note;
  };
  const Case cases[] = {
      {"raw", std::nullopt, AutoState::off,
       "Saved with every capture and recording. Raw, PGM and PPM files carry no tags. Not cataloged in a dataset."},
      {"jpeg", std::nullopt, AutoState::pending,
       "Saved with every capture and recording, and written into each PNG and JPEG; cataloged in rudivedava.duckdb."},
      {"png", line1(), AutoState::unavailable,
       "Saved with every capture and recording, and written into each PNG and JPEG; cataloged in line1.duckdb."},
      {"pgm", std::nullopt, AutoState::unavailable,
       "Saved with every capture and recording. Raw, PGM and PPM files carry no tags. Not cataloged in a dataset."},
  };
  for (const Case& c : cases) {
    CardsModel m;
    m.format = c.format;
    m.dataset = c.dataset;
    m.automatic = c.automatic;
    m.auto_file = "/home/u/Pictures/Rudivedava/rudivedava.duckdb";
    EXPECT_EQ(tags_note(m), c.note) << c.format;
  }
}

TEST(Dataset, SummariesAndCompactCounts) {
  struct Count {
    std::uint64_t n;
    std::string text;
  };
  for (const Count& c : {Count{999, "999"}, Count{1000, "1k"}, Count{12'345, "12k"}, Count{999'999, "999k"},
                         Count{1'000'000, "1.0M"}, Count{1'500'000, "1.5M"}, Count{1'940'000, "1.9M"},
                         Count{1'999'999, "2.0M"}, Count{12'345'678'901, "12345.7M"}})
    EXPECT_EQ(count_text(c.n), c.text) << c.n;

  CardsModel m;
  m.dataset = line1();
  EXPECT_EQ(dataset_summary(m), "line1.duckdb · 12k captures · 1.5M recordings");
  m.dataset.reset();
  const std::pair<AutoState, std::string> states[] = {{AutoState::off, "Not cataloging captures"},
                                                      {AutoState::pending, "Automatic · created on the first save"},
                                                      {AutoState::unavailable, "Automatic dataset unavailable"}};
  for (const auto& [state, text] : states) {
    m.automatic = state;
    EXPECT_EQ(dataset_summary(m), text);
  }
  EXPECT_EQ(auto_state("could not open", "/x.duckdb"), AutoState::unavailable);
  EXPECT_EQ(auto_state(std::nullopt, "/x.duckdb"), AutoState::pending);
  EXPECT_EQ(auto_state(std::nullopt, std::nullopt), AutoState::off);
  EXPECT_EQ(file_name_of("line1.duckdb"), "line1.duckdb");
  EXPECT_EQ(file_name_of("/data/"), "/data/");
}

TEST(Dataset, ButtonsWrapOntoLinesThatFit) {
  EXPECT_EQ(wrap_lines({100, 100, 100}, 248, 6), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(wrap_lines({80, 80, 80}, 252, 6), (std::vector<std::size_t>{0}));
  EXPECT_EQ(wrap_lines({300, 10}, 248, 6), (std::vector<std::size_t>{0, 1})) << "a wide one takes its own line";
  EXPECT_TRUE(wrap_lines({}, 248, 6).empty());
}

}  // namespace
}  // namespace rudivedava::gui::capture
