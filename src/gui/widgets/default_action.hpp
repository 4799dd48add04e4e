#pragma once
// The default action of sheets and dialogs: Enter anywhere inside publishes
// it, unless a text field has focus, a drop-down menu is open or an input
// method is composing.

#include <optional>

#include "gui/platform/shell.hpp"
#include "gui/widget/operation.hpp"

namespace rudivedava::gui::widgets::default_action {

template <class Msg>
struct DefaultAction {
  std::optional<Msg> action;
  bool content_first = false;  // offer Enter to the content first
};

// What the walk over the content finds: the editor and pop-up states and
// whether an input method is composing.
class Context final : public EditorFocus {
 public:
  bool composing = false;
  void custom(std::optional<WidgetId> id, const Rect& r, std::any state) override {
    if (auto* c = std::any_cast<Composing*>(&state); c && (*c)->composing) composing = true;
    EditorFocus::custom(id, r, std::move(state));
  }
};

using gui::ContentUpdate;

template <class Msg>
Outcome<Msg> update(const DefaultAction<Msg>& d, const platform::WindowEvent& event, const Walk& walk,
                    const ContentUpdate<Msg>& content, bool already_captured = false) {
  using namespace platform;
  const auto* key = std::get_if<KeyPress>(&event);
  const bool enter = key && key->key == LogicalKey{NamedKey::enter} && key->modifiers.none();
  if (!enter || !d.action) return content(event, already_captured);
  Context ctx;
  walk(ctx);
  if (key->repeat && !ctx.popup_open && !ctx.composing) {
    Outcome<Msg> out;
    out.captured = true;  // held Enter fires once; the content sees no repeats
    return out;
  }
  if (!ctx.popup_open && !ctx.editor_focused && !ctx.composing && !d.content_first) {
    if (already_captured) return content(event, true);
    Outcome<Msg> out;
    out.published.push_back(*d.action);
    out.capture();
    return out;
  }
  Outcome<Msg> out = content(event, already_captured);
  if (ctx.popup_open || ctx.composing || out.captured) return out;
  if (!key->repeat) out.published.push_back(*d.action);
  out.capture();
  return out;
}

}  // namespace rudivedava::gui::widgets::default_action
