#pragma once
// What the Save-to pickers look like: the Save-to block of the capture and
// video panels, and the destinations sheet with its manager (the saved
// folders, the removal question, undo and redo of list changes) and the
// destination editor. Each view is built afresh from a picker and changes
// nothing; its controls send the picker's own input, which the window maps
// into the panel's message.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "gui/features/destinations/destinations.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::destinations {

// The panel around a Save-to block.
struct Output {
  std::string pattern;                 // the capture template or the recording file name
  std::string label;                   // "Output path" or "File"
  std::optional<std::string> problem;  // the panel's refusal of the current output
  std::filesystem::path capture_root;  // where "This computer" saves
};

ui::Element<Msg> save_to_view(const Picker& picker, const Output& output, const Palette& palette);

// One entry of the capture picker's "File names" list.
struct NamingChoice {
  std::string label;
  ::rudivedava::gui::destinations::naming_presets::Naming naming =
      ::rudivedava::gui::destinations::naming_presets::Naming::Custom;
  friend bool operator==(const NamingChoice&, const NamingChoice&) = default;
};

// The line under a selected destination: its folder with the free space once
// a check of that folder knows it, and the orange "not connected" line when
// its drive is gone.
ui::Element<Msg> drive_text(const std::optional<FolderStatus>& status, const std::filesystem::path& folder,
                            const Palette& palette);

// "999 B", else one decimal and KB, MB, GB or TB.
std::string size_text(std::uint64_t bytes);

// The pattern as the field shows it: the home folder (`home`, when it is
// usable) as "~".
std::string shown_pattern(const std::string& pattern, const std::optional<std::string>& home);
// The field's text as sent: a leading "~" or "~/" becomes the home folder.
std::string typed_pattern(const std::string& typed, const std::optional<std::string>& home);
// HOME, when it is set, not empty, not the root and UTF-8.
std::optional<std::string> home_text();

// The destinations sheet of a picker: the editor form while its editor is
// open, the manager otherwise. `undo` and `redo` describe the window's next
// steps (none: nothing, or the history is busy); `height` is the most the
// sheet may take.
ui::Element<Msg> editor_view(const Picker& picker, const Palette& palette, Instant now, float height,
                             const std::optional<std::string>& undo, const std::optional<std::string>& redo);

// The manager's content with the sheet's settings.
struct SheetContent {
  std::string title;
  Msg close = ::rudivedava::gui::destinations::CloseSheet{};
  bool close_enabled = true;
  std::optional<Msg> back;
  ui::Element<Msg> body;
  std::optional<ui::Element<Msg>> footer;
};
SheetContent manager_view(const Picker& picker, const Palette& palette, Instant now,
                          const std::optional<std::string>& undo, const std::optional<std::string>& redo);

}  // namespace rudivedava::gui::features::destinations
