#include "gui/ui/widgets.hpp"

namespace rudivedava::gui::ui {

platform::ShapedLine cut_to_width(platform::TextShaper& shaper, const platform::ShapedLine& line, float width) {
  const std::string& text = line.text;
  const auto with_ellipsis = [&](std::size_t count) {
    std::string start = text.substr(0, platform::grapheme_byte(line, count));
    while (!start.empty() && (start.back() == ' ' || start.back() == '\t')) start.pop_back();
    return shaper.shape(start + "…", line.font);
  };
  // The most whole graphemes that fit, by halving: a shaped width grows
  // with every grapheme added.
  std::size_t fits = 0, over = platform::grapheme_count(line);
  platform::ShapedLine best = with_ellipsis(0);
  while (over - fits > 1) {
    const std::size_t mid = fits + (over - fits) / 2;
    platform::ShapedLine tried = with_ellipsis(mid);
    if (tried.width <= width) {
      fits = mid;
      best = std::move(tried);
    } else {
      over = mid;
    }
  }
  return best;
}

}  // namespace rudivedava::gui::ui
