#pragma once
// The exposure mode card of the Features column: Manual or Auto for the
// selected camera, the automatic controller's balance between image
// quality and frame rate, what the controller is doing and the changes it
// made, and the toggles of the exposure tools.

#include <optional>
#include <span>
#include <string>

#include "auto/status.hpp"
#include "camera_profile/profile.hpp"
#include "genicam/feature_info.hpp"
#include "gui/features/features_column/messages/features_column_messages.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::features_column {

struct ExposureModel {
  const auto_::AutoStatus* status = nullptr;  // none: manual exposure
  bool busy = false;       // an automatic-exposure operation of the camera is under way
  bool switching = false;  // that operation switches automatic exposure on or off
  double balance_draft = 0.5;
  bool changes_open = false;
  float changes_openness = 0;
  float mode_position = 0;  // the Manual/Auto pill, 0 Manual .. 1 Auto
  std::uint8_t spinner_phase = 0;
  std::span<const genicam::FeatureInfo> features;  // for the changes' units
  // The exposure tools' toggles; none for kinds without them.
  bool tools = true;
  bool histogram_shown = false, focus_shown = false;
  std::string histogram_hint = "H", focus_hint = "R";  // shortcut texts, empty: none
};

// Whether the card shows: under automatic exposure, or for a connected
// camera of a kind that takes it and offers exposure, gain or frame rate.
bool exposure_section_shown(const auto_::AutoStatus* status, bool connected, camera_profile::CameraKind kind,
                            std::span<const camera_profile::CameraCapability> capabilities);

// One line of the Auto changes list: "{time} {feature} {from} → {to}{unit}".
std::string auto_change_line(const auto_::AutoChange& change, std::span<const genicam::FeatureInfo> features);
// The balance the slider shows: the draft within 0..1, 0 for a draft that is
// not a number.
double shown_balance(double draft);

ui::Element<Msg> exposure_section(const ExposureModel& m);

}  // namespace rudivedava::gui::features::features_column
