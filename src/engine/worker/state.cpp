#include "engine/worker/state.hpp"

#include <limits>

namespace rudivedava::engine {

std::uint64_t wall_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

json::Value LogEntry::to_value() const {
  json::Value timestamp = json::Value::object();
  timestamp["unix_ms"] = unix_ms;
  timestamp["utc_offset_seconds"] = utc_offset_seconds;
  json::Value out = json::Value::object();
  out["timestamp"] = std::move(timestamp);
  out["level"] = level;
  out["message"] = message;
  return out;
}

LogEntry stamp_entry(std::int64_t unix_ms, std::int32_t utc_offset_seconds, std::string level, std::string message) {
  return LogEntry{unix_ms, utc_offset_seconds, std::move(level), std::move(message)};
}

json::Value WorkerSnapshot::to_value() const {
  json::Value out = camera.to_value();
  out.erase("info");
  out.erase("worker_pid");
  json::Value devices_value = json::Value::array();
  for (const auto& d : devices) devices_value.push_back(d.to_value());
  out["devices"] = std::move(devices_value);
  out["connected"] = connected ? connected->to_value() : json::Value(nullptr);
  json::Value logs_value = json::Value::array();
  for (const auto& entry : logs) logs_value.push_back(entry.to_value());
  out["logs"] = std::move(logs_value);
  out["network_scan"] = nullptr;
  out["activity"] = json::Value::array();
  out["activity_revision"] = 0u;
  out["cameras"] = json::Value::array();
  out["active_camera"] = nullptr;
  return out;
}

void Counters::reset() {
  frames.store(0);
  received_bytes.store(0);
  dropped.store(0);
  set_fps(0);
}

void Counters::fill(session::CameraSnapshot& camera) const {
  camera.frames = frames.load(std::memory_order_relaxed);
  camera.received_bytes = received_bytes.load(std::memory_order_relaxed);
  camera.dropped = dropped.load(std::memory_order_relaxed);
  camera.fps = fps();
}

}  // namespace rudivedava::engine
