// The pattern camera: selectors, registers, its description and its frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <fmt/format.h>

#include "fixtures/error_of.hpp"
#include "fixtures/settings.hpp"
#include "genicam/node_map.hpp"
#include "media/program.hpp"
#include "sys/sha256.hpp"
#include "transport/simulator/family.hpp"
#include "transport/simulator/simulator.hpp"

using namespace rudivedava;
using rdv_fixtures::error_of;
using namespace rudivedava::transport::simulator;
using std::chrono::milliseconds;

namespace {

// Copies the value in the host's byte order, so on a little-endian machine 1 becomes 01 00 00 00,
// the layout in which the registers are written here.
std::vector<std::uint8_t> u32(std::uint32_t v) {
  std::vector<std::uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}
std::vector<std::uint8_t> f64(double v) {
  std::vector<std::uint8_t> b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}
// The reverse of u32. Copying with memcpy avoids reading an integer through a byte pointer that
// may not be aligned for it.
std::uint32_t read_u32(types::Backend& b, std::uint64_t a) {
  auto d = b.read_memory(a, 4);
  std::uint32_t v;
  std::memcpy(&v, d.data(), 4);
  return v;
}

// Any format not named here counts as two bytes, which suits the 16-bit ones. A new format of
// another size needs its own case, or the frame size check below will expect the wrong length.
std::uint32_t bytes_per_pixel(std::uint32_t format) {
  return format == pfnc::RGB8 ? 3 : (format == pfnc::Mono8 || format == pfnc::BayerRG8) ? 1 : 2;
}

}  // namespace

TEST(SimulatorSelectors, ShapesAndIdentities) {
  // A null error means the selector must be accepted; the loop turns it into the text that
  // error_of gives when nothing is thrown.
  struct Case {
    const char* selector;
    const char* error;
  };
  for (const Case& c : {Case{"sim:", "simulator selector needs a name, for example sim:0"},
                        Case{"sim:   ", "simulator selector needs a name, for example sim:0"},
                        Case{"sim:replay", "replay simulator needs a file or directory, for example sim:replay:/data/frames"},
                        Case{"sim:replay:", "replay simulator needs a file or directory, for example sim:replay:/data/frames"},
                        Case{"sim:0", nullptr}, Case{"sim:line", nullptr}}) {
    EXPECT_EQ(error_of([&] { validate_selector_shape(c.selector); }), c.error ? c.error : "(no error)") << c.selector;
  }
  auto thermal = info_named("sim:thermal:2");
  // The id keeps the whole selector, while the serial is SIM followed by everything after the
  // first colon, so the second colon stays in it.
  EXPECT_EQ(thermal.id, "sim:thermal:2");
  EXPECT_EQ(thermal.serial, "SIMthermal:2");
  EXPECT_EQ(thermal.model, "Pattern thermal camera");
  EXPECT_EQ(thermal.vendor, "Rudivedava");
  EXPECT_EQ(thermal.transport, types::Transport::of("simulator"));
  EXPECT_FALSE(thermal.address);
  EXPECT_EQ(info_named("sim:bench").model, "Pattern camera");
  EXPECT_EQ(info_named("sim:replay:/data/x").model, "Replay camera");
  // kind_of does not refuse anything here: an unknown spelling falls back to area scan. Refusing
  // sim:Line is left to validate_selector_shape, as the next test shows.
  EXPECT_EQ(kind_of("sim:Line"), PatternKind::area_scan);  // case matters
  EXPECT_EQ(kind_of("sim:microscope:1"), PatternKind::microscope);
  // Replay selectors go to the replay camera, which checks the path.
  EXPECT_TRUE(error_of([] {
                open("sim:replay:/nonexistent/frames", milliseconds(100), rdv_fixtures::settings(),
                     std::make_shared<media::Programs>());
              })
                  .starts_with("cannot inspect simulation source"));
}

// A name that reads as a camera kind the simulator spells otherwise would
// open the area-scan camera unasked: it is refused, naming the kinds. Any
// other name is the area-scan camera's.
TEST(SimulatorSelectors, AKindWordTheSimulatorDoesNotKnowIsRefusedNamingTheKinds) {
  const std::string kinds =
      "use sim:line (line scan), sim:depth, sim:microscope or sim:thermal, or another name such as sim:0 for the "
      "area-scan pattern camera";
  for (const char* selector : {"sim:linescan", "sim:3d", "sim:Line", "sim:line-scan", "sim:THERMAL:2", "sim:tof",
                               "sim:depthcamera", "sim:Microscopy", "sim:thermal camera"}) {
    // Cuts out the word between the first colon and the next one. For sim:THERMAL:2 the second
    // colon is at 11, so 7 characters from position 4 give THERMAL. Without a second colon find
    // returns npos, and the huge count lets substr run to the end.
    const std::string word = std::string(selector).substr(4, std::string(selector).find(':', 4) - 4);
    EXPECT_EQ(error_of([&] { validate_selector_shape(selector); }),
              fmt::format("sim:{} names no simulator kind; {}", word, kinds))
        << selector;
  }
  // These must stay accepted: the exact kind words, with or without a further part after a colon,
  // and names that resemble no other kind. The refusal list must not grow so wide that it catches
  // them.
  for (const char* selector : {"sim:0", "sim:bench", "sim:mono", "sim:Pattern 1", "sim:a", "sim:areascan",
                               "sim:line", "sim:line:2", "sim:depth", "sim:microscope:x", "sim:thermal:2"}) {
    EXPECT_EQ(error_of([&] { validate_selector_shape(selector); }), "(no error)") << selector;
  }
  // open has to apply the same check as validate_selector_shape, so that a caller who skips the
  // validation still does not get an area-scan camera for a mistyped kind.
  EXPECT_EQ(error_of([] { open("sim:linescan", milliseconds(100), rdv_fixtures::settings(), nullptr); }),
            "sim:linescan names no simulator kind; " + kinds);
  EXPECT_EQ(kind_selectors(), "sim:line (line scan), sim:depth, sim:microscope or sim:thermal");
}

TEST(SimulatorSelectors, MistypedNamesSuggestTheirSelector) {
  const auto family = transport::simulator::family(nullptr);
  // The second value is the suggested selector, or nothing. Case and surrounding spaces are
  // forgiven, and a missing colon is put in when a number follows, so sim1 gives sim:1 but simx
  // gives nothing. Text that is already a selector, such as sim:1, needs no suggestion.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Pattern Camera", "sim:0"}, {" pattern camera ", "sim:0"}, {"sim1", "sim:1"},
      {"SIM:12", "sim:12"},        {"Sim:0", "sim:0"},             {"sim:1", std::nullopt},
      {"sim:x", std::nullopt},     {"sim", std::nullopt},          {"simx", std::nullopt},
      {"sim:", std::nullopt},      {"pattern", std::nullopt},      {"gige:1", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(family->facts().meant(text), want) << text;
}

TEST(SimulatorRegisters, WritesAreCheckedAsAWhole) {
  auto line = open("sim:line", milliseconds(100), rdv_fixtures::settings(), nullptr);
  // A height of one row is valid for the line-scan camera and out of bounds for the area camera,
  // so the limits depend on the kind.
  EXPECT_NO_THROW(line->write_memory(reg::height, u32(1)));
  auto area = open("sim:0", milliseconds(100), rdv_fixtures::settings(), nullptr);
  EXPECT_EQ(error_of([&] { area->write_memory(reg::height, u32(1)); }), "simulator dimensions out of bounds");
  // The refused write must leave the register as it was, here at the default of 480 rows.
  EXPECT_EQ(read_u32(*area, reg::height), 480u);

  struct Case {
    std::uint64_t address;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  // The rate and gain lie one step past their limits, and 2 is the first value that is neither
  // stop nor start. NaN is tried because every ordered comparison with it is false, so a plain
  // test for too small or too large would let it through. In the last case the address is the
  // highest there is, so adding the four bytes wraps round past zero.
  for (const Case& c : {Case{reg::pixel_format, u32(pfnc::Mono16), "unsupported simulator pixel format"},
                        Case{reg::rate, f64(121), "simulator acquisition rate must be a finite number from 1 to 120 Hz"},
                        Case{reg::exposure, f64(NAN), "simulator exposure must be a finite number from 10 to 1000000 microseconds"},
                        Case{reg::gain, f64(25), "simulator gain must be a finite number from 0 to 24 dB"},
                        Case{reg::acquisition, u32(2), "simulator acquisition control must be 0 (stop) or 1 (start)"},
                        Case{510, u32(0), "invalid simulator address"},
                        Case{~std::uint64_t{0}, u32(0), "address overflow"}}) {
    EXPECT_EQ(error_of([&] { area->write_memory(c.address, c.bytes); }), c.error);
  }
  auto micro = open("sim:microscope", milliseconds(100), rdv_fixtures::settings(), nullptr);
  EXPECT_EQ(error_of([&] { micro->write_memory(reg::magnification, f64(41)); }),
            "simulator magnification must be a finite number from 1 to 40");

  // The payload follows the format.
  area->write_memory(reg::pixel_format, u32(pfnc::RGB8));
  // Nothing wrote the payload register: it is worked out from the current size and format. RGB8
  // takes three bytes a pixel, so 640 x 480 gives 921600.
  EXPECT_EQ(read_u32(*area, reg::payload), 640u * 480 * 3);

  // While streaming only the analog values and the command may change.
  area->start(0);
  // A new pixel format would change the size of a frame while frames are being delivered, so it
  // has to wait for stop. Gain leaves the size alone and is accepted, and so is a start command to
  // a camera already running.
  EXPECT_EQ(error_of([&] { area->write_memory(reg::pixel_format, u32(pfnc::Mono8)); }),
            "stop acquisition before changing image format");
  EXPECT_NO_THROW(area->write_memory(reg::gain, f64(6)));
  EXPECT_NO_THROW(area->write_memory(reg::acquisition, u32(1)));
  area->stop();
  // The very write refused during streaming succeeds now, so the refusal came from the state and
  // not from the value.
  EXPECT_NO_THROW(area->write_memory(reg::pixel_format, u32(pfnc::Mono8)));
}

TEST(SimulatorDescription, EveryKindParsesAndDrivesItsRegisters) {
  for (const char* selector : {"sim:0", "sim:line", "sim:depth", "sim:microscope", "sim:thermal"}) {
    auto cam = open(selector, milliseconds(100), rdv_fixtures::settings(), nullptr);
    // The camera's own XML is parsed and then used against the same camera, so a wrong register
    // address or length in the description shows up here as a wrong value.
    auto map = genicam::NodeMap::parse(cam->xml());
    EXPECT_EQ(map.value(*cam, "Width"), json::Value(640)) << selector;
    // The description and pixel_formats list the formats separately, and a format added to just
    // one of them makes the counts differ.
    auto formats = map.choices(*cam, "PixelFormat");
    EXPECT_EQ(formats.size(), pixel_formats(kind_of(selector)).size()) << selector;
    map.set(*cam, "Width", "320");
    // The width is set by name through the node map but read straight from the register, which
    // proves that the name leads to the right address.
    EXPECT_EQ(read_u32(*cam, reg::width), 320u) << selector;
    EXPECT_TRUE(map.contains(kind_of(selector) == PatternKind::line_scan ? "AcquisitionLineRate" : "AcquisitionFrameRate"))
        << selector;
  }
  auto micro = open("sim:microscope", milliseconds(100), rdv_fixtures::settings(), nullptr);
  auto map = genicam::NodeMap::parse(micro->xml());
  EXPECT_TRUE(map.contains("FocusPosition"));
  // Features depend on the kind: the depth camera must not offer an exposure time, just as only
  // the microscope is asked above for a focus position.
  EXPECT_FALSE(genicam::NodeMap::parse(open("sim:depth", milliseconds(100), rdv_fixtures::settings(), nullptr)->xml()).contains("ExposureTime"));
}

TEST(SimulatorFrames, EveryPatternAndPixelFormatStreams) {
  for (const char* selector : {"sim:0", "sim:line", "sim:depth", "sim:microscope", "sim:thermal"}) {
    for (std::uint32_t format : pixel_formats(kind_of(selector))) {
      // A new camera for each format keeps settings and frame counts from carrying over from one
      // round to the next.
      auto cam = open(selector, milliseconds(100), rdv_fixtures::settings(), nullptr);
      cam->write_memory(reg::width, u32(128));
      cam->write_memory(reg::pixel_format, u32(format));
      // A high rate keeps the wait between frames short. The line-scan camera counts lines rather
      // than frames, so it needs a far larger number than the 120 Hz that is the limit for the
      // area camera.
      cam->write_memory(reg::rate, f64(kind_of(selector) == PatternKind::line_scan ? 100000 : 120));
      cam->start(0);
      // The height is not set here, so it is read back instead of assumed. Kinds may have
      // different defaults.
      std::uint32_t h = read_u32(*cam, reg::height);
      auto a = types::take(cam->next_frame(milliseconds(1000)));
      auto b = types::take(cam->next_frame(milliseconds(1000)));
      EXPECT_EQ(a.pixel_format, format);
      EXPECT_EQ(a.width, 128u);
      EXPECT_EQ(a.height, h);
      // No row padding is allowed for: at 480 rows an RGB8 frame must be exactly 128 x 480 x 3 =
      // 184320 bytes.
      EXPECT_EQ(a.data.size(), std::size_t{128} * h * bytes_per_pixel(format)) << selector << " " << format;
      EXPECT_EQ(b.frame_id, a.frame_id + 1);
      EXPECT_GT(b.timestamp_ns, a.timestamp_ns);
      EXPECT_NE(a.data, b.data) << selector << ": the pattern moves";
      if (format == pfnc::Coord3D_C16) {
        // Sixteen-bit pixels are stored low byte first, so the two bytes are joined by hand. The
        // first pixel of a depth frame must be zero.
        EXPECT_EQ(a.data[0] | (a.data[1] << 8), 0);
      }
      if (format == pfnc::Mono16) {
        // Joined in the same way, low byte first: the lower bound 28315 is stored as 0x9B, 0x6E.
        // Swapped bytes would fall outside the range.
        int v = a.data[0] | (a.data[1] << 8);
        EXPECT_GE(v, 28315);
        EXPECT_LE(v, 31815);
      }
    }
  }
}

namespace {

// The start of the SHA-256 of the third frame of each kind and pixel format
// at 100x72 (the marker, the ripple and the colour ramps have moved by then;
// the middle row is the area camera's marker), at a gain in dB.
std::map<std::string, std::string> third_frame_digests(std::initializer_list<const char*> selectors, double gain) {
  std::map<std::string, std::string> digests;
  for (const char* selector : selectors) {
    for (std::uint32_t format : pixel_formats(kind_of(selector))) {
      auto cam = open(selector, milliseconds(100), rdv_fixtures::settings(), nullptr);
      cam->write_memory(reg::width, u32(100));
      // The line-scan camera keeps its default height, so its digests are not for 72 rows and
      // change if that default does.
      if (kind_of(selector) != PatternKind::line_scan) cam->write_memory(reg::height, u32(72));
      cam->write_memory(reg::pixel_format, u32(format));
      // At gain 0 the register is left alone, so those digests also rest on the camera's default
      // gain.
      if (gain != 0) cam->write_memory(reg::gain, f64(gain));
      cam->write_memory(reg::rate, f64(kind_of(selector) == PatternKind::line_scan ? 100000 : 120));
      cam->start(0);
      types::Frame f;
      // Frames one and two are taken and overwritten, because only the third is hashed. The camera
      // must be new for each digest, or the count would start elsewhere.
      for (int i = 0; i < 3; ++i) f = types::take(cam->next_frame(milliseconds(1000)));
      // The key is the selector and the format code as eight hex digits, as in "sim:0 01080001".
      // Sixteen hex digits keep the first 64 bits of the hash, enough to notice a changed byte.
      digests[fmt::format("{} {:08x}", selector, format)] =
          sys::sha256_hex(std::string_view(reinterpret_cast<const char*>(f.data.data()), f.data.size())).substr(0, 16);
    }
  }
  return digests;
}

}  // namespace

// The pictures themselves, pixel for pixel.
TEST(SimulatorFrames, ThePicturesAreTheSameToTheByte) {
  // The maps are compared whole, so a format added to or dropped from one of these kinds fails the
  // test even if every remaining picture is the same. Any deliberate change to the drawing needs
  // new digests here.
  const std::map<std::string, std::string> expected = {
      {"sim:0 01080001", "06f17306b75fae7f"},          {"sim:0 01080009", "3c0d2ca25fc4c433"},
      {"sim:0 01100005", "ac2462b953da8630"},          {"sim:0 02180014", "925e167f5b1162fb"},
      {"sim:line 01080001", "ff50161b973a921b"},       {"sim:line 01080009", "e5450ba8c2769ae7"},
      {"sim:line 01100005", "caf592cc0548bbff"},       {"sim:line 02180014", "f3913102842d03eb"},
      {"sim:microscope 01080001", "6834007a1fcc71e5"}, {"sim:microscope 01080009", "ab3fe8ddbef30094"},
      {"sim:microscope 01100005", "a02faed3cb689174"}, {"sim:microscope 02180014", "e5dc641d3583db32"}};
  EXPECT_EQ(third_frame_digests({"sim:0", "sim:line", "sim:microscope"}, 0), expected);
}

// With gain most of the picture is brighter than white and clips there.
TEST(SimulatorFrames, ABrightPictureClipsAtWhiteToTheByte) {
  // Two kinds with four formats each, drawn at a gain of 9 dB. The digests cover the clipping in
  // every format, where a value that wrapped round instead of stopping at white would change the
  // bytes.
  const std::map<std::string, std::string> expected = {
      {"sim:0 01080001", "01a2a1aa3e219975"},    {"sim:0 01080009", "35a096aaa2042295"},
      {"sim:0 01100005", "904703d309f035c5"},    {"sim:0 02180014", "409e5b3df88c64f0"},
      {"sim:line 01080001", "c45c073161c7e52d"}, {"sim:line 01080009", "76749d2934089b52"},
      {"sim:line 01100005", "ef8cd7dbcf2816d4"}, {"sim:line 02180014", "203263af11a4a97a"}};
  EXPECT_EQ(third_frame_digests({"sim:0", "sim:line"}, 9), expected);
}

TEST(SimulatorFrames, AStillProcessDrawsEveryFrameAsTheFirst) {
  ::setenv(kStillVariable, "1", 1);
  // The variable belongs to the whole process, so it is removed by a destructor, which runs even
  // if an exception leaves the test early. Otherwise later tests would draw still pictures. It
  // also clears the second value set further down.
  struct Unset {
    ~Unset() { ::unsetenv(kStillVariable); }
  } unset;
  for (const char* selector : {"sim:0", "sim:line", "sim:depth", "sim:microscope", "sim:thermal"}) {
    for (std::uint32_t format : pixel_formats(kind_of(selector))) {
      auto cam = open(selector, milliseconds(100), rdv_fixtures::settings(), nullptr);
      cam->write_memory(reg::width, u32(96));
      cam->write_memory(reg::pixel_format, u32(format));
      cam->write_memory(reg::rate, f64(kind_of(selector) == PatternKind::line_scan ? 100000 : 120));
      cam->start(0);
      auto a = types::take(cam->next_frame(milliseconds(1000)));
      auto b = types::take(cam->next_frame(milliseconds(1000)));
      auto c = types::take(cam->next_frame(milliseconds(1000)));
      // Comparing the first frame with the third leaves room for movement to show. Only the
      // picture stands still: ids and timestamps must go on as usual.
      EXPECT_EQ(a.data, c.data) << selector << " " << format;
      EXPECT_EQ(b.frame_id, a.frame_id + 1) << "frames are still counted";
      EXPECT_GT(c.timestamp_ns, b.timestamp_ns);
    }
  }
  // Only "1" holds the picture still.
  ::setenv(kStillVariable, "yes", 1);
  auto moving = open("sim:0", milliseconds(100), rdv_fixtures::settings(), nullptr);
  moving->write_memory(reg::rate, f64(120));
  moving->start(0);
  auto a = types::take(moving->next_frame(milliseconds(1000)));
  auto b = types::take(moving->next_frame(milliseconds(1000)));
  // With any other value the pattern has to move from one frame to the next, as it does when the
  // variable is not set.
  EXPECT_NE(a.data, b.data);
}

TEST(SimulatorFrames, PacingAndTimeouts) {
  auto cam = open("sim:0", milliseconds(100), rdv_fixtures::settings(), nullptr);
  // Asking before start fails at once with its own message, not with a timeout.
  EXPECT_EQ(error_of([&] { (void)types::take(cam->next_frame(milliseconds(10))); }), "camera is not streaming");
  cam->write_memory(reg::rate, f64(120));
  // The exposure limits the rate to 1 Hz: a second is more than a loaded
  // machine takes to render a frame or to come back for the next.
  cam->write_memory(reg::exposure, f64(1000000));
  // Taken before start, so the final check covers the whole run from the first frame to the
  // second.
  auto started = std::chrono::steady_clock::now();
  cam->start(0);
  (void)types::take(cam->next_frame(milliseconds(1000)));
  auto t0 = std::chrono::steady_clock::now();
  // Twenty milliseconds is far less than the second between frames, so this call must miss. ASSERT
  // is used next because the lines after it read the error, which a delivered frame would not
  // have.
  auto late = cam->next_frame(milliseconds(20));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, types::FrameMissKind::timed_out);
  EXPECT_EQ(late.error().error.text(), "frame timeout");
  // A timeout must use up the time it was given and not return early.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, milliseconds(20));
  (void)types::take(cam->next_frame(milliseconds(2000)));
  // Only a lower bound is checked, since a loaded machine may be later but the pacing must never
  // be faster than the exposure allows. The missed call in between must not bring the second frame
  // forward.
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(1000));
}
