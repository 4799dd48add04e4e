// The tags and dataset cards in the window: their update on the window's
// context.
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

Task Workbench::dataset_cards_message(const features::dataset_cards::Msg& m) {
  return deliver(features::dataset_cards::update(dataset_cards, m, cards_context(), sender()), cards_message);
}

}  // namespace rudivedava::gui
