/*
 * Checks the list of recorded changes that undo and redo draw on. push adds an entry and returns a
 * change with its token, which find looks up later, while next_undo and next_redo choose among
 * entries by their applied flag and last change time. No camera is involved: the tests set those
 * two fields directly to imitate changes being undone and redone. The status and summary JSON, the
 * clock helpers and the ordering of addresses are checked as well.
 */
#include "engine/history/journal.hpp"
#include "json/codecs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>


namespace {

namespace rdv = rudivedava;
namespace h = rdv::engine::history;
using testing::ElementsAre;

// Builds an effect over the given number of banks of Gain. The index serves as the selector value,
// so each address is a distinct key and none overwrites another. Zero gives a settings effect with
// no addresses, which the status test needs.
h::Effect settings(std::size_t addresses) {
  h::SettingsEffect s;
  for (std::size_t i = 0; i < addresses; ++i) {
    h::Address a{"Gain", {{"GainSelector", std::to_string(i)}}};
    s.addresses.push_back(a);
    s.before.values[a] = 1;
    s.after.values[a] = 2;
  }
  return s;
}

TEST(Journal, TokensAreTheConnectionIdAndACounterAndStartAgainAfterReset) {
  h::Journal j;
  // Copied before the reset, because the journal replaces its id there. The counter then starts at
  // 1 again, and only the new id keeps the new token apart from the old one.
  const std::string first_id = j.id();
  EXPECT_THAT(first_id, testing::MatchesRegex("[0-9]+-[0-9]+-[0-9]+"));
  EXPECT_TRUE(first_id.starts_with(std::to_string(::getpid()) + "-"));
  EXPECT_EQ(j.push("cam", "Set Gain", "set", "Gain", settings(1)).token, first_id + "-1");
  EXPECT_EQ(j.push("cam", "Start", "start", std::nullopt, h::StreamEffect{false, true}).token, first_id + "-2");
  j.reset();
  EXPECT_NE(j.id(), first_id);
  EXPECT_TRUE(j.entries.empty());
  EXPECT_EQ(j.push("cam", "Set Gain", "set", "Gain", settings(1)).token, j.id() + "-1");
  EXPECT_EQ(j.find(first_id + "-1"), nullptr) << "an earlier connection's token never matches";
}

TEST(Journal, KeepsTheNewest200Entries) {
  h::Journal j;
  std::string oldest;
  // One push more than the journal holds: "change 0" falls out and "change 1" becomes the front.
  // Tokens keep counting past dropped entries, so the last one ends in 201.
  for (int i = 0; i < 201; ++i) {
    auto c = j.push("cam", "change " + std::to_string(i), "set", "Gain", settings(1));
    if (i == 0) oldest = c.token;
  }
  ASSERT_EQ(j.entries.size(), 200u);
  EXPECT_EQ(j.entries.front().label, "change 1");
  EXPECT_EQ(j.find(oldest), nullptr);
  EXPECT_NE(j.find(j.id() + "-201"), nullptr);
}

TEST(Journal, RecordingDropsEveryUndoneEntry) {
  h::Journal j;
  j.push("cam", "a", "set", "Gain", settings(1));
  j.push("cam", "b", "set", "Gain", settings(1));
  j.push("cam", "c", "set", "Gain", settings(1));
  // Marks b and c as undone by hand. The push of d then removes both, which leaves nothing to
  // redo.
  j.entries[1].applied = false;
  j.entries[2].applied = false;
  j.push("cam", "d", "set", "Gain", settings(1));
  std::vector<std::string> labels;
  for (const auto& e : j.entries) labels.push_back(e.label);
  EXPECT_THAT(labels, ElementsAre("a", "d"));
  EXPECT_EQ(j.next_redo(), nullptr);
}

TEST(Journal, NextUndoAndRedoTakeTheLatestChangeTimeAndTheLaterEntryOnATie) {
  h::Journal j;
  for (const char* l : {"a", "b", "c", "d"}) j.push("cam", l, "set", "Gain", settings(1));
  // Equal times take the clock out of the test. With a at 500, it beats the later entry b at 100;
  // once a is back at 100 the tie goes to b. The undone c and d tie throughout, so d is the one to
  // redo.
  for (auto& e : j.entries) e.last_changed_at_us = 100;
  j.entries[0].last_changed_at_us = 500;  // redone last
  j.entries[2].applied = false;
  j.entries[3].applied = false;
  EXPECT_EQ(j.next_undo()->label, "a");
  EXPECT_EQ(j.next_redo()->label, "d");
  j.entries[0].last_changed_at_us = 100;
  EXPECT_EQ(j.next_undo()->label, "b");

  auto s = h::status(j.entries);
  EXPECT_EQ(s.undo, "b");
  EXPECT_EQ(s.redo, "d");
}

TEST(Journal, StatusJsonCountsSettingChanges) {
  h::Journal j;
  EXPECT_EQ(rdv::json::dump(rdv::replies::status_json(h::status(j.entries))),
            R"({"entries":[],"redo":null,"undo":null})");
  auto start = j.push("cam", "Start acquisition", "start", std::nullopt, h::StreamEffect{false, true});
  j.push("cam", "Set Gain", "set", "Gain", settings(1));
  // A settings effect without addresses still counts as one change, whereas a stream effect counts
  // as none. The four entries therefore give 0, 1, 1 and 3.
  j.push("cam", "Apply setup", "apply_setup", std::nullopt, settings(0));
  j.push("cam", "Set 3", "set_many", std::nullopt, settings(3));
  auto doc = rdv::replies::status_json(h::status(j.entries));
  ASSERT_EQ(doc["entries"].size(), 4u);
  std::vector<std::uint64_t> counts;
  for (const auto& e : doc["entries"]) counts.push_back(e["setting_changes"].get<std::uint64_t>());
  EXPECT_THAT(counts, ElementsAre(0, 1, 1, 3));
  const auto& first = doc["entries"][0];
  // Comparing the dumped text pins the key names, their order and the nulls, not just the values.
  EXPECT_EQ(rdv::json::dump(first),
            R"({"applied":true,"created_at_ms":)" + std::to_string(start.created_at_ms) +
                R"(,"feature":null,"kind":"start","label":"Start acquisition","last_changed_at_us":)" +
                std::to_string(start.last_changed_at_us) + R"(,"setting_changes":0,"token":")" + start.token + "\"}");
  // Both times come from one clock reading, so the milliseconds are the microseconds divided by
  // 1000, rounded down.
  EXPECT_EQ(start.created_at_ms, start.last_changed_at_us / 1000);
  EXPECT_EQ(doc["undo"], "Set 3");

  EXPECT_EQ(rdv::json::dump(rdv::json::value_of(h::change_summary(start))),
            R"({"camera":"cam","label":"Start acquisition","last_changed_at_us":)" +
                std::to_string(start.last_changed_at_us) + R"(,"token":")" + start.token + "\"}");
}

TEST(Journal, ClockBeforeTheEpochReadsZero) {
  // A day before the epoch is a negative duration, which would wrap to a huge number if it were
  // simply converted to unsigned. It is held at 0, and that 0 is the middle part of the connection
  // id.
  auto before = std::chrono::system_clock::time_point{} - std::chrono::hours(24);
  EXPECT_EQ(h::micros_since_epoch(before), 0u);
  EXPECT_THAT(h::connection_id(before), testing::MatchesRegex("[0-9]+-0-[0-9]+"));
  auto later = std::chrono::system_clock::time_point{} + std::chrono::microseconds(1234567);
  EXPECT_EQ(h::micros_since_epoch(later), 1234567u);
}

TEST(Address, OrdersByFeatureThenPairsThenLength) {
  using A = h::Address;
  // Each element must sort before the next. All alone precedes All with a TapSelector because a
  // prefix comes first, yet that longer list still precedes Red: the first differing pair decides
  // before length does.
  std::vector<A> sorted = {
      A{"Gain", {}},
      A{"Gain", {{"GainSelector", "All"}}},
      A{"Gain", {{"GainSelector", "All"}, {"TapSelector", "1"}}},
      A{"Gain", {{"GainSelector", "Red"}}},
      A{"Gain", {{"OtherSelector", "All"}}},
      A{"Width", {}},
  };
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) EXPECT_LT(sorted[i], sorted[i + 1]) << i;
  EXPECT_EQ((A{"Gain", {{"GainSelector", "Red"}}}), (A{"Gain", {{"GainSelector", "Red"}}}));
}

}  // namespace
