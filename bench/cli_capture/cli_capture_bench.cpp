// A capture from the shell against the same capture done in process.
//   shell/100       `rudivedava --direct --camera sim:0 capture -n 100 -o DIR/`
//                   as a whole process: start-up, the temporary session, the
//                   camera worker, connect, 100 frames saved, shut-down
//   in_process/100  the engine in this process: connect sim:0, the same 100
//                   frames saved to PNG, disconnect
// Both run the simulator at its highest frame rate (120 fps). The run ends
// with the ratio shell/in_process (target <= 1.5).

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "fixtures/owner.hpp"
#include "common/scratch.hpp"
#include "common/ratio_reporter.hpp"
#include "engine/worker/handle.hpp"
#include "engine/worker/parts.hpp"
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
                                               rdv_fixtures::programs());
    for (const std::string op :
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

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_ratio("capture from the shell / the same capture in process (100 frames at 120 fps)",
                "shell/100/iterations:3/real_time", "in_process/100/iterations:3/real_time", "target <= 1.5");
  std::error_code ec;
  fs::remove_all(scratch_root(), ec);
  benchmark::Shutdown();
  return 0;
}
