// The displays of line-scan, depth and thermal cameras: the ring of recent
// lines with its gaps and resets, the automatic ranges and their legends,
// which display a frame gets, the display chip, and the frames they refuse.
#include "gui/camera_view/camera_display.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "frame/pixel_format.hpp"
#include "gui/camera_view/measure.hpp"

namespace rudivedava::gui::camera_view {
namespace {

namespace pf = frame::pfnc;
using camera_profile::CameraKind;

// A Mono8 block whose row r holds the value (first + r) % 256.
types::Frame block(std::uint64_t id, std::uint32_t w, std::uint32_t h, std::uint32_t first = 0) {
  types::Frame f;
  f.frame_id = id;
  // The ring remembers the id and timestamp of the last block it took. Deriving the time from the
  // id keeps later blocks later in time, and block 1 is expected back as LineFrame{1, 1000}
  // further down.
  f.timestamp_ns = id * 1000;
  f.width = w;
  f.height = h;
  f.pixel_format = pf::Mono8;
  f.data.resize(std::size_t{w} * h);
  // Each row is one flat grey, so a single pixel identifies the line it came from. Values wrap at
  // 256: with first = 0, row 488 holds 232.
  for (std::uint32_t r = 0; r < h; ++r)
    std::memset(f.data.data() + std::size_t{r} * w, static_cast<int>((first + r) % 256), w);
  return f;
}

// Row `r` of a composed ring picture: its first pixel's grey and alpha.
std::pair<int, int> row(const Made& m, std::uint32_t r) {
  // The composed picture is RGBA, four bytes a pixel, so row r starts at r * width * 4. Alpha
  // tells a received line (255) from a gap or an unfilled row (0).
  const std::uint8_t* p = m.rgba.data() + std::size_t{r} * m.width * 4;
  return {p[0], p[3]};
}

// Blocks 7 and 8 follow each other, then 10 skips one id. That makes 4 + 4 + 1 + 4 = 13 lines, the
// gap counting as a line of its own.
TEST(LineRing, BlocksScrollUpWithATransparentRowWhereBlocksWereSkipped) {
  CameraView view;
  ASSERT_TRUE(line_picture(view, block(7, 64, 4, 10), {}));
  ASSERT_TRUE(line_picture(view, block(8, 64, 4, 20), {}));
  const auto m = line_picture(view, block(10, 64, 4, 30), {});
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->width, 64u);
  EXPECT_EQ(m->height, kRingRows);
  EXPECT_EQ(view.line_count, 13u) << "three blocks of four and one gap";
  // The picture has full height from the start and fills from the bottom. From top on, rows 0 to 3
  // are block 7 (10 to 13), rows 4 to 7 block 8 (20 to 23), row 8 the gap, and rows 9 to 12 block
  // 10 (30 to 33).
  const std::uint32_t top = kRingRows - 13;
  EXPECT_EQ(row(*m, top - 1).second, 0) << "unfilled rows are transparent";
  EXPECT_EQ(row(*m, top), std::pair(10, 255)) << "the oldest line first";
  EXPECT_EQ(row(*m, top + 7), std::pair(23, 255));
  EXPECT_EQ(row(*m, top + 8).second, 0) << "block 9 never came";
  EXPECT_EQ(row(*m, kRingRows - 1), std::pair(33, 255)) << "the newest line at the bottom";
  EXPECT_EQ(view.note, "Recent received lines · gaps mark skipped blocks · display only");

  // Shown again (a zoom change with nothing new): composed anew, not appended.
  ASSERT_TRUE(line_picture(view, block(10, 64, 4, 30), {}));
  EXPECT_EQ(view.line_count, 13u);

  // An older frame, or another geometry, is a new stream: a new ring.
  ASSERT_TRUE(line_picture(view, block(3, 64, 4), {}));
  // Id 3 after id 10 runs backwards, so the 13 lines are dropped and just the four new rows count.
  EXPECT_EQ(view.line_count, 4u);
  // Id 4 is the regular successor of 3, so the changed width alone causes this reset; lines of 64
  // and 96 pixels cannot share a ring.
  ASSERT_TRUE(line_picture(view, block(4, 96, 4), {}));
  EXPECT_EQ(view.line_count, 4u);
  EXPECT_EQ(view.line_width, 96u);
}

TEST(LineRing, HoldsTheNewest512RowsOfLongAndWideBlocks) {
  CameraView view;
  // One block may be taller than the ring. Its last 512 rows stay, so the first row kept is 1000 -
  // 512 = 488, whose grey is 488 % 256 = 232.
  const auto tall = line_picture(view, block(1, 64, 1000), {});
  ASSERT_TRUE(tall) << tall.error();
  EXPECT_EQ(view.line_count, 512u);
  EXPECT_EQ(row(*tall, 0).first, 488 % 256) << "line 488 of 1000 is the oldest kept";
  EXPECT_EQ(row(*tall, 511).first, 999 % 256);

  // Overwritten in turn: of two blocks of 300 lines the newest 512 show.
  CameraView turning;
  ASSERT_TRUE(line_picture(turning, block(1, 64, 300), {}));
  const auto more = line_picture(turning, block(2, 64, 300, 300), {});
  ASSERT_TRUE(more);
  EXPECT_EQ(turning.line_count, 512u);
  EXPECT_EQ(row(*more, 0).first, 88);
  EXPECT_EQ(row(*more, 511).first, 599 % 256);

  // The preview conversion halves a 4096-pixel block: 256 rows of 2048.
  CameraView wide;
  // Halving applies to both axes, so the ring counts converted rows, 512 / 2 = 256, and not the
  // rows the camera sent.
  const auto w = line_picture(wide, block(1, 4096, 512), {});
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(wide.line_width, 2048u);
  EXPECT_EQ(wide.line_count, 256u);

  // A Bayer block of an odd height keeps an even number of rows out.
  CameraView bayer;
  auto b = block(1, 64, 1001);
  b.pixel_format = pf::BayerRG8;
  ASSERT_TRUE(line_picture(bayer, b, {}));
  // The geometry that decides on a reset is that of the frame as received, height 1001 included,
  // and not the number of rows kept.
  EXPECT_EQ(bayer.line_geometry, (LineGeometry{64, 1001, pf::BayerRG8}));
  // Dropping 1001 - 512 = 489 rows would start on the wrong colour row, as a Bayer mosaic repeats
  // every two rows. Leaving out 490 keeps the pattern in phase and 511 rows remain.
  EXPECT_LT(bayer.line_count, 512u) << "511 rows kept";
}

TEST(LineRing, RefusedBlocksLeaveTheRingAsItWas) {
  CameraView view;
  // The state each refusal must leave in place: eight lines, last frame id 1 at time 1000.
  ASSERT_TRUE(line_picture(view, block(1, 64, 8), {}));
  types::Frame packed = block(2, 64, 1000);
  packed.pixel_format = pf::Mono12p;
  // Mono12p packs two pixels into three bytes, so a 64-pixel row takes 96 bytes. Data for 999 of
  // the 1000 rows is one row short.
  packed.data.resize(64 * 3 / 2 * 999);
  types::Frame floats = block(2, 64, 1000);
  floats.pixel_format = pf::Coord3D_C32f;
  types::Frame short_block = block(2, 64, 8);
  // A 64 x 8 Mono8 block needs 512 bytes; 100 end in the middle of the second row.
  short_block.data.resize(100);
  types::Frame empty = block(2, 0, 8);
  struct Case {
    const char* what;
    types::Frame frame;
    std::string error;  // empty: any refusal of the conversion
  } cases[] = {
      {"packed and short", packed, "truncated line frame"},
      {"floating point", floats, "unsupported line preview pixel format; capture with --format raw to preserve bytes"},
      {"short", short_block, ""},
      {"no width", empty, ""},
  };
  for (const auto& c : cases) {
    const auto m = line_picture(view, c.frame, {});
    ASSERT_FALSE(m) << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(m.error(), c.error) << c.what;
    }
    // The refused blocks carry id 2. Had one of them moved the last frame on, a good block 2 would
    // pass for one already shown and would not be appended.
    EXPECT_EQ(view.line_count, 8u) << c.what;
    EXPECT_EQ(view.last_line_frame, (LineFrame{1, 1000})) << c.what;
  }
}

TEST(Displays, EachKindAndFormatGetsItsDisplay) {
  CameraView sensor;
  // This view has the sensor pixels switch on. A case with a null view stands for a camera without
  // a record, which gets the same display as one with the switch off.
  sensor.sensor_pixels = true;
  struct Case {
    CameraKind kind;
    std::uint32_t format;
    const CameraView* view;
    Display display;
  } cases[] = {
      {CameraKind::line_scan, pf::Mono8, nullptr, Display::lines},
      {CameraKind::line_scan, pf::Mono8, &sensor, Display::generic},
      {CameraKind::thermal, pf::Mono16, nullptr, Display::colours},
      {CameraKind::thermal, pf::RGB8, nullptr, Display::generic},
      {CameraKind::thermal, pf::Mono12p, nullptr, Display::generic},
      {CameraKind::depth, pf::Coord3D_C16, nullptr, Display::colours},
      {CameraKind::depth, pf::Coord3D_C32f, nullptr, Display::colours},
      {CameraKind::depth, pf::Coord3D_C16, &sensor, Display::gray},
      {CameraKind::thermal, pf::Mono16, &sensor, Display::gray},
      {CameraKind::thermal, pf::RGB8, &sensor, Display::generic},
      {CameraKind::area_scan, pf::Mono16, &sensor, Display::generic},
      {CameraKind::depth, pf::Coord3D_C32f, &sensor, Display::gray},
      {CameraKind::area_scan, pf::Mono16, nullptr, Display::generic},
      {CameraKind::unknown, pf::Coord3D_C32f, &sensor, Display::gray},
  };
  // The switch turns lines into the generic picture, but single-channel depth and thermal samples
  // into a stretched grey one. Packed or RGB thermal frames are generic either way, and a
  // floating-point depth format is grey even for a camera of unknown kind.
  for (const auto& c : cases)
    EXPECT_EQ(display_for(c.view, c.kind, c.format), c.display)
        << static_cast<int>(c.kind) << " " << frame::pixel_format_name(c.format);
}

// Sixteen samples in two rows of eight, rising by step from low, so the last is low + 15 * step.
// The sum is cut to 16 bits, so callers keep it below 65536.
types::Frame ramp16(std::uint32_t format, std::uint16_t low, std::uint16_t step) {
  types::Frame f;
  f.width = 8;
  f.height = 2;
  f.pixel_format = format;
  f.data.resize(32);
  for (std::size_t i = 0; i < 16; ++i) {
    const auto v = static_cast<std::uint16_t>(low + i * step);
    // Low byte first, the order in which 16-bit samples are read: 1000 is 0x03E8 and is stored as
    // E8 03.
    f.data[i * 2] = static_cast<std::uint8_t>(v & 0xFF);
    f.data[i * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  return f;
}

TEST(Displays, RangesNameTheirRawEndsAndRamp) {
  CameraView view;
  // The ramp ends at 1000 + 15 * 10 = 1150, which gives the upper end in the legend. No invalid
  // value is passed, so all sixteen samples count.
  const auto heat = range_picture(view, ramp16(pf::Mono16, 1000, 10), CameraKind::thermal, true, std::nullopt, 8, 2);
  ASSERT_TRUE(heat) << heat.error();
  EXPECT_EQ(view.note, "Auto color range: raw 1000.0–1150.0 · cool → warm · save raw for measurements");
  EXPECT_EQ((std::array{heat->rgba[0], heat->rgba[1], heat->rgba[2]}), (std::array<std::uint8_t, 3>{35, 20, 100}))
      << "the coolest sample takes the ramp's first stop";
  EXPECT_EQ(heat->display_width, 8u);

  // The first sample is 0, the value passed as invalid. The range therefore starts at the second
  // sample, 100, and ends at 15 * 100 = 1500.
  const auto depth = range_picture(view, ramp16(pf::Coord3D_C16, 0, 100), CameraKind::depth, true, 0.0f, 8, 2);
  ASSERT_TRUE(depth);
  EXPECT_EQ(view.note, "Auto color range: raw 100.0–1500.0 · low → high · save raw for measurements")
      << "the invalid value 0 takes no part in the range";

  types::Frame floats;
  floats.width = 3;
  floats.height = 1;
  floats.pixel_format = pf::Coord3D_C32f;
  // The largest value sits in the middle, so taking the first and last samples for the range would
  // fail. 0.3f is not exactly 0.3, and the legend rounds it to one decimal.
  const float values[] = {0.3f, 2.5f, 1.0f};
  floats.data.resize(sizeof values);
  std::memcpy(floats.data.data(), values, sizeof values);
  ASSERT_TRUE(range_picture(view, floats, CameraKind::depth, false, std::nullopt, 3, 1));
  EXPECT_EQ(view.note, "Auto grayscale range: raw 0.3–2.5");

  auto truncated = ramp16(pf::Mono16, 0, 1);
  // Sixteen samples of two bytes need 32 bytes, so one missing byte is enough for a refusal.
  truncated.data.resize(31);
  const auto refused = range_picture(view, truncated, CameraKind::thermal, true, std::nullopt, 8, 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "truncated scalar frame");
}

TEST(Displays, TheChipNamesTheDisplayShownAndSensorPixelsEmptyTheRing) {
  // Kinds without a display of their own have nothing to switch between and get no chip, which
  // differs from a chip that is switched off.
  EXPECT_EQ(display_chip(CameraKind::area_scan, nullptr), std::nullopt);
  EXPECT_EQ(display_chip(CameraKind::microscope, nullptr), std::nullopt);
  EXPECT_EQ(display_chip(CameraKind::thermal, nullptr), (DisplayChip{"Sensor pixels", false, std::nullopt}))
      << "no record yet";
  CameraView view;
  EXPECT_EQ(display_chip(CameraKind::line_scan, &view)->text, "Sensor pixels") << "no data yet";
  ASSERT_TRUE(line_picture(view, block(1, 64, 4), {}));
  EXPECT_EQ(display_chip(CameraKind::line_scan, &view), (DisplayChip{"Recent lines", true, std::nullopt}));
  // A note written by hand stands in for the one range_picture leaves, so the chip can be checked
  // without a thermal or depth frame.
  view.note = "legend";
  EXPECT_EQ(display_chip(CameraKind::thermal, &view), (DisplayChip{"Heatmap", true, std::pair<std::string, std::string>{"cool", "warm"}}));
  EXPECT_EQ(display_chip(CameraKind::depth, &view), (DisplayChip{"Scalar colors", true, std::pair<std::string, std::string>{"low", "high"}}));

  // Switching to sensor pixels forgets the lines, the last frame and the note together. If the
  // last frame stayed, block 5 below would follow block 1 and open with a gap.
  view.toggle_sensor_pixels();
  EXPECT_TRUE(view.sensor_pixels);
  EXPECT_EQ(view.line_count, 0u);
  EXPECT_FALSE(view.last_line_frame);
  EXPECT_FALSE(view.note);
  EXPECT_EQ(display_chip(CameraKind::thermal, &view)->text, "Sensor pixels");
  view.toggle_sensor_pixels();
  EXPECT_FALSE(view.sensor_pixels);
  ASSERT_TRUE(line_picture(view, block(5, 64, 4), {}));
  EXPECT_EQ(view.line_count, 4u) << "the ring starts again without a gap";
}

// Fills in the name, kind and value and leaves the other fields at their defaults.
genicam::FeatureInfo feature(std::string name, std::string kind, json::Value v) {
  genicam::FeatureInfo f;
  f.name = std::move(name);
  f.kind = std::move(kind);
  f.value = std::move(v);
  return f;
}

// What the samples measure, as the simulators and real cameras state it;
// the values read under the pointer and at the legend's ends.
TEST(Measures, DepthAndThermalSamplesReadInTheirUnit) {
  // The order matters to the variants below, which change entries by index: 0 is the scale and 2
  // the unit.
  const std::vector<genicam::FeatureInfo> depth{feature("Scan3dCoordinateScale", "Float", 1.0),
                                                feature("Scan3dCoordinateOffset", "Float", 0.0),
                                                feature("Scan3dCoordinateUnit", "Enumeration", "Millimeter")};
  const std::vector<genicam::FeatureInfo> thermal{feature("TemperatureLinearMode", "Enumeration", "On"),
                                                  feature("TemperatureLinearResolution", "Float", 0.01),
                                                  feature("TemperatureUnit", "Enumeration", "Kelvin")};
  // Measure holds scale, offset, unit and decimals. The decimals follow the scale: 1 gives none,
  // 0.01 gives two. These are ASSERTs because the table below dereferences the same results.
  ASSERT_EQ(sample_measure(CameraKind::depth, depth), (Measure{1, 0, "mm", 0}));
  ASSERT_EQ(sample_measure(CameraKind::thermal, thermal), (Measure{0.01, 0, "K", 2}));
  EXPECT_FALSE(sample_measure(CameraKind::area_scan, depth)) << "only depth and thermal cameras";
  EXPECT_FALSE(sample_measure(CameraKind::depth, {})) << "no unit stated";
  auto off = thermal;
  off[0].value = "Off";
  EXPECT_FALSE(sample_measure(CameraKind::thermal, off)) << "no linear temperature output";
  auto metres = depth;
  // A scale of 0.001 calls for three decimals, so raw 1234567 reads as 1,234.567 m.
  metres[0].value = 0.001;
  metres[2].value = "Meter";
  struct Case {
    double raw;
    Measure m;
    const char* text;
  } cases[] = {
      {1234, *sample_measure(CameraKind::depth, depth), "1,234 mm"},
      {29615, *sample_measure(CameraKind::thermal, thermal), "296.15 K"},
      {1234567, *sample_measure(CameraKind::depth, metres), "1,234.567 m"},
      {0, Measure{1, -1234.5, "mm", 1}, "-1,234.5 mm"},
  };
  // The text is raw * scale + offset with the thousands grouped: 29615 * 0.01 + 0 = 296.15, and 0
  // * 1 - 1234.5 = -1,234.5 with the sign before the groups.
  for (const auto& c : cases) EXPECT_EQ(measured_text(c.raw, c.m), c.text);

  // The legend: the range's ends in the unit instead of the ramp's words.
  CameraView view;
  // The chip takes its ends from the range this call leaves in the view, so it has to run first.
  // With 0 invalid the range is 100 to 1500, and at scale 1 the ends read 100 mm and 1,500 mm.
  ASSERT_TRUE(range_picture(view, ramp16(pf::Coord3D_C16, 0, 100), CameraKind::depth, true, 0.0f, 8, 2));
  EXPECT_EQ(display_chip(CameraKind::depth, &view, sample_measure(CameraKind::depth, depth)),
            (DisplayChip{"Scalar colors", true, std::pair<std::string, std::string>{"100 mm", "1,500 mm"}}));
  EXPECT_EQ(display_chip(CameraKind::depth, &view)->ends, (std::pair<std::string, std::string>{"low", "high"}))
      << "without a unit the ramp's words stay";
}

TEST(Measures, TheSampleUnderAPointOfEachScalarFormat) {
  const auto c16 = ramp16(pf::Coord3D_C16, 1000, 10);
  EXPECT_EQ(sample_at(c16, 0, 0), 1000.0);
  // The index is y * width + x = 1 * 8 + 3 = 11, and 1000 + 11 * 10 = 1110.
  EXPECT_EQ(sample_at(c16, 3, 1), 1110.0) << "row 1, column 3: the twelfth sample";
  EXPECT_FALSE(sample_at(c16, 8, 0)) << "outside the frame";
  auto cut = c16;
  // Twenty bytes hold samples 0 to 9; the one asked for, number 11, would lie at bytes 22 and 23.
  cut.data.resize(20);
  EXPECT_FALSE(sample_at(cut, 3, 1)) << "a truncated frame";
  // Rows of this block are 7 and 8 throughout, so an 8 shows that y picked the row.
  EXPECT_EQ(sample_at(block(1, 4, 2, 7), 2, 1), 8.0);
  types::Frame floats;
  floats.width = 2;
  floats.height = 1;
  floats.pixel_format = pf::Coord3D_C32f;
  // 0.25 is exact in binary, so the float widened to double can be compared for equality.
  const float values[] = {0.25f, std::numeric_limits<float>::quiet_NaN()};
  floats.data.resize(sizeof values);
  std::memcpy(floats.data.data(), values, sizeof values);
  EXPECT_EQ(sample_at(floats, 0, 0), 0.25);
  EXPECT_FALSE(sample_at(floats, 1, 0)) << "no number there";
  auto rgb = c16;
  rgb.pixel_format = pf::RGB8;
  EXPECT_FALSE(sample_at(rgb, 0, 0)) << "not a single-channel frame";
}

}  // namespace
}  // namespace rudivedava::gui::camera_view
