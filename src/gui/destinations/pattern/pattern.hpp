#pragma once
// The output pattern of a Save-to picker: under "This computer" an absolute
// path under the capture root, under a named destination a path relative
// to its folder. These rules rewrite it when the selection, the naming
// preset or the default folder changes, and tell whether a typed pattern
// still counts as a preset's. Paths in patterns use "/".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "gui/destinations/naming_presets/naming_presets.hpp"

namespace rudivedava::gui::destinations {

// Where a picker's pattern is read against.
struct Where {
  bool destination = false;            // a named destination is selected
  std::filesystem::path capture_root;  // where "This computer" saves
};

// The pattern after a selection, which had and has a destination or not
// ("This computer"). A destination's pattern becomes relative; leaving one
// makes the capture picker's pattern absolute again under the capture
// root, while the recording picker's stays as it is.
std::string rebase(std::string_view pattern, bool had_destination, bool has_destination, bool for_recordings,
                   const std::filesystem::path& capture_root);

// The pattern that the preset makes of the current one, keeping its folder
// and extension ("png" without one); Custom keeps the pattern.
std::string apply_naming(std::string_view pattern, naming_presets::Naming naming, const Where& where);

// Whether a pattern typed over `before` counts as Custom naming: a single
// keystroke always does; anything else only when no preset makes it of
// `before`.
bool typed_is_custom(std::string_view before, std::string_view typed, const Where& where);

// The pattern after a folder was chosen for the default location: the
// folder with the pattern's file-name part.
std::string in_folder(std::string_view pattern, const std::filesystem::path& folder, bool for_recordings);

// Every character other than an ASCII letter, digit, "-", "_" or "."
// becomes "-".
std::string name_characters(std::string_view text);
// The destination name for a drive: its name's characters as above, outer
// "-" and "." removed, at most 48 characters, "drive" when nothing is left.
std::string drive_name(std::string_view drive);
// The destination name for a chosen folder: its last component's
// characters as above, "folder" when it has none.
std::string folder_name(const std::filesystem::path& folder);

// The path's last component ("b.png" of "/a/b.png"); none for "/", "" or a
// path ending in "..".
std::optional<std::string> last_component(std::string_view path);
// Component-by-component equality ("/a//b/" is "/a/b").
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace rudivedava::gui::destinations
