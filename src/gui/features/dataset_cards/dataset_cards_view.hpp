#pragma once
// The tags and dataset cards of the capture panel, drawn from their model;
// their controls send the feature's own messages, which the window maps into
// the panel they sit in.

#include "gui/features/capture_panel/view/cards.hpp"
#include "gui/features/dataset_cards/messages/dataset_cards_messages.hpp"

namespace rudivedava::gui::features::dataset_cards {

ui::Element<Msg> tags_card(const capture::CardsModel& m, const Palette& p);
ui::Element<Msg> dataset_card(const capture::CardsModel& m, const Palette& p);

}  // namespace rudivedava::gui::features::dataset_cards
