/*
 * Gathers its arguments into one platform node that takes ownership of the content's nodes as
 * children and sets no actions of its own.
 */
#include "gui/toolkit/accessibility/group/group.hpp"

namespace rudivedava::gui::accessibility::group {

platform::Node node(std::uint64_t id, platform::Role role, std::string label, bool modal, const Rect& bounds,
                    std::vector<platform::Node> content) {
  platform::Node n;
  n.id = id;
  n.role = role;
  n.label = std::move(label);
  n.modal = modal;
  n.bounds = bounds;
  n.children = std::move(content);
  return n;
}

}  // namespace rudivedava::gui::accessibility::group
