// The tags and dataset cards in the window: their update on the window's
// context.
#include "gui/features/dataset_cards/dataset_cards.hpp"
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

// The context is built afresh for each message, so the local time and the storage policy in it are
// read when the message is handled.
Task Workbench::dataset_cards_message(const features::dataset_cards::Msg& m) {
  return deliver<msg::DatasetCards>(features::dataset_cards::update(*dataset_cards, m, cards_context(*this), sender()));
}

features::dataset_cards::Context cards_context(const Workbench& w) {
  // These values fill the Context by position, so their order must follow its fields.
  return {w.snapshot.dataset,
          w.prefs,
          w.panel_sections.capture_tags_open,
          w.panel_sections.dataset_open,
          w.opener.get(),
          w.window,
          features::dataset_cards::local_now(),
          features::storage_limits::app_policy(*w.storage_limits),
          w.snapshot.dataset_auto_error};
}

}  // namespace rudivedava::gui
