// Cost of a capture through the engine against the bare work it stands on.
//   capture/100         capture_and_save of 100 frames of 1920x1080 Mono8 to
//                       PNG: trigger, wait, naming, metadata, encoding,
//                       storage admission and the saved-files log, from a
//                       backend that hands out frames made before the clock
//                       starts (moved out, as a camera's driver hands over
//                       the buffer it filled), against
//                       encode_with_meta and storage::save_bytes of the same
//                       100 frames under fixed names, in turns, by medians
//   stream              frames the engine loop publishes per second while a
//                       backend hands out ready frames and nobody reads them,
//                       against the frames the backend handed out
// The run ends with the ratios capture/direct (target <= 1.15) and
// published/produced (aim: 1, no frame lost by the engine).

#include <atomic>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "fixtures/accelerators.hpp"
#include "fixtures/checked_submit.hpp"
#include "fixtures/ledgers.hpp"
#include "fixtures/settings.hpp"
#include "common/scratch.hpp"
#include "camera/families.hpp"
#include "common/ratio_reporter.hpp"
#include "common/turns.hpp"
#include "engine/worker/handle.hpp"
#include "engine/worker/parts.hpp"
#include "logins/store/logins.hpp"
#include "session_protocol/command.hpp"
#include "engine/capture.hpp"
#include "engine/metadata.hpp"
#include "capture_file/capture_file.hpp"
#include "storage/admission.hpp"

namespace fs = std::filesystem;
using namespace rudivedava;

namespace {

// One Mono8 frame is 1920 * 1080 = 2,073,600 bytes. The picture and the PayloadSize register both
// derive from these two constants, so the size the backend announces and the size of its frames
// change together.
constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
constexpr int kFrames = 100;

fs::path scratch_root() { return rdv_bench::scratch_root("engine"); }

// A smooth picture with some texture, so PNG does real work.
types::Frame picture(std::uint64_t id) {
  types::Frame f;
  f.frame_id = id;
  f.timestamp_ns = id * 1'000'000;
  f.width = kWidth;
  f.height = kHeight;
  f.pixel_format = 0x01080001;  // Mono8
  f.data.resize(std::size_t{kWidth} * kHeight);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      // The largest value is (1919 + 1079) / 12 + 4 = 253, so the ramp fits a byte and never wraps
      // into a hard edge. Along the top row, x = 12 gives 1 + 84 % 5 = 5.
      f.data[std::size_t{y} * kWidth + x] = static_cast<std::uint8_t>((x + y) / 12 + ((x * 7 + y * 13) % 5));
    }
  }
  return f;
}

// Hands out a ready frame at once, as a camera with frames already waiting.
class Ready final : public types::Backend {
 public:
  // Register reads are answered from constants: four or more bytes at address 0 begin with the
  // payload size, and a read at another address, or a shorter one, gets zeros of the length asked
  // for.
  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override {
    std::vector<std::uint8_t> out(length, 0);
    if (address == 0 && length >= 4) {
      std::uint32_t payload = kWidth * kHeight;
      // Copied in the host's byte order, which matches the LittleEndian the XML declares on a
      // little-endian host: 2,073,600 is 0x1FA400, stored as 00 A4 1F 00.
      std::memcpy(out.data(), &payload, 4);
    }
    return out;
  }
  // Writes are dropped, so the start command's write to address 4 changes nothing here; next_frame
  // delivers whether or not acquisition was started.
  void write_memory(std::uint64_t, const std::vector<std::uint8_t>&) override {}
  // The addresses here must agree with read_memory: PayloadSize is the four bytes at address 0,
  // and AcquisitionStart writes 1 to the register at address 4.
  std::string xml() override {
    return "<?xml version=\"1.0\"?><RegisterDescription ModelName=\"Bench\" VendorName=\"Rudivedava\">"
           "<IntReg Name=\"PayloadSize\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
           "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>"
           "<Command Name=\"AcquisitionStart\"><pValue>Start</pValue><CommandValue>1</CommandValue></Command>"
           "<IntReg Name=\"Start\"><Address>4</Address><Length>4</Length><AccessMode>RW</AccessMode>"
           "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>"
           "<Port Name=\"Device\"/></RegisterDescription>";
  }
  void start(std::uint64_t) override {}
  void stop() override {}
  // Ignores the timeout and never waits. A stocked frame is moved out; with the stock empty, as
  // throughout the stream benchmark, each call copies the 2 MB template instead.
  types::FrameResult next_frame(types::Duration) override {
    types::Frame f;
    if (stock_.empty()) {
      f = frame_;
    } else {
      f = std::move(stock_.back());
      stock_.pop_back();
    }
    // Every frame is a copy of the same template with id 0, so the id is set here, from 1 upwards.
    // The timestamp stays the template's 0.
    f.frame_id = ++id_;
    produced.fetch_add(1, std::memory_order_relaxed);
    return f;
  }

  // The next n frames, made now so that handing them out copies nothing.
  void stock(int n) {
    // Clearing first leaves exactly n frames, whatever an earlier round did not use. At 100 frames
    // the stock holds about 207 MB.
    stock_.clear();
    for (int i = 0; i < n; ++i) stock_.push_back(frame_);
  }

  // Static because the stream benchmark never holds the Ready object, which the family creates
  // inside identify. It counts for the whole process, capture rounds included, so readers must
  // take differences. Relaxed order is enough for a plain count.
  static inline std::atomic<std::uint64_t> produced{0};

 private:
  std::vector<types::Frame> stock_;
  types::Frame frame_ = picture(0);
  std::uint64_t id_ = 0;
};

// "ready:" cameras over the Ready backend.
class ReadyFamily final : public camera::SourceFamily {
 public:
  camera::Claim claims(std::string_view selector, camera::Step) const override {
    return selector.starts_with("ready:") ? camera::Claim::own : camera::Claim::none;
  }
  // Connects in one step, with a new backend for each call. The id keeps the whole selector, so
  // the "ready:" prefix that owns looks for is still there.
  std::optional<camera::Connection> identify(const camera::OpenRequest& request) const override {
    types::CameraInfo info;
    info.id = std::string(request.selector);
    info.transport = types::Transport::of("usb3");
    info.vendor = "Rudivedava";
    info.model = "Ready";
    return camera::Connection{info, std::make_unique<Ready>()};
  }
  camera::Claim owns(const types::CameraInfo& record) const override {
    return record.id.starts_with("ready:") ? camera::Claim::own : camera::Claim::none;
  }
  camera::Connection open(const types::CameraInfo&, const camera::OpenRequest&) const override {
    throw Error("ready cameras open by identification");
  }
};

// A login store with nothing in it: a read succeeds with an empty optional rather than failing,
// and writes and removals report success without keeping anything.
class NoSecrets final : public logins::Store {
 public:
  Result<std::optional<std::string>> read(std::string_view) override { return std::optional<std::string>(); }
  Result<std::monostate> write(std::string_view, std::string_view) override { return std::monostate{}; }
  Result<std::monostate> remove(std::string_view) override { return std::monostate{}; }
};

// The least a capture needs from its host. Logs, published frames, jobs and forwarding updates are
// discarded so they add next to nothing to the measured time; the namer, the saved-files log, the
// ledgers and the accelerators are real objects.
class Host final : public engine::CaptureHost {
 public:
  bool interrupted() override { return false; }
  void push_log(engine::LogLevel, std::string) override {}
  void publish_frame(const types::SharedFrame&, types::Publish) override {}
  void publish_auto(const auto_::AutoController&) override {}
  void push_saved(dataset::SavedFile file) override { saved.push(std::move(file)); }
  engine::SharedNamer& namer() override { return namer_; }
  void wake() override {}
  void publish_jobs(std::vector<scheduling::CaptureJob>) override {}
  engine::ForwardingFields forwarding_fields() override { return {}; }
  void publish_forwarding(const engine::ForwardingFields&, const std::optional<media::ForwardingProgress>&,
                          std::optional<engine::LogEntry>) override {}
  frame::Work conversion_work() override { return {}; }
  storage::Ledgers& ledgers() override { return rdv_fixtures::ledgers(); }
  accel::Accelerators& accelerators() override { return rdv_fixtures::accelerators(); }
  // Public so that the benchmark can empty it after each round; otherwise entries would pile up
  // from one round to the next.
  dataset::SharedSavedLog saved;

 private:
  engine::SharedNamer namer_;
};

fs::path fresh_folder(const std::string& name) {
  // One counter serves all names, so a "capture" call followed by a "direct" call gives capture-0
  // and direct-1, and no folder name repeats within a run.
  static int n = 0;
  fs::path dir = scratch_root() / fmt::format("{}-{}", name, n++);
  fs::create_directories(dir);
  return dir;
}

void capture_vs_direct(benchmark::State& state) {
  auto backend = std::make_unique<Ready>();
  // Taken before the pointer is moved into the camera. The move hands over ownership but leaves
  // the object where it is, so the reference holds as long as cam lives.
  Ready& ready = *backend;
  camera::Camera cam = camera::Camera::from_backend(types::CameraInfo{}, std::move(backend));
  cam.start();
  Host host;
  const types::Frame frame = picture(1);
  const engine::CaptureSettings settings;
  const storage::StoragePolicy policy;
  // Returns only the milliseconds spent in capture_and_save. Making the folder, stocking the
  // frames, emptying the log and deleting the files all happen outside the clock.
  auto ours = [&] {
    const fs::path dir = fresh_folder("capture");
    engine::CaptureRequest r;
    r.output = dir.string() + "/";
    r.destination.path = r.output;
    r.count = kFrames;
    // Stocks as many frames as the request counts. A frame taken beyond the stock would be copied
    // inside the clock and charged to the engine.
    ready.stock(kFrames);
    const double ms = rdv_bench::wall_ms([&] { benchmark::DoNotOptimize(engine::capture_and_save(cam, host, r)); });
    (void)host.saved.take();
    fs::remove_all(dir);
    return ms;
  };
  auto direct = [&] {
    const fs::path dir = fresh_folder("direct");
    const double ms = rdv_bench::wall_ms([&] {
      for (int i = 0; i < kFrames; ++i) {
        // Metadata is built anew for each frame, inside the clock, because the engine's side pays
        // for it per frame as well.
        auto bytes = frame::encode_with_meta(frame, "png", engine::capture_metadata(frame, 0, settings, {}));
        benchmark::DoNotOptimize(storage::save_bytes(rdv_fixtures::ledgers(),
                                                     {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                                                     dir / fmt::format("frame-{:06}.png", i + 1), policy));
      }
    });
    fs::remove_all(dir);
    return ms;
  };
  // Results come back in the order of this list, so m[0] is the engine and m[1] the direct work;
  // swapping them would turn the ratio upside down.
  const auto m = rdv_bench::in_turns(state, {ours, direct});
  rdv_bench::report_medians(state, m[0], m[1]);
}

void stream(benchmark::State& state) {
  fs::path logins = scratch_root() / "logins";
  fs::create_directories(logins);
  auto handle = engine::WorkerHandle::create(
      nullptr, logins::Logins(logins, std::make_shared<NoSecrets>()),
      camera::SourceFamilies(std::vector<std::shared_ptr<const camera::SourceFamily>>{std::make_shared<const ReadyFamily>()}),
      rdv_fixtures::settings(), rdv_fixtures::ledgers(), nullptr, rdv_fixtures::accelerators());
  // A refused command marks the benchmark as skipped but does not leave the function. The timing
  // loop then runs no iterations and both rates stay 0.
  auto submit = [&](std::string_view op) {
    auto r = rdv_fixtures::submit_checked(handle, session::SessionCommand::from_json_slice(op));
    if (!r) state.SkipWithError(r.error().text().c_str());
  };
  // The selector must start with "ready:", the only prefix the one registered family claims. The
  // camera is connected before it is started.
  submit(R"({"op":"connect","camera":"ready:0","timeout_ms":2000})");
  submit(R"({"op":"start"})");
  double published = 0, produced = 0;
  for (auto _ : state) {
    // Both counters are already running by now, so each rate is the growth over the window. They
    // are read one after the other, so a frame in flight at either end can shift the ratio
    // slightly.
    const std::uint64_t f0 = handle->counters.frames.load();
    const std::uint64_t p0 = Ready::produced.load();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Divides by the time measured, since a sleep may overrun: 2,000 frames in a window that
    // lasted 2.5 s are 800 per second, not 1,000.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    published = static_cast<double>(handle->counters.frames.load() - f0) / seconds;
    produced = static_cast<double>(Ready::produced.load() - p0) / seconds;
  }
  state.counters["published_fps"] = published;
  state.counters["produced_fps"] = produced;
  handle.shutdown();
}

// The name, the fixed iterations and the real-time flag together form the key main looks up,
// "capture_vs_direct/100/iterations:9/real_time"; a change to one of them must be made there too.
BENCHMARK(capture_vs_direct)->Name("capture_vs_direct/100")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
// One iteration is one two-second window. More would each overwrite the rates, leaving only the
// last window's in the counters.
BENCHMARK(stream)->Name("stream")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_measured_ratio("capture through the engine / encode and store (100 frames)",
                         "capture_vs_direct/100/iterations:9/real_time", "target <= 1.15");
  const std::string stream = "stream/iterations:1/real_time";
  // Uses the two counters rather than times, because the benchmark's own time is just the length
  // of the sleep.
  r.print_value_ratio("frames published / frames the backend handed out while streaming",
                      r.counter(stream, "published_fps"), r.counter(stream, "produced_fps"), "target 1: none lost");
  benchmark::Shutdown();
  return 0;
}
