#pragma once
// The exposure tools over the stage: the histogram card (mean level,
// clipped shadows and highlights, a shortcut to the exposure control) and
// the focus card (the focus measure of the region, its history and whether
// the picture is at its sharpest), each fading with its own animation.

#include <optional>
#include <string>

#include "frame/measure.hpp"
#include "gui/scopes/focus.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::scopes {

// The fixed dark colours of everything drawn on the stage.
struct OverlayPalette {
  Color text{245 / 255.0f, 245 / 255.0f, 247 / 255.0f, 1};
  Color secondary_text{194 / 255.0f, 194 / 255.0f, 201 / 255.0f, 1};
  Color accent{76 / 255.0f, 141 / 255.0f, 248 / 255.0f, 1};
  Color success{50 / 255.0f, 209 / 255.0f, 88 / 255.0f, 1};
  Color warning{1, 159 / 255.0f, 10 / 255.0f, 1};
};
inline constexpr OverlayPalette kOverlay{};

struct ToolsModel {
  std::optional<frame::Exposure> exposure;
  const FocusTrack* focus = nullptr;
  // What the clip labels adjust ("auto exposure", "exposure", "gain"); none:
  // the camera offers no exposure control, and the labels are no buttons.
  std::optional<std::string> exposure_noun;
  float histogram_fade = 0;
  float focus_fade = 0;
  Size available;
};

bool compact(Size available);
// The focus measure list's look on the stage, faded with its card.
style::PickStyle metric_picker_style(const Theme& theme, style::PickStatus status, float fade);
// "{label} {percent}" and whether the fraction is significant.
std::string clip_text(std::string_view label, float fraction);
// "Waiting for a frame", "Measuring…", "Adjust to raise the score" or "In focus".
std::string focus_status(const FocusTrack& track);
// "{}% of peak", empty without a sample.
std::string peak_percent(const FocusTrack& track);
// 100 × score ÷ peak, whole; 0 when the peak is not above 0 or either is no
// number.
long long peak_share(float score, float peak);

}  // namespace rudivedava::gui::scopes
