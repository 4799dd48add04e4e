// A capture from the shell against the same capture done in process.
//   shell/100       `rudivedava --direct --camera sim:0 capture -n 100 -o DIR/`
//                   as a whole process: start-up, the temporary session, the
//                   camera worker, connect, 100 frames saved, shut-down
//   in_process/100  the engine in this process: connect sim:0, the same 100
//                   frames saved to PNG, disconnect
// Both run the simulator at its highest frame rate (120 fps). The run ends
// with the ratio shell/in_process (target <= 1.5).
//
// Then the program a user would reach for instead, as whole programs run
// alternately: `rudivedava --camera sim:0 capture -n 50 -o DIR/{seq}.png`
// against `ffmpeg -f lavfi -i testsrc2=size=WxH -frames:v 50 DIR/%d.png` at
// the simulator's size and pixel format, both at zlib level 1 with
// adaptive row filters (libpng's default filter choice for ours, `-pred
// mixed` for ffmpeg, whose defaults are level 6 without filters):
//   whole/camera_rate  the camera at its own rate (30 fps); ffmpeg reads its
//                      source at the same rate (-re), as from a camera
//   whole/unpaced      the camera at its highest rate (120 fps, so at least
//                      0.41 s for 50 frames); ffmpeg as fast as it can
// Target: ours <= 1.0x ffmpeg's wall time.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "fixtures/owner.hpp"
#include "common/scratch.hpp"
#include "common/ratio_reporter.hpp"
#include "engine/worker/handle.hpp"
#include "engine/worker/parts.hpp"
#include "json/json.hpp"
#include "logins/store/logins.hpp"
#include "process/process.hpp"
#include "session_protocol/command.hpp"
#include "sources/sources.hpp"

namespace fs = std::filesystem;
using namespace rudivedava;

namespace {

constexpr int kFrames = 100;
constexpr const char* kRate = "120";

fs::path scratch_root() { return rdv_bench::scratch_root("cli-capture"); }

fs::path fresh_folder(const std::string& name) {
  static int n = 0;
  fs::path dir = scratch_root() / fmt::format("{}-{}", name, n++);
  fs::create_directories(dir);
  return dir;
}

std::size_t files_in(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

class NoSecrets final : public logins::Store {
 public:
  Result<std::optional<std::string>> read(std::string_view) override { return std::optional<std::string>(); }
  Result<std::monostate> write(std::string_view, std::string_view) override { return std::monostate{}; }
  Result<std::monostate> remove(std::string_view) override { return std::monostate{}; }
};

void shell(benchmark::State& state) {
  const fs::path root = scratch_root();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = fresh_folder("shell");
    process::Command c;
    c.program = RDV_EXECUTABLE;
    c.args = {"--json", "--direct", "--camera", "sim:0", "capture", "--set", std::string("AcquisitionFrameRate=") + kRate,
              "-n", std::to_string(kFrames), "-o", dir.string() + "/"};
    c.env = {"PATH=/usr/bin:/bin", "HOME=" + root.string(), "RUDIVEDAVA_SESSION_DIR=" + (root / "state").string()};
    c.out = process::Stdio::null;
    state.ResumeTiming();
    process::Child child = process::spawn(c);
    const int status = child.wait();
    state.PauseTiming();
    if (status != 0 || files_in(dir) != kFrames) state.SkipWithError("the shell capture failed");
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}

void in_process(benchmark::State& state) {
  const fs::path logins = scratch_root() / "logins";
  fs::create_directories(logins);
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = fresh_folder("in-process");
    state.ResumeTiming();
    auto handle = engine::WorkerHandle::create(nullptr, logins::Logins(logins, std::make_shared<NoSecrets>()),
                                               rdv_fixtures::families(), rdv_fixtures::settings(),
                                               rdv_fixtures::ledgers(), rdv_fixtures::programs());
    for (const std::string& op :
         {std::string(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})"),
          fmt::format(R"({{"op":"set","feature":"AcquisitionFrameRate","value":"{}"}})", kRate),
          fmt::format(R"({{"op":"capture","output":"{}/","count":{},"timeout_ms":2000,"format":"png"}})", dir.string(), kFrames),
          std::string(R"({"op":"disconnect"})")}) {
      auto r = handle.submit(session::SessionCommand::from_json_slice(op));
      if (!r) state.SkipWithError(r.error().text().c_str());
    }
    handle.shutdown();
    state.PauseTiming();
    if (files_in(dir) != kFrames) state.SkipWithError("the in-process capture saved the wrong number of files");
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}

BENCHMARK(shell)->Name("shell/100")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(in_process)->Name("in_process/100")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

constexpr int kWholeFrames = 50;

std::vector<std::string> user_environment(const fs::path& root) {
  return {"PATH=/usr/bin:/bin", "HOME=" + root.string(), "RUDIVEDAVA_SESSION_DIR=" + (root / "state").string()};
}

// The simulator's size and its pixel format as ffmpeg names it, asked of
// the program as a user would.
struct SimulatorPicture {
  std::int64_t width = 0, height = 0;
  std::string ffmpeg_format;
};

SimulatorPicture simulator_picture() {
  process::Command c;
  c.program = RDV_EXECUTABLE;
  c.args = {"--json", "--direct", "--camera", "sim:0", "get", "Width", "Height", "PixelFormat"};
  c.env = user_environment(scratch_root());
  c.out = process::Stdio::pipe;
  process::Child child = process::spawn(c);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(child.out.get(), buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  if (child.wait() != 0) {
    fmt::print(stderr, "reading the simulator's picture failed\n");
    std::abort();
  }
  SimulatorPicture p;
  const json::Value answer = json::parse(text);
  for (const auto& f : answer["result"]["features"]) {
    if (f["name"] == "Width") p.width = f["value"].get<std::int64_t>();
    if (f["name"] == "Height") p.height = f["value"].get<std::int64_t>();
    if (f["name"] == "PixelFormat") {
      const std::string name = f["value"].get<std::string>();
      p.ffmpeg_format = name == "Mono8" ? "gray" : name == "RGB8" ? "rgb24" : name == "BGR8" ? "bgr24" : "";
    }
  }
  if (p.width <= 0 || p.height <= 0 || p.ffmpeg_format.empty()) {
    fmt::print(stderr, "the simulator's picture is not one ffmpeg is given here: {}\n", text);
    std::abort();
  }
  return p;
}

struct Run {
  std::chrono::steady_clock::duration took{};
  std::uintmax_t bytes = 0;
};

// One program from start to exit, writing its files into a folder of its own.
Run whole_run(const std::string& program, std::vector<std::string> args, const fs::path& dir, benchmark::State& state) {
  process::Command c;
  c.program = program;
  c.args = std::move(args);
  c.env = user_environment(scratch_root());
  c.out = process::Stdio::null;
  c.err = process::Stdio::null;
  const auto t0 = std::chrono::steady_clock::now();
  process::Child child = process::spawn(c);
  const int status = child.wait();
  Run r{std::chrono::steady_clock::now() - t0, 0};
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    ++files;
    r.bytes += e.file_size();
  }
  if (status != 0 || files != kWholeFrames) state.SkipWithError((program + " did not write its 50 files").c_str());
  fs::remove_all(dir);
  return r;
}

void whole(benchmark::State& state, bool paced) {
  static const SimulatorPicture picture = simulator_picture();
  const std::string rate = paced ? "30" : "120";
  using Ms = std::chrono::duration<double, std::milli>;
  Ms ours_total{}, reference_total{};
  std::uintmax_t ours_bytes = 0, reference_bytes = 0;
  bool ours_first = true;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      if ((k == 0) == ours_first) {
        const fs::path dir = fresh_folder("ours");
        std::vector<std::string> args = {"--camera", "sim:0", "capture", "-n", std::to_string(kWholeFrames), "-o",
                                         (dir / "{seq}.png").string()};
        if (!paced) args.insert(args.begin() + 3, {"--set", "AcquisitionFrameRate=" + rate});
        const Run r = whole_run(RDV_EXECUTABLE, std::move(args), dir, state);
        ours_total += r.took;
        ours_bytes = r.bytes;
      } else {
        const fs::path dir = fresh_folder("ffmpeg");
        std::vector<std::string> args = {"-nostdin", "-loglevel", "error"};
        if (paced) args.push_back("-re");
        const std::vector<std::string> rest = {
            "-f", "lavfi", "-i", fmt::format("testsrc2=size={}x{}:rate={}", picture.width, picture.height, rate),
            "-frames:v", std::to_string(kWholeFrames), "-pix_fmt", picture.ffmpeg_format, "-compression_level", "1",
            "-pred", "mixed", (dir / "%d.png").string()};
        args.insert(args.end(), rest.begin(), rest.end());
        const Run r = whole_run("/usr/bin/ffmpeg", std::move(args), dir, state);
        reference_total += r.took;
        reference_bytes = r.bytes;
      }
    }
    ours_first = !ours_first;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours_total.count() / n;
  state.counters["reference_ms"] = reference_total.count() / n;
  state.counters["ratio"] = reference_total.count() > 0 ? ours_total.count() / reference_total.count() : 0;
  state.counters["ours_kib"] = static_cast<double>(ours_bytes) / 1024;
  state.counters["ffmpeg_kib"] = static_cast<double>(reference_bytes) / 1024;
  state.counters["width"] = static_cast<double>(picture.width);
  state.counters["height"] = static_cast<double>(picture.height);
}

BENCHMARK_CAPTURE(whole, camera_rate, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(whole, unpaced, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_ratio("capture from the shell / the same capture in process (100 frames at 120 fps)",
                "shell/100/iterations:3/real_time", "in_process/100/iterations:3/real_time", "target <= 1.5");
  for (const char* pace : {"camera_rate", "unpaced"}) {
    const std::string name = fmt::format("whole/{}/iterations:3/real_time", pace);
    if (r.counter(name, "ratio") == 0) continue;
    fmt::print("{} 50 PNG files of {}x{}: rudivedava capture {:.0f} ms ({:.0f} KiB), ffmpeg {:.0f} ms ({:.0f} KiB)\n", pace,
               r.counter(name, "width"), r.counter(name, "height"), r.counter(name, "ours_ms"), r.counter(name, "ours_kib"),
               r.counter(name, "reference_ms"), r.counter(name, "ffmpeg_kib"));
    r.print_measured_ratio(fmt::format("rudivedava capture / ffmpeg, whole programs, {}", pace), name, "target <= 1.0");
  }
  std::error_code ec;
  fs::remove_all(scratch_root(), ec);
  benchmark::Shutdown();
  return 0;
}
