// The words of a screenshot scene and the simulated cameras a run connects.
#include "gui/scene/words.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::scene {
namespace {

using Words = std::vector<std::string>;

TEST(SceneWords, SplitAtCommasTrimmedWithEmptyWordsKept) {
  struct Case {
    std::optional<std::string> value;
    Words words;
  };
  const Case cases[] = {
      {std::nullopt, {""}},
      {"", {""}},
      {"dark, tags", {"dark", "tags"}},
      {" help ,\tagents\n", {"help", "agents"}},
      {"a,,b,", {"a", "", "b", ""}},
      {"Dark", {"Dark"}},  // words are case-sensitive; nothing is folded
  };
  for (const Case& k : cases) EXPECT_EQ(scene_words(k.value), k.words) << k.value.value_or("<unset>");
}

TEST(SceneWords, FixtureCamerasFollowTheSessionTheWelcomeSceneAndTheCap) {
  struct Case {
    bool welcome;
    std::uint32_t session, asked, count;
  };
  const Case cases[] = {
      {true, 0, 5, 0},
      {true, 3, 5, 0},
      {false, 2, 5, 2},  // the session's own cameras, none added
      {false, 0, 1, 1},
      {false, 0, 40, 16},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(fixture_camera_count(k.welcome, k.session, k.asked), k.count) << k.welcome << " " << k.asked;
  }
  const Words ids = fixture_camera_ids(16);
  ASSERT_EQ(ids.size(), 16u);
  EXPECT_EQ(ids.front(), "sim:0");
  EXPECT_EQ(ids.back(), "sim:15");
  EXPECT_TRUE(fixture_camera_ids(0).empty());
}

}  // namespace
}  // namespace rudivedava::gui::scene
