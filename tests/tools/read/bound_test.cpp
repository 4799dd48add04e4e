// The 24 KiB result bound and the helpers every observation shares.

#include <gtest/gtest.h>

#include "fixtures/tool_context.hpp"
#include "json/json.hpp"
#include "tools/read_core/options.hpp"

namespace rudivedava::tools::read {
namespace {

json::Value strings(std::size_t n, std::size_t each) {
  json::Value list = json::Value::array();
  for (std::size_t i = 0; i < n; ++i) list.push_back(std::string(each, 'x'));
  return list;
}

TEST(Bound, MeasuresWhatTheWriterWrites) {
  const json::Value v = json::parse(
      R"({"b":[1,-2,3.5,1e300,true,null,"t\u00e9\"\\\n\u0001"],"a":{"z~/":[[],{}],"":"\u2026"},"c":18446744073709551615})");
  EXPECT_EQ(compact_size(v), json::dump(v).size());
}

TEST(Bound, WorkedExampleCutsTwentyNineEntriesFromTheLargestList) {
  // 30,000 bytes; its list measures 20,000 bytes in 100 entries.
  json::Value list = strings(99, 197);
  list.push_back(std::string(196, 'y'));
  json::Value v{{"a", std::string(9984, 'a')}, {"list", list}};
  ASSERT_EQ(compact_size(v["list"]), 20'000u);
  ASSERT_EQ(compact_size(v), 30'000u);
  const json::Value out = bound(v);
  EXPECT_EQ(out["list"].size(), 71u);
  EXPECT_EQ(out["list"][70], v["list"][70]);
  EXPECT_EQ(out["truncated"],
            "29 entries were left out to keep this result under 24 KiB; ask for less, for example one camera, a search or "
            "names.");
  EXPECT_LE(compact_size(out), kBoundBytes);
}

TEST(Bound, KeepsAResultOfExactly24KiBAndCutsOneByteMore) {
  json::Value v{{"list", strings(1, 0)}};
  const std::size_t frame = compact_size(v);
  v["list"][0] = std::string(kBoundBytes - frame, 'x');
  ASSERT_EQ(compact_size(v), kBoundBytes);
  EXPECT_EQ(bound(v), v);

  json::Value over{{"list", strings(100, 240)}, {"truncated", true}};
  over["list"][0] = std::string(240 + kBoundBytes + 1 - compact_size(over), 'x');
  ASSERT_EQ(compact_size(over), kBoundBytes + 1);
  const json::Value cut = bound(over);
  EXPECT_TRUE(cut["truncated"].is_string());  // the note replaces what was there
  json::Value without = cut;
  without.erase("truncated");
  EXPECT_LE(compact_size(without) + std::string_view(R"(,"truncated":true)").size(), kBoundTarget);
}

TEST(Bound, CutsTheFirstOfEqualListsAndCountsEveryRound) {
  json::Value v{{"b", strings(150, 100)}, {"a", strings(150, 100)}};
  EXPECT_EQ(largest_list(v), "/a");
  const json::Value out = bound(v);
  EXPECT_LT(out["a"].size(), 150u);
  const std::size_t removed = 300 - out["a"].size() - out["b"].size();
  EXPECT_EQ(out["truncated"].get<std::string>().substr(0, out["truncated"].get<std::string>().find(' ')),
            std::to_string(removed));
  EXPECT_LE(compact_size(out), kBoundBytes);
}

TEST(Bound, GroupsTheCountOfRemovedEntries) {
  const json::Value out = bound(json::Value{{"list", json::Value(std::vector<int>(40'000, 1))}});
  const std::string note = out["truncated"];
  EXPECT_EQ(note.substr(0, note.find(' ')).find(','), 2u) << note;
}

TEST(Bound, AResultThatCannotBeCutBecomesTheNoteAlone) {
  const json::Value too_large{
      {"truncated", "The result was too large to send; ask for less, for example one camera, a search or names."}};
  EXPECT_EQ(bound(json::Value{{"text", std::string(30'000, 'x')}}), too_large);
  EXPECT_EQ(bound(strings(200, 200)), too_large);  // a root list is cut, but only an object can carry the note
}

TEST(Bound, LargestListIsNeverOneInsideAnother) {
  const json::Value v = json::parse(R"({"a":[[1,2,3,4,5,6]],"b":{"c~/d":[1,2,3,4,5,6,7,8]}})");
  EXPECT_EQ(largest_list(v), "/b/c~0~1d");
  EXPECT_EQ(largest_list(json::parse(R"({"a":[],"b":1})")), std::nullopt);
}

TEST(Shorten, CountsCharactersNotBytes) {
  EXPECT_EQ(shorten(std::string(300, 'e'), 300), std::string(300, 'e'));
  EXPECT_EQ(shorten(std::string(301, 'e'), 300), std::string(300, 'e') + "\u2026");
  std::string accented;
  for (int i = 0; i < 301; ++i) accented += "\u00e9";
  std::string kept;
  for (int i = 0; i < 300; ++i) kept += "\u00e9";
  EXPECT_EQ(shorten(accented, 300), kept + "\u2026");
}

TEST(ConnectedCamera, RefusesCamerasThatAreNotConnected) {
  using rdv_fixtures::camera_info;
  const auto ctx = rdv_fixtures::ContextBuilder()
                       .snapshot(rdv_fixtures::SnapshotBuilder().camera("sim:0").device(camera_info("sim:5")))
                       .build();
  auto found = connected_camera(ctx, " SIM:0 ", true);
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)->info.id, "sim:0");
  const auto discovered = connected_camera(ctx, "sim:5", true);
  ASSERT_FALSE(discovered);
  EXPECT_EQ(discovered.error(), issue_for_field("camera", "Connect the camera first; propose connect_camera.",
                                                IssueCode::unavailable));
  EXPECT_EQ(connected_camera(ctx, "sim:9", true).error().message, "Connect the camera first; propose connect_camera.");
  EXPECT_EQ(check_optional_camera(ctx, std::nullopt, false), std::nullopt);
}

}  // namespace
}  // namespace rudivedava::tools::read
