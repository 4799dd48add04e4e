#pragma once
// A sparkline: the last seconds of a live value (a frame rate, say) as the
// polyline a canvas strokes inside a small box.

#include <chrono>
#include <deque>
#include <utility>
#include <vector>

#include "gui/toolkit/ui/elements.hpp"

namespace rudivedava::gui::sparkline {

using Clock = std::chrono::steady_clock;

struct Sample {
  float value = 0;   // plotted
  float other = 0;   // carried for the caller, never plotted
};

struct History {
  std::deque<std::pair<Clock::time_point, Sample>> samples;  // oldest first
  Clock::duration interval = std::chrono::milliseconds(250);
  Clock::duration window = std::chrono::seconds(30);

  // Adds a sample when at least `interval` has passed since the newest one,
  // then drops the samples that fell out of the window.
  void record(Clock::time_point at, Sample sample);
};

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

// One point per sample, oldest first, inside a box of width × height with a
// 2 px margin; y grows downwards. The top of the box stands for the largest
// value, or for `floor` when that is larger. Empty for fewer than 3 samples
// or less than 1.75 s of history.
std::vector<Point> points(const History& history, float width, float height, float floor);

// The sparkline as an element: a canvas of the given size stroking the
// history's polyline in a palette colour, 1.5 px wide.
template <class Msg>
ui::Element<Msg> element(History history, float floor, std::function<Color(const Palette&)> color,
                         ui::Length width = ui::Length::fixed(80), ui::Length height = ui::Length::fixed(22)) {
  return std::make_unique<ui::Canvas<Msg>>(
      width, height, [history = std::move(history), floor, color](platform::Renderer& r, const Rect& b, const Theme& theme) {
        std::vector<gui::Point> line;
        for (auto p : points(history, b.width, b.height, floor)) line.push_back({b.x + p.x, b.y + p.y});
        if (line.size() >= 2) r.draw_polyline(line, color(Palette::from(theme)), 1.5f);
      });
}

}  // namespace rudivedava::gui::sparkline
