// The toolkit's elements made once for the root message, and the window's
// own elements that send its messages.
#include "gui/message/window_elements.hpp"
#include "gui/keys/keys.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"

namespace rudivedava::gui {

using platform::FontWeight;
using ui::Element;

namespace {

// A wrapper that is exactly as large as its content and turns the left presses the content leaves
// alone into window moves, or into MainWindowAction on a double click. It keeps no state of its
// own between events.
class DragArea final : public ui::Widget<Message> {
 public:
  // The content must not be empty: layout and update dereference it without a check.
  explicit DragArea(Element<Message> content) : content_(std::move(content)) {}
  std::span<const Element<Message>> children() const override { return only_child(content_); }
  // The content gets the limits unchanged and the wrapper takes its size, so the area that reacts
  // to presses never reaches beyond the content. The content's state is the first child of the
  // tree, matching the single element children() reports.
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Node child = content_->layout(tree.children[0], limits, context);
    ui::Node node{{0, 0, child.bounds.width, child.bounds.height}, {}};
    // Node positions are relative to the parent, so the content sits at the wrapper's own origin.
    child.bounds.x = child.bounds.y = 0;
    node.children.push_back(std::move(child));
    return node;
  }
  Outcome<Message> update(ui::Tree& tree, const platform::WindowEvent& e, const ui::Node& node, ui::Context& context,
                          bool captured) const override {
    // The content sees every event first. A button inside it that captures the press therefore
    // keeps working and does not start a move; whatever it published is returned on every path
    // below.
    Outcome<Message> out = content_->update(tree.children[0], e, node.children[0], context, captured);
    const auto* p = std::get_if<platform::ButtonPressed>(&e);
    if (!p || out.captured || p->button != platform::MouseButton::left || !node.bounds.contains({p->x, p->y}))
      return out;
    // The first press of a double click has a count of 1 and goes to the move branch; the second
    // has 2 and lands here. A third quick press, counted as 3, would send the action again.
    if (p->click_count >= 2) {
      out.published.push_back(msg::MainWindowAction{});
      out.captured = true;
    } else if (context.shell && context.shell->start_move(context.window)) {
      // Captured only when the shell reports that the move began; with no shell, or a refusal, the
      // press stays free for others.
      out.captured = true;
    }
    return out;
  }

 private:
  Element<Message> content_;
};

}  // namespace

Element<Message> window_drag_area(Element<Message> content) { return std::make_unique<DragArea>(std::move(content)); }

Element<Message> sidebar_toggle(bool shown, const Palette& palette) {
  auto b = std::make_unique<button::Button<Message>>(
      icon(Icon::sidebar_simple, shown ? palette.text : palette.text_secondary, 16));
  b->padding = 6;
  b->style = style::plain;
  b->label = "Capture and video";
  b->toggled = shown;
  b->id = ui::named_id("toolbar-sidebar");
  // The same message is sent whether the sidebar is shown or not; `shown` only affects the icon's
  // colour and the toggled state.
  b->on_press = Message(msg::Layout{features::layout::ShowSidebar{}});
  return tip(std::move(b), keys::hint(keys::Action::capture_settings, "Capture and video", keys::linux_platform));
}

Element<Message> copy_button(std::string command, bool copied, const Palette& palette) {
  // Built before the next line, which moves `command` away: the message needs its own copy of the
  // text.
  Message on_copy(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{command}});
  // The explicit <Message> selects the template, so this overload does not call itself.
  return copy_button<Message>(std::move(command), copied, palette, std::move(on_copy));
}

// The root message's builders, made once here for every view that sends it.
template Element<Message> icon<Message>(Icon, Color, float);
template Element<Message> glyph_icon<Message>(Glyph, Color, float);
template Element<Message> spinner<Message>(float, Color, std::uint8_t);
template Element<Message> flash_veil<Message>(Element<Message>, Color, float, float);
template Element<Message> tip<Message>(Element<Message>, std::string);
template Element<Message> titled_tip<Message>(Element<Message>, std::string, std::string);
template Element<Message> disclosure_header<Message>(std::string, std::optional<std::string>, Message, const Palette&,
                                                     float);
template Element<Message> section_heading<Message>(std::string, const Palette&);
template Element<Message> section<Message>(std::string, const Palette&, bool);
template Element<Message> copy_button<Message>(std::string, bool, const Palette&, Message);
template Element<Message> icon_button<Message>(Icon, Color, std::optional<Message>);
// Returned as a button rather than an Element, so a caller can still set fields such as padding or
// id, as sidebar_toggle does on its own.
template std::unique_ptr<button::Button<Message>> stream_button<Message>(bool, std::string, std::optional<Message>,
                                                                         bool, std::uint8_t, const Palette&);
template Element<Message> status_dot<Message>(Color, float);
template Element<Message> status_badge<Message>(Element<Message>, std::optional<std::string>, Color,
                                                std::optional<Message>, std::string);
// These templates live in the nested namespace kit, so instantiating them from here requires the
// qualified name.
template Element<Message> kit::text<Message>(std::string, float, Color, FontWeight);
template Element<Message> kit::paragraph<Message>(std::string, float, Color);
template Element<Message> kit::boxed<Message>(Element<Message>, float);
template std::unique_ptr<ui::Linear<Message>> kit::row<Message>(float);
template Element<Message> kit::sided<Message>(Element<Message>, float);
template Element<Message> kit::upright<Message>(Element<Message>, float);
template Element<Message> kit::padded_scroll<Message>(Element<Message>, WidgetId);

}  // namespace rudivedava::gui
