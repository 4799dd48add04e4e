/*
 * Fits the focus region editor into the root message: a widget that fills its space, hands pointer
 * events to region_press, region_move and region_release, and publishes their replies as picture
 * tools messages. The widget holds only the editor value it was built with. The drag and the last
 * pointer position live in the tree's EditorState, which update changes and draw and
 * mouse_interaction read.
 */
#include <cmath>

#include "gui/message/message.hpp"
#include "gui/workbench/scopes/scopes_view.hpp"

namespace rudivedava::gui::scopes {

using platform::CursorShape;

// A started drag clears the region, changes carry its four numbers, and the finish is reported
// once. update holds captured replies back, so the last return is there to give every path a
// value.
Message region_message(const RegionReply& reply) {
  switch (reply.kind) {
    case RegionReply::Kind::started: return msg::PictureTools{features::picture_tools::RegionCleared{}};
    case RegionReply::Kind::changed:
      return msg::PictureTools{features::picture_tools::RegionDragged{
          {reply.region.x, reply.region.y, reply.region.width, reply.region.height}}};
    case RegionReply::Kind::finished: return msg::PictureTools{features::picture_tools::RegionDone{}};
    case RegionReply::Kind::captured: break;
  }
  return msg::PictureTools{features::picture_tools::RegionDone{}};  // never asked: a bare capture has no message
}

namespace {

struct EditorState {
  RegionDrag drag;
  std::optional<Point> pointer;  // window coordinates; none while outside
};

class RegionEditorWidget final : public ui::Widget<Message> {
 public:
  explicit RegionEditorWidget(RegionEditor e) : e_(std::move(e)) {}

  // Must name the type that make_state creates: the other methods any_cast the state to
  // EditorState, and another type would throw std::bad_any_cast.
  std::type_index tag() const override { return typeid(EditorState); }
  std::any make_state() const override { return EditorState{}; }
  ui::Node layout(ui::Tree&, const ui::Limits& limits, ui::Context&) const override {
    const Size s = limits.resolve(ui::Length::fill(), ui::Length::fill(), {});
    return {{0, 0, s.width, s.height}, {}};
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    const auto& s = std::any_cast<const EditorState&>(tree.state);
    const auto d = region_drawing(e_, s.drag, node.bounds.size(), display_flags().reduce_motion);
    // The clip is set in window coordinates, before the translation. region_drawing gets only a
    // size, so its shapes count from the node's corner; the pops undo both in reverse order.
    r.push_clip(node.bounds);
    r.push_translate({node.bounds.x, node.bounds.y});
    for (const auto& shape : d.shapes) r.draw_shape(shape);
    r.fill_rect(d.label_box, d.label_fill, 6);
    const platform::Font font{platform::FontFamily::monospace, 11, platform::FontWeight::regular};
    const auto line = context.shaper.shape(d.label, font);
    const Point c = d.label_box.center();
    // The baseline that centres the text: with the centre at y 20, ascent 10 and descent 3 it is
    // 23.5, rounded to 24, a whole coordinate.
    r.draw_text(line, {c.x - line.width / 2, std::round(c.y + (line.ascent - line.descent) / 2)}, d.label_color);
    r.pop_translate();
    r.pop_clip();
  }
  Outcome<Message> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context&,
                          bool captured) const override {
    using namespace platform;
    auto& s = std::any_cast<EditorState&>(tree.state);
    Outcome<Message> out;
    out.captured = captured;
    // Reads s.pointer when called, so each branch stores the new position first.
    auto local = [&]() -> std::optional<Point> {
      if (!s.pointer) return std::nullopt;
      return Point{s.pointer->x - node.bounds.x, s.pointer->y - node.bounds.y};
    };
    std::optional<RegionReply> reply;
    if (const auto* m = std::get_if<PointerMoved>(&event)) {
      s.pointer = Point{m->x, m->y};
      reply = region_move(e_, s.drag, node.bounds.size(), local());
    } else if (std::holds_alternative<PointerLeft>(event)) {
      // Only the position is forgotten. The drag stays as it is, and with no reply the event is
      // not captured here.
      s.pointer.reset();
    } else if (const auto* p = std::get_if<ButtonPressed>(&event)) {
      s.pointer = Point{p->x, p->y};
      // Only a press yields to an earlier capture; moves and releases go through regardless, so a
      // running drag still hears of its end.
      if (p->button == MouseButton::left && !captured) reply = region_press(e_, s.drag, node.bounds.size(), local());
    } else if (const auto* rel = std::get_if<ButtonReleased>(&event)) {
      if (rel->button == MouseButton::left) reply = region_release(e_, s.drag);
    }
    if (!reply) return out;
    out.capture();
    if (reply->kind != RegionReply::Kind::captured) out.published.push_back(region_message(*reply));
    return out;
  }
  std::optional<platform::CursorShape> mouse_interaction(const ui::Tree& tree, const ui::Node& node, Point pointer,
                                                         ui::Context&) const override {
    const auto& s = std::any_cast<const EditorState&>(tree.state);
    return region_cursor(e_, s.drag, node.bounds.size(), Point{pointer.x - node.bounds.x, pointer.y - node.bounds.y});
  }

 private:
  RegionEditor e_;
};

}  // namespace

ui::Element<Message> region_editor(RegionEditor editor) {
  return std::make_unique<RegionEditorWidget>(std::move(editor));
}

}  // namespace rudivedava::gui::scopes
