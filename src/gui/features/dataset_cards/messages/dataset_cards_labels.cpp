/*
 * Looks up a typed tag's kind in two parallel tables, one giving the readable label and the other
 * the merge key, and answers none for the feature's other messages.
 */
#include "gui/features/dataset_cards/messages/dataset_cards_labels.hpp"

#include <cctype>
#include <iterator>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "match/match.hpp"

namespace rudivedava::gui::features::dataset_cards {

namespace {

// The capture context tags: their display names by the cards' kind.
constexpr std::string_view kTagNames[] = {"Label", "Line", "Station", "Part", "Lot", "Note"};
// Keep this in the order and length of kTagNames: one kind indexes both tables, and only the other
// one's size is checked.
constexpr std::string_view kTagKeys[] = {"label", "line", "station", "part", "lot", "note"};

}  // namespace

using local_history::EditLabel;
using Label = std::optional<EditLabel>;

Label edit_label(const Msg& message) {
  return match::match<Label>(
      message,
      [](const CaptureTagText& t) -> Label {
        // The kind is a plain byte; with six tags, 6 or more gets no label instead of an
        // out-of-bounds read.
        if (t.kind >= std::size(kTagNames)) return std::nullopt;
        std::string name(kTagNames[t.kind]);
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return EditLabel{fmt::format("Edit {} tag", name), fmt::format("tag:{}", kTagKeys[t.kind])};
      },
      // Not view edits.
      [](const match::OneOf<DatasetAction, DatasetChosen, DatasetOpened, DatasetClosed, DatasetExported, ToggleSection,
                            FillInTag, DatasetAutoSet, ShowFailed> auto&) -> Label { return std::nullopt; });
}

}  // namespace rudivedava::gui::features::dataset_cards
