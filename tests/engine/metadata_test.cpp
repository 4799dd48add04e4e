/*
 * Checks which camera settings are read for a capture, how text is trimmed, and which parts the
 * metadata document of a capture holds.
 */
#include <gtest/gtest.h>

#include "engine/metadata.hpp"
#include "fixture.hpp"

namespace rudivedava::engine {
namespace {

TEST(CaptureSettingsReading, ReadsTheKnownFeaturesTheCameraHas) {
  camera::Camera sim = engine_fixture::simulator("sim:mono");
  CaptureSettings s = capture_settings(sim);
  EXPECT_TRUE(s.values.contains("ExposureTime")) << s.values.dump();
  EXPECT_FALSE(s.values.contains("PixelFormat"));

  engine_fixture::Rig rig(auto_fixture::float_feature("Gain", 0x40, 0, 24) +
                          auto_fixture::enumeration("GainAuto", 0x50, {"Off", "Continuous"}) +
                          auto_fixture::int_reg("OffsetX", 0x1f0 + 0x100));  // reads past the block: left out
  CaptureSettings r = capture_settings(*rig.camera);
  // The whole object is compared, so the unreadable OffsetX must leave no key behind, not even an
  // empty one, while the other features are kept.
  EXPECT_EQ(r.values, (json::Value{{"Gain", 0.0}, {"GainAuto", "Off"}}));
  EXPECT_EQ(r.vendor, "Test");
}

TEST(TidyText, DropsControlCharactersBeforeCounting) {
  EXPECT_EQ(tidy_text(std::string(70, 'x'), 64), std::string(64, 'x'));
  // Dropping comes first: the tab and the newline go, then three characters are kept. Cutting
  // first would leave a, tab, b and so only ab.
  EXPECT_EQ(tidy_text("a\tb\nc\u0085d", 3), "abc");
  EXPECT_EQ(tidy_text("ééé", 2), "éé");  // characters, not bytes
}

TEST(CaptureMetadataDocument, OptionalPartsAppearOnlyWithContent) {
  types::Frame f = engine_fixture::mono_frame(7);
  CaptureSettings empty;
  json::Value bare = capture_metadata(f, 5, empty, {});
  EXPECT_EQ(bare, (json::Value{{"rudivedava", "0.5.0"}, {"frame_id", 7}, {"timestamp_ns", 7000}, {"wall_ms", 5},
                               {"width", 8}, {"height", 4}, {"pixel_format", "Mono8"}}));
  CaptureSettings model_only;
  model_only.model = "M";
  model_only.values["Gain"] = 2.5;
  json::Value full = capture_metadata(f, 5, model_only, {{"batch", "42"}});
  // One known name is enough for the camera part to appear, and the other is then written as an
  // empty string.
  EXPECT_EQ(full["camera"], (json::Value{{"vendor", ""}, {"model", "M"}}));
  EXPECT_EQ(full["settings"], (json::Value{{"Gain", 2.5}}));
  EXPECT_EQ(full["context"], (json::Value{{"batch", "42"}}));
}

}  // namespace
}  // namespace rudivedava::engine
