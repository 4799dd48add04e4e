#include "gui/sheet/sheet.hpp"

namespace rudivedava::gui {

bool typed_character(const platform::WindowEvent& event) {
  const auto* press = std::get_if<platform::KeyPress>(&event);
  if (!press || press->text.empty()) return false;
  const auto& m = press->modifiers;
  if (m.control || m.alt || m.logo) return false;
  // Enter, Tab, Escape and Backspace carry control characters: they stay
  // the window's (Escape closes the sheet).
  const auto first = static_cast<unsigned char>(press->text.front());
  return first >= 0x20 && first != 0x7F;
}

float sheet_offset(float progress, bool reduce_motion, bool efficient) {
  if (reduce_motion || efficient) return 0;
  return 24.0f * (1.0f - std::clamp(progress, 0.0f, 1.0f));
}

}  // namespace rudivedava::gui
