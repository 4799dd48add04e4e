#pragma once
// One feature's editor in the Features column's panel: what the panel's
// model says of the feature, the key its row is kept under while that
// stays, and the editor itself (its label, its control and slider, its
// problem line or captions, Apply). Made apart from the panel's rows, so
// that neither object takes too much memory to compile.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/features/features_column/feature_editor.hpp"
#include "gui/features/features_column/features_column_view.hpp"
#include "gui/features/features_column/messages/features_column_messages.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::features_column {

// What the model says of one feature's editor, worked out once for its key
// and its making.
struct EditorFacts {
  bool managed, locked, can_edit;
  const PendingChange* latest;
  std::optional<std::string> draft, error;
  Control kind;
};

EditorFacts editor_facts(const PanelModel& m, const FeatureInfo& f);
// The widget of a feature's input: "feature:" and its name.
WidgetId input_id(std::string_view feature);
// Everything the editor at `position` shows or does: the feature's record,
// its label, help and quick flag, what the model says of it, and the
// column's facts its control reads.
std::uint64_t editor_key(const PanelModel& m, std::size_t position, const EditorFacts& e);
ui::Element<Msg> feature_editor(const PanelModel& m, std::size_t position, const EditorFacts& facts);

}  // namespace rudivedava::gui::features::features_column
