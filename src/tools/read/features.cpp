/*
 * Answers a request for a camera's features. It finds the connected camera in the context, asks
 * the host for its status, and falls back to the context's record when the reply has another
 * shape. Features are then chosen in one of three ways: by the names asked for, by a search text,
 * or by a built-in list of imaging controls. feature_json shapes each one listed, and features
 * that are managed or hold no value are kept out of the list.
 */
#include <array>
#include <cmath>

#include "auto/status.hpp"
#include "genicam/value.hpp"
#include "media/url.hpp"
#include "session_protocol/replies.hpp"
#include "session_protocol/snapshot.hpp"
#include "sys/text.hpp"
#include "tools/camera.hpp"
#include "tools/read/read.hpp"
#include "tools/risk/risk.hpp"

namespace rudivedava::tools::read {

namespace {

// Compared whole and with case. The size is part of the type and must change with the list: too
// many names do not compile, while too few leave empty entries at the end.
constexpr std::array<std::string_view, 39> kImagingControls = {
    "ExposureAuto", "ExposureTime", "ExposureTimeAbs", "ExposureTimeRaw",
    "GainAuto", "Gain", "GainAbs", "GainRaw", "GainSelector",
    "BalanceWhiteAuto", "BalanceRatioSelector", "BalanceRatio",
    "Gamma", "BlackLevel", "BlackLevelRaw",
    "PixelFormat", "Width", "Height", "OffsetX", "OffsetY", "WidthMax", "HeightMax",
    "AcquisitionFrameRate", "AcquisitionFrameRateAbs", "AcquisitionFrameRateEnable", "AcquisitionFrameRateEnabled",
    "AcquisitionFrameRateMode", "ResultingFrameRate", "ResultingFrameRateAbs",
    "TriggerMode", "TriggerSource", "TriggerSelector", "TriggerSoftware",
    "LensPosition", "IlluminationIntensity", "Magnification",
    "VideoMode", "ReverseX", "ReverseY",
};
// Prefixes, not whole names, so "Binning" also covers BinningHorizontal and BinningVertical.
constexpr std::array<std::string_view, 5> kImagingFamilies = {"Binning", "Decimation", "Focus", "Zoom", "Iris"};

constexpr std::string_view kWebcamNote =
    "Webcams have no exposure, gain or white balance controls: only size, frame rate and video mode change, and only "
    "while live view is stopped. Ask a person to change the light.";

bool listable(const genicam::FeatureInfo& f) { return !risk::managed_name(f.name) && f.is_value(); }

// JSON has no infinity or NaN, so such a limit is left out, just like one the camera did not give.
void finite_member(json::Value& o, const char* key, const std::optional<double>& v) {
  if (v && std::isfinite(*v)) o[key] = *v;
}

}  // namespace

bool imaging_control(std::string_view name) {
  for (const auto n : kImagingControls) {
    if (n == name) return true;
  }
  for (const auto prefix : kImagingFamilies) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

json::Value feature_json(const genicam::FeatureInfo& f, const std::optional<auto_::AutoStatus>& status) {
  json::Value o = json::Value::object();
  o["name"] = f.name;
  o["kind"] = f.kind.word();
  // A feature without a value still gets the key, as null, whereas unit, limits, error and choices
  // are left out when absent.
  o["value"] = f.value ? *f.value : json::Value(nullptr);
  o["writable"] = f.writable;
  o["locked_while_streaming"] = genicam::stream_locked(f.name);
  // Stays false when there is no auto status; otherwise true once one managed name equals the
  // feature's exactly.
  bool managed = false;
  if (status) {
    for (const auto& m : status->managed) managed = managed || m == f.name;
  }
  o["managed_by_auto"] = managed;
  if (f.unit) o["unit"] = *f.unit;
  finite_member(o, "min", f.min);
  finite_member(o, "max", f.max);
  finite_member(o, "inc", f.inc);
  if (f.error) o["error"] = shorten(*f.error, 200);
  if (!f.choices.empty()) o["choices"] = f.choices;
  return o;
}

Outcome<ReadOutput> get_camera_features(const context::ToolHost& host, const context::Context& ctx,
                                        const ReadOptions& options, const arguments::FeaturesArgs& args) {
  auto found = connected_camera(ctx, args.camera, options.output_form);
  if (!found) return unexpected(std::vector<Issue>{std::move(found.error())});
  // Refers to the camera held elsewhere, not a copy, and is used until the result is built.
  const session::CameraSnapshot& camera = **found;

  json::Value reply;
  try {
    reply = host.execute(camera.info.id, session::SessionCommand(session::Status{}));
  } catch (const Error& e) {
    // A failed request becomes an issue rather than an exception. The camera argument goes along
    // so that redaction can recognise it in the error's text.
    return unexpected(std::vector<Issue>{Issue::failed(e, json::Value::array({args.camera}), options.output_form)});
  }

  // The answer is the session's record of the camera; one that does not read
  // as that record leaves the context's last known state.
  const std::optional<session::StatusReply> answer = session::reply_if<session::StatusReply>(reply);
  // Features, auto status and streaming come from the same source, so an answer is never mixed
  // with older state. The pointer owns nothing: answer must live until the lists below are
  // finished.
  const std::vector<genicam::FeatureInfo>* features = answer ? answer->features.get() : camera.features.get();
  const std::optional<auto_::AutoStatus>& status = answer ? answer->auto_ : camera.auto_;
  const bool streaming = answer ? answer->streaming : camera.streaming;

  json::Value o = json::Value::object();
  o["camera"] = camera.info.id;
  o["name"] = camera_name(ctx.families, ctx.snapshot, camera.info);
  o["streaming"] = streaming;
  json::Value listed = json::Value::array();
  if (args.names) {
    std::vector<std::string> managed;
    std::vector<std::string> missing;
    // Each requested name ends in one of three lists, in the order asked. A name the camera lacks
    // is missing unless it is a managed name; a match that is managed or holds no value counts as
    // managed; the rest are listed.
    for (const auto& wanted : *args.names) {
      const genicam::FeatureInfo* hit = nullptr;
      for (const auto& f : *features) {
        if (sys::iequals_ascii(f.name, wanted)) {
          hit = &f;
          break;
        }
      }
      if (hit == nullptr) {
        (risk::managed_name(wanted) ? managed : missing).push_back(wanted);
      } else if (risk::managed_name(hit->name) || !hit->is_value()) {
        // Uses the camera's own spelling, since the match ignored case; names without a match are
        // returned as the caller wrote them.
        managed.push_back(hit->name);
      } else {
        listed.push_back(feature_json(*hit, status));
      }
    }
    if (!missing.empty()) o["missing"] = missing;
    if (!managed.empty()) {
      o["managed"] = managed;
      o["managed_note"] = "Rudivedava manages these features; change them in the camera inspector.";
    }
  } else if (args.search) {
    // Both sides are lowered, so "gain" finds GainAuto, by name or by display name. Unlike the
    // default list, a search is not limited to imaging controls.
    const std::string needle = sys::ascii_lower(*args.search);
    for (const auto& f : *features) {
      if (!listable(f)) continue;
      if (sys::ascii_lower(f.name).find(needle) != std::string::npos ||
          sys::ascii_lower(f.display_name).find(needle) != std::string::npos) {
        listed.push_back(feature_json(f, status));
      }
    }
  } else {
    // With neither names nor search, only imaging controls are listed; other features can still be
    // reached through those two arguments.
    for (const auto& f : *features) {
      if (listable(f) && imaging_control(f.name)) listed.push_back(feature_json(f, status));
    }
  }
  o["features"] = std::move(listed);
  // Added however the features were chosen, but only for a camera whose address is known and is
  // that of a host camera.
  if (camera.info.address && media::is_host_camera(*camera.info.address)) o["note"] = kWebcamNote;
  return ReadOutput{std::move(o), {}};
}

}  // namespace rudivedava::tools::read
