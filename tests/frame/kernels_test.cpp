#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <vector>

#include "frame/convert.hpp"
#include "frame/frames.hpp"
#include "frame/kernels.hpp"

using namespace rudivedava;
using namespace rudivedava::frame;
using test::make_frame;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Work kOneThread{16, {std::nullopt, 16, 2}};
const Work kEightThreads{16, {std::nullopt, 16, 0}};

}  // namespace

TEST(WorkerThreads, LimitsTable) {
  struct Case {
    std::uint64_t pixels;
    std::uint32_t online;
    ThreadLimits limits;
    std::uint32_t threads;
  } cases[] = {
      {524'287, 16, {std::nullopt, 16, 0}, 1},  // small images stay on the caller
      {524'288, 16, {std::nullopt, 16, 0}, 8},
      {524'288, 4, {std::nullopt, 16, 0}, 3},
      {524'288, 1, {std::nullopt, 16, 0}, 1},
      {524'288, 0, {std::nullopt, 16, 0}, 1},
      {524'288, 16, {2u, 16, 0}, 2},            // configured limit
      {524'288, 16, {64u, 16, 0}, 8},
      {524'288, 16, {std::nullopt, 3, 0}, 2},   // host sample without a limit
      {524'288, 16, {std::nullopt, 1, 0}, 1},
      {524'288, 16, {std::nullopt, 16, 1}, 2},  // elevated pressure
      {524'288, 16, {std::nullopt, 16, 2}, 1},  // high pressure
  };
  for (const auto& c : cases) {
    EXPECT_EQ(worker_threads_with(c.pixels, c.online, c.limits), c.threads)
        << c.pixels << " pixels, " << c.online << " online";
  }
  EXPECT_EQ(worker_threads(524'287, Work{}), 1u);
  const std::uint32_t t = worker_threads(1u << 24, Work{});
  EXPECT_GE(t, 1u);
  EXPECT_LE(t, 8u);
}

TEST(RowBands, CoverEveryRowOnce) {
  EXPECT_EQ(rows_per_band(1000, 8), 125u);
  EXPECT_EQ(rows_per_band(1001, 8), 126u);
  EXPECT_EQ(rows_per_band(5, 8), 1u);
  std::mutex m;
  std::set<std::pair<std::size_t, std::size_t>> bands;
  std::vector<int> seen(1001, 0);
  run_bands(1001, 126, [&](std::size_t first, std::size_t end) {
    std::lock_guard g(m);
    bands.insert({first, end});
    for (std::size_t y = first; y < end; ++y) ++seen[y];
  });
  EXPECT_EQ(bands.size(), 8u);
  EXPECT_EQ(*bands.rbegin(), (std::pair<std::size_t, std::size_t>{882, 1001}));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 1001);
}

TEST(Demosaic, GoldenFiveByFourGR) {
  // Expected bytes from an independent implementation of the formulas.
  const Bytes samples = {0, 37, 74, 111, 148, 59, 107, 155, 203, 251, 118, 177, 236, 39, 98, 177, 247, 61, 131, 201};
  const Bytes expected = {37,  0,   59,  37,  60,  107, 74,  74,  155, 111, 141, 203, 111, 148, 251,
                          107, 75,  59,  107, 107, 107, 91,  155, 155, 75,  203, 203, 75,  149, 251,
                          177, 118, 118, 177, 177, 113, 108, 236, 108, 39,  167, 167, 39,  98,  226,
                          177, 182, 177, 177, 247, 119, 108, 204, 61,  39,  131, 131, 39,  114, 201};
  auto f = make_frame(pfnc::BayerGR8, 5, 4, samples);
  EXPECT_EQ(rgb(f, Work{}), expected);
  const Bytes a = rgba(f, Work{});
  const Bytes red = [&] {
    Bytes out(20);
    demosaic_red(BayerContext{samples.data(), 5, 4, bayer_pattern(pfnc::BayerGR8)}, out, Work{});
    return out;
  }();
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(a[4 * i], expected[3 * i]);
    EXPECT_EQ(a[4 * i + 2], expected[3 * i + 2]);
    EXPECT_EQ(a[4 * i + 3], 255);
    EXPECT_EQ(red[i], expected[3 * i]);
  }
}

TEST(Demosaic, SmallFramesUseTheBoundedWindow) {
  // 2 x 2 BayerRG8: R 10, G 20 / G 30, B 40.
  EXPECT_EQ(rgb(make_frame(pfnc::BayerRG8, 2, 2, {10, 20, 30, 40}), Work{}),
            (Bytes{10, 25, 40, 10, 20, 40, 10, 30, 40, 10, 25, 40}));
  // The green corner of BayerGR8 takes red and blue from one sample each.
  EXPECT_EQ(bayer_bounded(make_frame(pfnc::BayerGR8, 2, 2, {50, 100, 150, 70}), bayer_pattern(pfnc::BayerGR8), 0, 0),
            (Rgb{100, 50, 150}));
  // A 3 x 3 BayerRG8: the blue sample at (1, 1) takes red from its diagonals.
  auto f = make_frame(pfnc::BayerRG8, 3, 3, {10, 20, 30, 40, 200, 60, 70, 80, 91});
  Bytes out = rgb(f, Work{});
  EXPECT_EQ((Bytes{out[12], out[13], out[14]}), (Bytes{50, 50, 200}));
  EXPECT_EQ((Bytes{out[9], out[10], out[11]}), (Bytes{40, 40, 200}));
}

TEST(Demosaic, BandsMatchTheSingleThreadResult) {
  // 1024 x 600 is above the parallel threshold.
  auto f = make_frame(pfnc::BayerBG8, 1024, 600, test::noise(1024 * 600));
  ASSERT_EQ(worker_threads(1024 * 600, kOneThread), 1u);
  ASSERT_EQ(worker_threads(1024 * 600, kEightThreads), 8u);
  EXPECT_EQ(rgb(f, kOneThread), rgb(f, kEightThreads));
  // Streamed bands share the partial lines at their ends.
  const BayerContext ctx{f.data.data(), 1024, 600, bayer_pattern(pfnc::BayerBG8)};
  Bytes cached(1024 * 600 * 3), streamed(1024 * 600 * 3 + 1);
  demosaic_rgb(ctx, cached, kOneThread, Writes::cached);
  demosaic_rgb(ctx, std::span(streamed).subspan(1), kEightThreads, Writes::streamed);
  EXPECT_TRUE(std::equal(cached.begin(), cached.end(), streamed.begin() + 1));
}

// Each vector kernel the processor runs against the plain one, pixel for
// pixel: every Bayer order, widths below, at and around their 32- and
// 64-pixel blocks (odd ones among them) and a long row, over noise that
// meets every low-bit case of the truncated means and over a row of
// saturated samples.
TEST(Demosaic, VectorKernelMatchesThePlainKernel) {
  if (best_row_kernel() == RowKernel::plain) GTEST_SKIP() << "this processor runs only the plain kernel";
  std::vector<RowKernel> kernels = {RowKernel::avx2};
  if (best_row_kernel() == RowKernel::avx512) kernels.push_back(RowKernel::avx512);
  const std::uint32_t orders[] = {pfnc::BayerRG8, pfnc::BayerGR8, pfnc::BayerGB8, pfnc::BayerBG8};
  const std::size_t widths[] = {3, 33, 34, 35, 36, 63, 64, 65, 66, 67, 97, 127, 128, 129, 130, 131, 193, 1001};
  using Row = void (*)(const BayerContext&, std::size_t, std::uint8_t*, RowKernel);
  const std::pair<Row, std::size_t> outputs[] = {{demosaic_row_rgb, 3}, {demosaic_row_rgba, 4}, {demosaic_row_red, 1}};
  constexpr std::size_t h = 5;
  for (const std::uint32_t order : orders) {
    for (const std::size_t w : widths) {
      Bytes samples = test::noise(w * h, static_cast<std::uint32_t>(w + order));
      for (std::size_t x = 0; x < w; ++x) samples[3 * w + x] = x % 3 == 0 ? 255 : x % 3 == 1 ? 254 : 0;
      const BayerContext ctx{samples.data(), w, h, bayer_pattern(order)};
      for (const auto& [row, channels] : outputs) {
        for (std::size_t y = 0; y < h; ++y) {
          Bytes plain(w * channels);
          row(ctx, y, plain.data(), RowKernel::plain);
          for (const RowKernel kernel : kernels) {
            Bytes vector(w * channels);
            row(ctx, y, vector.data(), kernel);
            ASSERT_EQ(vector, plain) << "order " << order << ", width " << w << ", row " << y << ", " << channels
                                     << " channels, kernel " << static_cast<int>(kernel);
          }
        }
      }
    }
  }
}

namespace {

// Each channel the truncated mean of the samples of its colour in the 3 x 3
// window clipped at the image's edge, the pixel's own channel its own
// sample: the definition, pixel by pixel.
Bytes window_means(const Bytes& samples, std::size_t w, std::size_t h, std::uint32_t order, std::size_t channels) {
  const BayerPattern pattern = bayer_pattern(order);
  Bytes out(w * h * channels);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      unsigned sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
      for (std::size_t yy = y == 0 ? 0 : y - 1; yy <= y + 1 && yy < h; ++yy) {
        for (std::size_t xx = x == 0 ? 0 : x - 1; xx <= x + 1 && xx < w; ++xx) {
          const std::uint8_t c = pattern[(yy % 2) * 2 + xx % 2];
          sum[c] += samples[yy * w + xx];
          ++count[c];
        }
      }
      const std::uint8_t own = samples[y * w + x], own_channel = pattern[(y % 2) * 2 + x % 2];
      std::uint8_t* o = out.data() + (y * w + x) * channels;
      for (std::size_t c = 0; c < std::min<std::size_t>(channels, 3); ++c) {
        o[c] = c == own_channel || count[c] == 0 ? own : static_cast<std::uint8_t>(sum[c] / count[c]);
      }
      if (channels == 4) o[3] = 255;
    }
  }
  return out;
}

}  // namespace

// Every way a whole image is demosaiced, through the caches or streamed
// past them from an output at any alignment, against the definition: every
// Bayer order, 1- and 2-pixel images, odd sizes, widths around the vector
// block and the streamed pieces, over noise with a row of extreme samples.
TEST(Demosaic, EveryPathGivesTheWindowMeans) {
  const std::uint32_t orders[] = {pfnc::BayerRG8, pfnc::BayerGR8, pfnc::BayerGB8, pfnc::BayerBG8};
  const std::pair<std::size_t, std::size_t> sizes[] = {{1, 1},  {2, 1},   {1, 2},   {2, 2},   {3, 1},  {1, 3},
                                                       {3, 3},  {5, 7},   {33, 5},  {35, 4},  {66, 3}, {67, 9},
                                                       {97, 2}, {130, 6}, {197, 5}, {257, 4}, {523, 3}};
  using Whole = void (*)(const BayerContext&, std::span<std::uint8_t>, const Work&, Writes);
  const std::pair<Whole, std::size_t> outputs[] = {{demosaic_rgb, 3}, {demosaic_rgba, 4}, {demosaic_red, 1}};
  for (const std::uint32_t order : orders) {
    for (const auto& [w, h] : sizes) {
      Bytes samples = test::noise(w * h, static_cast<std::uint32_t>(w * 31 + h + order));
      const std::size_t extreme = (h / 2) * w;
      for (std::size_t x = 0; x < w; ++x) samples[extreme + x] = x % 3 == 0 ? 255 : x % 3 == 1 ? 254 : 0;
      const BayerContext ctx{samples.data(), w, h, bayer_pattern(order)};
      for (const auto& [whole, channels] : outputs) {
        const Bytes expected = window_means(samples, w, h, order, channels);
        for (const Writes writes : {Writes::cached, Writes::streamed}) {
          for (const std::size_t offset : {0, 1, 3, 16, 33}) {
            Bytes buffer(expected.size() + 64, 0xA5);
            std::span<std::uint8_t> out(buffer.data() + offset, expected.size());
            whole(ctx, out, kOneThread, writes);
            ASSERT_TRUE(std::equal(out.begin(), out.end(), expected.begin()))
                << "order " << order << ", " << w << " x " << h << ", " << channels << " channels, "
                << (writes == Writes::streamed ? "streamed" : "cached") << " at offset " << offset;
            const auto after = buffer.begin() + static_cast<std::ptrdiff_t>(offset + expected.size());
            ASSERT_EQ(std::count(buffer.begin(), buffer.begin() + offset, 0xA5), offset);
            ASSERT_EQ(std::count(after, buffer.end(), 0xA5), buffer.end() - after);
          }
        }
        for (const RowKernel kernel : {RowKernel::plain, best_row_kernel()}) {
          using Row = void (*)(const BayerContext&, std::size_t, std::uint8_t*, RowKernel);
          const Row row = channels == 3 ? demosaic_row_rgb : channels == 4 ? demosaic_row_rgba : demosaic_row_red;
          Bytes rows(expected.size());
          for (std::size_t y = 0; y < h; ++y) row(ctx, y, rows.data() + y * w * channels, kernel);
          ASSERT_EQ(rows, expected) << "order " << order << ", " << w << " x " << h << ", " << channels
                                    << " channels, row kernel " << static_cast<int>(kernel);
        }
      }
    }
  }
}

// A streamed row's ends around its streamed middle are its first and last
// columns and pieces of any length up to a vector block, which the vector
// kernel takes by computing a block beside them: every piece length, at
// every alignment of the output, against the definition.
TEST(Demosaic, StreamedRowEndsGiveTheWindowMeans) {
  const std::uint32_t orders[] = {pfnc::BayerRG8, pfnc::BayerGR8, pfnc::BayerGB8, pfnc::BayerBG8};
  using Whole = void (*)(const BayerContext&, std::span<std::uint8_t>, const Work&, Writes);
  const std::pair<Whole, std::size_t> outputs[] = {{demosaic_rgb, 3}, {demosaic_rgba, 4}, {demosaic_red, 1}};
  constexpr std::size_t h = 4;
  for (const std::uint32_t order : orders) {
    for (std::size_t w = 33; w <= 165; ++w) {
      const Bytes samples = test::noise(w * h, static_cast<std::uint32_t>(w * 7 + order));
      const BayerContext ctx{samples.data(), w, h, bayer_pattern(order)};
      for (const auto& [whole, channels] : outputs) {
        const Bytes expected = window_means(samples, w, h, order, channels);
        for (std::size_t offset = 0; offset < 64; offset += 5) {
          Bytes buffer(expected.size() + 64);
          const std::span<std::uint8_t> out(buffer.data() + offset, expected.size());
          whole(ctx, out, kOneThread, Writes::streamed);
          ASSERT_TRUE(std::equal(out.begin(), out.end(), expected.begin()))
              << "order " << order << ", width " << w << ", " << channels << " channels, offset " << offset;
        }
      }
    }
  }
}

// ---- block reducer ----------------------------------------------------------

namespace {

Bytes shrink_mono(const Bytes& data, std::size_t w, std::size_t h, std::size_t step, bool sample) {
  ShrinkParams p;
  p.source = ShrinkParams::Source::Mono8;
  p.data = data.data();
  p.width = w, p.height = h, p.step = step, p.sample = sample;
  p.out_width = (w + step - 1) / step, p.out_height = (h + step - 1) / step;
  Bytes out(p.out_width * p.out_height);
  shrink(p, out, 1, p.out_height);
  return out;
}

}  // namespace

TEST(Shrink, AveragingChoosesUpToFourRows) {
  // F = 3: all three rows (10, 20, 61) count: (273 + 4) / 9.
  Bytes three(9);
  for (std::size_t x = 0; x < 3; ++x) three[x] = 10, three[3 + x] = 20, three[6 + x] = 61;
  EXPECT_EQ(shrink_mono(three, 3, 3, 3, false), Bytes{30});
  // F = 10: rows 1, 3, 6 and 8 only (2r^2 per row): 55, not the full mean 57.
  Bytes ten(100);
  for (std::size_t y = 0; y < 10; ++y) std::fill_n(ten.begin() + y * 10, 10, static_cast<std::uint8_t>(2 * y * y));
  EXPECT_EQ(shrink_mono(ten, 10, 10, 10, false), Bytes{55});
}

TEST(Shrink, ClippedBlocksAndSampling) {
  const Bytes row = {1, 2, 9, 4, 5, 6, 200};
  EXPECT_EQ(shrink_mono(row, 7, 1, 3, false), (Bytes{4, 5, 200}));
  EXPECT_EQ(shrink_mono(row, 7, 1, 3, true), (Bytes{2, 5, 200}));
}

TEST(Shrink, BayerCellsAndGreens) {
  // 4 x 4 BayerRG8: cells R G / G B.
  const Bytes s = {10, 20, 11, 22, 31, 40, 33, 44, 12, 24, 13, 26, 35, 48, 37, 50};
  ShrinkParams p;
  p.source = ShrinkParams::Source::Bayer;
  p.data = s.data();
  p.width = 4, p.height = 4, p.channels = 3;
  p.bayer = bayer_positions(bayer_pattern(pfnc::BayerRG8));
  p.step = 1, p.out_width = 2, p.out_height = 2;
  Bytes cells(12);
  shrink(p, cells, 1, 2);
  EXPECT_EQ(cells, (Bytes{10, 26, 40, 11, 28, 44, 12, 30, 48, 13, 32, 50}));
  p.step = 2, p.out_width = 1, p.out_height = 1;
  Bytes one(3);
  shrink(p, one, 1, 1);
  // Reds 10+11+12+13 over 4; greens 20+31+22+33+24+35+26+37 over 8.
  EXPECT_EQ(one, (Bytes{12, 29, 46}));
}

TEST(Shrink, SixteenBitAndBgrSources) {
  const Bytes mono16 = test::le16({0x1000, 0x0FF0, 0x0100, 0x0000});
  ShrinkParams p;
  p.source = ShrinkParams::Source::Mono16;
  p.shift = 4;
  p.data = mono16.data();
  p.width = 4, p.height = 1, p.step = 1, p.out_width = 4, p.out_height = 1;
  Bytes out(4);
  shrink(p, out, 1, 1);
  EXPECT_EQ(out, (Bytes{255, 255, 16, 0}));

  const Bytes bgr = {1, 2, 3, 5, 6, 7};
  ShrinkParams q;
  q.source = ShrinkParams::Source::Rgb;
  q.rgb_offsets = {2, 1, 0};
  q.channels = 3;
  q.data = bgr.data();
  q.width = 2, q.height = 1, q.step = 2, q.out_width = 1, q.out_height = 1;
  Bytes px(3);
  shrink(q, px, 1, 1);
  EXPECT_EQ(px, (Bytes{5, 4, 3}));  // (3+7+1)/2, (2+6+1)/2, (1+5+1)/2
}

TEST(Shrink, ThreadedBandsMatchSerial) {
  const Bytes data = test::noise(300 * 200, 5);
  ShrinkParams p;
  p.data = data.data();
  p.width = 300, p.height = 200, p.step = 3, p.out_width = 100, p.out_height = 67;
  Bytes serial(100 * 67), banded(100 * 67);
  shrink(p, serial, 1, 67);
  shrink(p, banded, 4, 17);
  EXPECT_EQ(serial, banded);
}
