#pragma once
// Every single-line text entry of the workbench: the toolkit text input
// (editor.hpp) wrapped with what the workbench needs around it. The field
// publishes itself to the accessibility service (role, label, value,
// description, invalid and disabled flags, its text runs and selection),
// lets the service set the text, replace the selection and select a range
// through the native input handle, keeps Enter from submitting while an input
// method composes, and is inert without an input handler, remembering that
// it had focus so focus can return when it is enabled again.
// A secure field holds a handle to its feature's secret, never a copy:
// view passes share the bytes, and what it draws and publishes is the mask,
// as many bullets as the secret has characters.

#include <any>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/toolkit/text_input/editor.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/text_input/native_geometry.hpp"
#include "gui/toolkit/text_input/native_input.hpp"
#include "sys/shared_secret.hpp"

namespace rudivedava::gui::text_input {

template <class Msg>
struct TextFieldState;

template <class Msg>
struct TextField final : ui::Widget<Msg> {
  TextInput<Msg> input;
  std::string label;
  WipedString value;  // zeroed when replaced or dropped
  sys::SecretHandle secret;  // a secure field's text, in place of `value`
  std::optional<std::string> description;
  std::optional<std::string> error;  // marks the node invalid; replaces the description
  WidgetId id = next_widget_id();
  std::shared_ptr<std::function<Msg(const std::string&)>> on_input;  // enabled exactly when present
  bool secure = false;

  bool enabled() const { return static_cast<bool>(on_input); }

  TextField& with_label(std::string l) { return label = std::move(l), *this; }
  TextField& with_description(std::string d) { return description = std::move(d), *this; }
  TextField& with_error(std::optional<std::string> e) { return error = std::move(e), *this; }
  TextField& with_id(WidgetId i) { return id = input.id = i, *this; }
  TextField& with_on_input(std::shared_ptr<std::function<Msg(const std::string&)>> f) {
    on_input = f;
    input.on_input = [f](const std::string& text) { return (*f)(text); };
    return *this;
  }
  TextField& with_on_submit(Msg m) { return input.on_submit = std::move(m), *this; }
  // Makes the field secure, showing the shared secret masked.
  TextField& with_secret(sys::SecretHandle s) {
    secret = std::move(s);
    value.clear();
    input.value.clear();
    return secure = input.secure = true, *this;
  }

  // The element steps (defined below the free functions they use).
  std::type_index tag() const override { return typeid(TextFieldState<Msg>); }
  std::any make_state() const override { return TextFieldState<Msg>{}; }
  // A named field's editing state follows its name; a field with a fresh
  // identifier of every pass follows its place.
  WidgetId identity() const override { return ui::is_named(id) ? id : 0; }
  ui::KeyboardProbe keyboard_probe() const override {
    return [](const std::any& state) {
      const auto* s = std::any_cast<TextFieldState<Msg>>(&state);
      return s && s->editor.focused();
    };
  }
  void diff(ui::Tree& tree) const override;
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override;
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override;
  Outcome<Msg> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context& context,
                      bool captured) const override;
  void operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const override;
  void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override;
  std::optional<platform::CursorShape> mouse_interaction(const ui::Tree& tree, const ui::Node& node, Point pointer,
                                                         ui::Context& context) const override;
};

// A new, disabled field: a fresh identifier, the placeholder as its label,
// padding 5, line height 1.3 times the text size.
template <class Msg>
TextField<Msg> text_field(std::string placeholder, std::string_view value) {
  TextField<Msg> f;
  f.input.placeholder = placeholder;
  f.input.value = value;
  f.input.id = f.id;
  f.label = std::move(placeholder);
  f.value = value;
  return f;
}

template <class Msg>
struct TextFieldState {
  accessibility::Record<Msg> record = [] {
    accessibility::Record<Msg> r;
    r.node.role = platform::Role::text_input;
    return r;
  }();
  native_geometry::RunTable run_table;
  std::vector<native_geometry::TextRun> text_runs;
  FocusRecord focus{next_widget_id(), false, false};
  std::shared_ptr<NativeInput> native = std::make_shared<NativeInput>();
  std::uint64_t text_node_number = accessibility::next_node_number();
  bool composing = false;
  EditorModel editor;  // the toolkit text input's state
};

namespace detail {
template <class Msg>
void disable(TextFieldState<Msg>& s) {
  if (s.editor.focused()) s.focus.return_focus = true;
  s.editor.unfocus();
  s.native->cancel();
}

template <class Msg>
void sync_native(const TextField<Msg>& field, TextFieldState<Msg>& s) {
  if (field.secure) s.native->sync(field.secret, s.editor.value.size(), s.editor.cursor);
  else s.native->sync(field.value, s.editor.cursor);
}
}  // namespace detail

template <class Msg>
void diff(const TextField<Msg>& field, TextFieldState<Msg>& s) {
  if (field.secure) s.editor.set_secret(field.secret);
  else s.editor.set_value(field.value);
  if (!field.enabled()) {
    detail::disable(s);
    s.composing = false;
  }
  detail::sync_native(field, s);
}

template <class Msg>
Outcome<Msg> update(const TextField<Msg>& field, TextFieldState<Msg>& s, const platform::WindowEvent& event,
                    const EditorContext& context) {
  using namespace platform;
  if (const auto* p = std::get_if<Preedit>(&event))
    s.composing = s.editor.focused() && field.enabled() && !p->text.empty();
  if (std::holds_alternative<Commit>(event) || std::holds_alternative<FocusLost>(event)) s.composing = false;
  if (const auto* key = std::get_if<KeyPress>(&event)) {
    if (s.composing && s.editor.focused() && key->modifiers.none() && key->key == LogicalKey{NamedKey::enter}) {
      Outcome<Msg> out;
      out.captured = true;  // the composition takes Enter, not the submit
      return out;
    }
  }
  return text_input::update(field.input, s.editor, event, context);
}

template <class Msg>
std::optional<platform::CursorShape> cursor(const TextField<Msg>& field, const Rect& bounds, Point pointer) {
  if (!bounds.contains(pointer)) return std::nullopt;
  return field.enabled() ? platform::CursorShape::text : platform::CursorShape::arrow;
}

template <class Msg>
void draw(const TextField<Msg>& field, const TextFieldState<Msg>& s, const Theme& theme,
          const EditorContext& context, platform::Renderer& renderer) {
  text_input::draw(field.input, s.editor, theme, context, renderer);
}

// The operate step: rebuilds the node, its runs and handlers, carries out a
// pending selection request and offers the field's states to the operation.
template <class Msg>
void operate(const TextField<Msg>& field, TextFieldState<Msg>& s, Operation& op, const EditorContext& context) {
  using namespace platform;
  const EditorLayout layout = layout_line(s.editor, field.input.placeholder, field.secure, field.input.alignment,
                                          field.input.font_spec(), field.input.padding,
                                          field.input.visual_geometry, context);
  const bool enabled = field.enabled();
  if (!enabled) detail::disable(s);
  detail::sync_native(field, s);

  // A secure field's model already holds only the mask.
  const Value plain = field.secure ? Value() : Value(field.value.view());
  const Value& value = field.secure ? s.editor.value : plain;
  const std::size_t n = value.size();
  SelectionInput selection{std::min(s.editor.cursor.anchor, n), std::min(s.editor.cursor.head, n)};

  Node node;
  node.id = s.record.node_number;
  node.role = field.secure ? Role::password_input : Role::text_input;
  node.label = field.label.empty() ? "Text field" : field.label;
  node.value = field.secure ? value.text() : field.value.str();
  if (field.error) {
    node.invalid = true;
    node.description = *field.error;
  } else if (field.description) {
    node.description = *field.description;
  }
  node.disabled = !enabled;
  node.focused = s.editor.focused();
  node.bounds = context.bounds;
  s.record.widget_id = field.id;
  s.record.addressable = enabled;
  s.record.active = s.editor.focused();
  s.record.click.reset();
  if (enabled) {
    auto on_input = field.on_input;
    auto native = s.native;
    auto handler = [on_input, native](NativeInput::Edit edit) {
      return std::make_shared<std::function<std::optional<Msg>(const std::string&)>>(
          [on_input, native, edit](const std::string& text) -> std::optional<Msg> {
            std::string next = native->prepare(text, edit);
            // The bridge puts the edit in its envelope once it is a window
            // message (accessibility/bridge.hpp).
            Msg m = (*on_input)(next);
            wipe(next);
            return m;
          });
    };
    s.record.native = s.native;
    s.record.set_value = handler(NativeInput::Edit::set_value);
    s.record.replace_selection = handler(NativeInput::Edit::replace_selection);
    node.actions.push_back(Action::set_value);
    node.actions.push_back(Action::replace_selected_text);
  } else {
    s.record.native.reset();
    s.record.set_value.reset();
    s.record.replace_selection.reset();
  }

  // The runs are measured on what the field shows (the mask when secure).
  const ShapedLine line = context.shaper.shape(value.text(), field.input.font_spec());
  const auto published =
      native_geometry::text_runs(s.run_table, line, value.graphemes(), layout.origin_x, layout.top, selection,
                                 layout.area, s.text_node_number);
  if (published.selection) {
    node.text_selection = published.selection;
    if (enabled) node.actions.push_back(Action::set_text_selection);
  }
  s.text_runs = published.runs;
  for (const auto& run : published.runs) {
    Node child;
    child.id = run.node;
    child.role = Role::text_run;
    child.value = run.text;
    child.bounds = run.bounds;
    if (run.lengths) child.text_run = TextRunGeometry{*run.lengths, run.positions, run.widths, run.rtl};
    node.children.push_back(std::move(child));
  }
  s.record.node = std::move(node);

  s.focus.widget_id = field.id;
  s.focus.enabled = enabled;
  if (!s.editor.focused()) s.composing = false;
  op.custom(field.id, context.bounds, &s.focus);
  Composing composing{s.composing};
  op.custom(field.id, context.bounds, &composing);
  op.custom(field.id, context.bounds, &s.record);

  const auto pending = std::exchange(s.record.pending_action, std::nullopt);
  const auto pending_selection = std::exchange(s.record.pending_selection, std::nullopt);
  if (pending == Action::set_text_selection) {
    if (enabled && pending_selection) {
      auto position = [&](const TextPosition& p) -> std::optional<std::size_t> {
        for (const auto& span : s.run_table.spans)
          if (span.node == p.node) return span.start + std::min(p.character, span.end - span.start);
        return std::nullopt;
      };
      const auto anchor = position(pending_selection->anchor);
      const auto focus = position(pending_selection->focus);
      if (anchor && focus) {
        s.editor.set_focus(context.now);
        s.editor.select(std::min(*anchor, n), std::min(*focus, n));
      }
    }
    s.native->finish_selection();
    detail::sync_native(field, s);
  }

  if (enabled) {
    EditorFocusable focusable(s.editor, context.now);
    op.text_input(field.id, context.bounds);
    op.focusable(field.id, context.bounds, focusable);
    struct Editing final : TextEditing {
      EditorModel& editor;
      explicit Editing(EditorModel& e) : editor(e) {}
      void select_all() override { editor.select(0, editor.value.size()); }
      void cursor_to_end() override { editor.select(editor.value.size(), editor.value.size()); }
    } editing(s.editor);
    op.custom(field.id, context.bounds, static_cast<TextEditing*>(&editing));
  }
}

namespace detail {
inline EditorContext editor_context(ui::Context& c, const Rect& bounds) { return {c.shaper, c.clipboard, c.now, bounds}; }
}  // namespace detail

template <class Msg>
void TextField<Msg>::diff(ui::Tree& tree) const {
  text_input::diff(*this, std::any_cast<TextFieldState<Msg>&>(tree.state));
}

template <class Msg>
ui::Node TextField<Msg>::layout(ui::Tree&, const ui::Limits& limits, ui::Context&) const {
  const float w = input.width ? std::clamp(*input.width, limits.min.width, std::max(limits.min.width, limits.max.width))
                              : (std::isfinite(limits.max.width) ? limits.max.width : 200.0f);
  const float h = std::clamp(input_height(input.text_size, input.line_height, input.padding), limits.min.height,
                             std::max(limits.min.height, limits.max.height));
  return {{0, 0, w, h}, {}};
}

template <class Msg>
void TextField<Msg>::draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context,
                          platform::Renderer& r) const {
  const auto& s = std::any_cast<const TextFieldState<Msg>&>(tree.state);
  const auto ctx = detail::editor_context(context, node.bounds);
  // Laid out once for the drawing and the caret's box.
  const auto layout = layout_line(s.editor, input.placeholder, input.secure, input.alignment, input.font_spec(),
                                  input.padding, input.visual_geometry, ctx);
  const bool shows_focus = !context.keyboard_elsewhere;
  text_input::draw(input, s.editor, context.theme, layout, ctx.now, r, shows_focus);
  if (s.editor.focused() && enabled() && shows_focus) {
    if (auto at = next_blink(s.editor, context.now)) context.redraw_at(*at);
    // The input method's window opens at the caret, where it is drawn.
    context.input_method_area = caret_box(s.editor, layout);
  }
}

template <class Msg>
Outcome<Msg> TextField<Msg>::update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node,
                                    ui::Context& context, bool captured) const {
  // What something above already took is not the field's: a key, or a press
  // on it (a press elsewhere still takes the focus away).
  const auto* press = std::get_if<platform::ButtonPressed>(&event);
  if (captured && (std::holds_alternative<platform::KeyPress>(event) ||
                   (press && node.bounds.contains({press->x, press->y})))) {
    Outcome<Msg> out;
    out.captured = true;
    return out;
  }
  auto out = text_input::update(*this, std::any_cast<TextFieldState<Msg>&>(tree.state), event,
                                detail::editor_context(context, node.bounds));
  out.captured = out.captured || captured;
  return out;
}

template <class Msg>
void TextField<Msg>::operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const {
  text_input::operate(*this, std::any_cast<TextFieldState<Msg>&>(tree.state), op,
                      detail::editor_context(context, node.bounds));
}

template <class Msg>
void TextField<Msg>::accessibility(const ui::Tree& tree, const ui::Node&, std::vector<platform::Node>& out) const {
  out.push_back(std::any_cast<const TextFieldState<Msg>&>(tree.state).record.node);
}

template <class Msg>
std::optional<platform::CursorShape> TextField<Msg>::mouse_interaction(const ui::Tree&, const ui::Node& node,
                                                                       Point pointer, ui::Context&) const {
  return text_input::cursor(*this, node.bounds, pointer);
}

}  // namespace rudivedava::gui::text_input
