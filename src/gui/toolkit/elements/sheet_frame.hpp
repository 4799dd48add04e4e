#pragma once
// The common frame of every sheet: a header with an optional Back button,
// icon, the title and a Close button; an optional band under it; the body,
// which scrolls once the sheet reaches its maximum height while header,
// band and footer stay in view; and an optional footer. In any message
// type `M`; `Sheet` is the root message's. The frame is defined in
// sheet_frame_impl.hpp, which a sheet in its own message includes.

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "gui/toolkit/elements/kit.hpp"

namespace rudivedava::gui {

template <class M>
struct BasicSheet {
  std::string title;
  M close_message;
  bool close_enabled = true;
  std::optional<M> back_message;
  bool back_enabled = true;
  std::optional<M> default_message;
  ui::Element<M> content;
  Palette palette = palettes()[4];
  std::optional<ui::Element<M>> band;
  std::optional<ui::Element<M>> footer;
  // Goes above the content unless it comes out empty.
  std::function<ui::Element<M>(bool)> lead;
  float width = 520;
  float max_height = 640;
  // At least this tall (the body takes the rest), so that content which
  // changes, such as another tab, does not move the sheet.
  float min_height = 0;
  // The scroll area and its keyboard scrolling are anchored at the body's
  // end (what must stay in view comes last: an approval, a log).
  bool body_anchored = false;
  // Present: the body is a pinned body (pinned: only as tall as its
  // content; unpinned: as its content lays out in the room it is given,
  // which for the body's scroll area is its content's height up to that
  // room, so the sheet is never taller than its content either way).
  std::optional<bool> pinned;
  // Told whether the body's content fits the room it has (it is pinned)
  // whenever that differs from `pinned`, which the caller stores and hands
  // back.
  std::function<M(bool)> on_pinned;
  bool header_rule = true;
  // Told whether the body is scrolled away from its start whenever that
  // differs from `header_rule`, which the sheet then follows.
  std::function<M(bool)> on_scrolled;
  std::optional<Icon> icon;
};

using Sheet = BasicSheet<Message>;

template <class M>
ui::Element<M> sheet(BasicSheet<M> s);

// The content with padding on each side.
template <class M = Message>
ui::Element<M> inset(std::type_identity_t<ui::Element<M>> content, float top, float right, float bottom, float left);

}  // namespace rudivedava::gui
