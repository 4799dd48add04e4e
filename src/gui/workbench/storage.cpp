// The storage limits in the window: their update on the window's context.
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

Task Workbench::storage_limits_message(const features::storage_limits::Msg& m) {
  return deliver(features::storage_limits::update(storage_limits, m, limits_context(), now), limits_message);
}

}  // namespace rudivedava::gui
