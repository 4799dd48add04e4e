/*
 * Matches a camera reference against the session snapshot in stages, each tried only if the one
 * before found nothing. resolve_camera compares identities of connected cameras, then of
 * discovered ones, then names across both. One match is the answer, and several give an issue that
 * lists their ids. Text that matches nothing is either refused or kept as a typed selector once
 * its shape is accepted.
 */
#include "tools/camera.hpp"

#include <vector>

#include <fmt/format.h>

#include "camera/selector.hpp"
#include "hint/unicode.hpp"
#include "media/url.hpp"
#include "sys/text.hpp"
#include "tools/text.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::tools {

namespace {

// Without a "?" the search gives npos and the whole address is returned. The view points into the
// address, which must outlive it.
std::string_view base_of(std::string_view address) { return address.substr(0, address.find('?')); }

// The identity rules both identity phases share.
bool identified_by(const types::CameraInfo& info, std::string_view text) {
  if (answers_to(text, info.id)) return true;
  // The address counts with and without its query, so "cam?x=1" is found by "cam" as well.
  if (info.address && (answers_to(text, *info.address) || answers_to(text, base_of(*info.address)))) return true;
  return !info.serial.empty() && sys::iequals_ascii(info.serial, text);
}

Issue on_key(std::string_view key, std::string message, IssueCode code = IssueCode::usage) {
  return issue_for_field(std::string(key), std::move(message), code);
}

}  // namespace

// Only text is also tried in its redacted form, so the order of arguments matters: what the caller
// typed goes first, the real id or address second.
bool answers_to(std::string_view reference, std::string_view text) {
  return sys::iequals_ascii(text, reference) || sys::iequals_ascii(redact::for_model_text(text), reference);
}

// The result points into the snapshot's cameras and is null when the device is not connected.
const session::CameraSnapshot* connected_device(const session::SessionSnapshot& snapshot, const types::CameraInfo& device) {
  for (const auto& c : snapshot.cameras) {
    if (c.info.id == device.id) return &c;
    if (c.info.address && base_of(*c.info.address) == device.id) return &c;
  }
  return nullptr;
}

std::string camera_name(const camera::SourceFamilies& families, const session::SessionSnapshot& snapshot,
                        const types::CameraInfo& camera) {
  if (!camera.address || !media::is_host_camera(*camera.address)) return camera.model;
  if (!families.describe(camera).capabilities.media_source) return camera.model;
  const std::string_view base = base_of(*camera.address);
  for (const auto& d : snapshot.devices) {
    if (d.id == base) return d.model;
  }
  // What follows the first colon serves as the name: a base of "a:Desk Cam" gives "Desk Cam". With
  // no colon, or only blanks after it, the model is used.
  if (const auto colon = base.find(':'); colon != std::string_view::npos) {
    const std::string_view name = hint::trim_white_space(base.substr(colon + 1));
    if (!name.empty()) return std::string(name);
  }
  return camera.model;
}

Result<ResolvedCamera, Issue> resolve_camera(const camera::SourceFamilies& families, const session::SessionSnapshot& snapshot,
                                             std::string_view key, std::string_view text, bool known_only) {
  const std::string_view trimmed = hint::trim_white_space(text);
  if (trimmed.empty()) return unexpected(on_key(key, fmt::format("Provide `{}`: a camera ID or name from list_cameras.", key)));

  using Kind = ResolvedCamera::Kind;
  std::vector<ResolvedCamera> found;
  for (const auto& c : snapshot.cameras) {
    if (identified_by(c.info, trimmed)) found.push_back({Kind::connected, c.info.id});
  }
  if (found.empty()) {
    for (const auto& d : snapshot.devices) {
      // A device that is already connected was tried in the loop above, so it is skipped here and
      // cannot be counted twice.
      if (connected_device(snapshot, d) == nullptr && identified_by(d, trimmed)) found.push_back({Kind::discovered, d.id});
    }
  }
  // Names come last, so text that is one camera's id and another's model name means the camera
  // with that id.
  if (found.empty()) {
    for (const auto& c : snapshot.cameras) {
      if (sys::iequals_ascii(camera_name(families, snapshot, c.info), trimmed)) found.push_back({Kind::connected, c.info.id});
    }
    for (const auto& d : snapshot.devices) {
      if (connected_device(snapshot, d) == nullptr && sys::iequals_ascii(d.model, trimmed)) found.push_back({Kind::discovered, d.id});
    }
    // A camera listed twice in a row is one camera.
    std::vector<ResolvedCamera> once;
    for (auto& f : found) {
      if (once.empty() || once.back() != f) once.push_back(std::move(f));
    }
    found = std::move(once);
  }
  if (found.size() == 1) return std::move(found.front());
  if (found.size() > 1) {
    std::vector<std::string> ids;
    for (const auto& f : found) ids.push_back(f.camera);
    return unexpected(on_key(
        key, fmt::format("More than one camera answers to \"{}\": {}. Use one camera's ID instead.", trimmed, list(ids))));
  }
  if (known_only) {
    return unexpected(on_key(key, "Choose a camera from the list, or type its address in this field.", IssueCode::unavailable));
  }
  // The shape check refuses by throwing, which is turned into an issue on the same key as the
  // other refusals.
  try {
    camera::validate_selector_shape(families, trimmed);
  } catch (const Error& refused) {
    return unexpected(on_key(key, sentence(refused.text())));
  }
  return ResolvedCamera{Kind::typed, std::string(trimmed)};
}

}  // namespace rudivedava::tools
