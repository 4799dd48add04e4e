/*
 * Checks that image format and focus metric words are read from JSON text and written back as the
 * same lowercase words.
 */
#include <gtest/gtest.h>

#include "frame/frames.hpp"
#include "frame/words.hpp"

using namespace rudivedava;
using namespace rudivedava::frame;

TEST(Words, FrameFormatAndFocusMetric) {
  auto format = [](std::string_view text) {
    return json::read_text(text, [](const json::In& in) { return read_image_format(in); });
  };
  EXPECT_EQ(format("\"jpeg\""), ImageFormat::Jpeg);
  // Words match by exact case, and the column is that of the closing quote, the sixth character of
  // the quoted word.
  EXPECT_EQ(test::error_of([&] { format("\"JPEG\""); }),
            "unknown variant `JPEG`, expected one of `auto`, `jpeg`, `png` at line 1 column 6");
  auto metric = [](std::string_view text) {
    return json::read_text(text, [](const json::In& in) { return read_focus_metric(in); });
  };
  EXPECT_EQ(metric("\"brenner\""), FocusMetric::Brenner);
  EXPECT_EQ(focus_metric_word(FocusMetric::Variance), "variance");
  EXPECT_EQ(image_format_word(ImageFormat::Auto), "auto");
}
