#pragma once
// The ready-made ways of naming captured files that the Save-to picker
// offers, their path parts for a file extension, and the preset (with the
// folder in front of it) that a typed output pattern was made from.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rudivedava::gui::destinations::naming_presets {

// In the order of the pick list.
enum class Naming : std::uint8_t { ByDate, PerLabel, CameraTime, Numbered, Custom };
inline constexpr std::array<Naming, 5> kNamings = {Naming::ByDate, Naming::PerLabel, Naming::CameraTime,
                                                   Naming::Numbered, Naming::Custom};

// The preset's text in the pick list.
std::string_view label(Naming naming);

// The path parts of the preset for an extension ("png"), to be joined with
// "/"; none for Custom.
std::vector<std::string> parts(Naming naming, std::string_view extension);

// The text after the last "." of the pattern's last path component, when
// that "." is not the component's first character and ASCII letters and
// digits (at least one) follow it; otherwise none.
std::optional<std::string_view> extension(std::string_view pattern);

struct Split {
  std::optional<std::string> folder;  // what stands before the preset's parts
  Naming naming = Naming::Custom;
  friend bool operator==(const Split&, const Split&) = default;
};

// The folder part and the preset a pattern was made from. A pattern the
// presets do not explain is all folder part, and Custom; the recording
// picker's patterns are never a preset's.
Split split(bool for_recordings, std::string_view pattern);

}  // namespace rudivedava::gui::destinations::naming_presets
