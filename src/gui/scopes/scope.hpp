#pragma once
// The exposure tools' two read-only drawings: the brightness histogram with
// its clipping marks, and the focus measure's recent history. Each draw
// builds its shapes afresh from the values it holds, in the widget's own
// coordinates (origin top-left), ready for a canvas to stroke and fill.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/measure.hpp"
#include "gui/platform/renderer.hpp"

namespace rudivedava::gui::scopes {

struct ExposureScope {
  enum class Channels : std::uint8_t { mono, colour } channels = Channels::mono;
  frame::Histogram red{}, green{}, blue{}, luma{};
  float mean = 0;
  float shadows = 0;
  float highlights = 0;
  float opacity = 1;
  Color warning{1.0f, 159 / 255.0f, 10 / 255.0f, 1};

  static ExposureScope from(const frame::Exposure& e, float opacity);
  std::vector<platform::Shape> draw(Size size) const;
};

struct Trace {
  std::vector<float> samples;  // oldest first; 120 fill the width
  Color color{0.298f, 0.553f, 0.973f, 1};
  float peak = 0;
  float opacity = 1;

  std::vector<platform::Shape> draw(Size size) const;
};

// A clipped fraction counts once it is above half a percent.
inline constexpr float kClipSignificant = 0.005f;
// "0%", "<0.1%", one decimal below 10 %, whole percents from there.
std::string clip_percent(float fraction);

// Draws shapes given in widget coordinates at the widget's position.
void draw_shapes(platform::Renderer& r, const std::vector<platform::Shape>& shapes, Point at);

}  // namespace rudivedava::gui::scopes
