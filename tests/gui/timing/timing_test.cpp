#include "gui/timing/timing.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui {
namespace {

using namespace std::chrono_literals;
using rudivedava::genicam::FeatureInfo;
using rudivedava::json::Value;

FeatureInfo f(std::string name, Value v, std::optional<std::string> unit = std::nullopt) {
  FeatureInfo i;
  i.name = std::move(name);
  i.value = std::move(v);
  i.unit = std::move(unit);
  return i;
}

TEST(CameraTiming, ReadsExposureFramePeriodAndTrigger) {
  struct Case {
    std::vector<FeatureInfo> features;
    CameraTiming want;
  };
  const Case cases[] = {
      {{}, {}},
      {{f("ExposureTime", 10000)}, {10ms, std::nullopt, false}},
      {{f("ExposureTime", 10.0, "ms")}, {10ms, std::nullopt, false}},
      {{f("ExposureTimeAbs", 2, "s")}, {2s, std::nullopt, false}},
      {{f("ExposureTime", 7200, "s")}, {3600s, std::nullopt, false}},
      // A useless first exposure feature gives way to the next.
      {{f("ExposureTime", 0), f("ExposureTimeAbs", 500.0)}, {500us, std::nullopt, false}},
      {{f("ExposureTime", "fast"), f("ExposureTimeAbs", -1)}, {}},
      {{f("AcquisitionFrameRate", 25)}, {std::nullopt, 40ms, false}},
      {{f("AcquisitionFrameRate", 25), f("AcquisitionFrameRateEnable", false)}, {}},
      {{f("AcquisitionFrameRateEnable", true), f("AcquisitionFrameRateAbs", 0.0001)}, {std::nullopt, 3600s, false}},
      {{f("AcquisitionFrameRate", 0), f("AcquisitionFrameRateAbs", 50)}, {std::nullopt, 20ms, false}},
      {{f("TriggerMode", "On"), f("TriggerSource", "Line1")}, {std::nullopt, std::nullopt, true}},
      {{f("TriggerMode", "On"), f("TriggerSource", "Freerun")}, {}},
      {{f("TriggerMode", "Off"), f("TriggerSource", "Line1")}, {}},
      {{f("TriggerMode", "On"), f("TriggerMode", "Off")}, {}},  // the last occurrence counts
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(camera_timing(cases[i].features), cases[i].want) << i;
}

}  // namespace
}  // namespace rudivedava::gui

namespace rudivedava::gui {
namespace {

TEST(SourceDisplayText, PathsAndFileUrlsStayUrlsLoseTheirSignIn) {
  using Tag = SourceDisplayText::Tag;
  struct Case {
    const char* source;
    SourceDisplayText want;
  };
  const Case cases[] = {
      {"/tmp/clip.mov", {Tag::plain, "/tmp/clip.mov"}},
      {"C:\\clips\\a.mov", {Tag::plain, "C:\\clips\\a.mov"}},
      {"C:/clips/a.mov", {Tag::plain, "C:/clips/a.mov"}},
      {"file:///tmp/a%20b.mov", {Tag::plain, "file:///tmp/a%20b.mov"}},
      {"FILE:///tmp/a.mov", {Tag::plain, "FILE:///tmp/a.mov"}},
      {"clip.mov", {Tag::plain, "clip.mov"}},
      {"rtsp://admin:s3cret@10.0.0.9:554/live", {Tag::redacted, "rtsp://[redacted]@10.0.0.9:554/live"}},
      {"http://cam.local/snap?token=abc", {Tag::redacted, "http://cam.local/snap?[redacted]"}},
      {"rtsp://10.0.0.9/live", {Tag::redacted, "rtsp://10.0.0.9/live"}},
  };
  for (const auto& c : cases) {
    const auto got = source_display_text(c.source);
    EXPECT_EQ(got, c.want) << c.source << " -> " << got.text;
    EXPECT_EQ(got.text.find("s3cret"), std::string::npos);
  }
}

TEST(SourceDisplayText, LocalRecordingsAreTheFileTargets) {
  EXPECT_EQ(local_recording_count({std::nullopt, "/tmp/a.mkv", "rtsp://u:p@h/live", "file:///tmp/b.mp4",
                                   "srt://0.0.0.0:9000"}),
            2u);
  EXPECT_EQ(local_recording_count({}), 0u);
}

}  // namespace
}  // namespace rudivedava::gui
