// Reading a setup of 60 writable features over the 8 banks of one
// bank-wise selector (480 values) and planning it back against the same
// camera, with the register reads and writes each step makes per value.
// An unchanged setup must plan without a single write of a feature value.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "camera/camera.hpp"
#include "engine/history/setup/plan.hpp"
#include "engine/history/setup/read.hpp"

namespace {

using namespace rudivedava;

constexpr int kFeatures = 60;
constexpr int kBanks = 8;
constexpr std::uint64_t kSelector = 0x10;
constexpr std::uint64_t kValues = 0x100;

class Memory final : public types::Backend {
 public:
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x100 + kFeatures * kBanks * 4, 0);
  std::uint64_t reads = 0, writes = 0, value_writes = 0;

  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override {
    ++reads;
    return {bytes.begin() + static_cast<std::ptrdiff_t>(address),
            bytes.begin() + static_cast<std::ptrdiff_t>(address + length)};
  }
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& data) override {
    ++writes;
    if (address >= kValues) ++value_writes;
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(address));
  }
  std::string xml() override { return description(); }
  void start(std::uint64_t) override {}
  types::FrameResult next_frame(types::Duration) override {
    return types::frame_miss(types::FrameMissKind::timed_out, "frame timeout");
  }
  void stop() override {}

  static std::string description() {
    std::string b = "<Enumeration Name=\"GainSelector\">";
    for (int i = 0; i < kBanks; ++i) {
      b += fmt::format("<EnumEntry Name=\"GainSelector_B{0}\"><Value>{0}</Value><Symbolic>B{0}</Symbolic></EnumEntry>", i);
    }
    for (int f = 0; f < kFeatures; ++f) b += fmt::format("<pSelected>V{:02}</pSelected>", f);
    b += "<pValue>GainSelectorReg</pValue></Enumeration>";
    b += fmt::format(
        "<IntReg Name=\"GainSelectorReg\"><Address>{}</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>",
        kSelector);
    for (int f = 0; f < kFeatures; ++f) {
      b += fmt::format(
          "<Integer Name=\"V{0:02}\"><pValue>V{0:02}Reg</pValue><Min>0</Min><Max>100000</Max></Integer>"
          "<IntReg Name=\"V{0:02}Reg\"><Address>{1}</Address><pIndex Offset=\"{2}\">GainSelector</pIndex>"
          "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
          "<Endianess>LittleEndian</Endianess></IntReg>",
          f, kValues + f * 4, kFeatures * 4);
    }
    return "<?xml version=\"1.0\"?><RegisterDescription ModelName=\"Bench\" VendorName=\"Test\">" + b +
           "<Port Name=\"Device\"/></RegisterDescription>";
  }
};

struct Rig {
  Memory* memory = nullptr;
  std::optional<camera::Camera> camera;
  Rig() {
    auto backend = std::make_unique<Memory>();
    memory = backend.get();
    for (std::size_t i = kValues; i + 4 <= memory->bytes.size(); i += 4) {
      const auto v = static_cast<std::uint32_t>(i);
      std::memcpy(memory->bytes.data() + i, &v, 4);
    }
    types::CameraInfo info;
    info.id = "bench";
    info.vendor = "Test";
    info.model = "Bench";
    info.transport = types::Transport::gig_e;
    camera.emplace(camera::Camera::from_backend(info, std::move(backend)));
  }
};

void ReadAndPlanUnchanged(benchmark::State& state) {
  Rig rig;
  const auto warn = [](std::string) {};
  std::uint64_t values = 0, read_reads = 0, plan_reads = 0, plan_writes = 0, value_writes = 0;
  for (auto _ : state) {
    rig.memory->reads = rig.memory->writes = rig.memory->value_writes = 0;
    setup::Reading reading = engine::history::setup::capture(*rig.camera, std::nullopt, {}, warn);
    read_reads = rig.memory->reads;
    setup::Setup saved;
    saved.name = "bench";
    saved.camera = reading.camera;
    saved.values = std::move(reading.values);
    values = saved.values.size();
    rig.memory->reads = rig.memory->writes = rig.memory->value_writes = 0;
    auto plan = engine::history::setup::plan(*rig.camera, std::nullopt, saved, false, {});
    plan_reads = rig.memory->reads;
    plan_writes = rig.memory->writes;
    value_writes = rig.memory->value_writes;
    benchmark::DoNotOptimize(plan);
  }
  state.counters["values"] = static_cast<double>(values);
  state.counters["read_reads_per_value"] = static_cast<double>(read_reads) / static_cast<double>(values);
  state.counters["plan_reads_per_value"] = static_cast<double>(plan_reads) / static_cast<double>(values);
  state.counters["plan_selector_writes"] = static_cast<double>(plan_writes - value_writes);
  state.counters["plan_value_writes"] = static_cast<double>(value_writes);
}
BENCHMARK(ReadAndPlanUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
