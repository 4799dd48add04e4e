// Automatic exposure: frames to settle on the pattern simulator from a start
// ten times too dark and ten times too bright at three balances, and the
// cost of one control step with its metering on a 20-megapixel frame
// against a memcpy of that frame.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "auto/controller.hpp"
#include "auto/features.hpp"
#include "common/ratio_reporter.hpp"
#include "frame/pixel_format.hpp"
#include "transport/simulator/simulator.hpp"

using namespace rudivedava;

namespace {

namespace sim = transport::simulator;
using auto_::AutoController;
using auto_::Clock;

constexpr std::uint32_t kW20 = 5472, kH20 = 3648;  // 19.96 Mpixel

camera::Camera simulator() {
  return camera::Camera::from_backend(sim::info_named("sim:0"), sim::Simulator::for_selector("sim:0"));
}

struct Settling {
  int frames = 0;  // every frame from the first metered one to the one after which the state was stable
  int reversals = 0;
  bool stable = false;
};

// The worker loop's order: a frame is observed, then the controller ticks.
// The simulator renders each frame with the settings of the moment, so its
// exposure is never stale; skipped frames still count.
Settling settle(double start_us, double balance) {
  camera::Camera cam = simulator();
  cam.set("ExposureTime", auto_::value_text(json::Value(start_us)));
  AutoController c = AutoController::enter(cam, balance);
  cam.start();
  Settling s;
  double last = start_us;
  int direction = 0;
  for (int i = 0; i < 64 && !s.stable; ++i) {
    const types::Frame f = types::take(cam.backend().next_frame(std::chrono::seconds(2)));
    c.observe(f, Clock::now());
    c.tick(cam, Clock::now());
    ++s.frames;
    const double value = c.status().exposure_us.value_or(0) * std::pow(10, c.status().gain_db.value_or(0) / 20);
    if (std::abs(value - last) > 1e-9 * last) {
      const int d = value > last ? 1 : -1;
      if (direction != 0 && d != direction) ++s.reversals;
      direction = d;
      last = value;
    }
    s.stable = c.status().state == "stable";
  }
  return s;
}

void print_settling() {
  for (double start : {1000.0, 100000.0}) {
    for (double balance : {0.0, 0.5, 1.0}) {
      const Settling s = settle(start, balance);
      rdv_bench::RatioReporter::print_figure(
          fmt::format("frames to stable on the simulator from a 10x {} start, balance {:.1f}",
                      start < 10000 ? "dark" : "bright", balance),
          true, fmt::format("{} frames{}, {} reversals", s.frames, s.stable ? "" : " (not stable)", s.reversals),
          "target <= 12 frames, no reversal");
    }
  }
}

types::Frame frame20() {
  types::Frame f;
  f.pixel_format = frame::pfnc::Mono8;
  f.width = kW20;
  f.height = kH20;
  f.data.resize(std::size_t{kW20} * kH20);
  // Mean near the target so that the controller holds still once stable.
  for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<std::uint8_t>(60 + (i * 7919 % 110));
  return f;
}

void BM_Memcpy_Mono8_20M(benchmark::State& state) {
  const types::Frame f = frame20();
  std::vector<std::uint8_t> out(f.data.size());
  for (auto _ : state) {
    std::memcpy(out.data(), f.data.data(), f.data.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_TickObserve_Mono8_20M(benchmark::State& state) {
  camera::Camera cam = simulator();
  AutoController c = AutoController::enter(cam, 0.5);
  const types::Frame f = frame20();
  for (auto _ : state) {
    c.observe(f, Clock::now());
    benchmark::DoNotOptimize(c.tick(cam, Clock::now()));
  }
  state.counters["brightness"] = c.status().brightness.value_or(0);
}

BENCHMARK(BM_Memcpy_Mono8_20M)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_TickObserve_Mono8_20M)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  print_settling();
  r.print_ratio("tick + observe of a 20 MP Mono8 frame / memcpy of that frame",
                "BM_TickObserve_Mono8_20M/repeats:5/real_time", "BM_Memcpy_Mono8_20M/repeats:5/real_time",
                "target <= 1");
  benchmark::Shutdown();
  return 0;
}
