// Entering, tuning and leaving the program's own automatic control, and
// publishing its status.

#include <cmath>

#include <fmt/format.h>

#include "auto/features.hpp"
#include "engine/worker/engine.hpp"

namespace rudivedava::engine {

auto_::AutoStatus enter_auto(Engine& e, std::optional<double> balance) {
  camera::Camera& camera = require_camera(e);
  if (camera.capabilities().triggered_shots) {
    throw Error("scanner auto exposure is unsupported; configure scan settings with set");
  }
  bool forwarding = e.parts.forwarding();
  if (!e.controller) {
    auto controller = auto_::AutoController::enter(camera, balance.value_or(0.5));
    if (!forwarding) {
      if (controller.forward_fps()) controller.set_forward_fps(std::nullopt);
      controller.replan = true;
    } else {
      std::optional<double> fps = e.parts.forwarding_fps();
      if (!fps || !std::isfinite(*fps) || *fps <= 0) {
        throw Error("forwarding frame rate must be a finite number greater than zero");
      }
      if (controller.forward_fps() != fps) {
        controller.set_forward_fps(fps);
        controller.replan = true;
      }
    }
    e.controller = std::move(controller);
    if (!forwarding && !e.parts.jobs_active()) e.controller->choose_video_mode(camera);
  } else if (balance) {
    e.controller->set_balance(camera, *balance);
    if (!forwarding && !e.parts.jobs_active()) e.controller->choose_video_mode(camera);
  }
  e.controller->tick(camera, Clock::now());
  auto_::AutoStatus status = e.controller->status();
  refresh_camera(e.handle, &camera, history::Features::reread);
  publish_auto(e.handle, *e.controller);
  push_log(e.handle, "info", fmt::format("Auto mode, balance {:.2f}", e.controller->balance));
  return status;
}

json::Value run_auto(Engine& e, std::optional<double> balance) {
  json::Value out = json::Value::object();
  out["auto"] = enter_auto(e, balance).to_value();
  return out;
}

json::Value run_manual(Engine& e, auto_::Release values) {
  camera::Camera& camera = require_camera(e);
  std::optional<auto_::AutoController> controller = std::move(e.controller);
  e.controller.reset();
  std::optional<Error> failure;
  try {
    if (!controller) {
      if (values == auto_::Release::keep_values) auto_::hold(camera);
    } else {
      controller->release(camera, values);
    }
  } catch (const Error& err) {
    failure = err;
  }
  {
    std::unique_lock lock(e.handle->snapshot_lock);
    e.handle->snapshot.auto_.reset();
  }
  refresh_camera(e.handle, &camera, history::Features::reread);
  if (failure) throw *failure;
  push_log(e.handle, "info", "Manual mode");
  json::Value out = json::Value::object();
  out["auto"] = nullptr;
  return out;
}

void leave_auto(Engine& e, auto_::Release values) {
  std::optional<auto_::AutoController> controller = std::move(e.controller);
  e.controller.reset();
  std::optional<Error> failure;
  if (controller && e.camera) {
    try {
      controller->release(*e.camera, values);
    } catch (const Error& err) {
      push_log(e.handle, "warn", "Auto mode cleanup: " + err.text());
      failure = err;
    }
  }
  {
    std::unique_lock lock(e.handle->snapshot_lock);
    e.handle->snapshot.auto_.reset();
  }
  if (failure) throw *failure;
}

void publish_auto(const WorkerHandle& h, const auto_::AutoController& controller) {
  std::unique_lock lock(h->snapshot_lock);
  auto& camera = h->snapshot;
  camera.auto_ = controller.status();
  std::optional<std::vector<genicam::FeatureInfo>> list;
  for (std::size_t i = 0; i < camera.features->size(); ++i) {
    const auto& f = (*camera.features)[i];
    if (std::find(controller.managed.begin(), controller.managed.end(), f.name) == controller.managed.end()) continue;
    auto written = controller.written(f.name);
    if (!written) continue;
    if (!list) list = *camera.features;
    (*list)[i].value = *written;
  }
  if (list) camera.features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(*list));
}

}  // namespace rudivedava::engine
