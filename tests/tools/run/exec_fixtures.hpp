#pragma once
// What the executor tests share: a clock the test moves, a scripted host
// that lets the test act between operations, a secret source and a
// camera snapshot with features.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/tool_context.hpp"
#include "fixtures/tool_host.hpp"
#include "tools/run/executor.hpp"

namespace rdv_fixtures {

// Steady time that moves only when slept or advanced; every sleep may
// change the world first.
struct TestClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::int64_t wall_ms = kToolNowMs;
  std::function<void()> on_sleep;
  int sleeps = 0;

  rdv::tools::exec::ExecClock clock() {
    return {[this] { return now; }, [this] { return wall_ms; },
            [this](std::chrono::nanoseconds d) {
              ++sleeps;
              now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
              if (on_sleep) on_sleep();
            }};
  }
};

// The scripted host, with a hook run after each operation was answered.
class HookedHost final : public rdv::tools::context::ToolHost {
 public:
  explicit HookedHost(std::shared_ptr<ScriptedHost> inner) : inner_(std::move(inner)) {}
  std::function<void(const std::string& op)> after;

  rdv::session::SessionSnapshot snapshot() const override { return inner_->snapshot(); }
  rdv::json::Value execute(std::optional<std::string> camera, rdv::session::SessionCommand command) const override {
    const std::string op(command.word());
    auto hook = [&] {
      if (after) after(op);
    };
    try {
      auto reply = inner_->execute(std::move(camera), std::move(command));
      hook();
      return reply;
    } catch (...) {
      hook();
      throw;
    }
  }
  std::optional<std::string> actor_id() const override { return inner_->actor_id(); }
  rdv::tools::context::SharedHost with_actor(rdv::session::SessionActor actor) const override {
    return inner_->with_actor(std::move(actor));
  }

 private:
  std::shared_ptr<ScriptedHost> inner_;
};

class OneSecret final : public rdv::tools::exec::SecretSource {
 public:
  OneSecret(rdv::tools::StepId step, std::string value) : step_(step), value_(std::move(value)) {}
  std::vector<std::pair<rdv::tools::StepId, std::string>> asked;
  std::optional<std::string> secret(rdv::tools::StepId step, std::string_view field) override {
    asked.emplace_back(step, std::string(field));
    if (step != step_ || field != "password") return std::nullopt;
    return value_;
  }

 private:
  rdv::tools::StepId step_;
  std::string value_;
};

inline rdv::genicam::FeatureInfo feature(std::string name, rdv::json::Value value) {
  rdv::genicam::FeatureInfo f;
  f.name = std::move(name);
  f.kind = "Float";
  f.value = std::move(value);
  f.writable = true;
  return f;
}

// cam-1 connected, Gain 1 and ExposureTime 100, optionally recording.
inline SnapshotBuilder camera_with_features(double gain = 1, double exposure = 100) {
  SnapshotBuilder s;
  s.camera("cam-1");
  s.last().features = std::make_shared<const std::vector<rdv::genicam::FeatureInfo>>(std::vector<rdv::genicam::FeatureInfo>{
      feature("Gain", rdv::json::Value(gain)), feature("ExposureTime", rdv::json::Value(exposure))});
  return s;
}

// A forward as a recording or stream step checks it.
inline rdv::session::SessionCommand forward(std::string output = "rtsp://127.0.0.1:8554/camera",
                                            std::optional<std::uint64_t> duration_ms = std::nullopt) {
  rdv::session::Forward f;
  f.output = std::move(output);
  f.codec = "h264";
  f.encoder = "auto";
  f.fps = 30;
  f.bitrate = "4M";
  f.storage = rdv::storage::StoragePolicy::defaults();
  f.duration_ms = duration_ms;
  return rdv::session::SessionCommand(std::move(f));
}

inline rdv::tools::exec::StopFlag no_stop() { return std::make_shared<std::atomic<bool>>(false); }

}  // namespace rdv_fixtures
