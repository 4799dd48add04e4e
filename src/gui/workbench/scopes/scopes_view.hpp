#pragma once
// The exposure tools and the focus region editor in the root message: their
// controls and the editor's changes go out as the picture tools' messages.

#include "gui/message/message.hpp"
#include "gui/scopes/region_editor.hpp"
#include "gui/scopes/tools.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::scopes {

ui::Element<Message> exposure_tools(const ToolsModel& m);

Message region_message(const RegionReply& reply);

// The editor as a widget of the stage.
ui::Element<Message> region_editor(RegionEditor editor);

}  // namespace rudivedava::gui::scopes
