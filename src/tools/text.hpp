#pragma once
// The three text helpers with which issue and summary messages are written.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace rudivedava::setup {
struct SetupValue;
}

namespace rudivedava::tools {

// The text as one sentence: Unicode white space trimmed, the first
// character upper-cased by the full Unicode mapping ("ß" becomes "SS"),
// and "." appended unless it ends with ".", "!" or "?"; "." for a blank
// text.
std::string sentence(std::string_view text);

// "a", "a and b", "a, b and c"; empty for no texts.
std::string list(std::span<const std::string_view> texts);
std::string list(std::span<const std::string> texts);
std::string list(std::initializer_list<std::string_view> texts);

// Decimal digits with a comma before every group of three from the right:
// 1,234,567.
std::string grouped(std::uint64_t n);

// A byte count in decimal units: "999 B", else one decimal and KB, MB, GB
// or TB ("1.5 MB"; the unit moves up only at 1,000 of the last).
std::string format_bytes(std::uint64_t bytes);

namespace setups {
// A saved value's name in messages: its feature, with its selector banks
// when it has any, "Gain [GainSelector=AnalogAll]".
std::string value_label(const setup::SetupValue& value);
}  // namespace setups

}  // namespace rudivedava::tools
