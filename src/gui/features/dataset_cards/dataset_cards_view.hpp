#pragma once
// The tags and dataset cards of the capture panel, drawn from their model;
// their controls send the feature's messages through the lift of the panel
// they sit in.

#include <functional>

#include "gui/capture/cards.hpp"
#include "gui/features/dataset_cards/messages/dataset_cards_messages.hpp"
#include "gui/message/message.hpp"

namespace rudivedava::gui::features::dataset_cards {

// How the cards' own messages enter the view they sit in.
using Lift = std::function<Message(Msg)>;

ui::Element<Message> tags_card(const capture::CardsModel& m, const Palette& p, const Lift& lift);
ui::Element<Message> dataset_card(const capture::CardsModel& m, const Palette& p, const Lift& lift);

}  // namespace rudivedava::gui::features::dataset_cards
