// The picture tools in the window: their update on the window's context,
// and the exposure readout's link into the Features column.
#include <fmt/format.h>

#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

features::picture_tools::Context Workbench::tools_context() const {
  return {selected_camera(), now, motion(), session.get()};
}

Task Workbench::picture_tools_message(const features::picture_tools::Msg& m) {
  const auto said = features::picture_tools::update(picture_tools, m, tools_context());
  if (!said.show_feature) return {};
  // The feature's row comes into view with the Features column.
  features::features_column::clear_search(features_column);
  return layout_message(features::layout::ShowCameraFeatures{})
      .join(Task::operation([id = ui::named_id(fmt::format("feature:{}", *said.show_feature))] {
        return std::make_unique<FocusById>(id);
      }));
}

}  // namespace rudivedava::gui
