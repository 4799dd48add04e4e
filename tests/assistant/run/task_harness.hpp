/*
 * Replaces the session, the clock and the person who approves with doubles that a test steers
 * through plain fields and callbacks, and assembles a Runtime on top of them. Harness stores the
 * doubles in agent::Deps as shared pointers, so a test can still change them after construction.
 * Its constructor sets the host's snapshot, creates the action log and attaches it to the control,
 * builds the Runtime, and last gathers the first context, which reads that snapshot. Events are
 * kept in memory, while log records are read back from the run's directory.
 */
#pragma once
// A running task against a scripted session on a manual clock, with an
// approver that answers as the test says: what the task runtime's tests
// share.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "assistant/log/reader.hpp"
#include "assistant/run/runtime.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tool_context.hpp"
#include "fixtures/tool_host.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::assistant::run::task_testing {

using approval::ApprovalDecision;
using rdv_fixtures::camera_info;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::SnapshotBuilder;

inline const std::string kActor = "assistant:1:0f3a9c2e";
inline const session::SessionActor kPerson{"cli:42", "CLI 42", session::ActorKind::human};
inline constexpr std::uint64_t kStart = 1'798'437'600'000;

// Time moves only when the task waits.
class ManualClock final : public agent::Clock {
 public:
  std::uint64_t now_ms() const override { return now.load(); }
  // Adds the duration to now instead of sleeping: a wait of 250 ms from kStart leaves now at
  // kStart + 250. A stop already set returns false with no time passed; one set by on_wait is not
  // noticed until the next wait.
  bool wait(agent::Duration d, const agent::Stop& stop) const override {
    if (stop.load()) return false;
    now += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    if (on_wait) on_wait();
    return true;
  }
  mutable std::atomic<std::uint64_t> now{kStart};
  std::function<void()> on_wait;
};

class HostContext final : public agent::ContextSource {
 public:
  // The hook runs before fail is read, so a hook that sets fail makes this same gathering throw.
  tools::context::Context gather(const tools::context::ToolHost& host) const override {
    if (on_gather) on_gather();
    if (fail) throw Error("the session is gone");
    if (!host.has_session()) return ContextBuilder{}.no_session().build();
    return ContextBuilder{}.snapshot(host.snapshot()).build();
  }
  bool fail = false;
  std::function<void()> on_gather;  // on the gathering thread, before it reads
};

// Answers with whatever `answer` gives, on the approval thread.
class Responder final : public approval::Approver {
 public:
  std::function<std::optional<ApprovalDecision>(const approval::ApprovalRequest&)> answer;
  std::vector<approval::ApprovalRequest> seen;
  std::mutex mutex;
  // The answer callback runs with the mutex held, so it must not lock it again. When it gives
  // nothing, the call polls the stop flag in real time and ignores the timeout: without a stop it
  // does not return.
  ApprovalDecision request(approval::ApprovalRequest r, const std::shared_ptr<std::atomic<bool>>& stop,
                           std::chrono::milliseconds) override {
    std::optional<ApprovalDecision> a;
    {
      std::lock_guard lock(mutex);
      seen.push_back(r);
      a = answer ? answer(r) : std::nullopt;
    }
    if (a) return *a;
    while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ApprovalDecision::cancelled();
  }
};

inline genicam::FeatureInfo feature(std::string name, json::Value value) {
  genicam::FeatureInfo f;
  f.name = std::move(name);
  f.kind = "Float";
  f.writable = true;
  f.value = std::move(value);
  return f;
}

inline session::SessionSnapshot snapshot(json::Value exposure, std::vector<session::activity::SessionActivity> activity = {}) {
  SnapshotBuilder s;
  s.camera(camera_info("sim:0"), 100).last().features =
      std::make_shared<const std::vector<genicam::FeatureInfo>>(std::vector{feature("ExposureTime", std::move(exposure))});
  for (auto& a : activity) s.activity(std::move(a));
  return s.build();
}

// The Runtime is declared last and so destroyed first, while the threads, the events and the
// directory it was given still exist.
struct Harness {
  rdv_fixtures::TempDir dir;
  std::shared_ptr<rdv_fixtures::ScriptedHost> host = std::make_shared<rdv_fixtures::ScriptedHost>(true, kActor);
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<HostContext> context = std::make_shared<HostContext>();
  agent::Deps deps;
  runtime::Threads threads;
  std::vector<TaskEvent> events;
  std::unique_ptr<Runtime> rt;

  explicit Harness(limits::Limits limits = {}) {
    deps.host = host;
    deps.clock = clock;
    deps.context = context;
    host->set_snapshot(snapshot(1000));
    auto log = std::make_shared<LockedLog>(log::ActionLog::create(dir.path(), kStart));
    RunControl control;
    control.shared().attach(log);
    auto limiter = limits::Limiter::create(limits, kStart, UINT64_MAX, std::nullopt);
    if (!limiter) throw std::runtime_error("limits out of range");
    rt = std::make_unique<Runtime>(deps, std::move(*limiter), control, log, threads);
    rt->host = host;
    rt->run_id = log->log.run_id();
    rt->actor_id = kActor;
    rt->scope.cameras = {"sim:0"};
    rt->scope_cameras = {"sim:0"};
    // The callback holds this Harness's address, so the object has to stay where it was
    // constructed.
    rt->events = [this](const TaskEvent& e) { events.push_back(e); };
    rt->latest_context = context->gather(*host);
    rt->tracker = HumanTracker::make(rt->latest_context, rt->scope_cameras);
  }
  std::vector<json::Value> records() const { return log::read_records(dir.path(), rt->run_id).records; }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& r : records()) out.push_back(r["kind"]);
    return out;
  }
  // A notice sits two variants deep, as a Notice inside a ProgressEvent inside a TaskEvent; events
  // of other kinds are skipped.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (const auto* p = std::get_if<ProgressEvent>(&e.v))
        if (const auto* n = std::get_if<ProgressEvent::Notice>(&p->v)) out.push_back(n->text);
    return out;
  }
};

}  // namespace rudivedava::assistant::run::task_testing
