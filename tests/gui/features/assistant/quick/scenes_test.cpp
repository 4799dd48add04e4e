// The staged Quick Command states: the demo frame's picture, the demo
// context keeping a session's own cameras, and what each word holds.
#include "gui/features/assistant/quick/scenes.hpp"

#include <gtest/gtest.h>

#include "fixtures/tool_context.hpp"
#include "gui/features/assistant/quick/sheet_image.hpp"

namespace rudivedava::gui::features::assistant::scenes {
namespace {

TEST(QuickScenes, TheDemoFrameIsAnOrangeBlockOnSlate) {
  const auto decoded = sheet::decode_image(demo_frame());
  // The image is reached through a pointer from here on, so a failed decode or a wrong size has to
  // end the test before any pixel is read.
  ASSERT_TRUE(decoded.image);
  ASSERT_EQ(decoded.image->width, 96u);
  ASSERT_EQ(decoded.image->height, 64u);
  const auto& px = *decoded.image->pixels;
  const auto orange = [&](std::uint32_t x, std::uint32_t y) {
    // Pixels lie row by row with four bytes each. The pixel (28, 14) starts at (14 * 96 + 28) * 4
    // = 5488.
    const std::size_t at = (std::size_t{y} * 96 + x) * 4;
    // Red is byte 0 in RGBA order and byte 2 in BGRA order. The counts below hold only if the
    // slate has 205 in neither place.
    return px[at] == 205 || px[at + 2] == 205;  // either byte order
  };
  std::uint32_t columns = 0, rows = 0;
  // Each hit adds 1. Row 30 and column 48 both cross the block, which is centred: (96 - 40) / 2 =
  // 28 and (64 - 36) / 2 = 14 give its left and top edges, checked below at x = 27 and 28.
  for (std::uint32_t x = 0; x < 96; ++x) columns += orange(x, 30);
  for (std::uint32_t y = 0; y < 64; ++y) rows += orange(48, y);
  EXPECT_EQ(columns, 40u);
  EXPECT_EQ(rows, 36u);
  EXPECT_FALSE(orange(27, 14));
  EXPECT_TRUE(orange(28, 14));
}

TEST(QuickScenes, EachWordHoldsItsPartOfTheConversation) {
  const session::SessionSnapshot none;
  for (const char* word : {"quick-command-setup", "quick-command-data-consent", "quick-command-exported"}) {
    SCOPED_TRACE(word);
    const auto q = quick_command_scene(word, none);
    EXPECT_TRUE(q.transcript.empty());
    EXPECT_TRUE(q.screenshot) << "a staged sheet starts no work";
  }
  EXPECT_FALSE(quick_command_scene("quick-command-setup", none).settings.provider);
  EXPECT_TRUE(quick_command_scene("quick-command-data-consent", none).plan.steps().empty());
  EXPECT_EQ(quick_command_scene("quick-command-exported", none).export_path,
            std::filesystem::path("/tmp/rudivedava-scene/captures/reviewed-plan.json"));

  const auto plan = quick_command_scene("quick-command-plan", none);
  // Both steps must exist before the second one is read by index in the cases that follow.
  ASSERT_EQ(plan.plan.steps().size(), 2u);
  for (const auto& step : plan.plan.steps()) {
    ASSERT_TRUE(step.checked);
    EXPECT_TRUE(step.checked->issues.empty()) << step.call.tool;
  }
  const auto invalid = quick_command_scene("quick-command-invalid", none);
  // The first step is left out here; the refusal is staged on the second.
  ASSERT_TRUE(invalid.plan.steps().at(1).checked);
  EXPECT_FALSE(invalid.plan.steps().at(1).checked->issues.empty());
  const auto restore = quick_command_scene("quick-command-setup-restore", none);
  ASSERT_TRUE(restore.plan.steps().at(0).checked);
  EXPECT_TRUE(restore.plan.steps().at(0).checked->issues.empty()) << "the restore review, not a refusal";
  // An unknown word falls back to a plan of two steps instead of an empty sheet.
  EXPECT_EQ(quick_command_scene("no-such-word", none).plan.steps().size(), 2u);
}

TEST(QuickScenes, ASessionsOwnCamerasAreKept) {
  const auto snapshot = rdv_fixtures::SnapshotBuilder().camera("sim:line").build();
  const auto context = demo_context(snapshot);
  ASSERT_EQ(context.snapshot.cameras.size(), 1u);
  EXPECT_EQ(context.snapshot.cameras.front().info.id, "sim:line");
  const auto q = quick_command_scene("quick-command-plan", snapshot);
  // The staged steps name the session's camera, not the demo one.
  for (const auto& step : q.plan.steps()) EXPECT_EQ(step.call.args.at("camera"), "sim:line");
  // An empty snapshot is the one case here in which the demo camera is put in.
  const auto fresh = demo_context({});
  ASSERT_EQ(fresh.snapshot.cameras.size(), 1u);
  EXPECT_EQ(fresh.snapshot.cameras.front().info.model, "Workbench camera");
  EXPECT_EQ(fresh.setups.front().setup->values.size(), 19u);
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::scenes
