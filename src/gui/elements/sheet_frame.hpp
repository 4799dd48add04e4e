#pragma once
// The common frame of every sheet: a header with an optional Back button,
// icon, the title and a Close button; an optional band under it; the body,
// which scrolls once the sheet reaches its maximum height while header,
// band and footer stay in view; and an optional footer.

#include <functional>
#include <optional>
#include <string>

#include "gui/elements/kit.hpp"

namespace rudivedava::gui {

struct Sheet {
  std::string title;
  Message close_message;
  bool close_enabled = true;
  std::optional<Message> back_message;
  bool back_enabled = true;
  std::optional<Message> default_message;
  ui::Element<Message> content;
  Palette palette = palettes()[4];
  std::optional<ui::Element<Message>> band;
  std::optional<ui::Element<Message>> footer;
  // Goes above the content unless it comes out empty.
  std::function<ui::Element<Message>(bool)> lead;
  float width = 520;
  float max_height = 640;
  // At least this tall (the body takes the rest), so that content which
  // changes, such as another tab, does not move the sheet.
  float min_height = 0;
  bool body_anchored = false;
  bool header_rule = true;
  // Told whether the body is scrolled away from its start whenever that
  // differs from `header_rule`, which the sheet then follows.
  std::function<Message(bool)> on_scrolled;
  std::optional<Icon> icon;
};

ui::Element<Message> sheet(Sheet s);

// The content with padding on each side.
ui::Element<Message> inset(ui::Element<Message> content, float top, float right, float bottom, float left);

}  // namespace rudivedava::gui
