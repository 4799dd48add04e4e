#include "engine/worker/history.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "engine/history/banks.hpp"
#include "engine/history/journal.hpp"
#include "engine/history/replay.hpp"
#include "engine/history/restore.hpp"
#include "engine/history/setup/read.hpp"
#include "fmt/format.h"

namespace rudivedava::engine {

namespace {

namespace h = history;
using session::Op;

// Read whenever automatic control may move them.
constexpr std::array<std::string_view, 10> kCompanions = {
    "ExposureTime", "ExposureTimeAbs", "Gain",          "GainAbs",      "ExposureAuto",
    "GainAuto",     "BalanceWhiteAuto", "BalanceRatio", "BalanceRatioSelector", "GainSelector"};

bool bank_expanded(std::string_view feature) {
  return feature == "Gain" || feature == "GainAbs" || feature == "BalanceRatio";
}

bool never_banked(std::string_view) { return false; }

struct Scope {
  std::vector<std::string> universe;  // byte order, no duplicates
  std::set<std::string, std::less<>> touched;
  bool companions = false;
};

std::vector<std::string> universe(Engine& e, camera::Camera& camera) {
  std::vector<std::string> names;
  {
    std::shared_lock lock(e.handle->snapshot_lock);
    for (const auto& f : *e.handle->snapshot.features) {
      if (f.value && !f.value->is_null()) names.push_back(f.name);
    }
  }
  if (names.empty()) {
    try {
      for (const auto& f : camera.features()) {
        if (f.value && !f.value->is_null()) names.push_back(f.name);
      }
    } catch (const Error&) {
    }
  }
  // Registers and commands hold no value of their own to put back.
  std::set<std::string_view> not_values;
  const auto facts = camera.nodes().facts();
  for (const auto& f : facts) {
    if (f.kind == "Command" || f.kind.ends_with("Reg")) not_values.insert(f.name);
  }
  std::erase_if(names, [&](const std::string& n) {
    return n == "TLParamsLocked" || not_values.contains(n) || !camera.nodes().statically_writable(camera.backend(), n);
  });
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Scope scope_of(Engine& e, camera::Camera& camera, const session::SessionCommand& op) {
  Scope s;
  s.universe = universe(e, camera);
  if (op.op() == Op::set) s.touched.insert(op.as<session::Set>().feature);
  if (op.op() == Op::set_many) {
    for (const auto& pair : op.as<session::SetMany>().values) s.touched.insert(pair.feature);
  }
  s.companions = op.op() != Op::set || e.controller.has_value();
  if (s.companions) {
    if (e.controller) s.touched.insert(e.controller->managed.begin(), e.controller->managed.end());
    for (std::string_view name : kCompanions) {
      if (!camera.nodes().contains(name)) continue;
      try {
        camera.nodes().value(camera.backend(), name);
        s.touched.emplace(name);
      } catch (const Error&) {
      }
    }
  }
  return s;
}

h::Checkpoint first_checkpoint(Engine& e, camera::Camera& camera, const Scope& scope) {
  h::Checkpoint cp;
  for (const auto& feature : scope.universe) {
    const bool expanded = scope.companions && bank_expanded(feature);
    const bool required = expanded || scope.touched.contains(feature);
    try {
      auto banks = h::banks_for_undo(camera, feature, [&](std::string_view) { return expanded; });
      for (auto& address : banks) {
        json::Value v;
        try {
          v = h::read_in_bank(camera, address);
        } catch (const Error& err) {
          throw err.context(fmt::format("read {} for undo", feature));
        }
        cp.values.emplace(std::move(address), std::move(v));
      }
    } catch (const Error&) {
      if (required) throw;
    }
  }
  cp.auto_control = e.controller;
  return cp;
}

std::vector<h::Address> addresses_of(const h::Checkpoint& cp) {
  std::vector<h::Address> out;
  out.reserve(cp.values.size());
  for (const auto& [a, v] : cp.values) out.push_back(a);
  return out;
}

bool same_control(const std::optional<auto_::AutoController>& a, const std::optional<auto_::AutoController>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || a->balance == b->balance;
}

bool manages(const std::optional<auto_::AutoController>& c, const std::string& feature) {
  return c && std::find(c->managed.begin(), c->managed.end(), feature) != c->managed.end();
}

// Puts the first checkpoint back after a failure; the put-back's error, if any.
std::optional<Error> roll_back(Engine& e, const h::Checkpoint& before) {
  std::optional<Error> failure;
  try {
    const bool hold = !same_control(e.controller, before.auto_control);
    h::restore_values(require_camera(e), e.controller, before, addresses_of(before), hold);
  } catch (const Error& err) {
    failure = err;
  }
  publish_state(e, true);
  return failure;
}

std::vector<h::Address> changed(const h::Checkpoint& before, const h::Checkpoint& after, bool auto_changed) {
  std::vector<h::Address> out;
  auto differs = [&](const h::Address& a) {
    auto b = before.values.find(a), c = after.values.find(a);
    if (b == before.values.end() || c == after.values.end()) return true;
    return !h::exactly_equal(b->second, c->second);
  };
  std::set<h::Address> all;
  for (const auto& [a, v] : before.values) all.insert(a);
  for (const auto& [a, v] : after.values) all.insert(a);
  for (const auto& a : all) {
    const bool controlled = auto_changed && (manages(before.auto_control, a.feature) ||
                                             manages(after.auto_control, a.feature));
    if (controlled || differs(a)) out.push_back(a);
  }
  return out;
}

struct Label {
  std::string label, kind;
  std::optional<std::string> feature;
};

Label label_of(const session::SessionCommand& op, bool had_controller) {
  switch (op.op()) {
    case Op::set: {
      const auto& f = op.as<session::Set>().feature;
      return {"Set " + f, "set", f};
    }
    case Op::set_many: {
      std::vector<std::string> names;
      for (const auto& pair : op.as<session::SetMany>().values) {
        if (std::find(names.begin(), names.end(), pair.feature) == names.end()) names.push_back(pair.feature);
      }
      if (names.size() > 3) return {fmt::format("Set {} features", names.size()), "set_many", std::nullopt};
      return {fmt::format("Set {}", fmt::join(names, ", ")), "set_many", std::nullopt};
    }
    case Op::start:
      return {"Start stream", "start", std::nullopt};
    case Op::stop:
      return {"Stop stream", "stop", std::nullopt};
    case Op::auto_:
      if (!had_controller) return {"Enable auto mode", "auto", std::nullopt};
      return {"Change auto balance", "balance", std::nullopt};
    default:
      return {"Switch to manual mode", "manual", std::nullopt};
  }
}

void record(Engine& e, json::Value& out, const std::string& camera_id, const Label& label, h::Effect effect) {
  h::Change entry;
  {
    std::lock_guard lock(e.handle->journal.lock);
    entry = e.handle->journal.journal.push(camera_id, label.label, label.kind, label.feature, std::move(effect));
  }
  out["camera_change"] = h::change_summary(entry);
  publish_state(e, false);
  std::shared_lock lock(e.handle->snapshot_lock);
  out["history"] = h::status_json(e.handle->snapshot.history);
}

json::Value run_stream(Engine& e, const session::SessionCommand& op, const std::string& camera_id, bool was) {
  json::Value out = execute(e, op);
  if (out.contains("history_unavailable") || !e.camera || e.camera->streaming() == was) return out;
  record(e, out, camera_id, label_of(op, false), h::StreamEffect{was, e.camera->streaming()});
  return out;
}

}  // namespace

void publish_state(Engine& e, bool with_features) {
  refresh_camera(e.handle, e.camera ? &*e.camera : nullptr, with_features);
  if (e.controller) {
    publish_auto(e.handle, *e.controller);
  } else {
    std::unique_lock lock(e.handle->snapshot_lock);
    e.handle->snapshot.auto_.reset();
  }
  history::CameraHistoryStatus status;
  {
    std::lock_guard lock(e.handle->journal.lock);
    status = h::status(e.handle->journal.journal.entries);
  }
  std::unique_lock lock(e.handle->snapshot_lock);
  e.handle->snapshot.history = std::move(status);
}

json::Value run_recorded(Engine& e, const session::SessionCommand& op) {
  camera::Camera& camera = require_camera(e);
  const std::string camera_id = camera.info().id;
  if (op.op() == Op::start || op.op() == Op::stop) return run_stream(e, op, camera_id, camera.streaming());
  if (op.op() == Op::set) {
    const auto& set = op.as<session::Set>();
    if (set.feature == "TLParamsLocked") throw Error("TLParamsLocked follows the stream; start and stop set it");
    camera.validate_set(set.feature, set.value);
  }
  const bool had_controller = e.controller.has_value();
  const Label label = label_of(op, had_controller);

  std::optional<h::Checkpoint> before;
  try {
    before = first_checkpoint(e, camera, scope_of(e, camera, op));
  } catch (const Error& err) {
    if (op.op() == Op::set_many) {
      throw err.context("set_many changed nothing: the values it would replace could not be read");
    }
    json::Value out = execute(e, op);
    out["history_unavailable"] = "Undo is unavailable for this change: " + err.text();
    return out;
  }

  json::Value out;
  try {
    if (op.op() == Op::set_many) {
      out = set_many(e, op.as<session::SetMany>(), [&](std::string_view feature) {
        camera::Camera& c = require_camera(e);
        for (auto& address : h::banks_for_undo(c, feature, never_banked)) {
          if (before->values.contains(address)) continue;
          try {
            json::Value v = h::read_in_bank(c, address);
            before->values.emplace(std::move(address), std::move(v));
          } catch (const Error& err) {
            throw err.context(fmt::format("read {} for undo", feature));
          }
        }
      });
    } else {
      out = execute(e, op);
    }
  } catch (const Error& failed) {
    if (auto rollback = roll_back(e, *before)) {
      throw failed.context(fmt::format("failed command rollback: {}", rollback->text()));
    }
    throw;
  }

  h::Checkpoint after;
  try {
    after = h::read_after(require_camera(e), e.controller, *before);
  } catch (const Error& err) {
    if (auto rollback = roll_back(e, *before)) {
      throw err.context(fmt::format("checkpoint read failed and rollback failed: {}", rollback->text()));
    }
    throw err.context("change could not be acknowledged accurately; previous camera state restored");
  }
  const bool auto_changed = !same_control(before->auto_control, after.auto_control);
  std::vector<h::Address> addresses = changed(*before, after, auto_changed);
  if (addresses.empty() && !auto_changed) return out;
  record(e, out, camera_id, label, h::SettingsEffect{std::move(addresses), std::move(*before), std::move(after)});
  return out;
}

json::Value run_read_setup(Engine& e) {
  camera::Camera& camera = require_camera(e);
  std::vector<genicam::FeatureInfo> features;
  {
    std::shared_lock lock(e.handle->snapshot_lock);
    features = *e.handle->snapshot.features;
  }
  auto warn = [&](std::string message) { push_log(e.handle, "warn", std::move(message)); };
  return h::setup::capture(camera, e.controller, std::move(features), warn).to_value();
}

json::Value run_replay(Engine& e, const session::SessionCommand& op) {
  std::optional<std::string> token;
  bool undo = op.op() == Op::undo;
  if (op.op() == Op::replay_camera_change) {
    const auto& r = op.as<session::ReplayCameraChange>();
    token = r.token;
    undo = r.undo;
  }
  const bool busy = e.parts.forwarding() || e.parts.jobs_active();
  h::ReplayHooks hooks{
      [&](bool with_features) { publish_state(e, with_features); },
      [&](std::string message) { push_log(e.handle, "info", std::move(message)); },
  };
  h::Replayed moved =
      h::replay(e.handle->journal, e.camera ? &*e.camera : nullptr, e.controller, token, undo, busy, hooks);
  session::SessionSnapshot snapshot = read_shared(e.handle);
  json::Value out = json::Value::object();
  out["auto"] = snapshot.auto_ ? snapshot.auto_->to_value() : json::Value(nullptr);
  out["camera"] = moved.entry.camera;
  out["features"] = features_json(*snapshot.features);
  out["history"] = h::status_json(moved.status);
  out[undo ? "undone" : "redone"] = moved.entry.label;
  out["streaming"] = snapshot.streaming;
  return out;
}

}  // namespace rudivedava::engine
