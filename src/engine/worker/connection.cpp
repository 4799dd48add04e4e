// Discovering cameras, connecting the worker's one camera (with a saved
// sign-in where one applies) and disconnecting it in order.

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "camera/selector.hpp"
#include "engine/worker/engine.hpp"
#include "logins/store/key.hpp"
#include "media/url.hpp"
#include "sys/scope.hpp"

namespace rudivedava::engine {

namespace {

void check_timeout(std::uint64_t ms) {
  if (ms < 1 || ms > 60000) throw Error("timeout must be 1..60000 milliseconds");
}

// A selector that is opened directly, without discovering first: one that
// names its camera itself, or a camera this worker found already.
bool opens_without_discovery(const std::vector<types::CameraInfo>& known, const camera::SelectorFacts& facts,
                             std::string_view selector) {
  if (facts.opens_without_discovery) return true;
  return std::any_of(known.begin(), known.end(),
                     [&](const types::CameraInfo& d) { return d.id == selector || d.serial == selector; });
}

void store_devices(Engine& e, const std::vector<types::CameraInfo>& devices) {
  std::unique_lock lock(e.handle->snapshot_lock);
  e.handle->snapshot.devices = devices;
}

void log_warnings(Engine& e, const std::vector<std::string>& warnings) {
  for (const auto& w : warnings) push_log(e.handle, "warn", w);
}

void log_match(Engine& e, std::string_view selector, const std::vector<types::CameraInfo>& known) {
  auto resolution = camera::resolve_selector(e.handle->families, selector, known);
  const types::CameraInfo* found = nullptr;
  std::string field;
  if (auto* exact = std::get_if<camera::SelectorResolution::Exact>(&resolution.outcome)) {
    found = &exact->camera;
    field = exact->camera.id == selector ? "id" : exact->camera.serial == selector ? "serial" : "address";
  } else if (auto* matched = std::get_if<camera::SelectorResolution::Matched>(&resolution.outcome)) {
    found = &matched->camera;
    field = matched->field;
  }
  if (!found) return;
  push_log(e.handle, "info",
           fmt::format("Using {} for '{}' (matched its {})", media::redact_url(found->id), media::redact_url(selector),
                       field));
}

}  // namespace

json::Value discover(Engine& e, const session::Discover& op) {
  check_timeout(op.timeout_ms);
  auto found = camera::discover_with(e.handle->families, types::Duration(op.timeout_ms), op.simulated, false,
                                     e.handle->settings);
  store_devices(e, found.cameras);
  log_warnings(e, found.warnings);
  push_log(e.handle, "info", fmt::format("Discovered {} camera(s)", found.cameras.size()));
  json::Value devices = json::Value::array();
  for (const auto& d : found.cameras) devices.push_back(d.to_value());
  json::Value out = json::Value::object();
  out["devices"] = std::move(devices);
  out["warnings"] = found.warnings;
  return out;
}

json::Value connect(Engine& e, const session::Connect& op) {
  if (e.camera) throw Error("a camera is already connected; disconnect first");
  check_timeout(op.timeout_ms);
  const std::string& selector = op.camera;
  std::vector<types::CameraInfo> known = read_shared(e.handle).devices;
  // The session's facts; a worker driven without a session describes the
  // selector itself.
  camera::SelectorFacts facts = op.facts ? *op.facts : e.handle->families.describe(selector, known);
  if (!opens_without_discovery(known, facts, selector)) {
    auto found = camera::discover_with(e.handle->families, types::Duration(op.timeout_ms), false, false,
                                       e.handle->settings);
    log_warnings(e, found.warnings);
    store_devices(e, found.cameras);
    known = std::move(found.cameras);
    // A camera only this discovery found may lend its sign-in.
    if (!facts.sign_in_key) facts.sign_in_key = e.handle->families.describe(selector, known).sign_in_key;
  }
  if (!camera::is_explicit_selector(e.handle->families, selector)) log_match(e, selector, known);

  std::optional<camera::Login> login;
  sys::ScopeExit wipe_login([&] {
    if (login) logins::wipe(login->password);
  });
  if (op.login) login = camera::Login{op.login->user, op.login->password};
  std::optional<std::string> touch_key;
  if (!op.login && op.saved_login.value) {
    if (const auto& key = facts.sign_in_key) {
      std::optional<logins::Entry> entry;
      try {
        entry = e.handle->logins.entry(*key);
      } catch (const std::exception& err) {
        push_log(e.handle, "warn",
                 fmt::format("ignoring saved camera sign-ins; fix or remove {}: {}",
                             (e.handle->logins.dir() / "camera-logins.json").string(), error_text(err)));
      }
      if (entry) {
        logins::Remembered remembered = e.handle->logins.remembered(*key);
        if (auto* saved = std::get_if<logins::Login>(&remembered)) {
          login = camera::Login{saved->user, saved->password};
          touch_key = key;
        } else if (std::holds_alternative<logins::PasswordMissing>(remembered)) {
          push_log(e.handle, "warn",
                   fmt::format("the saved sign-in for {} is missing from the OS credential store",
                               logins::short_form(*key)));
        }
      }
    }
  }

  auto opened = camera::Camera::open_with_login(e.handle->families, selector, known, types::Duration(op.timeout_ms),
                                                login, e.handle->settings, op.checked ? &*op.checked : nullptr);
  e.camera.emplace(std::move(opened));
  e.connect_timeout_ms = op.timeout_ms;
  e.took_control_again = false;
  if (touch_key) e.handle->logins.touch(*touch_key);
  {
    std::unique_lock lock(e.handle->latest_lock);
    e.handle->latest_frame.reset();
  }
  e.handle->counters.reset();
  {
    std::unique_lock lock(e.handle->snapshot_lock);
    e.handle->snapshot.last_error.reset();
  }
  {
    std::unique_lock lock(e.handle->snapshot_lock);
    e.handle->snapshot.forwarding_progress.reset();
  }
  refresh_camera(e.handle, &*e.camera, history::Features::reread);
  push_log(e.handle, "info", "Connected to " + media::redact_url(selector));
  if (e.camera->backend().left_streaming())
    push_log(e.handle, "info", "Stopped the acquisition an earlier client left running on this camera");
  session::SessionSnapshot copy = read_shared(e.handle);
  json::Value out = json::Value::object();
  out["connected"] = copy.connected ? copy.connected->to_value() : json::Value(nullptr);
  return out;
}

bool take_control_again(Engine& e, const Error& why, bool restream) {
  if (!e.camera) return false;
  const types::CameraInfo info = e.camera->info();
  push_log(e.handle, "warn", fmt::format("{}; taking control of the camera again", why.text()));
  std::optional<camera::Camera> fresh;
  try {
    // By its own id, which names the camera without discovery: the one
    // camera this worker holds, never another found meanwhile.
    fresh.emplace(camera::Camera::open_with_login(e.handle->families, info.id, std::span(&info, 1),
                                                  types::Duration(e.connect_timeout_ms), std::nullopt,
                                                  e.handle->settings, nullptr));
    if (restream) fresh->start();
  } catch (const Error& err) {
    push_log(e.handle, "error", fmt::format("Could not take control of the camera again: {}", err.text()));
    return false;
  }
  // The forgotten connection sends the camera nothing more as it goes.
  e.camera = std::move(fresh);
  e.took_control_again = true;
  e.transport_errors_in_row = 0;
  e.parts.drop_settings_cache();
  refresh_camera(e.handle, &*e.camera, history::Features::reread);
  push_log(e.handle, "info",
           restream ? "Took control of the camera again and restarted the stream" : "Took control of the camera again");
  return true;
}

json::Value disconnect(Engine& e) {
  e.parts.cancel_jobs(e);
  e.stream_started_for_jobs = false;
  std::optional<Error> auto_error, forward_error, stop_error;
  try {
    leave_auto(e, auto_::Release::revert);
  } catch (const Error& err) {
    auto_error = err;
  }
  try {
    e.parts.stop_forwarding(e);
  } catch (const Error& err) {
    forward_error = err;
  }
  if (e.camera) {
    try {
      e.camera->stop();
    } catch (const Error& err) {
      stop_error = err;
    }
    e.camera.reset();
  }
  {
    std::unique_lock lock(e.handle->latest_lock);
    e.handle->latest_frame.reset();
  }
  refresh_camera(e.handle, nullptr, history::Features::kept);
  if (auto_error) throw *auto_error;
  if (forward_error) throw *forward_error;
  if (stop_error) throw *stop_error;
  push_log(e.handle, "info", "Disconnected");
  json::Value out = json::Value::object();
  out["connected"] = nullptr;
  return out;
}

}  // namespace rudivedava::engine
