#pragma once
// How the column's own messages enter the view it sits in.

#include <functional>

#include "gui/features/features_column/messages/features_column_messages.hpp"
#include "gui/message/message.hpp"

namespace rudivedava::gui::features::features_column {

using Lift = std::function<Message(Msg)>;

}  // namespace rudivedava::gui::features::features_column
