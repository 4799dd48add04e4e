// The analytics store's snapshot of a full day against the bucket query it
// is made of, and preparing one measurement request from a 20-megapixel
// frame against the reduction and a plain libpng encode of the same image.
//
// Targets: snapshot at most 1.3 × the query with its rows read out; the
// request at most 1.2 × preview plus encode.

#include <benchmark/benchmark.h>
#include <png.h>

#include <memory>
#include <string>

#include "common/ratio_reporter.hpp"
#include "ai/analyze.hpp"
#include "ai/requests.hpp"
#include "analytics_store/store.hpp"
#include "dataset/layer.hpp"
#include "frame/convert.hpp"

namespace {

using namespace rudivedava;
using steady = std::chrono::steady_clock;

// Two pairs of benchmarks share fixtures that are built once, on first use, before the timed loops
// start. The store pair works on one FullDay from day(): one side calls snapshot(), the other runs
// the bucket query straight on the database that store opened. The image pair starts from the same
// big_frame(), one side ending in a serialised request body and the other in a PNG held in a
// string. main then sets the sides of each pair against each other by benchmark name.
constexpr std::uint64_t kWall = 1'700'000'000'000;
constexpr std::uint64_t kDay = 86'400;

// A store holding a day of rows (one a second) and four cameras.
struct FullDay {
  steady::time_point now = steady::time_point{} + std::chrono::hours(1000);
  // Borrowed pointer to the database handed to the store; null until the store calls
  // open_database.
  dataset::memory::Database* db = nullptr;
  std::unique_ptr<analytics::Analytics> store;

  FullDay() {
    analytics::StoreEnvironment env;
    // The lambda captures this and reads now at each call, so a FullDay must stay at one address
    // while its store lives.
    env.monotonic = [this] { return now; };
    env.wall_ms = [] { return kWall; };
    env.open_database = [this](const dataset::memory::Options& o) {
      auto d = dataset::layer().open_memory(o);
      db = d.get();
      return d;
    };
    store = std::make_unique<analytics::Analytics>(env);
    session::SessionSnapshot s;
    for (int i = 0; i < 4; ++i) {
      session::CameraSnapshot c;
      c.info.id = "sim:" + std::to_string(i);
      c.worker_pid = 100 + i;
      c.frames = 30;
      c.received_bytes = 30 * 1'000'000;
      c.streaming = true;
      c.fps = 30;
      s.cameras.push_back(c);
    }
    store->observe(s);
    // observe() runs first so that the store has been given the cameras; the samples table is then
    // emptied, leaving just the generated rows below.
    db->execute("DELETE FROM samples");
    // Row i lies i seconds after kWall: row 0 is at kWall, row 86,399 is 86,399,000 ms later. The
    // 120 and 120000000 agree with the four cameras above: 4 × 30 frames and 4 × 30 × 1,000,000
    // bytes.
    db->execute(
        "INSERT INTO samples SELECT i, " + std::to_string(kWall) +
        " + i * 1000, 0, 120, i % 7, 120000000, 120.0, 120000000.0, 120, i % 7, i % 3, i % 3 FROM range(" +
        std::to_string(kDay) + ") t(i)");
    // Advances the monotonic clock by the distance from the first row to the last; wall_ms keeps
    // returning kWall.
    now += std::chrono::seconds(kDay - 1);
  }
};

FullDay& day() {
  static FullDay d;
  return d;
}

void BM_SnapshotOfAFullDay(benchmark::State& state) {
  FullDay& d = day();
  std::size_t points = 0;
  for (auto _ : state) {
    const analytics::AnalyticsSnapshot s = d.store->snapshot();
    points = s.points.size();
    benchmark::DoNotOptimize(s.points.data());
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_SnapshotOfAFullDay)->Unit(benchmark::kMillisecond);

void BM_BucketQueryRowsReadOut(benchmark::State& state) {
  FullDay& d = day();
  const std::uint64_t min = kWall;
  const std::uint64_t bucket = analytics::bucket_ms((kDay - 1) * 1000);
  // min is bound twice, as the lower bound and as the origin of the integer division that numbers
  // the buckets. With a 60,000 ms bucket, for instance, rows 0 to 59 would fall in group 0 and row
  // 60 in group 1.
  const dataset::memory::Param params[] = {min, min, bucket};
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto read = d.db->query(
        "SELECT CAST(max(timestamp_ms) AS UBIGINT), CAST(sum(frames) AS UBIGINT), CAST(sum(dropped) AS UBIGINT), "
        "CAST(sum(bytes) AS UBIGINT), avg(fps), avg(bytes_per_second), CAST(sum(rate_frames) AS UBIGINT), "
        "CAST(sum(rate_dropped) AS UBIGINT), CAST(sum(lost) AS UBIGINT), CAST(sum(rate_lost) AS UBIGINT) "
        "FROM samples WHERE camera_id = 0 AND timestamp_ms >= ? GROUP BY (timestamp_ms - ?) // ? ORDER BY 1",
        params);
    rows = read.size();
    benchmark::DoNotOptimize(read.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_BucketQueryRowsReadOut)->Unit(benchmark::kMillisecond);

const types::Frame& big_frame() {
  static const types::Frame f = [] {
    types::Frame frame;
    frame.width = 5472;
    frame.height = 3648;
    frame.pixel_format = 0x01080001;  // Mono8
    frame.data.resize(std::size_t{frame.width} * frame.height);
    // The low byte of a ramp, shifted from row to row: pixels 0 and 1 are 0 and 7, pixel 37 wraps
    // from 259 to 3, and the second row starts at 161.
    for (std::size_t i = 0; i < frame.data.size(); ++i) frame.data[i] = static_cast<std::uint8_t>((i * 7 + i / 5472) & 0xFF);
    return frame;
  }();
  return f;
}

const std::vector<ai::MeasurementDefinition> kDefinitions = {{"level", "Fill level", "How full is the tank?", "%"}};

void BM_MeasurementRequestFrom20Megapixels(benchmark::State& state) {
  const types::Frame& frame = big_frame();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string png = ai::model_image(frame);
    const ai::ProviderRequest request = ai::build_request({ai::Provider::openai, "gpt-x"}, kDefinitions, png);
    const std::string body = json::dump(request.body);
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MeasurementRequestFrom20Megapixels)->Unit(benchmark::kMillisecond);

void write_to(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

void BM_PreviewAndPlainLibpngEncode(benchmark::State& state) {
  const types::Frame& frame = big_frame();
  for (auto _ : state) {
    const frame::Preview p = frame::preview_rgba(frame, 1024, 1024, frame::Work{});
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) state.SkipWithError("libpng failed");
    png_set_write_fn(png, &out, write_to, nullptr);
    png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    // Rows are tightly packed RGBA, so row y starts at y × width × 4; at a width of 1024, row 2
    // starts at byte 8192.
    for (std::uint32_t y = 0; y < p.height; ++y)
      png_write_row(png, const_cast<png_bytep>(p.rgba.data() + std::size_t{y} * p.width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PreviewAndPlainLibpngEncode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  // The two names must match the registered function names, with the measured side first and its
  // reference second.
  r.print_ratio("snapshot of a full day / the bucket query with its rows read out", "BM_SnapshotOfAFullDay",
                "BM_BucketQueryRowsReadOut", "target <= 1.3");
  r.print_ratio("a measurement request from a 20 MP Mono8 frame / preview_rgba and a plain libpng encode",
                "BM_MeasurementRequestFrom20Megapixels", "BM_PreviewAndPlainLibpngEncode", "target <= 1.2");
  benchmark::Shutdown();
  return 0;
}

