// The VA-API encoder in process, against the stand-in driver loaded from
// its path: tables and header, coded segments, the encoder's targets,
// uploads and checks, the self-test and the release of driver objects.

#include <dlfcn.h>
#include <turbojpeg.h>

#include <cmath>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "jpeg/jpeg.hpp"
#include "stub/jpeg_scan.hpp"
#include "stub/stub_va.hpp"
#include "vajpeg/helper.hpp"
#include "../accel/support.hpp"

using namespace rudivedava;
using namespace rudivedava::testing_support;
using vajpeg::Variant;

namespace {

// Empty pixels mean that the decoding failed.
struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes with libjpeg-turbo, independently of the encoder under test: RGB for three channels,
// gray otherwise.
Decoded decode(std::span<const std::uint8_t> jpeg, int channels) {
  Decoded d;
  tjhandle tj = tjInitDecompress();
  int subsamp = 0, cs = 0;
  auto* data = const_cast<unsigned char*>(jpeg.data());
  if (tjDecompressHeader3(tj, data, jpeg.size(), &d.width, &d.height, &subsamp, &cs) == 0) {
    d.pixels.resize(std::size_t(d.width) * d.height * channels);
    // The 0 after the width is the row pitch and means rows without padding, matching the size
    // reserved above.
    if (tjDecompress2(tj, data, jpeg.size(), d.pixels.data(), d.width, 0, d.height,
                      channels == 3 ? TJPF_RGB : TJPF_GRAY, 0) != 0)
      d.pixels.clear();
  }
  tjDestroy(tj);
  return d;
}

// Peak signal-to-noise ratio in decibels, higher being closer.
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // 65025 is 255 squared, the peak of an 8-bit sample. The floor of 1e-9 avoids a division by
  // zero: identical images give about 138 dB.
  return 10 * std::log10(65025.0 / std::max(sum / double(b.size()), 1e-9));
}

// A smooth image, like a camera's, with its size in the pattern.
std::vector<std::uint8_t> image(std::uint32_t w, std::uint32_t h, std::uint32_t channels) {
  // The divisor exceeds the largest possible sum, so the quotient stays below 255 and the cast
  // loses nothing. For a 32x16 image the first green sample is 60 * 255 / 248, which is 61.
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < channels; ++c)
        out.push_back(static_cast<std::uint8_t>((x * (c + 1) + y * 2 + c * 60) * 255 / (w * 3 + h * 2 + 120)));
  return out;
}

// Gives each test the stub driver, a file that plays the device node, and the driver's own
// counters. Faults are switched on through environment variables, set before open() is called.
class VaEncoder : public ::testing::Test {
 protected:
  void SetUp() override {
    // This extra handle keeps the library mapped when an encoder lets go of it, so the counters
    // can still be read afterwards.
    keep_loaded = ::dlopen(STUB_VA_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(keep_loaded, nullptr) << ::dlerror();
    stats = reinterpret_cast<StubVaStats* (*)()>(::dlsym(keep_loaded, "stub_va_stats"))();
    // The encoder opens the node itself, so the file has to exist. It can be empty because the
    // stub driver does the rest.
    std::ofstream(node) << "";
  }
  void TearDown() override { ::dlclose(keep_loaded); }

  std::unique_ptr<vajpeg::Encoder> open() {
    return vajpeg::Encoder::open(node.string(), vajpeg::Libva::load(STUB_VA_LIB, STUB_VA_DRM_LIB));
  }
  // The encoder is dropped at once. The result is the error text, or "(accepted)" if the opening
  // succeeded.
  std::string open_error() {
    return error_of([&] { open(); });
  }

  TempDir dir;
  // Must stay below dir, since members are initialised in the order they are declared.
  fs::path node = dir.path() / "renderD128";
  void* keep_loaded = nullptr;
  StubVaStats* stats = nullptr;
  // Plays the shared output buffer, 4 MiB, which is ample for the frames used here.
  std::vector<std::uint8_t> region = std::vector<std::uint8_t>(4 << 20);
};

}  // namespace

// Reads the quantisation tables out of a JPEG written by the software encoder, so the hardware
// path is held to the same tables instead of to a copy of numbers.
TEST(VaJpegTables, QuantisationMatchesLibjpegTurboAtQuality90) {
  auto jpeg = jpeg::compress(image(32, 16, 3), 32, 16, jpeg::Layout::Rgb, 90);
  std::vector<std::array<std::uint8_t, 64>> found;
  // Starts behind the two-byte start marker and walks from segment to segment until the start of
  // scan (0xDA), after which there are no more tables to find.
  for (std::size_t p = 2; p + 4 <= jpeg.size() && jpeg[p + 1] != 0xDA;) {
    // The big-endian length counts its own two bytes but not the marker, hence the step of 2 + len
    // below.
    std::size_t len = std::size_t(jpeg[p + 2]) << 8 | jpeg[p + 3];
    if (jpeg[p + 1] == 0xDB)
      for (std::size_t q = p + 4; q + 65 <= p + 2 + len; q += 65) {
        // One table is an identifier byte and 64 values, 65 bytes in all. The copy skips the
        // identifier.
        std::array<std::uint8_t, 64> t;
        std::copy_n(jpeg.begin() + long(q + 1), 64, t.begin());
        found.push_back(t);
      }
    p += 2 + len;
  }
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], vajpeg::luma_quant());
  EXPECT_EQ(found[1], vajpeg::chroma_quant());
  // The file holds the values in zigzag order, and this puts them back into rows. At quality 90
  // the standard's values are scaled to 20 percent with rounding: 16 becomes (16 * 20 + 50) / 100
  // = 3, and 61 becomes 12.
  auto natural = vajpeg::natural_order(vajpeg::luma_quant());
  EXPECT_EQ(std::vector<int>(natural.begin(), natural.begin() + 8), (std::vector<int>{3, 2, 2, 3, 5, 8, 10, 12}));
  EXPECT_EQ(natural[8], 2) << "row 2 starts with K.1's 12, scaled";
}

// Puts our header in front of the software encoder's entropy data. The decoder can only reproduce
// the reference pixels if size, sampling, quantisation and Huffman tables in our header agree with
// that data.
TEST(VaJpegTables, PackedHeaderDescribesTheSoftwareEntropyData) {
  for (std::uint32_t channels : {3u, 1u}) {
    // 32x16 fills whole 16-pixel blocks. 33x17 spills one pixel over in both directions, which
    // tests the size fields against a padded scan.
    for (auto [w, h] : {std::pair{32u, 16u}, {33u, 17u}}) {
      auto pixels = image(w, h, channels);
      auto reference = jpeg::compress(pixels, w, h, channels == 3 ? jpeg::Layout::Rgb : jpeg::Layout::Gray, 90);
      auto spliced = vajpeg::jpeg_header(w, h, channels);
      auto scan = stub::after_scan_header(reference);
      spliced.insert(spliced.end(), scan.begin(), scan.end());
      Decoded ours = decode(spliced, int(channels)), theirs = decode(reference, int(channels));
      EXPECT_EQ(ours.width, int(w));
      EXPECT_EQ(ours.height, int(h));
      ASSERT_FALSE(ours.pixels.empty()) << channels;
      EXPECT_EQ(ours.pixels, theirs.pixels) << channels << " channels " << w << "x" << h;
    }
  }
  std::vector<std::uint8_t> seg;
  const std::uint8_t payload[] = {1, 2, 3};
  // The length field is 5: three bytes of payload and the two of the field itself.
  vajpeg::segment(seg, 0xE0, payload);
  EXPECT_EQ(seg, (std::vector<std::uint8_t>{0xFF, 0xE0, 0x00, 0x05, 1, 2, 3}));
  EXPECT_EQ((Variant{90, false}).text(), "Variant { quality: 90, natural: false }");
}

TEST(VaJpegSegments, CopiedInChainOrderWithinBounds) {
  std::vector<std::uint8_t> data(200, 0x5A);
  // Links the segments through pointers into the vector. It is created at its full size and handed
  // back without copying its elements, so the pointers stay good. The segments all share one data
  // buffer.
  auto chain = [&](std::vector<std::uint32_t> sizes, bool null_data = false) {
    std::vector<vajpeg::va::CodedSegment> segs(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      segs[i].size = sizes[i];
      segs[i].buf = null_data ? nullptr : data.data();
      segs[i].next = i + 1 < sizes.size() ? &segs[i + 1] : nullptr;
    }
    return segs;
  };
  struct Case {
    std::vector<std::uint32_t> sizes;
    std::size_t output;
    bool null_data;
    std::string error;
    // The bytes copied by the time the call returns or throws.
    std::size_t written;
  };
  // The limits on both sides: 64 segments pass and the 65th is refused after 64 bytes are copied.
  // A null buffer is accepted only with size 0. 60 + 40 fills the output of 100 exactly, while 60
  // + 41 stops after the first segment.
  const std::vector<Case> cases = {
      {std::vector<std::uint32_t>(64, 1), 100, false, "(accepted)", 64},
      {std::vector<std::uint32_t>(65, 1), 100, false, "too many coded segments", 64},
      {{0}, 100, true, "(accepted)", 0},
      {{3, 0, 4}, 100, false, "(accepted)", 7},
      {{5}, 100, true, "empty coded segment", 0},
      {{60, 40}, 100, false, "(accepted)", 100},
      {{60, 41}, 100, false, "JPEG exceeds the shared buffer", 60},
      {{151}, 1000, false, "JPEG exceeds the shared buffer", 0},  // larger than the coded buffer
  };
  for (const auto& c : cases) {
    auto segs = chain(c.sizes, c.null_data);
    std::vector<std::uint8_t> out(c.output);
    // Starts at a value no row expects, so a count of 0 has to come from the function.
    std::size_t written = 99;
    // 150 is the size of the coded buffer, a bound apart from the output's: 151 bytes are refused
    // although the output has room for 1000.
    EXPECT_EQ(error_of([&] { vajpeg::copy_segments(segs.data(), 150, out, written); }), c.error);
    EXPECT_EQ(written, c.written) << c.error;
  }
  std::size_t written = 99;
  vajpeg::copy_segments(nullptr, 150, data, written);
  EXPECT_EQ(written, 0u);
}

TEST(VaJpegSegments, StatusTextsComeFromTheDriver) {
  vajpeg::Libva lib;
  // Returns null for status 1, which has to become "unknown error", and otherwise a text with a
  // byte that is not UTF-8, which has to be repaired.
  lib.vaErrorStr = [](int s) -> const char* { return s == 1 ? nullptr : "operation failed\xff"; };
  EXPECT_EQ(error_of([&] { vajpeg::check(lib, "vaInitialize", 0); }), "(accepted)");
  EXPECT_EQ(error_of([&] { vajpeg::check(lib, "vaInitialize", 1); }), "vaInitialize failed: unknown error (status 1)");
  EXPECT_EQ(error_of([&] { vajpeg::check(lib, "vaSyncSurface", -5); }),
            "vaSyncSurface failed: operation failed\xEF\xBF\xBD (status -5)");
  // Only the beginning is compared, because the rest is the loader's own wording and differs
  // between systems.
  EXPECT_TRUE(error_of([] { vajpeg::Libva::load("/nonexistent/libva.so.2", "libva-drm.so.2"); })
                  .starts_with("libva not found (/nonexistent/libva.so.2: "));
  // libva-drm in the place of libva: the first entry point it lacks is named, the loader's text after it.
  EXPECT_TRUE(error_of([] { vajpeg::Libva::load(STUB_VA_DRM_LIB, STUB_VA_DRM_LIB); })
                  .starts_with("missing symbol vaInitialize: " STUB_VA_DRM_LIB ": "));
}

// The encoder keeps its surface and context while the frame size and format stay the same, and
// makes new ones when either changes.
TEST_F(VaEncoder, OpensTheNodeAndKeepsATargetPerSize) {
  auto enc = open();
  EXPECT_EQ(enc->text(), "Stub VA driver (VA-API 1.20)");
  EXPECT_TRUE(enc->raw_headers());
  EXPECT_TRUE(enc->gray());
  EXPECT_EQ(enc->max_width(), 16384u);
  auto rgb = image(640, 480, 3);
  // Opening may create surfaces too, so the test counts from here.
  const unsigned before = stats->surfaces_created;
  for (int i = 0; i < 2; ++i) {
    std::size_t n = enc->encode(640, 480, 3, rgb, region);
    Decoded d = decode(std::span(region).first(n), 3);
    EXPECT_EQ(d.width, 640);
    EXPECT_GT(psnr(d.pixels, rgb), 38.0);
  }
  EXPECT_EQ(stats->surfaces_created, before + 1) << "one surface and context for equal frames";
  // Still 6 after two frames, so the counter covers one picture, not the total.
  EXPECT_EQ(stats->buffers_rendered, 6u) << "with packed header parameters and data";
  auto gray = image(640, 480, 1);
  std::size_t n = enc->encode(640, 480, 1, gray, region);
  EXPECT_GT(psnr(decode(std::span(region).first(n), 1).pixels, gray), 38.0);
  EXPECT_EQ(stats->surfaces_created, before + 2) << "a gray frame replaces the target";

  n = enc->encode(641, 481, 3, image(641, 481, 3), region);
  // Odd sizes are rounded up to even for the surface, because 4:2:0 colour has one sample for two
  // pixels each way. The JPEG itself must still say 641x481.
  EXPECT_EQ(stats->surface_width, 642u);
  EXPECT_EQ(stats->surface_height, 482u);
  EXPECT_TRUE(jpeg::well_formed(std::span(region).first(n), 641, 481));
}

// A refusal beginning with "unsupported: " concerns the size or format. Short input has its own
// error.
TEST_F(VaEncoder, SizesAndFormatsTheDriverCannotTakeAreUnsupported) {
  auto enc = open();
  EXPECT_EQ(error_of([&] { enc->encode(15, 100, 3, image(15, 100, 3), region); }),
            "unsupported: 15x100 outside the encoder's range");
  EXPECT_EQ(error_of([&] { enc->encode(16, 16, 3, image(16, 16, 3), region); }), "(accepted)");
  auto short_pixels = image(16, 16, 3);
  // One byte less than the 768 that 16x16 RGB needs, so this has to be caught before pixels are
  // read.
  short_pixels.pop_back();
  EXPECT_EQ(error_of([&] { enc->encode(16, 16, 3, short_pixels, region); }), "truncated pixels");

  struct Limit {
    const char* reported;
    std::uint32_t kept;
  };
  // The driver's limit is used only when it makes sense: 8 is replaced by 16384, and 100000 is cut
  // to 65535, the most a JPEG's 16-bit size field can hold. 1000 is taken as it is.
  for (Limit l : {Limit{"8", 16384}, Limit{"100000", 65535}, Limit{"1000", 1000}}) {
    ScopedEnv max("STUB_VA_MAX_WIDTH", std::string(l.reported));
    EXPECT_EQ(open()->max_width(), l.kept) << l.reported;
  }
  ScopedEnv max("STUB_VA_MAX_WIDTH", "1000");
  EXPECT_EQ(error_of([&] { open()->encode(1001, 16, 3, image(1001, 16, 3), region); }),
            "unsupported: 1001x16 outside the encoder's range");

  // Whether gray is not offered or its configuration fails, the encoder still opens for colour,
  // and gray frames are refused when they arrive.
  for (const char* fault : {"STUB_VA_NO_GRAY", "STUB_VA_GRAY_CONFIG_FAIL"}) {
    ScopedEnv no_gray(fault, "1");
    auto colour_only = open();
    EXPECT_FALSE(colour_only->gray()) << fault;
    EXPECT_EQ(error_of([&] { colour_only->encode(32, 32, 1, image(32, 32, 1), region); }),
              "unsupported: no gray JPEG encoding");
  }
}

TEST_F(VaEncoder, DriversWithoutPackedHeadersOrDerivedImagesStillWork) {
  struct Case {
    // Names the fault, the buffers expected per picture and whether pixels must go through a
    // separate image. Without packed headers the parameter and data buffers fall away, leaving 4
    // of 6.
    const char* fault;
    unsigned buffers;
    bool put_image;
  };
  for (Case c : {Case{"STUB_VA_NO_PACKED", 4, false}, Case{"STUB_VA_NO_DERIVE", 6, true},
                 Case{"STUB_VA_DERIVE_WRONG", 6, true}}) {
    ScopedEnv fault(c.fault, "1");
    auto enc = open();
    // Packed headers are requested through a second configuration attribute, which is left out
    // when the driver lacks them.
    EXPECT_EQ(stats->last_config_attribs, c.buffers == 4 ? 1u : 2u) << c.fault;
    // This counter runs on from row to row, so the difference is compared.
    const unsigned puts = stats->put_images;
    auto rgb = image(64, 48, 3);
    std::size_t n = enc->encode(64, 48, 3, rgb, region);
    EXPECT_GT(psnr(decode(std::span(region).first(n), 3).pixels, rgb), 38.0) << c.fault;
    EXPECT_EQ(stats->buffers_rendered, c.buffers) << c.fault;
    EXPECT_EQ(stats->put_images - puts, c.put_image ? 1u : 0u) << c.fault;
  }
}

// The stub leaves out the end marker FF D9, and the encoder has to add it because a JPEG must end
// with it.
TEST_F(VaEncoder, AMissingEndOfImageIsAppendedWhenItFits) {
  ScopedEnv no_eoi("STUB_VA_NO_EOI", "1");
  auto enc = open();
  auto rgb = image(64, 48, 3);
  std::size_t n = enc->encode(64, 48, 3, rgb, region);
  EXPECT_EQ(region[n - 2], 0xFF);
  EXPECT_EQ(region[n - 1], 0xD9);
  // Room for all that the driver wrote but not for the two added bytes, so the bounds check has to
  // include them. A buffer of exactly n bytes is enough.
  std::vector<std::uint8_t> full(n - 2);
  EXPECT_EQ(error_of([&] { enc->encode(64, 48, 3, rgb, full); }), "JPEG exceeds the shared buffer");
  std::vector<std::uint8_t> exact(n);
  EXPECT_EQ(error_of([&] { enc->encode(64, 48, 3, rgb, exact); }), "(accepted)");
}

TEST_F(VaEncoder, OpenFailuresNameTheCauseAndReleaseEverything) {
  struct Case {
    std::vector<const char*> faults;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"STUB_VA_NO_ENCODE"}, "driver decodes JPEG but cannot encode it"},
      {{"STUB_VA_NO_420"}, "driver cannot encode 4:2:0 JPEG"},
      {{"STUB_VA_INIT_FAIL", "STUB_VA_NO_ERRSTR"}, "vaInitialize failed: unknown error (status 1)"},
      {{"STUB_VA_NO_DISPLAY"}, "no VA display"},
  };
  for (const auto& c : cases) {
    // Holds the faults of a row together and undoes them when the iteration ends, so they do not
    // reach the next row.
    std::vector<std::unique_ptr<ScopedEnv>> faults;
    for (const char* f : c.faults) faults.push_back(std::make_unique<ScopedEnv>(f, "1"));
    EXPECT_EQ(open_error(), c.error);
    // These failures strike at different stages of opening, and whatever was created up to then
    // has to be released.
    EXPECT_EQ(stats->live_objects, 0u) << c.error;
  }
  // The open_error() call below reads this member, so it now meets a path that does not exist.
  node = dir.path() / "missing";
  EXPECT_EQ(open_error(), "cannot open: No such file or directory");
}

TEST_F(VaEncoder, ReleaseDestroysEveryDriverObject) {
  const unsigned terminated = stats->terminated;
  {
    // The inner scope ends the encoder's life before the counters are read.
    auto enc = open();
    enc->encode(64, 48, 3, image(64, 48, 3), region);
    // Shows that there was something to release, without which the zero below would prove nothing.
    EXPECT_GT(stats->live_objects, 0u);
  }
  EXPECT_EQ(stats->live_objects, 0u);
  EXPECT_EQ(stats->terminated, terminated + 1);
}

// Variants are tried in a fixed order, quality 50 first and both table orders before the next
// quality, and the first whose output decodes well is kept.
TEST_F(VaEncoder, SelfTestPicksTheFirstVariantThatDecodesWell) {
  {
    auto enc = open();
    vajpeg::self_test(*enc);
    EXPECT_EQ(enc->variant(), (Variant{50, false}));
    EXPECT_TRUE(enc->gray());
    EXPECT_FALSE(enc->target()) << "requests make their own target";
  }
  {
    // Now both variants at quality 50 fail, and the search must go on to 90.
    ScopedEnv floor("STUB_VA_QUALITY_FLOOR", "90");
    auto enc = open();
    vajpeg::self_test(*enc);
    EXPECT_EQ(enc->variant(), (Variant{90, false}));
  }
  {
    // One above the highest quality tried, so no variant passes. The error then lists each attempt
    // with its own reason, joined by semicolons.
    ScopedEnv floor("STUB_VA_QUALITY_FLOOR", "91");
    auto enc = open();
    std::string err = error_of([&] { vajpeg::self_test(*enc); });
    EXPECT_TRUE(err.starts_with("hardware JPEG output did not decode correctly (Variant { quality: 50, natural: false }: "
                                "decoded at "))
        << err;
    EXPECT_NE(err.find("; Variant { quality: 50, natural: true }: decoded at "), std::string::npos) << err;
    EXPECT_NE(err.find(" dB for libjpeg-turbo; Variant { quality: 90, natural: false }: "), std::string::npos) << err;
  }
  {
    // Only the gray output is spoiled, so the colour result still stands and the self-test does
    // not throw.
    ScopedEnv gray_garbage("STUB_VA_GRAY_GARBAGE", "1");
    auto enc = open();
    vajpeg::self_test(*enc);
    EXPECT_FALSE(enc->gray()) << "a gray self-test failure only turns gray off";
  }
}

TEST(VaJpegVerify, OutputMustDecodeAtTheSelfTestSize) {
  auto source = vajpeg::test_image(3);
  // 128 * 96 * 3 = 36864 bytes, and 12288 for a single channel.
  ASSERT_EQ(source.size(), 36864u);
  EXPECT_EQ(vajpeg::test_image(1).size(), 12288u);
  // Index 1 is the green sample of the first pixel, where y is 0. Sixteen pixels further on the
  // next square has begun, with no green in it.
  EXPECT_EQ(source[0 * 3 + 1], 40) << "G = 2y + 40 on even checkerboard squares";
  EXPECT_EQ(source[16 * 3 + 1], 0);
  EXPECT_EQ(error_of([&] { vajpeg::verify(jpeg::compress(source, 128, 96, jpeg::Layout::Rgb, 90), source, 3); }),
            "(accepted)");
  // The sides are swapped, so the number of pixels is the same and only a comparison of width and
  // height can tell.
  EXPECT_EQ(error_of([&] { vajpeg::verify(jpeg::compress(image(96, 128, 3), 96, 128, jpeg::Layout::Rgb, 90), source, 3); }),
            "decoded size differs");
  // A start marker followed directly by an end marker: recognisable as a JPEG, yet without a
  // picture.
  const std::vector<std::uint8_t> junk = {0xFF, 0xD8, 0xFF, 0xD9};
  std::string junk_error = error_of([&] { vajpeg::verify(junk, source, 3); });
  EXPECT_TRUE(junk_error.starts_with("output does not decode: ")) << junk_error;
}

TEST(VaJpegDevices, TheOverrideNamesExactlyOneNode) {
  {
    ScopedEnv device("RUDIVEDAVA_VAAPI_DEVICE", "");
    // The variable's value is taken as the whole list, with no search for nodes beside it.
    EXPECT_EQ(vajpeg::devices(), std::vector<std::string>{""});
    EXPECT_TRUE(vajpeg::present());
  }
  ScopedEnv unset("RUDIVEDAVA_VAAPI_DEVICE", std::nullopt);
  // The pattern covers renderD128 to renderD191. On a machine without such nodes the list may be
  // empty, and the loop then checks nothing.
  for (const auto& d : vajpeg::devices()) EXPECT_TRUE(std::regex_match(d, std::regex("/dev/dri/renderD1(2[89]|[3-8][0-9]|9[01])")));
  EXPECT_EQ(vajpeg::VAAPI.helper_env.size(), 1u);
  EXPECT_EQ(vajpeg::VAAPI.helper_env[0], (accel::EnvPair{"LIBVA_MESSAGING_LEVEL", "1"}));
}
