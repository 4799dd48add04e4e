/*
 * Builds the notice as a row of text and a Dismiss button, puts the row inside an accessibility
 * label, that inside a bordered container, and that inside a full-width column which centres it.
 * Nothing is kept between calls: the elements come from the notice, the window's width and the
 * palette alone, and a press on the button comes back as a Dismiss message.
 */
#include "gui/features/notices/notices_view.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/notice/results.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::notices {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

// The pill's margins, padding, gap and Dismiss button beside its text.
constexpr float kRoomAround = 130;

}  // namespace

Element<Msg> view(const Notice& n, float window_width, const Palette& palette) {
  auto row = ui::row<Msg>();
  row->spacing = 10;
  row->cross = ui::Align::center;
  const Color ink = n.level == notice::Level::error     ? palette.danger
                    : n.level == notice::Level::warning ? palette.warning
                                                        : palette.text;
  // The callback passes over the palette it is handed and returns the ink chosen above, captured
  // by value so that it outlasts this call.
  auto title = std::make_unique<ui::Paragraph<Msg>>(n.text, Font{FontFamily::sans, 13, FontWeight::medium},
                                                        [ink](const Palette&) { return ink; });
  title->width = Length::shrink();
  // A window 800 wide caps the text at 670. Below 190 the floor of 60 takes over, so the cap
  // cannot reach zero or go negative.
  row->push(std::make_unique<ui::AtMost<Msg>>(std::move(title), std::max(60.0f, window_width - kRoomAround)));
  auto dismiss = button::labelled<Msg>("Dismiss", Font{FontFamily::sans, 12});
  dismiss->on_press = Dismiss{};
  dismiss->padding = 3;
  row->push(std::move(dismiss));
  // Read out when it appears or changes: at once for what needs a look,
  // else when the reader is free; its Dismiss button follows it.
  auto read = accessibility::label::label<Msg>(
      std::move(row), n.level == notice::Level::info ? platform::Role::status : platform::Role::alert,
      notice::spoken(n));
  auto pill = std::make_unique<ui::Container<Msg>>(std::move(read));
  pill->padding = 8;
  pill->background = palette.surface;
  pill->border = {palette.border, 1, 8};
  auto col = ui::column<Msg>();
  col->width = Length::fill();
  col->cross = ui::Align::center;
  col->push(std::make_unique<ui::Space<Msg>>(Length::fixed(0), Length::fixed(16)));
  col->push(std::move(pill));
  return col;
}

}  // namespace rudivedava::gui::features::notices
