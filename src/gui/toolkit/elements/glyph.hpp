#pragma once
// An icon font glyph given by its code point, for icons the views' set
// does not name.

#include "gui/toolkit/elements/kit.hpp"

namespace rudivedava::gui {

// The glyph centred in a size × size box, as `icon` draws the named ones.
template <class M = Message>
ui::Element<M> glyph_icon(Glyph glyph, Color color, float size);

}  // namespace rudivedava::gui
