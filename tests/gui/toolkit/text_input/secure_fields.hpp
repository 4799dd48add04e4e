#pragma once
// The secure text fields of a view, found by walking its elements, so that
// a feature's test can check what each was handed: a share of the feature's
// own secret, not a copy made for the view.
#include <vector>

#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::testing {

template <class Msg>
void collect_secure_fields(const ui::Widget<Msg>& widget, std::vector<const text_input::TextField<Msg>*>& out) {
  if (const auto* f = dynamic_cast<const text_input::TextField<Msg>*>(&widget); f && f->secure) out.push_back(f);
  for (const auto& child : widget.children())
    if (child) collect_secure_fields(*child, out);
}

template <class Msg>
std::vector<const text_input::TextField<Msg>*> secure_fields(const ui::Widget<Msg>& root) {
  std::vector<const text_input::TextField<Msg>*> out;
  collect_secure_fields(root, out);
  return out;
}

}  // namespace rudivedava::gui::testing
