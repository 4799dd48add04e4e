#pragma once
// The root message's task: what updates return to the runtime. `BasicTask`
// (gui/task/basic_task.hpp) is any message's.

#include "gui/message/message.hpp"
#include "gui/task/basic_task.hpp"

namespace rudivedava::gui {

using Task = BasicTask<Message>;

}  // namespace rudivedava::gui
