#include "gui/accessibility/bridge.hpp"

#include <charconv>

namespace rudivedava::gui::accessibility {

std::string number_text(double value) {
  char buffer[400];
  // Fixed notation, as short as still reads back as the same number.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (r.ec != std::errc{}) return {};
  std::string out(buffer, r.ptr);
  return out == "-0" ? "0" : out;
}

}  // namespace rudivedava::gui::accessibility
