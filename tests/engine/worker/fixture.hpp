#pragma once
// A camera worker's engine running in the test process: the program's own
// source families (sim: cameras) plus a scripted family whose cameras are
// simulators with frame waits that a test decides, a sign-in store in
// memory, and helpers that submit operations as the worker's command loop
// would.

#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "camera/failures.hpp"
#include "camera/families.hpp"
#include "engine/worker/engine.hpp"
#include "engine/worker/handle.hpp"
#include "fixtures/accelerators.hpp"
#include "fixtures/checked_submit.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/temp_dir.hpp"
#include "logins/store/logins.hpp"
#include "session_protocol/command.hpp"
#include "sources/sources.hpp"
#include "transport/simulator/simulator.hpp"

namespace engine_fixture {

namespace rdv = rudivedava;
namespace engine = rudivedava::engine;
namespace types = rudivedava::types;
using rudivedava::Error;
using rudivedava::json::Value;

class MemoryStore final : public rdv::logins::Store {
 public:
  rdv::Result<std::optional<std::string>> read(std::string_view account) override {
    std::lock_guard lock(m);
    ++reads;
    if (locked) return rdv::unexpected(Error("the credential store is locked"));
    auto it = items.find(std::string(account));
    if (it == items.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  rdv::Result<std::monostate> write(std::string_view account, std::string_view value) override {
    std::lock_guard lock(m);
    items[std::string(account)] = std::string(value);
    return std::monostate{};
  }
  rdv::Result<std::monostate> remove(std::string_view account) override {
    std::lock_guard lock(m);
    items.erase(std::string(account));
    return std::monostate{};
  }
  std::mutex m;
  std::map<std::string, std::string> items;
  bool locked = false;
  int reads = 0;
};

// What a scripted camera's next frame wait does.
using Step = std::function<types::FrameResult(types::Duration)>;

// Frame waits of every scripted camera, consumed in order; an empty script
// times out after a short wait.
struct Script {
  std::mutex m;
  std::deque<Step> steps;
  int waits = 0;
  bool fail_stop = false;
  std::atomic<bool> fail_start{false};
  // Starts that fail as a camera that forgot its controller (one that
  // restarted), and how many cameras were opened.
  std::atomic<int> forgotten_starts{0};
  std::atomic<int> opened{0};
  // How often a script: selector was checked.
  std::atomic<int> checked{0};
  void push(Step s) {
    std::lock_guard lock(m);
    steps.push_back(std::move(s));
  }
  void repeat(int n, const Step& s) {
    for (int i = 0; i < n; ++i) push(s);
  }
  std::size_t left() {
    std::lock_guard lock(m);
    return steps.size();
  }
};

// What the real sources of a transport declare: scanners take triggered
// shots, GigE cameras a network budget.
inline types::Capabilities capabilities_of(types::Transport transport) {
  if (transport == types::Transport::of("scanner")) return {.triggered_shots = true, .features_after_shot = true};
  if (transport == types::Transport::of("gig_e")) return {.network_budget = true};
  return {};
}

// A simulator whose frame waits follow the script, with the capabilities of
// the transport it plays.
class ScriptedBackend final : public types::Backend {
 public:
  ScriptedBackend(std::unique_ptr<types::Backend> inner, std::shared_ptr<Script> script, types::Capabilities caps)
      : inner_(std::move(inner)), script_(std::move(script)), caps_(caps) {}
  types::Capabilities capabilities() const override { return caps_; }
  std::vector<std::uint8_t> read_memory(std::uint64_t a, std::size_t n) override { return inner_->read_memory(a, n); }
  void write_memory(std::uint64_t a, const std::vector<std::uint8_t>& b) override { inner_->write_memory(a, b); }
  std::string xml() override { return inner_->xml(); }
  void start(std::uint64_t payload) override {
    if (script_->fail_start) throw Error("device refused to start");
    if (script_->forgotten_starts > 0) {
      --script_->forgotten_starts;
      throw Error(rdv::camera::reopen_code, "camera controller privilege was lost");
    }
    inner_->start(payload);
  }
  void stop() override {
    inner_->stop();
    if (script_->fail_stop) throw Error("device refused to stop");
  }
  types::FrameResult next_frame(types::Duration wait) override {
    Step step;
    {
      std::lock_guard lock(script_->m);
      ++script_->waits;
      if (!script_->steps.empty()) {
        step = std::move(script_->steps.front());
        script_->steps.pop_front();
      }
    }
    if (step) return step(wait);
    std::this_thread::sleep_for(std::min(wait, types::Duration(20)));
    return types::frame_miss(types::FrameMissKind::timed_out, "frame timeout");
  }

 private:
  std::unique_ptr<types::Backend> inner_;
  std::shared_ptr<Script> script_;
  types::Capabilities caps_;
};

inline types::Frame small_frame(std::uint64_t id) {
  types::Frame f;
  f.data.assign(64, 7);
  f.frame_id = id;
  f.width = 8;
  f.height = 8;
  f.pixel_format = 0x01080001;  // Mono8
  return f;
}

// "script:NAME" cameras of transport `transport`.
class ScriptedFamily final : public rdv::camera::SourceFamily {
 public:
  // Opening skips the selector checks, so only a command's check counts.
  ScriptedFamily(std::shared_ptr<Script> script, types::Transport transport)
      : SourceFamily(rdv::camera::FamilyFacts{.checks_when_opening = true}),
        script_(std::move(script)),
        transport_(transport) {}
  rdv::camera::Claim claims(std::string_view selector, rdv::camera::Step) const override {
    return selector.starts_with("script:") ? rdv::camera::Claim::own : rdv::camera::Claim::none;
  }
  void check_shape(std::string_view) const override { ++script_->checked; }
  std::optional<rdv::camera::Connection> identify(const rdv::camera::OpenRequest& request) const override {
    ++script_->opened;
    types::CameraInfo info;
    info.id = std::string(request.selector);
    info.transport = transport_;
    info.vendor = "Test";
    info.model = "Scripted";
    info.serial = "S1";
    return rdv::camera::Connection{
        info, std::make_unique<ScriptedBackend>(rdv::transport::simulator::open("sim:mono", request.timeout, request.settings, nullptr), script_,
                                                capabilities_of(transport_))};
  }
  rdv::camera::Claim owns(const types::CameraInfo& record) const override {
    return record.id.starts_with("script:") ? rdv::camera::Claim::own : rdv::camera::Claim::none;
  }
  // A camera opened again by its record, as a worker that takes its
  // control again does.
  rdv::camera::Connection open(const types::CameraInfo& record, const rdv::camera::OpenRequest& request) const override {
    rdv::camera::OpenRequest by_id = request;
    by_id.selector = record.id;
    return *identify(by_id);
  }

 private:
  std::shared_ptr<Script> script_;
  types::Transport transport_;
};

inline rdv::camera::SourceFamilies families_with(std::shared_ptr<Script> script, types::Transport transport) {
  const auto& base = rdv_fixtures::families();
  std::vector<std::shared_ptr<const rdv::camera::SourceFamily>> all{
      std::make_shared<const ScriptedFamily>(std::move(script), transport)};
  for (const auto& f : base.all()) all.push_back(f);
  return rdv::camera::SourceFamilies(std::move(all), base.default_state_dir(), base.sign_in_key());
}

// Storage keeps its ledger in a private folder of the test's own.
class StorageState {
 public:
  StorageState() { ::setenv("RUDIVEDAVA_SESSION_DIR", dir_.path().c_str(), 1); }
  ~StorageState() { ::unsetenv("RUDIVEDAVA_SESSION_DIR"); }

 private:
  rdv_fixtures::TempDir dir_{"rdv-engine-state"};
};

struct Options {
  std::shared_ptr<engine::FrameRing> ring;
  types::Transport scripted_transport = types::Transport::of("usb3");
  std::unique_ptr<engine::Parts> parts;
};

class Worker {
 public:
  explicit Worker(Options options = {})
      : script(std::make_shared<Script>()),
        store(std::make_shared<MemoryStore>()),
        handle(engine::WorkerHandle::create(options.ring, rdv::logins::Logins(dir.path(), store),
                                            families_with(script, options.scripted_transport),
                                            rdv_fixtures::settings(), rdv_fixtures::ledgers(), rdv_fixtures::programs(),
                                            rdv_fixtures::accelerators(), std::move(options.parts))) {}
  ~Worker() { handle.shutdown(); }

  engine::Outcome submit(std::string_view op_json) {
    return rdv_fixtures::submit_checked(handle, rdv::session::SessionCommand::from_json_slice(op_json));
  }
  // The result of an operation that must succeed.
  Value ok(std::string_view op_json) {
    auto r = submit(op_json);
    if (!r) throw std::runtime_error(std::string(op_json) + " failed: " + r.error().text());
    return *r;
  }
  // The error text of an operation that must fail.
  std::string fails(std::string_view op_json) {
    auto r = submit(op_json);
    if (r) throw std::runtime_error(std::string(op_json) + " succeeded: " + rdv::json::dump(*r));
    return r.error().text();
  }
  rdv::session::SessionSnapshot snapshot() { return engine::read_shared(handle); }
  std::vector<std::string> log_messages(std::string_view level = "") {
    std::vector<std::string> out;
    for (const auto& e : snapshot().logs) {
      if (level.empty() || e.level == level) out.push_back(e.message);
    }
    return out;
  }

  rdv_fixtures::TempDir dir;
  std::shared_ptr<Script> script;
  std::shared_ptr<MemoryStore> store;
  engine::WorkerHandle handle;
};

}  // namespace engine_fixture
