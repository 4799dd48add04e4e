#include "session_protocol/log.hpp"

#include <string>

#include <gtest/gtest.h>

namespace rudivedava::session::log {
namespace {

TEST(LogTimestamp, Rfc3339) {
  struct Case {
    std::int64_t ms;
    std::int32_t offset;
    std::string_view text;
  } cases[] = {
      {-1, 0, "1969-12-31T23:59:59.999+00:00"},
      {1709647629042, 3600, "2024-03-05T15:07:09.042+01:00"},
      {0, 19845, "1970-01-01T05:30:45.000+05:31"},
      {0, -19829, "1969-12-31T18:29:31.000-05:30"},
      {0, 86399, "1970-01-01T23:59:59.000+24:00"},
      {253402300800000, 0, "+10000-01-01T00:00:00.000+00:00"},
      {-62167219200001, 0, "-0001-12-31T23:59:59.999+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ((LogTimestamp{c.ms, c.offset}.rfc3339()), c.text) << c.ms;
}

LogEntry at(std::int64_t ms, std::string message) { return stamp_entry(ms, 0, "info", std::move(message)); }

std::vector<std::string> messages(const SessionLog& log) {
  std::vector<std::string> out;
  for (const auto& e : log.entries()) out.push_back(e.message);
  return out;
}

TEST(SessionLog, OrderBoundAndMerging) {
  SessionLog log;
  log.append_own(at(100, "own a"));
  log.append_own(at(100, "own b"));
  // The camera's entry of the same millisecond goes after the session's own.
  std::vector<std::pair<std::uint64_t, LogEntry>> camera{{0, at(100, "cam 0")}, {1, at(50, "cam 1")}};
  log.merge(2, camera, 2);
  EXPECT_EQ(messages(log), (std::vector<std::string>{"cam 1", "own a", "own b", "cam 0"}));
  auto revision = log.revision();
  log.merge(2, camera, 2);  // merged already: nothing new
  EXPECT_EQ(log.size(), 4u);
  EXPECT_EQ(log.revision(), revision);

  for (int i = 0; i < 300; ++i) log.append_own(at(1000 + i, "n" + std::to_string(i)));
  EXPECT_EQ(log.size(), SessionLog::kBound);
  EXPECT_EQ(log.entries().front().message, "n100");
  revision = log.revision();
  log.append_own(at(1, "too old"));
  EXPECT_EQ(log.revision(), revision);
  EXPECT_EQ(log.entries().front().message, "n100");
}

TEST(SessionLog, ListedEntriesAreSharedUntilTheLogChanges) {
  SessionLog log;
  log.append_own(at(1, "a"));
  const LogList first = log.entries();
  EXPECT_TRUE(log.entries().shares(first));
  log.append_own(at(2, "b"));
  const LogList second = log.entries();
  EXPECT_FALSE(second.shares(first));
  EXPECT_EQ(first.size(), 1u) << "a list handed out earlier keeps its entries";
  EXPECT_EQ(messages(log), (std::vector<std::string>{"a", "b"}));
}

TEST(LogList, ChangesLeaveCopiesAlone) {
  const LogList three = {at(1, "a"), at(2, "b"), at(3, "c")};
  auto texts = [](const LogList& l) {
    std::vector<std::string> out;
    for (const auto& e : l) out.push_back(e.message);
    return out;
  };
  using V = std::vector<std::string>;
  struct Case {
    std::string_view name;
    void (*change)(LogList&);
    V after;
  } cases[] = {
      {"append", [](LogList& l) { l.push_back(at(4, "d")); }, V{"a", "b", "c", "d"}},
      {"append keeping 3", [](LogList& l) { l.push_back(at(4, "d"), 3); }, V{"b", "c", "d"}},
      {"append keeping 1", [](LogList& l) { l.push_back(at(4, "d"), 1); }, V{"d"}},
      {"drop 2", [](LogList& l) { l.erase_front(2); }, V{"c"}},
      {"drop more than held", [](LogList& l) { l.erase_front(9); }, V{}},
      {"drop none", [](LogList& l) { l.erase_front(0); }, V{"a", "b", "c"}},
      {"clear", [](LogList& l) { l.clear(); }, V{}},
  };
  for (const auto& c : cases) {
    LogList copy = three;
    c.change(copy);
    EXPECT_EQ(texts(copy), c.after) << c.name;
    EXPECT_EQ(copy.size(), c.after.size()) << c.name;
    EXPECT_EQ(texts(three), (V{"a", "b", "c"})) << c.name;
  }
  // Equal entries are equal lists, shared or not.
  EXPECT_EQ(three, (LogList{at(1, "a"), at(2, "b"), at(3, "c")}));
  EXPECT_NE(three, (LogList{at(1, "a"), at(2, "b"), at(3, "C")}));
  EXPECT_EQ(LogList{}, LogList(std::vector<LogEntry>{}));
}

TEST(SessionLog, LocalStampIsValid) {
  auto e = stamp_local("error", "m");
  EXPECT_TRUE(e.timestamp.valid());
  EXPECT_EQ(e.level, "error");
  EXPECT_GT(e.timestamp.unix_ms, 1600000000000);
}

}  // namespace
}  // namespace rudivedava::session::log
