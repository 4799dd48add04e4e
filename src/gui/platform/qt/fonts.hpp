#pragma once
// The bytes of the fonts compiled into the platform (generated source).

#include <string_view>

namespace rudivedava::gui::platform::qt::fonts {

std::string_view noto_sans_regular();
std::string_view noto_sans_medium();
std::string_view noto_sans_bold();
std::string_view noto_hebrew_regular();
std::string_view noto_hebrew_medium();
std::string_view noto_hebrew_bold();
std::string_view dejavu_sans();
std::string_view dejavu_sans_mono();
std::string_view phosphor_regular();
std::string_view phosphor_fill();

}  // namespace rudivedava::gui::platform::qt::fonts
