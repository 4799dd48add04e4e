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
// alternately, both deflating the same pixels: `rudivedava --camera sim:0
// capture -n 50 -o DIR/{seq}.png` against ffmpeg encoding the simulator's
// own 50 frames, which the program saved once beforehand as RAW files and
// which ffmpeg reads as one raw video file (`-f rawvideo`), at the
// simulator's size and pixel format. Both write at zlib level 1 with
// adaptive row filters (libpng's default filter choice for ours, `-pred
// mixed` for ffmpeg, whose defaults are level 6 without filters):
//   whole/camera_rate  the camera at its own rate and exposure (30 fps);
//                      ffmpeg reads its frames at the same rate (-re), as
//                      from a camera (target <= 1.0x ffmpeg's wall time)
//   whole/unpaced      the camera at its highest rate (120 fps) with its
//                      exposure at its minimum, so that the exposure no
//                      longer lengthens the frame period; ffmpeg as fast as
//                      it can. The camera's frame period holds ours to its
//                      rate where a file holds ffmpeg to nothing, so these
//                      compare the processor time of each program's process
//                      tree (its rusage, with every child it waited for)
//                      for the 50 frames (target <= 1.1x), and for reference
//                      the wall time against ffmpeg reading at the camera's
//                      highest rate (-re)
// The programs run in turns (A B A B …) and are compared by their medians.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "fixtures/accelerators.hpp"
#include "fixtures/checked_submit.hpp"
#include "fixtures/owner.hpp"
#include "common/scratch.hpp"
#include "common/ratio_reporter.hpp"
#include "common/turns.hpp"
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
                                               rdv_fixtures::ledgers(), rdv_fixtures::programs(),
                                               rdv_fixtures::accelerators());
    for (const std::string& op :
         {std::string(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})"),
          fmt::format(R"({{"op":"set","feature":"AcquisitionFrameRate","value":"{}"}})", kRate),
          fmt::format(R"({{"op":"capture","output":"{}/","count":{},"timeout_ms":2000,"format":"png"}})", dir.string(), kFrames),
          std::string(R"({"op":"disconnect"})")}) {
      auto r = rdv_fixtures::submit_checked(handle, session::SessionCommand::from_json_slice(op));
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

// The simulator's picture and the bounds of its timing, asked of the
// program as a user would, and its pixel format as ffmpeg names it.
struct SimulatorPicture {
  std::int64_t width = 0, height = 0;
  std::string ffmpeg_format;
  std::string rate, max_rate, min_exposure;  // as the camera gives them
};

std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  return text;
}

std::string number_text(const json::Value& v) { return fmt::format("{}", v.get<double>()); }

SimulatorPicture simulator_picture() {
  process::Command c;
  c.program = RDV_EXECUTABLE;
  c.args = {"--json", "--direct", "--camera", "sim:0", "features"};
  c.env = user_environment(scratch_root());
  c.out = process::Stdio::pipe;
  process::Child child = process::spawn(c);
  const std::string text = read_all(child.out.get());
  if (child.wait() != 0) {
    fmt::print(stderr, "reading the simulator's features failed\n");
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
    if (f["name"] == "AcquisitionFrameRate") {
      p.rate = number_text(f["value"]);
      p.max_rate = number_text(f["max"]);
    }
    if (f["name"] == "ExposureTime") p.min_exposure = number_text(f["min"]);
  }
  if (p.width <= 0 || p.height <= 0 || p.ffmpeg_format.empty() || p.rate.empty() || p.min_exposure.empty()) {
    fmt::print(stderr, "the simulator's picture is not one ffmpeg is given here: {}\n", text);
    std::abort();
  }
  return p;
}

// The arguments of a capture of the 50 frames to `output`: at the camera's
// own rate and exposure, or unpaced at its highest rate and shortest
// exposure.
std::vector<std::string> capture_arguments(const SimulatorPicture& picture, bool paced, const fs::path& output) {
  std::vector<std::string> args = {"--camera", "sim:0", "capture"};
  if (!paced)
    args.insert(args.end(), {"--set", "AcquisitionFrameRate=" + picture.max_rate, "--set", "ExposureTime=" + picture.min_exposure});
  args.insert(args.end(), {"-n", std::to_string(kWholeFrames), "-o", output.string()});
  return args;
}

// The frames a capture with these settings saves, saved once by the
// program itself as RAW files and joined into one raw video file for
// ffmpeg, so that both encode the same pixels.
fs::path simulator_frames(const SimulatorPicture& picture, bool paced) {
  const fs::path dir = fresh_folder(paced ? "raw-paced" : "raw-unpaced");
  process::Command c;
  c.program = RDV_EXECUTABLE;
  c.args = capture_arguments(picture, paced, dir / "{seq}.raw");
  c.env = user_environment(scratch_root());
  c.out = process::Stdio::null;
  if (process::spawn(c).wait() != 0) {
    fmt::print(stderr, "saving the simulator's frames as RAW files failed\n");
    std::abort();
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  const auto frame_bytes = static_cast<std::uintmax_t>(picture.width * picture.height) *
                           (picture.ffmpeg_format == "gray" ? 1 : 3);
  const fs::path joined = scratch_root() / (paced ? "frames-paced.raw" : "frames-unpaced.raw");
  std::ofstream out(joined, std::ios::binary);
  for (const fs::path& f : files) {
    if (fs::file_size(f) != frame_bytes) {
      fmt::print(stderr, "{} is not one frame of {}x{}\n", f.string(), picture.width, picture.height);
      std::abort();
    }
    std::ifstream in(f, std::ios::binary);
    out << in.rdbuf();
  }
  if (files.size() != kWholeFrames || !out.flush()) {
    fmt::print(stderr, "the simulator's frames were not saved whole\n");
    std::abort();
  }
  fs::remove_all(dir);
  return joined;
}

struct Run {
  double wall_ms = 0;
  double cpu_ms = 0;  // of the process tree: the program and every child it waited for
  std::uintmax_t bytes = 0;
};

// Processor time of this process's children that have been waited for,
// with theirs.
double children_cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// One program from start to exit, writing its files into a folder of its own.
Run whole_run(const std::string& program, std::vector<std::string> args, const fs::path& dir, benchmark::State& state) {
  process::Command c;
  c.program = program;
  c.args = std::move(args);
  c.env = user_environment(scratch_root());
  c.out = process::Stdio::null;
  c.err = process::Stdio::null;
  const double cpu0 = children_cpu_ms();
  const auto t0 = std::chrono::steady_clock::now();
  process::Child child = process::spawn(c);
  const int status = child.wait();
  Run r{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
        children_cpu_ms() - cpu0, 0};
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    ++files;
    r.bytes += e.file_size();
  }
  if (status != 0 || files != kWholeFrames) state.SkipWithError((program + " did not write its 50 files").c_str());
  fs::remove_all(dir);
  return r;
}

// ffmpeg encoding the frames into 50 PNG files, reading them at `rate`
// frames per second where it is given, else as fast as it can.
Run ffmpeg_run(const SimulatorPicture& picture, const fs::path& frames, const std::string& input_rate,
               bool paced, benchmark::State& state) {
  const fs::path dir = fresh_folder("ffmpeg");
  std::vector<std::string> args = {"-nostdin", "-loglevel", "error"};
  if (paced) args.push_back("-re");
  const std::vector<std::string> rest = {
      "-f", "rawvideo", "-pixel_format", picture.ffmpeg_format, "-video_size",
      fmt::format("{}x{}", picture.width, picture.height), "-framerate", input_rate, "-i", frames.string(),
      "-frames:v", std::to_string(kWholeFrames), "-pix_fmt", picture.ffmpeg_format, "-compression_level", "1",
      "-pred", "mixed", (dir / "%d.png").string()};
  args.insert(args.end(), rest.begin(), rest.end());
  return whole_run("/usr/bin/ffmpeg", std::move(args), dir, state);
}

// Ours and ffmpeg in turns; unpaced, ffmpeg also reads the frames at the
// camera's highest rate, the pace the camera holds ours to.
void whole(benchmark::State& state, bool paced) {
  static const SimulatorPicture picture = simulator_picture();
  const fs::path frames = simulator_frames(picture, paced);
  const std::size_t kinds = paced ? 2 : 3;
  std::vector<double> wall[3], cpu[3];
  std::uintmax_t ours_bytes = 0, reference_bytes = 0;
  for (auto _ : state) {
    for (std::size_t which = 0; which < kinds; ++which) {
      Run r;
      if (which == 0) {
        const fs::path dir = fresh_folder("ours");
        r = whole_run(RDV_EXECUTABLE, capture_arguments(picture, paced, dir / "{seq}.png"), dir, state);
        ours_bytes = r.bytes;
      } else if (which == 1) {
        r = ffmpeg_run(picture, frames, paced ? picture.rate : picture.max_rate, paced, state);
        reference_bytes = r.bytes;
      } else {
        r = ffmpeg_run(picture, frames, picture.max_rate, true, state);
      }
      wall[which].push_back(r.wall_ms);
      cpu[which].push_back(r.cpu_ms);
    }
  }
  fs::remove(frames);
  using rdv_bench::median_of;
  rdv_bench::report_medians(state, median_of(wall[0]), median_of(wall[1]));
  state.counters["ours_cpu_ms"] = median_of(cpu[0]);
  state.counters["reference_cpu_ms"] = median_of(cpu[1]);
  state.counters["cpu_ratio"] = median_of(cpu[1]) > 0 ? median_of(cpu[0]) / median_of(cpu[1]) : 0;
  if (!paced) {
    state.counters["at_camera_rate_ms"] = median_of(wall[2]);
    state.counters["at_camera_rate_ratio"] = median_of(wall[2]) > 0 ? median_of(wall[0]) / median_of(wall[2]) : 0;
  }
  state.counters["ours_kib"] = static_cast<double>(ours_bytes) / 1024;
  state.counters["ffmpeg_kib"] = static_cast<double>(reference_bytes) / 1024;
  state.counters["width"] = static_cast<double>(picture.width);
  state.counters["height"] = static_cast<double>(picture.height);
  state.counters["highest_rate"] = std::stod(picture.max_rate);
}

BENCHMARK_CAPTURE(whole, camera_rate, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(whole, unpaced, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_ratio("capture from the shell / the same capture in process (100 frames at 120 fps)",
                "shell/100/iterations:3/real_time", "in_process/100/iterations:3/real_time", "target <= 1.5");
  for (const char* pace : {"camera_rate", "unpaced"}) {
    const std::string name = fmt::format("whole/{}/iterations:5/real_time", pace);
    if (r.counter(name, "ratio") == 0) continue;
    fmt::print("{} 50 PNG files of the same {}x{} frames, medians: rudivedava capture {:.0f} ms, {:.0f} ms of processor "
               "time ({:.0f} KiB), ffmpeg {:.0f} ms, {:.0f} ms of processor time ({:.0f} KiB)\n",
               pace, r.counter(name, "width"), r.counter(name, "height"), r.counter(name, "ours_ms"),
               r.counter(name, "ours_cpu_ms"), r.counter(name, "ours_kib"), r.counter(name, "reference_ms"),
               r.counter(name, "reference_cpu_ms"), r.counter(name, "ffmpeg_kib"));
  }
  r.print_measured_ratio("rudivedava capture / ffmpeg encoding the same frames, whole programs, camera_rate",
                         "whole/camera_rate/iterations:5/real_time", "target <= 1.0");
  const std::string unpaced = "whole/unpaced/iterations:5/real_time";
  r.print_counter_ratio("rudivedava capture unpaced / ffmpeg encoding the same frames as fast as it can, processor "
                        "time of each process tree for the 50 frames",
                        unpaced, "cpu_ratio", "target <= 1.1");
  r.print_value_ratio(fmt::format("rudivedava capture unpaced / ffmpeg reading the same frames at the camera's highest "
                                  "rate ({:.0f} frames/s), wall time",
                                  r.counter(unpaced, "highest_rate")),
                      r.counter(unpaced, "ours_ms"), r.counter(unpaced, "at_camera_rate_ms"),
                      "for reference: the pace the camera's frame period holds ours to");
  benchmark::Shutdown();
  return 0;
}
