// Reading a setup of 60 writable features over the 8 banks of one
// bank-wise selector (480 values) and planning it back against the same
// camera, then the same reading applied back unchanged through a camera
// worker, with the reads of the features' registers each step makes per
// value (each at most one), the selector register's own reads counted
// apart.
// An unchanged setup must be applied without a single write of a feature
// value (selector writes aside). Each runs with the selector register
// declared WriteThrough (argument 1), so that an operation knows it after
// each write without reading it again, and without a declaration (0), as
// many vendor descriptions leave it.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include <benchmark/benchmark.h>

#include <utility>
#include <fmt/format.h>

#include "common/ratio_reporter.hpp"
#include "camera/camera.hpp"
#include "engine/history/setup/plan.hpp"
#include "engine/history/setup/read.hpp"
#include "engine/worker/handle.hpp"
#include "engine/worker/parts.hpp"
#include "fixtures/accelerators.hpp"
#include "fixtures/checked_submit.hpp"
#include "fixtures/ledgers.hpp"
#include "fixtures/settings.hpp"
#include "logins/store/logins.hpp"
#include "session_protocol/command.hpp"

namespace {

using namespace rudivedava;

constexpr int kFeatures = 60;
constexpr int kBanks = 8;
// At 16 the selector lies below kValues (256), and that boundary alone separates its traffic from
// the features' in Memory's counters.
constexpr std::uint64_t kSelector = 0x10;
constexpr std::uint64_t kValues = 0x100;

struct Registers {
  // 0x100 + 60 * 8 * 4 = 2176 bytes: a low block with the selector, then one 4-byte register for
  // each feature in each bank. The selector starts at 0, which is bank 0.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x100 + kFeatures * kBanks * 4, 0);
  // Reads of the features' own registers, apart from the selector's.
  std::uint64_t reads = 0, value_reads = 0, writes = 0, value_writes = 0;
  Registers() {
    // Seeds each value register with its own byte address, so no two hold the same number and a
    // value taken from the wrong bank differs. The largest is 2172, well inside the description's
    // range of 0 to 100000.
    for (std::size_t i = kValues; i + 4 <= bytes.size(); i += 4) {
      const auto v = static_cast<std::uint32_t>(i);
      std::memcpy(bytes.data() + i, &v, 4);
    }
  }
  // Zeroes the counters only. The bytes stay, so the selector keeps the bank the last operation
  // left it on.
  void clear() { reads = value_reads = writes = value_writes = 0; }
};

// The camera takes ownership of this backend, but the register map is held jointly with the
// benchmark, which can therefore still read and clear the counters from outside.
class Memory final : public types::Backend {
 public:
  Memory(std::shared_ptr<Registers> r, bool write_through) : r_(std::move(r)), write_through_(write_through) {}

  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override {
    // One count per call, whatever the length: a single read spanning several registers would
    // count once.
    ++r_->reads;
    if (address >= kValues) ++r_->value_reads;
    // Address plus length has to end within the map. The last register described, V59 in bank 7,
    // starts at 2172 and ends exactly at 2176.
    return {r_->bytes.begin() + static_cast<std::ptrdiff_t>(address),
            r_->bytes.begin() + static_cast<std::ptrdiff_t>(address + length)};
  }
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& data) override {
    ++r_->writes;
    // A selector write raises writes alone. It lands in the map like any other, so the next read
    // of that register returns the new bank.
    if (address >= kValues) ++r_->value_writes;
    std::copy(data.begin(), data.end(), r_->bytes.begin() + static_cast<std::ptrdiff_t>(address));
  }
  std::string xml() override { return description(write_through_); }
  void start(std::uint64_t) override {}
  // There are no frames to give: each call reports a timeout at once, without waiting out the
  // duration.
  types::FrameResult next_frame(types::Duration) override {
    return types::frame_miss(types::FrameMissKind::timed_out, "frame timeout");
  }
  void stop() override {}

  // The elements refer to one another by name across separate loops, so the name formats must stay
  // in step: the selector's pSelected V07 needs the Integer V07, which in turn needs V07Reg.
  static std::string description(bool write_through) {
    std::string b = "<Enumeration Name=\"GainSelector\">";
    for (int i = 0; i < kBanks; ++i) {
      b += fmt::format("<EnumEntry Name=\"GainSelector_B{0}\"><Value>{0}</Value><Symbolic>B{0}</Symbolic></EnumEntry>", i);
    }
    for (int f = 0; f < kFeatures; ++f) b += fmt::format("<pSelected>V{:02}</pSelected>", f);
    b += "<pValue>GainSelectorReg</pValue></Enumeration>";
    // The Cachable element is the only difference between the two descriptions. Undeclared, its
    // slot is filled with nothing, so the element is absent.
    b += fmt::format(
        "<IntReg Name=\"GainSelectorReg\"><Address>{}</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "{}<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>",
        kSelector, write_through ? "<Cachable>WriteThrough</Cachable>" : "");
    for (int f = 0; f < kFeatures; ++f) {
      // A register's address is its base plus the selector's value times the pIndex offset, 240
      // bytes or one bank's length. V02 in bank 3 is at 256 + 2 * 4 + 3 * 240 = 984.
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

 private:
  std::shared_ptr<Registers> r_;
  bool write_through_;
};

types::CameraInfo bench_info() {
  types::CameraInfo info;
  // The prefix must be the one Family tests for in claims and owns, or it would answer none for
  // this camera.
  info.id = "bench:1";
  info.vendor = "Test";
  info.model = "Bench";
  info.transport = types::Transport::of("gig_e");
  return info;
}

struct Rig {
  std::shared_ptr<Registers> memory = std::make_shared<Registers>();
  // Empty until the constructor body fills it, by which time memory exists for the backend to
  // share.
  std::optional<camera::Camera> camera;
  explicit Rig(bool write_through) {
    camera.emplace(camera::Camera::from_backend(bench_info(), std::make_unique<Memory>(memory, write_through)));
  }
};

// Times capture and plan together. Each iteration overwrites the counts, so the counters report
// the last iteration and not a sum.
void ReadAndPlanUnchanged(benchmark::State& state) {
  Rig rig(state.range(0) != 0);
  const auto warn = [](std::string) {};
  const camera::SourceFamilies families;
  std::uint64_t values = 0, read_reads = 0, read_value_reads = 0, plan_reads = 0, plan_value_reads = 0, plan_writes = 0,
                value_writes = 0;
  for (auto _ : state) {
    // Leaves out the planning of the iteration before, so that the counts read after capture are
    // its own.
    rig.memory->clear();
    setup::Reading reading = engine::history::setup::capture(*rig.camera, families, std::nullopt, {}, warn);
    read_reads = rig.memory->reads;
    read_value_reads = rig.memory->value_reads;
    setup::Setup saved;
    saved.name = "bench";
    saved.camera = reading.camera;
    saved.values = std::move(reading.values);
    // Counted from saved, since reading.values has just been moved from.
    values = saved.values.size();
    // Capture's counts are already copied out. Clearing here makes the reads and writes below
    // belong to plan alone.
    rig.memory->clear();
    auto plan = engine::history::setup::plan(*rig.camera, families, std::nullopt, saved, false, {});
    plan_reads = rig.memory->reads;
    plan_value_reads = rig.memory->value_reads;
    plan_writes = rig.memory->writes;
    value_writes = rig.memory->value_writes;
    benchmark::DoNotOptimize(plan);
  }
  state.counters["values"] = static_cast<double>(values);
  state.counters["read_reads_per_value"] = static_cast<double>(read_value_reads) / static_cast<double>(values);
  // reads covers both kinds, so the difference is the selector's share: 500 reads of which 480 are
  // of values would leave 20.
  state.counters["read_selector_reads"] = static_cast<double>(read_reads - read_value_reads);
  state.counters["plan_reads_per_value"] = static_cast<double>(plan_value_reads) / static_cast<double>(values);
  state.counters["plan_selector_reads"] = static_cast<double>(plan_reads - plan_value_reads);
  state.counters["plan_selector_writes"] = static_cast<double>(plan_writes - value_writes);
  state.counters["plan_value_writes"] = static_cast<double>(value_writes);
}
// The arguments become part of the run names, ReadAndPlanUnchanged/1 and ReadAndPlanUnchanged/0,
// by which main looks up the results.
BENCHMARK(ReadAndPlanUnchanged)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// "bench:" cameras over one shared register map.
class Family final : public camera::SourceFamily {
 public:
  Family(std::shared_ptr<Registers> r, bool write_through) : r_(std::move(r)), write_through_(write_through) {}
  camera::Claim claims(std::string_view selector, camera::Step) const override {
    return selector.starts_with("bench:") ? camera::Claim::own : camera::Claim::none;
  }
  // Each call makes a new backend over the one map, so a further connection would see the same
  // bytes and add to the same counters.
  std::optional<camera::Connection> identify(const camera::OpenRequest&) const override {
    return camera::Connection{bench_info(), std::make_unique<Memory>(r_, write_through_)};
  }
  camera::Claim owns(const types::CameraInfo& record) const override {
    return record.id.starts_with("bench:") ? camera::Claim::own : camera::Claim::none;
  }
  camera::Connection open(const types::CameraInfo&, const camera::OpenRequest&) const override {
    throw Error("bench cameras open by identification");
  }

 private:
  std::shared_ptr<Registers> r_;
  bool write_through_;
};

// Holds no logins: a read succeeds with an empty optional, which is distinct from an error, and
// writes and removals report success while keeping nothing.
class NoStore final : public logins::Store {
 public:
  Result<std::optional<std::string>> read(std::string_view) override { return std::optional<std::string>(); }
  Result<std::monostate> write(std::string_view, std::string_view) override { return std::monostate{}; }
  Result<std::monostate> remove(std::string_view) override { return std::monostate{}; }
};

// Turns a failed operation into an exception carrying the error's text. Nothing here catches it,
// so a failed connect or apply ends the program instead of producing figures.
json::Value submit(const engine::WorkerHandle& w, session::SessionCommand op) {
  auto r = rdv_fixtures::submit_checked(w, std::move(op));
  if (!r) throw std::runtime_error(r.error().text());
  return *r;
}

// The whole apply_setup operation: plan, undo checkpoint, passes, checks
// and the journal entry.
void ApplyUnchanged(benchmark::State& state) {
  auto memory = std::make_shared<Registers>();
  // The process id keeps two benchmark processes running at once out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("rdv-bench-history-{}", ::getpid());
  std::filesystem::create_directories(dir);
  auto worker = engine::WorkerHandle::create(
      nullptr, logins::Logins(dir, std::make_shared<NoStore>()),
      camera::SourceFamilies(std::vector<std::shared_ptr<const camera::SourceFamily>>{std::make_shared<Family>(memory, state.range(0) != 0)}),
      rdv_fixtures::settings(), rdv_fixtures::ledgers(), nullptr, rdv_fixtures::accelerators());
  submit(worker, session::SessionCommand::from_json_slice(R"({"op":"connect","camera":"bench:1","timeout_ms":100})"));
  // The setup is read once, outside the timed loop, and needs the connect before it. The first
  // clear in the loop drops the reads it made.
  const json::Value reading = submit(worker, session::SessionCommand(session::ReadSetup{}));
  setup::Reading r = setup::Reading::read(json::In(reading));
  setup::Setup saved;
  saved.name = "bench";
  saved.saved_at = "2026-12-27T06:00:00Z";
  saved.camera = r.camera;
  saved.values = r.values;
  std::uint64_t reads = 0, value_reads = 0, writes = 0, value_writes = 0, applied = 0;
  for (auto _ : state) {
    memory->clear();
    session::ApplySetup apply;
    // Copied in each iteration because the command is moved into submit. The copy is part of the
    // time measured.
    apply.setup = saved;
    json::Value out = submit(worker, session::SessionCommand(std::move(apply)));
    applied = out["applied"].get<std::uint64_t>();
    // The counters are plain integers, not atomics, so this function touches them only between
    // submits.
    reads = memory->reads;
    value_reads = memory->value_reads;
    writes = memory->writes;
    value_writes = memory->value_writes;
  }
  // The worker is shut down before the directory given to its Logins is removed.
  worker.shutdown();
  std::filesystem::remove_all(dir);
  const double values = static_cast<double>(saved.values.size());
  state.counters["values"] = values;
  state.counters["applied"] = static_cast<double>(applied);
  state.counters["reads_per_value"] = static_cast<double>(value_reads) / values;
  state.counters["selector_reads"] = static_cast<double>(reads - value_reads);
  state.counters["selector_writes"] = static_cast<double>(writes - value_writes);
  state.counters["value_writes"] = static_cast<double>(value_writes);
}
BENCHMARK(ApplyUnchanged)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  // Both pairs deduce to int and const char*, although the two strings differ in length, which
  // lets them share one initializer list.
  for (const auto& [arg, selector] : {std::pair{1, "selector WriteThrough"}, std::pair{0, "selector undeclared"}}) {
    const std::string read = fmt::format("ReadAndPlanUnchanged/{}", arg), apply = fmt::format("ApplyUnchanged/{}", arg);
    // A run left out, for instance by a benchmark filter, has no time above 0, and its figures are
    // then marked as not run.
    const bool read_ran = r.time(read) > 0, apply_ran = r.time(apply) > 0;
    r.print_figure(fmt::format("feature register reads per value reading the setup, {}", selector), read_ran,
                   fmt::format("{:.2f}", r.counter(read, "read_reads_per_value")), "target <= 1");
    r.print_figure(fmt::format("feature register reads per value planning it back, {}", selector), read_ran,
                   fmt::format("{:.2f}", r.counter(read, "plan_reads_per_value")), "target <= 1");
    r.print_figure(fmt::format("feature register reads per value applying it back unchanged, {}", selector), apply_ran,
                   fmt::format("{:.2f}", r.counter(apply, "reads_per_value")), "target <= 1: none beyond the plan's");
    r.print_figure(fmt::format("feature values written applying it back unchanged, {}", selector), apply_ran,
                   fmt::format("{:.0f}", r.counter(apply, "value_writes")), "target 0, selector writes aside");
    // Quotes one counter from each benchmark, so both must have run.
    r.print_figure(fmt::format("selector register reads planning / applying, {}", selector), read_ran && apply_ran,
                   fmt::format("{:.0f} / {:.0f}", r.counter(read, "plan_selector_reads"), r.counter(apply, "selector_reads")),
                   "for reference");
  }
  benchmark::Shutdown();
  return 0;
}

