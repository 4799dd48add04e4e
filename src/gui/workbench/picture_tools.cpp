// The picture tools in the window: their update on the window's context.
#include "gui/features/picture_tools/picture_tools.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

features::picture_tools::Context Workbench::tools_context() const {
  return {selected_camera(), now, motion(*this), session.get()};
}

Task Workbench::picture_tools_message(const features::picture_tools::Msg& m) {
  return deliver<msg::PictureTools>(features::picture_tools::update(*picture_tools, m, tools_context()));
}

}  // namespace rudivedava::gui
