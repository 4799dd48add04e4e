/*
 * Lets engine code run against a camera whose registers and frames the test controls. A Rig builds
 * a Scripted backend over a shared register block and hands it to a Camera, keeping its own hold
 * on the registers, the script and the script's mutex. The test then sets registers and queues
 * steps, and each next_frame call takes one step off the front. On the other side a Host gathers
 * logs, frames, saved files and forwarding state for the test to compare. Some of that is written
 * under the Host's mutex, so worker threads may report to it.
 */
#pragma once
// The engine's test bench: a host that records what the engine publishes,
// a scripted backend over a register block, and temporary folders.

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auto/fixture.hpp"
#include "camera/camera.hpp"
#include "accel/accelerator.hpp"
#include "engine/capture_host.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/software_jpeg.hpp"
#include "fixtures/temp_dir.hpp"
#include "transport/simulator/simulator.hpp"
#include "types/types.hpp"

namespace engine_fixture {

namespace rdv = rudivedava;
namespace types = rdv::types;
namespace engine = rdv::engine;

// The text of the error fn throws; empty when it throws none.
inline std::string failure(const std::function<void()>& fn) { return rdv_fixtures::error_of(fn, ""); }

// The mutex guards logs, published, jobs, fields and progress, while the flags and counters
// changed on their own are atomic. A test that reads a guarded member directly must do so when no
// other thread is reporting; messages takes the lock itself.
class Host final : public engine::CaptureHost {
 public:
  struct Log {
    engine::LogLevel level;
    std::string message;
  };
  bool interrupted() override { return interrupt; }
  rdv::frame::Work conversion_work() override { return work; }
  rdv::storage::Ledgers& ledgers() override { return ledgers_; }
  rdv::accel::Accelerators& accelerators() override { return hardware; }
  void push_log(engine::LogLevel level, std::string message) override {
    std::lock_guard lock(mutex);
    logs.push_back({level, std::move(message)});
  }
  void publish_frame(const types::SharedFrame& frame, types::Publish when) override {
    std::lock_guard lock(mutex);
    // Keeps the frame's id and whether it was wanted at once, not the frame, so no image memory is
    // held on to.
    published.push_back({frame->frame_id, when == types::Publish::now});
  }
  void publish_auto(const rdv::auto_::AutoController&) override { ++auto_published; }
  void push_saved(rdv::dataset::SavedFile file) override { saved.push(std::move(file)); }
  // The override is a plain pointer that the Host does not own, so the namer behind it has to
  // outlive its use here. Left null, the Host's own namer serves.
  engine::SharedNamer& namer() override { return namer_override ? *namer_override : shared_namer; }
  void wake() override { ++wakes; }
  void publish_jobs(std::vector<rdv::scheduling::CaptureJob> list) override {
    std::lock_guard lock(mutex);
    // Each call replaces the whole list, so only the latest state of the jobs can be seen.
    jobs = std::move(list);
  }
  engine::ForwardingFields forwarding_fields() override {
    std::lock_guard lock(mutex);
    return fields;
  }
  void publish_forwarding(const engine::ForwardingFields& f, const std::optional<rdv::media::ForwardingProgress>& p,
                          std::optional<engine::LogEntry> log) override {
    // The log, the fields and the progress change under one lock, so a reader that takes it sees
    // them together. The fields are replaced every time, but an empty progress keeps the last one,
    // which can thus still be read after a forwarding has ended.
    std::lock_guard lock(mutex);
    if (log) logs.push_back({log->level, std::move(log->message)});
    fields = f;
    if (p) progress = p;
  }

  std::vector<std::string> messages(engine::LogLevel level) {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& l : logs) {
      if (l.level == level) out.push_back(l.message);
    }
    return out;
  }

  std::mutex mutex;
  std::atomic<bool> interrupt{false};
  rdv::frame::Work work;  // what conversion_work gives
  rdv::storage::Ledgers ledgers_;
  // The host's own JPEG hardware encoders, off unless a test switches a
  // backend on.
  rdv::runtime::Threads threads;
  // Built from threads, so it must stay declared after it: members are made in this order and
  // destroyed in reverse, which keeps threads alive for as long as hardware exists.
  rdv::accel::Accelerators hardware{threads};
  std::atomic<int> auto_published{0};
  std::atomic<int> wakes{0};
  std::vector<Log> logs;
  std::vector<std::pair<std::uint64_t, bool>> published;
  rdv::dataset::SharedSavedLog saved;
  engine::SharedNamer shared_namer;
  engine::SharedNamer* namer_override = nullptr;
  std::vector<rdv::scheduling::CaptureJob> jobs;
  engine::ForwardingFields fields;
  std::optional<rdv::media::ForwardingProgress> progress;
};

// Builds a frame recognisable by its id, which also sets the timestamp and the pixels. The default
// 8 by 4 gives 32 bytes, the PayloadSize that Rig sets.
inline types::Frame mono_frame(std::uint64_t id, std::uint32_t width = 8, std::uint32_t height = 4) {
  types::Frame f;
  f.frame_id = id;
  f.timestamp_ns = id * 1000;
  f.width = width;
  f.height = height;
  f.pixel_format = 0x01080001;  // Mono8
  // Only the low 8 bits of the id fill the pixels, so ids 1 and 257 give the same image.
  f.data.assign(std::size_t{width} * height, static_cast<std::uint8_t>(id));
  return f;
}

// Executing the command writes 1 to its own register at address, which is how a test can tell from
// the register writes that it was sent.
inline std::string command(const std::string& name, std::uint64_t address) {
  return "<Command Name=\"" + name + "\"><pValue>" + name + "Reg</pValue><CommandValue>1</CommandValue></Command>" +
         auto_fixture::int_reg(name + "Reg", address);
}
// PayloadSize (register 0x00, set by Rig) and the acquisition commands.
inline std::string streaming_body() {
  // These three addresses are in every Rig, so the nodes a test adds have to use others.
  return auto_fixture::int_reg("PayloadSize", 0x00) + command("AcquisitionStart", 0x04) +
         command("AcquisitionStop", 0x08);
}

// A register-block camera whose frames come from a script: each entry is a
// frame, a miss, or an error to throw; an empty script times out.
class Scripted final : public types::Backend {
 public:
  using Step = std::function<types::FrameResult()>;
  Scripted(std::string xml, std::shared_ptr<auto_fixture::Registers> regs) : registers_(std::move(xml), std::move(regs)) {}
  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override {
    return registers_.read_memory(address, length);
  }
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) override {
    registers_.write_memory(address, bytes);
  }
  std::string xml() override { return registers_.xml(); }
  // Starting and stopping do nothing here and leave the script as it is, so frames may be queued
  // before or after the camera starts.
  void start(std::uint64_t) override {}
  void stop() override {}
  // The time allowed is ignored: an empty script gives its time-out at once, and a test that needs
  // a slow frame has to sleep inside a step.
  types::FrameResult next_frame(types::Duration) override {
    std::function<types::FrameResult()> step;
    {
      std::lock_guard lock(*mutex_);
      if (script_->empty()) return types::frame_miss(types::FrameMissKind::timed_out, "frame timeout");
      step = std::move(script_->front());
      script_->pop_front();
    }
    // The step runs after the lock is released. It may therefore sleep, throw or queue a further
    // step without blocking or deadlocking a thread that adds to the script.
    return step();
  }
  // Answers with the prepared tuning whatever budget is asked for, so a test chooses the packet
  // size the fitting works with.
  types::NetworkTuning optimize_network(std::uint64_t) override { return tuning; }
  types::Capabilities capabilities() const override { return caps; }

  // Held by shared pointer, like the script, because the backend itself moves into the Camera and
  // the Rig still needs both.
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::deque<Step>> script_ = std::make_shared<std::deque<Step>>();
  types::NetworkTuning tuning;
  types::Capabilities caps;

 private:
  auto_fixture::Backend registers_;
};

// A camera over the register block; `script` stays shared with the backend.
struct Rig {
  std::shared_ptr<auto_fixture::Registers> regs = std::make_shared<auto_fixture::Registers>();
  std::shared_ptr<std::deque<Scripted::Step>> script;
  std::shared_ptr<std::mutex> script_mutex;
  std::optional<rdv::camera::Camera> camera;

  explicit Rig(const std::string& body, types::NetworkTuning tuning = {},
               types::Transport transport = types::Transport::of("gig_e")) {
    // Matches the 32 bytes of a default mono_frame; a test that sends larger frames has to raise
    // it.
    regs->u32(0x00, 32);
    auto backend = std::make_unique<Scripted>(auto_fixture::description(streaming_body() + body), regs);
    backend->tuning = std::move(tuning);
    // As the real sources of the transport declare them.
    if (transport == types::Transport::of("scanner")) backend->caps = {.triggered_shots = true, .features_after_shot = true};
    if (transport == types::Transport::of("gig_e")) backend->caps = {.network_budget = true};
    // The script and mutex have to be copied out before the backend is moved into the Camera
    // below, after which this pointer is empty.
    script = backend->script_;
    script_mutex = backend->mutex_;
    types::CameraInfo info;
    info.id = "fixture";
    info.vendor = "Test";
    info.model = "Rig";
    info.serial = "1";
    info.transport = transport;
    camera.emplace(rdv::camera::Camera::from_backend(info, std::move(backend)));
  }
  // Queues n frames with consecutive ids: frames(1, 2) gives 1 and 2, and n of 0 adds nothing.
  // Each frame is built only when its turn comes.
  void frames(std::uint64_t first, std::size_t n) {
    std::lock_guard lock(*script_mutex);
    for (std::size_t i = 0; i < n; ++i) {
      script->push_back([id = first + i]() -> types::FrameResult { return mono_frame(id); });
    }
  }
  void step(Scripted::Step s) {
    std::lock_guard lock(*script_mutex);
    script->push_back(std::move(s));
  }
};

// A camera the program's automatic control meters itself (a writable
// ExposureTime), with a trigger that can be put in software mode, fired
// through TriggerSoftware at kTriggerSoftware.
inline constexpr std::uint64_t kTriggerSoftware = 0x58;
inline std::string triggerable_body() {
  return auto_fixture::float_feature("ExposureTime", 0x40, 10, 100000) +
         auto_fixture::enumeration("TriggerMode", 0x50, {"Off", "On"}) +
         auto_fixture::enumeration("TriggerSource", 0x54, {"Freerun", "Software"}) +
         command("TriggerSoftware", kTriggerSoftware);
}
// Sets the registers directly, not through the camera. The value 1 is the second entry of each
// list, On and Software.
inline void software_trigger(Rig& rig) {
  rig.regs->u32(0x50, 1);
  rig.regs->u32(0x54, 1);
}
// True once the command's address appears among the writes; it does not tell how often the trigger
// was fired.
inline bool fired(const Rig& rig) {
  const auto& w = rig.regs->writes;
  return std::find(w.begin(), w.end(), kTriggerSoftware) != w.end();
}

inline rdv::camera::Camera simulator(std::string_view selector) {
  namespace sim = rdv::transport::simulator;
  return rdv::camera::Camera::from_backend(sim::info_named(selector), sim::Simulator::for_selector(selector));
}

// A fresh private folder, removed afterwards; `dir / "name"` is a path text in it.
class TempDir : public rdv_fixtures::TempDir {
 public:
  TempDir() : rdv_fixtures::TempDir("rdv-engine") {}
  // Returns a text rather than a path, so it can be joined to messages with a plus. A trailing
  // slash in name is kept, and the capture takes such an output as a folder.
  std::string operator/(const std::string& name) const { return (path() / name).string(); }
};

}  // namespace engine_fixture
