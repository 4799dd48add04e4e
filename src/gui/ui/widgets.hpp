#pragma once
// The toolkit's layout widgets: text, space, column, row, container, stack
// and pointer area. Each is a plain value built by the view and consumed by
// the element tree.

#include <algorithm>
#include <cmath>

#include "gui/ui/ui.hpp"

namespace rudivedava::gui::ui {

struct TextState {
  std::string text;
  std::size_t text_hash = 0;
  platform::Font font;
  platform::ShapedLine line;
  std::uint64_t node_number = accessibility::next_node_number();
  // The line cut with "…" to the width `cut_for` it was last given.
  std::optional<platform::ShapedLine> cut;
  float cut_for = -1;
};

// The longest start of `line`'s text, whole graphemes only and without a
// trailing space, that followed by "…" is at most `width` wide (at least
// the "…" alone).
platform::ShapedLine cut_to_width(platform::TextShaper& shaper, const platform::ShapedLine& line, float width);

// One line of text in a palette colour (without one, its container's, else
// the palette's text colour); shaped once and kept while its font and text
// stay the same, the text known by its length and 64-bit hash (taken while
// fresh) so unchanged labels skip a compare over cold memory. Read as a label.
template <class Msg>
class Text final : public Widget<Msg> {
 public:
  using ColorFn = std::function<Color(const Palette&)>;
  Text(std::string text, platform::Font font, ColorFn color)
      : text_(std::move(text)), hash_(std::hash<std::string>{}(text_)), font_(font), color_(std::move(color)) {}
  float line_height = 1.3f;
  std::optional<std::uint64_t> node_id;  // the node number it is read under; its own by default
  bool decorative = false;               // an icon's glyph: drawn, never read out
  // Given less width than it needs, drawn cut at a grapheme and ended with
  // "…" rather than over what lies beside it; still read whole.
  bool ellipsis = false;

  std::type_index tag() const override { return typeid(TextState); }
  std::any make_state() const override { return TextState{}; }
  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    auto& s = std::any_cast<TextState&>(tree.state);
    if (s.text_hash != hash_ || s.text.size() != text_.size() || !(s.font == font_)) {
      s.text = text_;
      s.text_hash = hash_;
      s.font = font_;
      s.line = context.shaper.shape(text_, font_);
      s.cut.reset();
    }
    if (!ellipsis || s.line.width <= limits.max.width + 0.5f) {
      s.cut.reset();
    } else if (!s.cut || s.cut_for != limits.max.width) {
      s.cut = cut_to_width(context.shaper, s.line, limits.max.width);
      s.cut_for = limits.max.width;
    }
    const Size content{s.cut ? s.cut->width : s.line.width, std::ceil(font_.size * line_height)};
    return {{0, 0, std::min(content.width, limits.max.width), std::min(content.height, limits.max.height)}, {}};
  }
  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& r) const override {
    const auto& s = std::any_cast<const TextState&>(tree.state);
    const platform::ShapedLine& shown = s.cut ? *s.cut : s.line;
    const float text_height = shown.ascent + shown.descent;
    const float baseline = std::round(node.bounds.y + (node.bounds.height - text_height) / 2 + shown.ascent);
    const Color color = color_ ? color_(Palette::from(context.theme))
                               : context.text_color.value_or(Palette::from(context.theme).text);
    r.draw_text(shown, {std::round(node.bounds.x), baseline}, color);
  }
  void operate(Tree&, const Node& node, Operation& op, Context&) const override {
    op.text(std::nullopt, node.bounds, text_);
  }
  void accessibility(const Tree& tree, const Node& node, std::vector<platform::Node>& out) const override {
    if (text_.empty() || decorative) return;
    platform::Node n;
    n.id = node_id.value_or(std::any_cast<const TextState&>(tree.state).node_number);
    n.role = platform::Role::label;
    n.label = text_;
    n.bounds = node.bounds;
    out.push_back(std::move(n));
  }

 private:
  std::string text_;
  std::size_t hash_;
  platform::Font font_;
  ColorFn color_;
};

template <class Msg>
class Space final : public Widget<Msg> {
 public:
  Space(Length w, Length h) : width_(w), height_(h) {}
  Node layout(Tree&, const Limits& limits, Context&) const override {
    const Size s = limits.resolve(width_, height_, {});
    return {{0, 0, s.width, s.height}, {}};
  }
  void draw(const Tree&, const Node&, Context&, platform::Renderer&) const override {}

 private:
  Length width_, height_;
};

// A widget of several children.
template <class Msg>
class Group : public Widget<Msg> {
 public:
  std::span<const Element<Msg>> children() const override { return children_; }

 protected:
  std::vector<Element<Msg>, blocks::Allocator<Element<Msg>>> children_;
};

// A column (vertical) or row (horizontal) of children with spacing and
// padding; Fill children share what the others leave.
template <class Msg>
class Linear final : public Group<Msg> {
 public:
  explicit Linear(bool vertical) : vertical_(vertical) {}
  Linear& push(Element<Msg> child) {
    if (this->children_.empty()) this->children_.reserve(4);  // rows are mostly short: one block, not three
    this->children_.push_back(std::move(child));
    return *this;
  }
  float spacing = 0;
  float padding = 0;
  Align cross = Align::start;
  Length width = Length::shrink(), height = Length::shrink();
  std::vector<Length> main_lengths;  // per child: Fill shares the rest; default Shrink

  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    const Limits inner = limits.shrink(padding);
    const float main_max = vertical_ ? inner.max.height : inner.max.width;
    const float cross_max = vertical_ ? inner.max.width : inner.max.height;
    Node node;
    node.children.resize(this->children_.size());
    float used = spacing * (this->children_.empty() ? 0 : static_cast<float>(this->children_.size() - 1));
    std::size_t fills = 0;
    for (std::size_t i = 0; i < this->children_.size(); ++i) {
      if (is_fill(i)) {
        ++fills;
        continue;
      }
      Limits l{{0, 0}, vertical_ ? Size{cross_max, std::max(0.0f, main_max - used)} : Size{std::max(0.0f, main_max - used), cross_max}};
      node.children[i] = this->children_[i]->layout(tree.children[i], l, context);
      used += vertical_ ? node.children[i].bounds.height : node.children[i].bounds.width;
    }
    const float share = fills ? std::max(0.0f, main_max - used) / static_cast<float>(fills) : 0;
    for (std::size_t i = 0; fills > 0 && i < this->children_.size(); ++i) {
      if (!is_fill(i)) continue;
      Limits l{vertical_ ? Size{0, share} : Size{share, 0}, vertical_ ? Size{cross_max, share} : Size{share, cross_max}};
      node.children[i] = this->children_[i]->layout(tree.children[i], l, context);
      used += share;
    }
    float cross_size = 0;
    for (const auto& c : node.children) cross_size = std::max(cross_size, vertical_ ? c.bounds.width : c.bounds.height);
    const Size content = vertical_ ? Size{cross_size, used} : Size{used, cross_size};
    const Size outer = limits.resolve(width, height, {content.width + 2 * padding, content.height + 2 * padding});
    const float cross_room = (vertical_ ? outer.width : outer.height) - 2 * padding;
    float at = padding;
    for (auto& c : node.children) {
      const float extent = vertical_ ? c.bounds.width : c.bounds.height;
      const float offset = cross == Align::center ? (cross_room - extent) / 2 : cross == Align::end ? cross_room - extent : 0;
      c.move_by(vertical_ ? Point{padding + offset, at} : Point{at, padding + offset});
      at += (vertical_ ? c.bounds.height : c.bounds.width) + spacing;
    }
    node.bounds = {0, 0, outer.width, outer.height};
    return node;
  }

 private:
  bool is_fill(std::size_t i) const { return i < main_lengths.size() && main_lengths[i].kind == Length::Kind::fill; }
  bool vertical_;
};

template <class Msg>
std::unique_ptr<Linear<Msg>> column() {
  return std::make_unique<Linear<Msg>>(true);
}
template <class Msg>
std::unique_ptr<Linear<Msg>> row() {
  return std::make_unique<Linear<Msg>>(false);
}

// One child with padding, a size, alignment of the child, an optional
// background and border, and an identifier for widget operations.
template <class Msg>
class Container final : public Widget<Msg> {
 public:
  explicit Container(Element<Msg> content) : content_(std::move(content)) {}
  float padding = 0;
  Length width = Length::shrink(), height = Length::shrink();
  Align align_x = Align::start, align_y = Align::start;
  std::optional<Color> background;
  style::Border border;
  std::optional<WidgetId> id;

  std::span<const Element<Msg>> children() const override { return this->only_child(content_); }
  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    Limits outer_limits = limits;
    if (width.kind == Length::Kind::fixed) outer_limits.max.width = std::min(outer_limits.max.width, width.pixels);
    if (height.kind == Length::Kind::fixed) outer_limits.max.height = std::min(outer_limits.max.height, height.pixels);
    Node child = content_->layout(tree.children[0], outer_limits.shrink(padding), context);
    const Size outer = limits.resolve(width, height,
                                      {child.bounds.width + 2 * padding, child.bounds.height + 2 * padding});
    const float room_x = outer.width - 2 * padding - child.bounds.width;
    const float room_y = outer.height - 2 * padding - child.bounds.height;
    auto place_in = [](Align a, float room) { return a == Align::center ? room / 2 : a == Align::end ? room : 0; };
    child.move_by({padding + place_in(align_x, room_x), padding + place_in(align_y, room_y)});
    Node node{{0, 0, outer.width, outer.height}, {}};
    node.children.push_back(std::move(child));
    return node;
  }
  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& r) const override {
    if (background) r.fill_rect(node.bounds, *background, border.radius);
    if (border.width > 0) r.stroke_rect(node.bounds, {border.color, border.width, border.radius});
    Widget<Msg>::draw(tree, node, context, r);
  }
  void operate(Tree& tree, const Node& node, Operation& op, Context& context) const override {
    op.container(id, node.bounds);
    content_->operate(tree.children[0], node.children[0], op, context);
  }

 private:
  Element<Msg> content_;
};

// Layers, the last on top; each is laid out in the same room.
template <class Msg>
class Stack final : public Group<Msg> {
 public:
  Stack& push(Element<Msg> layer) {
    this->children_.push_back(std::move(layer));
    return *this;
  }
  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    Node node;
    Size size;
    for (std::size_t i = 0; i < this->children_.size(); ++i) {
      node.children.push_back(this->children_[i]->layout(tree.children[i], limits, context));
      size.width = std::max(size.width, node.children.back().bounds.width);
      size.height = std::max(size.height, node.children.back().bounds.height);
    }
    node.bounds = {0, 0, size.width, size.height};
    return node;
  }
};

// Publishes its message on a left press inside it; without one the press
// is only swallowed (a sheet's backdrop keeps clicks from the window behind).
template <class Msg>
class PointerArea final : public Widget<Msg> {
 public:
  PointerArea(Element<Msg> content, std::optional<Msg> on_press) : content_(std::move(content)), on_press_(std::move(on_press)) {}
  std::span<const Element<Msg>> children() const override { return this->only_child(content_); }
  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    Node child = content_->layout(tree.children[0], limits, context);
    Node node{{0, 0, child.bounds.width, child.bounds.height}, {}};
    child.bounds.x = child.bounds.y = 0;
    node.children.push_back(std::move(child));
    return node;
  }
  Outcome<Msg> update(Tree& tree, const platform::WindowEvent& e, const Node& node, Context& context,
                      bool captured) const override {
    auto out = content_->update(tree.children[0], e, node.children[0], context, captured);
    if (out.captured) return out;
    if (const auto* p = std::get_if<platform::ButtonPressed>(&e);
        p && p->button == platform::MouseButton::left && node.bounds.contains({p->x, p->y})) {
      if (on_press_) out.published.push_back(*on_press_);
      out.captured = true;
    }
    return out;
  }

 private:
  Element<Msg> content_;
  std::optional<Msg> on_press_;
};

}  // namespace rudivedava::gui::ui
