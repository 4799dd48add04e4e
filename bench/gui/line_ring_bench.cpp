// A line-scan camera's ring of recent lines: one 4096-pixel RGBA line
// appended at the ring's head, against a memcpy of the same 16 KiB into
// the same place of a buffer as large as the ring. 64 lines a run, so the
// clock's own cost stays out of the figure.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common/paired.hpp"
#include "gui/camera_view/camera_display.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;

namespace {

constexpr std::uint32_t kWidth = 4096;
constexpr int kLines = 64;

void BM_LineRingAppend_vs_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> line(std::size_t{kWidth} * 4);
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<std::uint8_t>(i * 13);
  camera_view::CameraView view;
  camera_view::reset_lines(view, kWidth);
  std::vector<std::uint8_t> plain(view.lines.size());
  std::uint32_t head = 0;
  rdv_bench::paired(
      state,
      [&] {
        for (int i = 0; i < kLines; ++i) {
          std::memcpy(plain.data() + std::size_t{head} * line.size(), line.data(), line.size());
          head = (head + 1) % camera_view::kRingRows;
        }
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
      },
      [&] {
        for (int i = 0; i < kLines; ++i) camera_view::append_line(view, line);
        benchmark::DoNotOptimize(view.lines.data());
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_LineRingAppend_vs_Memcpy)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

}  // namespace
