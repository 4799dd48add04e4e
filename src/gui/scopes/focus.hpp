#pragma once
// Manual focusing: the selectable focus measures, the recent history of the
// focus region's scores with the best score seen and the "In focus" state,
// and the geometry of the focus region (placing it, grabbing it).

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/measure.hpp"
#include "gui/platform/geometry.hpp"

namespace rudivedava::gui::scopes {

// The focus measures; the ordinal is the index of the score in a sample.
enum class Metric : std::uint8_t { laplacian, tenengrad, brenner, variance };
inline constexpr std::array<Metric, 4> kMetrics{Metric::laplacian, Metric::tenengrad, Metric::brenner,
                                                Metric::variance};

std::string_view metric_word(Metric m);  // as stored in the preferences
std::optional<Metric> metric_from_word(std::string_view word);
std::string_view metric_label(Metric m);  // the list entry
std::string_view metric_name(Metric m);
std::string_view metric_description(Metric m);
// The pick list shows a measure by its label.
inline std::string option_label(Metric m) { return std::string(metric_label(m)); }

float score(const frame::Sharpness& s, Metric m);

// A rectangle in fractions of the picture, from its top-left corner.
struct Region {
  float x = 0.375f, y = 0.375f, width = 0.25f, height = 0.25f;
  friend bool operator==(const Region&, const Region&) = default;
  // This region's size with its centre on a picture point, kept inside.
  Region centred_at(Point centre) const;
};

// A region of the given size centred on (cx, cy), kept inside the picture.
Region place_region(float width, float height, float cx, float cy);

// What a press on the region takes hold of.
struct Grab {
  enum class Kind : std::uint8_t { edges, move, create } kind = Kind::move;
  bool left = false, top = false, right = false, bottom = false;
  friend bool operator==(const Grab&, const Grab&) = default;
  static Grab edges(bool l, bool t, bool r, bool b) { return {Kind::edges, l, t, r, b}; }
};

inline constexpr float kGrabMargin = 8;

// The edges (one, or two at a corner) within 8 px of the pointer, the
// interior, or nothing; `origin` and `size` place the picture in pixels.
std::optional<Grab> grab_at(const Region& region, Point origin, Size size, Point pointer);

class FocusTrack {
 public:
  static constexpr std::size_t kCapacity = 120;
  static constexpr std::size_t kWarmUp = 10;  // samples before "In focus" can show
  static constexpr float kEnter = 0.97f;
  static constexpr float kHold = 0.90f;

  std::deque<frame::Sharpness> samples;  // oldest first
  Region region;
  std::array<float, 4> peak{};
  std::uint64_t peaks_reached = 0;
  bool focus_region_shown = false;
  bool at_peak = false;
  bool reset_pending = false;
  Metric metric = Metric::laplacian;

  void push(const frame::Sharpness& sample);
  void select_metric(Metric m);
  void clear();

  std::optional<float> latest() const;
  float selected_peak() const { return peak[static_cast<std::size_t>(metric)]; }
  std::vector<float> scores() const;  // of the selected measure, oldest first
  std::size_t count() const { return samples.size(); }
};

}  // namespace rudivedava::gui::scopes
