#pragma once
// The toolkit's layout widgets: text, space, column, row, container, stack
// and pointer area. Each is a plain value built by the view and consumed by
// the element tree.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "gui/style/shadow.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::ui {

// ---- texts cut to their room ----

inline constexpr std::string_view kEllipsis = "\u2026";

// The longest start of `text`, at most `most` characters of it, followed
// by "…" (a trailing space dropped), that is at most `width` wide; "…" alone when no character fits
// with it, nothing when even that does not fit. O(log n) shapings.
std::string cut_with_ellipsis(platform::TextShaper& shaper, std::string_view text, const platform::Font& font,
                              float width, std::size_t most);
// The number of characters (code points) of the text.
std::size_t characters(std::string_view text);

// Where a tooltip shows relative to its content.
enum class TipPosition : std::uint8_t { below, above };

// A tip's card: its text in the tooltip style next to an anchor, under an
// optional title line, wrapped at its width and kept inside the window. It
// takes no pointer: presses go through it.
template <class Msg>
class TipCard;

// The lines a tip shows of `text` in `font`: broken at its line feeds and
// wrapped at spaces to `width` (a word wider than that cut between
// characters); at most `most` of them, the last ending in "…" when the text
// goes on. Only the start of a very long text is looked at.
std::vector<std::string> tip_lines(platform::TextShaper& shaper, std::string_view text, const platform::Font& font,
                                   float width, std::size_t most);

// The pointer resting on a cut text: after half a second its whole text
// shows in a tip below it, unless a tooltip around it speaks already.
struct CutTip {
  static constexpr std::chrono::milliseconds delay{500};
  std::optional<Instant> hovered_since;
  bool shown(Instant now) const { return hovered_since && now - *hovered_since >= delay; }
  // Follows the pointer over `bounds`; true when the tip shows or hides.
  bool follow(const platform::WindowEvent& e, const Rect& bounds, Instant now) {
    const bool was = shown(now);
    if (const auto* m = std::get_if<platform::PointerMoved>(&e)) {
      const bool over = bounds.contains({m->x, m->y});
      if (over && !hovered_since) hovered_since = now;
      if (!over) hovered_since.reset();
    } else if (std::holds_alternative<platform::PointerLeft>(e) || std::holds_alternative<platform::ButtonPressed>(e) ||
               std::holds_alternative<platform::KeyPress>(e) || std::holds_alternative<platform::FocusLost>(e)) {
      hovered_since.reset();  // any action puts the tip away
    }
    return shown(now) != was;
  }
  // At a draw: the moment the tip is due, for the runtime's timer.
  void schedule(Context& context) const {
    if (hovered_since && !shown(context.now)) context.redraw_at(*hovered_since + delay);
  }
};

struct TextState {
  std::string text;
  std::size_t text_hash = 0;
  platform::Font font;
  platform::ShapedLine line;
  std::uint64_t node_number = accessibility::next_node_number();
  // Wider than its room: the cut line drawn in its place, the room it was
  // cut for, and the tip that tells the whole.
  bool cut = false;
  float cut_for = -1;
  platform::ShapedLine cut_line;
  CutTip tip;
  std::shared_ptr<Tree> tip_tree;
};

// A tip's lines as last made, and what they were made for.
struct TipState {
  std::string title, text;
  float width = -1;
  std::size_t most = 0;
  std::vector<platform::ShapedLine> lines;
  std::size_t title_lines = 0;  // the first lines are the title's
  float widest = 0;
};

template <class Msg>
class TipCard final : public Widget<Msg> {
 public:
  TipCard(std::string text, Rect anchor, TipPosition position, float gap, std::string title = {})
      : title_(std::move(title)), text_(std::move(text)), anchor_(anchor), position_(position), gap_(gap) {}
  // The card's widest; it is as tall as its lines, however many, while the
  // window holds them.
  static constexpr float max_width = 360;
  static constexpr float pad_x = 9, pad_y = 5;
  // The room the card keeps from the window's edges.
  static constexpr float margin = 5;

  std::type_index tag() const override { return typeid(TipState); }
  std::any make_state() const override { return TipState{}; }
  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    auto& s = std::any_cast<TipState&>(tree.state);
    const float step = line_step();
    // Within the window: no wider than it, and no more lines than it holds
    // (a window of unknown height holds a long text's start).
    const float width = std::max(1.0f, std::min(max_width, limits.max.width - 2 * margin) - 2 * pad_x);
    const float tall = (limits.max.height - 2 * margin - 2 * pad_y) / step;
    constexpr std::size_t kUnbounded = 4096;
    const std::size_t most =
        std::isfinite(tall) ? (tall >= 1 ? static_cast<std::size_t>(std::min(tall, float(kUnbounded))) : 1) : kUnbounded;
    if (s.title != title_ || s.text != text_ || s.width != width || s.most != most) {
      s.title = title_;
      s.text = text_;
      s.width = width;
      s.most = most;
      s.lines.clear();
      s.widest = 0;
      const auto add = [&](const std::string& line, const platform::Font& f) {
        s.lines.push_back(context.shaper.shape(line, f));
        s.widest = std::max(s.widest, s.lines.back().width);
      };
      std::size_t left = most;
      if (!title_.empty()) {
        // The title keeps a line for the text under it when there is one.
        const std::size_t room = text_.empty() || left < 2 ? left : left - 1;
        for (const auto& line : tip_lines(context.shaper, title_, title_font(), width, room)) add(line, title_font());
        left -= s.lines.size();
      }
      s.title_lines = s.lines.size();
      if (!text_.empty() && left > 0)
        for (const auto& line : tip_lines(context.shaper, text_, font(), width, left)) add(line, font());
    }
    const Size size{std::ceil(std::min(s.widest, width)) + 2 * pad_x,
                    step * static_cast<float>(s.lines.size()) + 2 * pad_y};
    const float bottom = limits.max.height - margin, right = limits.max.width - margin;
    float y = position_ == TipPosition::below ? anchor_.bottom() + gap_ : anchor_.y - gap_ - size.height;
    if (y + size.height > bottom) y = anchor_.y - gap_ - size.height;
    if (y < margin) y = std::min(anchor_.bottom() + gap_, std::max(margin, bottom - size.height));
    float x = anchor_.x + (anchor_.width - size.width) / 2;
    x = std::clamp(x, margin, std::max(margin, right - size.width));
    return {{std::round(x), std::round(y), size.width, size.height}, {}};
  }
  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& r) const override {
    const auto& s = std::any_cast<const TipState&>(tree.state);
    const style::ContainerStyle look = style::tooltip(context.theme);
    if (look.shadow) style::draw_shadow(r, node.bounds, *look.shadow, look.border.radius);
    if (look.background) r.fill_rect(node.bounds, *look.background, look.border.radius);
    const Color ink = look.text.value_or(Palette::from(context.theme).text);
    const float step = line_step();
    for (std::size_t i = 0; i < s.lines.size(); ++i) {
      const auto& line = s.lines[i];
      const float top = node.bounds.y + pad_y + step * static_cast<float>(i);
      const float baseline = std::round(top + (step - (line.ascent + line.descent)) / 2 + line.ascent);
      r.draw_text(line, {node.bounds.x + pad_x, baseline}, ink);
    }
  }
  Outcome<Msg> update(Tree&, const platform::WindowEvent&, const Node&, Context&, bool captured) const override {
    Outcome<Msg> out;
    out.captured = captured;  // a tip takes nothing: the pointer goes through it
    return out;
  }

 private:
  static platform::Font font() { return {platform::FontFamily::sans, 12, platform::FontWeight::regular}; }
  // A title line: the tip's text size in the semibold weight.
  static platform::Font title_font() { return {platform::FontFamily::sans, 12, platform::FontWeight::semibold}; }
  static float line_step() { return std::ceil(font().size * 1.3f); }
  std::string title_, text_;
  Rect anchor_;
  TipPosition position_;
  float gap_;
};

// The whole text of a cut one in a tip below it while the pointer rests on
// it; inside a tooltip, the tooltip's tip tells it instead.
template <class Msg>
void cut_tip_overlay(const CutTip& tip, std::shared_ptr<Tree>& tree, std::string text, const Rect& bounds,
                     Context& context, std::vector<Overlay<Msg>>& out) {
  if (context.tipped) {
    if (!context.tipped->empty()) *context.tipped += '\n';
    *context.tipped += text;
    return;
  }
  if (!tip.shown(context.now)) return;
  if (!tree) tree = std::make_shared<Tree>();
  out.push_back({std::make_unique<TipCard<Msg>>(std::move(text), bounds, TipPosition::below, 6), tree.get()});
}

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
  const std::string& text() const { return text_; }
  const platform::Font& font() const { return font_; }

  std::type_index tag() const override { return typeid(TextState); }
  std::any make_state() const override { return TextState{}; }
  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    auto& s = std::any_cast<TextState&>(tree.state);
    if (s.text_hash != hash_ || s.text.size() != text_.size() || !(s.font == font_)) {
      s.text = text_;
      s.text_hash = hash_;
      s.font = font_;
      s.line = context.shaper.shape(text_, font_);
      s.cut_for = -1;
    }
    const Size content{s.line.width, std::ceil(font_.size * line_height)};
    // A text wider than its room ends in "…" rather than being clipped
    // mid-word; a screen reader and the tip still get it whole. Half a
    // pixel of rounding is no reason to cut.
    const float room = limits.max.width;
    s.cut = !decorative && std::isfinite(room) && content.width > room + 0.5f;
    if (s.cut && s.cut_for != room) {
      s.cut_line = context.shaper.shape(cut_with_ellipsis(context.shaper, text_, font_, room, characters(text_)), font_);
      s.cut_for = room;
    }
    if (!s.cut) s.tip.hovered_since.reset();
    const float width = s.cut ? s.cut_line.width : content.width;
    return {{0, 0, std::min(width, limits.max.width), std::min(content.height, limits.max.height)}, {}};
  }
  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& r) const override {
    const auto& s = std::any_cast<const TextState&>(tree.state);
    const platform::ShapedLine& line = s.cut ? s.cut_line : s.line;
    const float text_height = line.ascent + line.descent;
    const float baseline = std::round(node.bounds.y + (node.bounds.height - text_height) / 2 + line.ascent);
    const Color color = color_ ? color_(Palette::from(context.theme))
                               : context.text_color.value_or(Palette::from(context.theme).text);
    r.draw_text(line, {std::round(node.bounds.x), baseline}, color);
    if (s.cut) s.tip.schedule(context);
  }
  Outcome<Msg> update(Tree& tree, const platform::WindowEvent& event, const Node& node, Context& context,
                      bool captured) const override {
    Outcome<Msg> out;
    out.captured = captured;  // a text takes nothing: what was taken before stays taken
    auto& s = std::any_cast<TextState&>(tree.state);
    if (s.cut && s.tip.follow(event, node.bounds, context.now)) out.redraw = true;
    return out;
  }
  void overlay(Tree& tree, const Node& node, Context& context, std::vector<Overlay<Msg>>& out) const override {
    auto& s = std::any_cast<TextState&>(tree.state);
    if (s.cut) cut_tip_overlay<Msg>(s.tip, s.tip_tree, text_, node.bounds, context, out);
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
    float fills = 0;
    for (std::size_t i = 0; i < this->children_.size(); ++i) {
      if (is_fill(i)) {
        fills += shares(i);
        continue;
      }
      Limits l{{0, 0}, vertical_ ? Size{cross_max, std::max(0.0f, main_max - used)} : Size{std::max(0.0f, main_max - used), cross_max}};
      node.children[i] = this->children_[i]->layout(tree.children[i], l, context);
      used += vertical_ ? node.children[i].bounds.height : node.children[i].bounds.width;
    }
    const float share = fills > 0 ? std::max(0.0f, main_max - used) / fills : 0;
    for (std::size_t i = 0; fills > 0 && i < this->children_.size(); ++i) {
      if (!is_fill(i)) continue;
      const float room = share * shares(i);
      Limits l{vertical_ ? Size{0, room} : Size{room, 0}, vertical_ ? Size{cross_max, room} : Size{room, cross_max}};
      node.children[i] = this->children_[i]->layout(tree.children[i], l, context);
      used += room;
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
  float shares(std::size_t i) const { return main_lengths[i].pixels > 0 ? main_lengths[i].pixels : 1; }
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
  // The most it takes however tall its content (which then has that room).
  std::optional<float> max_height;
  // Content larger than the container is cut at its edges.
  bool clip = false;

  std::span<const Element<Msg>> children() const override { return this->only_child(content_); }
  Node layout(Tree& tree, const Limits& limits_in, Context& context) const override {
    Limits limits = limits_in;
    if (max_height) limits.max.height = std::max(limits.min.height, std::min(limits.max.height, *max_height));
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
    if (clip) r.push_clip(node.bounds);
    Widget<Msg>::draw(tree, node, context, r);
    if (clip) r.pop_clip();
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
