// The tags and dataset cards in the window: their update on the window's
// context, the preferences they change kept, and what they say shown as
// the window's notice.
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

Task Workbench::dataset_cards_message(const features::dataset_cards::Msg& m) {
  auto u = features::dataset_cards::update(dataset_cards, m, cards_context(), sender());
  if (u.prefs) {
    prefs.tags = std::move(u.prefs->tags);
    prefs.dataset_auto = u.prefs->dataset_auto;
    prefs.dataset_export_images = u.prefs->dataset_export_images;
  }
  // Something new is under way: what was said about the last one goes.
  if (u.said.underway) notices_message(features::notices::Withdraw{});
  if (u.said.tags_open) panel_sections.capture_tags_open = *u.said.tags_open;
  if (u.said.dataset_open) panel_sections.dataset_open = *u.said.dataset_open;
  if (u.said.notice) show_notice(std::move(u.said.notice->text), std::move(u.said.notice->detail), u.said.notice->level);
  return std::move(u.task).map(cards_message);
}

}  // namespace rudivedava::gui
