#pragma once
// What the capture panel's tags and dataset cards hear: a tag typed, a
// card's section toggled, the dataset card's buttons and checkboxes, the file a dialog chose, and the
// session's answers to the dataset's open, close, export and automatic
// catalogue.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "error/error.hpp"
#include "json/json.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::dataset_cards {

// What a dataset card control asks.
enum class DatasetKind : std::uint8_t { create, open, close, export_, show_in_file_manager, auto_catalog, export_images };

// The card whose section a header (or the Show Dataset button) opens or
// closes.
enum class Section : std::uint8_t { tags, dataset };

// A capture tag typed: its index in the cards' order and the whole text.
struct CaptureTagText {
  std::string text;
  std::uint8_t kind = 0;
};
// A button or checkbox of the dataset card.
struct DatasetAction {
  DatasetKind kind = DatasetKind::open;
  bool on = false;  // the new value of a checkbox
};
// The answer of the dialog a create, open or export asked: none when the
// person cancelled (or no dialog could be shown).
struct DatasetChosen {
  DatasetKind kind = DatasetKind::open;
  std::optional<std::string> path;
};
// What the session said to an open (or a create), a close and an export.
struct DatasetOpened {
  Result<json::Value> reply = json::Value{};
};
struct DatasetClosed {
  Result<json::Value> reply = json::Value{};
};
struct DatasetExported {
  Result<json::Value> reply = json::Value{};
};
// What the session said when the automatic catalogue was turned on or off:
// {"auto_path": the file it will open on the first save, or null;
// "auto_exists": whether that file is already there}.
struct DatasetAutoSet {
  Result<json::Value> reply = json::Value{};
};

// The file manager refused the dataset (or an export's folder) after the
// card had asked, and its folder could not open either: why.
struct ShowFailed {
  bool exported = false;
  std::string reason;
};

// A card's section opens or closes.
struct ToggleSection {
  Section section = Section::tags;
};
// A tag the output needs and nobody filled in: its card opens and its field
// takes the focus. The index is the cards' order, as CaptureTagText's.
struct FillInTag {
  std::uint8_t kind = 0;
};

RDV_MESSAGE_LIST(Msg, CaptureTagText, DatasetAction, DatasetChosen, DatasetOpened, DatasetClosed, DatasetExported,
                 ToggleSection, FillInTag, DatasetAutoSet, ShowFailed);

}  // namespace rudivedava::gui::features::dataset_cards
