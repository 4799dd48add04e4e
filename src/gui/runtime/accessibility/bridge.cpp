#include "gui/runtime/accessibility/bridge.hpp"

#include <algorithm>
#include <charconv>

#include "sys/siphash.hpp"

namespace rudivedava::gui::accessibility {

std::string number_text(double value) {
  char buffer[400];
  // Fixed notation, as short as still reads back as the same number.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (r.ec != std::errc{}) return {};
  std::string out(buffer, r.ptr);
  return out == "-0" ? "0" : out;
}

namespace detail {

namespace {

// The part of `r` inside `clip`: the larger near edges, the smaller far
// edges, never a negative size.
Rect visible(const Rect& r, const Rect& clip) {
  const float x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
  const float x1 = std::min(r.right(), clip.right()), y1 = std::min(r.bottom(), clip.bottom());
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// The run's characters, measured from the run's start edge as it was laid
// out, placed again from the start edge of what shows of it.
void clip_run(platform::TextRunGeometry& run, const Rect& laid, const Rect& shown) {
  const float x0 = shown.x, x1 = shown.right();
  const auto clamp = [&](float v) { return std::clamp(v, x0, std::max(x0, x1)); };
  const std::size_t n = std::min(run.positions.size(), run.widths.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float p = run.rtl ? laid.right() - run.positions[i] : laid.x + run.positions[i];
    const float q = run.rtl ? p - run.widths[i] : p + run.widths[i];
    run.positions[i] = run.rtl ? x1 - clamp(p) : clamp(p) - x0;
    run.widths[i] = std::max(0.0f, std::abs(clamp(q) - clamp(p)));
  }
}

void clip_below(platform::Node& node, const std::optional<Rect>& clip) {
  for (auto& child : node.children) {
    // A node wholly scrolled away keeps where it was laid out: the desktop's
    // bridge offers no position (nor a way to scroll to it) for a node of
    // no size, and a screen reader would lose it.
    if (const Rect shown = clip ? visible(child.bounds, *clip) : child.bounds; shown.width > 0 && shown.height > 0) {
      if (child.text_run) clip_run(*child.text_run, child.bounds, shown);
      child.bounds = shown;
    }
    // What a scroll area holds shows only inside it.
    std::optional<Rect> inner = clip;
    if (child.role == platform::Role::scroll_view) inner = child.bounds;
    clip_below(child, inner);
  }
}

// The process's counter numbers nodes from 1 up; numbers above this were
// chosen by a view for nodes of its own, or made here.
constexpr std::uint64_t kCounted = std::uint64_t{1} << 48;

bool reads_only(const platform::Node& n) {
  return n.role == platform::Role::label && n.children.empty() && n.actions.empty() && n.id < kCounted;
}

void number_below(platform::Node& parent, const std::function<bool(std::uint64_t)>& recorded) {
  std::map<std::string_view, std::uint64_t> seen;
  for (auto& child : parent.children) {
    if (reads_only(child) && !recorded(child.id)) child.id = text_number(parent.id, child.label, seen[child.label]++);
    number_below(child, recorded);
  }
}

}  // namespace

void clip_to_view(platform::Node& window) {
  // A window of no size yet (not laid out) cuts nothing.
  std::optional<Rect> clip;
  if (window.bounds.width > 0 && window.bounds.height > 0) clip = window.bounds;
  clip_below(window, clip);
}

std::uint64_t text_number(std::uint64_t parent, std::string_view text, std::uint64_t occurrence) {
  sys::SipHash13 h;
  h.write_u64(parent);
  h.write(text);
  h.write(std::string_view("\xff", 1));
  h.write_u64(occurrence);
  return h.finish() | (std::uint64_t{1} << 63);
}

void number_texts(platform::Node& window, const std::function<bool(std::uint64_t)>& recorded) {
  number_below(window, recorded);
}

}  // namespace detail

}  // namespace rudivedava::gui::accessibility
