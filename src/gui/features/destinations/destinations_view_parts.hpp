#pragma once
// The small builders the Save-to block and the destinations sheet share:
// texts, tooltips, the status line, the red problem line and the undo and
// redo buttons.

#include <memory>
#include <optional>
#include <string>

#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/features/destinations/destinations_view.hpp"
#include "gui/keys/keys.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::destinations::parts {

using Element = ui::Element<Msg>;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;

using kit::boxed;
using kit::paragraph;
using kit::row;
using kit::sided;
using kit::text;
std::unique_ptr<ui::Linear<Msg>> column(float spacing);
// The content with `extra` px more room at each side, filling the width.
Element widened(Element content, float extra);
// The element in a box of a fixed height, centred across.
Element high(Element e, float height);
// A text button with its label at `size` and padding (vertical, horizontal).
std::unique_ptr<button::Button<Msg>> push(std::string label, float size, float vertical, float horizontal,
                                          std::optional<Msg> on_press, button::StyleFn look = style::secondary);

enum class StatusKind { progress, success, error };
// An indicator (spinner, check or warning) lined up with the 12-size text;
// a progress line's spinner turns with `now`. Wrapped over as many lines as
// it takes, or, in a slot of one line, cut with "…".
enum class Lines { wrapped, one };
Element status_line(std::string text, StatusKind kind, Instant now, const Palette& palette,
                    Lines lines = Lines::wrapped);
// The warning icon and the text in red, read as an alert.
Element problem_line(std::string text, const Palette& palette);

// An undo or redo button: enabled with a description of its step, its
// tooltip the label and the step (or "Nothing to …") and the shortcut. The
// manager's shows the shortcut beside the label.
Element undo_button(keys::Action action, std::string_view label, const std::optional<std::string>& step, Msg message,
                    bool with_shortcut);

}  // namespace rudivedava::gui::features::destinations::parts
