// The session vocabulary against nlohmann::json on the same text: decoding
// and checking a 4 KiB set_many request and writing its worker line, and
// writing the camera records and the whole snapshot of a 16-camera session
// with 500 features each.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/ratio_reporter.hpp"
#include "json/json.hpp"
#include "session/protocol/command.hpp"
#include "session/protocol/snapshot.hpp"

namespace {

using rudivedava::json::Value;
namespace session = rudivedava::session;

// 32 values (the most a set_many takes), padded to about 4 KiB by their texts.
const std::string& request() {
  static const std::string text = [] {
    std::string out = R"({"op":"set_many","values":[)";
    for (int i = 0; i < 32; ++i) {
      if (i) out += ',';
      out += fmt::format(R"({{"feature":"Feature{:02}","value":"{}"}})", i, std::string(90, static_cast<char>('a' + i % 26)));
    }
    return out + "]}";
  }();
  return text;
}

void BM_SetManyDecodeValidateWrite(benchmark::State& state) {
  const std::string& text = request();
  for (auto _ : state) {
    session::SessionCommand command = session::SessionCommand::from_json_slice(text);
    command.validate();
    std::string line;
    command.write_value(line);
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SetManyDecodeValidateWrite)->Unit(benchmark::kMicrosecond);

void BM_SetManyNlohmann(benchmark::State& state) {
  const std::string& text = request();
  for (auto _ : state) {
    Value v = Value::parse(text);
    std::string line = v.dump();
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SetManyNlohmann)->Unit(benchmark::kMicrosecond);

const std::vector<session::CameraSnapshot>& cameras() {
  static const std::vector<session::CameraSnapshot> list = [] {
    std::vector<rudivedava::genicam::FeatureInfo> features;
    for (int i = 0; i < 500; ++i) {
      rudivedava::genicam::FeatureInfo f;
      f.name = fmt::format("Feature{}", i);
      f.display_name = fmt::format("Feature number {}", i);
      f.kind = i % 2 ? "Integer" : "Enumeration";
      f.value = i % 2 ? Value(i * 10) : Value("Continuous");
      f.writable = i % 3 != 0;
      f.description = "A feature of the benchmark camera.";
      if (i % 2) {
        f.min = 0;
        f.max = 1e6;
        f.inc = 1;
      } else {
        f.choices = {"Off", "Once", "Continuous"};
      }
      features.push_back(f);
    }
    auto shared = std::make_shared<const std::vector<rudivedava::genicam::FeatureInfo>>(std::move(features));
    std::vector<session::CameraSnapshot> out(16);
    for (int c = 0; c < 16; ++c) {
      out[c].info.id = fmt::format("sim:{}", c);
      out[c].features = shared;
      out[c].streaming = true;
      out[c].frames = 1000 + c;
      out[c].fps = 29.97;
      out[c].worker_pid = 4000 + c;
    }
    return out;
  }();
  return list;
}

void BM_CamerasWrite(benchmark::State& state) {
  for (auto _ : state) {
    std::string out;
    rudivedava::json::Writer w(out);
    w.begin_array();
    for (const auto& c : cameras()) c.write(w);
    w.end_array();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CamerasWrite)->Unit(benchmark::kMillisecond);

void BM_CamerasNlohmannDump(benchmark::State& state) {
  Value doc = session::cameras_to_value(cameras());
  for (auto _ : state) {
    std::string out = doc.dump();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CamerasNlohmannDump)->Unit(benchmark::kMillisecond);

// The session as a camera worker's reply line holds it: 16 cameras, the
// first of them viewed at the top level.
const session::SessionSnapshot& snapshot() {
  static const session::SessionSnapshot s = [] {
    session::SessionSnapshot out;
    out.cameras = cameras();
    for (const auto& c : out.cameras) out.devices.push_back(c.info);
    out.select_view(out.cameras.front().info.id);
    return out;
  }();
  return s;
}

void BM_SessionSnapshotWrite(benchmark::State& state) {
  for (auto _ : state) {
    std::string out;
    rudivedava::json::Writer w(out);
    snapshot().write(w);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SessionSnapshotWrite)->Unit(benchmark::kMillisecond);

void BM_SessionSnapshotNlohmannDump(benchmark::State& state) {
  Value doc = snapshot().to_value();
  for (auto _ : state) {
    std::string out = doc.dump();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SessionSnapshotNlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  fmt::print("set_many request: {} bytes\n", request().size());
  r.print_ratio("set_many decode+validate+write / nlohmann parse+dump", "BM_SetManyDecodeValidateWrite",
                "BM_SetManyNlohmann", "target <= 2.0");
  r.print_ratio("16 camera records x 500 features written / nlohmann dump", "BM_CamerasWrite",
                "BM_CamerasNlohmannDump", "target <= 1.5");
  r.print_ratio("session snapshot, 16 cameras x 500 features, written / nlohmann dump", "BM_SessionSnapshotWrite",
                "BM_SessionSnapshotNlohmannDump", "target <= 1.5");
  return 0;
}
