// The GPU preview's shared half without a display: the plan of every pixel
// format, the texture a frame needs and why one is refused, the uniforms,
// the decode-pass and one-to-one choices, the hand-over between window and renderer, and
// the slot map.
#include "gui/gpu/gpu.hpp"

#include <gtest/gtest.h>

#include "frame/pixel_format.hpp"

namespace rudivedava::gui::gpu {
namespace {

using namespace frame::pfnc;

types::Frame frame_of(std::uint32_t format, std::uint32_t w, std::uint32_t h, std::size_t bytes) {
  types::Frame f;
  f.pixel_format = format;
  f.width = w;
  f.height = h;
  f.data.assign(bytes, 0);
  return f;
}

TEST(GpuPlan, EveryFormatOfTheTable) {
  using T = TextureFormat;
  struct Case {
    std::uint32_t code;
    T format;
    std::uint32_t bytes;
    std::int32_t kind, shift;
    std::array<std::int32_t, 4> cfa;
    std::int32_t packing;
    bool folded;
  };
  const std::array<std::int32_t, 4> none{0, 0, 0, 0}, gr{1, 0, 2, 1}, rg{0, 1, 1, 2}, gb{1, 2, 0, 1}, bg{2, 1, 1, 0};
  for (const Case& c : {
           Case{Mono8, T::r8uint, 1, 0, 0, none, 0, false},
           Case{Coord3D_C8, T::r8uint, 1, 0, 0, none, 0, false},
           Case{Confidence8, T::r8uint, 1, 0, 0, none, 0, false},
           Case{BayerGR8, T::r8uint, 1, 3, 0, gr, 0, false},
           Case{BayerRG8, T::r8uint, 1, 3, 0, rg, 0, false},
           Case{BayerGB8, T::r8uint, 1, 3, 0, gb, 0, false},
           Case{BayerBG8, T::r8uint, 1, 3, 0, bg, 0, false},
           Case{Mono10, T::r16uint, 2, 0, 2, none, 0, false},
           Case{Mono12, T::r16uint, 2, 0, 4, none, 0, false},
           Case{Mono14, T::r16uint, 2, 0, 6, none, 0, false},
           Case{Mono16, T::r16uint, 2, 0, 8, none, 0, false},
           Case{Coord3D_C16, T::r16uint, 2, 0, 8, none, 0, false},
           Case{Confidence16, T::r16uint, 2, 0, 8, none, 0, false},
           Case{BayerGB10, T::r16uint, 2, 3, 2, gb, 0, false},
           Case{BayerRG12, T::r16uint, 2, 3, 4, rg, 0, false},
           Case{BayerBG16, T::r16uint, 2, 3, 8, bg, 0, false},
           Case{RGB8, T::rgba8uint, 4, 1, 0, none, 0, true},
           Case{BGR8, T::rgba8uint, 4, 2, 0, none, 0, true},
           Case{RGBa8, T::rgba8uint, 4, 4, 0, none, 0, false},
           Case{BGRa8, T::rgba8uint, 4, 5, 0, none, 0, false},
           Case{YUV422_8, T::rgba8uint, 4, 6, 0, none, 0, true},
           Case{YCbCr422_8, T::rgba8uint, 4, 6, 0, none, 0, true},
           Case{YUV422_8_UYVY, T::rgba8uint, 4, 7, 0, none, 0, true},
           Case{YCbCr422_8_CbYCrY, T::rgba8uint, 4, 7, 0, none, 0, true},
           Case{Mono10p, T::rgba8uint, 4, 0, 2, none, 1, true},
           Case{Mono12p, T::rgba8uint, 4, 0, 4, none, 1, true},
           Case{BayerGR10p, T::rgba8uint, 4, 3, 2, gr, 1, true},
           Case{BayerBG12p, T::rgba8uint, 4, 3, 4, bg, 1, true},
           Case{Mono10Packed, T::rgba8uint, 4, 0, 2, none, 2, true},
           Case{Mono12Packed, T::rgba8uint, 4, 0, 4, none, 2, true},
           Case{BayerRG10Packed, T::rgba8uint, 4, 3, 2, rg, 2, true},
           Case{BayerGB12Packed, T::rgba8uint, 4, 3, 4, gb, 2, true},
       }) {
    SCOPED_TRACE(frame::pixel_format_name(c.code));
    const auto p = frame_layout(c.code);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (DecodePlan{c.format, c.bytes, c.code, c.kind, c.shift, c.cfa, c.packing, c.folded}));
  }
  for (std::uint32_t code : {Coord3D_C32f, 0u, 0x01080099u}) EXPECT_FALSE(frame_layout(code)) << std::hex << code;
}

TEST(GpuUpload, TexturesOfPlainAndFoldedFrames) {
  using T = TextureFormat;
  struct Case {
    const char* what;
    std::uint32_t format, width, height;
    std::uint32_t limit;
    Upload expected;  // the plan is checked above, but for the texture's layout
    T texture;
  };
  for (const Case& c : {
           // 4096 x 3000 Mono12p: rows of 6144 bytes, 1536 words each.
           Case{"Mono12p 4096 x 3000 in rows of words", Mono12p, 4096, 3000, 8192,
                {{}, 1536, 3000, 18'432'000, 6144, 3000, 0, 6144}, T::r32uint},
           // Taller than a 2500 limit: 4,608,000 words in 1844 rows of 2500,
           // the last one short.
           Case{"Mono12p 4096 x 3000 folded", Mono12p, 4096, 3000, 2500,
                {{}, 2500, 1844, 18'432'000, 10000, 1843, 18'432'000 - 1843 * 10000, 6144}, T::rgba8uint},
           Case{"Mono8 plain rows", Mono8, 640, 480, 8192, {{}, 640, 480, 307200, 640, 480, 0, 640}, T::r8uint},
           Case{"Mono16 two bytes a texel", Mono16, 100, 10, 8192, {{}, 100, 10, 2000, 200, 10, 0, 200}, T::r16uint},
           Case{"BayerRG8 four samples a word", BayerRG8, 64, 8, 8192, {{}, 16, 8, 512, 64, 8, 0, 64}, T::r32uint},
           Case{"BayerRG8 rows of a word and a half", BayerRG8, 38, 2, 8192, {{}, 38, 2, 76, 38, 2, 0, 38}, T::r8uint},
           Case{"YUV422_8 even width", YUV422_8, 6, 2, 8192, {{}, 3, 2, 24, 12, 2, 0, 12}, T::r32uint},
           // RGB8 3 x 1: 9 bytes fill two words and a quarter.
           Case{"RGB8 folded into one row", RGB8, 3, 1, 8192, {{}, 3, 1, 9, 12, 0, 9, 9}, T::rgba8uint},
           // 9000 words a row, more than the limit: 18,000 words in rows of 8192.
           Case{"RGB8 rows wider than the limit", RGB8, 12000, 2, 8192,
                {{}, 8192, 3, 72000, 32768, 2, 72000 - 2 * 32768, 36000}, T::rgba8uint},
           // YUV 4:2:2 with an odd width: rows of 10 bytes.
           Case{"YUV422_8 odd width", YUV422_8, 5, 3, 8192, {{}, 8, 1, 30, 32, 0, 30, 10}, T::rgba8uint},
           Case{"Mono10p rows ending inside a byte, folded at the limit", Mono10p, 7, 2, 4, {{}, 4, 2, 18, 16, 1, 2, 9},
                T::rgba8uint},
       }) {
    SCOPED_TRACE(c.what);
    const auto u = upload_for(c.format, c.width, c.height, 1u << 26, c.limit);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->plan.format, c.texture);
    EXPECT_EQ(u->plan.folded, c.texture == T::rgba8uint);
    EXPECT_EQ(u->plan.bytes_per_texel, c.texture == T::r8uint ? 1u : c.texture == T::r16uint ? 2u : 4u);
    Upload got = *u;
    got.plan = {};
    EXPECT_EQ(got, c.expected);
  }
}

TEST(GpuUpload, RefusalsAndTheirLines) {
  struct Case {
    const char* what;
    std::uint32_t format, width, height;
    std::size_t bytes;
    std::uint32_t limit;
    UploadError error;
  };
  for (const Case& c : {
           Case{"no plan", Coord3D_C32f, 4, 4, 64, 8192, UploadError::unsupported_pixel_format},
           Case{"zero width", Mono8, 0, 4, 16, 8192, UploadError::no_pixels},
           Case{"zero height folded", Mono12p, 4, 0, 16, 8192, UploadError::no_pixels},
           Case{"plain wider than the limit", Mono8, 9000, 10, 90000, 8192, UploadError::too_large},
           Case{"plain taller than the limit", Mono16, 10, 8193, 163860, 8192, UploadError::too_large},
           // 46341 x 15447 RGB8 is just over 2^31 - 1 bytes.
           Case{"folded over 2^31 - 1 bytes", RGB8, 46341, 15447, 0, 1u << 30, UploadError::too_large},
           Case{"folded rows over the limit", Mono12p, 4096, 3000, 18'432'000, 2048, UploadError::too_large},
           Case{"one byte short", Mono16, 10, 10, 199, 8192, UploadError::truncated},
           Case{"folded one byte short", YUV422_8_UYVY, 5, 3, 29, 8192, UploadError::truncated},
       }) {
    SCOPED_TRACE(c.what);
    const auto u = upload_for(c.format, c.width, c.height, c.bytes, c.limit);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error(), c.error);
  }
  EXPECT_EQ(failure_line(UploadError::unsupported_pixel_format),
            "rudivedava: GPU preview upload failed: unsupported pixel format");
  EXPECT_EQ(reason(UploadError::too_large), "frame too large for a texture");
  EXPECT_EQ(reason(UploadError::truncated), "truncated frame");
  EXPECT_EQ(reason(UploadError::no_pixels), "frame has no pixels");
  // Extra trailing bytes are ignored.
  EXPECT_TRUE(upload_for(Mono16, 10, 10, 201, 8192));
}

TEST(GpuFrames, SupportsOnlyWithAPipelineAWindowThatUsesItAndAFrameThatUploads) {
  reset_facts_for_tests();
  GpuFrames frames;
  const auto mono12p = frame_of(Mono12p, 4096, 3000, 18'432'000);
  EXPECT_FALSE(frames.supports(mono12p)) << "no pipeline yet";
  EXPECT_FALSE(pipeline_created());
  record_pipeline(8192);
  EXPECT_TRUE(pipeline_created());
  EXPECT_EQ(max_texture_side(), 8192u);
  EXPECT_TRUE(frames.supports(mono12p));
  EXPECT_FALSE(frames.supports(frame_of(Mono12p, 4096, 3000, 18'431'999)));
  EXPECT_FALSE(frames.supports(frame_of(Mono8, 9000, 10, 90000)));
  EXPECT_FALSE(frames.supports(frame_of(Mono8, 0, 10, 10)));
  EXPECT_FALSE(frames.supports(frame_of(Coord3D_C32f, 4, 4, 64)));

  GpuFrames copy = frames;
  copy.set_disabled(true);
  EXPECT_FALSE(copy.supports(mono12p));
  EXPECT_TRUE(frames.supports(mono12p)) << "the flag is the handle's own";
  frames.shared()->lost = true;
  EXPECT_FALSE(frames.supports(mono12p)) << "a lost context sends the window back to the processor";
  reset_facts_for_tests();
}

TEST(GpuFrames, HandOverKeepsTheNewestFrameAndReleasedKeys) {
  GpuFrames frames;
  GpuFrames same = frames;
  EXPECT_EQ(same.identity(), frames.identity());
  EXPECT_NE(GpuFrames{}.identity(), frames.identity());

  auto first = types::share(frame_of(Mono8, 2, 2, 4));
  auto second = types::share(frame_of(Mono8, 2, 2, 4));
  std::weak_ptr<const types::Frame> first_alive = first;
  frames.push(kMainKey, std::move(first));
  same.push(kMainKey, second);
  EXPECT_TRUE(first_alive.expired()) << "an untaken frame is replaced and let go";

  Taken t = take(*frames.shared(), kMainKey);
  EXPECT_EQ(t.frame, second);
  EXPECT_TRUE(t.released.empty());
  EXPECT_FALSE(take(*frames.shared(), kMainKey).frame) << "a frame is taken once";

  frames.push(kMainKey, second);
  frames.forget();
  t = take(*frames.shared(), kMainKey);
  EXPECT_FALSE(t.frame);
  EXPECT_EQ(t.released, (std::set<std::string, std::less<>>{kMainKey}));
  EXPECT_TRUE(take(*frames.shared(), kMainKey).released.empty()) << "released keys are handed over once";

  // A push after a release takes the key back.
  frames.release("side");
  frames.push("side", second);
  t = take(*frames.shared(), "side");
  EXPECT_EQ(t.frame, second);
  EXPECT_TRUE(t.released.empty());
  EXPECT_EQ(kMainKey.size(), 5u);
  EXPECT_EQ(kMainKey[0], '\0');
}

TEST(GpuUniforms, RectangleSizeAndFlags) {
  const auto folded = *upload_for(Mono10p, 7, 2, 18, 4);
  const Uniforms u = uniforms_for(folded, 7, 2, {10, 20, 70, 20}, {10, 20, 140, 40}, true);
  EXPECT_FLOAT_EQ(u.rect[0], -1);
  EXPECT_FLOAT_EQ(u.rect[1], 1);
  EXPECT_FLOAT_EQ(u.rect[2], 0);
  EXPECT_FLOAT_EQ(u.rect[3], 0);
  EXPECT_EQ(u.size[0], 7);
  EXPECT_EQ(u.size[1], 2);
  EXPECT_EQ(u.kind, 0);
  EXPECT_EQ(u.shift, 2);
  EXPECT_EQ((std::array<int, 4>{u.flags[0], u.flags[1], u.flags[2], u.flags[3]}), (std::array<int, 4>{1, 4, 9, 1}));

  // A zoomed picture reaches past its clip; a plain frame has no fold.
  const auto bayer = *upload_for(BayerGB16, 8, 4, 64, 8192);
  const Uniforms z = uniforms_for(bayer, 8, 4, {-50, -25, 200, 100}, {0, 0, 100, 50}, false);
  EXPECT_FLOAT_EQ(z.rect[0], -2);
  EXPECT_FLOAT_EQ(z.rect[1], 2);
  EXPECT_FLOAT_EQ(z.rect[2], 2);
  EXPECT_FLOAT_EQ(z.rect[3], -2);
  EXPECT_EQ((std::array<int, 4>{z.cfa[0], z.cfa[1], z.cfa[2], z.cfa[3]}), (std::array<int, 4>{1, 2, 0, 1}));
  EXPECT_EQ((std::array<int, 4>{z.flags[0], z.flags[1], z.flags[2], z.flags[3]}), (std::array<int, 4>{0, 0, 16, 0}));
}

TEST(GpuDecodePass, BayerAtHalfResolutionOrMore) {
  struct Case {
    std::int32_t kind;
    ImageRect image;
    float scale;
    bool expected;
  };
  for (const Case& c : {
           Case{3, {0, 0, 1000, 500}, 1, true},
           Case{3, {0, 0, 500, 250}, 1, true},   // exactly a quarter of the pixels
           Case{3, {0, 0, 499, 250}, 1, false},  // just under
           Case{3, {0, 0, 250, 125}, 2, true},   // a denser display counts its pixels
           Case{0, {0, 0, 1000, 500}, 1, false},
           Case{6, {0, 0, 2000, 1000}, 1, false},
       }) {
    EXPECT_EQ(use_decode_pass(c.kind, c.image, c.scale, 1000, 500), c.expected)
        << c.kind << " " << c.image.width << " x " << c.image.height << " at " << c.scale;
  }
}

TEST(GpuOneToOne, OnlyWholeDevicePixelsOfTheFramesSize) {
  struct Case {
    const char* name;
    ImageRect image, bounds;
    float scale;
    bool expected;
  };
  for (const Case& c : {
           Case{"the frame's size at its clip's corner", {0, 0, 40, 30}, {0, 0, 40, 30}, 1, true},
           Case{"moved by whole pixels in a larger clip", {7, 3, 40, 30}, {2, 1, 100, 50}, 1, true},
           Case{"panned past the clip", {-13, -9, 40, 30}, {0, 0, 20, 10}, 1, true},
           Case{"half the logical size on a denser display", {3.5f, 2, 20, 15}, {0.5f, 0, 30, 20}, 2, true},
           Case{"moved by half a pixel", {0.5f, 0, 40, 30}, {0, 0, 40, 30}, 1, false},
           Case{"a clip on half a pixel", {0.5f, 0, 40, 30}, {0.5f, 0, 40, 30}, 1, false},
           Case{"a clip of half a pixel more", {0, 0, 40, 30}, {0, 0, 40.5f, 30}, 1, false},
           Case{"one pixel wider", {0, 0, 41, 30}, {0, 0, 41, 30}, 1, false},
           Case{"one pixel shorter", {0, 0, 40, 29}, {0, 0, 40, 30}, 1, false},
           Case{"zoomed twice", {0, 0, 80, 60}, {0, 0, 80, 60}, 1, false},
           Case{"the frame's logical size on a denser display", {0, 0, 40, 30}, {0, 0, 40, 30}, 2, false},
           Case{"a fractional display scale", {0, 0, 32, 24}, {0, 0, 32, 24}, 1.25f, true},
           Case{"a fractional scale off whole pixels", {0.2f, 0, 32, 24}, {0, 0, 32, 24}, 1.25f, false},
       }) {
    EXPECT_EQ(one_to_one(c.image, c.bounds, c.scale, 40, 30), c.expected) << c.name;
  }
}

TEST(GpuSlots, MatchOwnerAndKeyExactly) {
  SlotMap slots;
  slots[{1, kMainKey}].sensor_texture = 7;
  slots[{2, kMainKey}].sensor_texture = 8;
  ASSERT_TRUE(slot_get(slots, 1, kMainKey));
  EXPECT_EQ(slot_get(slots, 1, kMainKey)->sensor_texture, 7u);
  EXPECT_FALSE(slot_get(slots, 1, "main")) << "the key's NUL byte counts";
  EXPECT_FALSE(slot_get(slots, 3, kMainKey));
  EXPECT_FALSE(slot_remove(slots, 1, "main"));
  EXPECT_EQ(slots.size(), 2u) << "removing what is not there changes nothing";
  auto removed = slot_remove(slots, 2, kMainKey);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->sensor_texture, 8u);
  EXPECT_EQ(slots.size(), 1u);
}

TEST(GpuChoice, VariableAndRenderer) {
  EXPECT_EQ(choice_from(nullptr), Choice::automatic);
  EXPECT_EQ(choice_from(""), Choice::automatic);
  EXPECT_EQ(choice_from("0"), Choice::off);
  EXPECT_EQ(choice_from("1"), Choice::on);
  EXPECT_EQ(choice_from("yes"), Choice::automatic);
  struct Case {
    Choice choice;
    const char* renderer;
    bool expected;
  };
  for (const Case& c : {
           Case{Choice::automatic, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", true},
           Case{Choice::automatic, "llvmpipe (LLVM 15.0.6, 256 bits)", false},
           Case{Choice::automatic, "SwiftShader Device", false},
           Case{Choice::on, "llvmpipe (LLVM 15.0.6, 256 bits)", true},
           Case{Choice::off, "NVIDIA GeForce RTX 3060", false},
       }) {
    EXPECT_EQ(wanted(c.choice, c.renderer), c.expected) << c.renderer;
  }
}

}  // namespace
}  // namespace rudivedava::gui::gpu
