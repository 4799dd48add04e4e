#pragma once
// The task's event channel: a window job channel made with a capacity, so a
// reader that stops draining holds the task back instead of losing events
// or growing without bound.

#include "gui/jobs/channel.hpp"

namespace rudivedava::gui::features::assistant::tasks_worker {

template <class T>
using Bounded = jobs::Channel<T>;

}  // namespace rudivedava::gui::features::assistant::tasks_worker
