#pragma once
// The toolkit's other elements: an image, a canvas drawn by a callback, an
// element built for the room it gets, one kept within a width, a mouse area
// that reports hover,
// enter, leave, movement and double clicks, a tooltip shown above the window,
// and text that wraps over several lines.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gui/style/shadow.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::ui {

// How an image fills its bounds.
enum class ContentFit : std::uint8_t { contain, fill, none };

// An image, at its own size unless told otherwise; a description makes it
// an image node for screen readers, none keeps it decorative.
template <class Msg>
class ImageView final : public Widget<Msg> {
 public:
  explicit ImageView(Image image) : image_(std::move(image)) {}
  Length width = Length::shrink(), height = Length::shrink();
  ContentFit fit = ContentFit::contain;
  float opacity = 1;
  std::optional<std::string> description;

  std::type_index tag() const override { return typeid(ImageState); }
  std::any make_state() const override { return ImageState{}; }
  Node layout(Tree&, const Limits& limits, Context&) const override {
    const Size natural{static_cast<float>(image_.width), static_cast<float>(image_.height)};
    Size s = limits.resolve(width, height, natural);
    // One fixed side and the other shrunk keeps the picture's proportions.
    if (natural.width > 0 && natural.height > 0) {
      if (width.kind != Length::Kind::shrink && height.kind == Length::Kind::shrink)
        s.height = std::min(limits.max.height, s.width * natural.height / natural.width);
      else if (height.kind != Length::Kind::shrink && width.kind == Length::Kind::shrink)
        s.width = std::min(limits.max.width, s.height * natural.width / natural.height);
    }
    return {{0, 0, s.width, s.height}, {}};
  }
  void draw(const Tree&, const Node& node, Context&, platform::Renderer& r) const override {
    if (image_.empty()) return;
    r.draw_image(image_, fitted(node.bounds), opacity);
  }
  void accessibility(const Tree& tree, const Node& node, std::vector<platform::Node>& out) const override {
    if (!description) return;
    platform::Node n;
    n.id = std::any_cast<const ImageState&>(tree.state).node_number;
    n.role = platform::Role::image;
    n.label = *description;
    n.bounds = node.bounds;
    out.push_back(std::move(n));
  }
  // Where the picture lands inside the bounds.
  Rect fitted(const Rect& b) const {
    const float w = static_cast<float>(image_.width), h = static_cast<float>(image_.height);
    if (fit == ContentFit::fill || w <= 0 || h <= 0) return b;
    float scale = fit == ContentFit::none ? 1.0f : std::min(b.width / w, b.height / h);
    return {b.x + (b.width - w * scale) / 2, b.y + (b.height - h * scale) / 2, w * scale, h * scale};
  }

 private:
  struct ImageState {
    std::uint64_t node_number = accessibility::next_node_number();
  };
  Image image_;
};

// Draws whatever its callback draws inside its bounds (graphs, sparklines,
// the focus-region outline); clipped to them.
template <class Msg>
class Canvas final : public Widget<Msg> {
 public:
  using DrawFn = std::function<void(platform::Renderer&, const Rect& bounds, const Theme& theme)>;
  Canvas(Length width, Length height, DrawFn draw) : width_(width), height_(height), draw_(std::move(draw)) {}
  std::optional<std::string> label;  // read by screen readers as an image

  std::type_index tag() const override { return typeid(CanvasState); }
  std::any make_state() const override { return CanvasState{}; }
  Node layout(Tree&, const Limits& limits, Context&) const override {
    const Size s = limits.resolve(width_, height_, {});
    return {{0, 0, s.width, s.height}, {}};
  }
  void draw(const Tree&, const Node& node, Context& context, platform::Renderer& r) const override {
    if (!draw_) return;
    r.push_clip(node.bounds);
    draw_(r, node.bounds, context.theme);
    r.pop_clip();
  }
  void accessibility(const Tree& tree, const Node& node, std::vector<platform::Node>& out) const override {
    if (!label) return;
    platform::Node n;
    n.id = std::any_cast<const CanvasState&>(tree.state).node_number;
    n.role = platform::Role::image;
    n.label = *label;
    n.bounds = node.bounds;
    out.push_back(std::move(n));
  }

 private:
  struct CanvasState {
    std::uint64_t node_number = accessibility::next_node_number();
  };
  Length width_, height_;
  DrawFn draw_;
};

// An element built from the room it is given (a panel that stacks its
// columns when narrow), or chosen by how candidates lay out there (a bar
// that drops labels until its buttons fit). The view function runs at
// layout, again only when the room changes.
template <class Msg>
class Responsive final : public Widget<Msg> {
 public:
  using ViewFn = std::function<Element<Msg>(Size room)>;
  // Lays a candidate out in the room; the candidate tried last is shown,
  // keeping that layout.
  using Trial = std::function<const Node&(Element<Msg> candidate)>;
  using FitFn = std::function<void(Size room, const Trial& trial)>;
  explicit Responsive(ViewFn view) : view_(std::move(view)) {}
  explicit Responsive(FitFn fit) : fit_(std::move(fit)) {}

  std::type_index tag() const override { return typeid(ResponsiveState); }
  std::any make_state() const override { return ResponsiveState{}; }
  void diff(Tree& tree) const override {
    // The element is made at layout; a new view pass makes it again.
    std::any_cast<ResponsiveState&>(tree.state).content.reset();
  }
  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    auto& s = std::any_cast<ResponsiveState&>(tree.state);
    const Limits room{{0, 0}, limits.max};
    std::optional<Node> tried;
    if (!s.content || !(s.room == limits.max)) {
      s.room = limits.max;
      tree.children.resize(1);
      if (fit_) {
        s.content.reset();
        // Every candidate starts from the states of the last pass, so the
        // one kept finds its own (a focused button stays focused) however
        // different the candidates tried before it were.
        const Tree last = tree.children[0];
        bool first = true;
        fit_(limits.max, [&](Element<Msg> candidate) -> const Node& {
          s.content = std::shared_ptr<Widget<Msg>>(candidate.release());
          if (!std::exchange(first, false)) tree.children[0] = last;
          ui::diff(tree.children[0], *s.content);
          tried = s.content->layout(tree.children[0], room, context);
          return *tried;
        });
        if (!s.content) return Node{};
      } else {
        s.content = std::shared_ptr<Widget<Msg>>(view_(limits.max).release());
        ui::diff(tree.children[0], *s.content);
      }
    }
    Node child = tried ? std::move(*tried) : s.content->layout(tree.children[0], room, context);
    Node node{{0, 0, child.bounds.width, child.bounds.height}, {}};
    child.bounds.x = child.bounds.y = 0;
    node.children.push_back(std::move(child));
    return node;
  }
  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& r) const override {
    if (auto c = content(tree)) c->draw(tree.children[0], node.children[0], context, r);
  }
  Outcome<Msg> update(Tree& tree, const platform::WindowEvent& e, const Node& node, Context& context,
                      bool captured) const override {
    if (auto c = content(tree)) return c->update(tree.children[0], e, node.children[0], context, captured);
    Outcome<Msg> out;
    out.captured = captured;
    return out;
  }
  void operate(Tree& tree, const Node& node, Operation& op, Context& context) const override {
    if (auto c = content(tree)) c->operate(tree.children[0], node.children[0], op, context);
  }
  void accessibility(const Tree& tree, const Node& node, std::vector<platform::Node>& out) const override {
    if (auto c = content(tree)) c->accessibility(tree.children[0], node.children[0], out);
  }
  void overlay(Tree& tree, const Node& node, Context& context, std::vector<Overlay<Msg>>& out) const override {
    if (auto c = content(tree)) c->overlay(tree.children[0], node.children[0], context, out);
  }
  std::optional<platform::CursorShape> mouse_interaction(const Tree& tree, const Node& node, Point p,
                                                         Context& context) const override {
    if (auto c = content(tree)) return c->mouse_interaction(tree.children[0], node.children[0], p, context);
    return std::nullopt;
  }

 private:
  struct ResponsiveState {
    std::shared_ptr<Widget<Msg>> content;
    Size room{-1, -1};
  };
  static const Widget<Msg>* content(const Tree& tree) {
    const auto& s = std::any_cast<const ResponsiveState&>(tree.state);
    return s.content && !tree.children.empty() ? s.content.get() : nullptr;
  }
  ViewFn view_;
  FitFn fit_;
};

// Its content laid out no wider than `most` and `clear` inside each side of
// the room it is given, and as wide as the content.
template <class Msg>
class AtMost final : public Widget<Msg> {
 public:
  AtMost(Element<Msg> content, float most, float clear = 0)
      : content_(std::move(content)), most_(most), clear_(clear) {}
  std::span<const Element<Msg>> children() const override { return this->only_child(content_); }
  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    Limits inner = limits;
    inner.max.width = std::max(0.0f, std::min(most_, limits.max.width - 2 * clear_));
    inner.min.width = std::min(inner.min.width, inner.max.width);
    Node child = content_->layout(tree.children[0], inner, context);
    Node node{{0, 0, child.bounds.width, child.bounds.height}, {}};
    node.children.push_back(std::move(child));
    return node;
  }

 private:
  Element<Msg> content_;
  float most_, clear_;
};

// Reports what the pointer does over its content: presses, releases, double
// clicks, entering, leaving and moving (positions relative to the area).
// The content sees every event first; presses it captured are not reported.
template <class Msg>
class MouseArea final : public Widget<Msg> {
 public:
  explicit MouseArea(Element<Msg> content) : content_(std::move(content)) {}
  std::optional<Msg> on_press, on_release, on_double_click, on_right_press, on_enter, on_exit;
  std::function<Msg(Point)> on_move;
  std::optional<platform::CursorShape> interaction;  // the pointer shape while over the area

  std::type_index tag() const override { return typeid(MouseAreaState); }
  std::any make_state() const override { return MouseAreaState{}; }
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
    using namespace platform;
    auto& s = std::any_cast<MouseAreaState&>(tree.state);
    Outcome<Msg> out = content_->update(tree.children[0], e, node.children[0], context, captured);
    const Rect b = node.bounds;
    if (const auto* m = std::get_if<PointerMoved>(&e)) {
      const bool over = b.contains({m->x, m->y});
      if (over && !s.hovered && on_enter) out.published.push_back(*on_enter);
      if (!over && s.hovered && on_exit) out.published.push_back(*on_exit);
      if (over != s.hovered) out.redraw = true;
      s.hovered = over;
      if (over && on_move) out.published.push_back(on_move({m->x - b.x, m->y - b.y}));
    } else if (std::holds_alternative<PointerLeft>(e)) {
      if (s.hovered && on_exit) out.published.push_back(*on_exit);
      s.hovered = false;
    } else if (const auto* p = std::get_if<ButtonPressed>(&e)) {
      if (out.captured || !b.contains({p->x, p->y})) return out;
      if (p->button == MouseButton::left) {
        if (p->click_count >= 2 && on_double_click) {
          out.published.push_back(*on_double_click);
          out.captured = true;
        } else if (on_press) {
          out.published.push_back(*on_press);
          out.captured = true;
        }
      } else if (p->button == MouseButton::right && on_right_press) {
        out.published.push_back(*on_right_press);
        out.captured = true;
      }
    } else if (const auto* r = std::get_if<ButtonReleased>(&e)) {
      if (!out.captured && r->button == MouseButton::left && on_release && b.contains({r->x, r->y})) {
        out.published.push_back(*on_release);
        out.captured = true;
      }
    }
    return out;
  }
  std::optional<platform::CursorShape> mouse_interaction(const Tree& tree, const Node& node, Point p,
                                                         Context& context) const override {
    if (auto c = content_->mouse_interaction(tree.children[0], node.children[0], p, context)) return c;
    if (interaction && node.bounds.contains(p)) return interaction;
    return std::nullopt;
  }

 private:
  struct MouseAreaState {
    bool hovered = false;
  };
  Element<Msg> content_;
};

// The widths of a text's words in one font, in the order a wrapping meets
// them, as the last wrapping measured them.
struct WordWidths {
  struct Word {
    std::uint32_t at = 0, size = 0;  // where the word stands in the text
    float width = 0;
  };
  std::vector<Word> words;
  float space = -1;  // the width of a space; below zero while unmeasured
  const platform::TextShaper* shaper = nullptr;  // that measured them
};

// Text over several lines: wrapped at spaces to the width it gets, with
// line feeds kept; read by screen readers as one label. Its colour is found
// as a single line's is.
struct ParagraphState {
  std::shared_ptr<const std::string> text;  // what the lines were made of
  platform::Font font;
  float width = -1;
  std::vector<platform::ShapedLine> lines;
  float widest = 0;  // of the lines, found when they are made
  WordWidths words;  // of `text`, in `font`
  std::uint64_t node_number = accessibility::next_node_number();
};

// The lines of a text broken at spaces so that each fits `width` (a word
// wider than that stands alone on its line, or, with `break_words`, is cut
// between characters).
std::vector<std::string> wrap_lines(platform::TextShaper& shaper, std::string_view text, const platform::Font& font,
                                    float width, bool break_words = false);
// The same, telling in `measured` the widths of the text's words. A word
// that stands where it stood in `before` (an earlier text measured in the
// same font) takes the width measured then: a line whose numbers change
// is not measured again word by word.
struct Measured {
  std::string_view text;
  const WordWidths* widths = nullptr;
};
std::vector<std::string> wrap_lines(platform::TextShaper& shaper, std::string_view text, const platform::Font& font,
                                    float width, bool break_words, Measured before, WordWidths& measured);

template <class Msg>
class Paragraph final : public Widget<Msg> {
 public:
  using ColorFn = std::function<Color(const Palette&)>;
  Paragraph(std::string text, platform::Font font, ColorFn color)
      : Paragraph(std::make_shared<const std::string>(std::move(text)), font, std::move(color)) {}
  // A text shared with the caller. While the same one comes back it is
  // known by its address (it cannot change, and the paragraph holds it),
  // so a long text shown frame after frame is neither copied nor compared.
  Paragraph(std::shared_ptr<const std::string> text, platform::Font font, ColorFn color)
      : text_(text ? std::move(text) : std::make_shared<const std::string>()), font_(font), color_(std::move(color)) {}
  float line_height = 1.3f;
  Length width = Length::fill();
  bool break_words = false;  // cut a word wider than the line (a path, a digest)

  std::type_index tag() const override { return typeid(ParagraphState); }
  std::any make_state() const override { return ParagraphState{}; }
  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    auto& s = std::any_cast<ParagraphState&>(tree.state);
    const float room = width.kind == Length::Kind::fixed ? std::min(width.pixels, limits.max.width) : limits.max.width;
    const bool same_text = s.text == text_ || (s.text && *s.text == *text_);
    const auto wrapped_text = std::exchange(s.text, text_);
    if (!same_text || !(s.font == font_) || s.width != room) {
      // What was shaped before is taken again where it is the same: words
      // at the same place, and lines that read the same.
      const bool same_font = wrapped_text && s.font == font_ && s.words.shaper == &context.shaper;
      s.font = font_;
      s.width = room;
      auto before_lines = std::move(s.lines);
      s.lines.clear();
      s.widest = 0;
      WordWidths measured;
      const Measured before{same_font ? std::string_view(*wrapped_text) : std::string_view(),
                            same_font ? &s.words : nullptr};
      const auto wrapped = wrap_lines(context.shaper, *text_, font_, room, break_words, before, measured);
      s.words = std::move(measured);
      for (std::size_t i = 0; i < wrapped.size(); ++i) {
        if (same_font && i < before_lines.size() && before_lines[i].text == wrapped[i])
          s.lines.push_back(std::move(before_lines[i]));
        else
          s.lines.push_back(context.shaper.shape(wrapped[i], font_));
        s.widest = std::max(s.widest, s.lines.back().width);
      }
    }
    const Size content{s.widest, std::ceil(font_.size * line_height) * static_cast<float>(s.lines.size())};
    const Size outer = limits.resolve(width, Length::shrink(), content);
    return {{0, 0, outer.width, outer.height}, {}};
  }
  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& r) const override {
    const auto& s = std::any_cast<const ParagraphState&>(tree.state);
    const float step = std::ceil(font_.size * line_height);
    // Without a colour of its own: its container's, else the palette's text.
    const Color color = color_ ? color_(Palette::from(context.theme))
                               : context.text_color.value_or(Palette::from(context.theme).text);
    // Lines are a step apart: only those about the viewport are looked at
    // (a long log's tail holds thousands).
    std::size_t first = 0, last = s.lines.size();
    if (step > 0) {
      const double n = static_cast<double>(s.lines.size());
      const double from = std::floor((double{context.viewport.y} - node.bounds.y) / step) - 1;
      const double to = std::ceil((double{context.viewport.bottom()} - node.bounds.y) / step) + 1;
      first = static_cast<std::size_t>(std::clamp(from, 0.0, n));
      last = static_cast<std::size_t>(std::clamp(to, 0.0, n));
    }
    for (std::size_t i = first; i < last; ++i) {
      const auto& line = s.lines[i];
      const float top = node.bounds.y + step * static_cast<float>(i);
      if (!context.visible({node.bounds.x, top, node.bounds.width, step})) continue;
      const float baseline = std::round(top + (step - (line.ascent + line.descent)) / 2 + line.ascent);
      r.draw_text(line, {node.bounds.x, baseline}, color);
    }
  }
  void operate(Tree&, const Node& node, Operation& op, Context&) const override {
    op.text(std::nullopt, node.bounds, *text_);
  }
  void accessibility(const Tree& tree, const Node& node, std::vector<platform::Node>& out) const override {
    if (text_->empty()) return;
    platform::Node n;
    n.id = std::any_cast<const ParagraphState&>(tree.state).node_number;
    n.role = platform::Role::label;
    n.label = *text_;
    n.bounds = node.bounds;
    out.push_back(std::move(n));
  }

 private:
  std::shared_ptr<const std::string> text_;
  platform::Font font_;
  ColorFn color_;
};

// What a tooltip tells a screen reader about the control it shows for. A
// control without a name of its own (none, or the "Button" an icon-only
// button reads, or the "Options" of a pick list with nothing chosen) is
// named by the tip's first line, and a tip of several lines is then its
// description; a named control keeps its name and takes the tip as its
// description when it has none.
inline void name_by_tip(platform::Node& n, const std::string& tip) {
  if (!n.label.empty() && n.label != "Button" && n.label != "Options") {
    if (n.description.empty()) n.description = tip;
    return;
  }
  const std::size_t line = tip.find('\n');
  n.label = tip.substr(0, line);
  if (line == std::string::npos) return;
  if (!n.label.empty() && n.label.back() == '\r') n.label.pop_back();
  n.description = tip;
}

// What a tooltip shows when a text inside it is cut: the tip as it is when
// it holds that text already; else the text whole, then the tip (without
// the tip's first line when the text ends with it, as a failure's title
// ends with the first line of its details).
inline std::string tip_with_cut(const std::string& cut, const std::string& tip) {
  if (cut.empty() || tip.find(cut) != std::string::npos) return tip;
  if (tip.empty()) return cut;
  const std::string_view first(tip.data(), std::min(tip.find('\n'), tip.size()));
  if (!first.empty() && std::string_view(cut).ends_with(first)) return cut + tip.substr(first.size());
  return cut + "\n" + tip;
}

// Shows a short text above the window while the pointer rests on the
// content (after `delay`); the text also names or describes the content
// to a screen reader (`name_by_tip`).
template <class Msg>
class Tooltip final : public Widget<Msg> {
 public:
  Tooltip(Element<Msg> content, std::string tip) : content_(std::move(content)), tip_(std::move(tip)) {}
  TipPosition position = TipPosition::below;
  std::chrono::milliseconds delay{500};
  float gap = 6;
  // A line above the text, in the semibold weight; none when empty. It
  // names the content first to a screen reader.
  std::string title;
  const std::string& text() const { return tip_; }

  struct TooltipState {
    std::optional<Instant> hovered_since;
    Tree tip_tree;  // the shown tip's state, kept here across rebuilds
  };

  std::type_index tag() const override { return typeid(TooltipState); }
  std::any make_state() const override { return TooltipState{}; }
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
    using namespace platform;
    auto& s = std::any_cast<TooltipState&>(tree.state);
    Outcome<Msg> out = content_->update(tree.children[0], e, node.children[0], context, captured);
    const bool was = shown(s, context.now);
    if (const auto* m = std::get_if<PointerMoved>(&e)) {
      const bool over = node.bounds.contains({m->x, m->y});
      if (over && !s.hovered_since) s.hovered_since = context.now;
      if (!over) s.hovered_since.reset();
    } else if (std::holds_alternative<PointerLeft>(e) || std::holds_alternative<ButtonPressed>(e) ||
               std::holds_alternative<KeyPress>(e) || std::holds_alternative<FocusLost>(e)) {
      s.hovered_since.reset();  // any action puts the tip away
    }
    if (shown(s, context.now) != was) out.redraw = true;
    return out;
  }
  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& r) const override {
    const auto& s = std::any_cast<const TooltipState&>(tree.state);
    if (s.hovered_since && !shown(s, context.now)) context.redraw_at(*s.hovered_since + delay);
    content_->draw(tree.children[0], node.children[0], context, r);
  }
  void accessibility(const Tree& tree, const Node& node, std::vector<platform::Node>& out) const override {
    const std::size_t first = out.size();
    content_->accessibility(tree.children[0], node.children[0], out);
    if (out.size() > first) name_by_tip(out[first], title.empty() ? tip_ : title + "\n" + tip_);
  }
  void overlay(Tree& tree, const Node& node, Context& context, std::vector<Overlay<Msg>>& out) const override {
    auto& s = std::any_cast<TooltipState&>(tree.state);
    // A cut text inside leaves the telling to this tip, which then starts
    // with it whole unless it says it already.
    std::string cut;
    std::string* const was_tipped = std::exchange(context.tipped, &cut);
    content_->overlay(tree.children[0], node.children[0], context, out);
    context.tipped = was_tipped;
    if (!shown(s, context.now)) return;
    out.push_back(
        {std::make_unique<TipCard<Msg>>(tip_with_cut(cut, tip_), node.bounds, position, gap, title), &s.tip_tree});
  }

 private:
  bool shown(const TooltipState& s, Instant now) const { return s.hovered_since && now - *s.hovered_since >= delay; }

  Element<Msg> content_;
  std::string tip_;
};

}  // namespace rudivedava::gui::ui
