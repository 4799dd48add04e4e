#pragma once
// Camera feature helpers of automatic control, also used by the capture
// engine and the camera history: the text form of values, holding the
// camera's own automatic functions, locks and the frame-start trigger.
//
// The namespace is auto_ because `auto` is a keyword.

#include <span>
#include <string>
#include <string_view>

#include "camera/camera.hpp"
#include "genicam/node_map.hpp"
#include "json/json.hpp"

namespace rudivedava::auto_ {

// The camera's own automatic functions, in the order they are held.
inline constexpr std::string_view kCameraAutos[] = {"ExposureAuto", "GainAuto", "BalanceWhiteAuto"};

// The text form that feature writes and messages take: a string without
// quotes; a float in its shortest decimal form without exponent or trailing
// ".0" (1 as "1", a half as "0.5"); anything else as compact JSON ("true",
// "42", "null").
std::string value_text(const json::Value& v);

// Holds each of the camera's own automatic functions that is writable at
// "Off" (or "OffBoth" where the feature has that and no "Off"), writing only
// those that read otherwise. Tries all three; throws the first failure.
void hold(camera::Camera& camera);

// True as soon as a node along the feature's chain of value nodes (at most
// 65) has a pIsLocked reference that evaluates to a number other than 0 (a
// NaN counts as locked). False when nothing is locked and whenever a node,
// a value link or a lock cannot be followed; never fails.
bool feature_locked(camera::Camera& camera, std::string_view feature);

// True when the nodes that the feature's pIsLocked references depend on
// (through pointer references and formula variables) share a node with the
// value chain of another listed feature (the feature itself is skipped).
// Indexed values count with every branch. Never fails.
bool lock_controlled_by(const genicam::NodeMap& nodes, std::string_view feature,
                        std::span<const std::string> features);

// True when the FrameStart trigger reads "On"; the trigger selector is put
// back after the read. A failed read means no.
bool frame_start_trigger(camera::Camera& camera);

// ---- small reads shared with the controller ----

// The feature exists in the node map.
bool has(const camera::Camera& camera, std::string_view feature);
// Writable now (access, availability, locks); false on any failure.
bool writable(camera::Camera& camera, std::string_view feature);
// The value, or nothing on any failure.
std::optional<json::Value> read(camera::Camera& camera, std::string_view feature);
// A number, or nothing when the read fails or is not finite.
std::optional<double> read_number(camera::Camera& camera, std::string_view feature);
// The entries an enumeration offers now; empty on any failure.
std::vector<std::string> choices(camera::Camera& camera, std::string_view feature);

}  // namespace rudivedava::auto_
